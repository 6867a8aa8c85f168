// Gauss-Jordan elimination on whole matrices, over the field GF(M.q) of the
// matrix: the reduced row echelon form of a matrix, rows taken in input
// order, with its rank, and the generator matrices built on it.
//
//  echelon(E, M, D, mode)      E = echelon form of M (E needs at least M's
//                              rows and columns); mode 1 also writes the
//                              systematic generator [I | A] into D, mode 3 a
//                              generator of the dual code (D is sized here).
//                              Echelon row t keeps the pivot found when it
//                              was added, so pivots need not increase; the
//                              dependent input rows follow unreduced after
//                              the rank rows.  E.k = rank.
//  echelon_copy(E, M)          sizes E like M and runs echelon mode 0.
//  systematic_generator(ws, D, M)
//                              D = [I | A] with the pivot columns in front.
//  dual_generator(ws, D, M)    D = generator of the dual of the row space of
//                              M: n - rank rows, each orthogonal to M.
// The two generator operations leave the echelon form of M in ws.gencopy.
#pragma once

#include <cstdint>

#include "records/code_matrix.h"

namespace linalg {

struct Workspace;

int32_t echelon(records::CodeMatrix& E, const records::CodeMatrix& M, records::CodeMatrix* D,
                int32_t mode);
int32_t echelon_copy(records::CodeMatrix& E, const records::CodeMatrix& M);
int32_t systematic_generator(Workspace& ws, records::CodeMatrix& D, const records::CodeMatrix& M);
int32_t dual_generator(Workspace& ws, records::CodeMatrix& D, const records::CodeMatrix& M);

}  // namespace linalg
