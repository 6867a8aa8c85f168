// End-to-end tests of what a run reads and what it writes about codes of
// dimension 0: the report of a zero code does not depend on the codes the
// workers handled before it, the program's own output files read back
// without a word, and the reader's warnings and refusals reach the console
// and standard error.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using testsupport::mask_times;
using testsupport::read_file;
using testsupport::run_shell;
using testsupport::write_file;

const std::string PROGRAM = "'" EQ_PROGRAM "'";

// Codes that are pairwise inequivalent, each zero code after a code of
// positive dimension: without rows and with zero rows, over GF(2), GF(3),
// GF(4), GF(5) and GF(11).
const std::vector<std::string> RECORDS = {
    "? 3 6 2 a\n111000\n000111\n110110\n",
    "? 0 6 2 zero rows\n",
    "? 2 5 3 t\n12011\n01112\n",
    "? 2 4 3 zero ternary\n0000\n0000\n",
    "? 2 5 2 b\n11000\n00111\n",
    "? 2 5 2 zero binary\n00000\n00000\n",
    "? 2 6 5 f\n123401\n011234\n",
    "? 3 6 5 zero quinary\n000000\n000000\n000000\n",
    "? 2 7 11 e\n1,2,3,4,5,6,10,\n0,1,1,1,1,1,1,\n",
    "? 2 7 11 zero over 11\n0,0,0,0,0,0,0,\n0,0,0,0,0,0,0,\n",
    "? 2 4 4 g\n1231\n0112\n",
    "? 0 4 4 zero over 4\n",
};

// The report with its times masked and the number of each record left
// out (a kept code's number is its place among the kept codes, which a
// record run alone does not share).
std::string comparable(const std::string& text) {
    std::istringstream in(mask_times(text));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("? ", 0) == 0) {
            std::istringstream words(line.substr(2));
            std::string m, n, q, num;
            words >> m >> n >> q >> num;
            std::string rest;
            std::getline(words, rest);
            line = "? " + m + " " + n + " " + q + " #" + rest;
        }
        out += line + "\n";
    }
    return out;
}

std::string without_end_line(const std::string& text) {
    const std::size_t at = text.rfind("END; ALL NONEQU");
    return at == std::string::npos ? text : text.substr(0, at);
}

class ZeroCodes : public testsupport::ProgramFolder {};

// For every print option (and all of them, with and without the code's own
// group), with 1, 2 and 4 workers: the output is the same whatever the
// workers, and it is the reports of the records each run alone, one after
// the other.  A value left by an earlier code (the minimum distance was one)
// breaks both.
TEST_F(ZeroCodes, ReportDoesNotDependOnWorkersOrEarlierCodes) {
    std::string all;
    for (std::size_t r = 0; r < RECORDS.size(); ++r) {
        write_file(dir + "/r" + std::to_string(r) + ".txt", RECORDS[r]);
        all += RECORDS[r];
    }
    write_file(dir + "/all.txt", all);
    const std::vector<std::string> options = {"1", "2", "3", "4",  "5",   "6",           "7",
                                              "8", "9", "10", "11", "12", "all", "all --real"};
    for (const std::string& opt : options) {
        SCOPED_TRACE("--print " + opt);
        std::string script;
        for (int jobs : {1, 2, 4})
            script += PROGRAM + " codes all.txt --print " + opt + " --jobs " + std::to_string(jobs) + " -o c" +
                      std::to_string(jobs) + ".txt >/dev/null || exit 1\n";
        for (std::size_t r = 0; r < RECORDS.size(); ++r)
            script += PROGRAM + " codes r" + std::to_string(r) + ".txt --print " + opt + " --jobs 1 -o a" +
                      std::to_string(r) + ".txt >/dev/null || exit 1\n";
        const testsupport::ShellResult run = run_shell(dir, script);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string one = read_file(dir + "/c1.txt");
        EXPECT_EQ(mask_times(read_file(dir + "/c2.txt")), mask_times(one));
        EXPECT_EQ(mask_times(read_file(dir + "/c4.txt")), mask_times(one));
        std::string alone;
        for (std::size_t r = 0; r < RECORDS.size(); ++r)
            alone += without_end_line(read_file(dir + "/a" + std::to_string(r) + ".txt"));
        alone += "END; ALL NONEQU " + std::to_string(RECORDS.size()) + "\n";
        EXPECT_EQ(comparable(one), comparable(alone));
    }
}

