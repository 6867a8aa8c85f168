// End-to-end tests of the output files: a file that is not complete is never
// passed off as complete (no END line, a line naming the file and the
// reason, status 1), a file another run is writing is left alone, a full
// disk under the hash files is a file that cannot be used and not an
// internal check, and ERRORq.txt is never left empty.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using testsupport::mask_times;
using testsupport::private_folders;
using testsupport::read_file;
using testsupport::run_shell;
using testsupport::write_file;
using Result = testsupport::ShellResult;

bool one_line(const std::string& s) { return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Codes with equal ones among them, so that every run writes something of
// each kind (kept codes, equivalence lines, the END line).
const std::string CODES = "? 2 4 2 b\n1100\n0011\n"
                          "? 3 6 2 d\n100110\n010101\n001011\n"
                          "? 2 4 2 b2\n1010\n0101\n"
                          "? 2 5 3 t\n10120\n01112\n"
                          "? 2 5 3 t2\n01112\n10120\n"
                          "? 2 4 4 f\n1023\n0132\n";

// Every command that writes an output file, with options that make it
// write much.
const char* const WRITERS[] = {"codes --print all", "matrices --print all", "batch", "generators",
                               "canonical",         "lcd",                  "geometry", "distance --spectrum"};

class OutputIntegrity : public testsupport::ProgramFolder {
protected:
    Result cli(const std::string& args) { return run_shell(dir, "'" EQ_PROGRAM "' " + args); }
    // The command `args` with the size of every file it writes limited to
    // `blocks` blocks of the shell (writes past it fail with EFBIG, and the
    // signal that would end the program is ignored).
    Result limited(int blocks, const std::string& args) {
        return run_shell(dir, "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec '" EQ_PROGRAM "' " + args);
    }
};

// -o /dev/full: every write fails.  Whatever the command and the number of
// workers, status 1, one line naming the file and the reason, and no END
// line on the console.
TEST_F(OutputIntegrity, EveryCommandSaysWhenItsOutputCannotBeWritten) {
    write_file(dir + "/codes.txt", CODES);
    for (const char* command : WRITERS)
        for (const char* jobs : {"", " --jobs 1", " --jobs 3"}) {
            const std::string args = std::string(command) + " codes.txt -o /dev/full" + jobs;
            if (has(command, "distance") && *jobs != '\0') continue;  // distance has one worker
            SCOPED_TRACE(args);
            const Result r = cli(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err,
                      "equivalence: writing the output file /dev/full failed (No space left on device); the file "
                      "is not complete\n");
            EXPECT_FALSE(has(r.out, "END; ALL NONEQU")) << r.out;
            EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty());
        }
}

// A file size limit stops the output in the middle of a record: the file is
// a true prefix of the complete one that ends between two records (or two
// lines of distance), without its END line, and the run ends with status 1
// and the reason on standard error.
TEST_F(OutputIntegrity, FileCutByAFullDiskIsNotClaimedComplete) {
    ASSERT_EQ(cli("random 24 8 3 400 --seed 7 -o many.txt").status, 0);
    for (const char* command : {"codes --print 1,6,8,11", "lcd", "canonical", "batch", "distance --spectrum"}) {
        SCOPED_TRACE(command);
        const Result whole = cli(std::string(command) + " many.txt -o whole.txt");
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::string complete = read_file(dir + "/whole.txt");
        ASSERT_GT(complete.size(), 8192u);

        const Result r = limited(8, std::string(command) + " many.txt -o cut.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_TRUE(has(r.err, "(File too large)")) << r.err;
        const std::string cut = read_file(dir + "/cut.txt");
        EXPECT_LT(cut.size(), complete.size());
        EXPECT_EQ(complete.compare(0, cut.size(), cut), 0) << "not a prefix of the complete file";
        const std::string rest = complete.substr(cut.size());
        if (has(command, "distance")) {
            EXPECT_TRUE(cut.empty() || cut.back() == '\n') << cut.substr(cut.size() - 40);
        } else {
            EXPECT_EQ(rest.rfind("\n? ", 0), 0u) << "cut inside a record: " << rest.substr(0, 60);
        }
        EXPECT_FALSE(has(cut, "END; ALL NONEQU"));
        EXPECT_FALSE(has(r.out, "END; ALL NONEQU")) << r.out;
        EXPECT_FALSE(fs::exists(dir + "/ERRORq.txt"));
    }
}

// A full disk under RES_DIR0/ while a run stores its classes: status 1 and
// one line saying there is no room for the hash files and why, no
// ERRORq.txt, no END line, and the folder of hash files removed.
TEST_F(OutputIntegrity, NoRoomForTheHashFilesMidRun) {
    ASSERT_EQ(cli("random 40 12 2 600 --seed 11 -o many.txt").status, 0);
    for (const char* command : {"codes --print none", "matrices --print none"}) {
        SCOPED_TRACE(command);
        const Result r = limited(4, std::string(command) + " many.txt -o out.txt --jobs 2");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(r.err.rfind("equivalence: no room for the hash files: writing RES_DIR0/hashes_", 0), 0u) << r.err;
        EXPECT_TRUE(has(r.err, "/comp_file")) << r.err;
        EXPECT_TRUE(has(r.err, "(File too large)")) << r.err;
        EXPECT_TRUE(has(r.out, "\n No room for the hash files: writing RES_DIR0/hashes_")) << r.out;
        EXPECT_TRUE(has(r.out, "(File too large); the program stops\n")) << r.out;
        EXPECT_FALSE(has(r.out, "END; ALL NONEQU")) << r.out;
        EXPECT_FALSE(has(read_file(dir + "/out.txt"), "END; ALL NONEQU"));
        EXPECT_FALSE(fs::exists(dir + "/ERRORq.txt"));
        EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty());
    }
}

