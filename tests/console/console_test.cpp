// End-to-end tests of the console: the program runs in a fresh directory with
// piped input, and its output is compared with texts built here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

// The banner's second line, kept apart from the text in menu(). Both strings are compared byte for
// byte, so a change of one blank in the program's banner fails nearly every test here.
const std::string BANNER2 = "       Classification of linear codes over GF(q) up to equivalence\n";
const std::string END = "\n End of input\n";

// The main menu with the input name `name`: a name starting with "/" is the
// input path itself, any other lies in RES_DIR0.
std::string menu(const std::string& name = "EXAM", bool realaut = false) {
    // An empty `name` also takes the second branch, because index 0 of an empty string reads as
    // the null character.
    const std::string path = name[0] == '/' ? name : "RES_DIR0/" + name;
    std::string s = "====================================================\n";
    s += "\n\n\n";
    s += "            Program 'Equivalence'  from MorvaNewEdition  VER: O.1\n";
    s += BANNER2;
    // The output name is derived from the input path, even when choice 88 has set another one:
    // after 88 and foo the expected banner still ends in EXAM_r.
    s += "\n Input file: " + path + "   Output file " + path + "_r";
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
    // No newline follows the prompt. Piped input is not echoed, so the program's next text
    // continues on this line, and the tests can build a whole session by joining strings.
    s += "    Choose: ";
    return s;
}

// The codes menu with the options `on` (by menu item number) marked.
std::string codes_menu(const std::vector<int>& on) {
    // The labels carry their own numbers, so their order must match the numbering: item i is
    // items[i - 1]. A new item also needs the loop bound below and the fixed items 13 to 16
    // changed.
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
    // A linear search through `on`, so its order and duplicates do not matter, and numbers outside
    // 1..12 mark nothing. With {8, 1}, items 1 and 8 get " yes " and the others five blanks, which
    // keeps the columns aligned.
    for (int i = 1; i <= 12; ++i) {
        bool yes = false;
        for (int o : on) yes = yes || o == i;
        s += std::string(yes ? " yes " : "     ") + items[i - 1];
    }
    // The last four items are actions, not options, so they carry no mark. The prompt ends without
    // a blank, unlike that of the main menu.
    s += "     13. Noting\n     14. All options\n     15. Start\n     16. Exit\n\tChoose:";
    return s;
}

// Works like codes_menu, but `on` holds this menu's own item numbers. One option can have a
// different number in each menu: matrices item 3 is codes item 9, and matrices item 5 is codes
// item 10.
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

// There is no newline at the end, so the next menu starts on the same line. After this message the
// program takes one more line of input: 1, x, 10 gives this text and a menu, with no NOT_A_NUMBER
// for the x. Inputs that reach it therefore carry a filler line.
const std::string MISSING = "File with name RES_DIR0/EXAM do not exist";
// Expected when a menu answer is not a number. A number without a menu item is treated
// differently: 13 gives "Choose ", while 0 and -4 just show the menu again.
const std::string NOT_A_NUMBER = " Please answer with the number of a menu item\n";
const std::string HASH_FILES_RANGE = " The number of hash files must lie in 1..11\n";
const std::string IGNORED = " The words after the four numbers are ignored\n";

// The line of items 6 and 7 that names the seed, with the seed masked as S;
// `params` are the four numbers (and --quasi-cyclic for item 7).
std::string seed_line(const std::string& params) {
    // The text must stay in step with mask_seed(): the literal S stands in both places where
    // mask_seed() puts one, so a masked output can be compared with this line exactly.
    return " Seed S (equivalence random " + params + " --seed S -o FILE writes the same codes)\n";
}

// `out` with every seed of those lines replaced by S.
std::string mask_seed(const std::string& out) {
    // The group takes the parameters between "random " and " --seed ", and $1 puts them back:
    // "random 10 3 2 5 --seed 42" becomes "random 10 3 2 5 --seed S". The two numbers are masked
    // without being compared; RandomCodesNameASeedThatWritesTheFileAgain checks that they agree.
    // Being static, the regex is compiled once.
    static const std::regex seed(R"( Seed \d+ \(equivalence random ([^)]*) --seed \d+ -o FILE)");
    return std::regex_replace(out, seed, " Seed S (equivalence random $1 --seed S -o FILE");
}

// Each test gets its own temporary directory. Every run() within a test uses that directory, so
// files survive from one session to the next, while names, options and other settings start from
// their defaults in each new process.
class Console : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::make_temp_dir("console"); }
    // GoogleTest calls this after a fatal assertion too, so a test that stops early still leaves
    // no directory behind.
    void TearDown() override { std::filesystem::remove_all(dir); }
    testsupport::RunResult run(const std::string& input) { return run_program(dir, input); }
    std::string dir;
};

// The hash files live in a private folder that the program removes when it
// ends, so after the session the results folder is empty.
TEST_F(Console, StartupShowsBannerAndMenuCreatesTheResultsFolderAndExits) {
    auto r = run("10\n");
    EXPECT_EQ(r.status, 0);
    // Equality, not a search: a session that just exits prints one menu and nothing after it, not
    // even a closing newline.
    EXPECT_EQ(r.output, menu());
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/RES_DIR0"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/RES_DIR0"));
}

