#include "invariants/geometry.h"

#include <algorithm>
#include <vector>

#include "canon/projective_points.h"
#include "canon/search.h"
#include "invariants/canon_input.h"
#include "invariants/code_context.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "linalg/gauss_jordan.h"
#include "linalg/information_sets.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace invariants {

namespace {

// The field operations of one call, the table pointers read once.
struct Ops {
    const int32_t (*ADDQ)[65];
    const int32_t (*MULQ)[65];
    const int32_t* INVQ;
    const int32_t* NEGQ;
    int32_t q;
    int32_t p;  // the characteristic
    explicit Ops(const records::Field& F)
        : ADDQ(F.ADDQ), MULQ(F.MULQ), INVQ(F.INVQ), NEGQ(F.NEGQ), q(F.q), p(F.characteristic) {}
    int32_t fmul(int32_t a, int32_t b) const { return MULQ[a][b]; }
    int32_t fdiv(int32_t a, int32_t b) const { return MULQ[a][INVQ[b]]; }
};

// All points of PG(k-1, q) in g.allpoints (column P = point P), built when
// the last request was for another (q, k).
void ensure_all_points(GeometryWork& g, int32_t q, int32_t k) {
    if (g.allpoints.mem == 1 && g.allpointsq == q && g.allpointsk == k) return;
    FATAL_IF_TEXT(k < 1 || k > MAXGEOMK, "k>MAXGEOMK");
    const int64_t count = canon::pg_count(q, k, canon::MAXPG);
    FATAL_IF_TEXT(count > canon::MAXPG, "(q^k-1)/(q-1)>MAXPG");
    g.allpoints = records::make_code_matrix(g.allpoints, k, static_cast<int32_t>(count), q);
    g.allpoints.m = k;
    canon::pg_points(records::field(q), g.allpoints, q);
    g.allpointsq = q;
    g.allpointsk = k;
}

// Inverse of the k x k matrix whose column j is column g.unitpt[j] of
// g.ptimage (the images of the unit points); 0 when it is singular.
int32_t invert_unit_images(const GeometryWork& g, const Ops& f, int32_t k, int32_t inv[MAXGEOMK + 1][MAXGEOMK + 1]) {
    int32_t w[MAXGEOMK + 1][2 * MAXGEOMK + 1];
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t j = 1; j <= k; ++j) {
            w[i][j] = g.ptimage.a[i][g.unitpt[j]];
            w[i][k + j] = i == j ? 1 : 0;
        }
    for (int32_t c = 1; c <= k; ++c) {
        int32_t p = c;
        while (p <= k && w[p][c] == 0) ++p;
        if (p > k) return 0;
        if (p != c)
            for (int32_t j = 1; j <= 2 * k; ++j) std::swap(w[p][j], w[c][j]);
        const int32_t s = f.INVQ[w[c][c]];
        for (int32_t j = 1; j <= 2 * k; ++j) w[c][j] = f.fmul(w[c][j], s);
        for (int32_t r = 1; r <= k; ++r) {
            if (r == c || w[r][c] == 0) continue;
            const int32_t e = f.NEGQ[w[r][c]];
            for (int32_t j = 1; j <= 2 * k; ++j) w[r][j] = f.ADDQ[w[r][j]][f.fmul(w[c][j], e)];
        }
    }
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t j = 1; j <= k; ++j) inv[i][j] = w[i][k + j];
    return 1;
}

