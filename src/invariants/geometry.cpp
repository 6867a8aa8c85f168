#include "invariants/geometry.h"

#include <algorithm>
#include <vector>

#include "canon/projective_points.h"
#include "canon/search.h"
#include "invariants/canon_input.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "linalg/gauss_jordan.h"
#include "linalg/information_sets.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace invariants {

// The simplex code's table of the last (q, k) and the point matrix its
// build uses.
constinit thread_local canon::SimplexTable simplex;
constinit thread_local records::CodeMatrix pointmat;

constinit thread_local int32_t geomrun = 0;
constinit thread_local int32_t pgn = 0;
constinit thread_local int32_t wrongcount = 0;
constinit thread_local int32_t fullcount = 0;
constinit thread_local int32_t autcount = 0;
constinit thread_local int32_t numpr = 0;
constinit thread_local int32_t fullcanon = 0;

constinit thread_local records::CodeMatrix ptcoords;
constinit thread_local records::CodeMatrix ptimage;

namespace {

using records::ADDQ;
using records::INVQ;
using records::MULQ;

// All points of PG(k-1, q) for the (q, k) of the last request: column P
// holds the coordinates of point P.
thread_local records::CodeMatrix allpoints;
thread_local int32_t allpointsq = 0;
thread_local int32_t allpointsk = 0;

// Rank of the last geometry input and the distinct point t that is unit
// point j (unitpt[j], j = 1..rank).
thread_local int32_t geomk = 0;
thread_local int32_t unitpt[MAXGEOMK + 1];

// Point number -> distinct point index while distinct_points runs (0 = not
// seen); canonical position of each distinct point for linear_stored.
thread_local std::vector<int32_t> seenpt;
thread_local std::vector<int32_t> canpos;

void ensure_all_points(int32_t k) {
    const int32_t q = records::fieldq;
    if (allpoints.mem == 1 && allpointsq == q && allpointsk == k) return;
    FATAL_IF_TEXT(k < 1 || k > MAXGEOMK, "k>MAXGEOMK");
    const int64_t count = canon::pg_count(q, k, canon::MAXPG);
    FATAL_IF_TEXT(count > canon::MAXPG, "(q^k-1)/(q-1)>MAXPG");
    allpoints = records::make_code_matrix(allpoints, k, static_cast<int32_t>(count), q);
    allpoints.m = k;
    canon::pg_points(allpoints, q);
    allpointsq = q;
    allpointsk = k;
}

int32_t fmul(int32_t a, int32_t b) { return MULQ[a][b]; }
int32_t fdiv(int32_t a, int32_t b) { return MULQ[a][INVQ[b]]; }

// Inverse of the k x k matrix whose column j is column unitpt[j] of
// ptimage (the images of the unit points); 0 when it is singular.
int32_t invert_unit_images(int32_t k, int32_t inv[MAXGEOMK + 1][MAXGEOMK + 1]) {
    int32_t w[MAXGEOMK + 1][2 * MAXGEOMK + 1];
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t j = 1; j <= k; ++j) {
            w[i][j] = ptimage.a[i][unitpt[j]];
            w[i][k + j] = i == j ? 1 : 0;
        }
    for (int32_t c = 1; c <= k; ++c) {
        int32_t p = c;
        while (p <= k && w[p][c] == 0) ++p;
        if (p > k) return 0;
        if (p != c)
            for (int32_t j = 1; j <= 2 * k; ++j) std::swap(w[p][j], w[c][j]);
        const int32_t s = INVQ[w[c][c]];
        for (int32_t j = 1; j <= 2 * k; ++j) w[c][j] = fmul(w[c][j], s);
        for (int32_t r = 1; r <= k; ++r) {
            if (r == c || w[r][c] == 0) continue;
            const int32_t e = records::NEGQ[w[r][c]];
            for (int32_t j = 1; j <= 2 * k; ++j) w[r][j] = ADDQ[w[r][j]][fmul(w[c][j], e)];
        }
    }
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t j = 1; j <= k; ++j) inv[i][j] = w[i][k + j];
    return 1;
}

