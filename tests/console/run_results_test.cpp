// End-to-end tests of results that must not depend on accidents: group
// orders beyond 64 bits are written exactly wherever an order is written,
// codes over different fields are never taken as equivalent, and a run does
// the same work whatever ran before it in the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

std::string record(int q, const std::string& label, const std::vector<std::string>& rows) {
    std::string s = "? " + std::to_string(rows.size()) + " " + std::to_string(rows[0].size()) + " " +
                    std::to_string(q) + " " + label + "\n";
    for (const auto& r : rows) s += r + "\n";
    return s;
}

std::string repetition(int n) { return record(2, "repetition", {std::string(static_cast<std::size_t>(n), '1')}); }

// RM(1,8): the all-ones word and the eight coordinate functions on F_2^8.
// |Aut| = 2^8 * |GL(8,2)| * ... = 2^9 * |GL(8,2)| = 1369104324918194995200.
std::string reed_muller_1_8() {
    std::vector<std::string> rows(1, std::string(256, '1'));
    for (int i = 0; i < 8; ++i) {
        std::string r(256, '0');
        for (int j = 0; j < 256; ++j) r[static_cast<std::size_t>(j)] = ((j >> i) & 1) != 0 ? '1' : '0';
        rows.push_back(r);
    }
    return record(2, "RM(1,8)", rows);
}

std::string identity_matrix(int n) {
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i) {
        std::string r(static_cast<std::size_t>(n), '0');
        r[static_cast<std::size_t>(i)] = '1';
        rows.push_back(r);
    }
    return record(2, "identity", rows);
}

const std::string FACT21 = "51090942171709440000";  // 21! > 2^64
const std::string RM18 = "1369104324918194995200";
const std::string FACT100 =
    "93326215443944152681699238856266700490715968264381621468592963895217599993229915608941463976156518286253697"
    "920827223758251185210916864000000000000000000000000";

class RunResults : public testsupport::ProgramFolder {
protected:
    // Runs the session (choice 10 appended) and returns the output file.
    std::string session(const std::string& choices) {
        std::filesystem::remove(dir + "/RES_DIR0/EXAM_r");
        const auto res = run_program(dir, choices + "10\n");
        EXPECT_EQ(res.status, 0) << choices;
        return read_file(dir + "/RES_DIR0/EXAM_r");
    }
};

