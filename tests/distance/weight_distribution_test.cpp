// The weight distribution by counting: against brute force on small random
// codes over several fields, by the direct and by the dual route; known
// distributions; codes whose words no store could hold; counts above 2^64
// through the dual route, against closed formulas.
#include "distance/weight_distribution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "distance/workspace.h"
#include "linalg/code_oracle.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"

namespace {

using u128 = unsigned __int128;
using distance::SpectrumRoute;

std::string decimal(u128 x) {
    if (x == 0) return "0";
    std::string s;
    while (x != 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
        x /= 10;
    }
    return s;
}

// The counts of the last distribution as decimal text, w = 0..n.
std::vector<std::string> counts_text(const distance::SpectrumWork& sw) {
    std::vector<std::string> out;
    for (int w = 0; w <= sw.n; ++w) {
        std::string s;
        distance::append_spectrum_count(s, sw, w);
        out.push_back(s);
    }
    return out;
}

// The full distribution from brute force: A_0 = 1, A_w = (q-1) * (words
// per line through 0).
std::vector<std::string> brute(int q, const oracle::Rows& rows, int n) {
    oracle::use_field(q);
    const auto proj = oracle::projective_spectrum(q, rows, n);
    std::vector<std::string> out;
    for (int w = 0; w <= n; ++w) out.push_back(decimal(w == 0 ? 1 : static_cast<u128>(proj[w]) * (q - 1)));
    return out;
}

u128 power(u128 b, int e) {
    u128 r = 1;
    for (int i = 0; i < e; ++i) r *= b;
    return r;
}

u128 binomial(int n, int k) {
    if (k < 0 || k > n) return 0;
    u128 r = 1;
    for (int i = 1; i <= k; ++i) r = r * static_cast<u128>(n - k + i) / static_cast<u128>(i);
    return r;
}

// The counts summed (they must fit in 128 bits).
u128 total(const distance::SpectrumWork& sw) {
    u128 s = 0;
    for (int w = 0; w <= sw.n; ++w) {
        u128 x = 0;
        EXPECT_TRUE(distance::spectrum_count_u128(sw, w, x));
        s += x;
    }
    return s;
}

// Small random codes, some with zero, repeated columns and dependent rows,
// over every field the brief names and a few more (prime powers of three
// planes, the largest fields), at sizes brute force handles: both routes
// give the brute-force distribution, its least weight as d, and the rank.
// One workspace serves every code, so storage kept between codes of other
// sizes is exercised too.
TEST(WeightDistribution, MatchesBruteForceByBothRoutes) {
    distance::Workspace ws;
    std::mt19937 g(2024);
    for (int q : {2, 3, 4, 5, 7, 8, 9, 11, 16, 25, 27, 32, 49, 61, 64}) {
        SCOPED_TRACE(q);
        records::field(q);
        int done = 0, dualdone = 0;
        for (int n = 1; n <= 12; ++n)
            for (int k = 1; k <= n + 1; ++k) {
                // Brute force goes through q^k words; the dual route through
                // q^(n - rank) of them, and runs when they are few.
                double words = 1;
                for (int t = 0; t < k; ++t) words *= q;
                if (words > 8000) continue;
                for (int rep = 0; rep < 2; ++rep) {
                    oracle::use_field(q);
                    const oracle::Rows rows = oracle::random_rows(g, q, k, n, rep == 1);
                    const int rank = oracle::rank(q, rows);
                    records::CodeMatrix c = oracle::matrix(q, rows);
                    const auto expected = brute(q, rows, n);
                    int d = 0;
                    for (int w = 1; w <= n && d == 0; ++w)
                        if (expected[w] != "0") d = w;
                    double dualwords = 1;
                    for (int t = rank; t < n; ++t) dualwords *= q;
                    for (SpectrumRoute route : {SpectrumRoute::direct, SpectrumRoute::dual, SpectrumRoute::automatic}) {
                        if (route == SpectrumRoute::dual && dualwords > 8000) continue;
                        if (route == SpectrumRoute::dual) ++dualdone;
                        SCOPED_TRACE(testing::Message() << "n=" << n << " k=" << k << " route " << static_cast<int>(route));
                        EXPECT_EQ(distance::weight_distribution(ws, c, route), rank);
                        EXPECT_EQ(ws.spectrum.dual, route == SpectrumRoute::dual ||
                                                        (route == SpectrumRoute::automatic && n - rank < rank));
                        EXPECT_EQ(counts_text(ws.spectrum), expected);
                        EXPECT_EQ(ws.spectrum.d, d);
                    }
                    oracle::release({&c});
                    ++done;
                }
            }
        EXPECT_GE(done, 8);
        EXPECT_GE(dualdone, 4);
    }
}

// Long codes: words of several 64-bit words or vector blocks per plane, by
// the direct route against brute force.
TEST(WeightDistribution, LongCodesMatchBruteForce) {
    distance::Workspace ws;
    std::mt19937 g(7);
    const struct {
        int q, k, n;
    } cases[] = {{2, 9, 300}, {2, 7, 130}, {4, 5, 200}, {8, 4, 70}, {3, 6, 150}, {9, 3, 100}, {27, 2, 140},
                 {5, 5, 260}, {64, 2, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " [" << c.n << "," << c.k << "]");
        records::field(c.q);
        oracle::use_field(c.q);
        const oracle::Rows rows = oracle::random_rows(g, c.q, c.k, c.n, true);
        records::CodeMatrix m = oracle::matrix(c.q, rows);
        distance::weight_distribution(ws, m, SpectrumRoute::direct);
        EXPECT_EQ(counts_text(ws.spectrum), brute(c.q, rows, c.n));
        oracle::release({&m});
    }
}

// The distribution of the code given by its rows, with the expected nonzero
// counts (weight, count); checked by both routes.
void expect_known(const oracle::Rows& rows, int q, const std::vector<std::pair<int, u128>>& nonzero) {
    distance::Workspace ws;
    records::field(q);
    records::CodeMatrix c = oracle::matrix(q, rows);
    const int n = c.n;
    std::vector<std::string> expected(n + 1, "0");
    for (const auto& [w, a] : nonzero) expected[w] = decimal(a);
    for (SpectrumRoute route : {SpectrumRoute::direct, SpectrumRoute::dual}) {
        SCOPED_TRACE(static_cast<int>(route));
        distance::weight_distribution(ws, c, route);
        EXPECT_EQ(counts_text(ws.spectrum), expected);
    }
    oracle::release({&c});
}

TEST(WeightDistribution, ExtendedBinaryGolayCode) {
    // Shifts of g(x) = 1 + x^2 + x^4 + x^5 + x^6 + x^10 + x^11 of length 23,
    // extended by a parity bit.
    const int gpoly[] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1};
    oracle::Rows rows(12, std::vector<int>(24, 0));
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) rows[i][i + j] = gpoly[j];
        int parity = 0;
        for (int j = 0; j < 23; ++j) parity ^= rows[i][j];
        rows[i][23] = parity;
    }
    expect_known(rows, 2, {{0, 1}, {8, 759}, {12, 2576}, {16, 759}, {24, 1}});
}

