// Pieces shared by the enumeration kernels: the copy of the search state
// into the workspace, the tasks of a shared search, the counting step with
// its store, and the cover test on byte vectors and on packed supports.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/workspace.h"

namespace distance::detail {

// Copies dupper, dlower, stop of the record into ws.ss and back.
void load_state(Workspace& ws);
void save_state(Workspace& ws);

// At a task of a shared search: whether this member does it (see
// distance/shared_search.h); always true for a search of its own.
inline bool take_task(Workspace& ws) { return ws.ss.share == nullptr || claim_task(ws); }

// The vector that lowered the least weight of a distance search, as the
// word of that weight (ws.word, n field elements): from a byte vector
// (coordinate c at v0[c-1], field elements) or from bit planes A, B of W
// words (the encodings of linalg/information_sets.h for q = 2, 3, 4).
// Called only when the least weight goes down, a few times per search.
[[gnu::cold, gnu::noinline]] void keep_bytes(Workspace& ws, const uint8_t* v0);
[[gnu::cold, gnu::noinline]] void keep_packed(Workspace& ws, const uint64_t* A, const uint64_t* B, int32_t W,
                                              int32_t q);

// Min-distance evaluation of a vector of weight w; keep() keeps the vector
// as the word of the least weight when it lowers it.
template <class Keep>
inline void eval_mindist(SearchState& ss, int32_t w, const Keep& keep) {
    if (w < ss.dupper) [[unlikely]] {
        ss.dupper = w;
        keep();
    }
    if (w <= ss.dlower) ss.stop = true;
}

// Distance search over the entries from..to-1 of a table, weight(e) being
// the weight of entry e added to the current vector.  Blocks of BLOCK
// entries are evaluated without branches; a block that beats the least
// weight so far is gone through again in order, so the search stops at the
// first entry that reaches the lower bound and counts (in `evaluated`)
// exactly the entries evaluated up to it.  keep(e) keeps entry e added to
// the vector as the word of the least weight: after the scan, for the last
// entry that lowered it (the branch-free blocks hold nothing more than the
// weights).
template <int64_t BLOCK, class Weight, class Keep>
inline void scan_blocks(SearchState& ss, uint64_t& evaluated, int64_t from, int64_t to, const Weight& weight,
                        const Keep& keep) {
    int32_t dup = ss.dupper;
    const int32_t dlo = ss.dlower;
    int64_t lightest = -1;
    evaluated += static_cast<uint64_t>(to - from);
    for (int64_t e0 = from; e0 < to; e0 += BLOCK) {
        const int64_t e1 = e0 + BLOCK < to ? e0 + BLOCK : to;
        int32_t mn = 1 << 30;
        for (int64_t e = e0; e < e1; ++e) {
            const int32_t w = weight(e);
            mn = w < mn ? w : mn;
        }
        if (mn >= dup) [[likely]]
            continue;
        for (int64_t e = e0; e < e1; ++e) {
            const int32_t w = weight(e);
            if (w < dup) {
                dup = w;
                lightest = e;
                if (w <= dlo) {
                    evaluated -= static_cast<uint64_t>(to - e - 1);
                    break;
                }
            }
        }
        if (dup <= dlo) {
            ss.stop = true;
            break;
        }
    }
    ss.dupper = dup;
    if (lightest >= 0) [[unlikely]]
        keep(lightest);
}

// Cover test on a byte vector v0 (coordinate c at v0[c-1]).
bool first_cover_bytes(const records::CodeRecord& r, int32_t i, const uint8_t* v0);

// Counting step for a byte vector of weight w met in set i (the generic
// rules: weight test, cover test, count, store).  `cover` = false skips the
// tests (single set).  curw takes w for every vector evaluated, or with
// `curw_counted` only for the counted ones (byte-sliced kernels).
void count_bytes(Workspace& ws, const uint8_t* v0, int32_t w, int32_t i, bool cover, bool curw_counted = false);

// Packed support masks of the sets 1..b (words 1..W per set) into
// ws.setmasks.
void build_set_masks(Workspace& ws, int32_t W);

// Counting step for a packed vector (planes A, B; words 0..W-1) whose
// support is `sup`.
void count_packed(Workspace& ws, const uint64_t* A, const uint64_t* B, const uint64_t* sup, int32_t w, int32_t i,
                  int32_t q, int32_t W);

}  // namespace distance::detail
