// The families on which canonical-form searches struggle (bench/families.h),
// at small sizes: known group orders, one form for permuted copies, and
// different forms for structures known to differ.
#include "families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "canon_fixture.h"

using namespace canontest;

namespace {

families::Graph complete4() {
    families::Graph g;
    g.v = 4;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) g.edges.push_back({a, b});
    return g;
}

families::Graph k33() {
    families::Graph g;
    g.v = 6;
    for (int a = 0; a < 3; ++a)
        for (int b = 3; b < 6; ++b) g.edges.push_back({a, b});
    return g;
}

// The Cayley table of a group of order n given by its product.
families::Square group_square(int n, const std::function<int(int, int)>& op) {
    families::Square l(n, std::vector<int>(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) l[r][c] = op(r, c);
    return l;
}

Matrix lsg(const families::Square& l) {
    return families::dense<int>(families::adjacency(families::latin_square_graph(l)));
}

struct Case {
    std::string name;
    families::Sparse a;
    const char* order;
};

// Runs a and two permuted copies of it: one canonical form, the expected
// group order, and generators that are automorphisms.
void expect_known(const Case& c, std::mt19937& rng) {
    SCOPED_TRACE(c.name);
    const Matrix a = families::dense<int>(c.a);
    const int n = c.a.cols;
    const Result base = run(a, n);
    EXPECT_EQ(base.autordtext, c.order);
    expect_consistent(base, a, n);
    for (int trial = 0; trial < 2; ++trial) {
        const Matrix b = permute(a, shuffled(rng, c.a.rows), shuffled(rng, n));
        const Result res = run(b, n);
        EXPECT_EQ(res.canon, base.canon);
        EXPECT_EQ(res.canhash, base.canhash);
        EXPECT_EQ(res.autordtext, c.order);
        expect_consistent(res, b, n);
    }
}

}  // namespace

// Orders that follow from the structure: a CFI graph over a connected base
// graph G, in either form, has |Aut(G)| 2^(|E| - |V| + 1) automorphisms
// (the prism of k rungs: |Aut(G)| = 4k, 48 for the cube; the compact form
// over K4 has more, 576, and is left out); the Latin square
// graph of Z_p (p >= 5 prime) has the 6 p^2 (p - 1) autoparatopisms of the
// group's table; the Steiner triple systems of 7 and 9 points are the Fano
// plane (168) and the affine plane of order 3 (432).  nauty's dreadnaut
// finds the same orders for these very matrices.
TEST(HardFamilies, KnownGroupOrders) {
    std::mt19937 rng(2512);
    const std::vector<Case> cases = {
        {"CFI over K4", families::cfi(complete4(), false), "192"},
        {"CFI over Petersen", families::cfi(families::petersen(), false), "7680"},
        {"CFI over the cube", families::cfi(families::prism(4), false), "1536"},
        {"CFI over K33", families::cfi(k33(), false), "1152"},
        {"CFI over the 3x3 torus", families::cfi(families::torus_grid(3), false), "73728"},
        {"compact CFI over Petersen", families::cfi_compact(families::petersen(), false), "7680"},
        {"Miyazaki's graph of 3 rungs", families::cfi_compact(families::prism(3), false), "192"},
        {"Miyazaki's graph of 4 rungs (the cube)", families::cfi_compact(families::prism(4), false), "1536"},
        {"Miyazaki's graph of 6 rungs", families::cfi_compact(families::prism(6), false), "3072"},
        {"compact CFI over the 3x3 torus", families::cfi_compact(families::torus_grid(3), false), "73728"},
        {"Latin square graph of Z5",
         families::adjacency(families::latin_square_graph(families::cyclic_square(5))), "600"},
        {"Latin square graph of Z7",
         families::adjacency(families::latin_square_graph(families::cyclic_square(7))), "1764"},
        {"STS(7)", families::steiner_random(7, 1), "168"},
        {"STS(9)", families::steiner_random(9, 1), "432"},
        {"Bose STS(9)", families::steiner_bose(9), "432"},
    };
    for (const auto& c : cases) expect_known(c, rng);
}

