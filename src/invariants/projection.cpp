#include "invariants/projection.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "invariants/code_maps.h"
#include "invariants/hull_classes.h"
#include "records/fatal.h"

namespace invariants {

namespace {

// Codes longer than this stay on the way of their codewords: the graph of
// a code of length n has up to n^2 / 2 rows.
constexpr int32_t PROJECTION_MAX_LENGTH = 512;
// The most kept sets, and 1-entries of their matrix, this way takes on.
constexpr int32_t PROJECTION_MAX_KEPT = 64;
// The most kept structures when coordinates are marked one after the other.
constexpr int32_t PROJECTION_MAX_KEPT_MARKED = 256;
constexpr int64_t PROJECTION_MAX_ENTRIES = int64_t{1} << 23;
// The most parts whose unions the way of the parts tries (2^16 - 2 unions).
constexpr int32_t PROJECTION_MAX_PARTS = 16;
// The most points of the hull's projective space whose geometry is read
// for the way of the weights (a binary hull of dimension 10, a ternary
// one of 7, a hull over GF(4) of 6).
constexpr int32_t PROJECTION_MAX_POINTS = 1365;

std::size_t at(int32_t row, int32_t col, int32_t width) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col);
}

// The arithmetic of GF(2), GF(3) and GF(4) on element numbers, with the
// conjugation x -> x^2 of GF(4) (the identity over the prime fields): the
// Hermitian form sum x_i conj(y_i) over GF(4) is the one that scalings
// (l conj(l) = 1) and the field automorphism keep, as the plain dot product
// is over GF(2) and GF(3) (l^2 = 1).
struct Ops {
    const records::Field* f;
    int32_t q;
    int32_t add(int32_t a, int32_t b) const { return f->ADDQ[a][b]; }
    int32_t mul(int32_t a, int32_t b) const { return f->MULQ[a][b]; }
    int32_t neg(int32_t a) const { return f->NEGQ[a]; }
    int32_t inv(int32_t a) const { return f->INVQ[a]; }
    int32_t conj(int32_t a) const { return q == 4 ? f->MULQ[a][a] : a; }
    // out += x * in over `count` entries.
    template <typename Out, typename In>
    void axpy(Out* out, int32_t x, const In* in, int32_t count) const {
        if (x == 0) return;
        if (q == 4) {
            const int32_t* row = f->MULQ[x];
            for (int32_t j = 0; j < count; ++j) out[j] = static_cast<Out>(out[j] ^ row[in[j]]);
        } else {
            for (int32_t j = 0; j < count; ++j) out[j] = static_cast<Out>((out[j] + x * in[j]) % q);
        }
    }
    // sum a_j conj(b_j).
    int32_t form(const uint8_t* a, const uint8_t* b, int32_t count) const {
        int32_t s = 0;
        if (q == 4) {
            for (int32_t j = 0; j < count; ++j) s ^= f->MULQ[a[j]][f->MULQ[b[j]][b[j]]];
            return s;
        }
        for (int32_t j = 0; j < count; ++j) s += a[j] * b[j];
        return s % q;
    }
};

Ops ops_of(int32_t q) { return Ops{&records::quiet_field(q), q}; }

// The Gram matrix of the rows of g under the form (k x k); it is Hermitian
// (m[b][a] = conj(m[a][b])), so half of it is computed.
std::vector<int32_t> gram(const linalg::Rows& g, const Ops& o) {
    const int32_t k = g.k, n = g.n;
    std::vector<int32_t> m(static_cast<std::size_t>(k) * k, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t b = a; b < k; ++b) {
            m[at(a, b, k)] = o.form(g.a.data() + at(a, 0, n), g.a.data() + at(b, 0, n), n);
            m[at(b, a, k)] = o.conj(m[at(a, b, k)]);
        }
    return m;
}

// Weights of the coordinates in a form sum w_i x_i conj(y_i), each 0 or 1
// (no entries: all 1).  Weights 0 and 1 are fixed by the field
// automorphism, and the scalings keep the form as before.
using Weights = std::vector<uint8_t>;

// g with the columns of weight 0 cleared: its Gram matrix is the weighted one.
linalg::Rows weighted(const linalg::Rows& g, const Weights& on) {
    if (on.empty()) return g;
    linalg::Rows out = g;
    for (int32_t a = 0; a < g.k; ++a)
        for (int32_t j = 0; j < g.n; ++j)
            if (on[static_cast<std::size_t>(j)] == 0) out.a[at(a, j, g.n)] = 0;
    return out;
}

// Gauss-Jordan on the k x k matrix m, the same row operations applied to
// the k x w matrix side (w may be 0).  Returns the pivot column of each row
// of the reduced m, -1 past the rank.
std::vector<int32_t> eliminate(std::vector<int32_t>& m, int32_t k, std::vector<int32_t>& side, int32_t w,
                               const Ops& o) {
    std::vector<int32_t> pivots(static_cast<std::size_t>(k), -1);
    int32_t rank = 0;
    for (int32_t c = 0; c < k && rank < k; ++c) {
        int32_t piv = -1;
        for (int32_t r = rank; r < k; ++r)
            if (m[at(r, c, k)] != 0) {
                piv = r;
                break;
            }
        if (piv < 0) continue;
        if (piv != rank) {
            for (int32_t j = 0; j < k; ++j) std::swap(m[at(piv, j, k)], m[at(rank, j, k)]);
            for (int32_t j = 0; j < w; ++j) std::swap(side[at(piv, j, w)], side[at(rank, j, w)]);
        }
        const int32_t s = o.inv(m[at(rank, c, k)]);
        for (int32_t j = 0; j < k; ++j) m[at(rank, j, k)] = o.mul(m[at(rank, j, k)], s);
        for (int32_t j = 0; j < w; ++j) side[at(rank, j, w)] = o.mul(side[at(rank, j, w)], s);
        for (int32_t r = 0; r < k; ++r) {
            const int32_t factor = m[at(r, c, k)];
            if (r == rank || factor == 0) continue;
            const int32_t neg = o.neg(factor);
            o.axpy(m.data() + at(r, 0, k), neg, m.data() + at(rank, 0, k), k);
            if (w > 0) o.axpy(side.data() + at(r, 0, w), neg, side.data() + at(rank, 0, w), w);
        }
        pivots[static_cast<std::size_t>(rank++)] = c;
    }
    return pivots;
}

// The hull of the code of the full-rank rows g: the words x g with
// x M = 0, M the Gram matrix; one row per vector of a basis of that kernel
// (the kernel of M transposed).  With weights, the radical of the weighted
// form on the code.
linalg::Rows hull_basis(const linalg::Rows& g, const Ops& o, const Weights& on = {}) {
    const int32_t k = g.k, n = g.n;
    const std::vector<int32_t> gm = gram(weighted(g, on), o);
    std::vector<int32_t> m(gm.size()), none;
    for (int32_t a = 0; a < k; ++a)
        for (int32_t b = 0; b < k; ++b) m[at(a, b, k)] = gm[at(b, a, k)];
    const std::vector<int32_t> pivots = eliminate(m, k, none, 0, o);
    std::vector<bool> is_pivot(static_cast<std::size_t>(k), false);
    for (int32_t p : pivots)
        if (p >= 0) is_pivot[static_cast<std::size_t>(p)] = true;
    linalg::Rows h;
    h.q = o.q;
    h.n = n;
    for (int32_t free = 0; free < k; ++free) {
        if (is_pivot[static_cast<std::size_t>(free)]) continue;
        // x[free] = 1 and x[pivot of row r] = -m[r][free].
        std::vector<int32_t> x(static_cast<std::size_t>(k), 0);
        x[static_cast<std::size_t>(free)] = 1;
        for (int32_t r = 0; r < k && pivots[static_cast<std::size_t>(r)] >= 0; ++r)
            x[static_cast<std::size_t>(pivots[static_cast<std::size_t>(r)])] = o.neg(m[at(r, free, k)]);
        std::vector<int32_t> word(static_cast<std::size_t>(n), 0);
        for (int32_t a = 0; a < k; ++a) o.axpy(word.data(), x[static_cast<std::size_t>(a)], g.a.data() + at(a, 0, n), n);
        for (int32_t v : word) h.a.push_back(static_cast<uint8_t>(v));
        ++h.k;
    }
    return h;
}

// The words of the full-rank rows g that vanish on the coordinates I, whose
// columns in g are independent, and the rows removed on the way (one for
// each coordinate of I, in its order).
void split_at(linalg::Rows g, const std::vector<int32_t>& I, const Ops& o, linalg::Rows& avoiding,
              linalg::Rows& removed) {
    const int32_t n = g.n;
    std::vector<bool> gone(static_cast<std::size_t>(g.k), false);
    removed = linalg::Rows{};
    removed.q = o.q;
    removed.n = n;
    for (int32_t c : I) {
        int32_t piv = -1;
        for (int32_t r = 0; r < g.k; ++r)
            if (!gone[static_cast<std::size_t>(r)] && g.at(r, c) != 0) {
                piv = r;
                break;
            }
        FATAL_IF_TEXT(piv < 0, "marks of the projection are dependent");
        gone[static_cast<std::size_t>(piv)] = true;
        uint8_t* prow = g.a.data() + at(piv, 0, n);
        const int32_t s = o.inv(prow[c]);
        for (int32_t j = 0; j < n; ++j) prow[j] = static_cast<uint8_t>(o.mul(prow[j], s));
        for (int32_t r = 0; r < g.k; ++r) {
            uint8_t* row = g.a.data() + at(r, 0, n);
            if (r != piv && row[c] != 0) o.axpy(row, o.neg(row[c]), prow, n);
        }
        removed.a.insert(removed.a.end(), prow, prow + n);
        ++removed.k;
    }
    avoiding = linalg::Rows{};
    avoiding.q = o.q;
    avoiding.n = n;
    for (int32_t r = 0; r < g.k; ++r) {
        if (gone[static_cast<std::size_t>(r)]) continue;
        avoiding.a.insert(avoiding.a.end(), g.a.begin() + static_cast<std::ptrdiff_t>(at(r, 0, n)),
                          g.a.begin() + static_cast<std::ptrdiff_t>(at(r + 1, 0, n)));
        ++avoiding.k;
    }
}

