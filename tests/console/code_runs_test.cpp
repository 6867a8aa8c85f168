// End-to-end tests of the classification runs for codes: the program runs
// with piped input in a fresh directory and its output files are checked
// against facts known by construction (which records are transforms of which)
// and against brute force over small fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/code_runs.h"
#include "invariants/engine.h"
#include "invariants/reduction.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"
#include "console/small_fields.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

using smallfield::Rows;

using smallfield::fadd;
using smallfield::finv;
using smallfield::fmul;
using smallfield::fneg;
using smallfield::rank_of;
using smallfield::same_space;


struct Code {
    int q = 2;
    Rows rows;
    std::string label;
    int n() const { return static_cast<int>(rows[0].size()); }
};

std::string text_of(const Code& c) {
    std::string s = "? " + std::to_string(c.rows.size()) + " " + std::to_string(c.n()) + " " +
                    std::to_string(c.q) + " " + c.label + "\n";
    for (const auto& r : c.rows) {
        for (int x : r) s += static_cast<char>('0' + x);
        s += "\n";
    }
    return s;
}

Code code_of(int q, std::vector<std::string> rows, const std::string& label) {
    Code c;
    c.q = q;
    c.label = label;
    for (const auto& r : rows) {
        std::vector<int> v;
        for (char ch : r) v.push_back(ch - '0');
        c.rows.push_back(v);
    }
    return c;
}

Code golay() {
    // Cyclic [23,12] code of x^11+x^10+x^6+x^5+x^4+x^2+1, extended by parity.
    const int g[12] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1};
    Code c;
    c.label = "golay";
    for (int i = 0; i < 12; ++i) {
        std::vector<int> r(24, 0);
        int par = 0;
        for (int j = 0; j < 12; ++j) r[i + j] = g[j], par ^= g[j];
        r[23] = par;
        c.rows.push_back(r);
    }
    return c;
}

// Codes of different classes: parameters or spectra differ.
std::vector<Code> base_codes() {
    return {
        code_of(2, {"1000110", "0100101", "0010011", "0001111"}, "hamming"),
        code_of(2, {"1110100", "0111010", "0011101"}, "simplex"),
        code_of(2, {"11110000", "00111100", "00001111", "01010101"}, "exthamming"),
        code_of(2, {"11000000", "00110000", "00001100", "00000011"}, "pairs"),
        code_of(2, {"110100100011", "011010010001", "001101001100", "100110100110", "010011011010"}, "rand12"),
        golay(),
        code_of(3, {"1110", "0121"}, "tetracode"),
        code_of(3, {"12001", "01120"}, "ternary5"),
        code_of(4, {"100111", "010123", "001132"}, "hexacode"),
        code_of(5, {"100134", "010241", "001312"}, "quinary"),
        code_of(7, {"10365", "01152"}, "septenary"),
    };
}

// A random monomial image (and, over GF(4), possibly the field automorphism)
// with its rows mixed by invertible row operations.
Code transform(const Code& c, std::mt19937& rng) {
    const int n = c.n(), q = c.q;
    std::vector<int> perm(n);
    for (int j = 0; j < n; ++j) perm[j] = j;
    std::shuffle(perm.begin(), perm.end(), rng);
    const bool frob = q == 4 && rng() % 2 == 1;
    Code t = c;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        for (int j = 0; j < n; ++j) t.rows[i][j] = 0;
    std::vector<int> scal(n);
    for (int j = 0; j < n; ++j) scal[j] = 1 + static_cast<int>(rng() % (q - 1));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        for (int j = 0; j < n; ++j) {
            int x = c.rows[i][j];
            if (frob) x = fmul(x, x, q);
            t.rows[i][perm[j]] = fmul(scal[j], x, q);
        }
    const int m = static_cast<int>(t.rows.size());
    for (int step = 0; step < 3 * m; ++step) {
        const int a = static_cast<int>(rng() % m), b = static_cast<int>(rng() % m);
        if (a == b) {
            std::swap(t.rows[a], t.rows[(a + 1) % m]);
            continue;
        }
        const int f = 1 + static_cast<int>(rng() % (q - 1));
        for (int j = 0; j < n; ++j) t.rows[a][j] = fadd(t.rows[a][j], fmul(f, t.rows[b][j], q), q);
    }
    return t;
}

// One record of an output file, or one equivalence block.
struct Item {
    bool equivalence = false;
    std::vector<long long> head;  // numbers of the "?" header
    std::string label;
    Rows rows;
    std::string tail;             // text after the rows up to the next item
    int num = 0, stored = 0, tr = 0;
    std::vector<int> map;         // map[i], i = 1..count (entry 0 unused)
};

