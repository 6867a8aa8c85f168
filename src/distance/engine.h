// Minimum distance and codeword counting over the cover of information sets
// (see linalg/information_sets.h): the information-set method with disjoint
// sets, deficient ones included, a lower bound that grows with every
// enumeration step and an upper bound that is the least weight seen.
//
// The engine is driven by the fields of infsettv: specmode (0 = distance,
// 1 = counting), stop, keepcw, exactw, dupper, dlower, wbound, ncw, lcv[],
// Aspec[].  Counted codewords go to the stores of linalg/codeword_store.h,
// each once up to scalar multiples.
//
//  mindist_schedule()   distance search; the minimum distance is left in
//                       dupper (the caller sets the flags, dlower = 0,
//                       dupper = n and lcv[] = 0 first).
//  count_weight()       counts (and stores, with keepcw) every codeword of
//                       weight <= wbound (== wbound with exactw).
//  enum_cost(kk, w, q)  estimated work of level w on a set of rank kk.
//  enumerate_set(i)     one enumeration of set i at level lcv[i]: the
//                       byte-sliced kernels for q >= 5 of characteristic q
//                       or 2, else the bit-plane kernels (packed mode,
//                       q <= 4) or the generic byte kernels.
//  first_cover(i, v)    whether codeword v (entries 1..n), met in set i,
//                       belongs to set i and to no earlier set.
//  enum_single()        every codeword of the single set of
//                       infosets_single (counting mode, lcv[1] = k).
#pragma once

#include <cstdint>

namespace distance {

double enum_cost(int32_t kk, int32_t w, int32_t q);
void mindist_schedule();
void count_weight();
void enumerate_set(int32_t i);
bool first_cover(int32_t i, const uint8_t* v);
void enum_full(int32_t i);
void enum_partial(int32_t i);
void enum_single();

// Number of vectors the kernels have evaluated since the last reset (a
// statistic for measurements; nothing reads it).
uint64_t enumerated();
void reset_enumerated();

}  // namespace distance