// Random members of every family: their orders as nauty's dreadnaut finds
// them for these very matrices (the generators are deterministic).
TEST(HardFamilies, RandomMembersKeepTheirFormAndOrder) {
    std::mt19937 rng(4711);
    const std::vector<Case> cases = {
        {"CFI over a random cubic graph, seed 1", families::cfi(families::random_regular(16, 3, 1), false), "512"},
        {"CFI over a random cubic graph, seed 2", families::cfi(families::random_regular(16, 3, 2), false), "1024"},
        {"compact CFI over the same graphs", families::cfi_compact(families::random_regular(16, 3, 1), false), "512"},
        {"compact CFI, seed 2", families::cfi_compact(families::random_regular(16, 3, 2), false), "1024"},
        {"Latin square graph, order 7, seed 1",
         families::adjacency(families::latin_square_graph(families::random_square(7, 1))), "2"},
        {"Latin square graph, order 7, seed 3",
         families::adjacency(families::latin_square_graph(families::random_square(7, 3))), "4"},
        {"Latin square graph, order 8, seed 1",
         families::adjacency(families::latin_square_graph(families::random_square(8, 1))), "1"},
        {"random STS(13)", families::steiner_random(13, 1), "6"},
        {"random STS(15), seed 1", families::steiner_random(15, 1), "2"},
        {"random STS(15), seed 2", families::steiner_random(15, 2), "1"},
        {"random STS(19)", families::steiner_random(19, 1), "1"},
        {"Bose STS(15)", families::steiner_bose(15), "60"},
        {"Bose STS(21)", families::steiner_bose(21), "126"},
        {"random cubic graph on 40 vertices", families::incidence(families::random_regular(40, 3, 1)), "1"},
        {"random sparse 30 x 30, seed 2", families::random_sparse(30, 30, 3, 2), "1"},
        // Two equal rows each: the group acts on the columns and takes the
        // rows as a multiset, so it is half of what dreadnaut counts (2
        // and 12) on the bipartite graph, where the rows may be exchanged.
        {"random sparse 30 x 30, seed 1", families::random_sparse(30, 30, 3, 1), "1"},
        {"random sparse 30 x 30, seed 3", families::random_sparse(30, 30, 3, 3), "6"},
    };
    for (const auto& c : cases) expect_known(c, rng);
}

// Structures known to be different get different forms: a twisted CFI
// graph is not isomorphic to the untwisted one over the same connected base
// graph, and the Latin square graphs of the five groups of order 8 are
// pairwise non-isomorphic.
TEST(HardFamilies, SeparatesTwistedCfiAndTheGroupsOfOrderEight) {
    const std::vector<families::Graph> bases = {complete4(), families::petersen(), families::prism(5),
                                                families::random_regular(20, 3, 7)};
    for (const auto& g : bases) {
        const families::Sparse plain = families::cfi(g, false);
        const families::Sparse twisted = families::cfi(g, true);
        const Result a = run(families::dense<int>(plain), plain.cols);
        const Result b = run(families::dense<int>(twisted), twisted.cols);
        EXPECT_NE(a.canon, b.canon) << "base graph on " << g.v << " vertices";
        const families::Sparse compact = families::cfi_compact(g, false);
        const families::Sparse compact_twisted = families::cfi_compact(g, true);
        EXPECT_NE(run(families::dense<int>(compact), compact.cols).canon,
                  run(families::dense<int>(compact_twisted), compact_twisted.cols).canon)
            << "compact, base graph on " << g.v << " vertices";
    }
    // Quaternions +-1, +-i, +-j, +-k as 4 s + u (s the sign bit, u = 0..3
    // for 1, i, j, k).
    auto quaternion = [](int x, int y) {
        static const int unit[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
        static const int sign[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 0, 1, 1}};
        const int u = x & 3, v = y & 3;
        return 4 * ((x >> 2) ^ (y >> 2) ^ sign[u][v]) + unit[u][v];
    };
    // The dihedral group r^i s^j as i + 4 j: (r^a s^b)(r^c s^d) = r^(a + (-1)^b c) s^(b + d).
    auto dihedral = [](int x, int y) {
        const int a = x & 3, b = x >> 2, c = y & 3, d = y >> 2;
        return ((b == 0 ? a + c : a - c + 4) & 3) + 4 * (b ^ d);
    };
    const std::vector<families::Square> groups = {
        group_square(8, [](int x, int y) { return (x + y) % 8; }),
        group_square(8, [](int x, int y) { return ((x >> 1) + (y >> 1)) % 4 * 2 + ((x ^ y) & 1); }),
        group_square(8, [](int x, int y) { return x ^ y; }),
        group_square(8, dihedral),
        group_square(8, quaternion),
    };
    std::set<std::string> forms;
    for (const auto& l : groups) forms.insert(run(lsg(l), 64).canon);
    EXPECT_EQ(forms.size(), groups.size());
}