std::vector<Item> parse(const std::string& text) {
    std::vector<Item> items;
    std::istringstream in(text);
    std::string line;
    const std::regex eq(R"( (\d+) from input file  equivalent to ->> (\d+) from output file TR -(\d+))");
    while (std::getline(in, line)) {
        std::smatch mm;
        if (line.rfind("? ", 0) == 0) {
            Item it;
            std::istringstream h(line.substr(2));
            std::string word;
            while (h >> word) {
                if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-') &&
                    it.label.empty())
                    it.head.push_back(std::stoll(word));
                else
                    it.label += (it.label.empty() ? "" : " ") + word;
            }
            for (long long i = 0; i < it.head[0]; ++i) {
                std::getline(in, line);
                std::vector<int> r;
                for (char ch : line) r.push_back(ch - '0');
                it.rows.push_back(r);
            }
            items.push_back(it);
        } else if (std::regex_match(line, mm, eq)) {
            Item it;
            it.equivalence = true;
            it.num = std::stoi(mm[1]);
            it.stored = std::stoi(mm[2]);
            it.tr = std::stoi(mm[3]);
            std::getline(in, line);
            EXPECT_EQ(line, " PERM COL");
            std::getline(in, line);
            const std::regex pair(R"( (\d+) -> (\d+) ;)");
            it.map.push_back(0);
            for (std::sregex_iterator p(line.begin(), line.end(), pair), e; p != e; ++p) {
                EXPECT_EQ(std::stoi((*p)[1]), static_cast<int>(it.map.size()));
                it.map.push_back(std::stoi((*p)[2]));
            }
            items.push_back(it);
        } else if (!items.empty()) {
            items.back().tail += line + "\n";
        }
    }
    return items;
}

class CodeRuns : public testsupport::ProgramFolder {};

// The shuffled file of the classification tests: each base code and two
// transforms; cls[r] is the class of record r (1-based).
struct Shuffled {
    std::vector<Code> recs;
    std::vector<int> cls;
    std::string text;
};

Shuffled shuffled_file() {
    std::mt19937 rng(12345);
    const std::vector<Code> base = base_codes();
    Shuffled s;
    std::vector<std::pair<int, Code>> all;
    for (std::size_t b = 0; b < base.size(); ++b) {
        all.push_back({static_cast<int>(b), base[b]});
        for (int t = 0; t < 2; ++t) all.push_back({static_cast<int>(b), transform(base[b], rng)});
    }
    std::shuffle(all.begin(), all.end(), rng);
    s.cls.push_back(-1);
    s.recs.push_back(Code{});
    for (std::size_t r = 0; r < all.size(); ++r) {
        Code c = all[r].second;
        c.label = "c" + std::to_string(all[r].first) + "_r" + std::to_string(r + 1);
        s.cls.push_back(all[r].first);
        s.recs.push_back(c);
        s.text += "text between records is skipped\n" + text_of(c);
    }
    return s;
}

TEST_F(CodeRuns, OneRepresentativePerClassWithCheckedCorrespondence) {
    const Shuffled s = shuffled_file();
    input(s.text);
    const int nrec = static_cast<int>(s.recs.size()) - 1;
    // Expected representatives: first appearances in input order.
    std::vector<int> firsts;        // record numbers
    std::map<int, int> ordinal_of;  // class -> ordinal among kept
    for (int r = 1; r <= nrec; ++r)
        if (!ordinal_of.count(s.cls[r])) {
            firsts.push_back(r);
            ordinal_of[s.cls[r]] = static_cast<int>(firsts.size());
        }
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "Real automorphism YES" : "Real automorphism NO");
        // Additional information on; the codes menu then starts the run.
        const auto res = run(std::string(real ? "9\n" : "") + "3\n11\n15\n10\n");
        EXPECT_EQ(res.status, 0);
        EXPECT_NE(res.output.find("END; ALL NONEQU " + std::to_string(firsts.size()) + "\n==  Elapsed EQU time: "),
                  std::string::npos);
        const std::string out = output();
        const std::string endline = "\nEND; ALL NONEQU " + std::to_string(firsts.size()) + "\n";
        EXPECT_EQ(out.substr(out.size() - endline.size()), endline);
        const std::vector<Item> items = parse(out);
        std::size_t kept = 0;
        int equivalences = 0;
        for (const Item& it : items) {
            if (!it.equivalence) {
                ASSERT_LT(kept, firsts.size());
                const int r = firsts[kept];
                const Code& c = s.recs[static_cast<std::size_t>(r)];
                ++kept;
                EXPECT_EQ(it.head, (std::vector<long long>{static_cast<long long>(c.rows.size()), c.n(), c.q,
                                                           static_cast<long long>(kept)}));
                EXPECT_EQ(it.label, c.label);
                EXPECT_EQ(it.rows, c.rows);
                continue;
            }
            ++equivalences;
            ASSERT_GE(it.num, 1);
            ASSERT_LE(it.num, nrec);
            const Code& c = s.recs[static_cast<std::size_t>(it.num)];
            EXPECT_EQ(std::find(firsts.begin(), firsts.end(), it.num), firsts.end()) << it.num;
            EXPECT_EQ(it.stored, ordinal_of[s.cls[it.num]]) << c.label;
            const int count = static_cast<int>(it.map.size()) - 1;
            std::vector<int> sorted(it.map.begin() + 1, it.map.end());
            std::sort(sorted.begin(), sorted.end());
            for (int i = 1; i <= count; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i - 1)], i) << c.label;
            if (c.q == 2) {
                // Coordinates correspond: column i of this code is column
                // map[i] of the kept code.
                ASSERT_EQ(count, c.n()) << c.label;
                const Code& k = s.recs[static_cast<std::size_t>(firsts[static_cast<std::size_t>(it.stored - 1)])];
                Rows moved = k.rows;
                for (std::size_t row = 0; row < moved.size(); ++row)
                    for (int i = 1; i <= count; ++i)
                        moved[row][static_cast<std::size_t>(i - 1)] =
                            k.rows[row][static_cast<std::size_t>(it.map[static_cast<std::size_t>(i)] - 1)];
                EXPECT_TRUE(same_space(moved, c.rows, 2)) << c.label << " onto " << k.label;
            }
        }
        EXPECT_EQ(kept, firsts.size());
        EXPECT_EQ(equivalences, nrec - static_cast<int>(firsts.size()));
    }
}

