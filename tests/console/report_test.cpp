// End-to-end tests of the per-code report: known codes are classified with
// every item switched on, and each item is checked for its exact text and
// for its content against facts known about the code (dimension, minimum
// distance, spectrum, group order) or against direct computation (information
// sets, generating sets and group generators acting on the code).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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


// Appending w leaves the rank unchanged exactly when w is a linear combination of the rows, so
// comparing the two ranks decides membership. The code is copied because a row is added to it.
bool in_space(const Rows& code, const std::vector<int>& w, int q) {
    Rows more = code;
    more.push_back(w);
    return rank_of(more, q) == rank_of(code, q);
}

// Each character becomes one field element by subtracting '0', so "0121" gives {0, 1, 2, 1}.
// Elements must therefore be written as single digits.
Rows rows_of(const std::vector<std::string>& text) {
    Rows r;
    for (const auto& line : text) {
        std::vector<int> v;
        for (char ch : line) v.push_back(ch - '0');
        r.push_back(v);
    }
    return r;
}

// Builds 12 rows of length 24 by shifting the 12 coefficients in g one place further per row and
// closing each row with a parity bit. g holds seven ones, so the parity is 1 and each row has
// weight 8.
std::vector<std::string> golay_rows() {
    const int g[12] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1};
    std::vector<std::string> rows;
    for (int i = 0; i < 12; ++i) {
        std::string r(24, '0');
        int par = 0;
        // The last shift writes at most index 11 + 11 = 22, which leaves index 23 free for the
        // parity bit. The comma keeps the running XOR inside the same loop statement.
        for (int j = 0; j < 12; ++j) r[static_cast<std::size_t>(i + j)] = static_cast<char>('0' + g[j]), par ^= g[j];
        r[23] = static_cast<char>('0' + par);
        rows.push_back(r);
    }
    return rows;
}

// Expected facts about one test code. The spectrum is compared as literal text, so its spacing
// counts as much as its numbers.
struct Known {
    std::string label;
    int q;
    std::vector<std::string> rows;
    int k, d;
    std::string spectrum;  // full spectrum text, or its start when partial
    bool partial;
    unsigned long long order;
    bool several_sets;     // covered by two or more information sets
    bool transitive;       // one orbit of coordinates (binary builds)
};

// In a full spectrum the counts add up to q^k - 1 nonzero words: 7 + 7 + 1 = 15 = 2^4 - 1 for
// hamming, and 45 + 18 = 63 = 4^3 - 1 for hexacode. A new entry can be checked the same way.
std::vector<Known> known_codes() {
    return {
        {"hamming", 2, {"1000110", "0100101", "0010011", "0001111"}, 4, 3, "  3^7   4^7   7^1 ", false, 168,
         false, true},
        {"golay", 2, golay_rows(), 12, 8, "  8^759 ", true, 244823040ULL, true, true},
        {"simplex15", 2, {"100011101011001", "010010011110101", "001001001101111", "000100110111011"}, 4, 8,
         "  8^15 ", false, 20160, false, true},
        {"hexacode", 4, {"100111", "010123", "001132"}, 3, 4, "  4^45   6^18 ", false, 2160, false, false},
        {"tetracode", 3, {"1110", "0121"}, 2, 3, "  3^8 ", false, 48, false, false},
    };
}

// Reads the text at `pos` and moves past it; false when it is not there.
bool take(const std::string& s, std::size_t& pos, const std::string& text) {
    // On a mismatch pos stays where it was, so the failure messages can print the text that was
    // found instead. At the end of s a nonempty text simply does not match.
    if (s.compare(pos, text.size(), text) != 0) return false;
    pos += text.size();
    return true;
}

std::string take_line(const std::string& s, std::size_t& pos) {
    // If no newline is left, e is npos; substr then clamps to the rest of s and pos moves to the
    // end. Later calls return empty lines, so a loop over lines needs its own stop.
    const std::size_t e = s.find('\n', pos);
    std::string line = s.substr(pos, e - pos);
    pos = e == std::string::npos ? s.size() : e + 1;
    return line;
}