// Bit sets of a fixed number of 64-bit words, for the binary projection.
using Bits = std::vector<uint64_t>;
int32_t words_for(int32_t bits) { return (bits + 63) / 64; }
bool bit(const uint64_t* b, int32_t i) { return ((b[i >> 6] >> (i & 63)) & 1) != 0; }
void set_bit(uint64_t* b, int32_t i) { b[i >> 6] |= uint64_t{1} << (i & 63); }
int32_t parity(const uint64_t* a, const uint64_t* b, int32_t words) {
    uint64_t x = 0;
    for (int32_t w = 0; w < words; ++w) x ^= a[w] & b[w];
    return __builtin_popcountll(x) & 1;
}

// The binary projection of a subcode, with rows and columns as bit sets:
// the Gram matrix, its inverse and the products cost k^2 n / 64 and
// n^2 k / 64 word operations instead of as many byte operations.  What the
// projection leaves here (the subcode's rows, M^-1, M^-1 G, G by columns,
// P as bit rows) is what MarkedProjections below derives the projections
// of all sets of marks from.
struct BinaryProjection {
    int32_t k = 0, n = 0, nw = 0;
    Bits rows;    // the code's rows, k x nw
    Bits weight;  // the coordinates of weight 1 (all of them without weights)
    // Scratch of one projection.
    Bits work, kept, m, b, gcol, prow;
    std::vector<uint8_t> gone;
    std::vector<int32_t> live;
};

void pack_rows(BinaryProjection& s, const linalg::Rows& g, const Weights& on) {
    s.k = g.k;
    s.n = g.n;
    s.nw = words_for(g.n);
    s.rows.assign(static_cast<std::size_t>(s.k) * s.nw, 0);
    s.weight.assign(static_cast<std::size_t>(s.nw), 0);
    for (int32_t a = 0; a < s.k; ++a)
        for (int32_t j = 0; j < s.n; ++j)
            if (g.at(a, j) != 0) set_bit(s.rows.data() + at(a, 0, s.nw), j);
    for (int32_t j = 0; j < s.n; ++j)
        if (on.empty() || on[static_cast<std::size_t>(j)] != 0) set_bit(s.weight.data(), j);
}

// The n x n matrix of bit rows as bytes.
void unpack_rows(const Bits& rows, int32_t n, int32_t nw, std::vector<uint8_t>& P) {
    P.assign(static_cast<std::size_t>(n) * n, 0);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* pi = P.data() + at(i, 0, n);
        const uint64_t* ri = rows.data() + at(i, 0, nw);
        for (int32_t v = 0; v < nw; ++v)
            for (uint64_t x = ri[v]; x != 0; x &= x - 1) pi[v * 64 + __builtin_ctzll(x)] = 1;
    }
}

// P of the subcode of the packed rows that vanishes on the coordinates I
// (the rows cleared at I by elimination, the rows of the pivots dropped);
// false when the weighted form is degenerate on it.  P does not depend on
// the basis of the subcode, so it is the P of every basis of it.
bool projection_avoiding(BinaryProjection& s, const std::vector<int32_t>& I, std::vector<uint8_t>& P) {
    const int32_t n = s.n, nw = s.nw;
    s.work = s.rows;
    s.gone.assign(static_cast<std::size_t>(s.k), 0);
    for (int32_t c : I) {
        int32_t piv = -1;
        for (int32_t r = 0; r < s.k && piv < 0; ++r)
            if (s.gone[static_cast<std::size_t>(r)] == 0 && bit(s.work.data() + at(r, 0, nw), c)) piv = r;
        FATAL_IF_TEXT(piv < 0, "marks of the projection are dependent");
        s.gone[static_cast<std::size_t>(piv)] = 1;
        const uint64_t* prow = s.work.data() + at(piv, 0, nw);
        for (int32_t r = 0; r < s.k; ++r) {
            uint64_t* row = s.work.data() + at(r, 0, nw);
            if (r != piv && bit(row, c))
                for (int32_t w = 0; w < nw; ++w) row[w] ^= prow[w];
        }
    }
    s.live.clear();
    for (int32_t r = 0; r < s.k; ++r)
        if (s.gone[static_cast<std::size_t>(r)] == 0) s.live.push_back(r);
    const int32_t k = static_cast<int32_t>(s.live.size()), kw = words_for(k), mw = words_for(2 * k);
    auto row = [&](int32_t a) { return s.work.data() + at(s.live[static_cast<std::size_t>(a)], 0, nw); };
    s.kept.assign(static_cast<std::size_t>(k) * nw, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t w = 0; w < nw; ++w) s.kept[at(a, w, nw)] = row(a)[w] & s.weight[static_cast<std::size_t>(w)];
    // [M | I], reduced to [I | M^-1].
    s.m.assign(static_cast<std::size_t>(k) * mw, 0);
    for (int32_t a = 0; a < k; ++a) {
        for (int32_t b = a; b < k; ++b)  // symmetric: each pair once
            if (parity(s.kept.data() + at(a, 0, nw), row(b), nw)) {
                set_bit(s.m.data() + at(a, 0, mw), b);
                set_bit(s.m.data() + at(b, 0, mw), a);
            }
        set_bit(s.m.data() + at(a, 0, mw), k + a);
    }
    for (int32_t c = 0; c < k; ++c) {
        int32_t piv = -1;
        for (int32_t r = c; r < k; ++r)
            if (bit(s.m.data() + at(r, 0, mw), c)) {
                piv = r;
                break;
            }
        if (piv < 0) return false;
        if (piv != c) std::swap_ranges(s.m.begin() + static_cast<std::ptrdiff_t>(at(piv, 0, mw)),
                                       s.m.begin() + static_cast<std::ptrdiff_t>(at(piv + 1, 0, mw)),
                                       s.m.begin() + static_cast<std::ptrdiff_t>(at(c, 0, mw)));
        const uint64_t* prow = s.m.data() + at(c, 0, mw);
        for (int32_t r = 0; r < k; ++r) {
            uint64_t* other = s.m.data() + at(r, 0, mw);
            if (r != c && bit(other, c))
                for (int32_t w = 0; w < mw; ++w) other[w] ^= prow[w];
        }
    }
    // B = M^-1 G as rows, G by columns; row i of P = G^T B is the sum of
    // the rows of B at the rows of G that hold coordinate i.
    s.b.assign(static_cast<std::size_t>(k) * nw, 0);
    for (int32_t a = 0; a < k; ++a) {
        uint64_t* out = s.b.data() + at(a, 0, nw);
        for (int32_t c = 0; c < k; ++c)
            if (bit(s.m.data() + at(a, 0, mw), k + c))
                for (int32_t w = 0; w < nw; ++w) out[w] ^= row(c)[w];
    }
    s.gcol.assign(static_cast<std::size_t>(n) * kw, 0);
    for (int32_t a = 0; a < k; ++a) {
        const uint64_t* ra = row(a);
        for (int32_t w = 0; w < nw; ++w)
            for (uint64_t x = ra[w]; x != 0; x &= x - 1)
                set_bit(s.gcol.data() + at(w * 64 + __builtin_ctzll(x), 0, kw), a);
    }
    s.prow.assign(static_cast<std::size_t>(n) * nw, 0);
    for (int32_t i = 0; i < n; ++i) {
        uint64_t* acc = s.prow.data() + at(i, 0, nw);
        const uint64_t* ci = s.gcol.data() + at(i, 0, kw);
        for (int32_t w = 0; w < kw; ++w)
            for (uint64_t x = ci[w]; x != 0; x &= x - 1) {
                const uint64_t* ba = s.b.data() + at(w * 64 + __builtin_ctzll(x), 0, nw);
                for (int32_t v = 0; v < nw; ++v) acc[v] ^= ba[v];
            }
    }
    unpack_rows(s.prow, n, nw, P);
    return true;
}

bool projection_gf2(const linalg::Rows& g, const Weights& on, std::vector<uint8_t>& P) {
    BinaryProjection s;
    pack_rows(s, g, on);
    return projection_avoiding(s, {}, P);
}

// The binary projections of the subcodes C_I of C that vanish on the sets I
// of marks, from one projection.  R, the radical of the (weighted) form on
// C, has dimension h <= 2, and its columns at every I the marking takes are
// independent.  S = C_I0 for one such I0 is a complement of R in C, and
// every C_I is the graph {s + phi(s)} of the map phi: S -> R that clears
// s at I.  R is orthogonal to all of C, so the basis s_a + phi(s_a) of C_I
// has the Gram matrix M of S, and with H = G_S + Phi R
//     P_I = H^T M^-1 H = P_S + A^T R + R^T A + R^T Z R,
// A = Phi^T M^-1 G_S and Z = Phi^T M^-1 Phi: P_S changed at rank at most 2h,
// O(n^2 / 64) word operations for each I instead of O(n^2 k / 64).
struct MarkedProjections {
    BinaryProjection s;  // of S: rows s_a (live), M^-1 G_S (b), G_S by columns (gcol), P_S (prow)
    Bits radical;        // the h rows of R
    Bits minv;           // M^-1, ks rows of kw words
    int32_t h = 0, ks = 0, kw = 0;
    Bits phi, wcol, a, rows;  // scratch of one set of marks
};

