// End-to-end tests of the console: the program runs in a fresh directory with
// piped input, and its output is compared with texts built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

const std::string BANNER2 = "       Classification of linear codes over GF(q) up to equivalence\n";
const std::string END = "\n End of input\n";

std::string menu(const std::string& name = "EXAM", bool realaut = false) {
    std::string s = "====================================================\n";
    s += "\n\n\n";
    s += "            Program 'Equivalence'  from MorvaNewEdition  VER: O.1\n";
    s += BANNER2;
    s += "\n Input file: RES_DIR0/" + name + "   Output file RES_DIR0/" + name + "_r";
    s += "\n\n";
    s += "    1. Calculate inequivalent codes\n";
    s += "    2. Calculate inequivalent matrices\n";
    s += "    3. What to print in the output file for codes \n";
    s += "    4. What to print in the output file for matrices \n";
    s += "    5. Change the name of the input file \n";
    s += "    6. Random codes - write in file with name 'RES_DIR0//EXAM.' \n";
    s += "    7. Random codes with automorphism - write in file with name 'RES_DIR0//EXAM.' \n";
    s += "    8. About MorvaNewEdition\n";
    s += std::string("    9. Real automorphism ") + (realaut ? "  -YES\n" : "  -NO\n");
    s += "    10. Exit \n";
    s += "    Choose: ";
    return s;
}

// The codes menu with the options `on` (by menu item number) marked.
std::string codes_menu(const std::vector<int>& on) {
    const char* items[] = {"1. Generator matrix\n",
                           "2. Rank of the matrix\n",
                           "3. Systematic coordinates \n",
                           "4. Matrices with different systematic coordinates \n",
                           "5. Minimum distance \n",
                           "6. Spectrum (or partial spectrum) \n",
                           "7. Generating set of codewords \n",
                           "8. Order of automorphism group AUT \n",
                           "9. Generators of AUT by coordinates \n",
                           "10. Coordinates' orbits  \n",
                           "11. Additional information \n",
                           "12. Elapsed time \n"};
    std::string s = "\n What to print in the output file? \n \n";
    for (int i = 1; i <= 12; ++i) {
        bool yes = false;
        for (int o : on) yes = yes || o == i;
        s += std::string(yes ? " yes " : "     ") + items[i - 1];
    }
    s += "     13. Noting\n     14. All options\n     15. Start\n     16. Exit\n\tChoose:";
    return s;
}

std::string matrices_menu(const std::vector<int>& on) {
    const char* items[] = {"1. Matrix\n",
                           "2. Order of automorphism group AUT \n",
                           "3. Generators of AUT by columns \n",
                           "4. Generators of AUT by rows \n",
                           "5. Orbits of columns  \n",
                           "6. Orbits of rows \n",
                           "7. Additional information \n",
                           "8. Elapsed time \n"};
    std::string s = "\n What to print in the output file for matrices? \n \n";
    for (int i = 1; i <= 8; ++i) {
        bool yes = false;
        for (int o : on) yes = yes || o == i;
        s += std::string(yes ? " yes " : "     ") + items[i - 1];
    }
    s += "     9. Noting\n     10. All options\n     11. Start\n     12. Exit\n\tChoose:";
    return s;
}

const std::string MISSING = "File with name RES_DIR0/EXAM do not exist";

class Console : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::make_temp_dir("console"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    testsupport::RunResult run(const std::string& input) { return run_program(dir, input); }
    std::string dir;
};

