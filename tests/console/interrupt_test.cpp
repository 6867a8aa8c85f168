// End-to-end tests of interrupted runs: SIGINT or SIGTERM in the middle of a
// classification stops the workers taking records, the output file ends
// with the line of the interruption instead of the END line, the run's hash
// folder is removed, and the program leaves with 128 + the signal's number.
#include <algorithm>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using testsupport::private_folders;
using testsupport::read_file;
using testsupport::run_shell;

const std::string PROGRAM = "'" EQ_PROGRAM "'";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line of `text` (without its line end).
std::string last_line(const std::string& text) {
    const std::string t = !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
    const size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

class Interrupt : public testsupport::ProgramFolder {};

TEST_F(Interrupt, SignalsEndTheRunCleanly) {
    // Codes that keep a worker busy for seconds: [60,30] codes take a
    // millisecond or two each.
    ASSERT_EQ(run_shell(dir, PROGRAM + " random 60 30 2 4000 --seed 7 -o many.txt >/dev/null").status, 0);
    struct Case {
        int sig;
        const char* name;
        int workers;
    };
    for (const Case c : {Case{SIGINT, "SIGINT", 1}, Case{SIGINT, "SIGINT", 2}, Case{SIGTERM, "SIGTERM", 1},
                         Case{SIGTERM, "SIGTERM", 2}}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.workers << " workers");
        const std::string script = PROGRAM + " codes many.txt -o out.txt --jobs " + std::to_string(c.workers) +
                                   " >/dev/null & p=$!; sleep 1; kill -" + std::to_string(c.sig) +
                                   " $p; wait $p";
        const testsupport::ShellResult r = run_shell(dir, script);
        EXPECT_EQ(r.status, 128 + c.sig);
        EXPECT_TRUE(has(r.err, std::string("interrupted by ") + c.name)) << r.err;
        const std::string out = read_file(dir + "/out.txt");
        const std::string last = last_line(out);
        EXPECT_EQ(last.rfind(std::string("INTERRUPTED by ") + c.name + " after record ", 0), 0u) << last;
        EXPECT_FALSE(has(out, "END; ALL NONEQU")) << "an interrupted file has no END line";
        // Every record before the line is in the file: the line counts them.
        const int records = std::stoi(last.substr(last.find("after record ") + 13));
        EXPECT_GT(records, 0);
        EXPECT_LT(records, 4000);
        EXPECT_TRUE(has(out, "? 30 60 2 " + std::to_string(records) + " ")) << "record " << records << " missing";
        EXPECT_FALSE(has(out, "? 30 60 2 " + std::to_string(records + 1) + " "));
        EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty()) << "the hash folder is left behind";
    }
}

// In the console an interrupted run ends the program with the same file and
// status (the menu is not shown again).  The run has two workers (choice
// 55), so that it lasts past the signal however many cores the machine has.
TEST_F(Interrupt, ConsoleRunEndsTheProgram) {
    ASSERT_EQ(run_shell(dir, PROGRAM + " random 60 30 2 4000 --seed 9 -o RES_DIR0/EXAM >/dev/null").status, 0);
    const testsupport::ShellResult r = run_shell(
        dir, "( printf '55\\n2\\n1\\n'; exec sleep 3 ) 2>/dev/null | " + PROGRAM +
                 " > console.txt & p=$!; sleep 1; kill -INT $p; wait $p");
    EXPECT_EQ(r.status, 128 + SIGINT);
    const std::string out = read_file(dir + "/RES_DIR0/EXAM_r");
    EXPECT_EQ(last_line(out).rfind("INTERRUPTED by SIGINT after record ", 0), 0u) << last_line(out);
    const std::string console = read_file(dir + "/console.txt");
    EXPECT_TRUE(has(console, "The run was interrupted by SIGINT; the output file RES_DIR0/EXAM_r ends with a line"))
        << console;
    EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty()) << "the hash folder is left behind";
}

// The distance command stops between two lines and says where.
TEST_F(Interrupt, DistanceLinesEndWithTheInterruption) {
    ASSERT_EQ(run_shell(dir, PROGRAM + " random 60 30 2 20000 --seed 8 -o many.txt >/dev/null").status, 0);
    const testsupport::ShellResult r =
        run_shell(dir, PROGRAM + " distance many.txt > d.txt & p=$!; sleep 1; kill -INT $p; wait $p");
    EXPECT_EQ(r.status, 128 + SIGINT);
    const std::string last = last_line(read_file(dir + "/d.txt"));
    EXPECT_EQ(last.rfind("INTERRUPTED by SIGINT after record ", 0), 0u) << last;
    // In JSON the same text, as the string of an object of its own.
    const testsupport::ShellResult j = run_shell(
        dir, PROGRAM + " distance many.txt --format json > j.txt & p=$!; sleep 1; kill -INT $p; wait $p");
    EXPECT_EQ(j.status, 128 + SIGINT);
    const std::string jlast = last_line(read_file(dir + "/j.txt"));
    EXPECT_EQ(jlast.rfind("{\"interrupted\":\"INTERRUPTED by SIGINT after record ", 0), 0u) << jlast;
    EXPECT_EQ(jlast.substr(jlast.size() - std::min<std::size_t>(jlast.size(), 2)), "\"}") << jlast;
}

// A search that would take minutes ends soon after the signal, with one
// thread or two: no line for the code in hand, only the interruption.
TEST_F(Interrupt, LongSearchEndsAtTheSignal) {
    ASSERT_EQ(run_shell(dir, PROGRAM + " random 160 80 2 1 --seed 8 -o long.txt >/dev/null").status, 0);
    const struct {
        const char* jobs;
        const char* signal;
        int number;
    } cases[] = {{"1", "INT", SIGINT}, {"2", "TERM", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobs);
        // timeout passes the signal on to the program; without --foreground
        // it also sends it to its process group, so that the program may get
        // it twice, and a second signal ends the program at once, before it
        // writes its last line.
        const testsupport::ShellResult r =
            run_shell(dir, "timeout --foreground 60 " + PROGRAM + " distance long.txt --jobs " + c.jobs +
                               " > d.txt & p=$!; sleep 1; kill -" + c.signal + " $p; wait $p");
        EXPECT_EQ(r.status, 128 + c.number) << "124: the search went on after the signal";
        EXPECT_EQ(read_file(dir + "/d.txt"), "INTERRUPTED by SIG" + std::string(c.signal) +
                                                 " after record 0: the rest of the input was not read\n");
    }
}

}  // namespace
