// Minimum distance and codeword counting over the cover of information sets
// (see linalg/information_sets.h): the information-set method with disjoint
// sets, deficient ones included, a lower bound that grows with every
// enumeration step and an upper bound that is the least weight seen.
//
// The engine works on a workspace (distance/workspace.h) and is driven by
// the fields of its record ws.lin.infsettv, which the entry operations of
// distance/front_ends.h set from their arguments: specmode (0 = distance,
// 1 = counting), stop, keepcw, exactw, dupper, dlower, wbound, ncw, lcv[],
// Aspec[].  Counted codewords go to the stores ws.lin.store
// (linalg/codeword_store.h), each once up to scalar multiples.  `packed`
// selects the bit-plane kernels for q <= 4 (the cover must then have been
// built packed).
//
//  mindist_schedule(ws, packed, hook)  distance search; the minimum
//                       distance is left in dupper (the caller sets the
//                       flags, dlower = 0, dupper = n and lcv[] = 0 first).
//                       Each step raises the level of one set and
//                       enumerates it; hook.before and hook.after, when
//                       set, run around every enumeration (after may lower
//                       dupper and set stop: a shared search).
//  step_vectors(ws, i)  estimated vectors of the enumeration of set i at
//                       its level lcv[i].
//  count_weight(ws, packed)  counts (and stores, with keepcw) every codeword
//                       of weight <= wbound (== wbound with exactw).
//  enum_cost(kk, w, q)  estimated work of level w on a set of rank kk.
//  infoset_vectors(ws, d, limit)  estimated vectors mindist_schedule
//                       evaluates on the cover of ws when the minimum
//                       distance is d (its schedule played without
//                       enumerating; stops counting once past `limit`);
//                       lcv[] is left as it was.
//  enumerate_set(ws, i, packed)  one enumeration of set i at level lcv[i]:
//                       the byte-sliced kernels for q >= 5 of
//                       characteristic q or 2, else the bit-plane kernels
//                       (packed, q <= 4) or the generic byte kernels.
//  first_cover(ws, i, v)  whether codeword v (entries 1..n), met in set i,
//                       belongs to set i and to no earlier set.
//  enum_single(ws, packed)  every codeword of the single set of
//                       infosets_single (counting mode, lcv[1] = k).
//  enumerated(ws)       number of vectors the kernels of this workspace
//                       have evaluated since the last reset_enumerated(ws)
//                       (a statistic for measurements; nothing reads it).
#pragma once

#include <cstdint>
#include <vector>

namespace distance {

struct Workspace;

// How the minimum distance of a code is found: the information-set search
// (mindist_schedule) or the enumeration of every codeword up to scalar
// multiples (the counting kernel of distance/weight_distribution.h);
// automatic takes the one of lower estimated cost.
enum class DistanceRoute { automatic, information_sets, full_enumeration };

// Scratch of the generic byte kernels: rows of the set and their multiples,
// level and prefix stacks, all rows `stride` bytes (coordinate c at byte
// c-1).
struct ByteWork {
    int32_t n = 0, q = 0, k = 0, ki = 0, lev = 0, set = 0, stride = 0;
    bool counting = false;
    std::vector<uint8_t> mul;  // (c-1)*(k+1) + j: c * row j
    std::vector<uint8_t> lvl;  // level rows 0..k
    std::vector<uint8_t> pre;  // prefix rows 0..k
    uint8_t add8[64 * 64] = {};
};

// What runs around every step of mindist_schedule.
struct StepHook {
    void (*before)(void* ctx, Workspace& ws, int32_t set) = nullptr;
    void (*after)(void* ctx, Workspace& ws) = nullptr;
    void* ctx = nullptr;
};

double enum_cost(int32_t kk, int32_t w, int32_t q);
void mindist_schedule(Workspace& ws, bool packed, const StepHook& hook = {});
double step_vectors(const Workspace& ws, int32_t i);
double infoset_vectors(Workspace& ws, int32_t d, double limit);
void count_weight(Workspace& ws, bool packed);
void enumerate_set(Workspace& ws, int32_t i, bool packed);
bool first_cover(Workspace& ws, int32_t i, const uint8_t* v);
void enum_full(Workspace& ws, int32_t i, bool packed);
void enum_partial(Workspace& ws, int32_t i, bool packed);
void enum_single(Workspace& ws, bool packed);

uint64_t enumerated(const Workspace& ws);
void reset_enumerated(Workspace& ws);

}  // namespace distance
