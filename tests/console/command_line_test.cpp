// End-to-end tests of the command line: the program runs with arguments in a
// fresh folder, and what it writes is compared with what the console writes
// for the same run, with brute force, and with known codes; every failure
// must give its status and one line on standard error without waiting on
// standard input.
#include <algorithm>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/small_fields.h"
#include "support/galois_field.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using testsupport::private_folders;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

using testsupport::mask_times;
using testsupport::run_shell;
using CliResult = testsupport::ShellResult;

// Runs `equivalence <args>` in `dir` (args as the shell reads them) with
// `input` on standard input.
CliResult run_cli(const std::string& dir, const std::string& args, const std::string& input = "") {
    write_file(dir + "/.cli_in", input);
    return run_shell(dir, "'" EQ_PROGRAM "' " + args + " < .cli_in");
}


bool one_line(const std::string& s) { return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1; }

int records_in(const std::string& text) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n' && text[i + 1] == '?') ++count;
    return count;
}

// Binary codes with column permutations among them, a ternary code and a
// row-swapped copy of it, and a code over GF(4).
const std::string CODES = "? 2 4 2 b\n1100\n0011\n"
                          "? 3 6 2 d\n100110\n010101\n001011\n"
                          "? 2 4 2 b2\n1010\n0101\n"
                          "? 3 6 2 d2\n011100\n101010\n110001\n"
                          "? 2 5 3 t\n10120\n01112\n"
                          "? 2 5 3 t2\n01112\n10120\n"
                          "? 1 5 2 e\n11111\n"
                          "? 2 4 4 f\n1023\n0132\n"
                          "? 2 5 2 c\n11000\n00111\n";

class CommandLine : public testsupport::ProgramFolder {
protected:
    CliResult cli(const std::string& args, const std::string& input = "") { return run_cli(dir, args, input); }
    CliResult shell(const std::string& script) { return run_shell(dir, script); }
};

// Every command writes the bytes the console writes for the same run (the
// time of each code aside), into INPUT_r unless -o names another file.
TEST_F(CommandLine, EachCommandWritesWhatTheConsoleWrites) {
    const struct {
        const char* args;      // after the command's input file
        const char* answers;   // the same run in the console
    } cases[] = {
        {"codes", "1\n10\n"},
        {"codes --print 1,2,5,6,8,11", "3\n13\n1\n2\n5\n6\n8\n11\n15\n10\n"},
        {"codes --print none", "3\n13\n15\n10\n"},
        {"codes --print all", "3\n14\n15\n10\n"},
        {"codes --real", "9\n1\n10\n"},
        {"codes --real --print 8,9,10", "9\n3\n13\n8\n9\n10\n15\n10\n"},
        {"matrices", "2\n10\n"},
        {"matrices --print 1,2,3,4,5,6,7", "4\n9\n1\n2\n3\n4\n5\n6\n7\n11\n12\n10\n"},
        {"canonical", "34\n10\n"},
        {"batch", "333\n10\n"},
        {"generators", "111\n10\n"},
        {"lcd", "101\n10\n"},
        {"geometry", "33\n10\n"},
    };
    input(CODES);
    write_file(dir + "/codes.txt", CODES);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(dir + "/RES_DIR0/EXAM_r");
        fs::remove(dir + "/codes.txt_r");
        ASSERT_EQ(run(c.answers).status, 0);
        const std::string console = output();
        ASSERT_FALSE(console.empty());

        std::string args = c.args;
        const std::size_t blank = args.find(' ');
        const std::string command = args.substr(0, blank);
        const std::string options = blank == std::string::npos ? "" : args.substr(blank);
        const CliResult r = cli(command + " codes.txt" + options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(mask_times(read_file(dir + "/codes.txt_r")), mask_times(console));

        // The same with -o and --jobs.
        const CliResult o = cli(command + " codes.txt -o named.out --jobs 1" + options);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(mask_times(read_file(dir + "/named.out")), mask_times(console));
        EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty());
    }
}

// Standard input as the input file, paths in other folders (relative and
// absolute): the hash files stay in RES_DIR0/ of the working folder.
TEST_F(CommandLine, InputFromPipeAndPathsAnywhere) {
    write_file(dir + "/codes.txt", CODES);
    ASSERT_EQ(cli("codes codes.txt --print 1,8,11 -o expected").status, 0);
    const std::string expected = mask_times(read_file(dir + "/expected"));

    const CliResult piped = cli("codes - --print 1,8,11 -o piped", CODES);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(mask_times(read_file(dir + "/piped")), expected);
    // A real pipe from another program, as a search program would feed it.
    const CliResult fromcat = shell("cat codes.txt | '" EQ_PROGRAM "' codes - --print 1,8,11 -o fromcat");
    EXPECT_EQ(fromcat.status, 0) << fromcat.err;
    EXPECT_EQ(mask_times(read_file(dir + "/fromcat")), expected);

    fs::create_directories(dir + "/data/in");
    fs::create_directories(dir + "/elsewhere");
    write_file(dir + "/data/in/my codes", CODES);
    const CliResult r = cli("codes 'data/in/my codes' --print 1,8,11 -o '" + dir + "/elsewhere/result'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mask_times(read_file(dir + "/elsewhere/result")), expected);
    const CliResult d = cli("codes 'data/in/my codes' --print 1,8,11");
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(mask_times(read_file(dir + "/data/in/my codes_r")), expected);
    EXPECT_TRUE(fs::exists(dir + "/RES_DIR0"));
    EXPECT_FALSE(fs::exists(dir + "/data/in/RES_DIR0"));
    EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty());
}

