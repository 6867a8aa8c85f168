// Arithmetic of every field GF(q) the program supports, written out
// independently of it (the polynomials of the README), for tests that check
// maps and codes by their codewords.
#pragma once

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace testsupport {

// GF(p) by residues, GF(p^e) by polynomials modulo the program's polynomials.
struct Gf {
    int q = 2, p = 2, e = 1;
    std::vector<std::vector<int>> add, mul;
    explicit Gf(int q_) : q(q_) {
        p = 2;
        while (q % p != 0) ++p;
        e = 0;
        for (int x = q; x > 1; x /= p) ++e;
        // x^e = -(c0 + c1 x + ...): the README's polynomials.
        std::vector<int> poly;
        if (q == 4) poly = {1, 1};
        if (q == 8) poly = {1, 1, 0};
        if (q == 9) poly = {2, 1};
        if (q == 16) poly = {1, 1, 0, 0};
        if (q == 25) poly = {2, 1};
        if (q == 27) poly = {1, 2, 0};
        if (q == 32) poly = {1, 0, 1, 0, 0};
        if (q == 49) poly = {3, 1};
        if (q == 64) poly = {1, 1, 0, 0, 0, 0};
        auto digits = [&](int a) {
            std::vector<int> d(static_cast<std::size_t>(e));
            for (int i = 0; i < e; ++i, a /= p) d[i] = a % p;
            return d;
        };
        auto number = [&](const std::vector<int>& d) {
            int a = 0;
            for (int i = e - 1; i >= 0; --i) a = a * p + d[i];
            return a;
        };
        add.assign(q, std::vector<int>(q));
        mul.assign(q, std::vector<int>(q));
        for (int a = 0; a < q; ++a)
            for (int b = 0; b < q; ++b) {
                const auto da = digits(a), db = digits(b);
                std::vector<int> s(static_cast<std::size_t>(e));
                for (int i = 0; i < e; ++i) s[i] = (da[i] + db[i]) % p;
                add[a][b] = number(s);
                std::vector<int> prod(static_cast<std::size_t>(2 * e), 0);
                for (int i = 0; i < e; ++i)
                    for (int j = 0; j < e; ++j) prod[i + j] = (prod[i + j] + da[i] * db[j]) % p;
                for (int d = 2 * e - 2; d >= e; --d) {
                    const int top = prod[d];
                    prod[d] = 0;
                    for (int i = 0; i < e; ++i) prod[d - e + i] = ((prod[d - e + i] - top * poly[i]) % p + p) % p;
                }
                prod.resize(static_cast<std::size_t>(e));
                mul[a][b] = number(prod);
            }
    }
    int frob(int a, int t) const {
        for (int s = 0; s < t; ++s) {
            int r = 1;
            for (int i = 0; i < p; ++i) r = mul[r][a];
            a = r;
        }
        return a;
    }
};

// The rank of the rows of m over f (Gauss-Jordan elimination).
inline int rank(std::vector<std::vector<int>> m, const Gf& f) {
    const int n = m.empty() ? 0 : static_cast<int>(m[0].size());
    int r = 0;
    for (int c = 0; c < n && r < static_cast<int>(m.size()); ++c) {
        int piv = -1;
        for (int i = r; i < static_cast<int>(m.size()) && piv < 0; ++i)
            if (m[i][c] != 0) piv = i;
        if (piv < 0) continue;
        std::swap(m[r], m[piv]);
        int inv = 1;
        while (f.mul[m[r][c]][inv] != 1) ++inv;
        for (int& x : m[r]) x = f.mul[x][inv];
        for (int i = 0; i < static_cast<int>(m.size()); ++i) {
            if (i == r || m[i][c] == 0) continue;
            // m[i] -= m[i][c] m[r]: p - 1 times the multiple added.
            const int factor = m[i][c];
            for (int j = 0; j < n; ++j) {
                const int t = f.mul[factor][m[r][j]];
                for (int s = 1; s < f.p; ++s) m[i][j] = f.add[m[i][j]][t];
            }
        }
        ++r;
    }
    return r;
}

// Whether `word` lies in the row space of `rows`: the rank does not grow
// when it is added.
inline bool in_row_space(const std::vector<std::vector<int>>& rows, const std::vector<int>& word, const Gf& f) {
    std::vector<std::vector<int>> more = rows;
    more.push_back(word);
    return rank(more, f) == rank(rows, f);
}

// Every codeword spanned by `rows` (q^rows.size() combinations; small codes).
inline std::set<std::vector<int>> span(const std::vector<std::vector<int>>& rows, int n, const Gf& f) {
    std::set<std::vector<int>> words;
    std::vector<int> coef(rows.size(), 0);
    for (;;) {
        std::vector<int> w(static_cast<std::size_t>(n), 0);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int j = 0; j < n; ++j) w[j] = f.add[w[j]][f.mul[coef[r]][rows[r][j]]];
        words.insert(w);
        std::size_t r = 0;
        while (r < rows.size() && ++coef[r] == f.q) coef[r++] = 0;
        if (r == rows.size()) break;
    }
    return words;
}

// sum x_i conj(y_i), conj(a) = a^2 over GF(4) (the Hermitian form), a over
// the prime fields: the form of the hull of a code.
inline int hull_form(const std::vector<int>& x, const std::vector<int>& y, const Gf& f) {
    int s = 0;
    for (std::size_t j = 0; j < x.size(); ++j) s = f.add[s][f.mul[x[j]][f.q == 4 ? f.mul[y[j]][y[j]] : y[j]]];
    return s;
}

