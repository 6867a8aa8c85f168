/*
 * Applies, composes and inverts monomial maps, and brings a code to a form that coordinate
 * scalings and field automorphisms leave unchanged. Field arithmetic goes through the lookup
 * tables of the Field passed in. Row reduction is the base: comparing two codes and normalising
 * one both start from the reduced echelon form, which depends on the row space alone. The map
 * functions share one convention, automorphism first, then scaling and moving, so composing and
 * inverting must carry scales through the automorphism.
 */
#include "linalg/monomial.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace linalg {

int32_t field_degree(const records::Field& f) {
    int32_t e = 0;
    // q = 8 with p = 2 runs through 8, 4, 2 and stops at 1, giving e = 3.
    for (int32_t x = f.q; x > 1; x /= f.characteristic) ++e;
    return e;
}

int32_t frobenius_power(const records::Field& f, int32_t a, int32_t power) {
    for (int32_t t = 0; t < power; ++t) {
        int32_t r = 1;
        for (int32_t i = 0; i < f.characteristic; ++i) r = f.MULQ[r][a];
        a = r;
    }
    return a;
}

Rows reduced_echelon(const records::Field& f, const Rows& code) {
    Rows r = code;
    const int32_t n = r.n;
    int32_t rank = 0;
    for (int32_t j = 0; j < n && rank < r.k; ++j) {
        int32_t piv = -1;
        for (int32_t i = rank; i < r.k; ++i)
            if (r.at(i, j) != 0) {
                piv = i;
                break;
            }
        if (piv < 0) continue;
        uint8_t* row = r.a.data() + static_cast<std::size_t>(rank) * n;
        // swap_ranges needs ranges that do not overlap, so a pivot row already in place is
        // skipped.
        if (piv != rank) std::swap_ranges(row, row + n, r.a.data() + static_cast<std::size_t>(piv) * n);
        const int32_t inv = f.INVQ[row[j]];
        for (int32_t c = 0; c < n; ++c) row[c] = static_cast<uint8_t>(f.MULQ[inv][row[c]]);
        // Rows above the pivot are cleared too, which makes the form unique. The pivot is 1 by
        // now, so adding -factor times its row leaves 0 in column j.
        for (int32_t i = 0; i < r.k; ++i) {
            if (i == rank) continue;
            uint8_t* other = r.a.data() + static_cast<std::size_t>(i) * n;
            const int32_t factor = other[j];
            if (factor == 0) continue;
            const int32_t neg = f.NEGQ[factor];
            for (int32_t c = 0; c < n; ++c) other[c] = static_cast<uint8_t>(f.ADDQ[other[c]][f.MULQ[neg][row[c]]]);
        }
        ++rank;
    }
    r.k = rank;
    r.a.resize(static_cast<std::size_t>(rank) * n);
    return r;
}

Rows apply_map(const records::Field& f, const MonomialMap& map, const Rows& code) {
    Rows out = code;
    for (int32_t r = 0; r < code.k; ++r)
        for (int32_t i = 0; i < code.n; ++i) {
            const int32_t x = frobenius_power(f, code.at(r, i), map.frobenius);
            out.a[static_cast<std::size_t>(r) * code.n + map.perm[i]] = static_cast<uint8_t>(f.MULQ[map.scale[i]][x]);
        }
    return out;
}

bool same_row_space(const records::Field& f, const Rows& a, const Rows& b) {
    if (a.q != b.q || a.n != b.n) return false;
    // Dependent rows drop out of the reduced form, so matrices with different k can still compare
    // equal.
    return reduced_echelon(f, a) == reduced_echelon(f, b);
}

MonomialMap identity_map(int32_t n) {
    MonomialMap m;
    m.perm.resize(static_cast<std::size_t>(n));
    std::iota(m.perm.begin(), m.perm.end(), 0);
    m.scale.assign(static_cast<std::size_t>(n), 1);
    return m;
}

MonomialMap compose(const records::Field& f, const MonomialMap& second, const MonomialMap& first) {
    const int32_t n = static_cast<int32_t>(first.perm.size());
    MonomialMap m;
    m.perm.resize(static_cast<std::size_t>(n));
    m.scale.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t mid = first.perm[i];
        m.perm[i] = second.perm[mid];
        // The second automorphism also acts on the first scale: s2 * (s1 * x)^(p^f) = s2 *
        // s1^(p^f) * x^(p^f).
        m.scale[i] = f.MULQ[second.scale[mid]][frobenius_power(f, first.scale[i], second.frobenius)];
    }
    m.frobenius = (first.frobenius + second.frobenius) % field_degree(f);
    return m;
}

MonomialMap inverse(const records::Field& f, const MonomialMap& map) {
    const int32_t n = static_cast<int32_t>(map.perm.size());
    const int32_t e = field_degree(f);
    // The p-th power map has order e, so e - frobenius more steps undo it: for e = 3, 1 gives 2.
    // The outer remainder turns 3 back into 0 when frobenius is 0.
    const int32_t back = (e - map.frobenius % e) % e;
    MonomialMap m;
    m.perm.resize(static_cast<std::size_t>(n));
    m.scale.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        m.perm[map.perm[i]] = i;
        m.scale[map.perm[i]] = frobenius_power(f, f.INVQ[map.scale[i]], back);
    }
    m.frobenius = back;
    return m;
}