// The generators make what they say: Latin squares, Steiner triple systems
// (every pair of points in exactly one block) and simple connected regular
// graphs.
TEST(HardFamilies, GeneratorsMakeWhatTheySay) {
    for (int n : {5, 8, 13}) {
        const families::Square l = families::random_square(n, 9);
        for (int i = 0; i < n; ++i) {
            std::set<int> row, col;
            for (int j = 0; j < n; ++j) {
                row.insert(l[i][j]);
                col.insert(l[j][i]);
            }
            EXPECT_EQ(row.size(), static_cast<size_t>(n));
            EXPECT_EQ(col.size(), static_cast<size_t>(n));
        }
    }
    for (const families::Sparse& s : {families::steiner_random(19, 4), families::steiner_random(31, 5),
                                      families::steiner_bose(27)}) {
        const int v = s.cols;
        std::vector<int> covered(v * v, 0);
        for (const auto& b : s.ones) {
            ASSERT_EQ(b.size(), 3u);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (i != j) ++covered[b[i] * v + b[j]];
        }
        for (int x = 0; x < v; ++x)
            for (int y = 0; y < v; ++y) EXPECT_EQ(covered[x * v + y], x == y ? 0 : 1) << x << " " << y;
    }
    const families::Graph g = families::random_regular(50, 4, 3);
    std::set<std::pair<int, int>> edges;
    std::vector<int> degree(g.v, 0);
    for (const auto& e : g.edges) {
        EXPECT_NE(e[0], e[1]);
        EXPECT_TRUE(edges.insert({std::min(e[0], e[1]), std::max(e[0], e[1])}).second);
        ++degree[e[0]];
        ++degree[e[1]];
    }
    for (int d : degree) EXPECT_EQ(d, 4);
    // The compact CFI graph over a cubic graph: four middles of each base
    // vertex, two ends of each base edge; an end meets two middles at each
    // of its base edge's vertices, a middle one end of each of its edges.
    const families::Sparse mz = families::cfi_compact(families::prism(7), false);
    ASSERT_EQ(mz.rows, 2 * 21);
    ASSERT_EQ(mz.cols, 4 * 14);
    std::vector<int> middle_ends(mz.cols, 0);
    for (const auto& r : mz.ones) {
        EXPECT_EQ(r.size(), 4u);
        for (int c : r) ++middle_ends[c];
    }
    for (int c : middle_ends) EXPECT_EQ(c, 3);
    // Hadamard matrices: entries +-1 and orthogonal rows; the equivalence
    // matrix has n ones in each of its 2n rows and columns, and a renumbered
    // copy is another matrix of the same form.
    for (const families::Signs& h :
         {families::paley_hadamard(19), families::sylvester_hadamard(4),
          families::kronecker(families::paley_hadamard(11), families::sylvester_hadamard(2))}) {
        const int n = static_cast<int>(h.size());
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) {
                int dot = 0;
                for (int j = 0; j < n; ++j) {
                    ASSERT_EQ(std::abs(h[i][j]), 1);
                    dot += h[i][j] * h[k][j];
                }
                EXPECT_EQ(dot, i == k ? n : 0) << i << " " << k;
            }
        const families::Sparse a = families::hadamard_incidence(h);
        ASSERT_EQ(a.rows, 2 * n);
        std::vector<int> colones(2 * n, 0);
        for (const auto& r : a.ones) {
            EXPECT_EQ(r.size(), static_cast<size_t>(n));
            for (int c : r) ++colones[c];
        }
        for (int c : colones) EXPECT_EQ(c, n);
        const families::Sparse b = families::relabel(a, 7);
        EXPECT_NE(a.ones, b.ones);
        EXPECT_EQ(run(families::dense<int>(b), b.cols).canon, run(families::dense<int>(a), a.cols).canon);
    }
}

