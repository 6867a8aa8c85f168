// The geometry path: a generator matrix of rank k over GF(q) is described by
// the multiset of points of PG(k-1, q) that its columns span, and matrices
// are classified by those multisets up to semilinear maps x -> M x^s (M an
// invertible matrix, s a field automorphism applied to every coordinate;
// for prime q these are the linear maps).
//
// geometry_canon(E) canonises first the incidence of all hyperplanes against
// the distinct points (a hyperplane row has 1 at the points outside it),
// coloured by multiplicity and a hyperplane-weight invariant.  The incidence
// alone does not always determine the class, so every automorphism
// generator of that form is tested for being induced by a semilinear map; when
// one is not (and always for q = 4) the full incidence of all hyperplanes
// against all points is canonised instead, coloured by multiplicity.
// linear_stored() is the test the store applies to a stored record whose
// canonical form equals the current one: does a semilinear map carry each
// current distinct point onto the stored point at the same canonical
// position.
//
// After a full-incidence canonisation the columns of canmat are the points
// themselves: ptindex[P] = P and ptmult[P] = multiplicity of P for
// P = 1..pgn, so the point numbers a store record keeps by column are points
// in either case.  On the projective line (k = 2) every permutation of the
// points preserves that incidence, so linear_stored then compares the point
// multisets under all maps x -> M x^s (M invertible, s a field automorphism);
// for k >= 3 the full incidence leaves only collineations and is accepted.
//
// The map tests are exact: for each field automorphism s, the images of the
// unit points fix the linear part up to one scalar per coordinate, the other
// points give the ratios of those scalars, and the map found is verified on
// every distinct point.
//
// The work records of one worker live in its Engine (invariants/engine.h:
// the geometry records, the column arrays, the distance workspace and the
// canoniser), handed to every call; the counts of a run are the run's
// own (GeometryCounts).  Results: in the code's context ctx.canmat,
// ctx.colourtab, havecolours = 1 and the canonical form ctx.canon; in the
// worker engine's column arrays (e.columns) ptindex, ptmult, ptlabel,
// INPinvcolval and the colours; in the GeometryWork pgn, fullcanon and the
// points.  linear_stored() reads the worker's last canonisation and its
// column arrays, so it tests the matrix of the worker's last geometry_canon.
#pragma once

#include <cstdint>
#include <vector>

#include "canon/projective_points.h"
#include "invariants/code_context.h"
#include "records/code_matrix.h"

namespace invariants {

struct Engine;

// Largest rank the geometry path takes; larger ranks end in the fatal check
// "k>MAXGEOMK".
inline constexpr int32_t MAXGEOMK = 13;

// Whether the geometry path takes a matrix of rank k over GF(q): k at most
// MAXGEOMK and at most canon::MAXPG points in PG(k-1, q).  A caller that
// checks first can say which record is too large before anything is built.
bool geometry_fits(int32_t k, int32_t q);

// The work records of the geometry path for one worker, kept from one
// matrix to the next (their storage grows to the largest seen).
struct GeometryWork {
    // 1 while the geometry run is active; linear_stored() accepts at once
    // otherwise.
    int32_t geomrun = 0;
    // Number of points of PG(k-1, q) for the last matrix.
    int32_t pgn = 0;
    // 1 when the last geometry_canon canonised the full incidence.
    int32_t fullcanon = 0;
    // Rank and field of the last geometry input.
    int32_t geomk = 0;
    int32_t geomq = 0;
    // Coordinates of the distinct points (column t = point t, rows 1..k) and
    // of their images under the map being tested.
    records::CodeMatrix ptcoords;
    records::CodeMatrix ptimage;
    // The distinct point t that is unit point j (unitpt[j], j = 1..rank).
    int32_t unitpt[MAXGEOMK + 1] = {};
    // The simplex code's table of the last (q, k) and the point matrix its
    // build uses.
    canon::SimplexTable simplex;
    records::CodeMatrix pointmat;
    // All points of PG(k-1, q) for the (q, k) of the last request: column P
    // holds the coordinates of point P.
    records::CodeMatrix allpoints;
    int32_t allpointsq = 0;
    int32_t allpointsk = 0;
    // Point number -> distinct point index while distinct_points runs (0 =
    // not seen); canonical position of each distinct point for
    // linear_stored.
    std::vector<int32_t> seenpt;
    std::vector<int32_t> canpos;
    // The distinct points and multiplicities of the current matrix, kept
    // when the full incidence takes over the point tables (see
    // geometry_canon), and the stored multiplicities of the line test.
    std::vector<int32_t> fullpts;
    std::vector<int32_t> fullmult;
    std::vector<int32_t> storedmult;
};

// The counts of a run: matrices with a generator that failed the linear
// test, matrices canonised by the full incidence, and matrices whose first
// form had generators.  geometry_canon adds to the counts it is given.
struct GeometryCounts {
    int32_t wrong = 0;
    int32_t full = 0;
    int32_t automorphisms = 0;
};

// Builds and canonises the geometry input of E (rows 1..E.m, rank E.m after
// the echelon copy; the rank is recomputed here) with the worker's engine
// `e` into the context `ctx`, and adds to `counts`.  Returns 1 when the reduced
// incidence was canonised last, 0 when the full incidence was.
int32_t geometry_canon(Engine& e, const records::CodeMatrix& E, CodeContext& ctx, GeometryCounts& counts);

// Writes the coordinates of point `number` of PG(k-1, q) (q = table.q,
// number 1..(q^k-1)/(q-1)) into column `col` of `table`, rows 1..k.
// `table` must have at least k rows and col columns.
void point_coords(GeometryWork& g, records::CodeMatrix& table, int32_t col, int32_t k, int32_t number);

// Distinct non-zero points of the columns of M over GF(M.q) (normalised in
// place), in order of first occurrence: ptindex[t], ptmult[t], and
// ptlabel[t] = the column mark infsettv.vecrank of the first column with
// that point.  ptindex[0] = the largest multiplicity (1 when none repeats).
// Returns d.
int32_t distinct_points(Engine& e, records::CodeMatrix& M);

// Is the column permutation image[1..d] of the reduced incidence (a
// generator of its group, say) induced by an invertible semilinear map of
// GF(q)^k?  1 or 0.  k and q must be those of the last geometry_canon on e.
int32_t linear_generator(Engine& e, int32_t k, int32_t q, const int32_t* image);

// stored[1..canmat.n]: point numbers of a stored record in canonical column
// order.  1 when a semilinear map carries every current distinct point onto the
// stored point at its canonical position; also 1 at once when g.geomrun is 0
// or the full incidence was canonised with k >= 3 (k = 2: see above).
int32_t linear_stored(Engine& e, int32_t k, int32_t q, const int32_t* stored);

// What the run keeps for the store's test of the current matrix.
struct GeometryStored {
    int32_t k = 0;
    int32_t q = 0;
    int32_t pgn = 0;
    Engine* engine = nullptr;  // the worker's engine, whose records the test reads
};

// linear_stored in the shape of the store's geometry test: `context` points
// at a GeometryStored (without one, or without its engine, there is no
// geometry run to test against and every record is accepted), n is the
// number of stored columns (a count other than that of the engine's last
// canonisation is rejected).
bool linear_stored_test(const int32_t* stored, int32_t n, const void* context);

}  // namespace invariants