// The "G= order" line after a record.
std::string group_line(const std::string& tail) {
    const std::size_t at = tail.find("G= ");
    return at == std::string::npos ? std::string() : tail.substr(at, tail.find('\n', at) - at);
}

TEST_F(CodeRuns, BatchKeepsTheSameRepresentativesWithGroupOrders) {
    const Shuffled s = shuffled_file();
    input(s.text);
    const int nrec = static_cast<int>(s.recs.size()) - 1;
    std::vector<int> firsts;
    std::vector<bool> seen(64, false);
    for (int r = 1; r <= nrec; ++r)
        if (!seen[static_cast<std::size_t>(s.cls[r])]) seen[static_cast<std::size_t>(s.cls[r])] = true, firsts.push_back(r);
    const auto res = run("333\n10\n");
    EXPECT_EQ(res.status, 0);
    // The field tables of GF(4) print their polynomials in between.
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n";
    EXPECT_TRUE(std::regex_search(res.output, std::regex("Calculate inequivalent codes == Start: " + stamp)));
    EXPECT_TRUE(std::regex_search(res.output, std::regex("\n" + std::to_string(nrec) + "  ne=" + std::to_string(firsts.size()) +
                                                         "\n== End: " + stamp + "==  Elapsed time: \\d+\\.\\d\\ds     \n=====")))
        << res.output;
    const std::vector<Item> items = parse(output());
    ASSERT_EQ(items.size(), firsts.size());
    const std::map<std::string, std::string> orders = {{"c0", "168"}, {"c1", "168"}, {"c5", "244823040"}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Code& c = s.recs[static_cast<std::size_t>(firsts[i])];
        EXPECT_EQ(items[i].rows, c.rows);
        EXPECT_EQ(items[i].head[3], static_cast<long long>(i + 1));
        EXPECT_FALSE(group_line(items[i].tail).empty());
        const auto o = orders.find(c.label.substr(0, c.label.find('_')));
        if (o != orders.end()) {
            EXPECT_NE(items[i].tail.find("G= " + o->second + " \n"), std::string::npos) << items[i].tail;
        }
    }
}

TEST_F(CodeRuns, CanonicalListingAgreesExactlyOnClasses) {
    const Shuffled s = shuffled_file();
    input(s.text);
    const int nrec = static_cast<int>(s.recs.size()) - 1;
    const auto res = run("34\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find(" Canonical form\n== Start: "), std::string::npos);
    EXPECT_TRUE(std::regex_search(res.output, std::regex("== End: [-0-9: ]+\n==  Elapsed time: \\d+\\.\\d\\ds\n")));
    const std::vector<Item> items = parse(output());
    ASSERT_EQ(static_cast<int>(items.size()), nrec);
    for (int a = 1; a <= nrec; ++a) {
        const Item& x = items[static_cast<std::size_t>(a - 1)];
        EXPECT_EQ(x.head[3], a);
        for (int b = a + 1; b <= nrec; ++b) {
            const Item& y = items[static_cast<std::size_t>(b - 1)];
            const bool same = x.rows == y.rows && x.head[0] == y.head[0] && x.head[1] == y.head[1] &&
                              group_line(x.tail) == group_line(y.tail);
            EXPECT_EQ(same, s.cls[a] == s.cls[b]) << s.recs[a].label << " " << s.recs[b].label;
        }
    }
}

// Codes that meet their dual only in 0, by brute force over all codewords.
bool meets_dual_trivially(const Code& c) {
    const int q = c.q, n = c.n(), k = static_cast<int>(c.rows.size());
    long long total = 1;
    for (int i = 0; i < k; ++i) total *= q;
    for (long long t = 0; t < total; ++t) {
        std::vector<int> w(n, 0);
        long long x = t;
        for (int i = 0; i < k; ++i, x /= q)
            for (int j = 0; j < n; ++j) w[j] = fadd(w[j], fmul(static_cast<int>(x % q), c.rows[i][j], q), q);
        if (std::all_of(w.begin(), w.end(), [](int v) { return v == 0; })) continue;
        bool orth = true;
        for (int i = 0; i < k && orth; ++i) {
            int sum = 0;
            for (int j = 0; j < n; ++j) sum = fadd(sum, fmul(w[j], c.rows[i][j], q), q);
            orth = sum == 0;
        }
        if (orth) return false;
    }
    return true;
}

TEST_F(CodeRuns, DualFilterWritesExactlyTheCodesMeetingTheirDualInZero) {
    const std::vector<Code> codes = {
        code_of(2, {"11"}, "self-orthogonal word"),
        code_of(2, {"111"}, "odd word"),
        code_of(2, {"110"}, "zero column"),
        code_of(2, {"100", "100"}, "dependent rows"),
        code_of(2, {"000"}, "zero code"),
        code_of(2, {"1000110", "0100101", "0010011", "0001111"}, "hamming"),
        code_of(2, {"10000", "01000", "00110"}, "mixed"),
        code_of(3, {"11"}, "ternary 11"),
        code_of(3, {"111"}, "ternary 111"),
        code_of(3, {"1110", "0121"}, "tetracode"),
        code_of(3, {"1020", "0112", "1102"}, "ternary dependent"),
        code_of(4, {"1203", "0112"}, "quaternary"),
        code_of(4, {"100111", "010123", "001132"}, "hexacode"),
    };
    std::string text;
    std::vector<int> expected;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        text += text_of(codes[i]);
        if (meets_dual_trivially(codes[i])) expected.push_back(static_cast<int>(i + 1));
    }
    ASSERT_FALSE(expected.empty());
    input(text);
    const auto res = run("101\n10\n");
    EXPECT_EQ(res.status, 0);
    // The END line gives the number of codes written.
    const std::string endline = "END; ALL NONEQU " + std::to_string(expected.size()) + "\n";
    EXPECT_NE(res.output.find(endline + "==  Elapsed EQU time: "), std::string::npos);
    const std::string out = output();
    EXPECT_EQ(out.substr(out.size() - endline.size() - 1), "\n" + endline);
    std::vector<int> written;
    for (const Item& it : parse(out)) {
        written.push_back(static_cast<int>(it.head[3]));
        EXPECT_EQ(it.rows, codes[static_cast<std::size_t>(it.head[3] - 1)].rows);
    }
    EXPECT_EQ(written, expected);
}

