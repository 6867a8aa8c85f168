#include "invariants/projection.h"

#include <algorithm>
#include <cstring>

#include "invariants/code_maps.h"
#include "records/fatal.h"

namespace invariants {

namespace {

// Codes longer than this stay on the way of their codewords: the graph of
// a code of length n has up to n^2 / 2 rows.
constexpr int32_t PROJECTION_MAX_LENGTH = 512;
// The most kept sets, and 1-entries of their matrix, this way takes on.
constexpr int32_t PROJECTION_MAX_KEPT = 64;
constexpr int64_t PROJECTION_MAX_ENTRIES = int64_t{1} << 23;

std::size_t at(int32_t row, int32_t col, int32_t width) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col);
}

// Over GF(2) and GF(3) (the only fields here) every non-zero element is its
// own inverse, and element numbers are residues.
int32_t negate(int32_t x, int32_t q) { return (q - x) % q; }

// The Gram matrix g g^T (k x k) over GF(q).
std::vector<int32_t> gram(const linalg::Rows& g, int32_t q) {
    const int32_t k = g.k, n = g.n;
    std::vector<int32_t> m(static_cast<std::size_t>(k) * k, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t b = a; b < k; ++b) {
            int32_t s = 0;
            for (int32_t j = 0; j < n; ++j) s += g.at(a, j) * g.at(b, j);
            m[at(a, b, k)] = m[at(b, a, k)] = s % q;
        }
    return m;
}

// Gauss-Jordan on the k x k matrix m over GF(q), the same row operations
// applied to the k x w matrix side (w may be 0).  Returns the pivot column
// of each row of the reduced m, -1 past the rank.
std::vector<int32_t> eliminate(std::vector<int32_t>& m, int32_t k, std::vector<int32_t>& side, int32_t w,
                               int32_t q) {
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
        const int32_t s = m[at(rank, c, k)];
        for (int32_t j = 0; j < k; ++j) m[at(rank, j, k)] = m[at(rank, j, k)] * s % q;
        for (int32_t j = 0; j < w; ++j) side[at(rank, j, w)] = side[at(rank, j, w)] * s % q;
        for (int32_t r = 0; r < k; ++r) {
            const int32_t factor = m[at(r, c, k)];
            if (r == rank || factor == 0) continue;
            const int32_t neg = negate(factor, q);
            for (int32_t j = 0; j < k; ++j) m[at(r, j, k)] = (m[at(r, j, k)] + neg * m[at(rank, j, k)]) % q;
            for (int32_t j = 0; j < w; ++j) side[at(r, j, w)] = (side[at(r, j, w)] + neg * side[at(rank, j, w)]) % q;
        }
        pivots[static_cast<std::size_t>(rank++)] = c;
    }
    return pivots;
}

// The hull of the code of the full-rank rows g: the words x g with
// x (g g^T) = 0, one row per vector of a kernel basis.
linalg::Rows hull_basis(const linalg::Rows& g, int32_t q) {
    const int32_t k = g.k, n = g.n;
    std::vector<int32_t> m = gram(g, q), none;
    const std::vector<int32_t> pivots = eliminate(m, k, none, 0, q);
    std::vector<bool> is_pivot(static_cast<std::size_t>(k), false);
    for (int32_t p : pivots)
        if (p >= 0) is_pivot[static_cast<std::size_t>(p)] = true;
    linalg::Rows h;
    h.q = q;
    h.n = n;
    for (int32_t free = 0; free < k; ++free) {
        if (is_pivot[static_cast<std::size_t>(free)]) continue;
        // x[free] = 1 and x[pivot of row r] = -m[r][free].
        std::vector<int32_t> x(static_cast<std::size_t>(k), 0);
        x[static_cast<std::size_t>(free)] = 1;
        for (int32_t r = 0; r < k && pivots[static_cast<std::size_t>(r)] >= 0; ++r)
            x[static_cast<std::size_t>(pivots[static_cast<std::size_t>(r)])] = negate(m[at(r, free, k)], q);
        for (int32_t j = 0; j < n; ++j) {
            int32_t s = 0;
            for (int32_t a = 0; a < k; ++a) s += x[static_cast<std::size_t>(a)] * g.at(a, j);
            h.a.push_back(static_cast<uint8_t>(s % q));
        }
        ++h.k;
    }
    return h;
}

