// Incremental echelon bases of codewords: codewords are offered one at a
// time, each is reduced against the basis and, if something independent is
// left, becomes a new basis row; every insertion returns the rank reached.
// Pivots lie only in the columns of information set 1 (infsettv.a[1]), so a
// basis of codewords of the current code reaches at most k[1] rows.
//
// Packed basis (GF(2), GF(3), GF(4); bit planes as in linalg/bit_layout.h,
// planes `a` and `b` of w):
//   rows 1..k  basis rows in reduced echelon form on their pivots (1 at the
//              own pivot, 0 at the other pivots); word 0 of plane a = pivot;
//   row k+1    the candidate (word 0 of plane b is set to 0 on copy);
//   row 0      scratch.
//   Its mask is row 0 of mata[1] (1 at columns 1..n, 0 at the columns of
//   set 1); `pivmask` holds the same columns as bits (words 1..W).
// Byte basis (CodeMatrix, n columns, k = rank): row 0 = mask (1 at columns
//   0..n, 0 at the columns of set 1), rows 1..k basis rows, row k+1 the
//   candidate; the pivot column of a row is kept in its entries 0 (low
//   byte) and -1 (high byte).  Only the columns of set 1 of a row carry
//   meaning.
//
//  basis_insert2/3/4(basis, ...)   insert a packed codeword (its plane rows,
//                                  words 1..W) into a packed basis.
//  basis_insert(basis, v)          insert a byte codeword (entries 1..n).
//  packed_basis_start(basis, rows, W, q) / byte_basis_start(basis, rows, n, q)
//                                  size a basis (one spare row for the
//                                  candidate), rank 0, mask from set 1.
//  cw_rank(bytebasis, packedbasis, first, q)
//                                  offers the stored codewords first..ncw
//                                  over GF(q) (cwstorew in packedmode and
//                                  q <= 4, else dmatq) until
//                                  the rank is k[1]; first = 1 starts a new
//                                  basis.  In class mode it records in
//                                  `classtab` the rank a class last raised
//                                  and marks (plane-b word -1) each codeword
//                                  first..ncw with its class number when its
//                                  class raised the rank, else 0.
//  cw_rank_packed(packedbasis, first, q)
//                                  the same on cwstorew, class bookkeeping on.
//  cw_rank_matrix(packedbasis, M)  a new basis from the rows of the packed
//                                  matrix M over GF(M.q) (rows by weight); M is then cut to
//                                  the codewords of weight <= the weight w of
//                                  the row that completed the basis (w is left
//                                  in curw).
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

// Rank a class of stored codewords last raised in the current call, -1 when
// none did (indexed by class number 0..101).
inline constexpr int32_t NCLASSTAB = 102;
extern thread_local constinit int32_t classtab[NCLASSTAB];

void packed_basis_start(PackedBasis& basis, int32_t rows, int32_t W, int32_t q);
void byte_basis_start(records::CodeMatrix& basis, int32_t rows, int32_t n, int32_t q);
void free_packed_basis(PackedBasis& basis);

int32_t basis_insert2(PackedBasis& basis, const uint64_t* v);
int32_t basis_insert3(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB);
int32_t basis_insert4(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB);
int32_t basis_insert(records::CodeMatrix& basis, const uint8_t* v);

int32_t cw_rank(records::CodeMatrix& bytebasis, PackedBasis& packedbasis, uint64_t first, int32_t q);
int32_t cw_rank_packed(PackedBasis& packedbasis, uint64_t first, int32_t q);
int32_t cw_rank_matrix(PackedBasis& packedbasis, records::WordMatrix& M);

}  // namespace linalg