// Is there an invertible linear map M with M P_t a non-zero multiple of Q_t
// for every distinct point t = 1..d, P_t = column t of ptcoords, Q_t =
// column t of ptimage (both normalised)?  Unit point j goes to a multiple
// of its image Y_j, so M = Y diag(l) with unknown non-zero l_j, and M P_t ~
// Q_t means l_j P_t[j] = m_t R_t[j] for R_t = Y^-1 Q_t and some m_t != 0:
// equal supports, and fixed ratios l_j / l_j0 over each support.  The
// ratios are collected as weighted union-find links; a consistent set gives
// a map, which is then checked on every point.
int32_t linear_map(int32_t k, int32_t d) {
    if (k < 1) return d == 0 ? 1 : 0;
    int32_t yinv[MAXGEOMK + 1][MAXGEOMK + 1];
    if (invert_unit_images(k, yinv) == 0) return 0;

    // parent[j] and w[j]: l_j = w[j] * l_parent[j].
    int32_t parent[MAXGEOMK + 1];
    int32_t w[MAXGEOMK + 1];
    for (int32_t j = 1; j <= k; ++j) {
        parent[j] = j;
        w[j] = 1;
    }
    auto find = [&](int32_t j, int32_t& ratio) {
        ratio = 1;
        while (parent[j] != j) {
            ratio = fmul(ratio, w[j]);
            j = parent[j];
        }
        return j;
    };

    int32_t R[MAXGEOMK + 1];
    for (int32_t t = 1; t <= d; ++t) {
        for (int32_t i = 1; i <= k; ++i) {
            int32_t s = 0;
            for (int32_t j = 1; j <= k; ++j) s = ADDQ[s][fmul(yinv[i][j], ptimage.a[j][t])];
            R[i] = s;
        }
        int32_t j0 = 0;
        for (int32_t j = 1; j <= k; ++j) {
            const int32_t p = ptcoords.a[j][t];
            if ((p == 0) != (R[j] == 0)) return 0;
            if (p == 0) continue;
            if (j0 == 0) {
                j0 = j;
                continue;
            }
            // l_j = c * l_j0 with c = P[j0] R[j] / (R[j0] P[j]).
            const int32_t c = fdiv(fmul(ptcoords.a[j0][t], R[j]), fmul(R[j0], p));
            int32_t r0 = 0;
            int32_t r1 = 0;
            const int32_t a0 = find(j0, r0);
            const int32_t a1 = find(j, r1);
            // l_j0 = r0 l_a0, l_j = r1 l_a1.
            if (a0 == a1) {
                if (r1 != fmul(c, r0)) return 0;
            } else {
                // l_a1 = l_j / r1 = c r0 l_a0 / r1.
                parent[a1] = a0;
                w[a1] = fdiv(fmul(c, r0), r1);
            }
        }
        if (j0 == 0) return 0;  // a zero point cannot occur; refuse it
    }

    // The map: M[i][j] = Y_j[i] * l_j, l of each root 1.
    int32_t lambda[MAXGEOMK + 1];
    for (int32_t j = 1; j <= k; ++j) find(j, lambda[j]);
    int32_t M[MAXGEOMK + 1][MAXGEOMK + 1];
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t j = 1; j <= k; ++j) M[i][j] = fmul(ptimage.a[i][unitpt[j]], lambda[j]);

    // Verification on every point: M P_t, normalised, equals Q_t.
    int32_t v[MAXGEOMK + 1];
    for (int32_t t = 1; t <= d; ++t) {
        int32_t lead = 0;
        for (int32_t i = 1; i <= k; ++i) {
            int32_t s = 0;
            for (int32_t j = 1; j <= k; ++j) s = ADDQ[s][fmul(M[i][j], ptcoords.a[j][t])];
            v[i] = s;
            if (lead == 0 && s != 0) lead = s;
        }
        if (lead == 0) return 0;
        const int32_t norm = INVQ[lead];
        for (int32_t i = 1; i <= k; ++i)
            if (fmul(v[i], norm) != ptimage.a[i][t]) return 0;
    }
    return 1;
}

// The distinct points and multiplicities of the current matrix, kept when
// the full incidence takes over the point tables (see geometry_canon).
thread_local std::vector<int32_t> fullpts;
thread_local std::vector<int32_t> fullmult;
thread_local std::vector<int32_t> storedmult;

// x -> x^(p^i), p the characteristic: the field automorphisms.
int32_t frobenius(int32_t x, int32_t i) {
    const int32_t p = records::fieldchar;
    for (int32_t s = 0; s < i; ++s) {
        int32_t y = 1;
        for (int32_t r = 0; r < p; ++r) y = fmul(y, x);
        x = y;
    }
    return x;
}

