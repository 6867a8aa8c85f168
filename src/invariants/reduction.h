// From a code to the input of the canonical form.  A generating set of
// codewords (whole classes taken until they span the code) is cut from the
// code, and build_canmat() turns it into the 0/1 matrix invariants::canmat whose
// row-and-column-permutation class is the code's equivalence class, with a
// colouring of its columns where one is cheap (invariants::colourtab,
// invariants::havecolours).
//
//  reduce_fromall(code)        every codeword enumerated; generating set cut
//                              from them (class rule in class mode).
//  reduce_bydistance(code, bytebasis, packedbasis)
//                              minimum distance, then whole weight classes
//                              from it upwards (packed mode) or from weight 1
//                              upwards through `weightmask` (byte mode) until
//                              they span.  bytebasis and packedbasis are the
//                              caller's work records for the echelon bases.
//  build_canmat()              the matrix by realmode and q (see
//                              canmat_builds.h); ends with the column values.
// Both entries leave canmat.k = canmat.m.
//
// `weightmask`: optional weight filter of the byte-mode collection (row 0,
// entry w = 1 admits weight w; mem = 0 admits every weight).  A filter that
// keeps the collected codewords from spanning the code is not trusted: the
// collection is then repeated without it, so a mask can never cost the
// generating set its spanning property.
#pragma once

#include <cstdint>

#include "linalg/echelon_bases.h"
#include "records/code_matrix.h"

namespace invariants {

extern thread_local constinit records::CodeMatrix weightmask;

void reduce_fromall(const records::CodeMatrix& code);
void reduce_bydistance(const records::CodeMatrix& code, records::CodeMatrix& bytebasis,
                       linalg::PackedBasis& packedbasis);
void build_canmat();

}  // namespace invariants