// A random [n, k] code (q = 2, 3 or 4) whose hull has dimension h at least:
// a random self-orthogonal code of dimension h and k - h random words
// orthogonal to it, each drawn until it is new.  Needs a self-orthogonal
// code of dimension h to exist at length n (2h <= n, and for GF(3) no
// h = 3 below length 7).
inline std::vector<std::vector<int>> code_with_hull(int k, int n, int h, const Gf& f, std::mt19937& rng) {
    auto random_word = [&] {
        std::vector<int> x(static_cast<std::size_t>(n));
        for (int& v : x) v = static_cast<int>(rng() % f.q);
        return x;
    };
    auto orthogonal_to = [&](const std::vector<std::vector<int>>& basis) {
        for (;;) {
            std::vector<int> x = random_word();
            bool ok = true;
            for (const auto& b : basis) ok = ok && hull_form(x, b, f) == 0;
            if (ok) return x;
        }
    };
    std::vector<std::vector<int>> m;
    while (static_cast<int>(m.size()) < h) {
        std::vector<int> x = orthogonal_to(m);
        if (hull_form(x, x, f) == 0 && !in_row_space(m, x, f)) m.push_back(x);
    }
    const std::vector<std::vector<int>> hull = m;
    while (static_cast<int>(m.size()) < k) {
        std::vector<int> x = orthogonal_to(hull);
        if (!in_row_space(m, x, f)) m.push_back(x);
    }
    return m;
}

// The rows of the binary extended quadratic residue code of a prime
// p = +-1 mod 8: the cyclic code of length p spanned by the shifts of one of
// the idempotents sum_{r in Q} x^r, 1 + that, the same over the
// non-residues, whichever spans (p + 1) / 2 dimensions (the codes of the
// residues and of the non-residues are equivalent), each row then extended
// by its parity.  Independent rows only; none for another p.
inline std::vector<std::vector<int>> extended_qr(int p) {
    const Gf f(2);
    std::vector<bool> residue(static_cast<std::size_t>(p), false);
    for (int x = 1; x < p; ++x) residue[static_cast<std::size_t>(x * x % p)] = true;
    for (int which = 0; which < 4; ++which) {
        std::vector<int> e(static_cast<std::size_t>(p));
        for (int i = 0; i < p; ++i) {
            const bool in = i != 0 && residue[static_cast<std::size_t>(i)] == (which < 2);
            e[static_cast<std::size_t>(i)] = (in ? 1 : 0) ^ (which % 2);
        }
        std::vector<std::vector<int>> rows;
        for (int s = 0; s < p; ++s) {
            std::vector<int> r(static_cast<std::size_t>(p) + 1, 0);
            for (int j = 0; j < p; ++j) r[static_cast<std::size_t>(j)] = e[static_cast<std::size_t>((j - s + p) % p)];
            for (int j = 0; j < p; ++j) r[static_cast<std::size_t>(p)] ^= r[static_cast<std::size_t>(j)];
            if (!in_row_space(rows, r, f)) rows.push_back(r);
        }
        if (static_cast<int>(rows.size()) == (p + 1) / 2) return rows;
    }
    return {};
}

// A quasi-cyclic code of `index` blocks of m = n / index coordinates: the
// m simultaneous cyclic shifts of each of `gens` random words (rows may be
// dependent).
inline std::vector<std::vector<int>> quasi_cyclic_code(int n, int index, int gens, const Gf& f, std::mt19937& rng) {
    const int m = n / index;
    std::vector<std::vector<int>> rows;
    for (int g = 0; g < gens; ++g) {
        std::vector<int> word(static_cast<std::size_t>(n));
        for (int& v : word) v = static_cast<int>(rng() % f.q);
        for (int s = 0; s < m; ++s) {
            std::vector<int> row(static_cast<std::size_t>(n));
            for (int b = 0; b < index; ++b)
                for (int j = 0; j < m; ++j) row[b * m + j] = word[b * m + (j - s + m) % m];
            rows.push_back(row);
        }
    }
    return rows;
}

// The image of a word under a monomial map: w'[perm[i]] = scale[i] * w[i]^(p^frob).
inline std::vector<int> map_image(const std::vector<int>& perm, const std::vector<int>& scale, int frob,
                                  const std::vector<int>& w, const Gf& f) {
    std::vector<int> out(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) out[perm[i]] = f.mul[scale[i]][f.frob(w[i], frob)];
    return out;
}

// A monomial map as the tests write it out, and the number of elements of
// the group some of them generate (by closure; groups up to a few million).
struct TestMap {
    std::vector<int> perm, scale;
    int frob = 0;
};

inline long long closure_size(const std::vector<TestMap>& gens, int n, const Gf& f) {
    auto key = [](const TestMap& m) {
        std::vector<int> k = m.perm;
        k.insert(k.end(), m.scale.begin(), m.scale.end());
        k.push_back(m.frob);
        return k;
    };
    TestMap id;
    for (int i = 0; i < n; ++i) id.perm.push_back(i);
    id.scale.assign(static_cast<std::size_t>(n), 1);
    std::set<std::vector<int>> seen{key(id)};
    std::vector<TestMap> todo{id};
    while (!todo.empty() && seen.size() < 3000000) {
        const TestMap x = todo.back();
        todo.pop_back();
        for (const TestMap& g : gens) {
            TestMap y;
            y.perm.resize(static_cast<std::size_t>(n));
            y.scale.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                y.perm[i] = g.perm[x.perm[i]];
                y.scale[i] = f.mul[g.scale[x.perm[i]]][f.frob(x.scale[i], g.frob)];
            }
            y.frob = (x.frob + g.frob) % f.e;
            if (seen.insert(key(y)).second) todo.push_back(y);
        }
    }
    return static_cast<long long>(seen.size());
}

}  // namespace testsupport
