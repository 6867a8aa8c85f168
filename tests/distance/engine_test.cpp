// GCC 12 warns falsely about the comparison of byte vectors in std::set.
#pragma GCC diagnostic ignored "-Wstringop-overread"

#include "distance/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>

#include "distance/byte_sliced.h"
#include "distance/engine_support.h"
#include "records/fatal.h"
#include "support/test_support.h"

namespace {

using oracle::Rows;
using oracle::Word;

// The stored codewords are codewords, carry their weights, and are pairwise
// distinct up to scalar multiples; their counts are the brute-force ones.
void check_counts(distance::Workspace& ws, bool packed, int q, const Rows& g, int n, int wbound, bool exact,
                  const char* what) {
    const records::CodeRecord& infsettv = ws.lin.infsettv;
    SCOPED_TRACE(what);
    const std::set<Word> all = oracle::codewords(q, g);
    const std::vector<uint64_t> byweight = oracle::projective_spectrum(q, g, n);
    uint64_t expect_total = 0;
    for (int w = 1; w <= n; ++w) {
        const bool want = exact ? w == wbound : w <= wbound;
        EXPECT_EQ(infsettv.Aspec[w], want ? byweight[w] : 0) << "weight " << w;
        if (want) expect_total += byweight[w];
    }
    ASSERT_EQ(infsettv.ncw, expect_total);
    std::set<Word> seen;
    for (uint64_t r = 1; r <= infsettv.ncw; ++r) {
        int w = -1;
        const Word v = enginetest::stored(ws, packed, q, n, r, w);
        int real = 0;
        for (uint8_t x : v) real += x != 0;
        EXPECT_EQ(w, real);
        EXPECT_TRUE(all.count(v)) << "row " << r << " is a codeword";
        EXPECT_TRUE(seen.insert(oracle::normalise(q, v)).second) << "row " << r << " counted twice";
    }
}

int dimension_for(int q) {
    int k = 1;
    while (std::pow(q, k + 1) <= 6000.0) ++k;
    return k;
}

// Random codes over every field against brute force: minimum distance,
// counts by weight up to a bound and at exactly one weight, and all
// codewords; packed and byte kernels for q <= 4, vector and plain byte code
// for the byte-sliced kernels.
TEST(DistanceEngine, RandomCodesAgainstBruteForce) {
    distance::Workspace ws;
    bool packedmode = false;
    std::mt19937 gen(2024);
    for (int q : oracle::kFields) {
        oracle::use_field(q);
        const int kmax = std::max(2, dimension_for(q));
        const int modes = q <= 4 ? 2 : 2;
        for (int mode = 0; mode < modes; ++mode) {
            packedmode = (q <= 4 && mode == 0) ? 1 : 0;
            ws.bs.portable = q > 4 && mode == 1;
            for (int trial = 0; trial < 6; ++trial) {
                const int k = 1 + static_cast<int>(gen() % kmax);
                const int n = k + 1 + static_cast<int>(gen() % (q <= 4 ? 70 : 3 * k + 6));
                const Rows g = oracle::random_rows(gen, q, k, n, trial % 2 == 0);
                if (oracle::rank(q, g) == 0) continue;
                records::CodeMatrix M = oracle::matrix(q, g);
                SCOPED_TRACE(testing::Message() << "q=" << q << " k=" << k << " n=" << n << " mode=" << mode);
                const int d = oracle::min_distance(q, g, n);
                EXPECT_EQ(enginetest::mindist(ws, M, packedmode), d);
                const int bound = d + static_cast<int>(gen() % 3);
                enginetest::count(ws, packedmode, M, bound, false);
                check_counts(ws, packedmode, q, g, n, bound, false, "weight <= bound");
                enginetest::count(ws, packedmode, M, bound, true);
                check_counts(ws, packedmode, q, g, n, bound, true, "weight == bound");
                enginetest::allcw(ws, M, packedmode);
                check_counts(ws, packedmode, q, g, n, n, false, "all codewords");
                M = records::free_code_matrix(M);
            }
        }
    }
    packedmode = 0;
    ws.bs.portable = false;
}

// Minimum distance of a binary code of length <= 64 by a Gray-code walk
// over all 2^k codewords.
int binary_min_distance(const Rows& g) {
    const int k = static_cast<int>(g.size());
    std::vector<uint64_t> rows(k, 0);
    for (int i = 0; i < k; ++i)
        for (size_t j = 0; j < g[i].size(); ++j) rows[i] |= static_cast<uint64_t>(g[i][j]) << j;
    uint64_t v = 0;
    int best = static_cast<int>(g[0].size());
    for (uint64_t c = 1; c < (uint64_t{1} << k); ++c) {
        v ^= rows[std::countr_zero(c)];
        const int w = std::popcount(v);
        if (w > 0 && w < best) best = w;
    }
    return best;
}

// Minimum distance by a walk over all q^k coefficient vectors that changes
// one coefficient a step (running sums with the field tables).
int walk_min_distance(int q, const Rows& g) {
    const int k = static_cast<int>(g.size()), n = static_cast<int>(g[0].size());
    std::vector<int> neg(q, 0);
    for (int x = 0; x < q; ++x)
        for (int y = 0; y < q; ++y)
            if (oracle::add(x, y) == 0) neg[x] = y;
    // v += (to - from) * row i, as v - from*row + to*row
    auto change = [&](std::vector<int>& v, int i, int from, int to) {
        for (int j = 0; j < n; ++j)
            v[j] = oracle::add(oracle::add(v[j], neg[oracle::mul(from, g[i][j])]), oracle::mul(to, g[i][j]));
    };
    std::vector<int> coef(k, 0), v(n, 0);
    int best = n;
    while (true) {
        int i = 0;
        while (i < k && coef[i] == q - 1) {
            change(v, i, q - 1, 0);
            coef[i++] = 0;
        }
        if (i == k) break;
        change(v, i, coef[i], coef[i] + 1);
        ++coef[i];
        int w = 0;
        for (int x : v) w += x != 0;
        if (w > 0 && w < best) best = w;
    }
    return best;
}

// Codes whose few lightest words lie deep in every information set (n close
// to 2k, 3k): the search must reach the deep levels and find them there.
TEST(DistanceEngine, DeepMinimumWeightWords) {
    distance::Workspace ws;
    bool packedmode = false;
    std::mt19937 gen(99);
    oracle::use_field(2);
    packedmode = 1;
    for (int trial = 0; trial < 60; ++trial) {
        const int k = 10 + static_cast<int>(gen() % 8);
        const int n = (trial % 3 == 0 ? 3 : 2) * k + static_cast<int>(gen() % 5) - 2;
        if (n > 64) continue;
        const Rows g = oracle::random_rows(gen, 2, k, n, false);
        if (oracle::rank(2, g) < k) continue;
        records::CodeMatrix M = oracle::matrix(2, g);
        EXPECT_EQ(enginetest::mindist(ws, M, packedmode), binary_min_distance(g)) << "k=" << k << " n=" << n;
        M = records::free_code_matrix(M);
    }
    for (int q : {3, 4}) {
        oracle::use_field(q);
        for (int trial = 0; trial < 5; ++trial) {
            const int k = q == 3 ? 12 : 10;
            const int n = 2 * k + static_cast<int>(gen() % 2);
            const Rows g = oracle::random_rows(gen, q, k, n, false);
            records::CodeMatrix M = oracle::matrix(q, g);
            EXPECT_EQ(enginetest::mindist(ws, M, packedmode), walk_min_distance(q, g)) << "q=" << q << " k=" << k << " n=" << n;
            M = records::free_code_matrix(M);
        }
    }
    packedmode = 0;
    for (int q : {3, 4, 5, 7, 8, 9, 16}) {
        oracle::use_field(q);
        const int k = q <= 4 ? 7 : q <= 9 ? 4 : 3;
        for (int vec = 0; vec < 2; ++vec) {
            ws.bs.portable = vec == 1;
            for (int trial = 0; trial < 8; ++trial) {
                packedmode = q <= 4 && trial % 2 == 0;
                const int n = 2 * k + static_cast<int>(gen() % 4);
                const Rows g = oracle::random_rows(gen, q, k, n, false);
                records::CodeMatrix M = oracle::matrix(q, g);
                EXPECT_EQ(enginetest::mindist(ws, M, packedmode), oracle::min_distance(q, g, n)) << "q=" << q << " n=" << n;
                M = records::free_code_matrix(M);
            }
        }
    }
    packedmode = 0;
    ws.bs.portable = false;
}

uint64_t binomial(int n, int k);

// Least weight over the vectors one enumeration step of set i visits at
// level lev: combinations of at most lev pivot rows of mata[i] (leading
// coefficient 1), plus, for a deficient set, any combination of its extra
// rows.
int step_minimum(const distance::Workspace& ws, int q, int i, int lev, int n) {
    const records::CodeMatrix* mata = ws.lin.arrays.mata;
    const int k = mata[1].m, ki = ws.lin.infsettv.k[i];
    const Rows rows = oracle::rows_of(mata[i], k);
    int best = n + 1;
    std::vector<int> coef(k, 0);
    while (true) {
        int nz = 0, lead = 0;
        for (int j = 0; j < ki; ++j)
            if (coef[j]) {
                if (nz++ == 0) lead = coef[j];
            }
        bool extra = false;
        for (int j = ki; j < k; ++j) extra = extra || coef[j] != 0;
        if (nz <= lev && (nz > 0 ? lead == 1 : extra)) {
            int w = 0;
            for (int c = 0; c < n; ++c) {
                int x = 0;
                for (int j = 0; j < k; ++j) x = oracle::add(x, oracle::mul(coef[j], rows[j][c]));
                w += x != 0;
            }
            if (w > 0 && w < best) best = w;
        }
        int j = 0;
        while (j < k && ++coef[j] == q) coef[j++] = 0;
        if (j == k) break;
    }
    return best;
}

// One enumeration step of each set at levels 1..4, with nothing to stop it,
// finds exactly the least weight of the vectors of that step (every kernel:
// bit planes, generic bytes, byte-sliced with and without vector code).
TEST(DistanceEngine, OneStepFindsTheLeastWeightOfItsVectors) {
    distance::Workspace ws;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    bool packedmode = false;
    std::mt19937 gen(31);
    const int cases[][3] = {{2, 12, 31}, {2, 14, 30}, {3, 8, 18}, {4, 7, 16}, {5, 5, 12},
                            {7, 4, 10}, {8, 4, 11}, {9, 4, 10}, {16, 3, 8}, {2, 9, 16}};
    for (const auto& c : cases) {
        const int q = c[0], k = c[1], n = c[2];
        oracle::use_field(q);
        for (int mode = 0; mode < 2; ++mode) {
            packedmode = q <= 4 && mode == 0;
            ws.bs.portable = mode == 1;
            const Rows g = oracle::random_rows(gen, q, k, n, false);
            records::CodeMatrix M = oracle::matrix(q, g);
            linalg::infosets(ws.lin, M, packedmode, false);
            for (int i = 1; i <= infsettv.b; ++i)
                for (int lev = 1; lev <= std::min(4, infsettv.k[i]); ++lev) {
                    if (q > 4 && lev > 3) continue;
                    for (int s = 1; s <= infsettv.b; ++s) infsettv.lcv[s] = 0;
                    infsettv.lcv[i] = lev;
                    infsettv.specmode = 0;
                    infsettv.stop = 0;
                    infsettv.dlower = 0;
                    infsettv.dupper = n + 1;
                    distance::reset_enumerated(ws);
                    distance::enumerate_set(ws, i, packedmode);
                    EXPECT_EQ(infsettv.dupper, step_minimum(ws, q, i, lev, n))
                        << "q=" << q << " set " << i << " of " << infsettv.b << " level " << lev << " mode " << mode;
                    if (infsettv.k[i] == infsettv.k[1]) {
                        // every vector of the step once: sum of C(k, t) (q-1)^(t-1)
                        uint64_t expect = 0, mult = 1;
                        for (int t = 1; t <= lev; ++t, mult *= static_cast<uint64_t>(q - 1))
                            expect += binomial(infsettv.k[i], t) * mult;
                        EXPECT_EQ(distance::enumerated(ws), expect) << "q=" << q << " level " << lev << " mode " << mode;
                    }
                }
            M = records::free_code_matrix(M);
        }
    }
    packedmode = 0;
    ws.bs.portable = false;
}

// A light word planted at level 3 or 4 among heavy rows: [I | A] with the
// rows of A random and non-zero except that c_1 A_1 + ... + c_L A_L = 0, so
// the word c_1 r_1 + ... + c_L r_L has weight L and every lower-level vector is
// heavy.  One step of set 1 at level L must find exactly that weight (the
// deepest levels, scanned from tables in a distance search, are where it
// lies).
TEST(DistanceEngine, PlantedLightWordAtTheDeepestLevels) {
    distance::Workspace ws;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    bool packedmode = false;
    std::mt19937 gen(4242);
    for (int q : {2, 3, 4, 5, 7, 8, 9, 16}) {
        oracle::use_field(q);
        const int k = q <= 4 ? 8 : q <= 9 ? 5 : 4;
        const int m = (q <= 4 ? 3 : 4) * k;
        std::uniform_int_distribution<int> nz(1, q - 1);
        for (int L : {3, 4}) {
            for (int mode = 0; mode < 2; ++mode) {
                packedmode = q <= 4 && mode == 0;
                ws.bs.portable = mode == 1;
                Rows g(k, std::vector<int>(m, 0));
                for (int i = 0; i < k; ++i) {
                    g[i][i] = 1;
                    for (int j = k; j < m; ++j) g[i][j] = nz(gen);
                }
                // rows 0..L-1 combine to zero outside the identity
                std::vector<int> c(L);
                for (auto& x : c) x = nz(gen);
                for (int j = k; j < m; ++j) {
                    int sum = 0;
                    for (int t = 0; t < L - 1; ++t) sum = oracle::add(sum, oracle::mul(c[t], g[t][j]));
                    // c[L-1] * g[L][j] = -sum
                    int neg = 0;
                    for (int x = 0; x < q; ++x)
                        if (oracle::add(sum, x) == 0) neg = x;
                    g[L - 1][j] = oracle::mul(neg, oracle::inv(c[L - 1]));
                }
                records::CodeMatrix M = oracle::matrix(q, g);
                linalg::infosets(ws.lin, M, packedmode, false);
                ASSERT_EQ(infsettv.k[1], k);
                for (int s = 1; s <= infsettv.b; ++s) infsettv.lcv[s] = 0;
                infsettv.lcv[1] = L;
                infsettv.specmode = 0;
                infsettv.stop = 0;
                infsettv.dlower = 0;
                infsettv.dupper = m + 1;
                distance::reset_enumerated(ws);
                distance::enumerate_set(ws, 1, packedmode);
                const int expect = step_minimum(ws, q, 1, L, m);
                EXPECT_LE(expect, L);
                EXPECT_EQ(infsettv.dupper, expect) << "q=" << q << " level " << L << " mode " << mode;
                M = records::free_code_matrix(M);
            }
        }
    }
    packedmode = 0;
    ws.bs.portable = false;
}

Rows cyclic(const std::vector<int>& gpoly, int n) {
    const int k = n - static_cast<int>(gpoly.size()) + 1;
    Rows g(k, std::vector<int>(n, 0));
    for (int i = 0; i < k; ++i)
        for (size_t j = 0; j < gpoly.size(); ++j) g[i][i + j] = gpoly[j];
    return g;
}

Rows extend(int q, Rows g) {
    for (auto& r : g) {
        int s = 0;
        for (int x : r) s = oracle::add(s, x);
        int neg = 0;
        for (int x = 0; x < q; ++x)
            if (oracle::add(s, x) == 0) neg = x;
        r.push_back(neg);
    }
    return g;
}

// Reed-Solomon code: rows x^i (i < k) evaluated at the n non-zero elements.
Rows reed_solomon(int q, int n, int k) {
    Rows g(k, std::vector<int>(n));
    for (int j = 0; j < n; ++j) {
        int p = 1;
        for (int i = 0; i < k; ++i) {
            g[i][j] = p;
            p = oracle::mul(p, j + 1);
        }
    }
    return g;
}

uint64_t binomial(int n, int k) {
    uint64_t r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

TEST(DistanceEngine, KnownCodes) {
    distance::Workspace ws;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    bool packedmode = false;
    struct Known {
        const char* name;
        int q;
        Rows g;
        int d;
        uint64_t at_d;  // codewords of weight d up to scalars
    };
    oracle::use_field(2);
    const Rows hamming = {{1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 1}};
    const Rows golay = cyclic({1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1}, 23);
    Rows rm(5, std::vector<int>(16));
    for (int p = 0; p < 16; ++p) {
        rm[0][p] = 1;
        for (int b = 0; b < 4; ++b) rm[b + 1][p] = (p >> b) & 1;
    }
    std::vector<Known> known = {
        {"Hamming [7,4,3]", 2, hamming, 3, 7},
        {"extended Hamming [8,4,4]", 2, extend(2, hamming), 4, 14},
        {"Golay [23,12,7]", 2, golay, 7, 253},
        {"extended Golay [24,12,8]", 2, extend(2, golay), 8, 759},
        {"Reed-Muller RM(1,4) [16,5,8]", 2, rm, 8, 30},
    };
    oracle::use_field(3);
    const Rows tgolay = cyclic({2, 0, 1, 2, 1, 1}, 11);
    known.push_back({"ternary Golay [11,6,5]", 3, tgolay, 5, 66});
    known.push_back({"extended ternary Golay [12,6,6]", 3, extend(3, tgolay), 6, 132});
    known.push_back({"hexacode [6,3,4]", 4, {{1, 0, 0, 1, 2, 2}, {0, 1, 0, 2, 1, 2}, {0, 0, 1, 2, 2, 1}}, 4, 15});
    Rows simplex(3, std::vector<int>());
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 5; ++c) {
                const int lead = a ? a : b ? b : c;
                if (lead != 1) continue;
                simplex[0].push_back(a);
                simplex[1].push_back(b);
                simplex[2].push_back(c);
            }
    known.push_back({"simplex [31,3,25] over GF(5)", 5, simplex, 25, 31});
    known.push_back({"Reed-Solomon [15,5,11] over GF(16)", 16, {}, 11, binomial(15, 11)});
    known.push_back({"Reed-Solomon [48,3,46] over GF(49)", 49, {}, 46, binomial(48, 46)});
    for (Known& c : known) {
        oracle::use_field(c.q);
        if (c.g.empty()) c.g = reed_solomon(c.q, c.q - 1, c.q == 16 ? 5 : 3);
        for (int packed = 0; packed < (c.q <= 4 ? 2 : 1); ++packed) {
            packedmode = packed;
            SCOPED_TRACE(testing::Message() << c.name << " packed=" << packed);
            records::CodeMatrix M = oracle::matrix(c.q, c.g);
            EXPECT_EQ(enginetest::mindist(ws, M, packedmode), c.d);
            enginetest::count(ws, packedmode, M, c.d, true);
            EXPECT_EQ(infsettv.Aspec[c.d], c.at_d);
            EXPECT_EQ(infsettv.ncw, c.at_d);
            M = records::free_code_matrix(M);
        }
    }
    packedmode = 0;
}

// A codeword that several information sets meet is counted in the first.
TEST(DistanceEngine, CodewordInSeveralSetsCountedOnce) {
    distance::Workspace ws;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    bool packedmode = false;
    oracle::use_field(3);
    // [I | I | I]: every codeword has the same weight on each of three sets.
    Rows g(3, std::vector<int>(9, 0));
    for (int i = 0; i < 3; ++i) g[i][i] = g[i][3 + i] = g[i][6 + i] = 1;
    for (int packed = 0; packed < 2; ++packed) {
        packedmode = packed;
        records::CodeMatrix M = oracle::matrix(3, g);
        enginetest::count(ws, packedmode, M, 9, false);
        check_counts(ws, packedmode, 3, g, 9, 9, false, "[I|I|I]");
        EXPECT_EQ(infsettv.Aspec[3], 3u);
        EXPECT_EQ(infsettv.Aspec[6], 6u);
        EXPECT_EQ(infsettv.Aspec[9], 4u);
        M = records::free_code_matrix(M);
    }
    packedmode = 0;
}

TEST(DistanceEngine, EnumCostAndEarlyStop) {
    distance::Workspace ws;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    bool packedmode = false;
    EXPECT_DOUBLE_EQ(distance::enum_cost(5, 0, 2), 0.0);
    EXPECT_DOUBLE_EQ(distance::enum_cost(5, 1, 2), 10.0);      // 5 * 2 / 1
    EXPECT_DOUBLE_EQ(distance::enum_cost(4, 2, 3), 36.0);      // (2 + 6) * 9 / 2
    // A row of mata[1] of weight nfull decides the search in the first step.
    oracle::use_field(2);
    packedmode = 1;
    Rows g = {{1, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 1, 1}, {0, 0, 1, 0, 1, 1}};
    records::CodeMatrix M = oracle::matrix(2, g);
    EXPECT_EQ(enginetest::mindist(ws, M, packedmode), 2);
    EXPECT_EQ(infsettv.stop, 1);
    EXPECT_EQ(infsettv.lcv[1], 1);
    EXPECT_EQ(infsettv.lcv[2], 0);
    M = records::free_code_matrix(M);
    packedmode = 0;
}

// Long codes: the byte-sliced vectors grow with the length, beyond the
// 4096 coordinates of a fixed table.
TEST(ByteSliced, LongCodesAgainstBruteForce) {
    distance::Workspace ws;
    bool packedmode = false;
    std::mt19937 gen(5);
    for (int q : {5, 7, 8, 64}) {
        oracle::use_field(q);
        for (int n : {4096, 4097, 6000}) {
            Rows g = oracle::random_rows(gen, q, 2, n, false);
            g[0][0] = 1;
            g[1][0] = 0;
            g[1][1] = 1;
            records::CodeMatrix M = oracle::matrix(q, g);
            EXPECT_EQ(enginetest::mindist(ws, M, packedmode), oracle::min_distance(q, g, n)) << "q=" << q << " n=" << n;
            M = records::free_code_matrix(M);
        }
    }
}

// The row table and the level stacks grow with the dimension: codes whose
// table rows (k for prime fields, k times the degree of the field for
// GF(2^e)) go far beyond a hundred.  Oracle: the direct sum of copies of a
// small code has the small code's distance; its coordinates are shuffled
// and its rows remixed by an invertible matrix, so the structure is hidden.
TEST(ByteSliced, LargeDimensionsAgainstDirectSums) {
    distance::Workspace ws;
    bool packedmode = false;
    std::mt19937 gen(17);
    const struct {
        int q, k0, n0, copies;
    } cases[] = {
        {5, 4, 7, 30},   // k = 120 table rows
        {7, 3, 6, 40},   // k = 120
        {8, 3, 6, 20},   // 3 * 60 = 180 table rows
        {16, 3, 5, 12},  // 4 * 36 = 144
        {32, 2, 4, 12},  // 5 * 24 = 120
        {64, 2, 4, 10},  // 6 * 20 = 120
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("q=" + std::to_string(c.q));
        oracle::use_field(c.q);
        Rows small;
        do {
            small = oracle::random_rows(gen, c.q, c.k0, c.n0, false);
        } while (oracle::rank(c.q, small) < c.k0);
        const int d0 = oracle::min_distance(c.q, small, c.n0);
        const int k = c.k0 * c.copies, n = c.n0 * c.copies;
        Rows sum(k, std::vector<int>(n, 0));
        for (int b = 0; b < c.copies; ++b)
            for (int i = 0; i < c.k0; ++i)
                for (int j = 0; j < c.n0; ++j) sum[b * c.k0 + i][b * c.n0 + j] = small[i][j];
        std::vector<int> perm(n);
        for (int j = 0; j < n; ++j) perm[j] = j;
        std::shuffle(perm.begin(), perm.end(), gen);
        // Row remix: each row plus a multiple of the next one (invertible:
        // triangular with ones on the diagonal).
        std::uniform_int_distribution<int> elem(0, c.q - 1);
        Rows mixed(k, std::vector<int>(n, 0));
        for (int i = 0; i < k; ++i) {
            const int f = i + 1 < k ? elem(gen) : 0;
            for (int j = 0; j < n; ++j) {
                int v = sum[i][j];
                if (f != 0) v = oracle::add(v, oracle::mul(f, sum[i + 1][j]));
                mixed[i][perm[j]] = v;
            }
        }
        records::CodeMatrix M = oracle::matrix(c.q, mixed);
        EXPECT_EQ(enginetest::mindist(ws, M, packedmode), d0);
        M = records::free_code_matrix(M);
    }
    // [I_k | I_k]: weight 2 = nfull ends the search at once.
    for (int q : {5, 8, 64}) {
        oracle::use_field(q);
        const int k = 300;
        Rows g(k, std::vector<int>(2 * k, 0));
        for (int i = 0; i < k; ++i) g[i][i] = g[i][k + i] = 1;
        records::CodeMatrix M = oracle::matrix(q, g);
        EXPECT_EQ(enginetest::mindist(ws, M, packedmode), 2) << "q=" << q;
        M = records::free_code_matrix(M);
    }
}

}  // namespace