// The words of the full-rank rows g that vanish on the coordinates I, whose
// columns in g are independent, and the rows removed on the way (one for
// each coordinate of I, in its order).
void split_at(linalg::Rows g, const std::vector<int32_t>& I, int32_t q, linalg::Rows& avoiding,
              linalg::Rows& removed) {
    const int32_t n = g.n;
    std::vector<bool> gone(static_cast<std::size_t>(g.k), false);
    removed = linalg::Rows{};
    removed.q = q;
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
        const int32_t s = prow[c];
        for (int32_t j = 0; j < n; ++j) prow[j] = static_cast<uint8_t>(prow[j] * s % q);
        for (int32_t r = 0; r < g.k; ++r) {
            uint8_t* row = g.a.data() + at(r, 0, n);
            if (r == piv || row[c] == 0) continue;
            const int32_t neg = negate(row[c], q);
            for (int32_t j = 0; j < n; ++j) row[j] = static_cast<uint8_t>((row[j] + neg * prow[j]) % q);
        }
        removed.a.insert(removed.a.end(), prow, prow + n);
        ++removed.k;
    }
    avoiding = linalg::Rows{};
    avoiding.q = q;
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

// P over GF(2) with rows and columns as bit sets: the Gram matrix, its
// inverse and the products cost k^2 n / 64 and n^2 k / 64 word operations
// instead of as many byte operations.
bool projection_gf2(const linalg::Rows& g, std::vector<uint8_t>& P) {
    const int32_t k = g.k, n = g.n, nw = words_for(n), kw = words_for(k), mw = words_for(2 * k);
    Bits rows(static_cast<std::size_t>(k) * nw, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t j = 0; j < n; ++j)
            if (g.at(a, j) != 0) set_bit(&rows[at(a, 0, nw)], j);
    // [M | I], reduced to [I | M^-1].
    Bits m(static_cast<std::size_t>(k) * mw, 0);
    for (int32_t a = 0; a < k; ++a) {
        for (int32_t b = 0; b < k; ++b)
            if (parity(&rows[at(a, 0, nw)], &rows[at(b, 0, nw)], nw)) set_bit(&m[at(a, 0, mw)], b);
        set_bit(&m[at(a, 0, mw)], k + a);
    }
    for (int32_t c = 0; c < k; ++c) {
        int32_t piv = -1;
        for (int32_t r = c; r < k; ++r)
            if (bit(&m[at(r, 0, mw)], c)) {
                piv = r;
                break;
            }
        if (piv < 0) return false;
        if (piv != c) std::swap_ranges(m.begin() + static_cast<std::ptrdiff_t>(at(piv, 0, mw)),
                                       m.begin() + static_cast<std::ptrdiff_t>(at(piv + 1, 0, mw)),
                                       m.begin() + static_cast<std::ptrdiff_t>(at(c, 0, mw)));
        const uint64_t* prow = &m[at(c, 0, mw)];
        for (int32_t r = 0; r < k; ++r) {
            uint64_t* other = &m[at(r, 0, mw)];
            if (r != c && bit(other, c))
                for (int32_t w = 0; w < mw; ++w) other[w] ^= prow[w];
        }
    }
    // B = M^-1 G as rows, then both G and B by columns.
    Bits b(static_cast<std::size_t>(k) * nw, 0);
    for (int32_t a = 0; a < k; ++a) {
        uint64_t* out = &b[at(a, 0, nw)];
        for (int32_t c = 0; c < k; ++c)
            if (bit(&m[at(a, 0, mw)], k + c))
                for (int32_t w = 0; w < nw; ++w) out[w] ^= rows[at(c, w, nw)];
    }
    Bits gcol(static_cast<std::size_t>(n) * kw, 0), bcol(static_cast<std::size_t>(n) * kw, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t j = 0; j < n; ++j) {
            if (bit(&rows[at(a, 0, nw)], j)) set_bit(&gcol[at(j, 0, kw)], a);
            if (bit(&b[at(a, 0, nw)], j)) set_bit(&bcol[at(j, 0, kw)], a);
        }
    P.assign(static_cast<std::size_t>(n) * n, 0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j)
            P[at(i, j, n)] = P[at(j, i, n)] = static_cast<uint8_t>(parity(&gcol[at(i, 0, kw)], &bcol[at(j, 0, kw)], kw));
    return true;
}