// Bad arguments and files that cannot be used: the status, one line on
// standard error, and nothing written.
TEST_F(CommandLine, RefusalsGiveStatusAndOneLine) {
    write_file(dir + "/codes.txt", CODES);
    fs::create_directories(dir + "/folder");
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"codes missing.txt", 1, "the input file missing.txt does not exist"},
        {"distance missing.txt", 1, "does not exist"},
        {"codes folder", 1, "is a directory"},
        {"codes codes.txt -o no/such/folder/out", 1, "there is no folder no/such/folder"},
        {"codes codes.txt -o folder", 1, "is a directory"},
        {"batch codes.txt -o ./codes.txt", 1, "is the input file"},
        {"codes codes.txt -o RES_DIR0/comp_file3", 1, "lies among the hash files"},
        {"random 10 3 2 4 -o no/such/folder/out", 1, "there is no folder"},
        {"classify codes.txt", 2, "unknown command 'classify'"},
        {"--verbose", 2, "unknown option '--verbose'"},
        {"codes codes.txt --verbose", 2, "unknown option '--verbose' for codes"},
        {"batch codes.txt --real", 2, "batch takes no option --real"},
        {"distance codes.txt --maps", 2, "distance takes no option --maps"},
        {"distance codes.txt --jobs x", 2, "number of workers"},
        {"distance codes.txt --format xml", 2, "option --format takes text or json, not 'xml'"},
        {"distance codes.txt --format", 2, "option --format needs a value"},
        {"codes codes.txt --format json", 2, "codes takes no option --format"},
        {"codes", 2, "codes needs an input file"},
        {"codes codes.txt more.txt", 2, "unexpected argument 'more.txt'"},
        {"codes codes.txt -o", 2, "option -o needs a value"},
        {"codes codes.txt --print 1,13", 2, "'13' is none"},
        {"matrices codes.txt --print 9", 2, "items 1..8 of the matrices menu"},
        {"codes codes.txt --print 1,,2", 2, "--print takes items"},
        {"codes codes.txt --jobs -1", 2, "number of workers"},
        {"codes codes.txt --real=yes", 2, "--real takes no value"},
        {"codes -", 2, "give the output file with -o"},
        {"codes codes.txt -o -", 2, "only for distance and random"},
        {"random 10 3 2 4", 2, "random needs -o FILE"},
        {"random 10 3 6 4 -o r", 2, "Q=6 is not a supported field size"},
        {"random 10 11 2 4 -o r", 2, "1 <= K <= N"},
        {"random 0 0 2 4 -o r", 2, "N >= 1"},
        {"random 10 3 2 -1 -o r", 2, "COUNT >= 0"},
        {"random 20000 10000 2 1 -o r", 2, "K*N <= 100000000"},
        {"random 10 3 2 x -o r", 2, "COUNT is 'x'"},
        {"random 10 3 2 4 -o r --seed -5", 2, "--seed takes a whole number"},
        {"random 10 3 2 4 -o r --full --quasi-cyclic", 2, "exclude each other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = cli(c.args, "10\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(r.err.rfind("equivalence: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir + "/codes.txt_r"));
    EXPECT_FALSE(fs::exists(dir + "/r"));
    EXPECT_EQ(read_file(dir + "/codes.txt"), CODES);
}

// A record that cannot be read ends the run with status 3 and one line on
// standard error naming it; what was kept before is in the output file; and
// nothing is read from standard input (a script's next line stays there).
TEST_F(CommandLine, MalformedRecordEndsWithoutWaiting) {
    write_file(dir + "/bad.txt", "? 1 3 2 first\n111\n? 2 4 2 broken\n1200\n0011\n");
    for (const std::string command : {"codes", "batch", "distance", "lcd", "canonical", "geometry"}) {
        SCOPED_TRACE(command);
        fs::remove(dir + "/bad.txt_r");
        fs::remove(dir + "/ERRORq.txt");
        write_file(dir + "/.script", "7\nnext line\n");
        // The program and then cat share the script on standard input.
        const CliResult r = shell("{ '" EQ_PROGRAM "' " + command + " bad.txt; echo status $? >&2; cat; } < .script");
        EXPECT_NE(r.err.find("equivalence: In bad.txt, record 2 \"broken\", line 4: row 1, column 2: '2' is not a "
                             "digit below q=2\nstatus 3\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("7\nnext line\n"), std::string::npos) << r.out;
        EXPECT_NE(read_file(dir + "/ERRORq.txt").find("assertion failed"), std::string::npos);
        if (command == "distance") {
            EXPECT_EQ(r.out.rfind("1 n=3 k=1 q=2 d=3\n", 0), 0u) << r.out;
        } else {
            EXPECT_EQ(records_in(read_file(dir + "/bad.txt_r")), 1) << read_file(dir + "/bad.txt_r");
        }
    }
    EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty());
}

// Without room for the hash files (RES_DIR0 is a file here) the classifying
// commands do not start; those without hash files work.
TEST_F(CommandLine, NoRoomForHashFiles) {
    fs::remove_all(dir + "/RES_DIR0");
    write_file(dir + "/RES_DIR0", "not a folder");
    write_file(dir + "/codes.txt", CODES);
    for (const char* command : {"codes", "matrices", "batch", "generators", "geometry"}) {
        SCOPED_TRACE(command);
        const CliResult r = cli(std::string(command) + " codes.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_NE(r.err.find("the hash files cannot be made in RES_DIR0/"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir + "/codes.txt_r"));
    }
    for (const char* command : {"canonical", "lcd", "distance"}) {
        SCOPED_TRACE(command);
        const CliResult r = cli(std::string(command) + " codes.txt -o out");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(read_file(dir + "/out").empty());
    }
}

// Memory the machine refuses to the canonical form (here: an address space
// too small for the levels of a deep search) ends the run as a missing
// resource: status 1, one line naming the record and the size asked for,
// and the records before it in the output file.  The sanitizers need a
// large address space of their own, so the case runs without them.
TEST_F(CommandLine, RefusedMemoryNamesTheRecord) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    // The identity with a row of ones below: the search goes down a level
    // for every column.
    const int n = 1500;
    std::string input = "? 3 3 2 first\n110\n011\n101\n";
    input += "? " + std::to_string(n + 1) + " " + std::to_string(n) + " 2 deep\n";
    for (int i = 0; i < n; ++i) input += std::string(i, '0') + "1" + std::string(n - 1 - i, '0') + "\n";
    input += std::string(n, '1') + "\n";
    write_file(dir + "/deep.txt", input);
    const CliResult r = shell("ulimit -v 100000; '" EQ_PROGRAM "' matrices deep.txt -o out --jobs 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("^equivalence: not enough memory for the canonical form of record 2 \\(1501 x 1500\\): "
                          "[0-9.]+ (KB|MB|GB)\n$")))
        << r.err;
    EXPECT_EQ(records_in(read_file(dir + "/out")), 1);
    // Without the limit the same file goes through.
    const CliResult full = cli("matrices deep.txt -o out2 --jobs 1");
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(records_in(read_file(dir + "/out2")), 2);
#endif
}

// Brute-force weight distribution of the code spanned by `rows` over GF(q)
// (q prime or 4): A[w] for w = 0..n.
std::vector<unsigned long long> brute_spectrum(const smallfield::Rows& rows, int n, int q) {
    std::vector<unsigned long long> a(static_cast<std::size_t>(n) + 1, 0);
    const int k = static_cast<int>(rows.size());
    std::vector<int> coef(static_cast<std::size_t>(k), 0);
    for (;;) {
        int w = 0;
        for (int j = 0; j < n; ++j) {
            int x = 0;
            for (int i = 0; i < k; ++i) x = smallfield::fadd(x, smallfield::fmul(coef[i], rows[i][j], q), q);
            w += x != 0;
        }
        ++a[static_cast<std::size_t>(w)];
        int i = 0;
        while (i < k && ++coef[i] == q) coef[i++] = 0;
        if (i == k) break;
    }
    // Dependent rows give every codeword q^(k - rank) times.
    unsigned long long repeat = 1;
    for (int i = smallfield::rank_of(rows, q); i < k; ++i) repeat *= static_cast<unsigned long long>(q);
    for (auto& x : a) x /= repeat;
    return a;
}

// The distance line the program must write for a code, from brute force.
std::string expected_line(int num, const smallfield::Rows& rows, int n, int q, bool spectrum) {
    const auto a = brute_spectrum(rows, n, q);
    std::string d = "-";
    for (int w = 1; w <= n; ++w)
        if (a[static_cast<std::size_t>(w)] != 0) {
            d = std::to_string(w);
            break;
        }
    std::string line = std::to_string(num) + " n=" + std::to_string(n) + " k=" +
                       std::to_string(smallfield::rank_of(rows, q)) + " q=" + std::to_string(q) + " d=" + d;
    if (spectrum) {
        line += " A:";
        for (int w = 0; w <= n; ++w)
            if (a[static_cast<std::size_t>(w)] != 0)
                line.append(1, ' ').append(std::to_string(w)).append(1, '^').append(
                    std::to_string(a[static_cast<std::size_t>(w)]));
    }
    return line + "\n";
}

// The records of a code file: m rows of n entries (digit or comma form).
struct FileCode {
    int n = 0, q = 0;
    smallfield::Rows rows;
};
std::vector<FileCode> read_codes(const std::string& text) {
    std::vector<FileCode> codes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '?') continue;
        std::istringstream head(line.substr(1));
        int m = 0;
        FileCode c;
        head >> m >> c.n >> c.q;
        for (int i = 0; i < m && std::getline(in, line); ++i) {
            std::vector<int> row;
            if (line.find(',') != std::string::npos) {
                std::istringstream cells(line);
                std::string cell;
                while (static_cast<int>(row.size()) < c.n && std::getline(cells, cell, ',')) row.push_back(std::stoi(cell));
            } else {
                for (int j = 0; j < c.n; ++j) row.push_back(line[static_cast<std::size_t>(j)] - '0');
            }
            c.rows.push_back(row);
        }
        codes.push_back(c);
    }
    return codes;
}