// Each case: input, then the output expected after the first menu.
struct Case {
    const char* what;
    std::string input;
    std::string after_first_menu;
};

TEST_F(Console, ChoicesAndSettingsKeptBetweenPasses) {
    // The cases share one directory but each runs in a new process. Those of choices 1, 2 and 101
    // need RES_DIR0/EXAM to be absent, so no case here may create it. Inputs are traced line by
    // line: in "12, 15, 11, 10" the 15 is refused, the 11 is accepted as the number of hash files,
    // and the 10 is back at the main menu and exits.
    const std::vector<Case> cases = {
        {"choice 9 twice", "9\n9\n10\n", menu("EXAM", true) + menu()},
        {"not an item", "13\n10\n", "Choose " + menu()},
        {"zero and negative show the menu again", "0\n-4\n10\n", menu() + menu()},
        {"faulty answer at first", "x\n10\n", NOT_A_NUMBER + menu()},
        // A letter never repeats the previous choice: its whole line is dropped.
        {"faulty answer runs nothing", "9\nx y\n10\n", menu("EXAM", true) + NOT_A_NUMBER + menu("EXAM", true)},
        {"faulty answer after a run", "1\nword\ny\n10\n", MISSING + menu() + NOT_A_NUMBER + menu()},
        {"new input name", "5\nxyz\n9\n10\n",
         " Enter input file name OK" + menu("xyz") + menu("xyz", true)},
        {"name with blanks and a carriage return", "5\n  my file \t\r\n10\n",
         " Enter input file name OK" + menu("my file")},
        {"choice and name ended by carriage returns", "5 \r\nxyz\r\n10\r\n", " Enter input file name OK" + menu("xyz")},
        {"absolute name", "5\n/nonexistent dir/in\n1\nw\n10\n",
         " Enter input file name OK" + menu("/nonexistent dir/in") +
             "File with name /nonexistent dir/in do not exist" + menu("/nonexistent dir/in")},
        {"hidden output name leaves the banner", "88\nfoo\n10\n", " Enter output file name " + menu()},
        {"hidden output name refused: the input file", "88\n ./EXAM\n10\n",
         " Enter output file name  RES_DIR0/./EXAM is the input file; the output file stays RES_DIR0/EXAM_r\n" +
             menu()},
        {"hash size", "11\n5000\n10\n", " Enter new size of hash table OK" + menu()},
        {"hash size with u", "11\n5000u\n10\n", " Enter new size of hash table OK" + menu()},
        {"hash size below 1",
         "11\n0\n10\n",
         " Enter new size of hash table  The size must be at least 1; the hash table is unchanged\n" +
             menu()},
        {"hash files 15 then 11", "12\n15\n11\n10\n",
         " Hash files<11 \n  Enter the number of hash files" + HASH_FILES_RANGE + " Enter the number of hash filesOK " +
             menu()},
        {"hash files 0 and junk then 3", "12\n0\nab\n3\n10\n",
         " Hash files<11 \n  Enter the number of hash files" + HASH_FILES_RANGE + " Enter the number of hash files" +
             HASH_FILES_RANGE + " Enter the number of hash filesOK " + menu()},
        {"choice 1 without its file", "1\nx\n10\n", MISSING + menu()},
        {"choice 2 without its file", "2\nx\n10\n", " Calculate inequivalent matrices\n" + MISSING + menu()},
        {"choice 101 without its file", "101\nx\n10\n", MISSING + menu()},
    };
    for (const Case& c : cases) {
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        // Every session opens with the default menu, so the table leaves it out and it is added
        // here.
        EXPECT_EQ(r.output, menu() + c.after_first_menu) << c.what;
    }
}

TEST_F(Console, NewInputNameWarnsWhenOutputExists) {
    std::filesystem::create_directories(dir + "/RES_DIR0");
    // The existing abc_r triggers the warning. It is the derived output name that counts: the
    // input file abc itself does not exist.
    write_file(dir + "/RES_DIR0/abc_r", "old\n");
    auto r = run("5\nabc\n\n10\n");
    EXPECT_EQ(r.status, 0);
    // The warning stands between the prompt and the "OK", and the new name is still accepted. The
    // empty line in the input adds nothing to the expected output.
    EXPECT_EQ(r.output, menu() + " Enter input file name " +
                            "File with name RES_DIR0/abc_r alredy exist and will be replaced" + "OK" +
                            menu("abc"));
}

