#include "canon/workspace.h"

#include <gtest/gtest.h>

#include "canon_fixture.h"
#include "records/alloc_retry.h"
#include "records/fatal.h"

using namespace canontest;

TEST(Workspace, CapacitiesFollowTheGrowthRules) {
    canon::canon_release(cz());
    canon::set_first_request(cz(), 30, 30);
    run({{1, 0, 1}, {0, 1, 1}}, 3);
    EXPECT_EQ(cz().levcap, 31);
    EXPECT_EQ(cz().gencap, 31);
    EXPECT_EQ(cz().colcap, 4);
    EXPECT_EQ(cz().rowcap, 3);
    // A smaller matrix changes nothing.
    run({{1}}, 1);
    EXPECT_EQ(cz().colcap, 4);
    EXPECT_EQ(cz().rowcap, 3);
    // More columns: colcap = n + 3; levels and generators stay.
    run({{1, 0, 1, 1, 0}}, 5);
    EXPECT_EQ(cz().colcap, 8);
    EXPECT_EQ(cz().rowcap, 3);
    EXPECT_EQ(cz().levcap, 31);
    // Level overflow requests (40, 31): both grow by 3 from 31.
    canon::canon_alloc(cz(), 40, 31);
    EXPECT_EQ(cz().levcap, 34);
    EXPECT_EQ(cz().gencap, 34);
    canon::canon_alloc(cz(), 50, 31);
    EXPECT_EQ(cz().levcap, 37);
    EXPECT_EQ(cz().gencap, 34);
    canon::canon_release(cz());
    run({{1, 0, 1}, {0, 1, 1}}, 3);
    canon::canon_alloc(cz(), 30, 41);
    EXPECT_EQ(cz().gencap, 34);
    EXPECT_EQ(cz().levcap, 31);
    EXPECT_EQ(cz().wsalloc, 1);
}

// A workspace the machine cannot give is a missing resource, not a fault of
// the program: one line naming the record and the size asked for, and the
// status of a resource that cannot be used.
TEST(WorkspaceDeathTest, NoMemoryNamesTheRecordAndTheSize) {
    EXPECT_EXIT(
        {
            records::set_fatal_batch(true);
            canon::Canoniser c;
            records::CodeMatrix m = records::make_code_matrix(records::CodeMatrix{}, 2, 5, 2);
            m.a[1][1] = m.a[2][3] = 1;
            m.num = 3;
            records::set_failing_allocations(2);
            canon::canonise(c, m, nullptr);
        },
        testing::ExitedWithCode(records::UNUSABLE_EXIT_STATUS),
        "equivalence: not enough memory for the canonical form of record 3 \\(2 x 5\\): [0-9.]+ (KB|MB|GB)");
}

namespace {

// The n x n identity with a row of ones below: one piece without equal
// columns, so the search takes it whole and its first path individualises
// the columns one by one (n - 1 levels).
Matrix identity_with_ones(int n) {
    Matrix a(n + 1, std::vector<int>(n, 0));
    for (int i = 0; i < n; ++i) a[i][i] = a[n][i] = 1;
    return a;
}

}  // namespace

// Memory follows the levels a search reaches and the generators it stores,
// not the capacities: a matrix that falls apart into n pieces (group order
// with n factors) or a search that allows many levels takes only what it
// uses, and a deep search gets its levels as it goes down.
TEST(Workspace, LevelsAndGeneratorsGetMemoryWhenReached) {
    canon::canon_release(cz());
    canon::set_first_request(cz(), 30, 30);
    Matrix id(300, std::vector<int>(300, 0));
    for (int i = 0; i < 300; ++i) id[i][i] = 1;
    const Result pieces = run(id, 300);
    EXPECT_EQ(pieces.autordtext,
              "3060575122164406360353704612972686293885888041735769994167767412594765331767168674655152914224775733"
              "4993914788870172636886426390775900315422684292790697455984122547693027195460400801221577625217685425"
              "5965356903506788725264321896264299365204576448830388909753943489625436053225980776521270822437639449"
              "1201286786753683057122936819436499564604981664502277165001851765464693401122260347297240663332585835"
              "0687015016979416885035375213755491028912640715715483028228493795263658014523523315693648223343679925"
              "4594095276820608062232812387383880817049600000000000000000000000000000000000000000000000000000000000"
              "000000000000000");  // 300!
    EXPECT_GE(cz().levcap, 300);  // room for the 299 factors of the order
    EXPECT_LE(cz().levready, 1);  // but no level was reached
    EXPECT_LE(cz().genready, pieces.ngen);

    // Room for the whole search from the start, so that no overflow starts
    // it again with a fresh workspace.
    canon::canon_release(cz());
    canon::set_first_request(cz(), 100, 100);
    const Result deep = run(identity_with_ones(60), 60);
    EXPECT_EQ(deep.autordtext, "8320987112741390144276341183223364380754172606361245952449277696409600000000000000");  // 60!
    EXPECT_GE(cz().levready, 59);
    EXPECT_LE(cz().levready, cz().levcap);
    EXPECT_LE(cz().genready, cz().gencap);
    canon::canon_release(cz());
    canon::set_first_request(cz(), 30, 30);
}

// Memory the machine refuses when a search reaches a new level is the same
// missing resource as a workspace refused at the start.
TEST(WorkspaceDeathTest, NoMemoryForALevelNamesTheRecord) {
    EXPECT_EXIT(
        {
            records::set_fatal_batch(true);
            canon::Canoniser c;
            const Matrix a = identity_with_ones(12);
            records::CodeMatrix m = records::make_code_matrix(records::CodeMatrix{}, 13, 12, 2);
            canon::canonise(c, m, nullptr);  // the zero matrix: the workspace, no level beyond the first
            for (int r = 1; r <= 13; ++r)
                for (int col = 1; col <= 12; ++col) m.a[r][col] = static_cast<uint8_t>(a[r - 1][col - 1]);
            m.num = 7;
            records::set_failing_allocations(2);
            canon::canonise(c, m, nullptr);
        },
        testing::ExitedWithCode(records::UNUSABLE_EXIT_STATUS),
        "equivalence: not enough memory for the canonical form of record 7 \\(13 x 12\\): [0-9.]+ (KB|MB|GB)");
}