TEST_F(Console, StartupShowsBannerAndMenuCreatesStoreAndExits) {
    auto r = run("10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, menu());
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/RES_DIR0"));
    for (int i = 0; i <= 10; ++i)
        EXPECT_TRUE(std::filesystem::exists(dir + "/RES_DIR0/comp_file" + std::to_string(i))) << i;
    EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/comp_file11"));
}

// Each case: input, then the output expected after the first menu.
struct Case {
    const char* what;
    std::string input;
    std::string after_first_menu;
};

TEST_F(Console, ChoicesAndSettingsKeptBetweenPasses) {
    const std::vector<Case> cases = {
        {"choice 9 twice", "9\n9\n10\n", menu("EXAM", true) + menu()},
        {"not an item", "13\n10\n", "Choose " + menu()},
        {"zero and negative show the menu again", "0\n-4\n10\n", menu() + menu()},
        {"faulty answer keeps choice 0 at first", "x\n10\n", menu()},
        {"faulty answer repeats the previous choice", "9\nx\n10\n", menu("EXAM", true) + menu()},
        {"new input name", "5\nxyz\n9\n10\n",
         " Enter input file name OK" + menu("xyz") + menu("xyz", true)},
        {"hidden output name leaves the banner", "88\nfoo\n10\n", " Enter output file name " + menu()},
        {"hash size", "11\n5000\n10\n", " Enter new size of hash table OK" + menu()},
        {"hash size with u", "11\n5000u\n10\n", " Enter new size of hash table OK" + menu()},
        {"hash size below 1",
         "11\n0\n10\n",
         " Enter new size of hash table  The size must be at least 1; the hash table is unchanged\n" +
             menu()},
        {"hash files 15 then 11", "12\n15\n11\n10\n",
         " Hash files<11 \n  Enter the number of hash files Enter the number of hash filesOK " + menu()},
        {"hash files 0 and junk then 3", "12\n0\nab\n3\n10\n",
         " Hash files<11 \n  Enter the number of hash files Enter the number of hash files"
         " Enter the number of hash filesOK " +
             menu()},
        {"choice 1 without its file", "1\nx\n10\n", MISSING + menu()},
        {"choice 2 without its file", "2\nx\n10\n", " Calculate inequivalent matrices\n" + MISSING + menu()},
        {"choice 101 without its file", "101\nx\n10\n", MISSING + menu()},
    };
    for (const Case& c : cases) {
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, menu() + c.after_first_menu) << c.what;
    }
}

TEST_F(Console, NewInputNameWarnsWhenOutputExists) {
    std::filesystem::create_directories(dir + "/RES_DIR0");
    write_file(dir + "/RES_DIR0/abc_r", "old\n");
    auto r = run("5\nabc\n\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, menu() + " Enter input file name " +
                            "File with name RES_DIR0/abc_r alredy exist and will be replaced" + "OK" +
                            menu("abc"));
}

TEST_F(Console, OverlongNamesAreRefusedAndNamesStay) {
    // RES_DIR0/ (9) + name + "_r" + zero must fit in 160 bytes: 148 characters at most.
    const std::string fits(148, 'a');
    const std::string over(149, 'b');
    const std::string huge(1000, 'c');
    const std::string refused =
        " The name is too long (at most 148 characters); the file names are unchanged\n";
    struct {
        std::string input, expected;
    } cases[] = {
        {"5\n" + fits + "\n10\n", menu() + " Enter input file name OK" + menu(fits)},
        {"5\n" + over + "\n10\n", menu() + " Enter input file name " + refused + menu()},
        {"5\n" + huge + "\n10\n", menu() + " Enter input file name " + refused + menu()},
        {"5\nxyz\n5\n" + huge + "\n10\n",
         menu() + " Enter input file name OK" + menu("xyz") + " Enter input file name " + refused +
             menu("xyz")},
        {"88\n" + huge + "\n10\n", menu() + " Enter output file name " + refused + menu()},
    };
    for (const auto& c : cases) {
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, c.expected) << c.input.substr(0, 20);
    }
}