// An empty answer at 5 or 88 keeps the name: the next line is the next
// choice, never the name.
TEST_F(Console, EmptyNameKeepsTheNames) {
    // Both messages begin with a blank and follow a prompt that ends with one, so the expected
    // text has two blanks in a row.
    const std::string keeps_input = " No name given; the input file stays ";
    const std::string keeps_output = " No name given; the output file stays ";
    // The line after the empty one shows how it was read. In the first case the 1 must act as a
    // choice and give MISSING; if the empty line were skipped, the 1 would become the input name.
    // Blanks, a tab and a carriage return count as empty too.
    const std::vector<Case> cases = {
        {"5, empty line, then choice 1", "5\n\n1\nx\n10\n",
         " Enter input file name " + keeps_input + "RES_DIR0/EXAM\n" + menu() + MISSING + menu()},
        {"5, blanks and a carriage return", "5\n \t\r\n9\n10\n",
         " Enter input file name " + keeps_input + "RES_DIR0/EXAM\n" + menu() + menu("EXAM", true)},
        {"5 keeps a name set before", "5\nabc\n5\n\n10\n",
         " Enter input file name OK" + menu("abc") + " Enter input file name " + keeps_input + "RES_DIR0/abc\n" +
             menu("abc")},
        {"88, empty line", "88\n\n10\n", " Enter output file name " + keeps_output + "RES_DIR0/EXAM_r\n" + menu()},
        {"88 keeps a name set before", "88\nfoo\n88\n  \n10\n",
         " Enter output file name " + menu() + " Enter output file name " + keeps_output + "RES_DIR0/foo\n" + menu()},
    };
    for (const Case& c : cases) {
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, menu() + c.after_first_menu) << c.what;
    }
    // The hidden run then writes the kept output file, not one named "34".
    write_file(dir + "/RES_DIR0/EXAM", "? 1 3 2 a\n110\n");
    auto r = run("88\nfoo\n88\n\n34\n10\n");
    EXPECT_EQ(r.status, 0);
    // The output record starts on a new line and has its running number, 1, after the sizes.
    // Finding it in foo shows that the second, empty answer at 88 kept the name given first.
    EXPECT_NE(read_file(dir + "/RES_DIR0/foo").find("\n? 1 3 2 1 "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/34"));
}

TEST_F(Console, OverlongNamesAreRefusedAndNamesStay) {
    // RES_DIR0/ (9) + name + "_r" + zero must fit in 160 bytes: 148 characters at most.
    const std::string fits(148, 'a');
    // One character too many: 9 + 149 + 2 + 1 = 161 bytes.
    const std::string over(149, 'b');
    const std::string huge(1000, 'c');
    const std::string refused =
        " The name is too long (at most 148 characters); the file names are unchanged\n";
    // The case with xyz shows that a refusal keeps the name set last and does not fall back to
    // EXAM. Choice 88 is held to the same limit and message as choice 5.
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
        // The label is cut to 20 characters because an input can hold more than 1000.
        EXPECT_EQ(r.output, c.expected) << c.input.substr(0, 20);
    }
}

TEST_F(Console, EndOfInputAtEveryPromptEndsWithStatusZero) {
    // These files open further prompts: abc_r causes the warning at choice 5, and EXAM causes the
    // question whether item 6 may replace it. Without them the inputs "5, abc" and "6, 10 3 2 1"
    // would end at other places.
    std::filesystem::create_directories(dir + "/RES_DIR0");
    write_file(dir + "/RES_DIR0/abc_r", "old\n");
    write_file(dir + "/RES_DIR0/EXAM", "user data\n");
    // Each input stops at a different point: before the first choice, inside a submenu, after an
    // incomplete or refused answer, or at a wait for Enter. A new prompt in the program needs its
    // own entry here.
    const char* inputs[] = {"",        "9\n",         "5\n",    "5\nabc\n",  "6\n",    "6\n10 3\n",
                            "7\n",     "7\n10 3 2\n", "8\n",    "11\n",      "12\n",   "12\n15\n",
                            "88\n",    "3\n",         "3\n1\n", "3\n15\n",   "4\n",    "4\n11\n",
                            "9\nx\n",  "13\n",        "5\n\n",  "6\n10 3 2 1\n"};
    for (const char* in : inputs) {
        auto r = run(in);
        EXPECT_EQ(r.status, 0) << in;
        // This must hold before the next line: the sizes are unsigned, so an output shorter than
        // the 15 characters of END would wrap the subtraction, and substr would throw.
        ASSERT_GE(r.output.size(), END.size()) << in;
        EXPECT_EQ(r.output.substr(r.output.size() - END.size()), END) << in;
        EXPECT_LT(r.output.size(), 20000u) << in;  // a few menus, never a loop
    }
    // Ending at the question of item 6 keeps the user's file.
    EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM"), "user data\n");
}

TEST_F(Console, PrintMenusToggleShareOptionsAndStartRuns) {
    const std::vector<int> def = {1, 8, 12};  // code, group order, elapsed time
    // Expected texts follow the input choice by choice. In the second case 2 switches rank on, 1
    // switches the matrix off, 14 sets all options, 13 clears them and 16 leaves. Starting from
    // the codes menu returns to the main menu, whereas starting from the matrices menu shows that
    // menu again, so those inputs need a 12 before the final 10.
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
        // A letter chooses nothing: it neither toggles again nor starts a run again.
        {"faulty answer chooses nothing", "3\n2\nx\n16\n10\n",
         menu() + codes_menu(def) + codes_menu({1, 2, 8, 12}) + NOT_A_NUMBER + codes_menu({1, 2, 8, 12}) +
             menu()},
        {"faulty answer after the start of matrices", "4\n11\nw\nx\n12\n10\n",
         menu() + matrices_menu({1, 2, 8}) + MISSING + matrices_menu({1, 2, 8}) + NOT_A_NUMBER +
             matrices_menu({1, 2, 8}) + menu()},
    };
    for (const auto& c : cases) {
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, c.expected) << c.what;
    }
}

