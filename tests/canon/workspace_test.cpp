#include "canon/workspace.h"

#include <gtest/gtest.h>

#include "canon_fixture.h"

using namespace canontest;

TEST(Workspace, CapacitiesFollowTheGrowthRules) {
    canon::canon_release();
    canon::set_first_request(30, 30);
    run({{1, 0, 1}, {0, 1, 1}}, 3);
    EXPECT_EQ(canon::levcap, 31);
    EXPECT_EQ(canon::gencap, 31);
    EXPECT_EQ(canon::colcap, 4);
    EXPECT_EQ(canon::rowcap, 3);
    // A smaller matrix changes nothing.
    run({{1}}, 1);
    EXPECT_EQ(canon::colcap, 4);
    EXPECT_EQ(canon::rowcap, 3);
    // More columns: colcap = n + 3; levels and generators stay.
    run({{1, 0, 1, 1, 0}}, 5);
    EXPECT_EQ(canon::colcap, 8);
    EXPECT_EQ(canon::rowcap, 3);
    EXPECT_EQ(canon::levcap, 31);
    // Level overflow requests (40, 31): both grow by 3 from 31.
    canon::canon_alloc(40, 31);
    EXPECT_EQ(canon::levcap, 34);
    EXPECT_EQ(canon::gencap, 34);
    canon::canon_alloc(50, 31);
    EXPECT_EQ(canon::levcap, 37);
    EXPECT_EQ(canon::gencap, 34);
    canon::canon_release();
    run({{1, 0, 1}, {0, 1, 1}}, 3);
    canon::canon_alloc(30, 41);
    EXPECT_EQ(canon::gencap, 34);
    EXPECT_EQ(canon::levcap, 31);
    EXPECT_EQ(canon::wsalloc, 1);
}
