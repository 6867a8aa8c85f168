// Matrices that fall apart: equal columns (twins), several pieces, pieces
// that are copies of each other, zero rows and columns, with and without
// colours.  Brute force over all column permutations is the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "canon_fixture.h"

using namespace canontest;

namespace {

using Perm = std::vector<int>;  // 0-based column images

// A random matrix with structure: a block sum of small random pieces (some
// repeated), some columns doubled, maybe a zero row and a zero column, rows
// and columns shuffled; at most 8 columns.  Colours (1..k, every value
// used) when `coloured`.
Matrix structured(std::mt19937& rng, bool coloured, std::vector<int>& colours) {
    std::uniform_int_distribution<int> small(1, 3);
    std::bernoulli_distribution coin(0.4);
    std::vector<Matrix> blocks;
    int cols = 0;
    const int nblocks = small(rng);
    for (int b = 0; b < nblocks && cols < 6; ++b) {
        if (!blocks.empty() && coin(rng)) {
            blocks.push_back(blocks.back());
        } else {
            Matrix p = random_matrix(rng, small(rng), small(rng), 0.6);
            blocks.push_back(p);
        }
        cols += static_cast<int>(blocks.back()[0].size());
    }
    // Block sum.
    int m = 0, n = 0;
    for (const auto& p : blocks) {
        m += static_cast<int>(p.size());
        n += static_cast<int>(p[0].size());
    }
    Matrix a(m, std::vector<int>(n, 0));
    int r0 = 0, c0 = 0;
    for (const auto& p : blocks) {
        for (size_t i = 0; i < p.size(); ++i)
            for (size_t j = 0; j < p[0].size(); ++j) a[r0 + i][c0 + j] = p[i][j];
        r0 += static_cast<int>(p.size());
        c0 += static_cast<int>(p[0].size());
    }
    // Doubled columns, a zero column, a zero row.
    while (n < 8 && coin(rng)) {
        const int c = std::uniform_int_distribution<int>(0, n - 1)(rng);
        for (auto& row : a) row.push_back(row[c]);
        ++n;
    }
    if (n < 8 && coin(rng)) {
        for (auto& row : a) row.push_back(0);
        ++n;
    }
    if (coin(rng)) a.emplace_back(n, 0);
    a = permute(a, shuffled(rng, static_cast<int>(a.size())), shuffled(rng, n));
    colours.clear();
    if (coloured) {
        std::vector<int> raw(n);
        for (auto& c : raw) c = 1 + (coin(rng) ? 1 : 0);
        std::vector<int> used(raw);
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (int c : raw) colours.push_back(1 + static_cast<int>(std::lower_bound(used.begin(), used.end(), c) - used.begin()));
    }
    return a;
}

// Every colour-preserving column permutation that maps the rows onto
// themselves.
std::vector<Perm> brute_automorphisms(const Matrix& a, int n, const std::vector<int>& colours) {
    Perm perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    const auto base = row_multiset(a, perm);
    std::vector<Perm> all;
    do {
        if (preserves_colours(perm, colours) && row_multiset(a, perm) == base) all.push_back(perm);
    } while (std::next_permutation(perm.begin(), perm.end()));
    return all;
}

// The group the generators generate (closure under composition).
std::set<Perm> closure(const std::vector<Perm>& gens, int n) {
    Perm id(n);
    std::iota(id.begin(), id.end(), 0);
    std::set<Perm> group{id};
    std::vector<Perm> todo{id};
    while (!todo.empty()) {
        const Perm p = todo.back();
        todo.pop_back();
        for (const Perm& g : gens) {
            Perm q(n);
            for (int c = 0; c < n; ++c) q[c] = g[p[c]];
            if (group.insert(q).second) todo.push_back(q);
        }
    }
    return group;
}

// Orbit of each column (its least member) under a set of permutations.
std::vector<int> orbit_minima(const std::vector<Perm>& perms, int n) {
    std::vector<int> least(n);
    std::iota(least.begin(), least.end(), 0);
    for (const Perm& p : perms)
        for (int c = 0; c < n; ++c) {
            least[c] = std::min(least[c], p[c]);
        }
    // The permutations form a group: the least image is the orbit's least.
    return least;
}

// The search on its own, without looking for twins and pieces.
Result search_only(const Matrix& a, int n) {
    load(a, n);
    canon::canon_alloc(cz(), 30, 30);
    cz().canstatus = 0;
    canon::canon_search(cz(), 0);
    return collect(n);
}

}  // namespace

