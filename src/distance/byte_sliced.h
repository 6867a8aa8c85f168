// Byte-sliced enumeration kernels for q >= 5 of characteristic q (prime
// fields) or 2 (GF(8), GF(16), GF(32), GF(64)): one byte per coordinate in
// 16-byte blocks, rows combined with vector instructions (SSE2, or AVX2
// where present): addition with a conditional subtraction of q for prime
// fields, exclusive or of precomputed multiples in Gray-code order for
// characteristic 2.  Weights by comparison masks and population counts; no
// table lookups in the inner loops.
//
//  bs_full(ws, i)     one enumeration of full set i at level lcv[i];
//  bs_partial(ws, i)  the same for deficient set i (extra-row combinations
//                     first, then every information-set combination with
//                     all extra-row combinations on top);
//  bs_single(ws)      every codeword of the single set of infosets_single
//                     into dmatq (no weight bound, no cover test).
// After a counting run dupper = the least weight counted.  Their scratch is
// the BsWork of the workspace: the row table and the level stacks grow with
// the length and the dimension of the code and are kept between codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace distance {

struct Workspace;

// A table of slots `stride` bytes apart, 64-byte aligned as the vector loads
// need; grows, never shrinks.
struct SlotTable {
    void* block = nullptr;  // as allocated
    uint8_t* base = nullptr;
    std::size_t bytes = 0;
};

struct BsWork {
    int32_t n = 0, q = 0, k = 0, ki = 0, lev = 0, e = 1, stride = 0;
    bool counting = false, prime = true;
    int32_t SIZEMATr = 0;  // 16-byte blocks of the code being enumerated
    int32_t curset = 0;    // set being enumerated
    // Distance search on a full set: the sums c_a R_a + c_b R_b (a < b),
    // ordered by (a, c_a, b, c_b); `pairs1` only with c_a = 1 (below the
    // first level).  *off[a] = first entry of a.  Built once per step.
    std::vector<uint8_t> pairs1, pairsall;
    std::vector<int64_t> pair1off, pairalloff;
    bool havepairs = false;
    // Row table (slot 0 = zero vector), level stack and extra-row stack, and
    // where their slots start.
    SlotTable rowstore, levstore, extstore;
    uint8_t* rowtab = nullptr;
    uint8_t* levtab = nullptr;
    uint8_t* extab = nullptr;
    // Plain byte loops instead of vector instructions (same results; used to
    // check the vector code).
    bool portable = false;

    BsWork() = default;
    BsWork(const BsWork&) = delete;
    BsWork& operator=(const BsWork&) = delete;
    ~BsWork();
};

void bs_full(Workspace& ws, int32_t i);
void bs_partial(Workspace& ws, int32_t i);
void bs_single(Workspace& ws);

}  // namespace distance