TEST_F(Console, AboutWaitsForEnter) {
    // The empty line is the Enter that the about text waits for; the 10 then reaches the menu and
    // exits.
    auto r = run("8\n\n10\n");
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 tests for a prefix without searching further. It is an ASSERT because
    // the substr below needs the output to be at least as long as the menu.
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
    // The whole line that begins with '?', without its newline but with its trailing blank, which
    // the tests compare as well.
    std::string header;
    std::vector<std::string> rows;
};

// Text before the first '?' line and all empty lines are dropped. "\n? 1 3 2 1 \n110\n" gives one
// record with the header "? 1 3 2 1 " and the row "110".
std::vector<TextRecord> split_records(const std::string& text) {
    std::vector<TextRecord> recs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then becomes size + 1 and
        // the loop stops.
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
    EXPECT_EQ(mask_seed(r.output), menu() + " Enter n k q num " + seed_line("10 3 2 5") + "OK" + menu());
    const std::string text = read_file(dir + "/RES_DIR0/EXAM");
    // A record is written with a newline in front, so the file starts with an empty line, which
    // split_records() skips.
    ASSERT_EQ(text.rfind("\n?", 0), 0u);
    const auto recs = split_records(text);
    ASSERT_EQ(recs.size(), 5u);
    for (int c = 1; c <= 5; ++c) {
        const TextRecord& rec = recs[c - 1];
        // The header gives k before n, the reverse of the order in which they are typed: "10 3 2
        // 5" leads to "? 3 10 2 1 " up to "? 3 10 2 5 ".
        EXPECT_EQ(rec.header, "? 3 10 2 " + std::to_string(c) + " ");
        ASSERT_EQ(rec.rows.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // A fatal check, because the lines below index into the row.
            ASSERT_EQ(rec.rows[i].size(), 10u);
            // The first k = 3 columns form the identity matrix, so the three rows are independent
            // and the code has dimension 3.
            for (int j = 0; j < 3; ++j) EXPECT_EQ(rec.rows[i][j], i == j ? '1' : '0');
            // The column right after the identity is all ones; the other 6 of the 10 columns may
            // hold either digit.
            EXPECT_EQ(rec.rows[i][3], '1');
            for (char ch : rec.rows[i]) EXPECT_TRUE(ch == '0' || ch == '1');
        }
    }
}