// Random structured matrices: the group order, the group the generators
// generate and the column orbits against brute force; invariance under row
// and column permutations; equal canonical forms (with the colours in
// canonical order) only for equivalent matrices.
TEST(CanonicalPieces, AgainstBruteForce) {
    std::mt19937 rng(1515);
    std::map<std::string, std::vector<std::vector<int>>> seen;  // form -> brute class
    int structured_cases = 0;
    for (int t = 0; t < 400; ++t) {
        std::vector<int> colours;
        const Matrix a = structured(rng, t % 3 == 2, colours);
        const int m = static_cast<int>(a.size());
        const int n = static_cast<int>(a[0].size());
        SCOPED_TRACE("case " + std::to_string(t));
        const Result res = run(a, n, colours);
        const std::vector<Perm> autos = brute_automorphisms(a, n, colours);
        ASSERT_EQ(res.autord, autos.size());
        ASSERT_EQ(res.autordtext, std::to_string(autos.size()));
        uint64_t prod = 1;
        for (int f : res.autfac) prod *= static_cast<uint64_t>(f);
        EXPECT_EQ(prod, res.autord);

        std::vector<Perm> gens;
        for (int g = 0; g < res.ngen; ++g) {
            Perm p(n);
            for (int c = 0; c < n; ++c) p[c] = res.gencol[g][c] - 1;
            ASSERT_TRUE(preserves_colours(p, colours)) << "generator " << g + 1;
            for (int r = 0; r < m; ++r)
                for (int c = 0; c < n; ++c)
                    ASSERT_EQ(a[res.genrow[g][r] - 1][p[c]], a[r][c]) << "generator " << g + 1;
            gens.push_back(p);
        }
        EXPECT_EQ(closure(gens, n).size(), autos.size());
        const std::vector<int> least = orbit_minima(autos, n);
        for (int c = 1; c <= n; ++c) EXPECT_EQ(cz().orbitrep[c], least[c - 1] == c - 1 ? 1 : 0) << c;
        int cells = 0;
        for (int i = 1; i <= cz().orbits.ncell; ++i) {
            const int* e = cz().orbits.elem + cz().orbits.start[i];
            for (int j = 0; j < cz().orbits.size[i]; ++j) EXPECT_EQ(least[e[j] - 1], least[e[0] - 1]);
            ++cells;
        }
        EXPECT_EQ(cells, static_cast<int>(std::set<int>(least.begin(), least.end()).size()));

        std::string key = res.canon;
        for (int j = 0; j < n; ++j) key += colours.empty() ? '-' : static_cast<char>('0' + colours[res.bestcol[j] - 1]);
        const auto brute = brute_canonical(a, n, colours);
        const auto [it, fresh] = seen.emplace(key, brute);
        if (!fresh) {
            EXPECT_EQ(it->second, brute) << "two inequivalent matrices share a canonical form";
        }

        const std::vector<int> rp = shuffled(rng, m), cp = shuffled(rng, n);
        std::vector<int> moved;
        for (int j : cp) moved.push_back(colours.empty() ? 0 : colours[j]);
        if (colours.empty()) moved.clear();
        const Result other = run(permute(a, rp, cp), n, moved);
        EXPECT_EQ(other.canon, res.canon);
        EXPECT_EQ(other.canhash, res.canhash);
        EXPECT_EQ(other.autordtext, res.autordtext);

        const Result plain = search_only(a, n);
        if (colours.empty() && plain.canon != res.canon) ++structured_cases;
    }
    // The cases really left the search: many got another form.
    EXPECT_GT(structured_cases, 50);
}

// A matrix of one piece without equal columns gets exactly the search's
// results.
TEST(CanonicalPieces, OnePieceWithoutTwinsIsTheSearchItself) {
    std::mt19937 rng(77);
    std::vector<Matrix> mats;
    for (int p : {2, 3, 5}) {
        // Points and lines of the projective plane of order p.
        Matrix a;
        std::vector<std::vector<int>> pts;
        for (int x = 0; x < p; ++x)
            for (int y = 0; y < p; ++y) pts.push_back({x, y, 1});
        for (int x = 0; x < p; ++x) pts.push_back({x, 1, 0});
        pts.push_back({1, 0, 0});
        for (const auto& l : pts) {
            std::vector<int> row;
            for (const auto& q : pts) row.push_back((l[0] * q[0] + l[1] * q[1] + l[2] * q[2]) % p == 0 ? 1 : 0);
            a.push_back(row);
        }
        mats.push_back(a);
    }
    while (mats.size() < 40) {
        Matrix a = random_matrix(rng, 6, 7, 0.5);
        a.emplace_back(7, 1);  // one piece
        std::set<std::vector<int>> cols;
        for (int c = 0; c < 7; ++c) {
            std::vector<int> col;
            for (const auto& row : a) col.push_back(row[c]);
            cols.insert(col);
        }
        if (cols.size() == 7) mats.push_back(a);
    }
    for (const auto& a : mats) {
        const int n = static_cast<int>(a[0].size());
        const Result plain = search_only(a, n);
        EXPECT_EQ(run(a, n), plain);
    }
}

// No rows: every column is a piece of its own, and the columns of one
// colour are all equal.
TEST(CanonicalPieces, MatrixWithoutRows) {
    const Result plain = run({}, 5);
    EXPECT_EQ(plain.autordtext, "120");
    EXPECT_EQ(plain.autfac, (std::vector<int>{2, 3, 4, 5}));
    const Result coloured = run({}, 5, {2, 1, 2, 1, 2});
    EXPECT_EQ(coloured.autordtext, "12");  // 2! * 3!
    EXPECT_EQ(coloured.bestcol, (std::vector<int>{2, 4, 1, 3, 5}));  // colour 1 first
    for (int g = 0; g < coloured.ngen; ++g)
        EXPECT_TRUE(preserves_colours(std::vector<int>{coloured.gencol[g][0] - 1, coloured.gencol[g][1] - 1,
                                                       coloured.gencol[g][2] - 1, coloured.gencol[g][3] - 1,
                                                       coloured.gencol[g][4] - 1},
                                      {2, 1, 2, 1, 2}));
}