TEST(WeightDistribution, ExtendedTernaryGolayCode) {
    // Shifts of g(x) = -1 + x^2 - x^3 + x^4 + x^5 of length 11, extended by
    // the negated sum of the entries.
    const int gpoly[] = {2, 0, 1, 2, 1, 1};
    oracle::Rows rows(6, std::vector<int>(12, 0));
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) rows[i][i + j] = gpoly[j];
        int sum = 0;
        for (int j = 0; j < 11; ++j) sum += rows[i][j];
        rows[i][11] = (3 - sum % 3) % 3;
    }
    expect_known(rows, 3, {{0, 1}, {6, 264}, {9, 440}, {12, 24}});
}

TEST(WeightDistribution, ExtendedHammingCode) {
    const oracle::Rows rows = {{1, 0, 0, 0, 0, 1, 1, 1},
                               {0, 1, 0, 0, 1, 0, 1, 1},
                               {0, 0, 1, 0, 1, 1, 0, 1},
                               {0, 0, 0, 1, 1, 1, 1, 0}};
    expect_known(rows, 2, {{0, 1}, {4, 14}, {8, 1}});
}

TEST(WeightDistribution, FirstOrderReedMullerCodeOfLength32) {
    // The constant function and the five coordinate functions on GF(2)^5.
    oracle::Rows rows(6, std::vector<int>(32, 1));
    for (int i = 0; i < 5; ++i)
        for (int x = 0; x < 32; ++x) rows[i + 1][x] = (x >> i) & 1;
    expect_known(rows, 2, {{0, 1}, {16, 62}, {32, 1}});
}

TEST(WeightDistribution, Hexacode) {
    // GF(4) numbered 0, 1, w = 2, w^2 = w + 1 = 3.
    const oracle::Rows rows = {{1, 0, 0, 1, 2, 2}, {0, 1, 0, 2, 1, 2}, {0, 0, 1, 2, 2, 1}};
    expect_known(rows, 4, {{0, 1}, {4, 45}, {6, 18}});
}

