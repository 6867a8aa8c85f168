// The canonical form of canmat under row permutations and (colour-
// preserving) column permutations, found by a backtrack search over ordered
// partitions in which only columns are individualised.  The same search
// yields the automorphism group: its order, a factorisation, generators and
// the column orbits.
//
// The result (CanonResult below) is valid until the calling thread's next
// canonisation: each thread has a workspace of its own.
#pragma once

#include <cstdint>

#include "canon/partition.h"

namespace canon {

// The status of a search.
inline constexpr int32_t CANON_COMPLETE = 0;
inline constexpr int32_t CANON_GENERATORS_FULL = 1;  // generator capacity exceeded
inline constexpr int32_t CANON_LEVELS_FULL = 3;      // level capacity exceeded

// What a canonisation hands back.  The arrays belong to the calling thread's
// workspace and stay valid until its next canonisation.
struct CanonResult {
    int32_t status = CANON_COMPLETE;    // always complete after canonical_form
    int32_t n = 0, m = 0;               // columns and rows of canmat
    const int32_t* colorder = nullptr;  // colorder[j], j = 1..n: input column at canonical position j
    const int32_t* roworder = nullptr;  // roworder[i], i = 1..m: input row at canonical position i
    uint32_t hash = 0;                  // hash of the best leaf's invariant sequence
    uint64_t order = 1;                 // group order modulo 2^64 (wraps for large groups)
    const char* order_text = "1";       // the exact group order in decimal
    const int32_t* factors = nullptr;   // factors[1..nfactors] of the order, deepest level first
    int32_t nfactors = 0;
    int32_t* const* gencol = nullptr;   // generators gencol[g][1..n], g = 1..ngen
    int32_t* const* genrow = nullptr;   // their rows genrow[g][1..m]
    int32_t ngen = 0;
    const Partition* orbits = nullptr;  // the column orbits of the group
};

// Canonises canmat; coloured = 1 restricts column exchanges to columns of
// equal colour (colourtab row 0).  Searches again with a larger workspace
// until a search completes.
CanonResult canonical_form(int32_t coloured);

// The result of the calling thread's last canonisation.
CanonResult last_result();

// The level and generator requests of the first workspace allocation of
// canonical_form (30 and 30).  Tests set other values (together with
// canon_release) to check that overflow and regrowth give the same results.
void set_first_request(int32_t levreq, int32_t genreq);

// How a 0/1 matrix's leaves are compared: 0 chosen by the matrix's
// density, 1 always as bit rows, 2 as lists of positions whenever they fit.
// All give the same results; tests and benchmarks pin one.
extern thread_local constinit int32_t leaf_rows;

// Releases the calling thread's workspace.
void canon_release();

}  // namespace canon
