// Several copies of the program in one working folder.  Each keeps its hash
// files in a private folder inside RES_DIR0, locked while it lives and
// removed when it ends; folders of processes that died are removed by the
// next program that starts.
//
// To catch a program in the middle of a run without timing, its input file
// is a named pipe: the program classifies what has been written into the
// pipe and then waits for more, with everything kept so far flushed into its
// output file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using testsupport::private_folders;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

namespace fs = std::filesystem;

// Codes of different lengths or dimensions (so of different classes) and
// column permutations of the first four.
const std::string FIRST_HALF = "? 1 3 2 a\n111\n"
                               "? 2 4 2 b\n1100\n0011\n"
                               "? 2 5 2 c\n11000\n00111\n"
                               "? 3 6 2 d\n100110\n010101\n001011\n";
const std::string SECOND_HALF = "? 2 4 2 b2\n1010\n0101\n"
                                "? 1 3 2 a2\n111\n"
                                "? 3 6 2 d2\n011100\n101010\n110001\n"
                                "? 2 5 2 c2\n10100\n01011\n"
                                "? 1 5 2 e\n11111\n"
                                "? 2 6 2 f\n111000\n000111\n";
constexpr int CLASSES_FIRST = 4;
constexpr int CLASSES_ALL = 6;

int records_in(const std::string& text) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n' && text[i + 1] == '?') ++count;
    return count;
}