// Hadamard equivalence: the orders of the groups of pairs of signed
// permutations (P, Q) with P H Q^T = H.  Paley's matrices of order p + 1
// (p prime, 3 mod 4): 2 |M12| at order 12 and p (p^2 - 1) beyond (Kantor);
// Sylvester's of order 2^k (k >= 3): 2^(2k+1) |GL(k, 2)|; the Kronecker
// product of Paley's of order 12 with Sylvester's of order 2 as bliss finds
// it for this very matrix.  Each with two permuted copies: one form.  And
// matrices of different groups get different forms: Paley's of order 24
// and the product of order 24.
TEST(HardFamilies, HadamardEquivalence) {
    std::mt19937 rng(4096);
    const families::Signs h12 = families::paley_hadamard(11);
    const families::Sparse product = families::hadamard_incidence(families::kronecker(h12, families::sylvester_hadamard(1)));
    const std::vector<Case> cases = {
        {"Paley 12", families::hadamard_incidence(h12), "190080"},
        {"Paley 20", families::hadamard_incidence(families::paley_hadamard(19)), "6840"},
        {"Paley 24", families::hadamard_incidence(families::paley_hadamard(23)), "12144"},
        {"Paley 32", families::hadamard_incidence(families::paley_hadamard(31)), "29760"},
        {"Sylvester 8", families::hadamard_incidence(families::sylvester_hadamard(3)), "21504"},
        {"Sylvester 16", families::hadamard_incidence(families::sylvester_hadamard(4)), "10321920"},
        {"Paley 12 x Sylvester 2", product, "760320"},
    };
    for (const auto& c : cases) expect_known(c, rng);
    const Result paley24 = run(families::dense<int>(cases[2].a), cases[2].a.cols);
    const Result prod = run(families::dense<int>(product), product.cols);
    EXPECT_NE(paley24.canon, prod.canon);
}

// Leaves kept to be met again (canon/search.cpp) only prune: on CFI graphs
// over random cubic graphs whose searches meet kept leaves, the same form
// and the same order with them and without them, the order |E| - |V| + 1
// powers of 2 (the base graphs have no automorphism but the identity), and
// permuted copies of one form.
TEST(HardFamilies, KeptLeavesChangeNoFormAndNoGroup) {
    std::mt19937 rng(2718);
    struct Base {
        int v;
        uint32_t seed;
        bool twisted;
    };
    const std::vector<Base> bases = {{20, 56, true}, {30, 16, true}, {30, 36, true}, {40, 5, false}, {40, 9, false}};
    const int32_t kept = cz().keep_leaves;
    int met = 0;
    for (const Base& b : bases) {
        const families::Sparse s = families::cfi(families::random_regular(b.v, 3, b.seed), b.twisted);
        SCOPED_TRACE(std::to_string(b.v) + " vertices, seed " + std::to_string(b.seed));
        const Matrix a = families::dense<int>(s);
        const std::string order = std::to_string(uint64_t{1} << (3 * b.v / 2 - b.v + 1));
        cz().keep_leaves = 0;
        const Result without = run(a, s.cols);
        cz().keep_leaves = 1;
        const Result with = run(a, s.cols);
        met += cz().leaves.met;
        EXPECT_EQ(with.canon, without.canon);
        EXPECT_EQ(with.autordtext, order);
        EXPECT_EQ(without.autordtext, order);
        expect_consistent(with, a, s.cols);
        for (int trial = 0; trial < 2; ++trial) {
            const Matrix p = permute(a, shuffled(rng, s.rows), shuffled(rng, s.cols));
            const Result r = run(p, s.cols);
            met += cz().leaves.met;
            EXPECT_EQ(r.canon, with.canon);
            EXPECT_EQ(r.autordtext, order);
            expect_consistent(r, p, s.cols);
        }
    }
    cz().keep_leaves = kept;
    // Under the rules of this version's forms the pool meets kept leaves
    // (the earlier rules keep none).
    if (cz().rules == canon::SEARCH_RULES_TRACE) {
        EXPECT_GT(met, 0);
    }
}

