/*
 * Checks how linalg::infosets covers the columns of a generator matrix with disjoint information
 * sets, keeping for each set a generator matrix that is systematic on its columns. Results are
 * read from the shared Workspace: infsettv holds the column sets and their ranks, arrays.mata the
 * matrices and arrays.mataw their bit-packed form. A random sweep runs the general checks against
 * the oracle's own rank computation, and small fixed matrices pin exact sets and dump contents.
 * The oracle's field must be selected before a matrix is built or a rank taken. The file RES
 * carries dumps between the library and the tests, so its state before a call matters.
 */
#include "linalg/information_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "linalg/code_oracle.h"
#include "linalg/gauss_jordan.h"
#include "records/code_record.h"
#include "records/matrix_arrays.h"
#include "linalg/workspace.h"
#include "records/fatal.h"
#include "support/test_support.h"

namespace {

using oracle::Rows;

// Turns one bit from each plane into the field element as a small integer. For q = 4 the pair a =
// 1, b = 1 gives 3. In the last case, reached with q = 3, both bits set mean 0, a alone means 1
// and any other pair gives 2, so a zero element is not stored as two clear bits.
int element_of_planes(int q, uint64_t a, uint64_t b) {
    if (q == 2) return static_cast<int>(a);
    if (q == 4) return static_cast<int>(a + 2 * b);
    return a && b ? 0 : (a ? 1 : 2);
}

// Every property of a cover that the engine relies on.
void check_cover(linalg::Workspace& ws, int q, const Rows& g, int n, bool packed) {
    records::CodeRecord& infsettv = ws.infsettv;
    // A reference to the workspace's pointer, not a copy of it, so it follows the workspace if the
    // array is replaced. Sets, rows and columns are counted from 1 here, while g and the oracle's
    // rows count from 0.
    records::CodeMatrix*& mata = ws.arrays.mata;
    records::WordMatrix*& mataw = ws.arrays.mataw;
    const int rank = oracle::rank(q, g);
    // A matrix of rank 0 has no information set, so b = 0 is the whole contract and set 1 must not
    // be examined.
    if (rank == 0) {
        EXPECT_EQ(infsettv.b, 0);
        return;
    }
    ASSERT_EQ(infsettv.k[1], rank);
    ASSERT_EQ(mata[1].k, rank);
    // owner[c] is the set that holds column c, or 0 while no set has claimed it. It proves the
    // sets disjoint and is compared with vecrank at the end.
    std::vector<int> owner(n + 1, 0);
    int nfull = 0;
    for (int i = 1; i <= infsettv.b; ++i) {
        if (i > 1) {
            EXPECT_LE(infsettv.k[i], infsettv.k[i - 1]);
        }
        if (infsettv.k[i] == rank) {
            ++nfull;
            EXPECT_EQ(nfull, i) << "full sets come first";
        }
        // Two rank checks together show that set i's matrix generates the same code as g: its rows
        // have full rank, and stacking them under g adds nothing to the rank. Partial sets also
        // keep the full number of rows.
        Rows rows = oracle::rows_of(mata[i], rank);
        EXPECT_EQ(oracle::rank(q, rows), rank) << "set " << i;
        Rows both = g;
        both.insert(both.end(), rows.begin(), rows.end());
        EXPECT_EQ(oracle::rank(q, both), rank) << "set " << i << " rows lie in the code";
        // Columns are listed in strictly increasing order, and the t-th one is the pivot column of
        // row t.
        for (int t = 1; t <= infsettv.k[i]; ++t) {
            const int c = infsettv.a[i][t];
            if (t > 1) {
                EXPECT_LT(infsettv.a[i][t - 1], c);
            }
            EXPECT_EQ(owner[c], 0) << "sets are disjoint";
            owner[c] = i;
            // The loop covers the rows beyond k[i] as well. With rank 3 and a set of 2 columns,
            // row 3 must be zero in both of them.
            for (int r = 1; r <= rank; ++r) EXPECT_EQ(mata[i].a[r][c], r == t ? 1 : 0) << "set " << i;
        }
        if (packed)
            for (int r = 1; r <= rank; ++r)
                for (int c = 1; c <= n; ++c) {
                    // Words count from 1 and hold 64 columns each, lowest bit first: column 64 is
                    // bit 63 of word 1, column 65 is bit 0 of word 2.
                    const int w = (c - 1) / 64 + 1, bit = (c - 1) % 64;
                    const uint64_t a = (mataw[i].a[r][w] >> bit) & 1;
                    const uint64_t b = (mataw[i].b[r][w] >> bit) & 1;
                    EXPECT_EQ(element_of_planes(q, a, b), mata[i].a[r][c]);
                }
    }
    EXPECT_EQ(infsettv.nfull, nfull);
    for (int c = 1; c <= n; ++c) {
        // vecrank only has to be non-zero exactly for the columns that lie in some set; its value
        // is not compared.
        EXPECT_EQ(infsettv.vecrank[c] != 0, owner[c] != 0) << "column " << c;
        bool zero = true;
        for (const auto& r : g) zero = zero && r[c - 1] == 0;
        if (zero) {
            EXPECT_EQ(owner[c], 0) << "a zero column lies in no set";
        }
    }
}

// The first set takes the leftmost independent columns.
void check_first_set_leftmost(linalg::Workspace& ws, int q, const Rows& g, int n) {
    // Rebuilds the expected set greedily from the left: a column is kept only if it raises the
    // rank of those kept so far. Columns (1,0), (1,0), (0,1) give {1, 3}, since the second repeats
    // the first. The columns are stored as rows of cols, which leaves the rank unchanged.
    records::CodeRecord& infsettv = ws.infsettv;
    std::vector<int> expect;
    Rows cols;
    for (int c = 0; c < n; ++c) {
        Rows trial = cols;
        std::vector<int> col;
        for (const auto& r : g) col.push_back(r[c]);
        trial.push_back(col);
        if (oracle::rank(q, trial) > static_cast<int>(cols.size())) {
            cols = trial;
            expect.push_back(c + 1);
        }
    }
    std::vector<int> got(infsettv.a[1] + 1, infsettv.a[1] + 1 + infsettv.k[1]);
    EXPECT_EQ(got, expect);
}

TEST(InformationSets, RandomCodesOverEveryField) {
    linalg::Workspace ws;
    bool packedmode = false;
    std::mt19937 gen(777);
    int exchanges = 0;
    // The exchanges are seen by their dumps in RES.
    ws.dumps = true;
    for (int q : oracle::kFields) {
        oracle::use_field(q);
        // Fields up to q = 4 run twice, packed first and then unpacked; larger fields run unpacked
        // only.
        for (int pk = 0; pk < (q <= 4 ? 2 : 1); ++pk) {
            packedmode = q <= 4 ? 1 - pk : 0;
            for (int trial = 0; trial < 10; ++trial) {
                const int k = 1 + static_cast<int>(gen() % 5);
                // For q up to 4 the length can reach 84, so some packed rows can spill into a
                // second 64-bit word.
                const int n = k + static_cast<int>(gen() % (q <= 4 ? 80 : 14));
                const Rows g = oracle::random_rows(gen, q, k, n, trial % 2 == 0);
                records::CodeMatrix M = oracle::matrix(q, g);
                // The size is taken just before the call, because RES is not cleared between
                // trials; only growth during this call counts as an exchange.
                const size_t res_before = testsupport::read_file("RES").size();
                linalg::infosets(ws, M, packedmode, false);
                const bool exchanged = testsupport::read_file("RES").size() != res_before;
                exchanges += exchanged;
                SCOPED_TRACE(testing::Message() << "q=" << q << " k=" << k << " n=" << n);
                check_cover(ws, q, g, n, packedmode);
                // Exchanges may move columns of the first set.
                if (!exchanged && oracle::rank(q, g) > 0) check_first_set_leftmost(ws, q, g, n);
                M = records::free_code_matrix(M);
            }
        }
    }
    packedmode = 0;
    ws.dumps = false;
    // Without this, a sample in which no exchange happened would pass while leaving that path
    // untested.
    EXPECT_GT(exchanges, 0) << "the sample includes covers balanced by exchanges";
}

TEST(InformationSets, CoverShapes) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    bool packedmode = false;
    oracle::use_field(2);
    packedmode = 1;
    // Expected outcome for g: b sets in total, nfull of them of full rank, and the rank of each
    // set in order.
    struct Case {
        Rows g;
        int b, nfull;
        std::vector<int> ranks;
    };
    const Case cases[] = {
        // zero row: the rank is that of the row space
        {{{1, 0, 1, 1}, {0, 0, 0, 0}, {0, 1, 1, 0}}, 2, 2, {2, 2}},
        // n = 2k, two disjoint full sets
        {{{1, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 1}, {0, 0, 1, 1, 0, 1}}, 2, 2, {3, 3}},
        // n = 3k - 1 covered as k, k, k - 1: balanced
        {{{1, 0, 0, 1, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1, 1, 1}}, 3, 2, {3, 3, 2}},
        // a zero column lies in no set and no exchange is tried
        {{{1, 0, 0, 1, 1}, {0, 1, 0, 1, 0}}, 2, 2, {2, 2}},
        // rank 0: no sets
        {{{0, 0, 0}, {0, 0, 0}}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        records::CodeMatrix M = oracle::matrix(2, c.g);
        linalg::infosets(ws, M, packedmode, false);
        EXPECT_EQ(infsettv.b, c.b);
        EXPECT_EQ(infsettv.nfull, c.nfull);
        // ranks counts from 0 and k from 1. The rank 0 case has an empty list, so no entry of k is
        // read for it.
        for (size_t i = 0; i < c.ranks.size(); ++i) EXPECT_EQ(infsettv.k[i + 1], c.ranks[i]);
        if (c.b > 0) check_cover(ws, 2, c.g, static_cast<int>(c.g[0].size()), true);
        M = records::free_code_matrix(M);
    }
    packedmode = 0;
}

// Greedy sets {1,2,3} {4,5,6} {7,8} {9}: unbalanced.  The first extra row of
// set 3 is non-zero at column 1, whose pivot row in set 1 is non-zero at 9:
// column 9 moves into set 1, column 1 into set 3, the emptied last set goes.
// The dumps of the exchange reach RES only with the switch on: the matrices
// of set 1 and set 3 before (tag 11) and after (tag 31) their recomputation.
TEST(InformationSets, ColumnExchangeBalancesTheCover) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    bool packedmode = false;
    oracle::use_field(2);
    packedmode = 1;
    const Rows g = {{1, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 1, 0, 0, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 0, 0}};
    for (int dump = 0; dump <= 1; ++dump) {
        SCOPED_TRACE(testing::Message() << "resdump " << dump);
        // Starts each pass without the previous dumps, so the text read below comes from this pass
        // alone. The workspace is kept, and the second pass must reach the same sets from its used
        // state.
        std::remove("RES");
        ws.dumps = dump != 0;
        records::CodeMatrix M = oracle::matrix(2, g);
        linalg::infosets(ws, M, packedmode, false);
        ASSERT_EQ(infsettv.b, 3);
        EXPECT_EQ(infsettv.nfull, 3);
        // The greedy ranks 3, 3, 2, 1 become 3, 3, 3: the same nine columns in one set fewer, each
        // set full.
        const std::vector<std::vector<int>> sets = {{2, 3, 9}, {4, 5, 6}, {1, 7, 8}};
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(std::vector<int>(infsettv.a[i] + 1, infsettv.a[i] + 4), sets[i - 1]) << "set " << i;
        check_cover(ws, 2, g, 9, true);
        const std::string res = testsupport::read_file("RES");
        if (dump == 0) {
            EXPECT_EQ(res, "");
        } else {
            std::size_t count = 0;
            // The header gives rows, columns, q and tag. Two hits with tag 11 are expected, one
            // for each of the two sets that trade a column.
            for (std::size_t at = res.find("? 3 9 2 11 \n"); at != std::string::npos; at = res.find("? 3 9 2 11 \n", at + 1))
                ++count;
            EXPECT_EQ(count, 2u) << res;
            EXPECT_NE(res.find("? 3 9 2 31 \n"), std::string::npos) << res;
        }
        M = records::free_code_matrix(M);
    }
    ws.dumps = false;
    packedmode = 0;
}