// Is there a semilinear map x -> M x^sigma (M invertible, sigma a field
// automorphism applied to every coordinate) with M P_t^sigma a non-zero
// multiple of Q_t for every distinct point t = 1..d?  sigma runs through
// x -> x^(p^s), s = 0..e-1 for q = p^e: the points of ptcoords are replaced
// by their conjugates one power of p at a time and linear_map decides each
// s.  A conjugated normalised point stays normalised (sigma fixes 0 and 1),
// so the unit points stay where they are.  ptcoords is restored on return.
int32_t semilinear_map(int32_t k, int32_t d) {
    if (linear_map(k, d) == 1) return 1;
    const int32_t q = records::fieldq;
    const int32_t p = records::fieldchar;
    int32_t degree = 0;
    for (int32_t v = 1; v < q; v *= p) ++degree;
    if (degree <= 1 || k < 1) return 0;
    // One step of the automorphism as a table: x -> x^p.
    int32_t step[256];
    for (int32_t x = 0; x < q; ++x) step[x] = frobenius(x, 1);
    auto conjugate = [&] {
        for (int32_t i = 1; i <= k; ++i)
            for (int32_t t = 1; t <= d; ++t) ptcoords.a[i][t] = static_cast<uint8_t>(step[ptcoords.a[i][t]]);
    };
    int32_t found = 0;
    int32_t applied = 0;
    while (found == 0 && applied < degree - 1) {
        conjugate();
        ++applied;
        found = linear_map(k, d);
    }
    // Back to the points themselves: sigma^degree is the identity.
    for (; applied % degree != 0; ++applied) conjugate();
    return found;
}

// Number of the point (x1, x2) of the projective line, (x1, x2) != 0.
int32_t line_point(int32_t x1, int32_t x2) { return x1 == 0 ? 1 : 2 + fdiv(x2, x1); }

// On the projective line every permutation of the points preserves the
// incidence of points and hyperplanes (hyperplanes are points), so the full
// incidence decides nothing beyond the multiplicities.  The stored points
// (stored[c] at canonical position c, with the multiplicity the current form
// has there) are compared with the current ones under every map x -> M x^s,
// M invertible, s a field automorphism (the group of the full incidence in
// higher dimensions): three current points and their images fix M.
int32_t line_map_exists(const int32_t* stored) {
    const int32_t q = records::fieldq;
    const int32_t d = static_cast<int32_t>(fullpts.size());
    if (d <= 3 || q <= 4) return 1;  // these groups act as every permutation
    storedmult.assign(static_cast<size_t>(pgn) + 1, 0);
    const int32_t* colorder = invariants::last_canon().colorder;
    for (int32_t c = 1; c <= pgn; ++c) {
        const int32_t P = stored[c];
        if (P < 1 || P > pgn || storedmult[static_cast<size_t>(P)] != 0) return 0;
        storedmult[static_cast<size_t>(P)] = std::max(invcolv().INPinvcolval[colorder[c]], 0) + 1;
    }
    // storedmult holds multiplicity + 1 (1 = point absent).
    ensure_all_points(2);
    int32_t degree = 0;
    for (int32_t v = 1; v < q; v *= records::fieldchar) ++degree;
    std::vector<int32_t> x1(static_cast<size_t>(d)), x2(static_cast<size_t>(d));
    for (int32_t s = 0; s < degree; ++s) {
        for (int32_t t = 0; t < d; ++t) {
            x1[static_cast<size_t>(t)] = frobenius(allpoints.a[1][fullpts[static_cast<size_t>(t)]], s);
            x2[static_cast<size_t>(t)] = frobenius(allpoints.a[2][fullpts[static_cast<size_t>(t)]], s);
        }
        // A = [a0 a1], a2 = c0 a0 + c1 a1.
        const int32_t det = ADDQ[fmul(x1[0], x2[1])][records::NEGQ[fmul(x1[1], x2[0])]];
        const int32_t c0 = fdiv(ADDQ[fmul(x1[2], x2[1])][records::NEGQ[fmul(x1[1], x2[2])]], det);
        const int32_t c1 = fdiv(ADDQ[fmul(x1[0], x2[2])][records::NEGQ[fmul(x1[2], x2[0])]], det);
        // A^-1 = [x2[1] -x1[1]; -x2[0] x1[0]] / det.
        const int32_t inv[2][2] = {{fdiv(x2[1], det), fdiv(records::NEGQ[x1[1]], det)},
                                   {fdiv(records::NEGQ[x2[0]], det), fdiv(x1[0], det)}};
        for (int32_t b0 = 1; b0 <= pgn; ++b0) {
            if (storedmult[static_cast<size_t>(b0)] != fullmult[0] + 1) continue;
            for (int32_t b1 = 1; b1 <= pgn; ++b1) {
                if (b1 == b0 || storedmult[static_cast<size_t>(b1)] != fullmult[1] + 1) continue;
                for (int32_t b2 = 1; b2 <= pgn; ++b2) {
                    if (b2 == b0 || b2 == b1 || storedmult[static_cast<size_t>(b2)] != fullmult[2] + 1) continue;
                    const int32_t y1[3] = {allpoints.a[1][b0], allpoints.a[1][b1], allpoints.a[1][b2]};
                    const int32_t y2[3] = {allpoints.a[2][b0], allpoints.a[2][b1], allpoints.a[2][b2]};
                    const int32_t e = ADDQ[fmul(y1[0], y2[1])][records::NEGQ[fmul(y1[1], y2[0])]];
                    const int32_t e0 = fdiv(ADDQ[fmul(y1[2], y2[1])][records::NEGQ[fmul(y1[1], y2[2])]], e);
                    const int32_t e1 = fdiv(ADDQ[fmul(y1[0], y2[2])][records::NEGQ[fmul(y1[2], y2[0])]], e);
                    // M = B diag(e0/c0, e1/c1) A^-1.
                    const int32_t l0 = fdiv(e0, c0), l1 = fdiv(e1, c1);
                    const int32_t B[2][2] = {{fmul(y1[0], l0), fmul(y1[1], l1)}, {fmul(y2[0], l0), fmul(y2[1], l1)}};
                    int32_t M[2][2];
                    for (int32_t i = 0; i < 2; ++i)
                        for (int32_t j = 0; j < 2; ++j)
                            M[i][j] = ADDQ[fmul(B[i][0], inv[0][j])][fmul(B[i][1], inv[1][j])];
                    int32_t t = 0;
                    for (; t < d; ++t) {
                        const size_t u = static_cast<size_t>(t);
                        const int32_t v1 = ADDQ[fmul(M[0][0], x1[u])][fmul(M[0][1], x2[u])];
                        const int32_t v2 = ADDQ[fmul(M[1][0], x1[u])][fmul(M[1][1], x2[u])];
                        if (v1 == 0 && v2 == 0) break;
                        if (storedmult[static_cast<size_t>(line_point(v1, v2))] != fullmult[u] + 1) break;
                    }
                    if (t == d) return 1;
                }
            }
        }
    }
    return 0;
}