// The paths the search follows from a node below a candidate of the top
// level, in search of an automorphism (canoniser setting `dives`), the
// automorphisms it keeps only to prune (`keep_pruners`) and the nodes that
// match only the first path which it leaves (`first_only_limit`) only
// decide in which order the search proves what it proves and what it
// skips: with none, one and three paths, with and without the pruners,
// with and without leaving those nodes, the same form and group order,
// generators that are automorphisms, and one form for permuted copies.
// The pool: Miyazaki's graphs of 5 to 12 rungs (their group has order
// 4k 2^(k+1)) and twisted ones, CFI graphs over tori and random cubic
// graphs, and matrices of Hadamard equivalence, on which the paths find
// automorphisms, automorphisms that merge no orbits turn up, and nodes
// that match only the first path are left.
TEST(HardFamilies, SearchSettingsChangeNoFormAndNoGroup) {
    std::mt19937 rng(1414);
    struct Member {
        std::string name;
        families::Sparse a;
        std::string order;  // empty: not checked
    };
    std::vector<Member> pool;
    for (int k : {5, 8, 12}) {
        const std::string order = std::to_string(uint64_t{4} * k << (k + 1));
        pool.push_back({"Miyazaki " + std::to_string(k), families::cfi_compact(families::prism(k), false), order});
        pool.push_back({"twisted Miyazaki " + std::to_string(k), families::cfi_compact(families::prism(k), true), ""});
    }
    pool.push_back({"CFI over the 4x4 torus", families::cfi(families::torus_grid(4), false), ""});
    for (uint32_t seed : {3u, 4u})
        pool.push_back({"CFI over a random cubic graph, seed " + std::to_string(seed),
                        families::cfi(families::random_regular(30, 3, seed), seed == 4u), ""});
    pool.push_back({"Paley's Hadamard matrix of order 12", families::hadamard_incidence(families::paley_hadamard(11)),
                    "190080"});
    pool.push_back({"a Kronecker product of order 24",
                    families::relabel(families::hadamard_incidence(families::kronecker(
                                          families::paley_hadamard(11), families::sylvester_hadamard(1))),
                                      5),
                    ""});
    // Paley's 12 x Paley's 12 in a numbering where most of the tree matches
    // only the first path: its group is Aut(H12) squared (bliss agrees).
    // The earlier forms' rules take minutes over it without the paths.
    if (cz().rules == canon::SEARCH_RULES_TRACE) {
        pool.push_back({"the Kronecker product of order 144, renumbered",
                        families::relabel(families::hadamard_incidence(families::kronecker(
                                              families::paley_hadamard(11), families::paley_hadamard(11))),
                                          901),
                        std::to_string(uint64_t{190080} * 190080)});
    }
    struct Setting {
        int32_t dives;
        int32_t pruners;
        int32_t first_only;
    };
    const Setting kept{cz().dives, cz().keep_pruners, cz().first_only_limit};
    auto set = [](Setting s) {
        cz().dives = s.dives;
        cz().keep_pruners = s.pruners;
        cz().first_only_limit = s.first_only;
    };
    int hits = 0, pruners = 0, left = 0;
    for (const Member& m : pool) {
        SCOPED_TRACE(m.name);
        const Matrix a = families::dense<int>(m.a);
        const int n = m.a.cols;
        set({0, 0, 0});
        const Result none = run(a, n);
        if (!m.order.empty()) {
            EXPECT_EQ(none.autordtext, m.order);
        }
        for (Setting s : {Setting{1, 0, 0}, Setting{3, 0, 0}, Setting{0, 1, 0}, Setting{1, 1, 0}, Setting{0, 0, 4},
                          Setting{1, 1, 4}, Setting{1, 1, 64}}) {
            set(s);
            const std::string what = std::to_string(s.dives) + " paths, pruners " + std::to_string(s.pruners) +
                                     ", first-only limit " + std::to_string(s.first_only);
            const Result r = run(a, n);
            hits += cz().dive_hits;
            pruners += cz().npruners;
            left += cz().first_only_left;
            EXPECT_EQ(r.canon, none.canon) << what;
            EXPECT_EQ(r.autordtext, none.autordtext) << what;
            expect_consistent(r, a, n);
            const Matrix b = permute(a, shuffled(rng, m.a.rows), shuffled(rng, n));
            const Result rb = run(b, n);
            hits += cz().dive_hits;
            pruners += cz().npruners;
            left += cz().first_only_left;
            EXPECT_EQ(rb.canon, none.canon) << what << ", a permuted copy";
            EXPECT_EQ(rb.autordtext, none.autordtext) << what << ", a permuted copy";
            expect_consistent(rb, b, n);
        }
    }
    set(kept);
    if (cz().rules == canon::SEARCH_RULES_TRACE) {
        EXPECT_GT(hits, 0);
        EXPECT_GT(pruners, 0);
        EXPECT_GT(left, 0);
    }
}