// Is there an invertible linear map M with M P_t a non-zero multiple of Q_t
// for every distinct point t = 1..d, P_t = column t of g.ptcoords, Q_t =
// column t of g.ptimage (both normalised)?  Unit point j goes to a multiple
// of its image Y_j, so M = Y diag(l) with unknown non-zero l_j, and M P_t ~
// Q_t means l_j P_t[j] = m_t R_t[j] for R_t = Y^-1 Q_t and some m_t != 0:
// equal supports, and fixed ratios l_j / l_j0 over each support.  The
// ratios are collected as weighted union-find links; a consistent set gives
// a map, which is then checked on every point.
int32_t linear_map(const GeometryWork& g, const Ops& f, int32_t k, int32_t d) {
    if (k < 1) return d == 0 ? 1 : 0;
    int32_t yinv[MAXGEOMK + 1][MAXGEOMK + 1];
    if (invert_unit_images(g, f, k, yinv) == 0) return 0;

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
            ratio = f.fmul(ratio, w[j]);
            j = parent[j];
        }
        return j;
    };

    int32_t R[MAXGEOMK + 1];
    for (int32_t t = 1; t <= d; ++t) {
        for (int32_t i = 1; i <= k; ++i) {
            int32_t s = 0;
            for (int32_t j = 1; j <= k; ++j) s = f.ADDQ[s][f.fmul(yinv[i][j], g.ptimage.a[j][t])];
            R[i] = s;
        }
        int32_t j0 = 0;
        for (int32_t j = 1; j <= k; ++j) {
            const int32_t p = g.ptcoords.a[j][t];
            if ((p == 0) != (R[j] == 0)) return 0;
            if (p == 0) continue;
            if (j0 == 0) {
                j0 = j;
                continue;
            }
            // l_j = c * l_j0 with c = P[j0] R[j] / (R[j0] P[j]).
            const int32_t c = f.fdiv(f.fmul(g.ptcoords.a[j0][t], R[j]), f.fmul(R[j0], p));
            int32_t r0 = 0;
            int32_t r1 = 0;
            const int32_t a0 = find(j0, r0);
            const int32_t a1 = find(j, r1);
            // l_j0 = r0 l_a0, l_j = r1 l_a1.
            if (a0 == a1) {
                if (r1 != f.fmul(c, r0)) return 0;
            } else {
                // l_a1 = l_j / r1 = c r0 l_a0 / r1.
                parent[a1] = a0;
                w[a1] = f.fdiv(f.fmul(c, r0), r1);
            }
        }
        if (j0 == 0) return 0;  // a zero point cannot occur; refuse it
    }

    // The map: M[i][j] = Y_j[i] * l_j, l of each root 1.
    int32_t lambda[MAXGEOMK + 1];
    for (int32_t j = 1; j <= k; ++j) find(j, lambda[j]);
    int32_t M[MAXGEOMK + 1][MAXGEOMK + 1];
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t j = 1; j <= k; ++j) M[i][j] = f.fmul(g.ptimage.a[i][g.unitpt[j]], lambda[j]);

    // Verification on every point: M P_t, normalised, equals Q_t.
    int32_t v[MAXGEOMK + 1];
    for (int32_t t = 1; t <= d; ++t) {
        int32_t lead = 0;
        for (int32_t i = 1; i <= k; ++i) {
            int32_t s = 0;
            for (int32_t j = 1; j <= k; ++j) s = f.ADDQ[s][f.fmul(M[i][j], g.ptcoords.a[j][t])];
            v[i] = s;
            if (lead == 0 && s != 0) lead = s;
        }
        if (lead == 0) return 0;
        const int32_t norm = f.INVQ[lead];
        for (int32_t i = 1; i <= k; ++i)
            if (f.fmul(v[i], norm) != g.ptimage.a[i][t]) return 0;
    }
    return 1;
}

// x -> x^(p^i), p the characteristic: the field automorphisms.
int32_t frobenius(const Ops& f, int32_t x, int32_t i) {
    const int32_t p = f.p;
    for (int32_t s = 0; s < i; ++s) {
        int32_t y = 1;
        for (int32_t r = 0; r < p; ++r) y = f.fmul(y, x);
        x = y;
    }
    return x;
}

