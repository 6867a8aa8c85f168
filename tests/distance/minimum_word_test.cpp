// The word of minimum weight that mindist leaves in the workspace: on random
// codes over every field up to GF(9), by both routes (the information-set
// search with the bit-plane, generic byte and byte-sliced kernels, the
// portable byte-sliced loops too, and the full enumeration, with one worker
// and several), the word is a codeword (checked with field arithmetic
// written out independently of the program) of weight exactly d.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "distance/front_ends.h"
#include "distance/workspace.h"
#include "linalg/code_oracle.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"
#include "support/galois_field.h"

namespace {

using distance::DistanceRoute;

// Runs mindist on `m` and checks the word left in team[0]: n entries, the
// weight d, a codeword of `rows`.  Returns d.
int checked_mindist(distance::Workspace* const* team, int workers, const records::CodeMatrix& m,
                    const oracle::Rows& rows, int q, bool packed, DistanceRoute route) {
    const testsupport::Gf f(q);
    const int d = distance::mindist(team, workers, m, distance::Options{packed, false, route});
    const std::vector<uint8_t>& word = team[0]->word;
    EXPECT_EQ(static_cast<int>(word.size()), m.n);
    std::vector<int> w(word.begin(), word.end());
    int weight = 0;
    for (int x : w) {
        EXPECT_LT(x, q);
        weight += x != 0;
    }
    EXPECT_EQ(weight, d);
    EXPECT_TRUE(testsupport::in_row_space(rows, w, f));
    return d;
}

// Random codes of lengths up to 140 (several 64-bit words, several vector
// blocks) and dimensions that take the search to its deeper levels (the
// sum tables of the last two levels) and to deficient sets: for each, the
// distance of both routes agrees and each leaves a valid word.
TEST(MinimumWord, IsACodewordOfWeightDByBothRoutes) {
    const struct {
        int q, n, k;
    } cases[] = {{2, 30, 12}, {2, 70, 20}, {2, 140, 16}, {2, 48, 22}, {2, 37, 5},  {3, 30, 10}, {3, 80, 9},
                 {3, 36, 12}, {4, 26, 9},  {4, 90, 7},   {4, 30, 10}, {5, 24, 8},  {5, 70, 6},  {5, 26, 9},
                 {7, 20, 7},  {7, 60, 5},  {7, 22, 7},   {8, 20, 7},  {8, 70, 5},  {8, 22, 7},  {9, 18, 6},
                 {9, 50, 5},  {9, 20, 7},  {2, 9, 1},    {5, 6, 1},   {3, 12, 11}, {8, 7, 7},
                 {5, 40, 11}, {7, 32, 9},  {8, 32, 9},   {3, 60, 14}, {4, 44, 10}};
    std::mt19937 g(77);
    distance::Workspace ws;
    distance::Workspace* team[1] = {&ws};
    for (const auto& c : cases)
        for (int rep = 0; rep < 2; ++rep) {
            SCOPED_TRACE(testing::Message() << "q=" << c.q << " [" << c.n << "," << c.k << "] rep " << rep);
            records::field(c.q);
            oracle::use_field(c.q);
            const oracle::Rows rows = oracle::random_rows(g, c.q, c.k, c.n, rep == 1);
            records::CodeMatrix m = oracle::matrix(c.q, rows);
            const int full = checked_mindist(team, 1, m, rows, c.q, c.q <= 4, DistanceRoute::full_enumeration);
            for (bool packed : {false, true}) {
                if (packed && c.q > 4) continue;
                SCOPED_TRACE(packed);
                EXPECT_EQ(checked_mindist(team, 1, m, rows, c.q, packed, DistanceRoute::information_sets), full);
            }
            if (c.q >= 5) {
                // The byte-sliced search in plain loops.
                ws.bs.portable = true;
                EXPECT_EQ(checked_mindist(team, 1, m, rows, c.q, false, DistanceRoute::information_sets), full);
                ws.bs.portable = false;
            }
            double words = 1;
            for (int t = 0; t < c.k; ++t) words *= c.q;
            if (words <= 5000) EXPECT_EQ(full, oracle::min_distance(c.q, rows, c.n));
            oracle::release({&m});
        }
}

// A repetition code: no word lighter than n, so no kernel lowers the least
// weight; the word is still one of weight n.  A code of dimension 0 has no
// word.
TEST(MinimumWord, RepetitionCodeAndZeroCode) {
    for (int q : {2, 3, 4, 5, 8, 9}) {
        SCOPED_TRACE(q);
        records::field(q);
        oracle::use_field(q);
        const oracle::Rows rows = {std::vector<int>(10, 1)};
        records::CodeMatrix m = oracle::matrix(q, rows);
        distance::Workspace ws;
        distance::Workspace* team[1] = {&ws};
        for (DistanceRoute route : {DistanceRoute::information_sets, DistanceRoute::full_enumeration})
            EXPECT_EQ(checked_mindist(team, 1, m, rows, q, q <= 4, route), 10);
        const oracle::Rows zero = {std::vector<int>(10, 0)};
        records::CodeMatrix z = oracle::matrix(q, zero);
        distance::mindist(ws, z, distance::Options{q <= 4, false, DistanceRoute::automatic});
        EXPECT_TRUE(ws.word.empty());
        oracle::release({&m, &z});
    }
}

// The full enumeration shared by several workers (codes of more than 4
// million words, so that the threads start): the word comes from the worker
// whose least weight won, and is a codeword of weight d.
TEST(MinimumWord, SharedEnumerationKeepsTheWinnersWord) {
    const struct {
        int q, n, k;
    } cases[] = {{2, 120, 23}, {3, 70, 15}, {4, 60, 12}, {5, 40, 11}, {8, 30, 9}};
    std::vector<std::unique_ptr<distance::Workspace>> spaces;
    std::vector<distance::Workspace*> team;
    for (int w = 0; w < 4; ++w) {
        spaces.push_back(std::make_unique<distance::Workspace>());
        team.push_back(spaces.back().get());
    }
    std::mt19937 g(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " [" << c.n << "," << c.k << "]");
        records::field(c.q);
        oracle::use_field(c.q);
        const oracle::Rows rows = oracle::random_rows(g, c.q, c.k, c.n, false);
        records::CodeMatrix m = oracle::matrix(c.q, rows);
        const int one = checked_mindist(team.data(), 1, m, rows, c.q, c.q <= 4, DistanceRoute::full_enumeration);
        for (int workers : {2, 4})
            EXPECT_EQ(checked_mindist(team.data(), workers, m, rows, c.q, c.q <= 4, DistanceRoute::full_enumeration), one);
        oracle::release({&m});
    }
}

}  // namespace
