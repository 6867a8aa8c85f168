// The information-set search of one code shared by the threads of a team
// and, through a StepSync, by the processes of a job; and the search whose
// progress is watched while it runs.
//
// Every member (thread of every process) builds the same cover from the
// generator matrix and plays the same schedule of enumeration steps
// (mindist_schedule).  Inside a step the top-level pieces of each
// enumeration are tasks: one first row of a set's combinations with all its
// continuations, or a whole level that a table scan handles.  Every member
// meets the same tasks in the same order; the processes take them in a
// snake order (0, 1, ..., P-1, P-1, ..., 0, 0, 1, ...), and the threads of
// a process claim its tasks one at a time from a counter.  The least weight found is shared at every task; a member that
// reaches the lower bound stops the others.  At the end of a step the
// members meet (a barrier; across processes StepSync::combine), and every
// one continues with the same bounds, so the schedules stay the same.  d is
// the one of a single thread.
//
//  mindist_shared(team, workers, genmat, opt)  the distance of genmat with
//                       opt.packed on `workers` threads (team[0] on this
//                       one), each with its own workspace; results in
//                       team[0] as mindist_schedule leaves them, and the
//                       word of weight d in team[0]->word.  team[0] holds
//                       the cover already (prepare_mindist).
//  shared_search_worth(ws, n, k, q)  whether the search of the code whose
//                       cover ws holds is long enough to repay starting
//                       threads.
//  lower_shared(a, v)   lowers a shared least weight (also the full
//                       enumeration's, distance/weight_distribution.h).
//  claim_task(ws)       from the kernels (through detail::take_task), at
//                       every task of a shared search: whether this member
//                       does it; shares the bounds, reports progress and,
//                       when the search is cancelled, stops every member.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "records/code_matrix.h"

namespace distance {

struct Workspace;
struct Options;

// What a search that is watched reports, from the thread of team[0], at the
// end of every step and a few times a second inside a long one.
struct SearchProgress {
    int32_t lower = 0;   // every word lighter than this has been met
    int32_t upper = 0;   // least weight found so far
    double done = 0.0;   // estimated part of the search done, 0..1 (-1: unknown)
};

struct SearchWatch {
    void (*report)(void* ctx, const SearchProgress& p) = nullptr;
    void* ctx = nullptr;
};

// The processes of a job that search one code together; supplied by the
// layer that starts them.  Both calls are collective: every process makes
// them at the same points.  combine() leaves in `upper` the least and in
// `stop` the or of the values of all processes (at the end of every step);
// agree() gives every process the value of process 0 (the decisions taken
// before a search, so that all take the same way even where their
// estimates could differ).
// lightest() leaves in every process's `word` the word of least weight
// among those of all processes (each of weight `weight`), at the end of the
// search; sum() leaves in values[0..count-1] the sums over all processes (the
// counts of a shared enumeration).
struct StepSync {
    int32_t rank = 0, ranks = 1;
    void (*combine)(void* ctx, int32_t& upper, bool& stop) = nullptr;
    void (*agree)(void* ctx, int32_t& value) = nullptr;
    void (*lightest)(void* ctx, std::vector<uint8_t>& word, int32_t weight) = nullptr;
    void (*sum)(void* ctx, uint64_t* values, int32_t count) = nullptr;
    void* ctx = nullptr;
};

// The state the members of one shared search have in common (the rest of
// the search's state lives in shared_search.cpp).
struct SearchShare {
    std::atomic<int32_t> upper{0};   // least weight found by any member
    std::atomic<bool> stop{false};   // a member reached the lower bound
    std::atomic<uint64_t> next{0};   // next task of this process in the step
    int32_t rank = 0, ranks = 1;
    // The member that reports the progress of a watched search; what says
    // that the search is to end early (null: nothing).
    const Workspace* watcher = nullptr;
    bool (*cancelled)() = nullptr;
    void* search = nullptr;          // the whole search
};

// Lowers the shared least weight `a` to v when v is smaller.
inline void lower_shared(std::atomic<int32_t>& a, int32_t v) {
    int32_t cur = a.load(std::memory_order_relaxed);
    while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

int32_t mindist_shared(Workspace* const* team, int32_t workers, const records::CodeMatrix& genmat,
                       const Options& opt);
bool shared_search_worth(Workspace& ws, int32_t n, int32_t k, int32_t q);
bool claim_task(Workspace& ws);

}  // namespace distance