// Random codes whose (q^k - 1)/(q - 1) words no codeword store would hold:
// the counts sum to q^k, d is the least weight counted.
TEST(WeightDistribution, LargeRandomCodesAreCountedWithoutStoringWords) {
    const struct {
        int q, n, k;
    } cases[] = {{3, 36, 18}, {2, 56, 28}};
    distance::Workspace ws;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " [" << c.n << "," << c.k << "]");
        records::field(c.q);
        oracle::use_field(c.q);
        std::mt19937 g(static_cast<unsigned>(c.n));
        // Systematic, so that the rank is k.
        oracle::Rows rows = oracle::random_rows(g, c.q, c.k, c.n, false);
        for (int i = 0; i < c.k; ++i)
            for (int j = 0; j < c.k; ++j) rows[i][j] = i == j;
        records::CodeMatrix m = oracle::matrix(c.q, rows);
        EXPECT_EQ(distance::weight_distribution(ws, m), c.k);
        EXPECT_FALSE(ws.spectrum.dual);
        EXPECT_TRUE(total(ws.spectrum) == power(static_cast<u128>(c.q), c.k));
        EXPECT_EQ(ws.spectrum.enumerated, static_cast<uint64_t>((power(static_cast<u128>(c.q), c.k) - 1) / (c.q - 1)));
        EXPECT_GT(ws.spectrum.d, 0);
        for (int w = 1; w < ws.spectrum.d; ++w) EXPECT_TRUE(distance::spectrum_count_zero(ws.spectrum, w));
        oracle::release({&m});
    }
}

// A binary [72,70] code, the words of even weight in each half: 2^70 words,
// A_w = sum over even a + b = w of C(36, a) C(36, b), counts above 2^64,
// reached through its dual of three words.
TEST(WeightDistribution, CountsAbove64BitsThroughTheDual) {
    oracle::use_field(2);
    records::field(2);
    oracle::Rows rows(70, std::vector<int>(72, 0));
    // Rows e_i + e_36 (i < 35) and e_i + e_71 (36 <= i < 71).
    for (int i = 0; i < 35; ++i) rows[i][i] = rows[i][35] = 1;
    for (int i = 0; i < 35; ++i) rows[35 + i][36 + i] = rows[35 + i][71] = 1;
    records::CodeMatrix m = oracle::matrix(2, rows);
    distance::Workspace ws;
    EXPECT_EQ(distance::weight_distribution(ws, m), 70);
    EXPECT_TRUE(ws.spectrum.dual);
    EXPECT_EQ(ws.spectrum.enumerated, 3u);
    const auto text = counts_text(ws.spectrum);
    bool above64 = false;
    for (int w = 0; w <= 72; ++w) {
        u128 a = 0;
        if (w % 2 == 0)
            for (int x = 0; x <= w; x += 2) a += binomial(36, x) * binomial(36, w - x);
        EXPECT_EQ(text[w], decimal(a)) << w;
        above64 |= (a >> 64) != 0;
    }
    EXPECT_TRUE(above64);
    EXPECT_TRUE(total(ws.spectrum) == power(2, 70));
    EXPECT_EQ(ws.spectrum.d, 2);
    oracle::release({&m});
}

// The words of zero sum over GF(q): A_w = C(n, w) ((q-1)^w + (-1)^w (q-1)) / q,
// through a dual of one line.
TEST(WeightDistribution, ZeroSumCodesThroughTheDual) {
    const struct {
        int q, n;
    } cases[] = {{3, 60}, {4, 40}, {5, 30}, {7, 25}, {8, 20}, {9, 20}};
    distance::Workspace ws;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " n=" << c.n);
        records::field(c.q);
        const records::Field& F = records::field(c.q);
        oracle::Rows rows(c.n - 1, std::vector<int>(c.n, 0));
        for (int i = 0; i < c.n - 1; ++i) {
            rows[i][i] = 1;
            rows[i][c.n - 1] = F.NEGQ[1];
        }
        records::CodeMatrix m = oracle::matrix(c.q, rows);
        EXPECT_EQ(distance::weight_distribution(ws, m), c.n - 1);
        EXPECT_TRUE(ws.spectrum.dual);
        const auto text = counts_text(ws.spectrum);
        for (int w = 0; w <= c.n; ++w) {
            const u128 q1w = power(static_cast<u128>(c.q - 1), w);
            const u128 a = binomial(c.n, w) * (w % 2 == 0 ? q1w + (c.q - 1) : q1w - (c.q - 1)) / c.q;
            EXPECT_EQ(text[w], decimal(a)) << w;
        }
        EXPECT_TRUE(total(ws.spectrum) == power(static_cast<u128>(c.q), c.n - 1));
        oracle::release({&m});
    }
}

