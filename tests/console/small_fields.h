// Arithmetic of GF(p) and GF(4) (elements 0, 1, w, w^2 numbered 0..3;
// w^2 = w + 1) and the rank of a list of rows, written out independently
// of the program for the end-to-end tests that check its output.
#pragma once

#include <utility>
#include <vector>

namespace smallfield {

using Rows = std::vector<std::vector<int>>;

inline int fadd(int a, int b, int q) { return q == 4 ? (a ^ b) : (a + b) % q; }
inline int fmul(int a, int b, int q) {
    if (q != 4) return a * b % q;
    if (a == 0 || b == 0) return 0;
    return (a - 1 + b - 1) % 3 + 1;  // 1 = w^0, 2 = w^1, 3 = w^2
}
inline int fneg(int a, int q) { return q == 4 ? a : (q - a) % q; }
inline int finv(int a, int q) {
    for (int b = 1; b < q; ++b)
        if (fmul(a, b, q) == 1) return b;
    return 0;
}

inline int rank_of(Rows r, int q) {
    int rank = 0;
    const int n = r.empty() ? 0 : static_cast<int>(r[0].size());
    for (int c = 0; c < n && rank < static_cast<int>(r.size()); ++c) {
        int p = -1;
        for (int i = rank; i < static_cast<int>(r.size()); ++i)
            if (r[i][c] != 0) p = i;
        if (p < 0) continue;
        std::swap(r[p], r[rank]);
        const int inv = finv(r[rank][c], q);
        for (int& x : r[rank]) x = fmul(x, inv, q);
        for (int i = 0; i < static_cast<int>(r.size()); ++i) {
            if (i == rank || r[i][c] == 0) continue;
            const int f = fneg(r[i][c], q);
            for (int j = 0; j < n; ++j) r[i][j] = fadd(r[i][j], fmul(f, r[rank][j], q), q);
        }
        ++rank;
    }
    return rank;
}

// Do the rows a and b span the same space?
inline bool same_space(const Rows& a, const Rows& b, int q) {
    Rows both = a;
    both.insert(both.end(), b.begin(), b.end());
    const int ra = rank_of(a, q);
    return ra == rank_of(b, q) && ra == rank_of(both, q);
}

}  // namespace smallfield