// Collects each run of digits and ignores everything between them, including signs. Digits inside
// a label count too: a header labelled simplex15 yields an extra 15 after its four numbers.
std::vector<int> numbers(const std::string& line) {
    std::vector<int> v;
    const std::regex num(R"(\d+)");
    for (std::sregex_iterator p(line.begin(), line.end(), num), e; p != e; ++p) v.push_back(std::stoi((*p)[0]));
    return v;
}

// A record "\n? m n q num label   \n" and its rows; returns the rows.
Rows take_record(const std::string& s, std::size_t& pos, int& m, int& n, int& num) {
    // EXPECT is used here because the ASSERT macros return without a value, which a function
    // returning Rows cannot do. The caller therefore continues after a failure.
    EXPECT_TRUE(take(s, pos, "\n? ")) << s.substr(pos, 80);
    const std::vector<int> h = numbers(take_line(s, pos));
    EXPECT_GE(h.size(), 4u);
    // On a short header m, n and num keep the caller's values, which is why callers set them to 0
    // first.
    if (h.size() < 4) return {};
    // h[2] is the field size and is skipped; anything after h[3] comes from the label.
    m = h[0], n = h[1], num = h[3];
    std::vector<std::string> text;
    for (int i = 0; i < m; ++i) text.push_back(take_line(s, pos));
    return rows_of(text);
}

class Report : public testsupport::ProgramFolder {};