// Colours from invcolv().INPinvcolval[1..n], then the canonical form with them.
void colour_and_canonise(int32_t n) {
    invcolv().n = n;
    sort_columns();
    make_colours();
    invariants::havecolours = 1;
    invariants::canonise_canmat(1);
}

}  // namespace

void point_coords(records::CodeMatrix& table, int32_t col, int32_t k, int32_t number) {
    ensure_all_points(k);
    FATAL_IF_TEXT(number < 1 || number > allpoints.n, "(number<1)||(number>pgn)");
    FATAL_IF_TEXT(table.mem != 1 || table.capk < k || col < 0 || col > table.capn,
                  "(table.capk<k)||(col>table.capn)");
    for (int32_t r = 1; r <= k; ++r) table.a[r][col] = allpoints.a[r][number];
}

int32_t distinct_points(records::CodeMatrix& M) {
    const int32_t n = std::max(M.n, 0);
    FATAL_IF_TEXT(n > MAXH - 1, "(MAXH-1)<nn");
    for (int32_t j = 0; j <= n; ++j) {
        invcolv().ptindex[j] = 0;
        invcolv().ptlabel[j] = 0;
        invcolv().ptmult[j] = 0;
    }
    int32_t d = 0;
    int32_t most = 1;
    if (M.m >= 1) {
        const records::CodeRecord& sets = engine().dist.lin.infsettv;
        const bool marks = sets.mem == 1 && sets.vecrank != nullptr;
        for (int32_t j = 1; j <= n; ++j) {
            const int32_t p = canon::point_number(M, j);
            if (p == 0) continue;
            if (static_cast<size_t>(p) >= seenpt.size()) seenpt.resize(static_cast<size_t>(p) + 1, 0);
            const int32_t t = seenpt[static_cast<size_t>(p)];
            if (t != 0) {
                invcolv().ptmult[t] += 1;
                most = std::max(most, invcolv().ptmult[t]);
                continue;
            }
            ++d;
            seenpt[static_cast<size_t>(p)] = d;
            invcolv().ptindex[d] = p;
            invcolv().ptmult[d] = 1;
            if (marks && j <= sets.capn && sets.vecrank[j] > 0) invcolv().ptlabel[d] = sets.vecrank[j];
        }
        for (int32_t t = 1; t <= d; ++t) seenpt[static_cast<size_t>(invcolv().ptindex[t])] = 0;
    }
    invcolv().ptindex[0] = most;
    return d;
}