// A failing check of the exchange leaves its matrix in RES first, even with
// the routine dumps switched off: here a recomputation into a set that does
// not exist (N > b), tagged with N.
TEST(InformationSets, FailingExchangeCheckDumpsFirst) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    bool packedmode = false;
    oracle::use_field(2);
    packedmode = 0;
    ws.dumps = false;
    std::remove("RES");
    const Rows g = {{1, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 1, 0, 0, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 0, 0}};
    records::CodeMatrix M = oracle::matrix(2, g);
    linalg::infosets(ws, M, packedmode, false);
    ASSERT_EQ(infsettv.b, 3);
    // The cover has just claimed all nine columns. Clearing vecrank makes them count as unclaimed
    // again before the direct call below.
    for (int c = 1; c <= 9; ++c) infsettv.vecrank[c] = 0;
    // Slot 0 lies outside the sets, which start at 1, so it can serve as the source without
    // overwriting one of them.
    records::CodeMatrix& src = mata[0];
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 9; ++c) src.a[r][c] = static_cast<uint8_t>(g[r - 1][c - 1]);
    src.n = 9, src.q = 2, src.m = src.k = 3;
    // Only three sets exist, so target number 4 makes N > infsettv.b true, which is enough to
    // trigger the check.
    EXPECT_FATAL(linalg::systematic_form_at(ws, mata[4], src, 4),
                 "(N > infsettv.b) || (sysPosh[i] > mata[1].n) || (sysPosh[i] <= 0) || (i > mata[1].k)");
    // The header ends in 4, the value of N, and the row after it equals the first row of g.
    EXPECT_NE(testsupport::read_file("RES").find("\n? 3 9 2 4 \n100100101 tt= 4 "), std::string::npos)
        << testsupport::read_file("RES");
    M = records::free_code_matrix(M);
}

TEST(InformationSets, SingleSetAndFatalChecks) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    oracle::use_field(5);
    // Over GF(5) the second row is twice the first (2*3 = 6 = 1, 2*4 = 8 = 3), so three rows have
    // rank 2.
    records::CodeMatrix M = oracle::matrix(5, {{1, 2, 3, 4}, {2, 4, 1, 3}, {0, 1, 1, 1}});
    linalg::infosets_single(ws, M, false, false);
    // The single-set call fills set 1 but leaves b at 0, so here b does not tell whether a set is
    // present.
    EXPECT_EQ(infsettv.b, 0);
    EXPECT_EQ(infsettv.k[1], 2);
    EXPECT_EQ(infsettv.lcv[1], 2);
    EXPECT_EQ(mata[1].m, 2);
    // k now differs from the three rows of M, and infosets rejects that even though 2 is the true
    // rank. Callers pass dependent rows with k equal to the row count and let the rank be found.
    M.k = 2;
    EXPECT_FATAL(linalg::infosets(ws, M, false, false), "genmat.m!=genmat.k");
    M = records::free_code_matrix(M);
}

}  // namespace