// Walks the report from front to back with one position. Each item must start exactly where the
// previous one ended, so a missing, extra or reordered item fails at the next take. Those checks
// are ASSERTs because nothing after a lost position could be read sensibly.
TEST_F(Report, EveryItemOnKnownCodes) {
    const std::vector<Known> codes = known_codes();
    std::string text;
    for (const Known& c : codes) {
        text += "? " + std::to_string(c.rows.size()) + " " + std::to_string(c.rows[0].size()) + " " +
                std::to_string(c.q) + " " + c.label + "\n";
        for (const auto& r : c.rows) text += r + "\n";
    }
    write_file(dir + "/RES_DIR0/EXAM", text);
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "Real automorphism YES" : "Real automorphism NO");
        // Choice 3 opens the codes menu, 14 switches every item on, 15 starts the run and 10
        // exits. The leading 9 flips the automorphism setting for the second pass only.
        const auto res = run_program(dir, std::string(real ? "9\n" : "") + "3\n14\n15\n10\n");
        EXPECT_EQ(res.status, 0);
        const std::string s = read_file(dir + "/RES_DIR0/EXAM_r");
        // Parsing starts at offset 0 in both passes, so each run has to begin its output file anew
        // rather than append to it.
        std::size_t pos = 0;
        int ordinal = 0;
        for (const Known& c : codes) {
            SCOPED_TRACE(c.label);
            const Rows code = rows_of(c.rows);
            const int n = static_cast<int>(c.rows[0].size()), q = c.q;
            // Counting the input codes gives the number in the record header only because no two
            // of the known codes are equivalent.
            ++ordinal;
            // 1: the record itself.
            std::string head = "\n? " + std::to_string(c.rows.size()) + " " + std::to_string(n) + " " +
                               std::to_string(q) + " " + std::to_string(ordinal) + "  " + c.label + "   \n";
            for (const auto& r : c.rows) head += r + "\n";
            ASSERT_TRUE(take(s, pos, head)) << s.substr(pos, 200);
            // 2: the rank.
            ASSERT_TRUE(take(s, pos, " k=  " + std::to_string(c.k) + " \n")) << s.substr(pos, 80);
            // 3, 4: information sets and their systematic matrices.
            if (c.several_sets) {
                ASSERT_TRUE(take(s, pos, " Information sets:\n "));
                std::vector<std::vector<int>> sets;
                // The prefix is 12 characters long and must match the program's wording letter for
                // letter, since it is what ends the list of sets.
                while (s.compare(pos, 12, " Generetor m") != 0) {
                    std::vector<int> v = numbers(take_line(s, pos));
                    // This also stops the loop when the closing heading never comes: at the end of
                    // the text take_line returns an empty line, which holds no numbers.
                    ASSERT_FALSE(v.empty());
                    // Each line starts with the set's own number, counted from 1. It is removed so
                    // that only column numbers, also counted from 1, remain.
                    EXPECT_EQ(v[0], static_cast<int>(sets.size()) + 1);
                    v.erase(v.begin());
                    sets.push_back(v);
                }
                ASSERT_GE(sets.size(), 2u);
                for (const auto& set : sets) {
                    ASSERT_EQ(static_cast<int>(set.size()), c.k);
                    // Keeps only the columns of the set. If they still have rank k, a codeword is
                    // determined by its entries there, which is what makes the set an information
                    // set.
                    Rows sub(code.size(), std::vector<int>());
                    for (std::size_t i = 0; i < code.size(); ++i)
                        for (int col : set) sub[i].push_back(code[i][static_cast<std::size_t>(col - 1)]);
                    EXPECT_EQ(rank_of(sub, q), c.k) << "not an information set";
                }
                ASSERT_TRUE(take(s, pos, " Generetor matrices with different information sets:\n "));
                for (std::size_t i = 1; i <= sets.size(); ++i) {
                    int m = 0, nn = 0, num = 0;
                    // take_record does not return the label, so the start is remembered and the
                    // consumed text is searched for it.
                    const std::size_t at = pos;
                    const Rows mat = take_record(s, pos, m, nn, num);
                    EXPECT_NE(s.substr(at, pos - at).find(" matrix No " + std::to_string(i) + "   \n"), std::string::npos);
                    EXPECT_EQ(num, static_cast<int>(i));
                    EXPECT_TRUE(same_space(mat, code, q));
                    // The columns of the set are independent, so if each has a single nonzero
                    // entry, those entries lie in different rows. The test asks for nonzero, not
                    // for the value 1.
                    for (std::size_t t = 0; t < sets[i - 1].size(); ++t) {  // unit vectors on the set
                        int ones = 0;
                        for (const auto& r : mat) ones += r[static_cast<std::size_t>(sets[i - 1][t] - 1)] != 0;
                        EXPECT_EQ(ones, 1);
                    }
                }
            } else {
                // With a single set the whole section is left out, and the minimum distance
                // follows the rank directly.
                EXPECT_NE(s.compare(pos, 5, " Info"), 0);
            }
            // 5, 6: minimum distance and spectrum.
            ASSERT_TRUE(take(s, pos, " d=  " + std::to_string(c.d) + "  \n")) << s.substr(pos, 80);
            // For golay the expected text stops after the 8^759 term and the next heading must
            // follow at once, so no higher weight may be listed there.
            ASSERT_TRUE(take(s, pos, "  \n Weight spectrum: \n" + c.spectrum)) << s.substr(pos, 80);
            // 7: the generating set: codewords that span the code.
            ASSERT_TRUE(take(s, pos, (c.partial ? "" : std::string()) + "\n ==  Generating set of codewords:   \n"))
                << s.substr(pos, 80);
            int m = 0, nn = 0, num = 0;
            const Rows gen = take_record(s, pos, m, nn, num);
            EXPECT_EQ(nn, n);
            // Rank k together with the membership of each row, checked next, means the rows span
            // the whole code and nothing more.
            EXPECT_EQ(rank_of(gen, q), c.k);
            for (const auto& w : gen) EXPECT_TRUE(in_space(code, w, q));
            if (c.label == "golay") {
                // The set must hold as many words as the spectrum counts at weight 8, and each
                // must have that weight.
                EXPECT_EQ(gen.size(), 759u);
                for (const auto& w : gen) EXPECT_EQ(std::count(w.begin(), w.end(), 1), 8);
            }
            // 8: the group order and its factors.
            std::smatch mm;
            const std::string aut = take_line(s, pos);
            ASSERT_TRUE(std::regex_match(aut, mm, std::regex(R"( \|AUT\|=  (\d+)   TRANS ([01]) )"))) << aut;
            EXPECT_EQ(std::stoull(mm[1]), c.order);
            const int trans = std::stoi(mm[2]);
            const std::string factors = take_line(s, pos);
            // The pattern requires at least two factors joined by '*' and one trailing space.
            ASSERT_TRUE(std::regex_match(factors, std::regex(R"((\d+\*)+\d+ )"))) << factors;
            unsigned long long product = 1;
            // numbers() reads each factor as an int, while the product is built in 64 bits so that
            // it can be compared with the order.
            for (int f : numbers(factors)) product *= static_cast<unsigned long long>(f);
            EXPECT_EQ(product, c.order);
            // 9: the generators; over GF(2) with columns as coordinates each
            // maps the code onto itself.
            ASSERT_TRUE(take(s, pos, "  =============\n |AUT|= " + std::to_string(c.order) + " Generator of |AUT| \n"))
                << s.substr(pos, 80);
            int gens = 0;
            while (s.compare(pos, 3, " - ") == 0) {
                std::string line = take_line(s, pos);
                ++gens;
                const std::size_t endmark = line.find(" =============");
                // The closing mark can share a line with a generator, so it is cut off before the
                // cycles are read.
                if (endmark != std::string::npos) line = line.substr(0, endmark);
                // Generators that are not checked here are still read and counted, which keeps pos
                // right for the orbits.
                if (q != 2 || trans != 0) continue;
                // Slot 0 is unused because coordinates count from 1. Starting from the identity
                // leaves coordinates that no cycle mentions in place.
                std::vector<int> img(static_cast<std::size_t>(n) + 1);
                for (int j = 1; j <= n; ++j) img[static_cast<std::size_t>(j)] = j;
                const std::regex cyc(R"(\(([\d,]+)\))");
                for (std::sregex_iterator p(line.begin(), line.end(), cyc), e; p != e; ++p) {
                    const std::vector<int> cy = numbers((*p)[1]);
                    // The modulo closes the cycle: (1,3,5) sets img[1] = 3, img[3] = 5 and img[5]
                    // = 1.
                    for (std::size_t t = 0; t < cy.size(); ++t) img[static_cast<std::size_t>(cy[t])] = cy[(t + 1) % cy.size()];
                }
                // Column j of the code is written to column img[j]. The rows themselves may
                // change, so the spans are compared instead of the matrices.
                Rows moved = code;
                for (std::size_t r = 0; r < code.size(); ++r)
                    for (int j = 1; j <= n; ++j)
                        moved[r][static_cast<std::size_t>(img[static_cast<std::size_t>(j)] - 1)] =
                            code[r][static_cast<std::size_t>(j - 1)];
                EXPECT_TRUE(same_space(moved, code, q)) << line;
            }
            EXPECT_GE(gens, 1);
            // 10: the orbits.
            ASSERT_TRUE(take(s, pos, "\n")) << s.substr(pos, 80);
            const std::string orbitline = take_line(s, pos);
            ASSERT_TRUE(std::regex_match(orbitline, mm, std::regex(R"( (\d+) ORBITS by column)"))) << orbitline;
            if (c.transitive && trans == 0) {
                EXPECT_EQ(std::stoi(mm[1]), 1);
                std::vector<int> members = numbers(take_line(s, pos));
                // Sorting makes the check independent of the order in which the orbit is printed;
                // afterwards position j - 1 must hold j, so no coordinate is missing or repeated.
                std::sort(members.begin(), members.end());
                ASSERT_EQ(static_cast<int>(members.size()), n);
                for (int j = 1; j <= n; ++j) EXPECT_EQ(members[static_cast<std::size_t>(j - 1)], j);
            }
            // 11: the elapsed time ends the report.
            const std::size_t t = s.find("\n ==  Elapsed time: ", pos);
            ASSERT_NE(t, std::string::npos);
            pos = t;
            const std::string blank = take_line(s, pos);
            EXPECT_TRUE(blank.empty());
            EXPECT_TRUE(std::regex_match(take_line(s, pos), std::regex(R"( ==  Elapsed time: \d+\.\d\ds     )")));
        }
        // Comparing the whole remainder also proves that nothing follows the END line.
        EXPECT_EQ(s.substr(pos), "END; ALL NONEQU " + std::to_string(codes.size()) + "\n");
    }
}