TEST_F(Console, LargeDimensionUsesTheFullyRandomWriter) {
    auto r = run("6\n6000 6000 2 1\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mask_seed(r.output), menu() + " Enter n k q num " + seed_line("6000 6000 2 1") + "OK" + menu());
    const std::string text = read_file(dir + "/RES_DIR0/EXAM");
    const std::string head = "\n? 6000 6000 2 1 \n";
    ASSERT_EQ(text.rfind(head, 0), 0u);
    // Each of the 6000 rows takes 6000 digits and a newline, 6001 characters. With the 18 of the
    // head this makes 36,006,018.
    EXPECT_EQ(text.size(), head.size() + 6000u * 6001u);
    // The systematic writer would start with 1 and then 5999 zeros.
    const std::string first = text.substr(head.size(), 6000);
    // If the digits are fair bits, about 3000 of the 6000 are ones, so a bound of 1000 leaves
    // ample room for chance, while a row of an identity matrix has a single one.
    EXPECT_GT(std::count(first.begin(), first.end(), '1'), 1000);
}

TEST_F(Console, LargestAcceptedSizeWritesNothingForNoCodes) {
    // k*n is exactly 100000000, the largest product allowed; 100000001 is refused in
    // BadRandomParametersAreRefusedBeforeWriting. With num 0 the limit is tested without producing
    // a huge file.
    auto r = run("6\n100000000 1 2 0\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mask_seed(r.output), menu() + " Enter n k q num " + seed_line("100000000 1 2 0") + "OK" + menu());
    EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM"), "\n");
}

TEST_F(Console, QuasiCyclicCodesFromChoice7) {
    auto r = run("7\n10 3 2 2\n10\n");
    EXPECT_EQ(r.status, 0);
    // Item 7 ends its "OK" with a newline and item 6 does not. The seed line repeats the length as
    // typed, 10, although the codes come out with length 9.
    EXPECT_EQ(mask_seed(r.output),
              menu() + " Enter n k q num " + seed_line("10 3 2 2 --quasi-cyclic") + "OK\n" + menu());
    const auto recs = split_records(read_file(dir + "/RES_DIR0/EXAM"));
    ASSERT_EQ(recs.size(), 2u);
    for (int c = 1; c <= 2; ++c) {
        // For k = 3 the requested length 10 becomes 9, that is three blocks of 3 columns. The
        // first block must be the identity.
        EXPECT_EQ(recs[c - 1].header, "? 3 9 2 " + std::to_string(c) + " ");
        ASSERT_EQ(recs[c - 1].rows.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(recs[c - 1].rows[i].size(), 9u);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(recs[c - 1].rows[i][j], i == j ? '1' : '0');
        }
    }
}

// Items 6 and 7 seed from the system's entropy, so two sessions write
// different files, and name the seed: the command line given that seed
// writes the same file byte for byte.
TEST_F(Console, RandomCodesNameASeedThatWritesTheFileAgain) {
    // `flag` begins with a blank so that it can be appended directly to `params`, both in the
    // expected text and in the command; for item 6 it is empty.
    const struct {
        const char* choice;
        std::string params, flag;
    } cases[] = {{"6", "10 3 2 5", ""}, {"7", "12 4 3 3", " --quasi-cyclic"}};
    // Unlike mask_seed(), this captures both numbers: groups 1 and 3 are the seed as announced and
    // as given in the command, and group 2 holds the parameters.
    const std::regex seed_of(R"( Seed (\d+) \(equivalence random ([^)]*) --seed (\d+) -o FILE)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        std::string seeds[2], files[2];
        for (int i = 0; i < 2; ++i) {
            // A file left by the previous session would make the program ask before replacing it.
            // The 10 would then be taken as the answer and the file kept, so no seed would be
            // printed.
            std::filesystem::remove_all(dir + "/RES_DIR0");
            auto r = run(std::string(c.choice) + "\n" + c.params + "\n10\n");
            EXPECT_EQ(r.status, 0);
            std::smatch m;
            // Fatal, because the groups in m are read next. They point into r.output, so r must
            // stay unchanged until they are copied with str().
            ASSERT_TRUE(std::regex_search(r.output, m, seed_of)) << r.output;
            EXPECT_EQ(m[1].str(), m[3].str());
            EXPECT_EQ(m[2].str(), c.params + c.flag);
            seeds[i] = m[1].str();
            files[i] = read_file(dir + "/RES_DIR0/EXAM");
            ASSERT_FALSE(files[i].empty());
        }
        EXPECT_NE(seeds[0], seeds[1]);
        EXPECT_NE(files[0], files[1]);
        for (int i = 0; i < 2; ++i) {
            // EQ_PROGRAM is a string literal that the preprocessor joins with its neighbours, and
            // the single quotes let its path contain blanks. From the second pass on, the file
            // again already exists, and the command must replace it.
            const auto again = testsupport::run_shell(
                dir, "'" EQ_PROGRAM "' random " + c.params + c.flag + " --seed " + seeds[i] + " -o again");
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(again.out, "seed " + seeds[i] + "\n");
            EXPECT_EQ(read_file(dir + "/again"), files[i]);
        }
    }
}

TEST_F(Console, BadRandomParametersAreRefusedBeforeWriting) {
    const std::string range = " Wrong parameters: need n >= 1, 1 <= k <= n and num >= 0\n";
    const std::string numbers = " Please enter four numbers n k q num\n";
    struct {
        // Items 6 and 7 are checked alike. 6 = 2*3 and 65 = 5*13 are not prime powers, so no field
        // has that size. 99999999999 does not fit in 32 bits, yet it must be reported as too large
        // and not as a faulty number.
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
        // The added 10 is the answer to the menu shown after the refusal. It also shows that a bad
        // line is dropped whole: had "x 2 1" been left over, the menu would have read it first and
        // printed more.
        auto r = run(c.input + "10\n");
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.output, menu() + " Enter n k q num " + c.message + menu()) << c.input;
        // No case may write, which also keeps the next one from meeting the question about an
        // existing file.
        EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM")) << c.input;
    }
}

// Items 6 and 7 replace a file this session did not write only when the
// user answers y; a file the session wrote is replaced without a question.
TEST_F(Console, RandomCodesAskBeforeReplacingAFileNotWrittenHere) {
    // The text ends with a blank and no newline, so whatever the answer leads to follows on the
    // same line.
    const std::string question =
        " The file RES_DIR0/EXAM exists and was not written by this session; replace it?"
        " (y replaces it, anything else keeps it) ";
    const std::string kept = " RES_DIR0/EXAM is kept; no codes written\n";
    // The single '?' would count as one record, so the cases that keep the file compare its whole
    // text instead.
    const std::string user = "? 1 3 2 mine\n111\n";
    // The expected texts fix the order of the steps: first the note on ignored words, then the
    // check of the parameters, then the question, then the seed. The answer " Yes" shows that a
    // leading blank and a capital are accepted. In the case without a file the piped y is left for
    // the menu, which refuses it as no number.
    struct {
        const char* what;
        bool userfile;        // RES_DIR0/EXAM holds the user's data at the start
        std::string input, expected;
        int records;          // records in RES_DIR0/EXAM at the end; -1: the user's data
    } cases[] = {
        {"Enter keeps", true, "6\n10 3 2 5\n\n10\n", " Enter n k q num " + question + kept + menu(), -1},
        {"any other answer keeps", true, "7\n10 3 2 5\nno\n10\n", " Enter n k q num " + question + kept + menu(),
         -1},
        {"y replaces", true, "6\n10 3 2 5\ny\n10\n",
         " Enter n k q num " + question + seed_line("10 3 2 5") + "OK" + menu(), 5},
        {"written here: no second question", true, "6\n10 3 2 5\n Yes\n6\n10 3 2 2\n10\n",
         " Enter n k q num " + question + seed_line("10 3 2 5") + "OK" + menu() + " Enter n k q num " +
             seed_line("10 3 2 2") + "OK" + menu(),
         2},
        {"no file: no question, and a piped y runs nothing", false, "6\n10 3 2 4\ny\n10\n",
         " Enter n k q num " + seed_line("10 3 2 4") + "OK" + menu() + NOT_A_NUMBER + menu(), 4},
        {"bad parameters ask nothing", true, "6\n10 0 2 5\n10\n",
         " Enter n k q num  Wrong parameters: need n >= 1, 1 <= k <= n and num >= 0\n" + menu(), -1},
        // The answer is one line: what follows the four numbers never
        // reaches the menu (here it would start item 1) nor the question.
        {"words after the numbers are ignored", false, "6\n12 4 2 3 1\n10\n",
         " Enter n k q num " + IGNORED + seed_line("12 4 2 3") + "OK" + menu(), 3},
        {"the question takes the line after the numbers", true, "6\n10 3 2 5 y\ny\n10\n",
         " Enter n k q num " + IGNORED + question + seed_line("10 3 2 5") + "OK" + menu(), 5},
        {"an empty line after them keeps the file", true, "7\n10 3 2 5 2 3\n\n10\n",
         " Enter n k q num " + IGNORED + question + kept + menu(), -1},
        {"ignored before refused parameters", true, "6\n10 0 2 5 x\n10\n",
         " Enter n k q num " + IGNORED + " Wrong parameters: need n >= 1, 1 <= k <= n and num >= 0\n" + menu(), -1},
    };
    for (const auto& c : cases) {
        // Every case starts from an empty folder; otherwise a file written by the case before
        // would bring up the question.
        std::filesystem::remove_all(dir + "/RES_DIR0");
        std::filesystem::create_directories(dir + "/RES_DIR0");
        if (c.userfile) write_file(dir + "/RES_DIR0/EXAM", user);
        auto r = run(c.input);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(mask_seed(r.output), menu() + c.expected) << c.what;
        const std::string text = read_file(dir + "/RES_DIR0/EXAM");
        // Counting '?' counts records, since each header has one and the rows hold digits only.
        if (c.records < 0)
            EXPECT_EQ(text, user) << c.what;
        else
            EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '?')), c.records) << c.what;
    }
    // A directory at the input path is refused.
    std::filesystem::create_directories(dir + "/RES_DIR0/d");
    // One session tries both items on the directory. Neither asks a question, and the name d stays
    // in force, as both menus show.
    auto r = run("5\nd\n6\n10 3 2 1\n7\n10 3 2 1\n10\n");
    const std::string refused = " Enter n k q num  RES_DIR0/d is a directory; no codes written\n" + menu("d");
    EXPECT_EQ(r.output, menu() + " Enter input file name OK" + menu("d") + refused + refused);
}