TEST_F(Console, EndOfInputAtEveryPromptEndsWithStatusZero) {
    std::filesystem::create_directories(dir + "/RES_DIR0");
    write_file(dir + "/RES_DIR0/abc_r", "old\n");
    const char* inputs[] = {"",       "9\n",         "5\n",    "5\nabc\n",  "6\n",    "6\n10 3\n",
                            "7\n",    "7\n10 3 2\n", "8\n",    "11\n",      "12\n",   "12\n15\n",
                            "88\n",   "3\n",         "3\n1\n", "3\n15\n",   "4\n",    "4\n11\n",
                            "9\nx\n", "13\n"};
    for (const char* in : inputs) {
        auto r = run(in);
        EXPECT_EQ(r.status, 0) << in;
        ASSERT_GE(r.output.size(), END.size()) << in;
        EXPECT_EQ(r.output.substr(r.output.size() - END.size()), END) << in;
        EXPECT_LT(r.output.size(), 20000u) << in;  // a few menus, never a loop
    }
}

TEST_F(Console, PrintMenusToggleShareOptionsAndStartRuns) {
    const std::vector<int> def = {1, 8, 12};  // code, group order, elapsed time
    struct {
        const char* what;
        std::string input, expected;
    } cases[] = {
        {"codes menu defaults and exit", "3\n16\n10\n", menu() + codes_menu(def) + menu()},
        {"toggle, all, none", "3\n2\n1\n14\n13\n16\n10\n",
         menu() + codes_menu(def) + codes_menu({1, 2, 8, 12}) + codes_menu({2, 8, 12}) +
             codes_menu({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + codes_menu({}) + menu()},
        {"out of range shows it again", "3\n0\n17\n-1\n16\n10\n",
         menu() + codes_menu(def) + codes_menu(def) + codes_menu(def) + codes_menu(def) + menu()},
        {"start runs and returns", "3\n15\nx\n10\n", menu() + codes_menu(def) + MISSING + menu()},
        {"options shared and kept", "3\n9\n16\n4\n5\n12\n3\n16\n10\n",
         // codes item 9 (option 32) is matrices item 3; matrices item 5 (option 34) is codes item 10
         menu() + codes_menu(def) + codes_menu({1, 8, 9, 12}) + menu() + matrices_menu({1, 2, 3, 8}) +
             matrices_menu({1, 2, 3, 5, 8}) + menu() + codes_menu({1, 8, 9, 10, 12}) + menu()},
        {"matrices all and none", "4\n10\n9\n12\n10\n",
         menu() + matrices_menu({1, 2, 8}) + matrices_menu({1, 2, 3, 4, 5, 6, 7, 8}) + matrices_menu({}) +
             menu()},
        {"matrices start shows the menu again", "4\n11\nx\n12\n10\n",
         menu() + matrices_menu({1, 2, 8}) + MISSING + matrices_menu({1, 2, 8}) + menu()},
        {"faulty answer keeps the previous choice", "3\n2\nx\n16\n10\n",
         menu() + codes_menu(def) + codes_menu({1, 2, 8, 12}) + codes_menu(def) + menu()},
    };
    for (const auto& c : cases) {
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, c.expected) << c.what;
    }
}

TEST_F(Console, AboutWaitsForEnter) {
    auto r = run("8\n\n10\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.output.rfind(menu(), 0), 0u);
    const std::string rest = r.output.substr(menu().size());
    EXPECT_EQ(rest.rfind("\n", 0), 0u);
    EXPECT_NE(rest.find("Equivalence"), std::string::npos);
    EXPECT_EQ(rest.substr(rest.size() - menu().size()), menu());
    // Without the Enter the program ends at the wait.
    EXPECT_EQ(run("8\n").output.find(menu(), menu().size()), std::string::npos);
}

// Splits a file of records written in digit form into (header, rows) pairs.
struct TextRecord {
    std::string header;
    std::vector<std::string> rows;
};

std::vector<TextRecord> split_records(const std::string& text) {
    std::vector<TextRecord> recs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line[0] == '?')
            recs.push_back({line, {}});
        else if (!line.empty() && !recs.empty())
            recs.back().rows.push_back(line);
    }
    return recs;
}