bool geometry_fits(int32_t k, int32_t q) {
    return k <= MAXGEOMK && (k < 1 || canon::pg_count(q, k, canon::MAXPG) <= canon::MAXPG);
}

int32_t geometry_canon(const records::CodeMatrix& E) {
    records::set_field(E.q);
    const int32_t q = E.q;
    const int32_t n = E.n;
    fullcanon = 0;

    records::CodeMatrix T;
    records::CodeMatrix S;
    linalg::Workspace& lin = engine().dist.lin;
    const int32_t k = linalg::systematic_generator(lin, T, E);
    FATAL_IF_TEXT(k > MAXGEOMK, "k>MAXGEOMK");
    geomk = k;

    lin.infsettv = records::make_code_record(lin.infsettv, k, n, 3);
    lin.infsettv.b = 0;
    lin.infsettv.nmark = 0;
    for (int32_t j = 0; j <= n; ++j) lin.infsettv.vecrank[j] = 0;
    S = records::make_code_matrix(S, std::max(E.m, k), n, q);
    T.k = k;
    linalg::systematic_form(lin, S, T);
    S.m = k;
    S.k = k;

    if (k >= 1) canon::simplex_codewords(simplex, pointmat, q, k);
    pgn = k >= 1 ? static_cast<int32_t>(canon::pg_count(q, k, canon::MAXPG)) : 0;
    const int32_t d = distinct_points(S);
    invcolv().q = q;
    invcolv().n = d;

    // Coordinates of the distinct points and which of them are the unit points.
    ptcoords = records::make_code_matrix(ptcoords, std::max(k, 1), std::max(d, 1), q);
    ptimage = records::make_code_matrix(ptimage, std::max(k, 1), std::max(d, 1), q);
    for (int32_t j = 0; j <= MAXGEOMK; ++j) unitpt[j] = 0;
    for (int32_t t = 1; t <= d; ++t) {
        point_coords(ptcoords, t, k, invcolv().ptindex[t]);
        const int32_t label = invcolv().ptlabel[t];
        if (label >= 1 && label <= k) unitpt[label] = t;
    }
    for (int32_t j = 1; j <= k; ++j) FATAL_IF_TEXT(unitpt[j] == 0, "0==unitpt[j]");

    // Reduced incidence: hyperplane h against distinct point t, and the
    // hyperplane weights summed per point (modulo 113 as they go).
    invariants::canmat = records::make_code_matrix(invariants::canmat, pgn, d, 2);
    for (int32_t t = 1; t <= d; ++t) invcolv().INPinvcolval[t] = 0;
    for (int32_t h = 1; h <= pgn; ++h) {
        const uint8_t* row = simplex.mat.a[h];
        uint8_t* out = invariants::canmat.a[h];
        int64_t wh = 0;
        for (int32_t t = 1; t <= d; ++t) {
            const uint8_t bit = row[invcolv().ptindex[t]] != 0 ? 1 : 0;
            out[t] = bit;
            if (bit) wh += invcolv().ptmult[t];
        }
        const int32_t w113 = static_cast<int32_t>(wh % 113);
        for (int32_t t = 1; t <= d; ++t)
            if (out[t]) invcolv().INPinvcolval[t] = (invcolv().INPinvcolval[t] + w113) % 113;
    }
    // Multiplicity first, the weight sums (0..mx) break ties: steps of mx + 1
    // keep different multiplicities apart.
    int32_t mx = 0;
    for (int32_t t = 1; t <= d; ++t) mx = std::max(mx, invcolv().INPinvcolval[t]);
    for (int32_t t = 1; t <= d; ++t) invcolv().INPinvcolval[t] += invcolv().ptmult[t] * (mx + 1);
    colour_and_canonise(d);

    // The reduced form is kept only when every generator of its automorphism
    // group is induced by a semilinear map x -> M x^sigma; the whole group is
    // then semilinear, and a stored record with the same form is the image of
    // the current points under such a map exactly when the correspondence of
    // canonical positions is (linear_stored).  Otherwise the full incidence,
    // whose automorphisms are the collineations, takes over.
    int32_t failed = 0;
    const canon::CanonResult r = invariants::last_canon();
    if (r.ngen > 0) {
        autcount += 1;
        for (int32_t g = 1; g <= r.ngen && failed == 0; ++g) {
            if (linear_generator(k, q, r.gencol[g]) == 0) {
                wrongcount += 1;
                failed = 1;
            }
        }
    }

    int32_t result = 1;
    if (q == 4 || failed) {
        fullcount += 1;
        FATAL_IF_TEXT(pgn > MAXH - 1, "pgn> (MAXH+1)");
        invariants::canmat = records::make_code_matrix(invariants::canmat, pgn, pgn, 2);
        for (int32_t h = 1; h <= pgn; ++h) {
            const uint8_t* row = simplex.mat.a[h];
            uint8_t* out = invariants::canmat.a[h];
            for (int32_t p = 1; p <= pgn; ++p) out[p] = row[p] != 0 ? 1 : 0;
        }
        for (int32_t p = 1; p <= pgn; ++p) invcolv().INPinvcolval[p] = 0;
        for (int32_t t = 1; t <= d; ++t) invcolv().INPinvcolval[invcolv().ptindex[t]] = invcolv().ptmult[t];
        colour_and_canonise(pgn);
        fullcanon = 1;
        // The columns are now the points themselves: the point number of
        // column P is P, its multiplicity that of P.  The distinct points
        // are kept for the test on the projective line.
        fullpts.assign(invcolv().ptindex + 1, invcolv().ptindex + d + 1);
        fullmult.assign(invcolv().ptmult + 1, invcolv().ptmult + d + 1);
        for (int32_t p = 1; p <= pgn; ++p) {
            invcolv().ptindex[p] = p;
            invcolv().ptmult[p] = 0;
            invcolv().ptlabel[p] = 0;
        }
        for (int32_t t = 0; t < d; ++t)
            invcolv().ptmult[fullpts[static_cast<size_t>(t)]] = fullmult[static_cast<size_t>(t)];
        result = 0;
    }
    T = records::free_code_matrix(T);
    S = records::free_code_matrix(S);
    return result;
}