TEST_F(Console, HashTableSizeIsBoundedByTheMemory) {
    // 2147483647 is the largest signed 32-bit number. At 192 bytes a slot it would need about 384
    // GiB, so the test expects a machine with less than about 768 GiB of memory.
    auto r = run("11\n2147483647\n11\n5000\n10\n");
    EXPECT_EQ(r.status, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.output, m,
        std::regex(" Enter new size of hash table  The size must be at most (\\d+) on this machine \\(the table"
                   " must fit in memory\\); the hash table is unchanged\n")))
        << r.output;
    const long long largest = std::stoll(m[1].str());
    // 192 bytes a slot (two planes of 8-byte words for up to 12 rows) in half the memory.
    const long long memory = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    // Integer division rounds down. With 16 GiB, half is 8589934592 bytes, and divided by 192 that
    // gives 44739242 slots.
    EXPECT_EQ(largest, memory / 2 / 192);
    // The refusal does not end the choice for good: 11 accepts 5000 in the same session.
    EXPECT_NE(r.output.find(menu() + " Enter new size of hash table OK" + menu()), std::string::npos);
}

// Choice 88 refuses a name that is the input file however it is reached,
// the place of a hash file or a directory; the hidden runs then still write
// to the old output file.
TEST_F(Console, HiddenOutputNameThatIsAFileTheRunReadsIsRefused) {
    std::filesystem::create_directories(dir + "/RES_DIR0/sub");
    const std::string code = "? 2 4 2 a\n1010\n0101\n";
    write_file(dir + "/RES_DIR0/EXAM", code);
    // The target is relative to the folder of the link, so soft leads to RES_DIR0/EXAM. The hard
    // link below is another name of the same file, which comparing resolved paths would not
    // reveal.
    ASSERT_EQ(symlink("EXAM", (dir + "/RES_DIR0/soft").c_str()), 0);
    ASSERT_EQ(link((dir + "/RES_DIR0/EXAM").c_str(), (dir + "/RES_DIR0/hard").c_str()), 0);
    const std::string stays = "; the output file stays RES_DIR0/EXAM_r\n";
    // The paths reach EXAM by different ways; " sub/../EXAM " also has blanks to be trimmed and
    // needs the folder sub made above. The hash file names are refused although no such files
    // exist, so the name alone decides.
    struct {
        std::string name, message;
    } cases[] = {
        {"EXAM", " RES_DIR0/EXAM is the input file" + stays},
        {" sub/../EXAM ", " RES_DIR0/sub/../EXAM is the input file" + stays},
        {dir + "/RES_DIR0/EXAM", " " + dir + "/RES_DIR0/EXAM is the input file" + stays},
        {"soft", " RES_DIR0/soft is the input file" + stays},
        {"hard", " RES_DIR0/hard is the input file" + stays},
        {"comp_file0", " RES_DIR0/comp_file0 is the place of a hash file" + stays},
        {"hashes_77_abcdef/comp_file3", " RES_DIR0/hashes_77_abcdef/comp_file3 is the place of a hash file" + stays},
        {"sub", " RES_DIR0/sub is a directory" + stays},
    };
    for (const auto& c : cases) {
        // Removed before each case, so that finding it below proves this very run wrote it.
        std::filesystem::remove(dir + "/RES_DIR0/EXAM_r");
        auto r = run("88\n" + c.name + "\n333\n10\n");
        EXPECT_EQ(r.status, 0) << c.name;
        // A prefix test, because the hidden run 333 prints more after the second menu.
        EXPECT_EQ(r.output.rfind(menu() + " Enter output file name " + c.message + menu(), 0), 0u)
            << c.name << "\n" << r.output;
        EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM"), code) << c.name;
        // The code spanned by 1010 and 0101 keeps its words when columns 1 and 3 are swapped, when
        // 2 and 4 are swapped, and when the two pairs are exchanged: 2*2*2 = 8, the group order
        // looked for.
        EXPECT_NE(read_file(dir + "/RES_DIR0/EXAM_r").find("G= 8"), std::string::npos) << c.name;
    }
}

