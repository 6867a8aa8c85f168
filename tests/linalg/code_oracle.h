// Test oracles (header only, shared by the linalg and distance tests) for codes over the supported fields: arithmetic computed
// directly for prime q (tables only for prime powers), a plain Gaussian
// rank, all codewords by brute force, random generator matrices with the
// awkward features (zero columns, repeated columns, dependent rows).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <vector>

#include "records/code_matrix.h"
#include "records/field_tables.h"
#include "records/global_tables.h"

namespace oracle {

// Holds every prime below 64 and the prime powers 4, 8, 9, 16, 25, 27, 32, 49 and 64, so an
// element of each field fits in one byte.
inline const int kFields[] = {2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27,
                              29, 31, 32, 37, 41, 43, 47, 49, 53, 59, 61, 64};

using Rows = std::vector<std::vector<int>>;
using Word = std::vector<uint8_t>;

// The field that add, mul and inv work in. Functions with a parameter q still compute in cur_q, so
// use_field(q) with the same q must come first.
inline int cur_q = 0;
inline bool is_prime(int q) {
    for (int d = 2; d * d <= q; ++d)
        if (q % d == 0) return false;
    return q >= 2;
}

// Asks for the library's tables as well as setting cur_q, because add and mul read them when q is
// a prime power.
inline void use_field(int q) {
    records::field(q);
    cur_q = q;
}

inline int add(int a, int b) { return is_prime(cur_q) ? (a + b) % cur_q : records::field(cur_q).ADDQ[a][b]; }
inline int mul(int a, int b) { return is_prime(cur_q) ? (a * b) % cur_q : records::field(cur_q).MULQ[a][b]; }
// Searches for the b with a * b = 1. For a = 0 no b fits and the result is 0.
inline int inv(int a) {
    for (int b = 1; b < cur_q; ++b)
        if (mul(a, b) == 1) return b;
    return 0;
}

// Shifts the 0-based rows to the 1-based rows and columns of a CodeMatrix. k is set to the number
// of rows even when they are dependent. The caller frees the result, for example with release.
inline records::CodeMatrix matrix(int q, const Rows& rows) {
    records::CodeMatrix c;
    const int m = static_cast<int>(rows.size());
    const int n = m ? static_cast<int>(rows[0].size()) : 0;
    c = records::make_code_matrix(c, m, n, q);
    for (int r = 0; r < m; ++r)
        for (int j = 0; j < n; ++j) c.a[r + 1][j + 1] = static_cast<uint8_t>(rows[r][j]);
    c.k = m;
    return c;
}

// Frees the matrices a test made (their storage is owned by the records).
inline void release(std::initializer_list<records::CodeMatrix*> list) {
    for (records::CodeMatrix* c : list) *c = records::free_code_matrix(*c);
}

// Undoes the index shift of matrix. The row count comes from the caller, so a test can read just
// the first m rows.
inline Rows rows_of(const records::CodeMatrix& c, int m) {
    Rows r(m, std::vector<int>(c.n));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < c.n; ++j) r[i][j] = c.a[i + 1][j + 1];
    return r;
}

// Gauss-Jordan elimination on its own copy of the rows; r counts the pivots found so far and is
// also the row where the next one goes.
inline int rank(int q, Rows rows) {
    int r = 0;
    const int m = static_cast<int>(rows.size());
    const int n = m ? static_cast<int>(rows[0].size()) : 0;
    for (int c = 0; c < n && r < m; ++c) {
        int p = r;
        while (p < m && rows[p][c] == 0) ++p;
        if (p == m) continue;
        std::swap(rows[p], rows[r]);
        const int iv = inv(rows[r][c]);
        for (int j = 0; j < n; ++j) rows[r][j] = mul(rows[r][j], iv);
        for (int i = 0; i < m; ++i) {
            if (i == r || rows[i][c] == 0) continue;
            const int f = rows[i][c];
            // The additive inverse, found by search. Over GF(5) with f = 2 it is 3, and 2 + 3 * 1
            // = 0 clears the entry under a pivot of 1.
            int neg = 0;
            for (int x = 0; x < q; ++x)
                if (add(f, x) == 0) neg = x;
            for (int j = 0; j < n; ++j) rows[i][j] = add(rows[i][j], mul(neg, rows[r][j]));
        }
        ++r;
    }
    (void)q;
    return r;
}

// Counts through the coefficient vectors like an odometer: for q = 3 and two rows (0,0), (1,0),
// (2,0), (0,1) and so on, q^m in all. The set merges the repeats that dependent rows give.
inline std::set<Word> codewords(int q, const Rows& rows) {
    const int m = static_cast<int>(rows.size());
    const int n = m ? static_cast<int>(rows[0].size()) : 0;
    std::set<Word> out;
    std::vector<int> coef(m, 0);
    while (true) {
        Word v(n, 0);
        for (int i = 0; i < m; ++i)
            if (coef[i])
                for (int j = 0; j < n; ++j) v[j] = static_cast<uint8_t>(add(v[j], mul(coef[i], rows[i][j])));
        out.insert(v);
        int i = 0;
        while (i < m && ++coef[i] == q) coef[i++] = 0;
        if (i == m) break;
    }
    return out;
}

// Counts non-zero codewords by weight, one for each class of scalar multiples. The q - 1 multiples
// of a word share its weight, so the division is exact. Index 0 stays 0, and n must be at least
// the row length.
inline std::vector<uint64_t> projective_spectrum(int q, const Rows& rows, int n) {
    std::vector<uint64_t> s(n + 1, 0);
    for (const Word& v : codewords(q, rows)) {
        int w = 0;
        for (uint8_t x : v) w += x != 0;
        if (w > 0) ++s[w];
    }
    for (auto& x : s) x /= static_cast<uint64_t>(q - 1);
    return s;
}

// The zero code has no non-zero weight and gets n.
inline int min_distance(int q, const Rows& rows, int n) {
    const auto s = projective_spectrum(q, rows, n);
    for (int w = 1; w <= n; ++w)
        if (s[w]) return w;
    return n;
}

// Scales v so that its first non-zero entry is 1; over GF(5), (0,2,3) times 3 gives (0,1,4). The
// zero vector comes back unchanged.
inline Word normalise(int q, Word v) {
    for (uint8_t x : v)
        if (x != 0) {
            const int iv = inv(x);
            for (auto& y : v) y = static_cast<uint8_t>(mul(y, iv));
            break;
        }
    (void)q;
    return v;
}

// Entries are uniform; add and mul need use_field(q) first when awkward is set.
inline Rows random_rows(std::mt19937& g, int q, int k, int n, bool awkward) {
    std::uniform_int_distribution<int> el(0, q - 1);
    Rows r(k, std::vector<int>(n));
    for (auto& row : r)
        for (auto& x : row) x = el(g);
    if (awkward && n >= 3) {
        std::uniform_int_distribution<int> col(0, n - 1);
        const int z = col(g);
        for (auto& row : r) row[z] = 0;
        // b may hit the zero column z and overwrite it, and a = z makes a second zero column.
        const int a = col(g), b = col(g);
        for (auto& row : r) row[b] = row[a];
        // Done after the column changes, so the combined last row keeps the zero and repeated
        // columns. k >= 3 keeps it apart from the two rows it is built from.
        if (k >= 3 && el(g) % 2 == 0) {
            const int f = el(g);
            for (int j = 0; j < n; ++j) r[k - 1][j] = add(r[0][j], mul(f, r[1][j]));
        }
    }
    return r;
}

}  // namespace oracle