// Waits until `done` holds, at most two minutes (a safety net against a
// program that died, not a measure of speed).
template <class Condition>
bool wait_until(Condition done) {
    for (int i = 0; i < 12000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A program started in the background with its standard input from us.
struct Background {
    std::FILE* in = nullptr;
    void start(const std::string& dir, const std::string& input, const std::string& out) {
        const std::string cmd = "cd '" + dir + "' && exec '" EQ_PROGRAM "' > '" + out + "' 2>&1";
        in = popen(cmd.c_str(), "w");
        ASSERT_NE(in, nullptr);
        std::fputs(input.c_str(), in);
        std::fflush(in);
    }
    // Closes its input and waits for it; its exit status, -1 when killed.
    int finish() {
        const int rc = pclose(in);
        in = nullptr;
        return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
    }
};

// Opens the named pipe for writing once the program reads it; null when it
// never does.
std::FILE* open_pipe(const std::string& path) {
    int fd = -1;
    wait_until([&] {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        return fd >= 0;
    });
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fdopen(fd, "w");
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // a program that died must fail the test, not end it
        dir = testsupport::make_temp_dir("shared");
        results = dir + "/RES_DIR0";
        fs::create_directories(results);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir, results;
};

// One program is in the middle of a classification while other programs
// start in the same folder: one shows the menu and exits, others classify
// a file of their own with choices 1 and 333.  Every one gives the right
// result, and no private folder is left at the end.
TEST_F(SharedFolder, ProgramsInOneFolderKeepTheirOwnHashFiles) {
    const std::string other = FIRST_HALF + SECOND_HALF + SECOND_HALF;
    for (const char* choice : {"1", "333", "33"}) {
        SCOPED_TRACE(choice);
        fs::remove(results + "/EXAM");
        fs::remove(results + "/EXAM_r");
        ASSERT_EQ(mkfifo((results + "/EXAM").c_str(), 0600), 0);
        Background a;
        a.start(dir, std::string(choice) + "\n10\n", dir + "/.outA");
        std::FILE* pipe = open_pipe(results + "/EXAM");
        ASSERT_NE(pipe, nullptr) << read_file(dir + "/.outA");
        std::fputs(FIRST_HALF.c_str(), pipe);
        std::fflush(pipe);
        const bool midway = wait_until([&] { return records_in(read_file(results + "/EXAM_r")) == CLASSES_FIRST; });
        EXPECT_TRUE(midway) << read_file(results + "/EXAM_r");

        // The running program's folder holds its hash files.
        const auto folders = private_folders(results);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(fs::exists(folders[0] + "/comp_file10"));

        // A second program shows the menu and exits; others classify.
        auto b = run_program(dir, "10\n");
        EXPECT_EQ(b.status, 0);
        write_file(results + "/other", other);
        b = run_program(dir, "5\nother\n1\n88\nother_batch\n333\n10\n");
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(records_in(read_file(results + "/other_r")), CLASSES_ALL);
        EXPECT_NE(read_file(results + "/other_r").find("END; ALL NONEQU 6\n"), std::string::npos);
        EXPECT_EQ(records_in(read_file(results + "/other_batch")), CLASSES_ALL);
        EXPECT_EQ(private_folders(results), folders);

        std::fputs(SECOND_HALF.c_str(), pipe);
        std::fclose(pipe);
        EXPECT_EQ(a.finish(), 0) << read_file(dir + "/.outA");
        const std::string out = read_file(results + "/EXAM_r");
        EXPECT_EQ(records_in(out), CLASSES_ALL) << out;
        if (std::string(choice) == "1") {
            EXPECT_NE(out.find("END; ALL NONEQU 6\n"), std::string::npos) << out;
        }
        EXPECT_TRUE(private_folders(results).empty());
    }
}

// However the program ends, its private folder goes with it; a program
// killed outright leaves its folder, and the next one to start removes it.
TEST_F(SharedFolder, PrivateFolderGoesAtEveryEnd) {
    const struct {
        const char* what;
        std::string file, input;
        int status;
    } ends[] = {
        {"exit", "", "10\n", 0},
        {"end of input", "", "9\n", 0},
        {"end of input in a run", "", "1\n", 0},
        {"fatal check", "? 2 4 6 six\n1000\n0110\n", "1\n10\n", 3},
    };
    for (const auto& e : ends) {
        fs::remove(results + "/EXAM");
        if (!e.file.empty()) write_file(results + "/EXAM", e.file);
        auto r = run_program(dir, e.input);
        EXPECT_EQ(r.status, e.status) << e.what;
        EXPECT_TRUE(private_folders(results).empty()) << e.what;
    }

    // Killed in the middle of a run: the folder stays until the next start.
    fs::remove(results + "/EXAM");
    ASSERT_EQ(mkfifo((results + "/EXAM").c_str(), 0600), 0);
    Background a;
    a.start(dir, "1\n10\n", dir + "/.outA");
    std::FILE* pipe = open_pipe(results + "/EXAM");
    ASSERT_NE(pipe, nullptr);
    std::fputs(FIRST_HALF.c_str(), pipe);
    std::fflush(pipe);
    EXPECT_TRUE(wait_until([&] { return records_in(read_file(results + "/EXAM_r")) == CLASSES_FIRST; }));
    const auto folders = private_folders(results);
    ASSERT_EQ(folders.size(), 1u);
    // The folder is named by the program's process number.
    const std::string name = fs::path(folders[0]).filename().string();
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(7)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    std::fclose(pipe);
    EXPECT_EQ(a.finish(), -1);
    EXPECT_EQ(private_folders(results), folders);
    fs::remove(results + "/EXAM");
    EXPECT_EQ(run_program(dir, "10\n").status, 0);
    EXPECT_TRUE(private_folders(results).empty());
}

// At start-up a folder whose lock is free is removed (its hash files, then
// the folder unless it holds other files); a locked folder is left alone.
TEST_F(SharedFolder, StaleFoldersAreRemovedAndLockedOnesKept) {
    const std::string stale = results + "/hashes_999999_abcdef";
    const std::string locked = results + "/hashes_1_locked";
    const std::string mixed = results + "/hashes_2_mixed";
    for (const auto& d : {stale, locked, mixed}) fs::create_directories(d);
    write_file(stale + "/comp_file0", "x");
    write_file(stale + "/comp_file10", "x");
    write_file(locked + "/comp_file0", "x");
    write_file(mixed + "/comp_file1", "x");
    write_file(mixed + "/notes", "mine");
    const int fd = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    EXPECT_EQ(run_program(dir, "10\n").status, 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(read_file(locked + "/comp_file0"), "x");
    EXPECT_FALSE(fs::exists(mixed + "/comp_file1"));
    EXPECT_EQ(read_file(mixed + "/notes"), "mine");

    close(fd);
    EXPECT_EQ(run_program(dir, "10\n").status, 0);
    EXPECT_FALSE(fs::exists(locked));
}

}  // namespace