// P of the full-rank rows g (whose Gram matrix is invertible); false when
// it is not.
bool projection_of(const linalg::Rows& g, int32_t q, std::vector<uint8_t>& P) {
    if (q == 2) return projection_gf2(g, P);
    const int32_t k = g.k, n = g.n;
    std::vector<int32_t> m = gram(g, q);
    std::vector<int32_t> inv(static_cast<std::size_t>(k) * k, 0);
    for (int32_t i = 0; i < k; ++i) inv[at(i, i, k)] = 1;
    const std::vector<int32_t> pivots = eliminate(m, k, inv, k, q);
    if (k > 0 && pivots[static_cast<std::size_t>(k - 1)] < 0) return false;
    // B = M^-1 G, then P = G^T B.
    std::vector<int32_t> b(static_cast<std::size_t>(k) * n, 0);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t c = 0; c < k; ++c) {
            const int32_t x = inv[at(a, c, k)];
            if (x == 0) continue;
            for (int32_t j = 0; j < n; ++j) b[at(a, j, n)] += x * g.at(c, j);
        }
    for (int32_t& x : b) x %= q;
    P.assign(static_cast<std::size_t>(n) * n, 0);
    std::vector<int32_t> row(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        std::fill(row.begin(), row.end(), 0);
        for (int32_t a = 0; a < k; ++a) {
            const int32_t x = g.at(a, i);
            if (x == 0) continue;
            for (int32_t j = 0; j < n; ++j) row[static_cast<std::size_t>(j)] += x * b[at(a, j, n)];
        }
        for (int32_t j = 0; j < n; ++j) P[at(i, j, n)] = static_cast<uint8_t>(row[static_cast<std::size_t>(j)] % q);
    }
    return true;
}

uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A value of the structure (marks I, graph P) that equivalent structures
// share: each coordinate's diagonal entry, degree and mark, then once more
// with the sum over its neighbours.
uint64_t structure_value(const std::vector<uint8_t>& P, int32_t n, const std::vector<int32_t>& I) {
    std::vector<uint64_t> base(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t degree = 0;
        for (int32_t j = 0; j < n; ++j) degree += j != i && P[at(i, j, n)] != 0 ? 1 : 0;
        const bool marked = std::find(I.begin(), I.end(), i) != I.end();
        base[static_cast<std::size_t>(i)] =
            mix(static_cast<uint64_t>(degree) * 8 + P[at(i, i, n)] * 2 + (marked ? 1 : 0));
    }
    uint64_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t around = 0;
        for (int32_t j = 0; j < n; ++j)
            if (j != i && P[at(i, j, n)] != 0) around += mix(base[static_cast<std::size_t>(j)]);
        value += mix(base[static_cast<std::size_t>(i)] ^ mix(around));
    }
    return value;
}