// Prepares the projections for the rows g and the radical; false when the
// radical is not orthogonal to g under the weights (then the projections
// are made one by one).
bool prepare_marked(MarkedProjections& mp, const linalg::Rows& g, const linalg::Rows& radical, const Weights& on) {
    BinaryProjection& s = mp.s;
    pack_rows(s, g, on);
    const int32_t n = s.n, nw = s.nw;
    mp.h = radical.k;
    if (mp.h > 2) return false;
    mp.radical.assign(static_cast<std::size_t>(mp.h) * nw, 0);
    for (int32_t t = 0; t < mp.h; ++t)
        for (int32_t j = 0; j < n; ++j)
            if (radical.at(t, j) != 0) set_bit(mp.radical.data() + at(t, 0, nw), j);
    Bits wr(static_cast<std::size_t>(nw));
    for (int32_t t = 0; t < mp.h; ++t) {
        for (int32_t w = 0; w < nw; ++w)
            wr[static_cast<std::size_t>(w)] = mp.radical[at(t, w, nw)] & s.weight[static_cast<std::size_t>(w)];
        for (int32_t a = 0; a < s.k; ++a)
            if (parity(wr.data(), s.rows.data() + at(a, 0, nw), nw)) return false;
    }
    // I0: the pivot columns of R in echelon form.
    Bits e = mp.radical;
    std::vector<int32_t> I0;
    for (int32_t t = 0; t < mp.h; ++t) {
        int32_t p = -1;
        for (int32_t w = 0; w < nw && p < 0; ++w)
            if (e[at(t, w, nw)] != 0) p = w * 64 + __builtin_ctzll(e[at(t, w, nw)]);
        if (p < 0) return false;
        I0.push_back(p);
        for (int32_t u = 0; u < mp.h; ++u)
            if (u != t && bit(e.data() + at(u, 0, nw), p))
                for (int32_t w = 0; w < nw; ++w) e[at(u, w, nw)] ^= e[at(t, w, nw)];
    }
    std::vector<uint8_t> P;
    if (!projection_avoiding(s, I0, P)) return false;
    mp.ks = static_cast<int32_t>(s.live.size());
    mp.kw = words_for(mp.ks);
    const int32_t mw = words_for(2 * mp.ks);
    mp.minv.assign(static_cast<std::size_t>(mp.ks) * mp.kw, 0);
    for (int32_t a = 0; a < mp.ks; ++a)
        for (int32_t c = 0; c < mp.ks; ++c)
            if (bit(s.m.data() + at(a, 0, mw), mp.ks + c)) set_bit(mp.minv.data() + at(a, 0, mp.kw), c);
    return true;
}

// P_I for a set I of h marks at which R's columns are independent.
void marked_projection(MarkedProjections& mp, const std::vector<int32_t>& I, std::vector<uint8_t>& P) {
    const BinaryProjection& s = mp.s;
    const int32_t n = s.n, nw = s.nw, h = mp.h, kw = mp.kw;
    FATAL_IF_TEXT(static_cast<int32_t>(I.size()) != h, "marks of the projection are dependent");
    // R_I[t][u] = R_t at I_u, and its inverse (over GF(2), [[a,b],[c,d]]
    // of determinant 1 has the inverse [[d,b],[c,a]]).
    int32_t r[2][2] = {{0, 0}, {0, 0}}, inv[2][2] = {{1, 0}, {0, 1}};
    for (int32_t t = 0; t < h; ++t)
        for (int32_t u = 0; u < h; ++u)
            r[t][u] = bit(mp.radical.data() + at(t, 0, nw), I[static_cast<std::size_t>(u)]) ? 1 : 0;
    if (h == 1) FATAL_IF_TEXT(r[0][0] == 0, "marks of the projection are dependent");
    if (h == 2) {
        FATAL_IF_TEXT(((r[0][0] & r[1][1]) ^ (r[0][1] & r[1][0])) == 0, "marks of the projection are dependent");
        inv[0][0] = r[1][1];
        inv[0][1] = r[0][1];
        inv[1][0] = r[1][0];
        inv[1][1] = r[0][0];
    }
    // Phi by columns: phi(s_a) = (s_a at I) R_I^-1 R.
    mp.phi.assign(static_cast<std::size_t>(h) * kw, 0);
    for (int32_t t = 0; t < h; ++t)
        for (int32_t u = 0; u < h; ++u)
            if (inv[u][t] != 0) {
                const uint64_t* col = s.gcol.data() + at(I[static_cast<std::size_t>(u)], 0, kw);
                for (int32_t w = 0; w < kw; ++w) mp.phi[at(t, w, kw)] ^= col[w];
            }
    // A_t = sum of the rows of M^-1 G_S at Phi's column t; W_u = M^-1 Phi_u;
    // Z[t][u] = Phi_t . W_u.
    mp.a.assign(static_cast<std::size_t>(h) * nw, 0);
    mp.wcol.assign(static_cast<std::size_t>(h) * kw, 0);
    for (int32_t t = 0; t < h; ++t)
        for (int32_t w = 0; w < kw; ++w)
            for (uint64_t x = mp.phi[at(t, w, kw)]; x != 0; x &= x - 1) {
                const int32_t a = w * 64 + __builtin_ctzll(x);
                for (int32_t v = 0; v < nw; ++v) mp.a[at(t, v, nw)] ^= s.b[at(a, v, nw)];
                for (int32_t v = 0; v < kw; ++v) mp.wcol[at(t, v, kw)] ^= mp.minv[at(a, v, kw)];
            }
    int32_t z[2][2] = {{0, 0}, {0, 0}};
    for (int32_t t = 0; t < h; ++t)
        for (int32_t u = 0; u < h; ++u)
            z[t][u] = parity(mp.phi.data() + at(t, 0, kw), mp.wcol.data() + at(u, 0, kw), kw);
    mp.rows = s.prow;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t* row = mp.rows.data() + at(i, 0, nw);
        for (int32_t t = 0; t < h; ++t) {
            const uint64_t* rt = mp.radical.data() + at(t, 0, nw);
            const uint64_t* at_ = mp.a.data() + at(t, 0, nw);
            if (bit(at_, i))
                for (int32_t v = 0; v < nw; ++v) row[v] ^= rt[v];
            if (bit(rt, i)) {
                for (int32_t v = 0; v < nw; ++v) row[v] ^= at_[v];
                for (int32_t u = 0; u < h; ++u)
                    if (z[t][u] != 0)
                        for (int32_t v = 0; v < nw; ++v) row[v] ^= mp.radical[at(u, v, nw)];
            }
        }
    }
    unpack_rows(mp.rows, n, nw, P);
}

// P of the full-rank rows g on bytes (any of the three fields), with what
// it is made of: inv = M^-1 (k x k) and b = M^-1 G (k x n); false when the
// weighted Gram matrix M is singular.
bool field_projection(const linalg::Rows& g, const Ops& o, const Weights& on, std::vector<int32_t>& inv,
                      std::vector<uint8_t>& b, std::vector<uint8_t>& P) {
    const int32_t k = g.k, n = g.n;
    std::vector<int32_t> m = gram(weighted(g, on), o);
    inv.assign(static_cast<std::size_t>(k) * k, 0);
    for (int32_t i = 0; i < k; ++i) inv[at(i, i, k)] = 1;
    const std::vector<int32_t> pivots = eliminate(m, k, inv, k, o);
    if (k > 0 && pivots[static_cast<std::size_t>(k - 1)] < 0) return false;
    // B = M^-1 G, then row i of P = sum over a of conj(g[a][i]) B[a].
    b.assign(static_cast<std::size_t>(k) * n, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t c = 0; c < k; ++c) o.axpy(b.data() + at(a, 0, n), inv[at(a, c, k)], g.a.data() + at(c, 0, n), n);
    P.assign(static_cast<std::size_t>(n) * n, 0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t a = 0; a < k; ++a) o.axpy(P.data() + at(i, 0, n), o.conj(g.at(a, i)), b.data() + at(a, 0, n), n);
    return true;
}

// The same over GF(3) and GF(4), on bytes, under the Hermitian form
// (conj(a) = a^2 over GF(4), a over GF(3)).  With Phi = -(G_S at I) R_I^-1,
// the rows s_a + Phi_a R span C_I and have the Gram matrix M of S, and
//     P_I = P_S + conj(A)^T R + conj(R)^T A + conj(R)^T Z R,
// A = conj(Phi)^T M^-1 G_S and Z = conj(Phi)^T M^-1 Phi (M^-1 is
// Hermitian): O(k n + n^2) field operations for each I instead of
// O(k^3 + n^2 k).
struct FieldMarkedProjections {
    linalg::Rows gs;             // the rows of S
    linalg::Rows radical;        // the h rows of R
    std::vector<int32_t> minv;   // M^-1, ks x ks
    std::vector<uint8_t> b, ps;  // M^-1 G_S (ks x n) and P_S (n x n)
    int32_t h = 0, ks = 0;
    std::vector<int32_t> phi, w, a;  // scratch of one set of marks
};

