#include "records/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The console line before "ERROR": where the check failed and that
// ERRORq.txt records it; none of its own after a caller's explanation; and
// when ERRORq.txt cannot be written (a directory in its place, a full disk),
// the console says so and why, with the check itself.
TEST(FatalCheck, ConsoleLineBeforeError) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool explained;
        const char* errorq;  // what stands at ERRORq.txt: "" nothing, "dir", "full"
        std::string console;  // fragment of the console
        bool recorded;
    };
    const Case cases[] = {
        {"plain", false, "", " The program stops: check ((MAXH-1)<nn) failed at fatal_test.cpp line ", true},
        {"plain ends", false, "", "; ERRORq.txt records it\nERROR", true},
        {"explained", true, "", "", true},
        {"folder in the way", false, "dir",
         "check ((MAXH-1)<nn) failed at fatal_test.cpp line ", false},
        {"folder in the way, explained", true, "dir",
         ", and ERRORq.txt cannot be written in the working folder (Is a directory)\nERROR", false},
        {"full disk", true, "full",
         ", and ERRORq.txt cannot be written in the working folder (No space left on device)\nERROR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all("ERRORq.txt", ec);
        if (std::string(c.errorq) == "dir") fs::create_directory("ERRORq.txt");
        if (std::string(c.errorq) == "full") fs::create_symlink("/dev/full", "ERRORq.txt");
        EXPECT_EXIT(
            {
                if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
                if (c.explained)
                    records::fatal_explained("(MAXH-1)<nn", __FILE__, __LINE__);
                records::check(true, "(MAXH-1)<nn");
            },
            ::testing::ExitedWithCode(records::FATAL_EXIT_STATUS), "");
        const std::string console = testsupport::read_file("console.txt");
        if (c.console.empty()) {
            EXPECT_EQ(console, "ERROR");
        } else {
            EXPECT_NE(console.find(c.console), std::string::npos) << console;
        }
        if (c.recorded) {
            EXPECT_NE(testsupport::read_file("ERRORq.txt").find("assertion failed: ((MAXH-1)<nn)\n"),
                      std::string::npos);
        }
        fs::remove_all("ERRORq.txt", ec);
    }
}

// A file or folder that fails in the middle of a run: status 1, the line on
// the console with its first letter in capitals, on standard error in
// command-line mode, and no ERRORq.txt.
TEST(FatalCheck, UnusableFileStopsWithStatusOneAndNoErrorFile) {
    std::error_code ec;
    std::filesystem::remove_all("ERRORq.txt", ec);
    EXPECT_EXIT(
        {
            if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
            records::set_fatal_batch(true);
            records::stop_unusable("no room for the hash files: writing x/comp_file3 failed (No space left on device)");
        },
        ::testing::ExitedWithCode(records::UNUSABLE_EXIT_STATUS),
        "^equivalence: no room for the hash files: writing x/comp_file3 failed \\(No space left on device\\)\n$");
    EXPECT_EQ(testsupport::read_file("console.txt"),
              "\n No room for the hash files: writing x/comp_file3 failed (No space left on device); the program "
              "stops\n");
    EXPECT_FALSE(std::filesystem::exists("ERRORq.txt"));
}

// Memory a container cannot get ends the program as a missing resource
// (status 1, one line), not as an abort.  The sanitizers' allocators refuse
// such a request themselves, so the case runs without them.
TEST(FatalCheck, RefusedMemoryStopsWithStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator answers the request itself";
#else
    EXPECT_EXIT(
        {
            if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
            records::set_fatal_batch(true);
            records::stop_when_memory_runs_out();
            std::vector<char> huge;
            huge.reserve(huge.max_size() / 2);
            std::printf("reserved %zu\n", huge.capacity());
        },
        ::testing::ExitedWithCode(records::UNUSABLE_EXIT_STATUS),
        "^equivalence: not enough memory for the program's working data\n$");
#endif
}
