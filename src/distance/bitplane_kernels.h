// Enumeration kernels on bit planes for GF(2), GF(3) and GF(4) (packed mode):
// 64 coordinates per word operation, weights by hardware population count,
// GF(3) and GF(4) additions as branch-free boolean formulas on the planes
// (encodings of linalg/information_sets.h).  Same loops, coefficient rule,
// evaluation and counting as the generic kernels; rows come from mataw[i].
// They run on the search state of kernel_support.h (loaded by the caller).
// In a distance search the last levels below a vector are scanned as one
// contiguous table of precomputed sums of rows (pairs, for GF(2) also
// triples): the same vectors in another order, which cannot change the
// distance found, since a search stops only at a weight equal to its lower
// bound.  Counting keeps the order of the recursion.
#pragma once

#include <cstdint>

namespace distance {

void bp_full(int32_t i);
void bp_partial(int32_t i);

// Marks the sum tables kept per set as out of date (their storage stays), so
// that the next steps rebuild them as for a new code.
void bp_invalidate_tables();

}  // namespace distance