TEST_F(CodeRuns, MissingInputIsReportedAndOneWordRead) {
    const std::string stamp = "== Start: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n";
    const std::string missing = "File with name RES_DIR0/EXAM do not exist=====";
    const struct {
        const char* choice;
        std::string before;
    } cases[] = {{"1", ""}, {"101", ""}, {"333", "Calculate inequivalent codes " + stamp},
                 {"34", " Canonical form\n" + stamp}};
    for (const auto& c : cases) {
        const auto res = run(std::string(c.choice) + "\nanyword\n10\n");
        EXPECT_EQ(res.status, 0) << c.choice;
        EXPECT_TRUE(std::regex_search(res.output, std::regex("Choose: " + c.before + missing))) << res.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM_r")) << c.choice;
    }
}

TEST_F(CodeRuns, FileWithoutRecordsGivesOnlyTheEndLine) {
    input("no records here\n");
    const auto res = run("1\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(output(), "END; ALL NONEQU 0\n");
}

// A bad third record, in every form the reader refuses: the console names the
// file, the record (number and label), the line and what is wrong just
// before "ERROR"; ERRORq.txt keeps its condition text; the status is 3; item
// 1 has written the kept codes before it.  The same through the batch run
// 333, item 2 and the canonical listing 34.
TEST_F(CodeRuns, BadRecordEndsWithTheFatalCheckAfterTheKeptCodes) {
    // Lines 1-9; the bad record starts on line 10.
    const std::string good = "? 4 7 2 hamming\n1000110\n0100101\n0010011\n0001111\n"
                             "? 3 7 2 simplex\n1110100\n0111010\n0011101\n";
    const char* const digit = "!((48<=ch[i])&&(48+q-1>=ch[i]))";
    struct {
        const char* record;
        const char* condition;
        const char* says;  // after "In RES_DIR0/EXAM, record 3"
        bool last = false;  // no record follows
    } cases[] = {
        {"? 2 4 2 bad\n1020\n0110\n", digit, " \"bad\", line 11: row 1, column 3: '2' is not a digit below q=2"},
        {"? 2 4 2 letter\n0110\n01b0\n", digit, " \"letter\", line 12: row 2, column 3: 'b' is not a digit below q=2"},
        {"? 2 4 2 spaces\n0 1 1 0\n", digit, " \"spaces\", line 11: row 1, column 2: a blank is not a digit below q=2"},
        {"? 1 4 3 minus\n1,-1,0,2,\n", digit, " \"minus\", line 11: row 1, entry 2: '-' is not a digit below q=3"},
        {"? 2 4 2 short\n1000\n", digit, " \"short\", line 12: row 2, column 1: '?' is not a digit below q=2"},
        {"? 3 4 2 missing\n1000\n0100\n", digit, " \"missing\", line 13: the file ends before row 3 of 3", true},
        {"? 1 7 2 long\n01101011\n", "row longer than n",
         " \"long\", line 11: row 1 has more than n=7 entries (a digit follows column 7)"},
        {"? 1 3 3 commas\n1,0,\n", "(com>0)&&(com!=n)",
         " \"commas\", line 11: row 1 has 2 commas; the comma form needs exactly n=3, one after each entry"},
        {"? 2 4 6 six\n1000\n0110\n", "!is_field_size(q)", " \"six\", line 10: the field size q=6 is not supported"},
        {"? -1 4 2 absurd\n", "(m<0)||(n<0)||(m>MAXDIM)||(n>MAXDIM)",
         " \"absurd\", line 10: code record with m=-1 rows and n=4 columns is refused"},
        {"?\n1000\n", "header line without m n q", ", line 10: the header line has no number of rows m"},
    };
    for (const char* choice : {"1", "333", "2", "34"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "choice " << choice << ": " << c.record);
            std::filesystem::remove(dir + "/ERRORq.txt");
            input(good + c.record + (c.last ? "" : "? 1 3 2 after\n111\n"));
            const auto res = run(std::string(choice) + "\n10\n");
            EXPECT_EQ(res.status, 3);
            EXPECT_NE(read_file(dir + "/ERRORq.txt").find(std::string("(") + c.condition + ")\n"), std::string::npos)
                << read_file(dir + "/ERRORq.txt");
            const std::string line = std::string("\n In RES_DIR0/EXAM, record 3") + c.says;
            const std::size_t at = res.output.find(line);
            ASSERT_NE(at, std::string::npos) << res.output;
            // The line, then "ERROR" at once.
            EXPECT_EQ(res.output.find("\nERROR", at + 1), res.output.find('\n', at + 1)) << res.output;
            if (std::string(choice) != "1") continue;
            const std::string out = output();
            EXPECT_NE(out.find("? 4 7 2 1  hamming   \n1000110\n0100101\n0010011\n0001111\n |AUT|=  168   TRANS "),
                      std::string::npos);
            EXPECT_NE(out.find("? 3 7 2 2  simplex   \n"), std::string::npos);
            EXPECT_EQ(out.find("END"), std::string::npos);
            EXPECT_EQ(out.find("after"), std::string::npos);
        }
    }
    // ERRORq.txt cannot be written (a folder stands in its place): the
    // console says so after the line about the record.
    std::filesystem::remove(dir + "/ERRORq.txt");
    std::filesystem::create_directory(dir + "/ERRORq.txt");
    input(good + cases[0].record);
    const auto res = run("1\n10\n");
    EXPECT_EQ(res.status, 3);
    EXPECT_NE(res.output.find("\n In RES_DIR0/EXAM, record 3 \"bad\", line 11: row 1, column 3: '2' is not a digit "
                              "below q=2\n\n The program stops: check (!((48<=ch[i])&&(48+q-1>=ch[i]))) failed at "
                              "code_file.cpp line "),
              std::string::npos)
        << res.output;
    EXPECT_NE(res.output.find(", and ERRORq.txt cannot be written in the working folder (Is a directory)\nERROR"),
              std::string::npos)
        << res.output;
    std::filesystem::remove(dir + "/ERRORq.txt");
}

