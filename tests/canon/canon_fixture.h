// Helpers of the canonical-form tests: loading a matrix (and colours) into
// canmat, running the canonical form and collecting its results, and brute
// force over column permutations for small matrices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "canon/canmat.h"
#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/search.h"
#include "canon/workspace.h"

namespace canontest {

using Matrix = std::vector<std::vector<int>>;  // rows of 0/1 entries

inline void load(const Matrix& a, int ncols, const std::vector<int>& colours = {}) {
    const int m = static_cast<int>(a.size());
    canon::canmat = records::make_code_matrix(canon::canmat, m, ncols, 2);
    for (int r = 1; r <= m; ++r)
        for (int c = 1; c <= ncols; ++c) canon::canmat.a[r][c] = static_cast<uint8_t>(a[r - 1][c - 1]);
    canon::havecolours = colours.empty() ? 0 : 1;
    if (!colours.empty()) {
        canon::colourtab = records::make_int_matrix(canon::colourtab, 1, ncols, 2);
        for (int c = 1; c <= ncols; ++c) canon::colourtab.a[0][c] = colours[c - 1];
    }
}

struct Result {
    std::string canon;  // canonical matrix, rows separated by '|'
    uint32_t canhash = 0;
    uint64_t autord = 0;
    std::string autordtext;  // the exact order as printed
    std::vector<int> autfac;
    int ngen = 0;
    std::vector<std::vector<int>> gencol, genrow;
    std::vector<int> bestcol, bestrow;
    bool operator==(const Result&) const = default;
};

// The results of the last search over canmat with ncols columns.
inline Result collect(int ncols) {
    Result res;
    const int m = canon::canmat.m;
    for (int i = 1; i <= m; ++i) {
        for (int j = 1; j <= ncols; ++j)
            res.canon += static_cast<char>('0' + canon::canmat.a[canon::bestrow.elem[i]][canon::bestcol.elem[j]]);
        res.canon += '|';
    }
    res.canhash = canon::canhash;
    res.autord = canon::autord;
    res.autordtext = canon::autord_text();
    for (int i = 1; i <= canon::nautfac; ++i) res.autfac.push_back(canon::autfac[i]);
    res.ngen = canon::ngen;
    for (int g = 1; g <= canon::ngen; ++g) {
        res.gencol.emplace_back(canon::gencol[g] + 1, canon::gencol[g] + 1 + ncols);
        res.genrow.emplace_back(canon::genrow[g] + 1, canon::genrow[g] + 1 + m);
    }
    res.bestcol.assign(canon::bestcol.elem + 1, canon::bestcol.elem + 1 + ncols);
    res.bestrow.assign(canon::bestrow.elem + 1, canon::bestrow.elem + 1 + m);
    return res;
}

inline Result run(const Matrix& a, int ncols, const std::vector<int>& colours = {}) {
    load(a, ncols, colours);
    canon::canonical_form(canon::havecolours);
    return collect(ncols);
}

inline Matrix random_matrix(std::mt19937& rng, int m, int n, double density) {
    std::bernoulli_distribution bit(density);
    Matrix a(m, std::vector<int>(n));
    for (auto& row : a)
        for (auto& v : row) v = bit(rng) ? 1 : 0;
    return a;
}

// b[i][j] = a[rp[i]][cp[j]] (0-based permutations); colours follow columns.
inline Matrix permute(const Matrix& a, const std::vector<int>& rp, const std::vector<int>& cp) {
    Matrix b(a.size(), std::vector<int>(cp.size()));
    for (size_t i = 0; i < rp.size(); ++i)
        for (size_t j = 0; j < cp.size(); ++j) b[i][j] = a[rp[i]][cp[j]];
    return b;
}

inline std::vector<int> shuffled(std::mt19937& rng, int k) {
    std::vector<int> p(k);
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

// Sorted multiset of rows after placing column c at position pos[c].
inline std::vector<std::vector<int>> row_multiset(const Matrix& a, const std::vector<int>& perm) {
    std::vector<std::vector<int>> rows;
    for (const auto& r : a) {
        std::vector<int> x(perm.size());
        for (size_t c = 0; c < perm.size(); ++c) x[perm[c]] = r[c];
        rows.push_back(x);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline bool preserves_colours(const std::vector<int>& perm, const std::vector<int>& colours) {
    if (colours.empty()) return true;
    for (size_t c = 0; c < perm.size(); ++c)
        if (colours[perm[c]] != colours[c]) return false;
    return true;
}

// Number of colour-preserving column permutations mapping the rows onto
// themselves.
inline uint64_t brute_group_order(const Matrix& a, int n, const std::vector<int>& colours = {}) {
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    const auto base = row_multiset(a, perm);
    uint64_t count = 0;
    do {
        if (preserves_colours(perm, colours) && row_multiset(a, perm) == base) ++count;
    } while (std::next_permutation(perm.begin(), perm.end()));
    return count;
}

// A representative of the class of a under row and colour-preserving column
// permutations: the least sorted row multiset over all column orders, with
// the colours placed alongside.
inline std::vector<std::vector<int>> brute_canonical(const Matrix& a, int n, const std::vector<int>& colours = {}) {
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::vector<std::vector<int>> best;
    bool have = false;
    do {
        auto rows = row_multiset(a, perm);
        std::vector<int> col(n, 0);
        for (int c = 0; c < n; ++c) col[perm[c]] = colours.empty() ? 0 : colours[c];
        rows.insert(rows.begin(), col);
        if (!have || rows < best) {
            best = rows;
            have = true;
        }
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

}  // namespace canontest