// Is there a semilinear map x -> M x^sigma (M invertible, sigma a field
// automorphism applied to every coordinate) with M P_t^sigma a non-zero
// multiple of Q_t for every distinct point t = 1..d?  sigma runs through
// x -> x^(p^s), s = 0..e-1 for q = p^e: the points of g.ptcoords are replaced
// by their conjugates one power of p at a time and linear_map decides each
// s.  A conjugated normalised point stays normalised (sigma fixes 0 and 1),
// so the unit points stay where they are.  g.ptcoords is restored on return.
int32_t semilinear_map(GeometryWork& g, const Ops& f, int32_t k, int32_t d) {
    if (linear_map(g, f, k, d) == 1) return 1;
    const int32_t q = f.q;
    const int32_t p = f.p;
    int32_t degree = 0;
    for (int32_t v = 1; v < q; v *= p) ++degree;
    if (degree <= 1 || k < 1) return 0;
    // One step of the automorphism as a table: x -> x^p.
    int32_t step[256];
    for (int32_t x = 0; x < q; ++x) step[x] = frobenius(f, x, 1);
    auto conjugate = [&] {
        for (int32_t i = 1; i <= k; ++i)
            for (int32_t t = 1; t <= d; ++t) g.ptcoords.a[i][t] = static_cast<uint8_t>(step[g.ptcoords.a[i][t]]);
    };
    int32_t found = 0;
    int32_t applied = 0;
    while (found == 0 && applied < degree - 1) {
        conjugate();
        ++applied;
        found = linear_map(g, f, k, d);
    }
    // Back to the points themselves: sigma^degree is the identity.
    for (; applied % degree != 0; ++applied) conjugate();
    return found;
}

// The worker's last canonisation, that of the current matrix (no columns
// before the first).
canon::CanonResult last_form(Engine& e) {
    canon::Canoniser& c = e.canon;
    return c.mat != nullptr ? canon::last_result(c) : canon::CanonResult{};
}

// Number of the point (x1, x2) of the projective line, (x1, x2) != 0.
int32_t line_point(const Ops& f, int32_t x1, int32_t x2) { return x1 == 0 ? 1 : 2 + f.fdiv(x2, x1); }