// The same seed writes the same file, another seed another one; the files
// read back, and their distances and distributions agree with brute force.
TEST_F(CommandLine, SeededRandomCodesAreReproducibleAndReadBack) {
    const struct {
        const char* params;
        int codes;
    } cases[] = {
        {"9 3 2 12", 12}, {"8 4 3 6 --full", 6}, {"9 3 4 5 --quasi-cyclic", 5},
        {"7 3 5 4", 4},   {"10 2 11 3", 3},      {"9 3 13 2 --quasi-cyclic", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        for (const char* f : {"one", "two", "three"}) fs::remove(dir + "/" + f);
        const std::string p = c.params;
        const CliResult first = cli("random " + p + " --seed 12345 -o one");
        ASSERT_EQ(first.status, 0);
        EXPECT_EQ(first.out, "seed 12345\n");
        ASSERT_EQ(cli("random " + p + " -o two --seed=12345").status, 0);
        ASSERT_EQ(cli("random " + p + " --seed 54321 -o three").status, 0);
        const std::string one = read_file(dir + "/one");
        EXPECT_EQ(one, read_file(dir + "/two"));
        EXPECT_NE(one, read_file(dir + "/three"));
        const auto codes = read_codes(one);
        ASSERT_EQ(static_cast<int>(codes.size()), c.codes);

        std::string expected, expected_d;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            expected += expected_line(static_cast<int>(i) + 1, codes[i].rows, codes[i].n, codes[i].q, true);
            expected_d += expected_line(static_cast<int>(i) + 1, codes[i].rows, codes[i].n, codes[i].q, false);
        }
        const CliResult s = cli("distance one --spectrum");
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, expected);
        const CliResult d = cli("distance one -o dist.txt");
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out.find(" n="), std::string::npos) << d.out;
        EXPECT_EQ(read_file(dir + "/dist.txt"), expected_d);
        // The classification reads the file to its end.
        const CliResult b = cli("batch one -o classes");
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_NE(b.out.find(std::to_string(c.codes) + "  ne="), std::string::npos) << b.out;
    }
}