// Prepares the projections for the rows g, the radical and a first set of
// marks I0 at which the radical's columns are independent; false when the
// radical is not orthogonal to g under the weights (then the projections
// are made one by one).
bool prepare_marked_field(FieldMarkedProjections& mp, const linalg::Rows& g, const linalg::Rows& radical,
                          const std::vector<int32_t>& I0, const Ops& o, const Weights& on) {
    const int32_t n = g.n;
    mp.h = radical.k;
    if (mp.h > 2 || static_cast<int32_t>(I0.size()) != mp.h) return false;
    const linalg::Rows wr = weighted(radical, on);
    for (int32_t t = 0; t < mp.h; ++t)
        for (int32_t a = 0; a < g.k; ++a)
            if (o.form(wr.a.data() + at(t, 0, n), g.a.data() + at(a, 0, n), n) != 0) return false;
    linalg::Rows removed;
    split_at(g, I0, o, mp.gs, removed);
    mp.radical = radical;
    mp.ks = mp.gs.k;
    return field_projection(mp.gs, o, on, mp.minv, mp.b, mp.ps);
}

// P_I for a set I of h marks at which R's columns are independent.
void marked_projection_field(FieldMarkedProjections& mp, const std::vector<int32_t>& I, const Ops& o,
                             std::vector<uint8_t>& P) {
    const int32_t n = mp.gs.n, h = mp.h, ks = mp.ks;
    FATAL_IF_TEXT(static_cast<int32_t>(I.size()) != h, "marks of the projection are dependent");
    const linalg::Rows& r = mp.radical;
    // R_I[t][u] = R_t at I_u and its inverse.
    int32_t ri[2][2] = {{0, 0}, {0, 0}}, inv[2][2] = {{1, 0}, {0, 1}};
    for (int32_t t = 0; t < h; ++t)
        for (int32_t u = 0; u < h; ++u) ri[t][u] = r.at(t, I[static_cast<std::size_t>(u)]);
    if (h == 1) {
        FATAL_IF_TEXT(ri[0][0] == 0, "marks of the projection are dependent");
        inv[0][0] = o.inv(ri[0][0]);
    }
    if (h == 2) {
        const int32_t det = o.add(o.mul(ri[0][0], ri[1][1]), o.neg(o.mul(ri[0][1], ri[1][0])));
        FATAL_IF_TEXT(det == 0, "marks of the projection are dependent");
        const int32_t d = o.inv(det);
        inv[0][0] = o.mul(d, ri[1][1]);
        inv[0][1] = o.mul(d, o.neg(ri[0][1]));
        inv[1][0] = o.mul(d, o.neg(ri[1][0]));
        inv[1][1] = o.mul(d, ri[0][0]);
    }
    // Phi[a][t] = -sum_u s_a(I_u) R_I^-1[u][t]; W = M^-1 Phi;
    // Z[t][u] = sum_a conj(Phi[a][t]) W[a][u]; A_t = sum_a conj(Phi[a][t]) B_a.
    mp.phi.assign(static_cast<std::size_t>(ks) * h, 0);
    for (int32_t a = 0; a < ks; ++a)
        for (int32_t t = 0; t < h; ++t) {
            int32_t v = 0;
            for (int32_t u = 0; u < h; ++u) v = o.add(v, o.mul(mp.gs.at(a, I[static_cast<std::size_t>(u)]), inv[u][t]));
            mp.phi[at(a, t, h)] = o.neg(v);
        }
    mp.w.assign(static_cast<std::size_t>(ks) * h, 0);
    for (int32_t a = 0; a < ks; ++a)
        for (int32_t c = 0; c < ks; ++c) {
            const int32_t x = mp.minv[at(a, c, ks)];
            if (x != 0)
                for (int32_t t = 0; t < h; ++t)
                    mp.w[at(a, t, h)] = o.add(mp.w[at(a, t, h)], o.mul(x, mp.phi[at(c, t, h)]));
        }
    int32_t z[2][2] = {{0, 0}, {0, 0}};
    mp.a.assign(static_cast<std::size_t>(h) * n, 0);
    for (int32_t t = 0; t < h; ++t)
        for (int32_t a = 0; a < ks; ++a) {
            const int32_t c = o.conj(mp.phi[at(a, t, h)]);
            if (c == 0) continue;
            for (int32_t u = 0; u < h; ++u) z[t][u] = o.add(z[t][u], o.mul(c, mp.w[at(a, u, h)]));
            o.axpy(mp.a.data() + at(t, 0, n), c, mp.b.data() + at(a, 0, n), n);
        }
    P = mp.ps;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* row = P.data() + at(i, 0, n);
        for (int32_t t = 0; t < h; ++t) {
            o.axpy(row, o.conj(mp.a[at(t, i, n)]), r.a.data() + at(t, 0, n), n);
            const int32_t ct = o.conj(r.at(t, i));
            if (ct == 0) continue;
            o.axpy(row, ct, mp.a.data() + at(t, 0, n), n);
            for (int32_t u = 0; u < h; ++u) o.axpy(row, o.mul(ct, z[t][u]), r.a.data() + at(u, 0, n), n);
        }
    }
}

// P of the full-rank rows g (whose Gram matrix is invertible); false when
// it is not.  P = conj(G)^T M^-1 G: x -> x P takes a word to the word of
// the code whose difference from it is orthogonal to the code.  With
// weights the form is sum w_i x_i conj(y_i) in M, and P is Hermitian all
// the same (see reduce_by_weights).
bool projection_of(const linalg::Rows& g, const Ops& o, std::vector<uint8_t>& P, const Weights& on = {}) {
    if (o.q == 2) return projection_gf2(g, on, P);
    std::vector<int32_t> inv;
    std::vector<uint8_t> b;
    return field_projection(g, o, on, inv, b, P);
}

// The rank of the k x k bit matrix m (rows of kw words), which the
// elimination overwrites.
int32_t bit_rank(Bits& m, int32_t k, int32_t kw) {
    int32_t rank = 0;
    for (int32_t c = 0; c < k && rank < k; ++c) {
        int32_t piv = -1;
        for (int32_t r = rank; r < k; ++r)
            if (bit(m.data() + at(r, 0, kw), c)) {
                piv = r;
                break;
            }
        if (piv < 0) continue;
        if (piv != rank) std::swap_ranges(m.begin() + static_cast<std::ptrdiff_t>(at(piv, 0, kw)),
                                          m.begin() + static_cast<std::ptrdiff_t>(at(piv + 1, 0, kw)),
                                          m.begin() + static_cast<std::ptrdiff_t>(at(rank, 0, kw)));
        const uint64_t* prow = m.data() + at(rank, 0, kw);
        for (int32_t r = rank + 1; r < k; ++r) {
            uint64_t* other = m.data() + at(r, 0, kw);
            if (bit(other, c))
                for (int32_t w = 0; w < kw; ++w) other[w] ^= prow[w];
        }
        ++rank;
    }
    return rank;
}

// The rank of the k x k matrix m over GF(3) or GF(4), which the
// elimination overwrites.
int32_t byte_rank(std::vector<int32_t>& m, int32_t k, const Ops& o) {
    std::vector<int32_t> none;
    const std::vector<int32_t> pivots = eliminate(m, k, none, 0, o);
    return static_cast<int32_t>(std::count_if(pivots.begin(), pivots.end(), [](int32_t p) { return p >= 0; }));
}

// The columns of the binary rows g as bit sets over the rows, kw words each.
Bits column_bits(const linalg::Rows& g, int32_t kw) {
    Bits col(static_cast<std::size_t>(g.n) * kw, 0);
    for (int32_t a = 0; a < g.k; ++a)
        for (int32_t j = 0; j < g.n; ++j)
            if (g.at(a, j) != 0) set_bit(col.data() + at(j, 0, kw), a);
    return col;
}

// The Gram matrix of a coordinate, added to the k x k matrix m: over GF(2)
// the outer product of its column c (kw words) with itself; over GF(3) and
// GF(4) that of column c of g with its conjugate, subtracted with `minus`.
void add_outer(Bits& m, const uint64_t* c, int32_t k, int32_t kw) {
    for (int32_t a = 0; a < k; ++a)
        if (bit(c, a))
            for (int32_t w = 0; w < kw; ++w) m[at(a, w, kw)] ^= c[w];
}
void add_outer(std::vector<int32_t>& m, const linalg::Rows& g, int32_t c, bool minus, const Ops& o) {
    const int32_t k = g.k;
    for (int32_t a = 0; a < k; ++a) {
        const int32_t x = g.at(a, c);
        if (x == 0) continue;
        for (int32_t b = 0; b < k; ++b) {
            const int32_t t = o.mul(x, o.conj(g.at(b, c)));
            m[at(a, b, k)] = o.add(m[at(a, b, k)], minus ? o.neg(t) : t);
        }
    }
}