// On the projective line every permutation of the points preserves the
// incidence of points and hyperplanes (hyperplanes are points), so the full
// incidence decides nothing beyond the multiplicities.  The stored points
// (stored[c] at canonical position c, with the multiplicity the current form
// has there) are compared with the current ones under every map x -> M x^s,
// M invertible, s a field automorphism (the group of the full incidence in
// higher dimensions): three current points and their images fix M.
int32_t line_map_exists(Engine& e, const Ops& f, const int32_t* stored) {
    GeometryWork& g = e.geometry;
    const int32_t q = f.q;
    const int32_t d = static_cast<int32_t>(g.fullpts.size());
    if (d <= 3 || q <= 4) return 1;  // these groups act as every permutation
    g.storedmult.assign(static_cast<size_t>(g.pgn) + 1, 0);
    const ColumnInvariants& cv = e.columns.get();
    const int32_t* colorder = last_form(e).colorder;
    for (int32_t c = 1; c <= g.pgn; ++c) {
        const int32_t P = stored[c];
        if (P < 1 || P > g.pgn || g.storedmult[static_cast<size_t>(P)] != 0) return 0;
        g.storedmult[static_cast<size_t>(P)] = std::max(cv.INPinvcolval[colorder[c]], 0) + 1;
    }
    // g.storedmult holds multiplicity + 1 (1 = point absent).
    ensure_all_points(g, q, 2);
    int32_t degree = 0;
    for (int32_t v = 1; v < q; v *= f.p) ++degree;
    std::vector<int32_t> x1(static_cast<size_t>(d)), x2(static_cast<size_t>(d));
    for (int32_t s = 0; s < degree; ++s) {
        for (int32_t t = 0; t < d; ++t) {
            x1[static_cast<size_t>(t)] = frobenius(f, g.allpoints.a[1][g.fullpts[static_cast<size_t>(t)]], s);
            x2[static_cast<size_t>(t)] = frobenius(f, g.allpoints.a[2][g.fullpts[static_cast<size_t>(t)]], s);
        }
        // A = [a0 a1], a2 = c0 a0 + c1 a1.
        const int32_t det = f.ADDQ[f.fmul(x1[0], x2[1])][f.NEGQ[f.fmul(x1[1], x2[0])]];
        const int32_t c0 = f.fdiv(f.ADDQ[f.fmul(x1[2], x2[1])][f.NEGQ[f.fmul(x1[1], x2[2])]], det);
        const int32_t c1 = f.fdiv(f.ADDQ[f.fmul(x1[0], x2[2])][f.NEGQ[f.fmul(x1[2], x2[0])]], det);
        // A^-1 = [x2[1] -x1[1]; -x2[0] x1[0]] / det.
        const int32_t inv[2][2] = {{f.fdiv(x2[1], det), f.fdiv(f.NEGQ[x1[1]], det)},
                                   {f.fdiv(f.NEGQ[x2[0]], det), f.fdiv(x1[0], det)}};
        for (int32_t b0 = 1; b0 <= g.pgn; ++b0) {
            if (g.storedmult[static_cast<size_t>(b0)] != g.fullmult[0] + 1) continue;
            for (int32_t b1 = 1; b1 <= g.pgn; ++b1) {
                if (b1 == b0 || g.storedmult[static_cast<size_t>(b1)] != g.fullmult[1] + 1) continue;
                for (int32_t b2 = 1; b2 <= g.pgn; ++b2) {
                    if (b2 == b0 || b2 == b1 || g.storedmult[static_cast<size_t>(b2)] != g.fullmult[2] + 1) continue;
                    const int32_t y1[3] = {g.allpoints.a[1][b0], g.allpoints.a[1][b1], g.allpoints.a[1][b2]};
                    const int32_t y2[3] = {g.allpoints.a[2][b0], g.allpoints.a[2][b1], g.allpoints.a[2][b2]};
                    const int32_t e = f.ADDQ[f.fmul(y1[0], y2[1])][f.NEGQ[f.fmul(y1[1], y2[0])]];
                    const int32_t e0 = f.fdiv(f.ADDQ[f.fmul(y1[2], y2[1])][f.NEGQ[f.fmul(y1[1], y2[2])]], e);
                    const int32_t e1 = f.fdiv(f.ADDQ[f.fmul(y1[0], y2[2])][f.NEGQ[f.fmul(y1[2], y2[0])]], e);
                    // M = B diag(e0/c0, e1/c1) A^-1.
                    const int32_t l0 = f.fdiv(e0, c0), l1 = f.fdiv(e1, c1);
                    const int32_t B[2][2] = {{f.fmul(y1[0], l0), f.fmul(y1[1], l1)},
                                             {f.fmul(y2[0], l0), f.fmul(y2[1], l1)}};
                    int32_t M[2][2];
                    for (int32_t i = 0; i < 2; ++i)
                        for (int32_t j = 0; j < 2; ++j)
                            M[i][j] = f.ADDQ[f.fmul(B[i][0], inv[0][j])][f.fmul(B[i][1], inv[1][j])];
                    int32_t t = 0;
                    for (; t < d; ++t) {
                        const size_t u = static_cast<size_t>(t);
                        const int32_t v1 = f.ADDQ[f.fmul(M[0][0], x1[u])][f.fmul(M[0][1], x2[u])];
                        const int32_t v2 = f.ADDQ[f.fmul(M[1][0], x1[u])][f.fmul(M[1][1], x2[u])];
                        if (v1 == 0 && v2 == 0) break;
                        if (g.storedmult[static_cast<size_t>(line_point(f, v1, v2))] != g.fullmult[u] + 1) break;
                    }
                    if (t == d) return 1;
                }
            }
        }
    }
    return 0;
}

// Colours from cv.INPinvcolval[1..n], then the canonical form of ctx.canmat
// with them.
void colour_and_canonise(Engine& e, CodeContext& ctx, ColumnInvariants& cv, int32_t n) {
    cv.n = n;
    sort_columns(cv);
    make_colours(cv, ctx.colourtab);
    ctx.havecolours = 1;
    canonise_input(ctx, e.canon);
}

}  // namespace

