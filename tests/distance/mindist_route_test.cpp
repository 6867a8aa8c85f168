// The two routes of the minimum distance: the information-set search and
// the enumeration of every codeword up to multiples give the brute-force
// distance on small codes, and the automatic choice takes the enumeration
// for low-dimension long codes and the search where the code is large or
// its distance small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "distance/engine.h"
#include "distance/front_ends.h"
#include "distance/weight_distribution.h"
#include "distance/workspace.h"
#include "linalg/code_oracle.h"
#include "linalg/information_sets.h"
#include "records/code_matrix.h"

namespace {

using distance::DistanceRoute;

const int kRouteFields[] = {2, 3, 4, 5, 7, 8, 9};

// The dimension whose (q^k - 1)/(q - 1) words stay below `limit`.
int dimension_for(int q, double limit) {
    int k = 1;
    while (distance::full_words(k + 1, q) <= limit) ++k;
    return k;
}

// Every field of the list, packed kernels and not, both routes forced:
// the brute-force distance, on codes with zero and repeated columns,
// dependent rows and lengths across the 64-column word boundary.
TEST(MinDistRoute, BothRoutesGiveTheBruteForceDistance) {
    distance::Workspace ws;
    std::mt19937 rng(2026);
    for (int q : kRouteFields) {
        oracle::use_field(q);
        struct Case { int k, n; };
        std::vector<Case> cases = {{1, 5}, {2, 9}, {dimension_for(q, 2000), 8 + static_cast<int>(rng() % 12)},
                                   {dimension_for(q, 3000), 30}, {dimension_for(q, 1500), 70}};
        if (q <= 4) cases.push_back({dimension_for(q, 800), 140});
        for (const Case& cs : cases)
            for (int trial = 0; trial < 3; ++trial) {
                const oracle::Rows rows = oracle::random_rows(rng, q, cs.k, cs.n, trial > 0);
                const int expect = oracle::min_distance(q, rows, cs.n);
                records::CodeMatrix m = oracle::matrix(q, rows);
                if (oracle::rank(q, rows) == 0) {
                    oracle::release({&m});
                    continue;
                }
                for (bool packed : {false, true}) {
                    if (packed && q > 4) continue;
                    for (DistanceRoute route : {DistanceRoute::information_sets, DistanceRoute::full_enumeration}) {
                        SCOPED_TRACE(testing::Message() << "q=" << q << " k=" << cs.k << " n=" << cs.n << " trial="
                                                        << trial << " packed=" << packed << " route="
                                                        << static_cast<int>(route));
                        const distance::Options opt{packed, false, route};
                        EXPECT_EQ(distance::mindist(ws, m, opt), expect);
                        EXPECT_EQ(ws.lin.infsettv.dupper, expect);
                        EXPECT_EQ(ws.route, route);
                    }
                }
                oracle::release({&m});
            }
    }
}

// The automatic route gives the same distance as the forced ones.
TEST(MinDistRoute, AutomaticRouteAgrees) {
    distance::Workspace ws;
    std::mt19937 rng(77);
    for (int q : kRouteFields) {
        oracle::use_field(q);
        for (int n : {20, 60}) {
            const int k = dimension_for(q, 5000);
            const oracle::Rows rows = oracle::random_rows(rng, q, k, n, true);
            records::CodeMatrix m = oracle::matrix(q, rows);
            const int expect = oracle::min_distance(q, rows, n);
            EXPECT_EQ(distance::mindist(ws, m, {q <= 4, false, DistanceRoute::automatic}), expect) << "q=" << q;
            EXPECT_NE(ws.route, DistanceRoute::automatic);
            oracle::release({&m});
        }
    }
}

// The full enumeration stops once a word reaches the lower bound of the
// full sets: m copies of the identity have m disjoint information sets and
// distance m, reached by the first word.
TEST(MinDistRoute, FullEnumerationStopsAtTheLowerBound) {
    distance::Workspace ws;
    for (int q : {2, 3, 4, 5}) {
        oracle::use_field(q);
        const int k = 9, copies = 4;
        oracle::Rows rows(k, std::vector<int>(k * copies, 0));
        for (int i = 0; i < k; ++i)
            for (int c = 0; c < copies; ++c) rows[i][c * k + i] = 1 + (c % (q - 1));
        records::CodeMatrix m = oracle::matrix(q, rows);
        distance::reset_enumerated(ws);
        EXPECT_EQ(distance::mindist(ws, m, {q <= 4, false, DistanceRoute::full_enumeration}), copies) << "q=" << q;
        EXPECT_LT(static_cast<double>(distance::enumerated(ws)), distance::full_words(k, q)) << "q=" << q;
        oracle::release({&m});
    }
}

DistanceRoute route_of(distance::Workspace& ws, int q, int k, int n, unsigned seed, bool sparse = false) {
    oracle::use_field(q);
    std::mt19937 rng(seed);
    oracle::Rows rows = oracle::random_rows(rng, q, k, n, false);
    if (sparse)  // [I | A] with few nonzero entries in A: distance 2 or 3
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < n; ++j) rows[i][j] = (j == i || j == k + i) ? 1 : 0;
    records::CodeMatrix m = oracle::matrix(q, rows);
    linalg::infosets(ws.lin, m, q <= 4, false);
    const int rank = ws.lin.infsettv.b == 0 ? 0 : ws.lin.arrays.mata[1].k;
    const DistanceRoute r = distance::mindist_route(ws, n, rank, q);
    oracle::release({&m});
    return r;
}

