// Helpers of the canonical-form tests: the tests' canoniser and input
// matrix, loading a matrix (and colours) into it, running the canonical form
// and collecting its results, and brute force over column permutations for
// small matrices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "records/code_matrix.h"
#include "records/int_matrix.h"

namespace canontest {

using Matrix = std::vector<std::vector<int>>;  // rows of 0/1 entries

// The canoniser of the tests, the matrix they canonise, and its colours
// (row 0 of colourtab, used when havecolours is 1).
inline canon::Canoniser& cz() {
    static canon::Canoniser c;
    static const bool set = [] {
        const char* rules = std::getenv("EQ_SEARCH_RULES");
        if (rules != nullptr) c.rules = std::atoi(rules);
        return true;
    }();
    (void)set;
    return c;
}
inline records::CodeMatrix& mat() {
    static records::CodeMatrix m;
    return m;
}
inline records::IntMatrix& colourtab() {
    static records::IntMatrix t;
    return t;
}
inline int32_t& havecolours() {
    static int32_t h = 0;
    return h;
}

// Canonises mat(), with the colours when coloured = 1.
inline canon::CanonResult canonical_form(int32_t coloured) {
    static const int32_t none[1] = {0};
    const int32_t* colours = coloured != 1 ? nullptr : (mat().n > 0 ? colourtab().a[0] : none);
    return canon::canonise(cz(), mat(), colours);
}

inline void load(const Matrix& a, int ncols, const std::vector<int>& colours = {}) {
    const int m = static_cast<int>(a.size());
    mat() = records::make_code_matrix(mat(), m, ncols, 2);
    for (int r = 1; r <= m; ++r)
        for (int c = 1; c <= ncols; ++c) mat().a[r][c] = static_cast<uint8_t>(a[r - 1][c - 1]);
    havecolours() = colours.empty() ? 0 : 1;
    canon::set_dense(cz(), mat());
    if (!colours.empty()) {
        colourtab() = records::make_int_matrix(colourtab(), 1, ncols, 2);
        for (int c = 1; c <= ncols; ++c) colourtab().a[0][c] = colours[c - 1];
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

// The results of the last search over mat() with ncols columns.
inline Result collect(int ncols) {
    Result res;
    const int m = mat().m;
    for (int i = 1; i <= m; ++i) {
        for (int j = 1; j <= ncols; ++j)
            res.canon += static_cast<char>('0' + mat().a[cz().bestrow.elem[i]][cz().bestcol.elem[j]]);
        res.canon += '|';
    }
    res.canhash = cz().canhash;
    res.autord = cz().autord;
    res.autordtext = canon::autord_text(cz());
    for (int i = 1; i <= cz().nautfac; ++i) res.autfac.push_back(cz().autfac[i]);
    res.ngen = cz().ngen;
    for (int g = 1; g <= cz().ngen; ++g) {
        res.gencol.emplace_back(cz().gencol[g] + 1, cz().gencol[g] + 1 + ncols);
        res.genrow.emplace_back(cz().genrow[g] + 1, cz().genrow[g] + 1 + m);
    }
    res.bestcol.assign(cz().bestcol.elem + 1, cz().bestcol.elem + 1 + ncols);
    res.bestrow.assign(cz().bestrow.elem + 1, cz().bestrow.elem + 1 + m);
    return res;
}

inline Result run(const Matrix& a, int ncols, const std::vector<int>& colours = {}) {
    load(a, ncols, colours);
    canonical_form(havecolours());
    return collect(ncols);
}

// Checks the facts every completed search must satisfy.
inline void expect_consistent(const Result& res, const Matrix& a, int n) {
    uint64_t prod = 1;
    bool fits = true;
    for (int f : res.autfac) {
        fits = fits && prod <= UINT64_MAX / static_cast<uint64_t>(f);
        prod *= static_cast<uint64_t>(f);
    }
    EXPECT_EQ(res.autord, prod);
    // The printed order is the same number while it fits in 64 bits.
    if (fits) {
        EXPECT_EQ(res.autordtext, std::to_string(prod));
    }
    const int m = static_cast<int>(a.size());
    for (int g = 0; g < res.ngen; ++g) {
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(a[res.genrow[g][r] - 1][res.gencol[g][c] - 1], a[r][c]) << "generator " << g + 1;
    }
    EXPECT_EQ(cz().canstatus, 0);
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