int32_t linear_generator(int32_t k, int32_t q, const int32_t* image) {
    FATAL_IF_TEXT(k != geomk || q != records::fieldq, "(k!=geomk)||(q!=fieldq)");
    const int32_t d = invcolv().n;
    for (int32_t t = 1; t <= d; ++t) {
        const int32_t img = image[t];
        FATAL_IF_TEXT(img < 1 || img > d, "(img<1)||(img>d)");
        point_coords(ptimage, t, k, invcolv().ptindex[img]);
    }
    return semilinear_map(k, d);
}

int32_t linear_stored(int32_t k, int32_t q, const int32_t* stored) {
    if (geomrun == 0) return 1;
    if (fullcanon == 1) {
        // Every automorphism of the full incidence comes from a collineation,
        // a semilinear map x -> M x^sigma, when k >= 3; on the projective line
        // the points are compared here under the same maps.
        if (k != 2) return 1;
        if (k != geomk || q != records::fieldq) return 0;
        return stored == nullptr ? 0 : line_map_exists(stored);
    }
    // A record of another space, or a field the tables are not made for,
    // cannot be the image of the current points.  Otherwise: does a
    // semilinear map carry each current point onto the stored point at its
    // canonical position?
    if (k != geomk || q != records::fieldq) return 0;
    const int32_t d = invariants::canmat.n;
    if (d == 0) return 1;
    if (stored == nullptr) return 0;
    if (canpos.size() < static_cast<size_t>(d) + 1) canpos.resize(static_cast<size_t>(d) + 1);
    const int32_t* colorder = invariants::last_canon().colorder;
    for (int32_t c = 1; c <= d; ++c) canpos[static_cast<size_t>(colorder[c])] = c;
    for (int32_t t = 1; t <= d; ++t) {
        const int32_t p = stored[canpos[static_cast<size_t>(t)]];
        if (p < 1 || p > pgn) return 0;
        point_coords(ptimage, t, k, p);
    }
    return semilinear_map(k, d);
}

bool linear_stored_test(const int32_t* stored, int32_t n, const void* context) {
    if (geomrun == 0) return true;
    if (n != invariants::canmat.n) return false;
    const auto* g = static_cast<const GeometryStored*>(context);
    if (g == nullptr) return linear_stored(geomk, records::fieldq, stored) != 0;
    return linear_stored(g->k, g->q, stored) != 0;
}

}  // namespace invariants
