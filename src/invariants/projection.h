// The projection of a long code: a way to its canonical form that needs no
// codeword search at all, for codes over GF(2), GF(3) and GF(4) whose hull
// (the intersection with the dual) is small.
//
// The form is sum x_i conj(y_i), conj(a) = a^2 over GF(4) (Hermitian) and
// conj(a) = a over GF(2) and GF(3): the one every scaling keeps (l conj(l)
// = 1 for every non-zero l of these fields) and the field automorphism
// keeps up to conj.  A code C with a generator matrix G of full rank that
// meets its dual (under this form) only in 0 has an invertible
// M = G conj(G)^T, and P = conj(G)^T M^-1 G is the matrix of the orthogonal
// projection onto C.  P does not depend on G, C is its row space, and a
// monomial map of the coordinates (i -> s(i), scaled by l_i) takes P to the
// matrix with entries conj(l_i) l_j P[i][j] at (s(i), s(j)), the field
// automorphism to conj(P).  So P is a graph on the coordinates with edges
// labelled by field elements, whose labels turn with the scalings, that
// moves exactly as the code does.
//
// A code whose hull H has dimension h >= 1 is brought there by marks: for
// a set I of h coordinates on which the hull's words are independent, the
// subcode C* of the words that vanish on I meets its dual only in 0 (a word
// of C* in the dual of C* would be a word of H vanishing on I), and
// C = C* + R with R the words of C orthogonal to C*.  The structure of the
// marks I, the graph of C* and the words of R determines C, and every
// equivalence of codes that maps I to I' maps the one structure onto the
// other.  Of all such sets, those whose structure has the least value of a
// cheap invariant are kept (an invariant choice), and the structures of all
// kept sets, side by side on the same coordinates, are the input of the
// canonical form: its automorphisms are exactly the code's.
//
// A larger hull (or one whose marks are too many) is made smaller first:
// the coordinates fall into classes by the geometry of the hull's columns
// (hull_classes.h), which every equivalence keeps, and a form
// sum w_i x_i conj(y_i) with weights 0 or 1 constant on each class is kept
// by every equivalence as the plain one is.  Weights chosen class by class
// make the radical of the form on C (at first the hull) smaller; the
// radical's own geometry, and the form the code carries beyond its hull,
// split the classes further.  What is left of the radical (dimension at
// most 2) is taken by marks as above; when the classes stay too few, each
// coordinate of the smallest class is marked in turn and all the results
// are kept side by side.  The classes colour the coordinates.  When that
// fails too, or the hull's projective space is too large for its geometry
// to be read (then all coordinates are one class), the pairs of
// coordinates are valued by the radical of the form without them; the
// connected parts of the pairs of one value are an invariant set, and every union of parts that makes the form nondegenerate
// as its weights gives a P (projection.cpp, reduce_by_parts).
//
//  hull_dimension(f, code)         dim (C meet its dual), for q = 2, 3, 4.
//  projection_matrix(f, code, P)   P (n x n, row after row) when the code
//                                  meets its dual only in 0; false when it
//                                  does not, or q is not 2, 3 or 4.
//  takes_projection(q, n, rank, rule)
//                                  whether a code of this field, length
//                                  and dimension is long enough, with
//                                  codewords many enough, for this way.
//  reduce_by_projection(ctx, cols, work, rule)
//                                  for the code of ctx: when it takes this
//                                  way and one of the steps above reaches a
//                                  structure with few enough kept sets,
//                                  ctx.canmat (see projection.cpp for its
//                                  rows and columns), the colours of its
//                                  columns, ctx.family = FAMILY_PROJECTION,
//                                  work.step and true; else false, ctx
//                                  untouched.
//                                  Every test is an invariant of the code,
//                                  so equivalent codes take the same way.
//
// In the matrix the coordinates come first, each with q-1 columns, one for
// each non-zero scalar: column i for coordinate i over GF(2), columns 2i-1
// and 2i (the coordinate and its negative) over GF(3), 3i-2..3i over GF(4).
#pragma once

#include <cstdint>
#include <vector>

#include "invariants/code_context.h"
#include "invariants/column_invariants.h"
#include "linalg/monomial.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"

namespace invariants {

// Codes of at least `min_length` coordinates and `min_words` codewords are
// canonised by their projection when one of its steps reaches a structure.
// The runs use PROJECTION_RULE; the tests take small codes this way too.
// A hull (or a radical left by the weights) of dimension at most
// PROJECTION_MAX_HULL is taken by marks.
struct ProjectionRule {
    int32_t min_length;
    double min_words;
};
inline constexpr ProjectionRule PROJECTION_RULE{64, 1e6};
inline constexpr int32_t PROJECTION_MAX_HULL = 2;

// How the last code that took the projection's way was brought there.
enum class ProjectionStep : int32_t {
    none,     // it did not take the way
    marks,    // a hull of dimension at most 2 and its marks
    weights,  // the weights of the hull's classes (and marks for the rest)
    marked,   // the same after marking each coordinate of a class in turn
    parts,    // the weights of unions of the parts of a graph of pair values
};

// The scratch of the projection's way, kept by a worker for its next code.
struct ProjectionWork {
    std::vector<uint8_t> P;
    std::vector<std::vector<uint8_t>> kept;  // the graphs of the kept sets
    ProjectionStep step = ProjectionStep::none;
};

int32_t hull_dimension(const records::Field& f, const linalg::Rows& code);
bool projection_matrix(const records::Field& f, const linalg::Rows& code, std::vector<uint8_t>& P);
bool takes_projection(int32_t q, int32_t n, int32_t rank, const ProjectionRule& rule = PROJECTION_RULE);
bool reduce_by_projection(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work,
                          const ProjectionRule& rule = PROJECTION_RULE);

}  // namespace invariants