// The rank of the weighted Gram matrix of the full-rank rows g: the
// code's dimension less that of the radical of the weighted form on it.
int32_t gram_rank(const linalg::Rows& g, const Weights& on, const Ops& o) {
    const int32_t k = g.k, n = g.n;
    if (o.q != 2) {
        std::vector<int32_t> m = gram(weighted(g, on), o);
        return byte_rank(m, k, o);
    }
    const int32_t nw = words_for(n), kw = words_for(k);
    Bits rows(static_cast<std::size_t>(k) * nw, 0), m(static_cast<std::size_t>(k) * kw, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t j = 0; j < n; ++j)
            if (g.at(a, j) != 0 && (on.empty() || on[static_cast<std::size_t>(j)] != 0))
                set_bit(rows.data() + at(a, 0, nw), j);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t b = a; b < k; ++b)
            if (parity(rows.data() + at(a, 0, nw), rows.data() + at(b, 0, nw), nw)) {
                set_bit(m.data() + at(a, 0, kw), b);
                set_bit(m.data() + at(b, 0, kw), a);
            }
    return bit_rank(m, k, kw);
}

uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A value of the structure (marks I, graph P) that equivalent structures
// share: each coordinate's diagonal entry, degree and mark, then once more
// with the sum over its neighbours (`base` is scratch).
uint64_t structure_value(const std::vector<uint8_t>& P, int32_t n, const std::vector<int32_t>& I,
                         std::vector<uint64_t>& base) {
    // The loops run over whole rows without a branch (the marking step
    // values some n^2 / 2 sets of marks) and take the diagonal out after.
    base.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* pi = P.data() + at(i, 0, n);
        int32_t degree = 0;
        for (int32_t j = 0; j < n; ++j) degree += pi[j] != 0 ? 1 : 0;
        degree -= pi[i] != 0 ? 1 : 0;
        const bool marked = std::find(I.begin(), I.end(), i) != I.end();
        base[static_cast<std::size_t>(i)] = mix(static_cast<uint64_t>(degree) * 8 + pi[i] * 2 + (marked ? 1 : 0));
    }
    uint64_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* pi = P.data() + at(i, 0, n);
        uint64_t around = 0;  // a sum modulo 2^64
        for (int32_t j = 0; j < n; ++j)
            around += base[static_cast<std::size_t>(j)] & (0 - static_cast<uint64_t>(pi[j] != 0));
        if (pi[i] != 0) around -= base[static_cast<std::size_t>(i)];
        value += mix(base[static_cast<std::size_t>(i)] ^ mix(around));
    }
    return value;
}

// Every non-zero word of the span of the rows r (q^h - 1 words).
std::vector<std::vector<uint8_t>> all_words(const linalg::Rows& r, const Ops& o) {
    std::vector<std::vector<uint8_t>> words;
    int32_t total = 1;
    for (int32_t i = 0; i < r.k; ++i) total *= o.q;
    for (int32_t x = 1; x < total; ++x) {
        std::vector<uint8_t> w(static_cast<std::size_t>(r.n), 0);
        int32_t rest = x;
        for (int32_t i = 0; i < r.k; ++i, rest /= o.q) o.axpy(w.data(), rest % o.q, r.a.data() + at(i, 0, r.n), r.n);
        words.push_back(std::move(w));
    }
    return words;
}

// The structure of one kept set: its marks, the graph of the subcode that
// vanishes on them and the words of the code orthogonal to that subcode.
struct Kept {
    std::vector<int32_t> marks;
    std::vector<std::vector<uint8_t>> words;
};

// The sets of marks: every set of h coordinates on which the hull's basis
// rows are independent (h <= 2).
std::vector<std::vector<int32_t>> mark_sets(const linalg::Rows& hull, const Ops& o) {
    std::vector<std::vector<int32_t>> sets;
    const int32_t n = hull.n;
    if (hull.k == 0) {
        sets.emplace_back();
    } else if (hull.k == 1) {
        for (int32_t i = 0; i < n; ++i)
            if (hull.at(0, i) != 0) sets.push_back({i});
    } else {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j)
                if (o.mul(hull.at(0, i), hull.at(1, j)) != o.mul(hull.at(0, j), hull.at(1, i))) sets.push_back({i, j});
    }
    return sets;
}

// Where the columns of the matrix lie.  The coordinates come first, each
// owning `width` columns, one for each non-zero scalar s (coordinate i from
// 0 at column width * i + s; over GF(3) s = 1 is the coordinate and s = 2
// its negative).  Then the columns that type the rows: T (ties of GF(3)),
// the diagonal's values 1 and 2, the marks, the words; over GF(4) the
// head and tail columns of the turns and one middle column for each
// coordinate and scalar; last one column for each kept set when there are
// several.
struct Layout {
    int32_t width, T, D1, D2, MK, MR, HEAD, TAIL, sets, columns;
    int32_t col(int32_t i, int32_t s) const { return width * i + s; }
    int32_t mid(int32_t i, int32_t s) const { return TAIL + 3 * i + s; }
    int32_t Z(int32_t s) const { return sets > 0 ? sets + 1 + s : 0; }
};
Layout layout_of(int32_t n, int32_t q, int32_t kept) {
    Layout l{};
    l.width = q - 1;
    const int32_t coords = l.width * n;
    l.T = coords + 1;
    l.D1 = coords + 2;
    l.D2 = coords + 3;
    l.MK = coords + 4;
    l.MR = coords + 5;
    int32_t last = l.MR;
    if (q == 4) {
        l.HEAD = last + 1;
        l.TAIL = last + 2;
        last = l.TAIL + 3 * n;  // the middle columns
    }
    l.sets = kept >= 2 ? last : 0;
    l.columns = last + (kept >= 2 ? kept : 0);
    return l;
}

// The matrix of the kept structures: rows that type themselves by the
// columns above, so that every automorphism maps rows of one kind to rows
// of the same kind and a kept set's rows to those of one kept set.
//  GF(3): a tie row {i+, i-, T} for each coordinate.
//  GF(4): for each coordinate and scalar s the turn s -> s x, in two rows
//    {(i, s), mid, TAIL} and {mid, (i, s x), HEAD}: a coordinate's three
//    columns can only turn together (a scaling), or all coordinates'
//    turns reverse at once with HEAD and TAIL exchanged (x -> x^2).
// For each kept set s (with its column Z(s) when there are several):
//  the diagonal: {all columns of i, D1 or D2 by the value};
//  the edges, P[i][j] = v != 0 with i < j: {(i, t), (j, t v)} for every t;
//  the marks: {all columns of i, MK}; the words: {(i, w_i) : w_i != 0, MR}.
// With classes of the coordinates (reduce_by_weights), a coordinate's
// columns take the colour of its class.
void build_matrix(CodeContext& ctx, ColumnInvariants& cols, const std::vector<Kept>& kept,
                  const std::vector<std::vector<uint8_t>>& graphs, int32_t n, const Ops& o,
                  const std::vector<int32_t>& classes = {}) {
    const int32_t q = o.q, c = static_cast<int32_t>(kept.size()), units = q - 1;
    const Layout L = layout_of(n, q, c);
    int32_t rows = q == 3 ? n : q == 4 ? 6 * n : 0;
    for (int32_t s = 0; s < c; ++s) {
        const std::vector<uint8_t>& P = graphs[static_cast<std::size_t>(s)];
        for (int32_t i = 0; i < n; ++i) {
            if (P[at(i, i, n)] != 0) ++rows;
            for (int32_t j = i + 1; j < n; ++j)
                if (P[at(i, j, n)] != 0) rows += units;
        }
        rows += static_cast<int32_t>(kept[static_cast<std::size_t>(s)].marks.size() +
                                     kept[static_cast<std::size_t>(s)].words.size());
    }
    records::CodeMatrix& canmat = ctx.canmat;
    canmat = records::make_code_matrix(canmat, rows, L.columns, 2);
    canmat.m = canmat.k = rows;
    canmat.n = L.columns;
    for (int32_t r = 1; r <= rows; ++r) std::memset(canmat.a[r] + 1, 0, static_cast<std::size_t>(L.columns));
    int32_t r = 0;
    auto row = [&](std::initializer_list<int32_t> cs) {
        uint8_t* out = canmat.a[++r];
        for (int32_t x : cs)
            if (x > 0) out[x] = 1;
        return out;
    };
    auto whole = [&](int32_t i, std::initializer_list<int32_t> cs) {
        uint8_t* out = row(cs);
        for (int32_t t = 1; t <= units; ++t) out[L.col(i, t)] = 1;
    };
    if (q == 3)
        for (int32_t i = 0; i < n; ++i) row({L.col(i, 1), L.col(i, 2), L.T});
    if (q == 4) {
        const int32_t x = 2;  // the primitive element
        for (int32_t i = 0; i < n; ++i)
            for (int32_t t = 1; t <= 3; ++t) {
                row({L.col(i, t), L.mid(i, t), L.TAIL});
                row({L.mid(i, t), L.col(i, o.mul(t, x)), L.HEAD});
            }
    }
    for (int32_t s = 0; s < c; ++s) {
        const std::vector<uint8_t>& P = graphs[static_cast<std::size_t>(s)];
        const Kept& k = kept[static_cast<std::size_t>(s)];
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t d = P[at(i, i, n)];
            if (d != 0) whole(i, {d == 1 ? L.D1 : L.D2, L.Z(s)});
            for (int32_t j = i + 1; j < n; ++j) {
                const uint8_t v = P[at(i, j, n)];
                if (v == 0) continue;
                for (int32_t t = 1; t <= units; ++t) row({L.col(i, t), L.col(j, o.mul(t, v)), L.Z(s)});
            }
        }
        for (int32_t i : k.marks) whole(i, {L.MK, L.Z(s)});
        for (const std::vector<uint8_t>& w : k.words) {
            uint8_t* out = row({L.MR, L.Z(s)});
            for (int32_t i = 0; i < n; ++i)
                if (w[static_cast<std::size_t>(i)] != 0) out[L.col(i, w[static_cast<std::size_t>(i)])] = 1;
        }
    }
    FATAL_IF(r != rows);
    // Each typing column has a colour of its own (HEAD and TAIL share one,
    // as x -> x^2 exchanges them); the middle columns share one, and so do
    // the columns of the kept sets.
    cols.n = L.columns;
    int32_t* val = cols.INPinvcolval;
    std::fill(val, val + L.columns + 1, 1);
    val[L.T] = 2;
    val[L.D1] = 3;
    val[L.D2] = 4;
    val[L.MK] = 5;
    val[L.MR] = 6;
    if (q == 4) {
        val[L.HEAD] = val[L.TAIL] = 7;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t t = 1; t <= 3; ++t) val[L.mid(i, t)] = 8;
    }
    for (int32_t s = 0; s < c && c >= 2; ++s) val[L.Z(s)] = 9;
    for (std::size_t i = 0; i < classes.size(); ++i)
        for (int32_t t = 1; t <= units; ++t) val[L.col(static_cast<int32_t>(i), t)] = 10 + classes[i];
    ctx.transposed = 0;
    ctx.realmode = 1;
    ctx.family = FAMILY_PROJECTION;
    finish_column_values(ctx, cols, q);
}

