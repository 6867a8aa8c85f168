// Test main shared by every test program.  Standard input is detached so that
// the final read of a fatal check never waits for a terminal, and each test
// process works in a fresh temporary directory, so that the files a test
// writes (ERRORq.txt, RES, results directories) never meet another test's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.h"

int main(int argc, char** argv) {
    if (std::freopen("/dev/null", "r", stdin) == nullptr) return 2;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // A death test re-runs this program; the child works in its parent's
    // directory, handed down through the environment.
    const char* inherited = std::getenv("EQ_TEST_DIR");
    const bool owner = inherited == nullptr;
    const std::string dir = owner ? testsupport::make_temp_dir("run") : std::string(inherited);
    if (dir.empty() || chdir(dir.c_str()) != 0) return 2;
    if (owner) setenv("EQ_TEST_DIR", dir.c_str(), 1);
    const int rc = RUN_ALL_TESTS();
    if (owner) {
        std::error_code ec;
        if (chdir("/") == 0) std::filesystem::remove_all(dir, ec);
    }
    return rc;
}