// A failed check whose ERRORq.txt cannot take its line leaves no empty
// ERRORq.txt behind, and says so.  Standard output and error go through a
// pipe, which the size limit does not touch; the bad record comes first, so
// nothing else is written before.
TEST_F(OutputIntegrity, ErrorFileIsNeverLeftEmpty) {
    write_file(dir + "/bad.txt", "? 2 4 2 broken\n1200\n0011\n? 1 3 2 last\n111\n");
    for (const char* command : {"codes", "lcd", "distance"}) {
        SCOPED_TRACE(command);
        const Result r = run_shell(dir, std::string("( trap '' XFSZ; ulimit -f 0; '" EQ_PROGRAM "' ") + command +
                                            " bad.txt -o out.txt; echo \"status $?\" ) 2>&1 | cat");
        EXPECT_TRUE(has(r.out, "ERRORq.txt cannot be written in the working folder (File too large)\nERROR"))
            << r.out;
        EXPECT_TRUE(has(r.out, "equivalence: In bad.txt, record 1 \"broken\"")) << r.out;
        EXPECT_TRUE(has(r.out, "status 3\n")) << r.out;
        EXPECT_FALSE(fs::exists(dir + "/ERRORq.txt"));
    }
}

// Holds an exclusive lock on a file, as a run writing it does.
struct HeldLock {
    int fd = -1;
    explicit HeldLock(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldLock() {
        if (fd >= 0) close(fd);
    }
};

// A file whose lock another process holds is refused at once by every
// command, and stays as it was; once free it is written as usual.
TEST_F(OutputIntegrity, AFileBeingWrittenIsLeftAlone) {
    write_file(dir + "/codes.txt", CODES);
    const std::string precious = "? 1 3 2 kept by another run\n111\n";
    write_file(dir + "/busy.txt", precious);
    {
        HeldLock lock(dir + "/busy.txt");
        ASSERT_GE(lock.fd, 0);
        for (const char* command : WRITERS) {
            SCOPED_TRACE(command);
            const Result r = cli(std::string(command) + " codes.txt -o busy.txt");
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(one_line(r.err)) << r.err;
            EXPECT_TRUE(has(r.err, "the output file busy.txt is being written by another run (it is locked)"))
                << r.err;
            EXPECT_EQ(read_file(dir + "/busy.txt"), precious);
        }
        // The console's runs refuse it the same way, and the session goes on.
        fs::remove(dir + "/RES_DIR0/EXAM_r");
        fs::create_symlink("../busy.txt", dir + "/RES_DIR0/EXAM_r");
        input(CODES);
        const auto console = run(std::string("1\n2\n101\n333\n10\n"));
        EXPECT_EQ(console.status, 0);
        const std::string refusal = " The output file RES_DIR0/EXAM_r is being written by another run (it is locked); "
                                    "nothing was written\n";
        std::size_t count = 0;
        for (std::size_t at = console.output.find(refusal); at != std::string::npos;
             at = console.output.find(refusal, at + 1))
            ++count;
        EXPECT_EQ(count, 4u) << console.output;
        EXPECT_EQ(read_file(dir + "/busy.txt"), precious);
    }
    const Result r = cli("codes codes.txt -o busy.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(read_file(dir + "/busy.txt"), "END; ALL NONEQU 4\n"));
}

// Two runs at once on one output file: the second is refused while the
// first, held midway on its input, writes; the first then ends as usual.
TEST_F(OutputIntegrity, SecondRunOnTheSameOutputIsRefused) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string cmd =
        "cd '" + dir + "' && exec '" EQ_PROGRAM "' codes - --print 1,8,11 -o shared.txt > .held 2>&1";
    std::FILE* held = popen(cmd.c_str(), "w");
    ASSERT_NE(held, nullptr);
    std::fputs("? 2 4 2 b\n1100\n0011\n", held);
    std::fflush(held);
    // The first run holds the lock from the moment it opens the file.
    bool locked = false;
    for (int i = 0; i < 12000 && !locked; ++i) {  // two minutes at most, against a program that died
        if (fs::exists(dir + "/shared.txt")) locked = HeldLock(dir + "/shared.txt").fd < 0;
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(locked) << read_file(dir + "/.held");

    write_file(dir + "/codes.txt", CODES);
    const Result second = cli("codes codes.txt -o shared.txt");
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(has(second.err, "shared.txt is being written by another run")) << second.err;

    std::fputs(CODES.c_str(), held);
    const int rc = pclose(held);
    EXPECT_TRUE(rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << read_file(dir + "/.held");
    write_file(dir + "/both.txt", "? 2 4 2 b\n1100\n0011\n" + CODES);
    ASSERT_EQ(cli("codes both.txt --print 1,8,11 -o alone.txt").status, 0);
    EXPECT_EQ(mask_times(read_file(dir + "/shared.txt")), mask_times(read_file(dir + "/alone.txt")));
}

// The console's runs: a write that fails gives the console line instead of
// the END line, and the session goes on.
TEST_F(OutputIntegrity, ConsoleRunsSayWhenTheirOutputFails) {
    input(CODES);
    fs::create_symlink("/dev/full", dir + "/RES_DIR0/EXAM_r");
    const auto r = run("1\n2\n101\n333\n111\n34\n33\n10\n");
    EXPECT_EQ(r.status, 0);
    const std::string line =
        " Writing the output file RES_DIR0/EXAM_r failed (No space left on device); the file is not complete\n";
    std::size_t count = 0;
    for (std::size_t at = r.output.find(line); at != std::string::npos; at = r.output.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 7u) << r.output;
    EXPECT_FALSE(has(r.output, "END; ALL NONEQU")) << r.output;
}

// An output that passes the checks but cannot be opened: the line on
// standard error gives the reason itself.  The oracle is the system's own
// answer to opening that path.
TEST_F(OutputIntegrity, UnopenableOutputGivesItsReason) {
    write_file(dir + "/codes.txt", CODES);
    const int fd = open("/proc/x.out", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_LT(fd, 0);
    const std::string reason = std::string("(") + std::strerror(errno) + ")";
    for (const char* command : {"codes", "matrices", "batch", "generators", "canonical", "lcd", "geometry"}) {
        SCOPED_TRACE(command);
        const Result r = cli(std::string(command) + " codes.txt -o /proc/x.out");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_TRUE(has(r.err, "/proc/x.out")) << r.err;
        EXPECT_TRUE(has(r.err, reason)) << r.err;
        EXPECT_FALSE(has(r.err, "line before")) << r.err;
    }
}

// Output paths far beyond the console's name buffers: the command line
// writes them as given.
TEST_F(OutputIntegrity, LongOutputPaths) {
    write_file(dir + "/codes.txt", CODES);
    std::string folder = "out";
    for (int i = 0; i < 3; ++i) folder += "/" + std::string(90, static_cast<char>('a' + i));
    fs::create_directories(dir + "/" + folder);
    const std::string path = folder + "/result.txt";
    ASSERT_GT(path.size(), 250u);
    for (const char* command : {"codes", "matrices", "lcd"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(cli(std::string(command) + " codes.txt -o short.txt").status, 0);
        const Result r = cli(std::string(command) + " codes.txt -o " + path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mask_times(read_file(dir + "/" + path)), mask_times(read_file(dir + "/short.txt")));
        // The default output, INPUT_r, of a long input path.
        write_file(dir + "/" + folder + "/in.txt", CODES);
        const Result d = cli(std::string(command) + " " + folder + "/in.txt");
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(mask_times(read_file(dir + "/" + folder + "/in.txt_r")), mask_times(read_file(dir + "/short.txt")));
    }
}

}  // namespace