// A zero code's minimum distance is "-", as the distance command writes it.
TEST_F(ZeroCodes, MinimumDistanceOfAZeroCodeIsADash) {
    write_file(dir + "/f.txt", "? 3 6 2 a\n111000\n000111\n110110\n? 0 6 2 zero\n? 1 3 3 z\n000\n");
    const testsupport::ShellResult run =
        run_shell(dir, PROGRAM + " codes f.txt --print 5 --jobs 1 -o out.txt >/dev/null && " + PROGRAM +
                           " distance f.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), " d=  2  \n d=  -  \n d=  -  \nEND; ALL NONEQU 3\n");
    EXPECT_EQ(run.out, "1 n=6 k=3 q=2 d=2\n2 n=6 k=0 q=2 d=-\n3 n=3 k=0 q=3 d=-\n");
}

// Lines of `text` that start with "?": the records a reader must find.
int headers_in(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        if (line.rfind("?", 0) == 0) ++count;
    return count;
}

int lines_in(const std::string& text) {
    int count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

class OwnFiles : public testsupport::ProgramFolder {};

// Every file the program writes reads again as a code file: each of its
// records is found (the distance command lists one line per record), and
// the lines after the rows (reports, group orders, generators, equivalence
// lines) are taken for no extra rows (which would be said on standard
// error).  Random codes read back to the same
// codes as the kept codes written for them.
TEST_F(OwnFiles, ReadBackWithoutWarnings) {
    std::string zeros;
    for (const std::string& r : RECORDS) zeros += r;
    write_file(dir + "/zeros.txt", zeros);
    const std::vector<std::string> commands = {
        "random 12 4 3 6 --seed 7 -o rnd3.txt",
        "random 9 3 13 4 --seed 7 -o rnd13.txt",
        "random 10 4 2 6 --seed 5 --quasi-cyclic -o rnd2.txt",
        "codes mixed.txt --print all -o codes_all.txt",
        "codes mixed.txt --print all --real -o codes_real.txt",
        "matrices rnd2.txt --print all -o matrices_all.txt",
        "batch mixed.txt -o batch.txt",
        "generators mixed.txt -o generators.txt",
        "canonical mixed.txt -o canonical.txt",
        "lcd mixed.txt -o lcd.txt",
        "geometry rnd3.txt -o geometry.txt",
        "codes rnd3.txt --print 1 -o kept3.txt",
        "codes rnd13.txt --print 1 -o kept13.txt",
    };
    std::string script;
    for (const std::string& c : commands) {
        script += PROGRAM + " " + c + " >/dev/null || exit 1\n";
        // The mixed input: the zero codes, then the random codes (a
        // repeated file gives equivalence lines).
        if (c.rfind("random 10", 0) == 0) script += "cat zeros.txt rnd3.txt rnd13.txt rnd2.txt rnd3.txt > mixed.txt\n";
    }
    const testsupport::ShellResult made = run_shell(dir, script);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const char* file : {"rnd3.txt", "rnd13.txt", "rnd2.txt", "codes_all.txt", "codes_real.txt",
                             "matrices_all.txt", "batch.txt", "generators.txt", "canonical.txt", "lcd.txt",
                             "geometry.txt", "kept3.txt", "kept13.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = read_file(dir + "/" + file);
        ASSERT_GT(headers_in(text), 0);
        const testsupport::ShellResult back = run_shell(dir, PROGRAM + " distance " + file);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.err, "");
        EXPECT_EQ(lines_in(back.out), headers_in(text)) << back.out;
    }
    // Every random code is kept (none is equivalent to another), so the
    // kept codes are the input's codes in input order.
    for (const char* name : {"3", "13"}) {
        SCOPED_TRACE(name);
        const std::string rnd = std::string("rnd") + name + ".txt", kept = std::string("kept") + name + ".txt";
        const testsupport::ShellResult same =
            run_shell(dir, PROGRAM + " canonical " + rnd + " -o c1.txt && " + PROGRAM + " canonical " + kept +
                               " -o c2.txt && " + PROGRAM + " distance " + rnd + " --spectrum -o d1.txt && " +
                               PROGRAM + " distance " + kept + " --spectrum -o d2.txt");
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(read_file(dir + "/c1.txt"), read_file(dir + "/c2.txt"));
        EXPECT_EQ(read_file(dir + "/d1.txt"), read_file(dir + "/d2.txt"));
    }
}

class ReaderLines : public testsupport::ProgramFolder {};

// What the reader says about an input file, from the command line: a
// record with more row lines than m is said on the console and on standard
// error and the run goes on; a "?" inside free text starts no record; empty
// comma entries and a header number glued to other text end the run.
TEST_F(ReaderLines, WarningsAndRefusalsOnBothStreams) {
    const std::string extra = "the record has more row lines than m=2; the extra lines are ignored";
    struct Case {
        std::string text;
        std::string args;  // after "codes in.txt" ("distance in.txt" when it starts with "distance")
        int status;
        std::string err;       // standard error, whole
        std::string console;   // found on standard output ("" to skip)
        int kept;              // records in the output (-1 to skip)
    };
    const Case cases[] = {
        {"? 2 3 2 a\n101\n011\n111\n? 1 3 2 b\n111\n", "--jobs 1", 0,
         "equivalence: In in.txt, record 1 \"a\", line 4: " + extra + "\n",
         "\n In in.txt, record 1 \"a\", line 4: " + extra + "\n", 2},
        {"? 2 3 2 a\n101\n011\n111\n? 1 3 2 b\n111\n", "--jobs 2", 0,
         "equivalence: In in.txt, record 1 \"a\", line 4: " + extra + "\n", "", 2},
        {"? 2 3 2 a\n101\n011\n111\n? 1 3 2 b\n111\n", "distance", 0,
         "equivalence: In in.txt, record 1 \"a\", line 4: " + extra + "\n", "1 n=3 k=2 q=2 d=2\n2 n=3 k=1 q=2 d=3\n",
         -1},
        {"Codes found by my search. New?\n? 1 3 2 b\n111\n", "", 0, "", "", 1},
        {"? 1 4 3\n1,,,2,\n", "", 3,
         "equivalence: In in.txt, record 1, line 2: row 1, entry 2 is empty; in the comma form every entry is a "
         "number before its comma\n",
         "", -1},
        {"? 1 3 2.5\n101\n", "", 3,
         "equivalence: In in.txt, record 1, line 1: the header's q=2 is followed by '.'; each number of the header "
         "ends at a blank or the line end\n",
         "", -1},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text + " " + cs.args);
        write_file(dir + "/in.txt", cs.text);
        const bool distance = cs.args == "distance";
        const testsupport::ShellResult run =
            run_shell(dir, distance ? PROGRAM + " distance in.txt" : PROGRAM + " codes in.txt -o out.txt " + cs.args);
        EXPECT_EQ(run.status, cs.status);
        EXPECT_EQ(run.err, cs.err);
        if (distance) {
            EXPECT_EQ(run.out, cs.console);
        } else if (!cs.console.empty()) {
            EXPECT_NE(run.out.find(cs.console), std::string::npos) << run.out;
        }
        if (cs.kept >= 0) {
            EXPECT_NE(read_file(dir + "/out.txt").find("END; ALL NONEQU " + std::to_string(cs.kept) + "\n"),
                      std::string::npos);
        }
    }
}

}  // namespace
