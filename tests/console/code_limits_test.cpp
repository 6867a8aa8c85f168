// End-to-end tests of codes at the edges of what the runs take: the zero
// code (a zero generator matrix, or a record without rows) and codes whose
// dimension goes beyond a hundred table rows of the codeword search over the
// larger fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

// A record of m rows of n entries over GF(q), all given by `entry(i, j)`.
template <class F>
std::string record(int m, int n, int q, const std::string& label, F entry) {
    std::string s = "? " + std::to_string(m) + " " + std::to_string(n) + " " + std::to_string(q) + " " + label + "\n";
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            s += std::to_string(entry(i, j));
            if (q > 9) s += ",";
        }
        s += "\n";
    }
    return s;
}

std::string zero_record(int m, int n, int q, const std::string& label) {
    return record(m, n, q, label, [](int, int) { return 0; });
}

// Order of the monomial group of the zero code of length n over GF(q): every
// permutation, every scalar per coordinate and every field automorphism.
unsigned long long zero_code_order(int q, int n) {
    int p = 2;
    while (q % p != 0) ++p;
    int degree = 0;
    for (int x = q; x > 1; x /= p) ++degree;
    unsigned long long order = static_cast<unsigned long long>(degree);
    for (int i = 1; i <= n; ++i) order *= static_cast<unsigned long long>(i) * static_cast<unsigned long long>(q - 1);
    return order;
}

class CodeLimits : public testsupport::ProgramFolder {};

int count_of(const std::string& text, const std::string& piece) {
    int c = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++c;
    return c;
}

// The zero code of length n: a zero generator matrix and a record without
// rows are the same code; lengths differ, codes differ.  Every code run takes
// it, and with "Real automorphism" its group is the whole monomial group.
TEST_F(CodeLimits, ZeroCodesAreClassifiedByEveryRun) {
    for (int q : {2, 3, 4, 5, 7, 8, 9, 16}) {
        SCOPED_TRACE("q=" + std::to_string(q));
        const std::string order = std::to_string(zero_code_order(q, 4));
        input(zero_record(2, 4, q, "zero") + zero_record(0, 4, q, "norows") + zero_record(3, 3, q, "shorter") +
              record(1, 4, q, "ones", [](int, int) { return 1; }));

        // Item 1, real automorphisms.
        auto res = run_program(dir, "9\n1\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        std::string out = output();
        const std::string zerorow = q > 9 ? "0,0,0,0,\n" : "0000\n";
        EXPECT_NE(out.find("? 2 4 " + std::to_string(q) + " 1  zero   \n" + zerorow + zerorow + " |AUT|=  " + order +
                           "   TRANS 0"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("? 3 3 " + std::to_string(q) + " 2  shorter"), std::string::npos) << out;
        EXPECT_EQ(out.find("norows"), std::string::npos) << out;
        EXPECT_NE(out.find("END; ALL NONEQU 3\n"), std::string::npos) << out;

        // Item 1 without real automorphisms: the same classes, with the
        // equivalence lines naming the first zero code.
        res = run_program(dir, "3\n11\n16\n1\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        out = output();
        EXPECT_NE(out.find(" 2 from input file  equivalent to ->> 1 from output file"), std::string::npos) << out;
        EXPECT_NE(out.find("END; ALL NONEQU 3\n"), std::string::npos) << out;

        // The hidden runs: 333 and 111 keep three codes with the group of the
        // code, 34 lists all four, 101 writes every zero code (it meets its
        // dual only in the zero word) and the all-ones word of length 4
        // exactly when 4 is not 0 in the field.
        for (const char* choice : {"333", "111"}) {
            res = run_program(dir, std::string(choice) + "\n10\n");
            EXPECT_EQ(res.status, 0) << choice << res.output;
            out = output();
            EXPECT_EQ(count_of(out, "G= "), 3) << choice << out;
            EXPECT_NE(out.find("? 2 4 " + std::to_string(q) + " 1 "), std::string::npos) << choice << out;
            EXPECT_NE(out.find("G= " + order + " \n"), std::string::npos) << choice << out;
        }
        res = run_program(dir, "34\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        EXPECT_EQ(count_of(output(), "G= "), 4) << output();
        res = run_program(dir, "101\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        const int lcd = 3 + (q % 2 != 0 ? 1 : 0);
        EXPECT_NE(output().find("END; ALL NONEQU " + std::to_string(lcd) + "\n"), std::string::npos) << output();
        res = run_program(dir, "33\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
    }
}

// A zero code of many rows takes the weight-by-weight reduction (q^rows is
// large although the rank is 0): it must be read as the zero code of its
// length, not as what the previous code left behind.
TEST_F(CodeLimits, ZeroCodeWithManyRowsAfterAnotherCode) {
    const struct {
        int q, m, n;
    } cases[] = {{2, 20, 30}, {3, 12, 9}, {4, 10, 6}, {5, 8, 5}, {16, 5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("q=" + std::to_string(c.q));
        input(record(2, c.n + 2, c.q, "before", [](int i, int j) { return j == i || j == i + 2 ? 1 : 0; }) +
              zero_record(c.m, c.n, c.q, "zero"));
        const auto res = run_program(dir, "9\n1\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        const std::string out = output();
        EXPECT_NE(out.find("END; ALL NONEQU 2\n"), std::string::npos) << out;
        const std::regex order(" zero   \n(?:[0-9,]+\n)+ \\|AUT\\|=  ([0-9]+)   TRANS 0");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, order)) << out;
        if (c.n == 30) {
            EXPECT_EQ(m[1].str(), "265252859812191058636308480000000");  // 30!, beyond 64 bits
        } else {
            EXPECT_EQ(m[1].str(), std::to_string(zero_code_order(c.q, c.n)));
        }
    }
}

// [I_k | I_k] with more table rows than a hundred: k times the degree of the
// field for GF(2^e).  Its transform by a permutation and scalars is found
// equivalent, and the minimum distance 2 is reported.
TEST_F(CodeLimits, LargeDimensionsOverLargerFields) {
    const struct {
        int q, k;
    } cases[] = {{8, 34}, {16, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE("q=" + std::to_string(c.q));
        const int k = c.k;
        const auto ii = [k](int i, int j) { return j == i || j == k + i ? 1 : 0; };
        // Columns reversed, the second half scaled by the element 2.
        const auto moved = [k](int i, int j) {
            const int src = 2 * k - 1 - j;
            const int v = src == i || src == k + i ? 1 : 0;
            return v != 0 && src >= k ? 2 : v;
        };
        input(record(k, 2 * k, c.q, "doubled", ii) + record(k, 2 * k, c.q, "moved", moved));
        // Minimum distance and the equivalence lines on, then item 1 in
        // compact mode.
        const auto res = run_program(dir, "3\n5\n11\n16\n1\n10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        const std::string out = output();
        EXPECT_NE(out.find(" d=  2  \n"), std::string::npos) << out;
        EXPECT_NE(out.find(" 2 from input file  equivalent to ->> 1 from output file"), std::string::npos) << out;
        EXPECT_NE(out.find("END; ALL NONEQU 1\n"), std::string::npos) << out;
    }
}

}  // namespace
