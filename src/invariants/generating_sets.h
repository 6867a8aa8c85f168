// Generating sets of codewords: whole classes of stored codewords, taken in
// an order that every equivalence of codes respects, until they span the
// code.  Classes are the weight classes; over GF(2), GF(3) and GF(4) a
// weight class is split further by a class invariant, the sum over the other
// members of its class of the weights of all combinations c_i + l*c_j (l a
// non-zero scalar), mod 101 (skipped, all 0, for classes of 300 or more).
//
// The functions work on the codeword stores of the linear-algebra workspace
// `lin` they are given (see linalg/workspace.h; the distance workspace `ws`
// holds it; pair_distance on the store it is given) once every codeword of the
// code, one per one-dimensional subspace, is stored (infsettv.ncw rows,
// infsettv.Aspec counting them by weight, information set 1 and mata[1] of
// the code current):
//
//  sort_stored_by_weight(lin, packed)  rows 1..ncw of cwstorew (packed) or dmatq
//                         in ascending order of weight, equal weights in
//                         their stored order (row pointers move, not data);
//                         the store's row count becomes ncw.
//  generating_set_all_stored(lin)  byte store: sort, then dmatq is cut to the
//                         codewords of weight <= w, w the least weight whose
//                         codewords up to it span the code; curw = w.
//                         Returns the rank reached.
//  generatingset_fromall_inv_stored(lin)  packed store: sort, then weight
//                         classes, split by class invariant, are taken in
//                         order until they span; the codewords of the classes
//                         that raised the rank are marked with their class
//                         number (plane-b word -1), the others get 0; the
//                         store keeps every codeword of weight <= wbound.
//                         Returns the rank reached.
//  class_invariants(lin, first, end)  stored codewords first+1..end of
//                         lin.store.cwstorew,
//                         all of one weight: class invariant (plane-a word
//                         -1), rows reordered by it (stably), class number
//                         (plane-b word 0) = 1 + distinct smaller invariants.
//  pair_distance(cwstorew, i, j)  adds the distance of stored codewords i and j
//                         (over GF(cwstorew.q)) to both their class
//                         invariants.
//  collect_all_sorted(ws, opt, code)  every codeword of `code` (allcw with
//                         the options `opt`), then sort_stored_by_weight on
//                         the store in use.
//  generating_set_all(ws, opt, code)  allcw, then generating_set_all_stored.
//  generatingset_fromall_inv(ws, opt, code)  allcw, then
//                         generatingset_fromall_inv_stored.
//  cw_rank_bytes(lin, basis, store, last)  a fresh byte basis from rows 1, 2, ...
//                         of a byte store until the rank is k[1]; `last` =
//                         the last row inserted (0 when none).
#pragma once

#include <cstdint>

#include "distance/front_ends.h"
#include "distance/workspace.h"
#include "linalg/workspace.h"
#include "records/code_matrix.h"
#include "records/word_matrix.h"

namespace invariants {

// Classes of this many codewords or more get no pairwise invariant.
inline constexpr uint64_t CLASSPAIRLIMIT = 300;

void collect_all_sorted(distance::Workspace& ws, const distance::Options& opt, const records::CodeMatrix& code);
int32_t generating_set_all(distance::Workspace& ws, const distance::Options& opt, const records::CodeMatrix& code);
int32_t generatingset_fromall_inv(distance::Workspace& ws, const distance::Options& opt,
                                  const records::CodeMatrix& code);

void sort_stored_by_weight(linalg::Workspace& lin, bool packed);
int32_t generating_set_all_stored(linalg::Workspace& lin);
int32_t generatingset_fromall_inv_stored(linalg::Workspace& lin);
void class_invariants(linalg::Workspace& lin, uint64_t first, uint64_t end);
void pair_distance(records::WordMatrix& cwstorew, uint64_t i, uint64_t j);
int32_t cw_rank_bytes(linalg::Workspace& lin, records::CodeMatrix& basis, const records::CodeMatrix& store,
                      int32_t& last);

}  // namespace invariants