void point_coords(GeometryWork& g, records::CodeMatrix& table, int32_t col, int32_t k, int32_t number) {
    ensure_all_points(g, table.q, k);
    FATAL_IF_TEXT(number < 1 || number > g.allpoints.n, "(number<1)||(number>g.pgn)");
    FATAL_IF_TEXT(table.mem != 1 || table.capk < k || col < 0 || col > table.capn,
                  "(table.capk<k)||(col>table.capn)");
    for (int32_t r = 1; r <= k; ++r) table.a[r][col] = g.allpoints.a[r][number];
}

int32_t distinct_points(Engine& e, records::CodeMatrix& M) {
    GeometryWork& g = e.geometry;
    const int32_t n = std::max(M.n, 0);
    FATAL_IF_TEXT(n > MAXH - 1, "(MAXH-1)<nn");
    ColumnInvariants& cv = e.columns.get();
    for (int32_t j = 0; j <= n; ++j) {
        cv.ptindex[j] = 0;
        cv.ptlabel[j] = 0;
        cv.ptmult[j] = 0;
    }
    int32_t d = 0;
    int32_t most = 1;
    if (M.m >= 1) {
        const records::Field& F = records::field(M.q);
        const records::CodeRecord& sets = e.dist.lin.infsettv;
        const bool marks = sets.mem == 1 && sets.vecrank != nullptr;
        for (int32_t j = 1; j <= n; ++j) {
            const int32_t p = canon::point_number(F, M, j);
            if (p == 0) continue;
            if (static_cast<size_t>(p) >= g.seenpt.size()) g.seenpt.resize(static_cast<size_t>(p) + 1, 0);
            const int32_t t = g.seenpt[static_cast<size_t>(p)];
            if (t != 0) {
                cv.ptmult[t] += 1;
                most = std::max(most, cv.ptmult[t]);
                continue;
            }
            ++d;
            g.seenpt[static_cast<size_t>(p)] = d;
            cv.ptindex[d] = p;
            cv.ptmult[d] = 1;
            if (marks && j <= sets.capn && sets.vecrank[j] > 0) cv.ptlabel[d] = sets.vecrank[j];
        }
        for (int32_t t = 1; t <= d; ++t) g.seenpt[static_cast<size_t>(cv.ptindex[t])] = 0;
    }
    cv.ptindex[0] = most;
    return d;
}

bool geometry_fits(int32_t k, int32_t q) {
    return k <= MAXGEOMK && (k < 1 || canon::pg_count(q, k, canon::MAXPG) <= canon::MAXPG);
}