// The rules of the forms this version writes and those of the earlier forms
// (canon/workspace.h) label differently but must find the same group and
// the same classes: on a pool of family members, some of them isomorphic
// (permuted copies, and random Steiner triple systems of 13 points, of
// which there are only two), two matrices get one form under one rule
// exactly when they get one form under the other.
TEST(HardFamilies, BothRulesFindTheSameClassesAndGroups) {
    std::mt19937 rng(31337);
    std::vector<families::Sparse> sources;
    for (uint32_t seed = 1; seed <= 6; ++seed) sources.push_back(families::steiner_random(13, seed));
    for (uint32_t seed = 1; seed <= 4; ++seed) sources.push_back(families::steiner_random(15, seed));
    for (bool twisted : {false, true}) sources.push_back(families::cfi(families::random_regular(12, 3, 5), twisted));
    sources.push_back(families::adjacency(families::latin_square_graph(families::random_square(6, 2))));
    sources.push_back(families::random_sparse(16, 16, 3, 8));
    std::vector<Matrix> pool;
    for (const auto& s : sources) pool.push_back(families::dense<int>(s));
    const size_t originals = pool.size();
    for (size_t i = 0; i < originals; ++i)
        pool.push_back(permute(pool[i], shuffled(rng, sources[i].rows), shuffled(rng, sources[i].cols)));
    const int32_t kept = cz().rules;
    std::vector<Result> hashed, traced;
    for (const auto& a : pool) {
        const int n = static_cast<int>(a[0].size());
        cz().rules = canon::SEARCH_RULES_HASH;
        hashed.push_back(run(a, n));
        cz().rules = canon::SEARCH_RULES_TRACE;
        traced.push_back(run(a, n));
        expect_consistent(traced.back(), a, n);
    }
    cz().rules = kept;
    int together = 0;
    for (size_t i = 0; i < pool.size(); ++i) {
        EXPECT_EQ(hashed[i].autordtext, traced[i].autordtext) << i;
        for (size_t j = i + 1; j < pool.size(); ++j) {
            if (pool[i].size() != pool[j].size() || pool[i][0].size() != pool[j][0].size()) continue;
            const bool same = hashed[i].canon == hashed[j].canon;
            EXPECT_EQ(same, traced[i].canon == traced[j].canon) << i << " " << j;
            together += same ? 1 : 0;
        }
    }
    // The copies at least, and some of the systems of 13 points.
    EXPECT_GT(together, static_cast<int>(originals));
}