// Line ends "\r\n" and a lone "\r" read as "\n" does: the same kept codes.
TEST_F(CodeRuns, LineEndsCrLfAndLoneCr) {
    std::string lf;
    for (const Code& c : base_codes()) lf += "note\n" + text_of(c);
    input(lf);
    ASSERT_EQ(run("1\n10\n").status, 0);
    const std::string expected = std::regex_replace(output(), std::regex("Elapsed time: [0-9.]+s"), "");
    for (const char* end : {"\r\n", "\r"}) {
        input(std::regex_replace(lf, std::regex("\n"), end));
        const auto res = run("1\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        EXPECT_EQ(std::regex_replace(output(), std::regex("Elapsed time: [0-9.]+s"), ""), expected);
    }
}

// The exchange step of the information-set cover writes its dumps into RES
// only when choice 44 switched them on.  This [24,12] code [I | A] has the
// greedy cover 12, 10, 2 (A has rank 10), which an exchange balances.
TEST_F(CodeRuns, ExchangeDumpsOnlyWhenSwitchedOn) {
    const Code c = code_of(2,
                           {"100000000000101001100100", "010000000000111101111111", "001000000000111001110011",
                            "000100000000100011110100", "000010000000101011000010", "000001000000101101101010",
                            "000000100000110000010000", "000000010000110000000111", "000000001000111011000000",
                            "000000000100101110110011", "000000000010101001101010", "000000000001100110001001"},
                           "unbalanced");
    input(text_of(c));
    const auto off = run("1\n10\n");
    EXPECT_EQ(off.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/RES"));
    EXPECT_NE(output().find("END; ALL NONEQU 1"), std::string::npos);
    const auto on = run("44\n1\n44\n10\n");
    EXPECT_EQ(on.status, 0);
    const std::string dumps = " Dumps of the information-set exchange into RES and of the geometry tables into RRR  ";
    EXPECT_NE(on.output.find(dumps + "-ON\n"), std::string::npos);
    EXPECT_NE(on.output.find(dumps + "-OFF\n"), std::string::npos);
    EXPECT_NE(read_file(dir + "/RES").find(" information sets:\n "), std::string::npos);
    EXPECT_NE(read_file(dir + "/RES").find("? 12 24 2 11 \n"), std::string::npos);
}

// The progress line "ALL ... nonequ=..." comes at most every three seconds
// from the start of the run: a short run prints none, in particular not the
// line for its first record.  Item 2 reports progress with "Additional
// information" on.
TEST_F(CodeRuns, ShortRunsPrintNoProgressLine) {
    input("? 2 4 2 a\n1100\n0011\n? 2 4 2 b\n1010\n0101\n? 1 4 2 c\n1111\n");
    for (const char* answers : {"1\n10\n", "3\n11\n15\n10\n", "4\n7\n11\n12\n10\n", "333\n10\n", "34\n10\n"}) {
        const auto r = run(answers);
        EXPECT_EQ(r.status, 0) << answers;
        EXPECT_EQ(r.output.find("nonequ="), std::string::npos) << answers << r.output;
    }
    for (const char* command : {"codes", "matrices --print 1,7", "batch", "canonical", "generators"}) {
        const auto r = testsupport::run_shell(dir, "'" EQ_PROGRAM "' " + std::string(command) + " RES_DIR0/EXAM -o o");
        EXPECT_EQ(r.status, 0) << command << r.err;
        EXPECT_EQ(r.out.find("nonequ="), std::string::npos) << command << r.out;
    }
}

// A long code of small hull takes the projection's way only when the report
// reads nothing of its codewords: with the minimum distance asked for, the
// sum of 22 binary [3,1] repetition codes (hull 0, d = 3) gets its own d,
// not one left by the code before it (d = 1); without, the same group
// order either way ("Real automorphism" YES), 6^22 22!.
TEST_F(CodeRuns, LongCodesOfSmallHullStillReportTheirDistance) {
    std::string text = "? 1 4 2 short\n1000\n? 22 66 2 sum\n";
    for (int r = 0; r < 22; ++r) {
        std::string row(66, '0');
        row[3 * r] = row[3 * r + 1] = row[3 * r + 2] = '1';
        text += row + "\n";
    }
    input(text);
    const std::string order = "147942890910037001954640305565204480000";  // 6^22 * 22!
    for (const char* print : {"5,8", "8"}) {
        SCOPED_TRACE(print);
        const auto r = testsupport::run_shell(
            dir, "'" EQ_PROGRAM "' codes RES_DIR0/EXAM -o o --real --print " + std::string(print));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = read_file(dir + "/o");
        EXPECT_NE(out.find(" |AUT|=  " + order + "   TRANS 0 \n"), std::string::npos) << out;
        if (std::string(print) == "5,8") {
            EXPECT_NE(out.find(" d=  1  \n"), std::string::npos) << out;
            EXPECT_NE(out.find(" d=  3  \n"), std::string::npos) << out;
        }
    }
}

// A record for the in-process calls, rows 1..m.
records::CodeMatrix record_of(const Code& c) {
    records::field(c.q);
    records::CodeMatrix m =
        records::make_code_matrix(records::CodeMatrix{}, static_cast<int>(c.rows.size()), c.n(), c.q);
    m.k = m.m;
    for (int i = 1; i <= m.m; ++i)
        for (int j = 1; j <= m.n; ++j)
            m.a[i][j] = static_cast<uint8_t>(c.rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
    return m;
}

// A random systematic [n, k] code [I | A] over GF(q).
Code systematic_code(int q, int k, int n, std::mt19937& rng, const std::string& label) {
    Code c;
    c.q = q;
    c.label = label;
    for (int i = 0; i < k; ++i) {
        std::vector<int> r(static_cast<std::size_t>(n), 0);
        r[static_cast<std::size_t>(i)] = 1;
        for (int j = k; j < n; ++j) r[static_cast<std::size_t>(j)] = static_cast<int>(rng() % q);
        c.rows.push_back(r);
    }
    return c;
}

// `text` without the spectrum blocks of a report ("  ", " Weight spectrum: "
// and the line of its weights).
std::string without_spectra(const std::string& text) {
    std::istringstream in(text);
    std::string line, out, held;
    bool holding = false;
    while (std::getline(in, line)) {
        if (holding) {
            holding = false;
            if (line == " Weight spectrum: ") {
                std::getline(in, line);
                continue;
            }
            out += held + "\n";
        }
        if (line == "  ") {
            held = line;
            holding = true;
            continue;
        }
        out += line + "\n";
    }
    if (holding) out += held + "\n";
    return out;
}

// Long codes of small hull take the projection's way, which counts no
// codeword, unless the report asks for the spectrum or the generating set:
// the rank, the information sets, their matrices and the minimum distance
// are the same lines as the codeword way writes (the spectrum forces that
// way), for codes of the weight-by-weight reduction and for a code whose
// every word the rule enumerates (GF(4) [70,12], one set on all columns),
// each with a transformed copy, which both runs find equivalent.
TEST_F(CodeRuns, LongCodesReportRankSetsAndDistanceOnTheProjectionsWay) {
    std::mt19937 rng(20270104);
    std::vector<Code> codes = {systematic_code(2, 32, 64, rng, "b1"), systematic_code(2, 30, 66, rng, "b2"),
                               systematic_code(3, 16, 80, rng, "t"), systematic_code(4, 12, 70, rng, "f")};
    std::string text;
    invariants::Engine& e = testsupport::engine();
    for (Code& c : codes) {
        // Each takes the projection's way in a run.
        records::CodeMatrix rec = record_of(c);
        invariants::CodeContext ctx;
        invariants::begin_code(ctx, rec);
        invariants::canonise_code(ctx, invariants::CodeSetup{1, true, invariants::CLASSIFY_RULE}, e);
        EXPECT_NE(e.reduction.projection.step, invariants::ProjectionStep::none) << c.label;
        rec = records::free_code_matrix(rec);
        Code t = transform(c, rng);
        t.label = c.label + "copy";
        text += text_of(c) + text_of(t);
    }
    input(text);
    auto run = [&](const std::string& print) {
        const auto r =
            testsupport::run_shell(dir, "'" EQ_PROGRAM "' codes RES_DIR0/EXAM -o o --print " + print);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(dir + "/o");
    };
    // (Equivalence lines are left out: their maps go through the
    // canonical form, which differs between the two ways.)
    const std::string facts = run("1,2,3,4,5"), words = run("1,2,3,4,5,6");
    EXPECT_EQ(facts, without_spectra(words));
    EXPECT_NE(words, without_spectra(words));
    EXPECT_NE(facts.find("END; ALL NONEQU 4"), std::string::npos) << facts;
    for (const char* line : {" k=  32 \n", " k=  16 \n", " k=  12 \n", " Information sets:\n", " d=  "})
        EXPECT_NE(facts.find(line), std::string::npos) << line << facts;
}

// A long code far beyond the codeword way (binary [200,100]) gets its rank
// and information sets from its generator matrix: pairwise disjoint sets,
// the first of 100 coordinates, the columns of each independent.
TEST_F(CodeRuns, LongCodesBeyondTheCodewordWayGetTheirInformationSets) {
    std::mt19937 rng(4);
    const Code c = systematic_code(2, 100, 200, rng, "long");
    Code t = transform(c, rng);
    input(text_of(c) + text_of(t));
    // The codeword way would take hours: the bound turns that into a
    // failure.
    const auto r = testsupport::run_shell(
        dir, "timeout 300 '" EQ_PROGRAM "' codes RES_DIR0/EXAM -o o --print 2,3,11");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(dir + "/o");
    EXPECT_NE(out.find(" k=  100 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("END; ALL NONEQU 1"), std::string::npos) << out;
    const std::size_t at = out.find(" Information sets:\n ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream in(out.substr(at + 20));
    std::string line;
    std::vector<bool> seen(201, false);
    int sets = 0;
    while (std::getline(in, line) && line.find(':') != std::string::npos) {
        std::istringstream words(line.substr(line.find(':') + 1));
        std::vector<int> cols;
        for (int col; words >> col;) {
            ASSERT_TRUE(col >= 1 && col <= 200 && !seen[static_cast<std::size_t>(col)]) << line;
            seen[static_cast<std::size_t>(col)] = true;
            cols.push_back(col);
        }
        Rows sub;
        for (const auto& row : c.rows) {
            std::vector<int> r2;
            for (int col : cols) r2.push_back(row[static_cast<std::size_t>(col - 1)]);
            sub.push_back(r2);
        }
        EXPECT_EQ(rank_of(sub, 2), static_cast<int>(cols.size())) << line;
        if (++sets == 1) {
            EXPECT_EQ(cols.size(), 100u);
        }
    }
    EXPECT_GE(sets, 2);
}

// The self-orthogonality test and the weight mask of the canonical listing
// on codes whose facts are known; the listing frees its mask when it ends.
TEST(SelfOrthogonal, KnownCodesAndTheMaskOfTheCanonicalListing) {
    const std::vector<int> every6 = {1, 2, 3, 4, 5, 6};
    struct {
        Code code;
        int expected, doubly;
        std::vector<int> marked;  // weights the mask admits
    } cases[] = {
        {golay(), 1, 1, {4, 8, 12, 16, 20, 24}},
        {code_of(2, {"11110000", "00111100", "00001111", "01010101"}, "ext hamming"), 1, 1, {4, 8}},
        {code_of(2, {"110000", "001100", "000011"}, "pairs"), 1, 0, {2, 4, 6}},
        // Even rows, but rows 1 and 2 meet in one coordinate: not in its dual.
        {code_of(2, {"110000", "011000", "000011"}, "even, not self-orthogonal"), 0, 0, every6},
        {code_of(2, {"1000110", "0100101"}, "odd rows"), 0, 0, {1, 2, 3, 4, 5, 6, 7}},
        {code_of(3, {"1110", "0121"}, "tetracode"), 1, 0, {3}},
        {code_of(3, {"1110", "0111"}, "ternary not orthogonal"), 0, 0, {1, 2, 3, 4}},
        {code_of(4, {"100111", "010123", "001132"}, "hexacode"), 1, 0, {2, 4, 6}},
        {code_of(4, {"1100", "0120"}, "quaternary not orthogonal"), 0, 0, {1, 2, 3, 4}},
        // Over GF(5) 1^2 + 2^2 = 0: self-orthogonal, and a weight-2 word; no
        // weight rule follows, so every weight is admitted.
        {code_of(5, {"120000", "001200", "000012"}, "quinary self-orthogonal"), 1, 0, every6},
        {code_of(5, {"110000"}, "quinary 11"), 0, 0, every6},
        {code_of(7, {"123000"}, "septenary, 1+4+9 = 0"), 1, 0, every6},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code.label);
        records::CodeMatrix m = record_of(c.code);
        int32_t doubly = -1;
        EXPECT_EQ(console::self_orthogonal(m, &doubly), c.expected);
        EXPECT_EQ(doubly, c.doubly);
        records::CodeMatrix mask;
        console::set_weight_mask(mask, m);
        m = records::free_code_matrix(m);
        ASSERT_EQ(mask.mem, 1);
        std::vector<int> marked;
        for (int w = 1; w <= c.code.n(); ++w)
            if (mask.a[0][w] == 1) marked.push_back(w);
        EXPECT_EQ(marked, c.marked);

        write_file("listing_in", text_of(c.code));
        console::run_canonical(console::RunSettings{}, "listing_in", "listing_out");
        EXPECT_NE(read_file("listing_out").find("G= "), std::string::npos);
        mask = records::free_code_matrix(mask);
        EXPECT_EQ(console::worker_engine(0).reduction.weightmask.mem, 0) << "the mask outlived the listing";
    }
}

// Inner product of two words as the definition reads: Hermitian over GF(4)
// (the second word raised to the power 2, the field automorphism),
// Euclidean otherwise.
int inner(const std::vector<int>& u, const std::vector<int>& v, int q) {
    const records::Field& F = records::field(q);
    int s = 0;
    for (std::size_t t = 0; t < u.size(); ++t) {
        const int y = q == 4 ? F.MULQ[v[t]][v[t]] : v[t];
        s = F.ADDQ[s][F.MULQ[u[t]][y]];
    }
    return s;
}

// Every codeword of the rows, by the field tables of q.
Rows all_codewords(const Rows& rows, int q) {
    const records::Field& F = records::field(q);
    Rows words(1, std::vector<int>(rows.empty() ? 0 : rows[0].size(), 0));
    for (const auto& r : rows) {
        Rows next;
        for (const auto& w : words)
            for (int a = 0; a < q; ++a) {
                std::vector<int> x = w;
                for (std::size_t t = 0; t < x.size(); ++t) x[t] = F.ADDQ[x[t]][F.MULQ[a][r[t]]];
                next.push_back(x);
            }
        words = next;
    }
    return words;
}

// self_orthogonal against all pairs of codewords, over prime fields and
// prime powers (Hermitian GF(4), Euclidean GF(8), GF(9)); half of the codes
// are built orthogonal row by row so that both answers occur.  For GF(2) the
// doubly-even flag is checked against the weights of all codewords.
TEST(SelfOrthogonal, AgreesWithAllPairsOfCodewords) {
    std::mt19937 rng(31);
    for (const int q : {2, 3, 4, 5, 7, 8, 9}) {
        records::field(q);
        int yes = 0, no = 0;
        for (int t = 0; t < 40; ++t) {
            const int n = 1 + static_cast<int>(rng() % 6);
            const int k = 1 + static_cast<int>(rng() % (q >= 8 ? 2 : 3));
            Code c;
            c.q = q;
            c.label = "random";
            for (int i = 0; i < k; ++i) {
                std::vector<int> r(static_cast<std::size_t>(n));
                for (int tries = 0; tries < 5000; ++tries) {
                    for (int& x : r) x = static_cast<int>(rng() % q);
                    if (t % 2 == 1) break;  // a plain random row
                    bool orth = inner(r, r, q) == 0;
                    for (const auto& p : c.rows) orth = orth && inner(r, p, q) == 0 && inner(p, r, q) == 0;
                    if (orth) break;
                }
                c.rows.push_back(r);
            }
            const Rows words = all_codewords(c.rows, q);
            bool orth = true, doubly = true;
            for (const auto& u : words) {
                int w = 0;
                for (int x : u) w += x != 0 ? 1 : 0;
                doubly = doubly && w % 4 == 0;
                for (const auto& v : words) orth = orth && inner(u, v, q) == 0;
            }
            records::CodeMatrix m = record_of(c);
            int32_t doublyeven = -1;
            const int got = console::self_orthogonal(m, &doublyeven);
            m = records::free_code_matrix(m);
            EXPECT_EQ(got, orth ? 1 : 0) << "q=" << q << "\n" << text_of(c);
            if (q == 2) {
                EXPECT_EQ(doublyeven, orth && doubly ? 1 : 0) << text_of(c);
            }
            (orth ? yes : no) += 1;
        }
        EXPECT_GT(yes, 5) << "q=" << q;
        EXPECT_GT(no, 5) << "q=" << q;
    }
}

}  // namespace