namespace {

// Union-find over the coordinates with the members of each class, so that
// a whole class can be scaled at once (the smaller one of two joined).
struct Classes {
    // Holds the class number itself, not a parent link, so a lookup needs no search; every join
    // must therefore relabel all members it moves.
    std::vector<int32_t> root;
    std::vector<std::vector<int32_t>> members;
    explicit Classes(int32_t n) : root(static_cast<std::size_t>(n)), members(static_cast<std::size_t>(n)) {
        for (int32_t i = 0; i < n; ++i) {
            root[i] = i;
            members[i] = {i};
        }
    }
};

}  // namespace

DiagonalForm diagonal_form(const records::Field& f, const Rows& code) {
    const Rows r = reduced_echelon(f, code);
    const int32_t n = r.n, k = r.k;
    std::vector<int32_t> pivot(static_cast<std::size_t>(k));
    std::vector<char> is_pivot(static_cast<std::size_t>(n), 0);
    // j is not reset between rows because pivots increase; reduced_echelon left no zero row, so
    // the scan stops before n.
    for (int32_t i = 0, j = 0; i < k; ++i) {
        while (r.at(i, j) == 0) ++j;
        pivot[i] = j;
        is_pivot[j] = 1;
    }

    // Scale d[j] of every coordinate: entry (i, j) of the scaled code's
    // reduced echelon form is r(i, j) * d[j] / d[pivot i].  Along a spanning
    // forest of the non-zero entries off the pivots, taken column by
    // column and row by row, each entry is made 1 by scaling one side's
    // whole class, which keeps the entries made 1 before.
    std::vector<int32_t> d(static_cast<std::size_t>(n), 1);
    Classes cl(n);
    for (int32_t j = 0; j < n; ++j) {
        if (is_pivot[j]) continue;
        for (int32_t i = 0; i < k; ++i) {
            const int32_t v = r.at(i, j);
            if (v == 0) continue;
            int32_t a = cl.root[j], b = cl.root[pivot[i]];
            // Both ends already hang together, so this entry's value is fixed by entries made 1
            // earlier; scaling here would undo nothing and change nothing.
            if (a == b) continue;
            // g scales the class of j so that v * g * d[j] / d[pivot] = 1;
            // scaling the class of the pivot by 1/g does the same.
            int32_t g = f.MULQ[d[pivot[i]]][f.INVQ[f.MULQ[v][d[j]]]];
            // Moving the smaller class bounds the relabelling. Over GF(5) with v = 2 and both
            // scales 1, g = 3 for the class of j (2 * 3 = 1); if the pivot's class is moved
            // instead, it gets 1/3 = 2, and 2 * 1 / 2 = 1.
            if (cl.members[a].size() > cl.members[b].size()) {
                std::swap(a, b);
                g = f.INVQ[g];
            }
            for (int32_t x : cl.members[a]) {
                d[x] = f.MULQ[d[x]][g];
                cl.root[x] = b;
            }
            cl.members[b].insert(cl.members[b].end(), cl.members[a].begin(), cl.members[a].end());
            cl.members[a].clear();
        }
    }
    Rows normal = r;
    for (int32_t i = 0; i < k; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const int32_t v = r.at(i, j);
            if (v != 0)
                normal.a[static_cast<std::size_t>(i) * n + j] =
                    static_cast<uint8_t>(f.MULQ[f.MULQ[v][d[j]]][f.INVQ[d[pivot[i]]]]);
        }

    DiagonalForm out;
    // The least image under the field automorphisms, which keep a
    // normalised matrix normalised.
    const int32_t e = field_degree(f);
    out.form = normal;
    int32_t best = 0;
    for (int32_t t = 1; t < e; ++t) {
        Rows image = normal;
        for (uint8_t& x : image.a) x = static_cast<uint8_t>(frobenius_power(f, x, t));
        // The strict comparison keeps the smallest t when several images are equal.
        if (image.a < out.form.a) {
            out.form = std::move(image);
            best = t;
        }
    }
    out.to_form = identity_map(n);
    out.to_form.frobenius = best;
    // The map applies the automorphism before the scale, so d itself must be raised: (d * c)^(p^t)
    // = d^(p^t) * c^(p^t). The row factors 1 / d[pivot] are left out, as they do not change the
    // row space.
    for (int32_t j = 0; j < n; ++j) out.to_form.scale[j] = frobenius_power(f, d[j], best);

    out.block.assign(static_cast<std::size_t>(n), -1);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t root = cl.root[j];
        // The root's slot doubles as the memo of its class number, so blocks are numbered by their
        // first coordinate: roots 2, 1, 2 give blocks 0, 1, 0.
        if (out.block[root] < 0) out.block[root] = out.blocks++;
        out.block[j] = out.block[root];
    }
    return out;
}

}  // namespace linalg