// Counts beyond 128 bits are printed exactly: the whole space GF(2)^200
// (a dual of dimension 0) has A_100 = C(200, 100).
TEST(WeightDistribution, CountsBeyond128BitsArePrintedExactly) {
    oracle::Rows rows(200, std::vector<int>(200, 0));
    for (int i = 0; i < 200; ++i) rows[i][i] = 1;
    records::field(2);
    records::CodeMatrix m = oracle::matrix(2, rows);
    distance::Workspace ws;
    EXPECT_EQ(distance::weight_distribution(ws, m), 200);
    std::string s;
    distance::append_spectrum_count(s, ws.spectrum, 100);
    EXPECT_EQ(s, "90548514656103281165404177077484163874504589675413336841320");
    u128 x = 0;
    EXPECT_FALSE(distance::spectrum_count_u128(ws.spectrum, 100, x));
    s.clear();
    distance::append_spectrum_count(s, ws.spectrum, 1);
    EXPECT_EQ(s, "200");
    oracle::release({&m});
}

// The shared counting: the rows a route enumerates (left in ws.spectrum.rows
// by weight_distribution), counted by 1, 2 and 4 workers in chunks of a few
// words, so that many chunks run even on small codes: the same counts as
// one worker, for every field the brief names and both routes.
TEST(WeightDistribution, SharedCountingMatchesOneWorker) {
    std::mt19937 g(31);
    distance::Workspace ws, helpers[4];
    distance::SpectrumWork* team[4] = {&helpers[0].spectrum, &helpers[1].spectrum, &helpers[2].spectrum,
                                       &helpers[3].spectrum};
    const struct {
        int q, n, k;
    } cases[] = {{2, 30, 13}, {3, 24, 9}, {4, 20, 7}, {5, 16, 6}, {7, 14, 5}, {8, 14, 5}, {9, 12, 4}};
    for (const auto& c : cases)
        for (SpectrumRoute route : {SpectrumRoute::direct, SpectrumRoute::dual}) {
            SCOPED_TRACE(testing::Message() << "q=" << c.q << " [" << c.n << "," << c.k << "] route "
                                            << static_cast<int>(route));
            records::field(c.q);
            oracle::use_field(c.q);
            // The dual route enumerates n - k rows: a code of dimension
            // n - k has a dual of dimension k.
            const int k = route == SpectrumRoute::direct ? c.k : c.n - c.k;
            const oracle::Rows rows = oracle::random_rows(g, c.q, k, c.n, false);
            records::CodeMatrix m = oracle::matrix(c.q, rows);
            distance::weight_distribution(ws, m, route);
            const int mrows = ws.spectrum.dual ? c.n - ws.spectrum.k : ws.spectrum.k;
            const std::vector<uint64_t> one = ws.spectrum.proj;
            const uint64_t words = ws.spectrum.enumerated;
            for (int workers : {1, 2, 4}) {
                SCOPED_TRACE(workers);
                EXPECT_EQ(distance::count_projective_team(team, workers, ws.spectrum.rows.data(), mrows, c.n, c.q, 40),
                          words);
                EXPECT_EQ(helpers[0].spectrum.proj, one);
            }
            oracle::release({&m});
        }
}

// The front end with a team: the counts of one worker with 2 and 4, on
// codes of about 2^27 words or more (many chunks of the default size), by
// both routes.
TEST(WeightDistribution, TeamOfWorkersCountsTheSame) {
    const struct {
        int q, n, k;
        SpectrumRoute route;
    } cases[] = {{2, 58, 28, SpectrumRoute::direct}, {2, 58, 30, SpectrumRoute::dual}, {3, 40, 16, SpectrumRoute::direct},
                 {5, 34, 24, SpectrumRoute::dual}};
    distance::Workspace spaces[4];
    distance::Workspace* team[4] = {&spaces[0], &spaces[1], &spaces[2], &spaces[3]};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " [" << c.n << "," << c.k << "]");
        records::field(c.q);
        oracle::use_field(c.q);
        std::mt19937 g(static_cast<unsigned>(c.n * c.k));
        oracle::Rows rows = oracle::random_rows(g, c.q, c.k, c.n, false);
        for (int i = 0; i < c.k; ++i)
            for (int j = 0; j < c.k; ++j) rows[i][j] = i == j;
        records::CodeMatrix m = oracle::matrix(c.q, rows);
        std::vector<std::string> one;
        for (int workers : {1, 2, 4}) {
            SCOPED_TRACE(workers);
            EXPECT_EQ(distance::weight_distribution(team, workers, m, c.route), c.k);
            EXPECT_EQ(spaces[0].spectrum.dual, c.route == SpectrumRoute::dual);
            if (workers == 1) one = counts_text(spaces[0].spectrum);
            EXPECT_EQ(counts_text(spaces[0].spectrum), one);
        }
        EXPECT_TRUE(total(spaces[0].spectrum) == power(static_cast<u128>(c.q), c.k));
        oracle::release({&m});
    }
}

}  // namespace