// Every non-zero word of the span of the rows r (q^h - 1 words).
std::vector<std::vector<uint8_t>> all_words(const linalg::Rows& r, int32_t q) {
    std::vector<std::vector<uint8_t>> words;
    int32_t total = 1;
    for (int32_t i = 0; i < r.k; ++i) total *= q;
    for (int32_t x = 1; x < total; ++x) {
        std::vector<uint8_t> w(static_cast<std::size_t>(r.n), 0);
        int32_t rest = x;
        for (int32_t i = 0; i < r.k; ++i, rest /= q) {
            const int32_t c = rest % q;
            if (c == 0) continue;
            for (int32_t j = 0; j < r.n; ++j) w[static_cast<std::size_t>(j)] = static_cast<uint8_t>((w[static_cast<std::size_t>(j)] + c * r.at(i, j)) % q);
        }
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
std::vector<std::vector<int32_t>> mark_sets(const linalg::Rows& hull, int32_t q) {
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
                if ((hull.at(0, i) * hull.at(1, j) - hull.at(0, j) * hull.at(1, i) + q * q) % q != 0)
                    sets.push_back({i, j});
    }
    return sets;
}

// The matrix of the kept structures (see the file's end for its layout).
void build_matrix(CodeContext& ctx, ColumnInvariants& cols, const std::vector<Kept>& kept,
                  const std::vector<std::vector<uint8_t>>& graphs, int32_t n, int32_t q) {
    const int32_t c = static_cast<int32_t>(kept.size());
    const int32_t coords = q == 2 ? n : 2 * n;
    // Columns after the coordinates: T (ties, GF(3)), the diagonal's values
    // 1 and 2, the marks, the words, then one for each kept set when there
    // are several.
    const int32_t T = coords + 1, D1 = coords + 2, D2 = coords + 3, MK = coords + 4, MR = coords + 5;
    const int32_t width = MR + (c >= 2 ? c : 0);
    auto Z = [&](int32_t s) { return c >= 2 ? MR + 1 + s : 0; };
    int32_t rows = q == 3 ? n : 0;
    for (int32_t s = 0; s < c; ++s) {
        const std::vector<uint8_t>& P = graphs[static_cast<std::size_t>(s)];
        for (int32_t i = 0; i < n; ++i) {
            if (P[at(i, i, n)] != 0) ++rows;
            for (int32_t j = i + 1; j < n; ++j)
                if (P[at(i, j, n)] != 0) rows += q == 2 ? 1 : 2;
        }
        rows += static_cast<int32_t>(kept[static_cast<std::size_t>(s)].marks.size() +
                                     kept[static_cast<std::size_t>(s)].words.size());
    }
    records::CodeMatrix& canmat = ctx.canmat;
    canmat = records::make_code_matrix(canmat, rows, width, 2);
    canmat.m = canmat.k = rows;
    canmat.n = width;
    for (int32_t r = 1; r <= rows; ++r) std::memset(canmat.a[r] + 1, 0, static_cast<std::size_t>(width));
    int32_t r = 0;
    auto row = [&](std::initializer_list<int32_t> cs) {
        uint8_t* out = canmat.a[++r];
        for (int32_t x : cs)
            if (x > 0) out[x] = 1;
        return out;
    };
    // Coordinate i (from 0) is column i+1 over GF(2); over GF(3) it owns
    // columns 2i+1 (itself) and 2i+2 (its negative), which the tie rows keep
    // together.
    auto plus = [&](int32_t i) { return q == 2 ? i + 1 : 2 * i + 1; };
    auto minus = [&](int32_t i) { return 2 * i + 2; };
    if (q == 3)
        for (int32_t i = 0; i < n; ++i) row({plus(i), minus(i), T});
    for (int32_t s = 0; s < c; ++s) {
        const std::vector<uint8_t>& P = graphs[static_cast<std::size_t>(s)];
        const Kept& k = kept[static_cast<std::size_t>(s)];
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t d = P[at(i, i, n)];
            if (d != 0) q == 2 ? row({plus(i), D1, Z(s)}) : row({plus(i), minus(i), d == 1 ? D1 : D2, Z(s)});
            for (int32_t j = i + 1; j < n; ++j) {
                const uint8_t v = P[at(i, j, n)];
                if (v == 0) continue;
                if (q == 2) {
                    row({plus(i), plus(j), Z(s)});
                } else if (v == 1) {
                    row({plus(i), plus(j), Z(s)});
                    row({minus(i), minus(j), Z(s)});
                } else {
                    row({plus(i), minus(j), Z(s)});
                    row({minus(i), plus(j), Z(s)});
                }
            }
        }
        for (int32_t i : k.marks) q == 2 ? row({plus(i), MK, Z(s)}) : row({plus(i), minus(i), MK, Z(s)});
        for (const std::vector<uint8_t>& w : k.words) {
            uint8_t* out = row({MR, Z(s)});
            for (int32_t i = 0; i < n; ++i)
                if (w[static_cast<std::size_t>(i)] != 0) out[w[static_cast<std::size_t>(i)] == 1 ? plus(i) : minus(i)] = 1;
        }
    }
    FATAL_IF(r != rows);
    // Each extra column has a colour of its own; the columns of the kept
    // sets share one.
    cols.n = width;
    int32_t* val = cols.INPinvcolval;
    std::fill(val, val + width + 1, 1);
    val[T] = 2;
    val[D1] = 3;
    val[D2] = 4;
    val[MK] = 5;
    val[MR] = 6;
    for (int32_t s = 0; s < c && c >= 2; ++s) val[Z(s)] = 7;
    ctx.transposed = 0;
    ctx.realmode = 1;
    ctx.family = FAMILY_PROJECTION;
    finish_column_values(ctx, cols, q);
}

}  // namespace

