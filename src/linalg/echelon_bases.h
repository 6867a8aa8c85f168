// Incremental echelon bases of codewords: codewords are offered one at a
// time, each is reduced against the basis and, if something independent is
// left, becomes a new basis row; every insertion returns the rank reached.
// Pivots lie only in the columns of information set 1 (ws.infsettv.a[1]),
// so a basis of codewords of the workspace's code reaches at most k[1] rows.
//
// Packed basis (GF(2), GF(3), GF(4); bit planes as in linalg/bit_layout.h,
// planes `a` and `b` of w):
//   rows 1..k  basis rows in reduced echelon form on their pivots (1 at the
//              own pivot, 0 at the other pivots); word 0 of plane a = pivot;
//   row k+1    the candidate (word 0 of plane b is set to 0 on copy);
//   row 0      scratch.
//   Its mask is row 0 of ws.arrays.mata[1] (1 at columns 1..n, 0 at the
//   columns of set 1); `pivmask` holds the same columns as bits (words
//   1..W).
// Byte basis (CodeMatrix, n columns, k = rank): row 0 = mask (1 at columns
//   0..n, 0 at the columns of set 1), rows 1..k basis rows, row k+1 the
//   candidate; the pivot column of a row is kept in its entries 0 (low
//   byte) and -1 (high byte).  Only the columns of set 1 of a row carry
//   meaning.
//
//  basis_insert2/3/4(basis, ...)   insert a packed codeword (its plane rows,
//                                  words 1..W) into a packed basis.
//  basis_insert(ws, basis, v)      insert a byte codeword (entries 1..n);
//                                  ws.bytecols is its scratch.
//  packed_basis_start(ws, basis, rows, W, q) / byte_basis_start(ws, basis, rows, n, q)
//                                  size a basis (one spare row for the
//                                  candidate), rank 0, mask from set 1.
//  cw_rank(ws, bytebasis, packedbasis, first, q, packed, classes)
//                                  offers the stored codewords first..ncw
//                                  over GF(q) (cwstorew when `packed` and
//                                  q <= 4, else dmatq) until the rank is
//                                  k[1]; first = 1 starts a new basis.  With
//                                  `classes` (and packed) it records in
//                                  ws.classtab the rank a class last raised
//                                  and marks (plane-b word -1) each codeword
//                                  first..ncw with its class number when its
//                                  class raised the rank, else 0.
//  cw_rank_packed(ws, packedbasis, first, q)
//                                  the same on cwstorew, class bookkeeping on.
//  cw_rank_matrix(ws, packedbasis, M)  a new basis from the rows of the packed
//                                  matrix M over GF(M.q) (rows by weight); M is then cut to
//                                  the codewords of weight <= the weight w of
//                                  the row that completed the basis (w is left
//                                  in ws.store.curw).
#pragma once

#include <cstdint>
#include <vector>

#include "records/code_matrix.h"
#include "records/word_matrix.h"

namespace linalg {

// A packed basis: the word matrix of its rows, its rank and the columns of
// information set 1 as bits.
struct PackedBasis {
    records::WordMatrix w;
    int32_t k = 0;                  // current rank
    std::vector<uint64_t> pivmask;  // words 1..W: bit set where pivots may lie
};

struct Workspace;

void packed_basis_start(Workspace& ws, PackedBasis& basis, int32_t rows, int32_t W, int32_t q);
void byte_basis_start(Workspace& ws, records::CodeMatrix& basis, int32_t rows, int32_t n, int32_t q);
void free_packed_basis(PackedBasis& basis);

int32_t basis_insert2(PackedBasis& basis, const uint64_t* v);
int32_t basis_insert3(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB);
int32_t basis_insert4(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB);
int32_t basis_insert(Workspace& ws, records::CodeMatrix& basis, const uint8_t* v);

int32_t cw_rank(Workspace& ws, records::CodeMatrix& bytebasis, PackedBasis& packedbasis, uint64_t first, int32_t q,
                bool packed, bool classes);
int32_t cw_rank_packed(Workspace& ws, PackedBasis& packedbasis, uint64_t first, int32_t q);
int32_t cw_rank_matrix(Workspace& ws, PackedBasis& packedbasis, records::WordMatrix& M);

}  // namespace linalg