// Without --seed the seed comes from the system's entropy: two calls in the
// same second write different files, and the seed each prints, given back
// with --seed, writes its file again byte for byte.  The extreme seeds are
// taken as well.
TEST_F(CommandLine, UnseededRandomCodesDifferAndThePrintedSeedWritesThemAgain) {
    const std::regex seed_line(R"(seed (\d+)\n)");
    for (const char* params : {"12 4 2 6", "9 3 5 4 --full", "12 4 3 3 --quasi-cyclic"}) {
        SCOPED_TRACE(params);
        const std::string p = params;
        const CliResult a = cli("random " + p + " -o a");
        const CliResult b = cli("random " + p + " -o b");
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        std::smatch ma, mb;
        ASSERT_TRUE(std::regex_match(a.out, ma, seed_line)) << a.out;
        ASSERT_TRUE(std::regex_match(b.out, mb, seed_line)) << b.out;
        EXPECT_NE(ma[1].str(), mb[1].str());
        EXPECT_NE(read_file(dir + "/a"), read_file(dir + "/b"));
        for (const auto& [seed, file] : {std::pair{ma[1].str(), "a"}, std::pair{mb[1].str(), "b"}}) {
            const CliResult again = cli("random " + p + " --seed " + seed + " -o again");
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(again.out, "seed " + seed + "\n");
            EXPECT_EQ(read_file(dir + "/again"), read_file(dir + "/" + file));
        }
        for (const char* seed : {"0", "4294967295"}) {
            const CliResult edge = cli("random " + p + " --seed " + seed + " -o edge");
            EXPECT_EQ(edge.status, 0) << edge.err;
            EXPECT_EQ(edge.out, "seed " + std::string(seed) + "\n");
        }
    }
    EXPECT_EQ(cli("random 12 4 2 6 --seed 4294967296 -o x").status, 2);
}