TEST_F(Report, DefaultsAndNothing) {
    write_file(dir + "/RES_DIR0/EXAM", "? 4 7 2 hamming\n1000110\n0100101\n0010011\n0001111\n");
    auto res = run_program(dir, "1\n10\n");
    EXPECT_EQ(res.status, 0);
    // regex_match has to cover the entire file, so any item beyond the record, the group order,
    // its factors and the time would fail. Only the factors and the time are left open.
    const std::regex defaults(
        "\n\\? 4 7 2 1  hamming   \n1000110\n0100101\n0010011\n0001111\n"
        " \\|AUT\\|=  168   TRANS 0 \n(\\d+\\*)+\\d+ \n \n ==  Elapsed time: \\d+\\.\\d\\ds     \nEND; ALL NONEQU 1\n");
    const std::string s = read_file(dir + "/RES_DIR0/EXAM_r");
    EXPECT_TRUE(std::regex_match(s, defaults)) << s;
    EXPECT_TRUE(std::regex_search(res.output, std::regex("END; ALL NONEQU 1\n==  Elapsed EQU time: \\d+\\.\\d\\ds     \n")));
    // All options and then none: only the END line.
    res = run_program(dir, "3\n14\n13\n15\n10\n");
    EXPECT_EQ(res.status, 0);
    // The count is still 1, so the code is classified even when no item is written.
    EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM_r"), "END; ALL NONEQU 1\n");
}