// Every place an order is written: the report's |AUT| line (item 1 with
// "Real automorphism" YES, item 2), the column and row generator printers,
// and the G= line of choices 333, 111 and 34.
TEST_F(RunResults, GroupOrdersBeyondSixtyFourBitsAreWrittenExactly) {
    const struct {
        const char* what;
        std::string file;
        const char* choices;
        std::vector<std::string> expected;
    } cases[] = {
        {"repetition code, item 1 with all options", repetition(21), "9\n3\n14\n15\n",
         {" |AUT|=  " + FACT21 + "   TRANS 0 \n", " |AUT|= " + FACT21 + " Generator of |AUT| "}},
        {"repetition code, 333", repetition(21), "333\n", {"G= " + FACT21 + " \n"}},
        {"repetition code, 111", repetition(21), "111\n",
         {"G= " + FACT21 + " \n =============\n |AUT|= " + FACT21 + " Generator of |AUT| "}},
        {"repetition code, 34", repetition(21), "34\n", {"G= " + FACT21 + " \n"}},
        {"RM(1,8), item 1", reed_muller_1_8(), "9\n1\n", {" |AUT|=  " + RM18 + "   TRANS 0 \n"}},
        {"RM(1,8), 333", reed_muller_1_8(), "333\n", {"G= " + RM18 + " \n"}},
        {"1 x 100 all ones, item 2", record(2, "ones", {std::string(100, '1')}), "2\n",
         {" |AUT|=  " + FACT100 + "   TRANS 0 \n"}},
        {"100 x 100 identity, matrices menu with all options", identity_matrix(100), "4\n10\n11\n12\n",
         {" |AUT|=  " + FACT100 + "   TRANS 0 \n", " |AUT|= " + FACT100 + " Generator of |AUT| ",
          "  |AUT|= " + FACT100 + "  (rows) 100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input(c.file);
        const std::string out = session(c.choices);
        for (const auto& e : c.expected) EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out.substr(0, 2000);
    }
}

// Field sizes of the records kept (third header number) and the pairs
// (record, ordinal of the kept record it is equivalent to) of the
// equivalence lines.
struct Classes {
    std::vector<int> keptq;
    std::vector<std::pair<int, int>> equivalent;
};

Classes classes_of(const std::string& out) {
    Classes c;
    std::istringstream in(out);
    std::string line;
    const std::regex head(R"(\? \d+ \d+ (\d+) .*)");
    const std::regex eq(R"( (\d+) from input file  equivalent to ->> (\d+) from output file TR -\d)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, head)) c.keptq.push_back(std::stoi(m[1]));
        if (std::regex_match(line, m, eq)) c.equivalent.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
    }
    return c;
}

// The all-ones row over GF(2), GF(3), GF(4), GF(5), copies of three of them
// under other scalars, and a binary [11,2] code whose compact matrix (item 1
// with "Real automorphism" NO) equals that of the ternary all-ones row.
TEST_F(RunResults, CodesOverDifferentFieldsAreNeverEquivalent) {
    input(record(2, "ones2", {"11111"}) + record(3, "ones3", {"11111"}) + record(4, "ones4", {"11111"}) +
          record(5, "ones5", {"11111"}) + record(3, "scaled3", {"21212"}) + record(5, "scaled5", {"13243"}) +
          record(2, "binary", {"00000111111", "11111000001"}) + record(4, "scaled4", {"23123"}));
    const std::vector<int> keptq = {2, 3, 4, 5, 2};
    const std::vector<std::pair<int, int>> equivalent = {{5, 2}, {6, 4}, {8, 3}};
    const struct {
        const char* what;
        const char* choices;
        bool lines;  // writes equivalence lines
    } runs[] = {
        {"item 1, Real automorphism NO", "3\n11\n15\n", true},
        {"item 1, Real automorphism YES", "9\n3\n11\n15\n", true},
        {"333", "333\n", false},
        {"111", "111\n", true},
        {"33", "33\n", true},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        const std::string out = session(r.choices);
        const Classes c = classes_of(out);
        EXPECT_EQ(c.keptq, keptq) << out;
        if (r.lines) {
            EXPECT_EQ(c.equivalent, equivalent) << out;
        }
    }
    // A 0/1 matrix belongs to no field: the matrix run takes two equal
    // matrices as equal whatever field size their headers give.
    input(record(2, "a", {"11111"}) + record(3, "b", {"11111"}));
    EXPECT_EQ(classes_of(session("2\n")).keptq, (std::vector<int>{2}));
}

// The output file without its elapsed-time lines.
std::string without_times(const std::string& text) {
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find("Elapsed time") == std::string::npos) kept += line + "\n";
    return kept;
}

std::string group_lines(const std::string& text) {
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("G= ", 0) == 0) kept += line + "\n";
    return kept;
}

// A run after another one writes exactly what it writes in a fresh session.
TEST_F(RunResults, ARunDoesTheSameWorkWhateverRanBefore) {
    const std::string small = record(2, "hamming", {"1000110", "0100101", "0010011", "0001111"}) +
                              record(3, "tetracode", {"1110", "0121"}) +
                              record(4, "hexacode", {"100111", "010123", "001132"}) +
                              record(2, "two blocks", {"11000", "00111"}) +
                              record(5, "quinary", {"100134", "010241", "001312"});
    // A [10,6] code over GF(5) of minimum distance 3, large enough for the
    // weight-by-weight collection, and last a doubly-even binary code, whose
    // weight mask (4, 8) the canonical listing sets.
    const std::string quinary = record(5, "quinary", {"1000002130", "0100000402", "0010004041", "0001000033",
                                                      "0000100104", "0000013040"}) +
                                record(2, "ext hamming", {"11110000", "00111100", "00001111", "01010101"});
    const struct {
        const char* what;
        std::string file;
        const char* before;
        const char* run;
    } cases[] = {
        {"333 after item 1 with Real automorphism NO", small, "1\n", "333\n"},
        {"333 after the geometry run", small, "33\n", "333\n"},
        {"item 1 after the canonical listing (spectrum, generating set)", quinary, "34\n", "3\n6\n7\n15\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input(c.file);
        const std::string fresh = without_times(session(c.run));
        const std::string after = without_times(session(std::string(c.before) + c.run));
        EXPECT_EQ(after, fresh);
    }
    // The orders of 333 are those of the codes, as choice 111 writes them.
    input(small);
    EXPECT_EQ(group_lines(session("1\n333\n")), group_lines(session("111\n")));
    EXPECT_EQ(group_lines(session("111\n")), "G= 168 \nG= 48 \nG= 2160 \nG= 12 \nG= 16 \n");
}

}  // namespace