bool projection_field(int32_t q) { return q == 2 || q == 3 || q == 4; }

// The structures of the marks for the radical of the (weighted) form on
// the code, whose basis is `radical` (dimension at most 2): of every set of
// marks, those of the least value are appended to kept and graphs, each
// with the coordinate `individual` (when >= 0) among its marks.  False when
// the kept structures would be more than max_kept.
bool collect_marks(const linalg::Rows& g, const linalg::Rows& radical, const Ops& o, const Weights& on,
                   int32_t individual, int32_t max_kept, std::vector<uint8_t>& P, std::vector<Kept>& kept,
                   std::vector<std::vector<uint8_t>>& graphs) {
    const int32_t n = g.n;
    const std::size_t start = kept.size();
    uint64_t least = 0;
    linalg::Rows avoiding, removed;
    std::vector<int32_t> image(static_cast<std::size_t>(n));
    std::vector<uint64_t> base;
    // The projections of all sets of marks come from one (MarkedProjections
    // over GF(2), FieldMarkedProjections over GF(3) and GF(4)); the rows
    // taken out are then needed only for the sets that are kept.
    MarkedProjections mp;
    FieldMarkedProjections fmp;
    const std::vector<std::vector<int32_t>> sets = mark_sets(radical, o);
    const bool fast2 = o.q == 2 && prepare_marked(mp, g, radical, on);
    const bool fastq = o.q != 2 && !sets.empty() && prepare_marked_field(fmp, g, radical, sets.front(), o, on);
    const bool fast = fast2 || fastq;
    for (const std::vector<int32_t>& I : sets) {
        bool nondegenerate = true;
        if (fast2) {
            marked_projection(mp, I, P);
        } else if (fastq) {
            marked_projection_field(fmp, I, o, P);
        } else {
            split_at(g, I, o, avoiding, removed);
            nondegenerate = projection_of(avoiding, o, P, on);
        }
        FATAL_IF_TEXT(!nondegenerate, "subcode of the projection meets its dual");
        std::vector<int32_t> marks = I;
        if (individual >= 0) marks.insert(marks.begin(), individual);
        const uint64_t value = structure_value(P, n, marks, base);
        if (kept.size() > start && value > least) continue;
        if (kept.size() == start || value < least) {
            kept.resize(start);
            graphs.resize(start);
            least = value;
        }
        if (static_cast<int32_t>(kept.size()) == max_kept) return false;
        if (fast) split_at(g, I, o, avoiding, removed);
        // The words of the code orthogonal to the subcode: each removed row
        // less its image under the projection onto the subcode (x -> x W P
        // with the weights W).
        linalg::Rows rest = removed;
        for (int32_t t = 0; t < removed.k; ++t) {
            std::fill(image.begin(), image.end(), 0);
            for (int32_t i = 0; i < n; ++i)
                if (on.empty() || on[static_cast<std::size_t>(i)] != 0)
                    o.axpy(image.data(), removed.at(t, i), P.data() + at(i, 0, n), n);
            for (int32_t j = 0; j < n; ++j)
                rest.a[at(t, j, n)] = static_cast<uint8_t>(o.add(removed.at(t, j), o.neg(image[static_cast<std::size_t>(j)])));
        }
        kept.push_back(Kept{marks, all_words(rest, o)});
        graphs.push_back(P);
    }
    return true;
}

// The 0/1 matrix of the kept structures, unless it has too many entries.
bool build_kept(CodeContext& ctx, ColumnInvariants& cols, const std::vector<Kept>& kept,
                const std::vector<std::vector<uint8_t>>& graphs, int32_t n, const Ops& o,
                const std::vector<int32_t>& classes) {
    int64_t entries = 0;
    for (const std::vector<uint8_t>& P : graphs)
        entries += o.q * static_cast<int64_t>(std::count_if(P.begin(), P.end(), [](uint8_t x) { return x != 0; }));
    if (kept.empty() || entries > PROJECTION_MAX_ENTRIES) return false;
    build_matrix(ctx, cols, kept, graphs, n, o, classes);
    return true;
}

// The way of the marks (a radical of dimension at most 2), see the header.
bool reduce_by_marks(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work, const linalg::Rows& g,
                     const linalg::Rows& radical, const Ops& o, const Weights& on = {},
                     const std::vector<int32_t>& classes = {}) {
    std::vector<Kept> kept;
    work.kept.clear();
    if (!collect_marks(g, radical, o, on, -1, PROJECTION_MAX_KEPT, work.P, kept, work.kept)) return false;
    return build_kept(ctx, cols, kept, work.kept, g.n, o, classes);
}

// The weights of the greedy passes for these classes (see
// reduce_by_weights), and the dimension of the radical they leave.
int32_t choose_weights(const linalg::Rows& g, int32_t hull_dim, const HullClasses& classes, const Ops& o,
                       Weights& on) {
    const int32_t n = g.n;
    on.assign(static_cast<std::size_t>(n), 1);
    int32_t radical = hull_dim;
    // Passes over the classes, each class's weight turned over when that
    // makes the radical smaller, until a pass changes nothing.
    for (bool changed = true; changed && radical > 0;) {
        changed = false;
        for (int32_t c = 0; c < classes.count && radical > 0; ++c) {
            auto turn = [&] {
                for (int32_t i = 0; i < n; ++i)
                    if (classes.of[static_cast<std::size_t>(i)] == c) on[static_cast<std::size_t>(i)] ^= 1;
            };
            turn();
            const int32_t now = g.k - gram_rank(g, on, o);
            if (now < radical) {
                radical = now;
                changed = true;
            } else {
                turn();
            }
        }
    }
    return radical;
}

// Classes refined by the form that the code carries beyond its hull.  The
// Gram matrix M of a basis G is singular with the hull's coefficients as
// kernel, but for a combination d of columns of G whose hull column is 0
// the value conj(d)^T x with M x = d does not depend on the solution x: it
// is the form of the words orthogonal to the hull, read modulo the hull.
// Two such combinations are taken, both unchanged by scalings up to a
// factor l conj(l) = 1: d = s_i g_i - s_j g_j for coordinates i and j whose
// hull columns u_i, u_j lie on one point (s the scalar that makes a column
// its point's normal vector), and d = g_i for a coordinate whose hull
// column is 0.  A coordinate's value is its class with the counts of each
// value over the partners of its point, or with its own value and the
// number of partners of non-zero value among the zero columns; then twice
// more with the values of the partners.  Equivalent codes get the same
// numbered classes on corresponding coordinates.  The graph of the values
// does not depend on the classes: it is made once for a code
// (beyond_hull) and read for every set of classes (refined_classes).
struct BeyondHull {
    bool made = false;
    bool none = false;  // no pair and no zero column, or too large a system
    std::vector<std::vector<std::pair<int32_t, int32_t>>> edges;  // partners and the value of each edge
    std::vector<uint64_t> own;
};

