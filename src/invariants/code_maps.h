// A code's canonical generator matrix and its automorphisms as monomial
// maps (linalg/monomial.h), read off the canonical form of its 0/1 matrix.
//
// Both need a context that canonise_code has taken through the pipeline:
// every coordinate owns a run of consecutive rows or columns of the 0/1
// matrix (code_maps.cpp says which), and the order in which the canonical
// labelling first reaches the runs is the canonical order of the
// coordinates.  Equivalent codes reach the same
// 0/1 matrix, so in that order they differ only by scalings and a field
// automorphism, which linalg::diagonal_form takes away.
//
//  code_rows(code)                 the rows of a code record as linalg::Rows.
//  code_form(ctx)                  the canonical generator matrix of the code
//                                  of ctx and the map onto it.
//  automorphism_maps(ctx)          generators of the code's automorphism
//                                  group: one map for each generator of the
//                                  0/1 matrix's group, the scalings of each
//                                  class of coordinates that scale together
//                                  (q > 2), and a field automorphism with
//                                  scalings when one fixes the code.  Each is
//                                  checked on the code (a failure is an
//                                  internal fault).
#pragma once

#include <cstdint>
#include <vector>

#include "invariants/code_context.h"
#include "linalg/monomial.h"
#include "records/code_matrix.h"

namespace invariants {

struct CodeForm {
    linalg::Rows form;           // reduced echelon, canonical for the class
    linalg::MonomialMap to_form;  // maps the code onto `form`
    linalg::DiagonalForm diagonal;  // the form of the code in its canonical coordinate order
};

linalg::Rows code_rows(const records::CodeMatrix& code);
CodeForm code_form(const CodeContext& ctx);
std::vector<linalg::MonomialMap> automorphism_maps(const CodeContext& ctx);

}  // namespace invariants
