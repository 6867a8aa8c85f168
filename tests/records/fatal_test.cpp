#include "records/fatal.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(FatalCheck, WritesConditionFileAndExitsNonZero) {
    EXPECT_EXIT(
        {
            std::printf("before ");
            records::check(true, "(MAXH-1)<nn");
        },
        ::testing::ExitedWithCode(records::FATAL_EXIT_STATUS), "");
    const std::string text = testsupport::read_file("ERRORq.txt");
    EXPECT_EQ(text.rfind("morva file fatal_test.cpp: line ", 0), 0u) << text;
    EXPECT_NE(text.find(": assertion failed: ((MAXH-1)<nn)\n"), std::string::npos) << text;
}

TEST(FatalCheck, MacroUsesExpressionTextAndPassingCheckDoesNothing) {
    int nn = 5;
    records::check(false, "never");
    FATAL_IF(nn > 100);
    EXPECT_FATAL(FATAL_IF(nn == 5), "nn == 5");
    EXPECT_FATAL(FATAL_IF_TEXT(nn > 1, "NULL==r"), "NULL==r");
}