const BeyondHull& beyond_hull(const linalg::Rows& g, const linalg::Rows& hull, const Ops& o, BeyondHull& out) {
    if (out.made) return out;
    out.made = true;
    const int32_t n = g.n, k = g.k, h = hull.k, q = o.q;
    // Each coordinate's point (its normalised hull column as a number, -1
    // for a zero column) and the scalar that normalises the column.
    std::vector<int64_t> point(static_cast<std::size_t>(n), -1);
    std::vector<int32_t> norm(static_cast<std::size_t>(n), 1);
    for (int32_t i = 0; i < n; ++i) {
        int32_t first = 0;
        while (first < h && hull.at(first, i) == 0) ++first;
        if (first == h) continue;
        const int32_t sc = o.inv(hull.at(first, i));
        int64_t id = 0;
        for (int32_t t = 0; t < h; ++t) id = id * q + o.mul(sc, hull.at(t, i));
        point[static_cast<std::size_t>(i)] = id;
        norm[static_cast<std::size_t>(i)] = sc;
    }
    // The pairs on one point, and the zero columns.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<int32_t> zero;
    for (int32_t i = 0; i < n; ++i) {
        if (point[static_cast<std::size_t>(i)] < 0) {
            zero.push_back(i);
            continue;
        }
        for (int32_t j = i + 1; j < n; ++j)
            if (point[static_cast<std::size_t>(j)] == point[static_cast<std::size_t>(i)]) pairs.emplace_back(i, j);
    }
    const int32_t npairs = static_cast<int32_t>(pairs.size()), nz = static_cast<int32_t>(zero.size());
    const int32_t w = npairs + nz;
    if (w == 0 || static_cast<int64_t>(w) * k > PROJECTION_MAX_ENTRIES) {
        out.none = true;
        return out;
    }
    // The combinations d as columns of the side of M, solved together.
    std::vector<int32_t> d(static_cast<std::size_t>(k) * w, 0);
    for (int32_t c = 0; c < npairs; ++c) {
        const auto [i, j] = pairs[static_cast<std::size_t>(c)];
        for (int32_t a = 0; a < k; ++a)
            d[at(a, c, w)] = o.add(o.mul(norm[static_cast<std::size_t>(i)], g.at(a, i)),
                                   o.neg(o.mul(norm[static_cast<std::size_t>(j)], g.at(a, j))));
    }
    for (int32_t c = 0; c < nz; ++c)
        for (int32_t a = 0; a < k; ++a) d[at(a, npairs + c, w)] = g.at(a, zero[static_cast<std::size_t>(c)]);
    std::vector<int32_t> side = d;
    std::vector<int32_t> m = gram(g, o);
    const std::vector<int32_t> pivots = eliminate(m, k, side, w, o);
    // x of column c: x[pivot of row r] = side[r][c], the free entries 0.
    auto value = [&](int32_t dc, int32_t xc) {
        int32_t v = 0;
        for (int32_t r = 0; r < k && pivots[static_cast<std::size_t>(r)] >= 0; ++r)
            v = o.add(v, o.mul(o.conj(d[at(pivots[static_cast<std::size_t>(r)], dc, w)]), side[at(r, xc, w)]));
        return v;
    };
    // The graph of the values: partners and the value of each edge.
    std::vector<std::vector<std::pair<int32_t, int32_t>>>& edges = out.edges;
    std::vector<uint64_t>& own = out.own;
    edges.assign(static_cast<std::size_t>(n), {});
    own.assign(static_cast<std::size_t>(n), 0);
    for (int32_t c = 0; c < npairs; ++c) {
        const auto [i, j] = pairs[static_cast<std::size_t>(c)];
        const int32_t v = value(c, c);
        edges[static_cast<std::size_t>(i)].emplace_back(j, v);
        edges[static_cast<std::size_t>(j)].emplace_back(i, v);
    }
    for (int32_t a = 0; a < nz; ++a) {
        const int32_t i = zero[static_cast<std::size_t>(a)];
        own[static_cast<std::size_t>(i)] = 1 + static_cast<uint64_t>(value(npairs + a, npairs + a));
        for (int32_t b = a + 1; b < nz; ++b)
            if (value(npairs + a, npairs + b) != 0) {
                const int32_t j = zero[static_cast<std::size_t>(b)];
                edges[static_cast<std::size_t>(i)].emplace_back(j, q);
                edges[static_cast<std::size_t>(j)].emplace_back(i, q);
            }
    }
    return out;
}

HullClasses refined_classes(const BeyondHull& vg, const HullClasses& classes) {
    if (vg.none) return classes;
    const int32_t n = static_cast<int32_t>(classes.of.size());
    const std::vector<std::vector<std::pair<int32_t, int32_t>>>& edges = vg.edges;
    const std::vector<uint64_t>& own = vg.own;
    std::vector<uint64_t> label(static_cast<std::size_t>(n)), next(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        label[static_cast<std::size_t>(i)] = mix(static_cast<uint64_t>(classes.of[static_cast<std::size_t>(i)]) *
                                                     0x100000001ULL ^
                                                 mix(own[static_cast<std::size_t>(i)]));
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < n; ++i) {
            uint64_t around = 0;  // a sum: the order of the partners does not matter
            for (const auto& [j, v] : edges[static_cast<std::size_t>(i)])
                around += mix(label[static_cast<std::size_t>(j)] ^ mix(static_cast<uint64_t>(v) + 7));
            next[static_cast<std::size_t>(i)] = mix(label[static_cast<std::size_t>(i)] ^ mix(around + 3));
        }
        label.swap(next);
    }
    return classes_by_value(label);
}

// The way of the weights.  The classes of the coordinates that the hull's
// geometry gives (hull_classes.h) are invariants, so a form
// sum w_i x_i conj(y_i) whose weights are constant on each class is kept by
// every equivalence of codes as the plain form is.  Starting from weight 1
// everywhere, the classes in their order have their weight turned over one
// after the other, each kept turned when that makes the radical of the form
// on C (at first the hull) smaller, until a pass changes nothing; when the
// radical stays above 2, once more with classes refined by the form beyond
// the hull.  When the radical reaches 0, the weighted Gram
// matrix M of a basis G is invertible and P = conj(G)^T M^-1 G is Hermitian,
// has C as its row space and moves under monomial maps as the projection
// does; with the classes as the colours of the coordinates' columns it is
// the input of the canonical form, and its automorphisms are exactly the
// code's (every automorphism keeps the classes).  Every step is decided by
// invariants, so equivalent codes reach the same weights.
// The classes of both: coordinates in one class of each, numbered by the
// pair of numbers.
HullClasses combined(const HullClasses& a, const HullClasses& b) {
    std::vector<uint64_t> pair(a.of.size());
    for (std::size_t i = 0; i < pair.size(); ++i)
        pair[i] = static_cast<uint64_t>(a.of[i]) * (static_cast<uint64_t>(b.count) + 1) + static_cast<uint64_t>(b.of[i]);
    return classes_by_value(pair);
}

// The weights and what is left of the radical for the classes (see
// reduce_by_weights).  While the radical stays above 2, the geometry of the
// radical itself (an invariant subspace, as the weights are invariants)
// splits the classes further, and the passes start again; when that splits
// nothing, the form beyond the hull does once.
int32_t weights_for(const linalg::Rows& g, const linalg::Rows& hull, HullClasses& classes, const Ops& o,
                    Weights& on, BeyondHull& beyond) {
    int32_t radical = choose_weights(g, hull.k, classes, o, on);
    while (radical > PROJECTION_MAX_HULL) {
        const HullClasses more = hull_classes(*o.f, hull_basis(g, o, on), PROJECTION_MAX_POINTS);
        if (more.count == 0) break;
        HullClasses both = combined(classes, more);
        if (both.count == classes.count) break;
        classes = std::move(both);
        radical = choose_weights(g, hull.k, classes, o, on);
    }
    if (radical > PROJECTION_MAX_HULL) {
        classes = refined_classes(beyond_hull(g, hull, o, beyond), classes);
        radical = choose_weights(g, hull.k, classes, o, on);
    }
    return radical;
}

// When the classes of the code are too few, each coordinate of its smallest
// class (of non-zero hull columns; the first of the smallest) is marked in
// turn, which splits the classes further (hull_classes with an individual
// coordinate); every marked coordinate whose classes bring the radical to
// at most 2 gives its structures (the mark among their marks), and all are
// kept side by side.  The candidates are a class of the code, so the kept
// structures are an invariant choice; each structure alone determines the
// code, so the automorphisms of the whole are exactly the code's.
bool reduce_by_individual(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work, const linalg::Rows& g,
                          const linalg::Rows& hull, const Ops& o, const HullClasses& classes, BeyondHull& beyond) {
    const int32_t n = g.n;
    std::vector<int32_t> size(static_cast<std::size_t>(classes.count), 0);
    std::vector<bool> seen(static_cast<std::size_t>(classes.count), false);
    for (int32_t i = 0; i < n; ++i) {
        ++size[static_cast<std::size_t>(classes.of[static_cast<std::size_t>(i)])];
        for (int32_t t = 0; t < hull.k; ++t)
            if (hull.at(t, i) != 0) seen[static_cast<std::size_t>(classes.of[static_cast<std::size_t>(i)])] = true;
    }
    int32_t smallest = -1;
    for (int32_t c = 0; c < classes.count; ++c)
        if (seen[static_cast<std::size_t>(c)] && (smallest < 0 || size[static_cast<std::size_t>(c)] < size[static_cast<std::size_t>(smallest)]))
            smallest = c;
    if (smallest < 0) return false;
    std::vector<Kept> kept;
    work.kept.clear();
    Weights on;
    // The geometry does not depend on the mark: made once.
    const HullGeometry geometry = hull_geometry(*o.f, hull, PROJECTION_MAX_POINTS);
    for (int32_t i = 0; i < n; ++i) {
        if (classes.of[static_cast<std::size_t>(i)] != smallest) continue;
        HullClasses marked = hull_classes(geometry, i);
        if (weights_for(g, hull, marked, o, on, beyond) > PROJECTION_MAX_HULL) continue;
        if (!collect_marks(g, hull_basis(g, o, on), o, on, i, PROJECTION_MAX_KEPT_MARKED, work.P, kept, work.kept))
            return false;
    }
    return build_kept(ctx, cols, kept, work.kept, n, o, classes.of);
}

