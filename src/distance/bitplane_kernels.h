// Enumeration kernels on bit planes for GF(2), GF(3) and GF(4) (packed mode):
// 64 coordinates per word operation, weights by hardware population count,
// GF(3) and GF(4) additions as branch-free boolean formulas on the planes
// (encodings of linalg/information_sets.h).  Same loops, coefficient rule,
// evaluation and counting as the generic kernels; rows come from mataw[i].
// They run on the search state of the workspace (loaded by the caller) and
// keep their scratch and sum tables in its PackedWork.
// In a distance search the last levels below a vector are scanned as one
// contiguous table of precomputed sums of rows (pairs, for GF(2) also
// triples): the same vectors in another order, which cannot change the
// distance found, since a search stops only at a weight equal to its lower
// bound.  Counting keeps the order of the recursion.
#pragma once

#include <cstdint>
#include <vector>

namespace distance {

struct Workspace;

// Sum tables of one set for the distance search, kept from one step to the
// next while the set's rows stay the same (the schedule re-enumerates each
// set at growing levels).
struct SumTables {
    int32_t q = 0, W = 0, ki = 0;
    std::vector<uint64_t> keyA, keyB;  // rows 1..ki the tables were built from
    // GF(2): the sums R_a + R_b (a < b, ordered by a, then b), so that the
    // last two levels below a vector become one contiguous scan; pairoff[a] =
    // index of the first pair (a, .).  The same with three rows, R_a + R_b +
    // R_c (a < b < c), lexicographic.
    std::vector<uint64_t> pairs, triples;
    std::vector<int64_t> pairoff, tripoff;
    bool built2 = false, built3 = false, built34 = false;
    // GF(3), GF(4): the sums c_a R_a + c_b R_b (a < b) with planes A and B
    // side by side, ordered by (a, c_a, b, c_b); in `pairs1` only c_a = 1
    // (below the first level).  *off[a] = first entry of a.
    std::vector<uint64_t> pairs1, pairsall;
    std::vector<int64_t> pair1off, pairalloff;
};

// Rows of the set (1..k, contiguous, W words each), level stack and prefix
// stack (rows 0..k), for planes A and B; the sum tables of every set.
struct PackedWork {
    int32_t W = 0, k = 0, ki = 0, lev = 0, set = 0, q = 0;
    bool counting = false;
    std::vector<uint64_t> rA, rB, lA, lB, pA, pB, sup;
    std::vector<SumTables> tables;
    SumTables* tb = nullptr;  // tables of the current set
    bool havepairs = false, havetriples = false, havepairs34 = false;
};

void bp_full(Workspace& ws, int32_t i);
void bp_partial(Workspace& ws, int32_t i);

// Marks the sum tables kept per set as out of date (their storage stays), so
// that the next steps rebuild them as for a new code.
void bp_invalidate_tables(Workspace& ws);

}  // namespace distance
