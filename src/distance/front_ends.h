// The entry operations through which the rest of the system asks for weights:
// the minimum distance of a code, the codewords of the smallest weights up to
// the weight at which they span the code, and every codeword with the weight
// distribution.  Each sets the engine flags of infsettv, builds the
// information sets, runs the engine (distance/engine.h) and leaves its
// results in the process-wide records:
//
//  mindist(genmat)      minimum distance into infsettv.dupper (exact).
//  gencw(bytebasis, packedbasis, genmat, d, filter)
//                       every codeword of weight 1, 2, ... (weights the
//                       filter admits) until they span the code; d is not
//                       used.  dupper = n at the start (only the byte-sliced
//                       kernels lower it to the least weight counted).
//  gencw_packed(bytebasis, packedbasis, genmat, d)
//                       packed mode (q <= 4): every codeword of weight d,
//                       d+1, ... until they span the code, d the minimum
//                       distance; in class mode each new weight class gets
//                       its class invariants (class_invariants_hook).
//  allcw(genmat)        every codeword once up to scalar multiples, one set
//                       on all columns.
// The counting operations leave infsettv.ncw stored codewords (dmatq, or
// cwstorew in packed mode, each with its weight), their counts by weight in
// infsettv.Aspec[0..n], and the stores' row counts m = ncw.  gencw and
// gencw_packed return the rank their codewords reach.
//
// Weight filter of gencw: its allocation state mem selects the use: 0 = no
// filter (every weight), 1 = weight w is collected when row 0 entry w is 1,
// any other state = every weight is skipped.
#pragma once

#include <cstdint>

#include "linalg/echelon_bases.h"
#include "records/code_matrix.h"

namespace distance {

// Class invariants, reordering by class and class numbers of the stored
// codewords first+1..end of cwstorew (one new weight class), supplied by the
// layer that defines the class rule.  While none is installed each new weight
// class is one class: invariant 0 and class number 1 for all its members.
using ClassInvariantsFn = void (*)(uint64_t first, uint64_t end);
extern ClassInvariantsFn class_invariants_hook;

void mindist(const records::CodeMatrix& genmat);
int32_t gencw(records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis, const records::CodeMatrix& genmat,
              int32_t d, const records::CodeMatrix& filter);
int32_t gencw_packed(records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis,
                     const records::CodeMatrix& genmat, int32_t d);
void allcw(const records::CodeMatrix& genmat);

}  // namespace distance