// The pair values: for every two coordinates i < j, the dimension of the
// radical of the form on the code with the weights 0 at i and j and 1
// elsewhere (about the hull of the code punctured at i and j), an
// invariant of the pair: value[i * n + j].  The Gram matrix of the pair is
// the code's, less conj-outer products of the columns g_i and g_j, so each
// pair costs one elimination of a k x k matrix.
std::vector<int32_t> pair_values(const linalg::Rows& g, const Ops& o) {
    const int32_t k = g.k, n = g.n;
    std::vector<int32_t> value(static_cast<std::size_t>(n) * n, 0);
    if (o.q == 2) {
        const int32_t kw = words_for(k);
        const Bits col = column_bits(g, kw);
        Bits m(static_cast<std::size_t>(k) * kw, 0), work;
        // M = sum over the coordinates of the outer products of their columns.
        for (int32_t j = 0; j < n; ++j) add_outer(m, col.data() + at(j, 0, kw), k, kw);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) {
                work = m;
                for (const int32_t c : {i, j}) add_outer(work, col.data() + at(c, 0, kw), k, kw);
                value[at(i, j, n)] = k - bit_rank(work, k, kw);
            }
        return value;
    }
    const std::vector<int32_t> m = gram(g, o);
    std::vector<int32_t> work;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            work = m;
            for (const int32_t c : {i, j}) add_outer(work, g, c, true, o);
            value[at(i, j, n)] = k - byte_rank(work, k, o);
        }
    return value;
}

// The way of the parts, for codes that neither the weights of their classes
// nor a marked coordinate bring to a small radical (quasi-cyclic codes whose
// cyclic shift moves every coordinate, so that no cheap invariant tells the
// coordinates of a block apart).  The pairs of one pair value form a graph
// on the coordinates, and its connected components are an invariant set of
// parts: unordered, so that every union of parts, taken as the coordinates
// of weight 1, is a form that some equivalence of codes maps to the form of
// the image of that union.  Of the pair values in increasing order, the
// first whose graph has 2 to PROJECTION_MAX_PARTS parts with a union of
// radical 0 decides; the unions of radical 0 whose projection has the least
// value are kept side by side.  Each alone determines the code (P spans
// it), and the kept ones are an invariant choice, so the automorphisms are
// exactly the code's.
bool reduce_by_parts(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work, const linalg::Rows& g,
                     const Ops& o, const HullClasses& classes) {
    const int32_t n = g.n;
    const std::vector<int32_t> value = pair_values(g, o);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) values.push_back(value[at(i, j, n)]);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<int32_t> parent(static_cast<std::size_t>(n)), part(static_cast<std::size_t>(n));
    auto up = [&](int32_t x) -> int32_t& { return parent[static_cast<std::size_t>(x)]; };
    auto root = [&](int32_t x) {
        while (up(x) != x) x = up(x) = up(up(x));
        return x;
    };
    std::vector<Kept> kept;
    std::vector<uint64_t> base;
    // The columns of g as bit sets over the rows (GF(2)), and the scratch of
    // the sums below.
    const int32_t k = g.k, kw = words_for(k);
    const Bits col = o.q == 2 ? column_bits(g, kw) : Bits{};
    Bits sumbits;
    std::vector<int32_t> sumbytes;
    for (const int32_t v : values) {
        std::iota(parent.begin(), parent.end(), 0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j)
                if (value[at(i, j, n)] == v) parent[static_cast<std::size_t>(root(i))] = root(j);
        // Parts numbered by their first coordinate (the numbering only
        // lists the unions; which are kept does not depend on it).
        int32_t parts = 0;
        std::vector<int32_t> number(static_cast<std::size_t>(n), -1);
        for (int32_t i = 0; i < n; ++i) {
            int32_t& r = number[static_cast<std::size_t>(root(i))];
            if (r < 0) r = parts++;
            part[static_cast<std::size_t>(i)] = r;
        }
        if (parts < 2 || parts > PROJECTION_MAX_PARTS) continue;
        // The weighted Gram matrix of a union is the sum of the Gram
        // matrices of its parts, each made once (bit rows over GF(2)): a
        // union costs the sum and one elimination.
        std::vector<Bits> bitgram(o.q == 2 ? static_cast<std::size_t>(parts) : 0, Bits(static_cast<std::size_t>(k) * kw, 0));
        std::vector<std::vector<int32_t>> bytegram(o.q == 2 ? 0 : static_cast<std::size_t>(parts),
                                                   std::vector<int32_t>(static_cast<std::size_t>(k) * k, 0));
        for (int32_t c = 0; c < n; ++c) {
            const std::size_t pc = static_cast<std::size_t>(part[static_cast<std::size_t>(c)]);
            if (o.q == 2)
                add_outer(bitgram[pc], col.data() + at(c, 0, kw), k, kw);
            else
                add_outer(bytegram[pc], g, c, false, o);
        }
        kept.clear();
        work.kept.clear();
        uint64_t least = 0;
        Weights on(static_cast<std::size_t>(n));
        for (uint32_t set = 1; set + 1 < (uint32_t{1} << parts); ++set) {
            int32_t rank = 0;
            if (o.q == 2) {
                sumbits.assign(static_cast<std::size_t>(k) * kw, 0);
                for (int32_t p = 0; p < parts; ++p)
                    if ((set >> p) & 1)
                        for (std::size_t w = 0; w < sumbits.size(); ++w) sumbits[w] ^= bitgram[static_cast<std::size_t>(p)][w];
                rank = bit_rank(sumbits, k, kw);
            } else {
                sumbytes.assign(static_cast<std::size_t>(k) * k, 0);
                for (int32_t p = 0; p < parts; ++p)
                    if ((set >> p) & 1)
                        for (std::size_t e = 0; e < sumbytes.size(); ++e)
                            sumbytes[e] = o.add(sumbytes[e], bytegram[static_cast<std::size_t>(p)][e]);
                rank = byte_rank(sumbytes, k, o);
            }
            if (rank != k) continue;
            for (int32_t i = 0; i < n; ++i)
                on[static_cast<std::size_t>(i)] = static_cast<uint8_t>((set >> part[static_cast<std::size_t>(i)]) & 1);
            FATAL_IF_TEXT(!projection_of(g, o, work.P, on), "weighted form of the parts is degenerate");
            const uint64_t val = structure_value(work.P, n, {}, base);
            if (!kept.empty() && val > least) continue;
            if (kept.empty() || val < least) {
                kept.clear();
                work.kept.clear();
                least = val;
            }
            if (static_cast<int32_t>(kept.size()) == PROJECTION_MAX_KEPT) return false;
            kept.push_back(Kept{});
            work.kept.push_back(work.P);
        }
        if (!kept.empty()) return build_kept(ctx, cols, kept, work.kept, n, o, classes.of);
    }
    return false;
}

bool reduce_by_weights(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work, const linalg::Rows& g,
                       const linalg::Rows& hull, const Ops& o) {
    HullClasses classes = hull_classes(*o.f, hull, PROJECTION_MAX_POINTS);
    if (classes.count == 0) {
        // A hull too large for its geometry to be read gives no classes:
        // one class of all coordinates, and the parts are the way left.
        classes.of.assign(static_cast<std::size_t>(g.n), 0);
        classes.count = 1;
        work.step = ProjectionStep::parts;
        return reduce_by_parts(ctx, cols, work, g, o, classes);
    }
    Weights on;
    BeyondHull beyond;  // made at most once, for every set of classes
    if (weights_for(g, hull, classes, o, on, beyond) > PROJECTION_MAX_HULL) {
        work.step = ProjectionStep::marked;
        if (reduce_by_individual(ctx, cols, work, g, hull, o, classes, beyond)) return true;
        work.step = ProjectionStep::parts;
        return reduce_by_parts(ctx, cols, work, g, o, classes);
    }
    work.step = ProjectionStep::weights;
    // What is left of the radical is taken away by marks, as the hull is.
    return reduce_by_marks(ctx, cols, work, g, hull_basis(g, o, on), o, on, classes.of);
}

}  // namespace

int32_t hull_dimension(const records::Field& f, const linalg::Rows& code) {
    FATAL_IF(!projection_field(f.q));
    return hull_basis(linalg::reduced_echelon(f, code), ops_of(f.q)).k;
}

bool projection_matrix(const records::Field& f, const linalg::Rows& code, std::vector<uint8_t>& P) {
    if (!projection_field(f.q)) return false;
    return projection_of(linalg::reduced_echelon(f, code), ops_of(f.q), P);
}

bool takes_projection(int32_t q, int32_t n, int32_t rank, const ProjectionRule& rule) {
    if (!projection_field(q)) return false;
    if (n < rule.min_length || n > PROJECTION_MAX_LENGTH) return false;
    double words = 1.0;
    for (int32_t i = 0; i < rank && words < rule.min_words; ++i) words *= q;
    return words >= rule.min_words;
}

bool reduce_by_projection(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work,
                          const ProjectionRule& rule) {
    const records::CodeMatrix& code = *ctx.code;
    const int32_t q = code.q, n = code.n;
    work.step = ProjectionStep::none;
    if (!projection_field(q)) return false;
    if (!takes_projection(q, n, std::min(code.m, n), rule)) return false;
    const Ops o = ops_of(q);
    const linalg::Rows g = linalg::reduced_echelon(*o.f, code_rows(code));
    if (!takes_projection(q, n, g.k, rule)) return false;
    const linalg::Rows hull = hull_basis(g, o);
    work.step = ProjectionStep::marks;
    if (hull.k <= PROJECTION_MAX_HULL && reduce_by_marks(ctx, cols, work, g, hull, o)) return true;
    if (reduce_by_weights(ctx, cols, work, g, hull, o)) return true;
    work.step = ProjectionStep::none;
    return false;
}

}  // namespace invariants