// The choice from the parameters: low dimension and long length take the
// full enumeration (a binary [290,30] code of distance near 90, well on the
// side of the enumeration with or without AVX-512's popcount), dimension
// near half the length the search, and so does a code whose rows already
// show a small distance.
TEST(MinDistRoute, ChoiceOfTheRoute) {
    distance::Workspace ws;
    EXPECT_EQ(route_of(ws, 2, 30, 290, 1), DistanceRoute::full_enumeration);
    EXPECT_EQ(route_of(ws, 2, 26, 290, 2), DistanceRoute::full_enumeration);
    EXPECT_EQ(route_of(ws, 2, 64, 128, 3), DistanceRoute::information_sets);
    EXPECT_EQ(route_of(ws, 2, 33, 290, 4, true), DistanceRoute::information_sets);
    EXPECT_EQ(route_of(ws, 3, 24, 48, 5), DistanceRoute::information_sets);
    EXPECT_EQ(route_of(ws, 4, 10, 150, 6), DistanceRoute::full_enumeration);
    EXPECT_EQ(route_of(ws, 9, 8, 90, 7), DistanceRoute::full_enumeration);
    EXPECT_EQ(route_of(ws, 7, 20, 40, 8), DistanceRoute::information_sets);
    // Beyond the estimate of the distance the choice stays with the search
    // where the full enumeration is out of reach.
    EXPECT_EQ(route_of(ws, 2, 100, 200, 9), DistanceRoute::information_sets);
}

// The estimated distance of random codes: within the Singleton bound and
// near the Gilbert-Varshamov distance.
TEST(MinDistRoute, EstimatedDistance) {
    EXPECT_EQ(distance::estimated_distance(10, 10, 2), 1);
    EXPECT_LE(distance::estimated_distance(20, 10, 7), 11);
    const int d = distance::estimated_distance(290, 33, 2);
    EXPECT_GE(d, 80);
    EXPECT_LE(d, 95);
    EXPECT_DOUBLE_EQ(distance::full_words(3, 4), 21.0);
}

}  // namespace

namespace {

// Rows [I | random] over GF(q): linearly independent.
oracle::Rows systematic_rows(std::mt19937& rng, int q, int k, int n) {
    oracle::Rows rows = oracle::random_rows(rng, q, k, n, false);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) rows[i][j] = i == j ? 1 : 0;
    return rows;
}

// The shared enumeration on 1, 2 and 4 workers, each with its own scratch:
// the brute-force least weight, the stop at a bound included (the least
// weight is then still exact, as the bound is a lower bound).
TEST(MinDistTeam, SharedEnumerationGivesTheBruteForceLeastWeight) {
    distance::SpectrumWork s0, s1, s2, s3;
    distance::SpectrumWork* team[4] = {&s0, &s1, &s2, &s3};
    std::mt19937 rng(5150);
    for (int q : kRouteFields) {
        oracle::use_field(q);
        for (int n : {12, 40, 70}) {
            const int k = std::min(dimension_for(q, 3000), n);
            const oracle::Rows rows = systematic_rows(rng, q, k, n);
            const int expect = oracle::min_distance(q, rows, n);
            std::vector<uint8_t> flat;
            for (const auto& r : rows)
                for (int x : r) flat.push_back(static_cast<uint8_t>(x));
            for (int workers : {1, 2, 4})
                for (uint64_t chunk : {uint64_t{1}, uint64_t{1} << 22}) {
                    // Chunks of one step start every walk anew from the
                    // word's coefficients.
                    SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n << " workers=" << workers
                                                    << " chunk=" << chunk);
                    int least = 0;
                    const uint64_t words =
                        distance::least_weight_team(team, workers, flat.data(), k, n, q, 0, least, chunk);
                    EXPECT_EQ(least, expect);
                    EXPECT_EQ(static_cast<double>(words), distance::full_words(k, q));
                    distance::least_weight_team(team, workers, flat.data(), k, n, q, expect, least, chunk);
                    EXPECT_EQ(least, expect) << "stopped at the bound";
                }
        }
    }
}

// mindist on a team of 1, 2 and 4 workspaces, on codes whose enumeration is
// long enough to be shared out: the distance of the search, whatever the
// number of workers.
TEST(MinDistTeam, OneTwoFourWorkersGiveTheSameDistance) {
    distance::Workspace w0, w1, w2, w3;
    distance::Workspace* team[4] = {&w0, &w1, &w2, &w3};
    std::mt19937 rng(99);
    for (int q : kRouteFields) {
        oracle::use_field(q);
        const int k = dimension_for(q, 4.5e6) + 1;
        const int n = q == 2 ? 150 : 3 * k + 10;
        const oracle::Rows rows = oracle::random_rows(rng, q, k, n, false);
        records::CodeMatrix m = oracle::matrix(q, rows);
        const int searched = distance::mindist(w0, m, {q <= 4, false, DistanceRoute::information_sets});
        for (int workers : {1, 2, 4}) {
            EXPECT_EQ(distance::mindist(team, workers, m, {q <= 4, false, DistanceRoute::full_enumeration}), searched)
                << "q=" << q << " workers=" << workers;
            EXPECT_EQ(w0.route, DistanceRoute::full_enumeration);
            EXPECT_EQ(distance::mindist(team, workers, m, {q <= 4, false, DistanceRoute::automatic}), searched)
                << "automatic: q=" << q << " workers=" << workers;
        }
        oracle::release({&m});
    }
}

}  // namespace