// Whatever path led there, a run whose output file is its input file
// refuses to start and writes nothing.
TEST_F(Console, RunWhoseOutputIsItsInputWritesNothing) {
    std::filesystem::create_directories(dir + "/RES_DIR0");
    const std::string code = "? 2 4 2 a\n1010\n0101\n";
    write_file(dir + "/RES_DIR0/EXAM", code);
    const std::string refused =
        " The output file RES_DIR0/EXAM_r is the input file; nothing was written (choose another output name)\n";
    for (const char* kind : {"symbolic", "hard"}) {
        // Removes the link itself, not the file it leads to. On the first pass there is nothing to
        // remove, which is no error.
        std::filesystem::remove(dir + "/RES_DIR0/EXAM_r");
        if (kind[0] == 's')
            ASSERT_EQ(symlink("EXAM", (dir + "/RES_DIR0/EXAM_r").c_str()), 0);
        else
            ASSERT_EQ(link((dir + "/RES_DIR0/EXAM").c_str(), (dir + "/RES_DIR0/EXAM_r").c_str()), 0);
        // The choices that start a run, from the menu and hidden ones alike. A new kind of run
        // belongs in this list, since each must refuse before it opens its output: opening it for
        // writing could empty the input.
        for (const char* choice : {"1", "2", "33", "34", "101", "111", "333"}) {
            auto r = run(std::string(choice) + "\n10\n");
            EXPECT_EQ(r.status, 0) << kind << " " << choice;
            EXPECT_NE(r.output.find(refused + menu()), std::string::npos) << kind << " " << choice << r.output;
            EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM"), code) << kind << " " << choice;
        }
    }
}

