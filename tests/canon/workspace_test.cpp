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
