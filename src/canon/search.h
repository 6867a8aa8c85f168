// The canonical form of a matrix under row permutations and (colour-
// preserving) column permutations, found by a backtrack search over ordered
// partitions in which only columns are individualised.  The same search
// yields the automorphism group: its order, a factorisation, generators and
// the column orbits.
//
// A canoniser (workspace.h) does the work; the result (CanonResult below)
// points into it and is valid until its next canonisation.  A caller keeps
// one canoniser per thread that canonises.
#pragma once

#include <cstdint>

#include "canon/partition.h"
#include "canon/sparse_matrix.h"
#include "canon/workspace.h"
#include "records/code_matrix.h"

namespace canon {

// The status of a search.
inline constexpr int32_t CANON_COMPLETE = 0;
inline constexpr int32_t CANON_GENERATORS_FULL = 1;  // generator capacity exceeded
inline constexpr int32_t CANON_LEVELS_FULL = 3;      // level capacity exceeded

// What a canonisation hands back.  The arrays and the order text belong to
// the canoniser and stay valid until its next canonisation.
struct CanonResult {
    int32_t status = CANON_COMPLETE;    // always complete after canonise
    int32_t n = 0, m = 0;               // columns and rows of the matrix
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

// Canonises the 0/1 matrix m (rows 1..m.m, columns 1..m.n); colours, when
// not null, restricts column exchanges to columns of equal colour
// colours[1..m.n].  Searches again with a larger workspace until a search
// completes.  The canoniser keeps a pointer to m, which the row labelling of
// the reports reads (printers.h): m must outlive the use of the result.
CanonResult canonise(Canoniser& ws, const records::CodeMatrix& m, const int32_t* colours);

// The same for a 0/1 matrix given by its 1-entries (sparse_matrix.h), with
// the same results as canonise on the matrix written out in full.  The
// canoniser keeps a pointer to a, which must outlive the use of the
// result; a must be valid (valid_sparse_matrix), else a fatal check ends
// the run.  The printers of the reports (printers.h) serve matrices written
// out in full only.
CanonResult canonise_lists(Canoniser& ws, const SparseMatrix& a, const int32_t* colours);

// The result of ws's last canonisation.
CanonResult last_result(Canoniser& ws);

// The level and generator requests of the first workspace allocation of
// canonise (30 and 30).  Tests set other values (together with
// canon_release) to check that overflow and regrowth give the same results.
void set_first_request(Canoniser& ws, int32_t levreq, int32_t genreq);

// Releases ws's workspace.
void canon_release(Canoniser& ws);

}  // namespace canon