// Absolute names at 5 and 88 are taken as they are; an output file that
// cannot be opened is reported and the session goes on.
TEST_F(Console, AbsoluteNamesAreTakenAsTheyAre) {
    const std::string in = dir + "/my codes";
    write_file(in, "? 2 4 2 a\n1010\n0101\n");
    // One session in steps: 1 writes beside the input, 333 writes to the first name given at 88,
    // and 34 meets the second one. The bad path is accepted at 88 without a message and is
    // reported when the run tries to open it.
    auto r = run("5\n" + in + "\n1\n88\n" + dir + "/hidden out\n333\n88\n/nonexistent dir/x\n34\n10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(" Enter input file name OK" + menu(in)), std::string::npos);
    // The whole record is expected, since the codes menu prints the matrix by default: the running
    // number 1 comes after the sizes, then the text a from the input header, then the rows
    // unchanged.
    EXPECT_EQ(read_file(in + "_r").rfind("\n? 2 4 2 1  a   \n1010\n0101\n", 0), 0u) << read_file(in + "_r");
    EXPECT_EQ(read_file(dir + "/hidden out").rfind("\n? 2 4 2 1 ", 0), 0u);
    EXPECT_NE(r.output.find(" The output file /nonexistent dir/x cannot be written (No such file or directory);"
                            " nothing was written\n" +
                            menu(in)),
              std::string::npos)
        << r.output;
    // Guards against the absolute path being joined to the results folder.
    EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/" + dir));
    // An absolute name may use the whole name buffer (149 characters).
    const std::string longest = "/" + std::string(148, 'a');
    r = run("5\n" + longest + "\n5\n" + longest + "b\n10\n");
    EXPECT_EQ(r.output, menu() + " Enter input file name OK" + menu(longest) + " Enter input file name " +
                            " The name is too long (at most 149 characters); the file names are unchanged\n" +
                            menu(longest));
}

// Every run says when its input holds no record, and a directory as input
// is reported without writing anything.
TEST_F(Console, EmptyInputsAndDirectoriesAreReported) {
    const std::string none = " No record found in RES_DIR0/EXAM: a record starts with a line \"? m n q\"\n";
    // Three of the choices close their output file with a summary line even when nothing was read;
    // the other four leave it empty.
    const struct {
        const char* choice;
        const char* file;  // expected output file
    } runs[] = {{"1", "END; ALL NONEQU 0\n"}, {"2", "END; ALL NONEQU 0\n"}, {"101", "END; ALL NONEQU 0\n"},
                {"33", ""},  {"34", ""},  {"111", ""},  {"333", ""}};
    // Two ways to have no record: a file of length zero, and text in which no line starts with
    // '?'.
    for (const char* content : {"", "text without records\n"}) {
        for (const auto& c : runs) {
            std::filesystem::remove_all(dir + "/RES_DIR0");
            std::filesystem::create_directories(dir + "/RES_DIR0");
            write_file(dir + "/RES_DIR0/EXAM", content);
            auto r = run(std::string(c.choice) + "\n10\n");
            EXPECT_EQ(r.status, 0) << c.choice;
            EXPECT_NE(r.output.find(none), std::string::npos) << c.choice << r.output;
            EXPECT_EQ(read_file(dir + "/RES_DIR0/EXAM_r"), c.file) << c.choice;
        }
    }
    const std::string isdir = " RES_DIR0/EXAM is a directory, not a file of codes; nothing was written\n";
    for (const auto& c : runs) {
        std::filesystem::remove_all(dir + "/RES_DIR0");
        // Makes both the results folder and, inside it, a directory named EXAM where the input
        // file should be.
        std::filesystem::create_directories(dir + "/RES_DIR0/EXAM");
        auto r = run(std::string(c.choice) + "\n10\n");
        EXPECT_EQ(r.status, 0) << c.choice;
        EXPECT_NE(r.output.find(isdir + menu()), std::string::npos) << c.choice << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM_r")) << c.choice;
    }
}

// Runs the program in `work` with `input`, keeping its standard input and
// output in `files` (the working folder may be read-only).
testsupport::RunResult run_in(const std::string& work, const std::string& files, const std::string& input) {
    write_file(files + "/.stdin", input);
    const std::string cmd = "cd '" + work + "' && '" EQ_PROGRAM "' < '" + files + "/.stdin' > '" + files +
                            "/.stdout' 2>&1";
    const int rc = std::system(cmd.c_str());
    testsupport::RunResult r;
    // system() returns a wait status, not the exit code. If the shell could not be started or was
    // ended by a signal, status keeps the value RunResult starts with.
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.output = read_file(files + "/.stdout");
    return r;
}

// A working folder where the results folder cannot be written still shows
// the menu (with one line saying so); the runs that need hash files refuse
// to start with a line, and the session goes on.
TEST_F(Console, UnwritableResultsFolderShowsTheMenuAndRunsRefuse) {
    // The reason is the system's text for the error. With a plain file named RES_DIR0, any path
    // below it fails with "Not a directory", for the superuser as well, so this setup runs in
    // every case.
    std::vector<std::pair<std::string, std::string>> setups = {{"file", "Not a directory"}};
    // Permissions do not hold back the superuser.
    if (geteuid() != 0) setups.push_back({"readonly", "Permission denied"});
    for (const auto& [what, reason] : setups) {
        SCOPED_TRACE(what);
        const std::string work = dir + "/" + what;
        std::filesystem::create_directories(work);
        if (what == "file")
            write_file(work + "/RES_DIR0", "not a folder");
        else
            chmod(work.c_str(), 0555);
        // Printed once, before the first menu, while the refusal below comes with each run that is
        // chosen.
        const std::string start = " The results folder RES_DIR0/ cannot be written (" + reason +
                                  "): runs that classify need it; make it writable or start the program in"
                                  " another folder\n";
        const std::string refused = " The hash files cannot be made in RES_DIR0/ (" + reason +
                                    "): make the folder writable or start the program in another folder;"
                                    " the run is not started\n";
        auto r = run_in(work, dir, "10\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, start + menu());
        // A refusal takes no extra line of input, so the next number is already the next choice.
        // There is no EXAM either, yet MISSING is not expected: the hash files are tried before
        // the input file is looked for.
        r = run_in(work, dir, "1\n2\n333\n33\n111\n10\n");
        EXPECT_EQ(r.status, 0);
        const std::string output =
            std::regex_replace(r.output, std::regex("== Start: [-0-9]+ [:0-9]+\n"), "== Start: T\n");
        EXPECT_EQ(output, start + menu() + refused + menu() + " Calculate inequivalent matrices\n" + refused +
                              menu() + "Calculate inequivalent codes == Start: T\n" + refused + menu() +
                              " Geometry matrices\n== Start: T\n" + refused + menu() +
                              " Calculate inequivalent matricescirc\n== Start: T\n" + refused + menu());
        // Gives back write permission, without which TearDown could not delete anything inside a
        // read-only folder.
        chmod(work.c_str(), 0755);
    }
}

}  // namespace