// The cliques of the root's cells (canon/vertex_invariant.h) only restrict
// which leaves the search visits: with them and without them, the same
// group orders, and two matrices get one form with them exactly when they
// get one without.  The pool: random Steiner triple systems of 15 points
// (80 classes; the random walk meets some of them twice) and of 13 points
// (2 classes), Latin square graphs of random squares of orders 6 to 9 and
// of Z7, Bose's STS(15) and a CFI graph, with permuted copies.
TEST(HardFamilies, RootCliquesChangeNoClassAndNoGroup) {
    if (cz().rules != canon::SEARCH_RULES_TRACE) GTEST_SKIP() << "the earlier forms' rules take no cliques";
    std::mt19937 rng(2701);
    std::vector<families::Sparse> sources;
    for (uint32_t seed = 1; seed <= 40; ++seed) sources.push_back(families::steiner_random(15, seed));
    for (uint32_t seed = 1; seed <= 4; ++seed) sources.push_back(families::steiner_random(13, seed));
    for (int n = 6; n <= 9; ++n)
        for (uint32_t seed = 1; seed <= 3; ++seed)
            sources.push_back(families::adjacency(families::latin_square_graph(families::random_square(n, seed))));
    sources.push_back(families::adjacency(families::latin_square_graph(families::cyclic_square(7))));
    sources.push_back(families::steiner_bose(15));
    sources.push_back(families::cfi(families::random_regular(12, 3, 5), false));
    std::vector<Matrix> pool;
    for (const auto& s : sources) pool.push_back(families::dense<int>(s));
    const size_t originals = pool.size();
    for (size_t i = 0; i < originals; i += 3)
        pool.push_back(permute(pool[i], shuffled(rng, sources[i].rows), shuffled(rng, sources[i].cols)));
    const int32_t kept = cz().clique_invariant;
    std::vector<Result> with, without;
    for (const auto& a : pool) {
        const int n = static_cast<int>(a[0].size());
        cz().clique_invariant = 0;
        without.push_back(run(a, n));
        cz().clique_invariant = 1;
        with.push_back(run(a, n));
        expect_consistent(with.back(), a, n);
    }
    cz().clique_invariant = kept;
    std::set<std::string> sts15;
    for (size_t i = 0; i < pool.size(); ++i) {
        EXPECT_EQ(with[i].autordtext, without[i].autordtext) << i;
        if (i < 40) sts15.insert(with[i].canon);
        for (size_t j = i + 1; j < pool.size(); ++j) {
            if (pool[i].size() != pool[j].size() || pool[i][0].size() != pool[j][0].size()) continue;
            EXPECT_EQ(with[i].canon == with[j].canon, without[i].canon == without[j].canon) << i << " " << j;
        }
    }
    EXPECT_LE(sts15.size(), 80u);
}

// Larger members, where the cliques or the spheres decide the search's
// course: random Latin square graphs of orders 12 and 16, random STS(31)
// and STS(45), a random cubic graph of 2,000 vertices and CFI graphs over
// a random cubic graph of 40 vertices, with permuted copies: one form, the
// order found without the invariant.
TEST(HardFamilies, RootCliquesKeepLargerMembersInvariant) {
    if (cz().rules != canon::SEARCH_RULES_TRACE) GTEST_SKIP() << "the earlier forms' rules take no cliques";
    std::mt19937 rng(2702);
    const std::vector<families::Sparse> sources = {
        families::adjacency(families::latin_square_graph(families::random_square(12, 4))),
        families::adjacency(families::latin_square_graph(families::random_square(16, 5))),
        families::steiner_random(31, 6),
        families::steiner_random(45, 7),
        families::incidence(families::random_regular(2000, 3, 8)),
        families::cfi(families::random_regular(40, 3, 9), false),
        families::cfi(families::random_regular(40, 3, 9), true),
    };
    for (const auto& s : sources) {
        const Matrix a = families::dense<int>(s);
        const int n = s.cols;
        const int32_t kept = cz().clique_invariant;
        cz().clique_invariant = 0;
        const Result plain = run(a, n);
        cz().clique_invariant = kept;
        const Result base = run(a, n);
        EXPECT_EQ(base.autordtext, plain.autordtext);
        expect_consistent(base, a, n);
        for (int trial = 0; trial < 2; ++trial) {
            const Matrix b = permute(a, shuffled(rng, s.rows), shuffled(rng, n));
            const Result res = run(b, n);
            EXPECT_EQ(res.canon, base.canon);
            EXPECT_EQ(res.autordtext, base.autordtext);
            expect_consistent(res, b, n);
        }
    }
}