int32_t hull_dimension(const records::Field& f, const linalg::Rows& code) {
    FATAL_IF(f.q != 2 && f.q != 3);
    return hull_basis(linalg::reduced_echelon(f, code), f.q).k;
}

bool projection_matrix(const records::Field& f, const linalg::Rows& code, std::vector<uint8_t>& P) {
    if (f.q != 2 && f.q != 3) return false;
    return projection_of(linalg::reduced_echelon(f, code), f.q, P);
}

bool takes_projection(int32_t q, int32_t n, int32_t rank, const ProjectionRule& rule) {
    if (q != 2 && q != 3) return false;
    if (n < rule.min_length || n > PROJECTION_MAX_LENGTH) return false;
    double words = 1.0;
    for (int32_t i = 0; i < rank && words < rule.min_words; ++i) words *= q;
    return words >= rule.min_words;
}

bool reduce_by_projection(CodeContext& ctx, ColumnInvariants& cols, ProjectionWork& work,
                          const ProjectionRule& rule) {
    const records::CodeMatrix& code = *ctx.code;
    const int32_t q = code.q, n = code.n;
    if (q != 2 && q != 3) return false;
    if (!takes_projection(q, n, std::min(code.m, n), rule)) return false;
    const records::Field& f = records::quiet_field(q);
    const linalg::Rows g = linalg::reduced_echelon(f, code_rows(code));
    if (!takes_projection(q, n, g.k, rule)) return false;
    const linalg::Rows hull = hull_basis(g, q);
    if (hull.k > PROJECTION_MAX_HULL) return false;

    // The value of every set of marks; the sets of the least value are kept.
    std::vector<Kept> kept;
    work.kept.clear();
    uint64_t least = 0;
    linalg::Rows avoiding, removed;
    for (const std::vector<int32_t>& I : mark_sets(hull, q)) {
        split_at(g, I, q, avoiding, removed);
        FATAL_IF_TEXT(!projection_of(avoiding, q, work.P), "subcode of the projection meets its dual");
        const uint64_t value = structure_value(work.P, n, I);
        if (!kept.empty() && value > least) continue;
        if (kept.empty() || value < least) {
            kept.clear();
            work.kept.clear();
            least = value;
        }
        if (static_cast<int32_t>(kept.size()) == PROJECTION_MAX_KEPT) return false;
        // The words of the code orthogonal to the subcode: each removed row
        // less its projection onto the subcode.
        linalg::Rows rest = removed;
        for (int32_t t = 0; t < removed.k; ++t)
            for (int32_t j = 0; j < n; ++j) {
                int32_t s = 0;
                for (int32_t i = 0; i < n; ++i) s += removed.at(t, i) * work.P[at(i, j, n)];
                rest.a[at(t, j, n)] = static_cast<uint8_t>((removed.at(t, j) + (q - 1) * (s % q)) % q);
            }
        kept.push_back(Kept{I, all_words(rest, q)});
        work.kept.push_back(work.P);
    }
    int64_t entries = 0;
    for (const std::vector<uint8_t>& P : work.kept)
        entries += 3 * static_cast<int64_t>(std::count_if(P.begin(), P.end(), [](uint8_t x) { return x != 0; }));
    if (kept.empty() || entries > PROJECTION_MAX_ENTRIES) return false;
    build_matrix(ctx, cols, kept, work.kept, n, q);
    return true;
}

}  // namespace invariants