// The spectrum line ends before whatever follows it: the group order, the
// generators and the END line start lines of their own; the items that open
// with a line end of their own follow as before.
TEST_F(Report, SpectrumLineEndsBeforeTheNextItem) {
    write_file(dir + "/RES_DIR0/EXAM", "? 4 7 2 hamming\n1000110\n0100101\n0010011\n0001111\n");
    // With all other items off, this text opens the file, which lets each case test for a plain
    // prefix.
    const std::string spectrum = "  \n Weight spectrum: \n  3^7   4^7   7^1 ";
    const struct {
        const char* item;  // codes menu item switched on with the spectrum ("" none)
        std::string next;  // what follows the spectrum entries
    } cases[] = {
        {"", "\nEND; ALL NONEQU 1\n"},
        {"8", "\n |AUT|=  168   TRANS 0 \n"},
        {"9", "\n =============\n |AUT|= 168 Generator of |AUT| "},
        {"7", "\n ==  Generating set of codewords:   \n"},
        {"10", "\n 1 ORBITS by column\n"},
        {"12", "\n ==  Elapsed time: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The empty case adds no line at all, so the menu never receives a blank choice.
        const std::string toggle = *c.item != '\0' ? std::string(c.item) + "\n" : "";
        const auto res = run_program(dir, "3\n13\n6\n" + toggle + "15\n10\n");
        EXPECT_EQ(res.status, 0);
        const std::string s = read_file(dir + "/RES_DIR0/EXAM_r");
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(s.rfind(spectrum + c.next, 0), 0u) << s;
        // The END line is 18 characters long including its newline. Output shorter than that would
        // make substr throw.
        EXPECT_EQ(s.substr(s.size() - 18), "END; ALL NONEQU 1\n");
    }
}

}  // namespace