int32_t geometry_canon(Engine& e, const records::CodeMatrix& E, CodeContext& ctx, GeometryCounts& counts) {
    GeometryWork& g = e.geometry;
    const records::Field& F = records::field(E.q);
    ColumnInvariants& cv = e.columns.get();
    const int32_t q = E.q;
    g.geomq = q;
    const int32_t n = E.n;
    g.fullcanon = 0;

    records::CodeMatrix T;
    records::CodeMatrix S;
    linalg::Workspace& lin = e.dist.lin;
    const int32_t k = linalg::systematic_generator(lin, T, E);
    FATAL_IF_TEXT(k > MAXGEOMK, "k>MAXGEOMK");
    g.geomk = k;

    lin.infsettv = records::make_code_record(lin.infsettv, k, n, 3);
    lin.infsettv.b = 0;
    lin.infsettv.nmark = 0;
    for (int32_t j = 0; j <= n; ++j) lin.infsettv.vecrank[j] = 0;
    S = records::make_code_matrix(S, std::max(E.m, k), n, q);
    T.k = k;
    linalg::systematic_form(lin, S, T);
    S.m = k;
    S.k = k;

    if (k >= 1) canon::simplex_codewords(F, g.simplex, g.pointmat, q, k, e.dist.lin.dumps);
    g.pgn = k >= 1 ? static_cast<int32_t>(canon::pg_count(q, k, canon::MAXPG)) : 0;
    const int32_t d = distinct_points(e, S);
    cv.q = q;
    cv.n = d;

    // Coordinates of the distinct points and which of them are the unit points.
    g.ptcoords = records::make_code_matrix(g.ptcoords, std::max(k, 1), std::max(d, 1), q);
    g.ptimage = records::make_code_matrix(g.ptimage, std::max(k, 1), std::max(d, 1), q);
    for (int32_t j = 0; j <= MAXGEOMK; ++j) g.unitpt[j] = 0;
    for (int32_t t = 1; t <= d; ++t) {
        point_coords(g, g.ptcoords, t, k, cv.ptindex[t]);
        const int32_t label = cv.ptlabel[t];
        if (label >= 1 && label <= k) g.unitpt[label] = t;
    }
    for (int32_t j = 1; j <= k; ++j) FATAL_IF_TEXT(g.unitpt[j] == 0, "0==g.unitpt[j]");

    // Reduced incidence: hyperplane h against distinct point t, and the
    // hyperplane weights summed per point (modulo 113 as they go).
    ctx.canmat = records::make_code_matrix(ctx.canmat, g.pgn, d, 2);
    for (int32_t t = 1; t <= d; ++t) cv.INPinvcolval[t] = 0;
    for (int32_t h = 1; h <= g.pgn; ++h) {
        const uint8_t* row = g.simplex.mat.a[h];
        uint8_t* out = ctx.canmat.a[h];
        int64_t wh = 0;
        for (int32_t t = 1; t <= d; ++t) {
            const uint8_t bit = row[cv.ptindex[t]] != 0 ? 1 : 0;
            out[t] = bit;
            if (bit) wh += cv.ptmult[t];
        }
        const int32_t w113 = static_cast<int32_t>(wh % 113);
        for (int32_t t = 1; t <= d; ++t)
            if (out[t]) cv.INPinvcolval[t] = (cv.INPinvcolval[t] + w113) % 113;
    }
    // Multiplicity first, the weight sums (0..mx) break ties: steps of mx + 1
    // keep different multiplicities apart.
    int32_t mx = 0;
    for (int32_t t = 1; t <= d; ++t) mx = std::max(mx, cv.INPinvcolval[t]);
    for (int32_t t = 1; t <= d; ++t) cv.INPinvcolval[t] += cv.ptmult[t] * (mx + 1);
    colour_and_canonise(e, ctx, cv, d);

    // The reduced form is kept only when every generator of its automorphism
    // group is induced by a semilinear map x -> M x^sigma; the whole group is
    // then semilinear, and a stored record with the same form is the image of
    // the current points under such a map exactly when the correspondence of
    // canonical positions is (linear_stored).  Otherwise the full incidence,
    // whose automorphisms are the collineations, takes over.
    int32_t failed = 0;
    const canon::CanonResult r = ctx.canon;
    if (r.ngen > 0) {
        counts.automorphisms += 1;
        for (int32_t gen = 1; gen <= r.ngen && failed == 0; ++gen) {
            if (linear_generator(e, k, q, r.gencol[gen]) == 0) {
                counts.wrong += 1;
                failed = 1;
            }
        }
    }

    int32_t result = 1;
    if (q == 4 || failed) {
        counts.full += 1;
        FATAL_IF_TEXT(g.pgn > MAXH - 1, "g.pgn> (MAXH+1)");
        ctx.canmat = records::make_code_matrix(ctx.canmat, g.pgn, g.pgn, 2);
        for (int32_t h = 1; h <= g.pgn; ++h) {
            const uint8_t* row = g.simplex.mat.a[h];
            uint8_t* out = ctx.canmat.a[h];
            for (int32_t p = 1; p <= g.pgn; ++p) out[p] = row[p] != 0 ? 1 : 0;
        }
        for (int32_t p = 1; p <= g.pgn; ++p) cv.INPinvcolval[p] = 0;
        for (int32_t t = 1; t <= d; ++t) cv.INPinvcolval[cv.ptindex[t]] = cv.ptmult[t];
        colour_and_canonise(e, ctx, cv, g.pgn);
        g.fullcanon = 1;
        // The columns are now the points themselves: the point number of
        // column P is P, its multiplicity that of P.  The distinct points
        // are kept for the test on the projective line.
        g.fullpts.assign(cv.ptindex + 1, cv.ptindex + d + 1);
        g.fullmult.assign(cv.ptmult + 1, cv.ptmult + d + 1);
        for (int32_t p = 1; p <= g.pgn; ++p) {
            cv.ptindex[p] = p;
            cv.ptmult[p] = 0;
            cv.ptlabel[p] = 0;
        }
        for (int32_t t = 0; t < d; ++t)
            cv.ptmult[g.fullpts[static_cast<size_t>(t)]] = g.fullmult[static_cast<size_t>(t)];
        result = 0;
    }
    T = records::free_code_matrix(T);
    S = records::free_code_matrix(S);
    return result;
}