// Distances and distributions of known codes.
TEST_F(CommandLine, DistanceOfKnownCodes) {
    // Extended binary Golay code: the cyclic [23,12] code of
    // x^11+x^10+x^6+x^5+x^4+x^2+1 with a parity column.
    std::string golay = "? 12 24 2 extended Golay\n";
    const int g[12] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1};
    for (int i = 0; i < 12; ++i) {
        std::string row(24, '0');
        int par = 0;
        for (int j = 0; j < 12; ++j) row[static_cast<std::size_t>(i + j)] = static_cast<char>('0' + g[j]), par ^= g[j];
        row[23] = static_cast<char>('0' + par);
        golay += row + "\n";
    }
    // Ternary Golay code: the cyclic [11,6] code of x^5+x^4-x^3+x^2-1.
    std::string tgolay = "? 6 11 3 ternary Golay\n";
    const int t[6] = {2, 0, 1, 2, 1, 1};
    for (int i = 0; i < 6; ++i) {
        std::string row(11, '0');
        for (int j = 0; j < 6; ++j) row[static_cast<std::size_t>(i + j)] = static_cast<char>('0' + t[j]);
        tgolay += row + "\n";
    }
    const std::string file = "? 4 7 2 Hamming\n1000110\n0100101\n0010011\n0001111\n" + golay + tgolay +
                             "? 3 6 4 hexacode\n100111\n010123\n001132\n"
                             // Reed-Solomon [6,3] over GF(7): evaluations of 1, x, x^2 at 1..6.
                             "? 3 6 7 RS\n111111\n123456\n142241\n"
                             "? 3 7 2 repeated row\n1110000\n1110000\n0001111\n"
                             "? 2 5 2 zero\n00000\n00000\n"
                             "? 0 0 2 empty\n";
    write_file(dir + "/known", file);
    const CliResult r = cli("distance known --spectrum");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 n=7 k=4 q=2 d=3 A: 0^1 3^7 4^7 7^1\n"
                     "2 n=24 k=12 q=2 d=8 A: 0^1 8^759 12^2576 16^759 24^1\n"
                     "3 n=11 k=6 q=3 d=5 A: 0^1 5^132 6^132 8^330 9^110 11^24\n"
                     "4 n=6 k=3 q=4 d=4 A: 0^1 4^45 6^18\n"
                     "5 n=6 k=3 q=7 d=4 A: 0^1 4^90 5^108 6^144\n"
                     "6 n=7 k=2 q=2 d=3 A: 0^1 3^1 4^1 7^1\n"
                     "7 n=5 k=0 q=2 d=- A: 0^1\n"
                     "8 n=0 k=0 q=2 d=- A: 0^1\n");
    const CliResult d = cli("distance - -o -", file);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, "1 n=7 k=4 q=2 d=3\n2 n=24 k=12 q=2 d=8\n3 n=11 k=6 q=3 d=5\n4 n=6 k=3 q=4 d=4\n"
                     "5 n=6 k=3 q=7 d=4\n6 n=7 k=2 q=2 d=3\n7 n=5 k=0 q=2 d=-\n8 n=0 k=0 q=2 d=-\n");
    // No classification, no hash files.
    EXPECT_TRUE(fs::is_empty(dir + "/RES_DIR0"));
}