TEST_F(Console, RandomSystematicCodesFromChoice6) {
    auto r = run("6\n10 3 2 5\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, menu() + " Enter n k q num OK" + menu());
    const std::string text = read_file(dir + "/RES_DIR0/EXAM");
    ASSERT_EQ(text.rfind("\n?", 0), 0u);
    const auto recs = split_records(text);
    ASSERT_EQ(recs.size(), 5u);
    for (int c = 1; c <= 5; ++c) {
        const TextRecord& rec = recs[c - 1];
        EXPECT_EQ(rec.header, "? 3 10 2 " + std::to_string(c) + " ");
        ASSERT_EQ(rec.rows.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(rec.rows[i].size(), 10u);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(rec.rows[i][j], i == j ? '1' : '0');
            EXPECT_EQ(rec.rows[i][3], '1');
            for (char ch : rec.rows[i]) EXPECT_TRUE(ch == '0' || ch == '1');
        }
    }
}

TEST_F(Console, LargeDimensionUsesTheFullyRandomWriter) {
    auto r = run("6\n6000 6000 2 1\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, menu() + " Enter n k q num OK" + menu());
    const std::string text = read_file(dir + "/RES_DIR0/EXAM");
    const std::string head = "\n? 6000 6000 2 1 \n";
    ASSERT_EQ(text.rfind(head, 0), 0u);
    EXPECT_EQ(text.size(), head.size() + 6000u * 6001u);
    // The systematic writer would start with 1 and then 5999 zeros.
    const std::string first = text.substr(head.size(), 6000);
    EXPECT_GT(std::count(first.begin(), first.end(), '1'), 1000);
}

TEST_F(Console, LargestAcceptedSizeWritesNothingForNoCodes) {
    auto r = run("6\n100000000 1 2 0\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, menu() + " Enter n k q num OK" + menu());
    EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM"), "\n");
}

TEST_F(Console, QuasiCyclicCodesFromChoice7) {
    auto r = run("7\n10 3 2 2\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, menu() + " Enter n k q num OK\n" + menu());
    const auto recs = split_records(read_file(dir + "/RES_DIR0/EXAM"));
    ASSERT_EQ(recs.size(), 2u);
    for (int c = 1; c <= 2; ++c) {
        EXPECT_EQ(recs[c - 1].header, "? 3 9 2 " + std::to_string(c) + " ");
        ASSERT_EQ(recs[c - 1].rows.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(recs[c - 1].rows[i].size(), 9u);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(recs[c - 1].rows[i][j], i == j ? '1' : '0');
        }
    }
}

TEST_F(Console, BadRandomParametersAreRefusedBeforeWriting) {
    const std::string range = " Wrong parameters: need n >= 1, 1 <= k <= n and num >= 0\n";
    const std::string numbers = " Please enter four numbers n k q num\n";
    struct {
        std::string input, message;
    } cases[] = {
        {"6\n0 0 2 1\n", range},
        {"6\n10 0 2 1\n", range},
        {"6\n10 11 2 1\n", range},
        {"6\n10 3 2 -1\n", range},
        {"7\n10 0 2 1\n", range},
        {"7\n-5 -6 2 1\n", range},
        {"6\n10 3 6 1\n", " Wrong parameters: q=6 is not a supported field size\n"},
        {"6\n10 3 0 1\n", " Wrong parameters: q=0 is not a supported field size\n"},
        {"7\n10 3 1 1\n", " Wrong parameters: q=1 is not a supported field size\n"},
        {"6\n10 3 65 1\n", " Wrong parameters: q=65 is not a supported field size\n"},
        {"6\n100000001 1 2 1\n", " Wrong parameters: k*n must not exceed 100000000\n"},
        {"7\n2000000000 2000000000 2 1\n", " Wrong parameters: k*n must not exceed 100000000\n"},
        {"6\n99999999999 3 2 1\n", " Wrong parameters: k*n must not exceed 100000000\n"},
        {"6\n10 x 2 1\n", numbers},
        {"7\nten\n", numbers},
    };
    for (const auto& c : cases) {
        auto r = run(c.input + "10\n");
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.output, menu() + " Enter n k q num " + c.message + menu()) << c.input;
        EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM")) << c.input;
    }
}

}  // namespace