int32_t linear_generator(Engine& e, int32_t k, int32_t q, const int32_t* image) {
    GeometryWork& g = e.geometry;
    FATAL_IF_TEXT(k != g.geomk || q != g.geomq, "(k!=geomk)||(q!=fieldq)");
    const ColumnInvariants& cv = e.columns.get();
    const int32_t d = cv.n;
    for (int32_t t = 1; t <= d; ++t) {
        const int32_t img = image[t];
        FATAL_IF_TEXT(img < 1 || img > d, "(img<1)||(img>d)");
        point_coords(g, g.ptimage, t, k, cv.ptindex[img]);
    }
    return semilinear_map(g, Ops(records::field(q)), k, d);
}

int32_t linear_stored(Engine& e, int32_t k, int32_t q, const int32_t* stored) {
    GeometryWork& g = e.geometry;
    if (g.geomrun == 0) return 1;
    if (g.fullcanon == 1) {
        // Every automorphism of the full incidence comes from a collineation,
        // a semilinear map x -> M x^sigma, when k >= 3; on the projective line
        // the points are compared here under the same maps.
        if (k != 2) return 1;
        if (k != g.geomk || q != g.geomq) return 0;
        return stored == nullptr ? 0 : line_map_exists(e, Ops(records::field(q)), stored);
    }
    // A record of another space, or a field the tables are not made for,
    // cannot be the image of the current points.  Otherwise: does a
    // semilinear map carry each current point onto the stored point at its
    // canonical position?
    if (k != g.geomk || q != g.geomq) return 0;
    const canon::CanonResult last = last_form(e);
    const int32_t d = last.n;
    if (d == 0) return 1;
    if (stored == nullptr) return 0;
    if (g.canpos.size() < static_cast<size_t>(d) + 1) g.canpos.resize(static_cast<size_t>(d) + 1);
    const int32_t* colorder = last.colorder;
    for (int32_t c = 1; c <= d; ++c) g.canpos[static_cast<size_t>(colorder[c])] = c;
    for (int32_t t = 1; t <= d; ++t) {
        const int32_t p = stored[g.canpos[static_cast<size_t>(t)]];
        if (p < 1 || p > g.pgn) return 0;
        point_coords(g, g.ptimage, t, k, p);
    }
    return semilinear_map(g, Ops(records::field(q)), k, d);
}

bool linear_stored_test(const int32_t* stored, int32_t n, const void* context) {
    const auto* c = static_cast<const GeometryStored*>(context);
    if (c == nullptr || c->engine == nullptr) return true;  // no geometry run to test against
    Engine& e = *c->engine;
    if (e.geometry.geomrun == 0) return true;
    if (n != last_form(e).n) return false;
    return linear_stored(e, c->k, c->q, stored) != 0;
}

}  // namespace invariants