// distance --format json: one object per code and line, in input order,
// with the numbers of the text lines, a codeword of weight d (checked
// against the code's rows with field arithmetic written out independently),
// null for dimension 0, and with --spectrum the distribution of the text
// lines (exact beyond 2^64: the whole space GF(2)^70 has A_35 = C(70,35)).
// Codes over prime fields and GF(4), GF(8), GF(9), both routes of the
// distance (a long code of low dimension is enumerated in full).  --format
// text is the default, byte for byte.
TEST_F(CommandLine, DistanceAsJson) {
    std::string file = "? 4 7 2 Hamming\n1000110\n0100101\n0010011\n0001111\n"
                       "? 3 6 4 hexacode\n100111\n010123\n001132\n"
                       "? 3 6 7 RS\n111111\n123456\n142241\n"
                       "? 2 5 2 zero\n00000\n00000\n"
                       "? 0 0 2 empty\n";
    std::string whole = "? 70 70 2 whole space\n";
    for (int i = 0; i < 70; ++i) {
        std::string row(70, '0');
        row[static_cast<std::size_t>(i)] = '1';
        whole += row + "\n";
    }
    file += whole;
    for (const char* r : {"200 20 2 1 --seed 3", "36 14 3 1 --seed 4", "30 8 8 2 --seed 5", "24 8 9 2 --seed 6",
                          "30 10 5 1 --seed 7", "40 12 4 1 --seed 8"}) {
        ASSERT_EQ(cli(std::string("random ") + r + " -o part").status, 0);
        file += read_file(dir + "/part");
    }
    write_file(dir + "/all.txt", file);
    const auto codes = read_codes(file);
    const CliResult text = cli("distance all.txt --spectrum");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(cli("distance all.txt --spectrum --format text").out, text.out);
    EXPECT_EQ(cli("distance all.txt --format=text").out, cli("distance all.txt").out);
    const std::regex text_line(R"(^(\d+) n=(\d+) k=(\d+) q=(\d+) d=(\d+|-) A:(.*)$)");
    const std::regex json_line(
        R"(^\{"record":(\d+),"n":(\d+),"k":(\d+),"q":(\d+),"d":(\d+|null),"word":(\[[0-9,]*\]|null)(,"spectrum":\{(.*)\})?\}$)");
    const std::regex entry(R"( (\d+)\^(\d+))");
    bool above64 = false;
    for (const bool spectrum : {true, false}) {
        SCOPED_TRACE(spectrum);
        const CliResult json = cli(std::string("distance all.txt --format json") + (spectrum ? " --spectrum" : ""));
        ASSERT_EQ(json.status, 0) << json.err;
        std::istringstream tin(text.out), jin(json.out);
        std::string tl, jl;
        std::size_t i = 0;
        for (; std::getline(jin, jl); ++i) {
            SCOPED_TRACE(jl.substr(0, 80));
            ASSERT_TRUE(std::getline(tin, tl));
            std::smatch t, j;
            ASSERT_TRUE(std::regex_match(tl, t, text_line)) << tl;
            ASSERT_TRUE(std::regex_match(jl, j, json_line));
            for (int g = 1; g <= 4; ++g) EXPECT_EQ(j[g].str(), t[g].str());
            ASSERT_LT(i, codes.size());
            const FileCode& c = codes[i];
            if (t[5].str() == "-") {
                EXPECT_EQ(j[5].str(), "null");
                EXPECT_EQ(j[6].str(), "null");
            } else {
                EXPECT_EQ(j[5].str(), t[5].str());
                // The word: n entries 0..q-1, weight d, in the row space.
                std::vector<int> word;
                std::string list = j[6].str();
                list = list.substr(1, list.size() - 2);
                std::istringstream cells(list);
                for (std::string cell; std::getline(cells, cell, ',');) word.push_back(std::stoi(cell));
                ASSERT_EQ(static_cast<int>(word.size()), c.n);
                int weight = 0;
                for (int x : word) {
                    EXPECT_LT(x, c.q);
                    weight += x != 0;
                }
                EXPECT_EQ(std::to_string(weight), t[5].str());
                EXPECT_TRUE(testsupport::in_row_space(c.rows, word, testsupport::Gf(c.q)));
            }
            // The distribution: the text line's entries as "w":A.
            EXPECT_EQ(j[7].matched, spectrum);
            if (spectrum) {
                std::string expected;
                const std::string a = t[6].str();
                for (auto it = std::sregex_iterator(a.begin(), a.end(), entry); it != std::sregex_iterator(); ++it) {
                    expected += (expected.empty() ? "\"" : ",\"") + (*it)[1].str() + "\":" + (*it)[2].str();
                    above64 |= (*it)[2].str().size() > 20;
                }
                EXPECT_EQ(j[8].str(), expected);
            }
        }
        EXPECT_EQ(i, codes.size());
    }
    EXPECT_TRUE(above64);
    EXPECT_NE(text.out.find(" 35^112186277816662845432 "), std::string::npos);
}

// The product of the factors as decimal text.
std::string product_of(const std::vector<int>& factors) {
    std::vector<int> digits{1};  // least significant first
    for (int f : factors) {
        int carry = 0;
        for (int& d : digits) {
            const int v = d * f + carry;
            d = v % 10;
            carry = v / 10;
        }
        for (; carry > 0; carry /= 10) digits.push_back(carry % 10);
    }
    std::string s;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) s += static_cast<char>('0' + *it);
    return s;
}

std::vector<int> factorial_factors(int n, int times = 1) {
    std::vector<int> f;
    for (int t = 0; t < times; ++t)
        for (int i = 2; i <= n; ++i) f.push_back(i);
    return f;
}

// Codes with huge groups of coordinate permutations ("Real automorphism"):
// the exact orders, and equivalent copies recognised.
TEST_F(CommandLine, HugeGroupsOfCodesInRealMode) {
    std::string file = "? 1 1000 2 repetition\n" + std::string(1000, '1') + "\n";
    file += "? 2 1000 2 halves\n" + std::string(500, '1') + std::string(500, '0') + "\n" + std::string(500, '0') +
            std::string(500, '1') + "\n";
    std::string alternating, ones(1000, '1');
    for (int i = 0; i < 500; ++i) alternating += "10";
    file += "? 2 1000 2 halves permuted\n" + alternating + "\n" + ones + "\n";
    std::string scaled;
    for (int i = 0; i < 150; ++i) scaled += "12";
    file += "? 1 300 3 ternary repetition\n" + std::string(300, '1') + "\n";
    file += "? 1 300 3 ternary repetition scaled\n" + scaled + "\n";
    write_file(dir + "/huge", file);
    const CliResult r = cli("codes huge -o huge_r --real --print 8");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(dir + "/huge_r");
    std::vector<int> halves = factorial_factors(500, 2);
    halves.push_back(2);
    std::vector<int> ternary = factorial_factors(300);
    ternary.push_back(2);  // the scalars act on all coordinates alike
    for (const auto& order : {product_of(factorial_factors(1000)), product_of(halves), product_of(ternary)})
        EXPECT_NE(out.find(" |AUT|=  " + order + "   TRANS 0 \n"), std::string::npos) << order.substr(0, 20);
    const std::string end = "END; ALL NONEQU 3\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), end.size())), end);
    EXPECT_EQ(records_in(out), 0);  // only group orders were asked for
}

// A distribution whose codewords no memory would hold (all 2^32 - 1 nonzero
// codewords of a [40,32] binary code) is counted, through the dual of 2^8
// words, without a refusal: every line is written, the counts add up to
// 2^32, and the least weight counted is the distance the search alone
// finds.
TEST_F(CommandLine, DistributionOfManyCodewordsIsCountedWithoutRefusal) {
    const std::string hamming = "? 4 7 2 Hamming\n1000110\n0100101\n0010011\n0001111\n";
    std::string big = "? 32 40 2 big\n";
    for (int i = 1; i <= 32; ++i) {
        std::string row(40, '0');
        row[static_cast<std::size_t>(i - 1)] = '1';
        for (int b = 0; b < 8; ++b) row[static_cast<std::size_t>(32 + b)] = static_cast<char>('0' + ((i * 37 + 11) >> b & 1));
        big += row + "\n";
    }
    write_file(dir + "/big", hamming + big + hamming);
    const CliResult r = cli("distance big --spectrum");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string line1 = "1 n=7 k=4 q=2 d=3 A: 0^1 3^7 4^7 7^1\n";
    const std::string line3 = "3 n=7 k=4 q=2 d=3 A: 0^1 3^7 4^7 7^1\n";
    ASSERT_EQ(r.out.rfind(line1, 0), 0u) << r.out;
    ASSERT_GE(r.out.size(), line1.size() + line3.size());
    EXPECT_EQ(r.out.substr(r.out.size() - line3.size()), line3) << r.out;
    const std::string line2 = r.out.substr(line1.size(), r.out.size() - line1.size() - line3.size());
    std::smatch head;
    ASSERT_TRUE(std::regex_search(line2, head, std::regex("^2 n=40 k=32 q=2 d=(\\d+) A: 0\\^1( \\d+\\^\\d+)+\n$")))
        << line2;
    unsigned long long sum = 0;
    int least = 0;
    const std::regex entry(" (\\d+)\\^(\\d+)");
    for (auto it = std::sregex_iterator(line2.begin(), line2.end(), entry); it != std::sregex_iterator(); ++it) {
        const int w = std::stoi((*it)[1].str());
        if (w > 0 && least == 0) least = w;
        sum += std::stoull((*it)[2].str());
    }
    EXPECT_EQ(sum, 1ULL << 32);
    EXPECT_EQ(head[1].str(), std::to_string(least));
    const CliResult d = cli("distance big");
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, "1 n=7 k=4 q=2 d=3\n2 n=40 k=32 q=2 d=" + std::to_string(least) + "\n3 n=7 k=4 q=2 d=3\n");
}

// --progress writes its lines on standard error and changes no output byte.
TEST_F(CommandLine, ProgressOnStandardError) {
    write_file(dir + "/codes.txt", CODES);
    ASSERT_EQ(cli("codes codes.txt -o plain").status, 0);
    const CliResult r = cli("codes codes.txt -o shown --progress");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^ 9 read, 6 kept in \\d+s, [0-9.]+ records/s\n$"))) << r.err;
    EXPECT_EQ(mask_times(read_file(dir + "/shown")), mask_times(read_file(dir + "/plain")));
    const CliResult d = cli("distance - --progress", CODES);
    EXPECT_TRUE(std::regex_search(
        d.err, std::regex("^ 9 read, 9 kept in \\d+s, [0-9.]+ records/s, d: 9 by information sets, 0 by full "
                          "enumeration\n$")))
        << d.err;
    // A long code of low dimension: every codeword is enumerated.
    ASSERT_EQ(cli("random 290 26 2 1 -o long.txt --seed 5").status, 0);
    const CliResult l = cli("distance long.txt --progress");
    EXPECT_TRUE(std::regex_search(
        l.err, std::regex("^ 1 read, 1 kept in \\d+s, [0-9.]+ records/s, d: 0 by information sets, 1 by full "
                          "enumeration\n$")))
        << l.err;
}

// distance --jobs N: the threads share the enumeration of a long code of
// low dimension, and with --spectrum the counting of its distribution; the
// lines are the same with 1, 2 and 4 of them.
TEST_F(CommandLine, DistanceLinesAreTheSameWithAnyNumberOfJobs) {
    ASSERT_EQ(cli("random 200 24 2 2 -o long2.txt --seed 3").status, 0);
    ASSERT_EQ(cli("random 100 15 3 1 -o long3.txt --seed 4").status, 0);
    const std::string both = read_file(dir + "/long2.txt") + read_file(dir + "/long3.txt");
    const CliResult one = cli("distance - --jobs 1", both);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 3) << one.out;
    const CliResult spectrum = cli("distance - --spectrum --jobs 1", both);
    EXPECT_EQ(spectrum.status, 0);
    EXPECT_EQ(std::count(spectrum.out.begin(), spectrum.out.end(), '\n'), 3) << spectrum.out;
    for (const char* jobs : {"2", "4", "0"}) {
        const CliResult r = cli(std::string("distance - --jobs ") + jobs, both);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, one.out) << "--jobs " << jobs;
        const CliResult s = cli(std::string("distance - --spectrum --jobs ") + jobs, both);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.out, spectrum.out) << "--spectrum --jobs " << jobs;
    }
    EXPECT_EQ(cli("distance - --jobs x", both).status, 2);
}

// --help and COMMAND --help describe the commands and end with status 0.
TEST_F(CommandLine, Help) {
    const CliResult all = cli("--help");
    EXPECT_EQ(all.status, 0);
    for (const char* c : {"codes", "matrices", "canonical", "batch", "generators", "lcd", "geometry", "distance", "random"})
        EXPECT_NE(all.out.find(std::string("  ") + c + " "), std::string::npos) << c;
    EXPECT_NE(all.out.find("Exit status: 0 done"), std::string::npos);
    const CliResult one = cli("random --help");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out.rfind("Usage: equivalence random N K Q COUNT -o FILE", 0), 0u) << one.out;
    EXPECT_EQ(cli("help distance").out.rfind("Usage: equivalence distance INPUT", 0), 0u);
    EXPECT_FALSE(fs::exists(dir + "/RES_DIR0/EXAM_r"));
}

// Two command-line runs in one folder at the same time: the first is held
// in the middle of its input (a pipe on its standard input) while the second
// runs from start to end; both give the right output, and no private folder
// of hash files is left.
TEST_F(CommandLine, TwoRunsAtOnceInOneFolder) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string first = "? 1 3 2 a\n111\n? 2 4 2 b\n1100\n0011\n? 2 5 2 c\n11000\n00111\n";
    const std::string second = "? 2 4 2 b2\n1010\n0101\n? 1 5 2 e\n11111\n? 1 3 2 a2\n111\n";
    const std::string cmd = "cd '" + dir + "' && exec '" EQ_PROGRAM "' codes - --print 1,8,11 -o held > .held 2>&1";
    std::FILE* held = popen(cmd.c_str(), "w");
    ASSERT_NE(held, nullptr);
    std::fputs(first.c_str(), held);
    std::fflush(held);
    bool midway = false;
    for (int i = 0; i < 12000 && !midway; ++i) {  // two minutes at most, against a program that died
        midway = records_in(read_file(dir + "/held")) == 3;
        if (!midway) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(midway) << read_file(dir + "/.held");
    EXPECT_EQ(private_folders(dir + "/RES_DIR0").size(), 1u);

    write_file(dir + "/other", second + first);
    const CliResult other = cli("codes other --print 1,8,11");
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(records_in(read_file(dir + "/other_r")), 4);
    EXPECT_NE(read_file(dir + "/other_r").find("END; ALL NONEQU 4\n"), std::string::npos);
    EXPECT_EQ(private_folders(dir + "/RES_DIR0").size(), 1u);

    std::fputs(second.c_str(), held);
    const int rc = pclose(held);
    EXPECT_TRUE(rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << read_file(dir + "/.held");
    const std::string out = read_file(dir + "/held");
    EXPECT_EQ(records_in(out), 4) << out;
    EXPECT_NE(out.find("END; ALL NONEQU 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("6 from input file  equivalent to ->> 1 from output file"), std::string::npos) << out;
    EXPECT_TRUE(private_folders(dir + "/RES_DIR0").empty());
}

// Without arguments the program is the console, as before.
TEST_F(CommandLine, NoArgumentsStartsTheConsole) {
    const auto r = run_program(dir, "10\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(" Input file: RES_DIR0/EXAM   Output file RES_DIR0/EXAM_r"), std::string::npos);
}

}  // namespace
