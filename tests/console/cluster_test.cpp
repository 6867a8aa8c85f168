// Runs across the ranks of an MPI job (`--mpi` under mpirun): the output
// file is the one a single process writes (times masked) whatever the number
// of ranks, and a bad record in any rank's share ends the job as a single
// run ends, with the codes before it in the file.  Without an MPI build the
// option is refused and the runs under mpirun are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "console/mixed_codes.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

using testsupport::mask_times;
using Shell = testsupport::ShellResult;

Shell shell(const std::string& dir, const std::string& script) { return testsupport::run_shell(dir, script); }

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ------------------------------------------------------------ the input

// `count` codes over q = 2, 3, 4, 7 in turn, every third an equivalent copy
// of an earlier code.
std::string mixed_file(unsigned seed, int count) { return mixedcodes::mixed_file(seed, count, {2, 3, 4, 7}); }

// `count` 0/1 matrices of a few sizes, every third a row and column
// permutation of an earlier one; now and then a matrix with an entry 2
// (taken as 0).
[[maybe_unused]] std::string matrix_file(unsigned seed, int count) {
    std::mt19937 g(seed);
    std::vector<std::vector<std::vector<int>>> made;
    std::string s;
    for (int i = 0; i < count; ++i) {
        std::vector<std::vector<int>> a;
        if (i % 3 == 2) {
            const auto& b = made[g() % made.size()];
            std::vector<size_t> rows(b.size()), cols(b[0].size());
            std::iota(rows.begin(), rows.end(), 0);
            std::iota(cols.begin(), cols.end(), 0);
            std::shuffle(rows.begin(), rows.end(), g);
            std::shuffle(cols.begin(), cols.end(), g);
            a.assign(b.size(), std::vector<int>(b[0].size()));
            for (size_t r = 0; r < b.size(); ++r)
                for (size_t c = 0; c < b[0].size(); ++c) a[rows[r]][cols[c]] = b[r][c];
        } else {
            const size_t m = 3 + g() % 4, n = 4 + g() % 5;
            a.assign(m, std::vector<int>(n));
            for (auto& row : a)
                for (int& x : row) x = g() % 3 == 0 ? 1 : 0;
            if (i % 7 == 6) a[0][0] = 2;
        }
        made.push_back(a);
        // The field size of the header plays no part; 3 lets an entry 2 be read.
        s += "? " + std::to_string(a.size()) + " " + std::to_string(a[0].size()) + " 3 m" + std::to_string(i + 1) + "\n";
        for (const auto& row : a) {
            for (int x : row) s += std::to_string(x);
            s += "\n";
        }
    }
    return s;
}

// Records of a listing (the header "? m n q num capk capn") whose capacities
// exceed their own sizes: those that follow a larger record.
[[maybe_unused]] int grown_capacities(const std::string& listing) {
    int n = 0;
    const std::regex header(R"(\? (\d+) (\d+) \d+ \d+ (\d+) (\d+) )");
    for (std::sregex_iterator it(listing.begin(), listing.end(), header), end; it != end; ++it) {
        const int m = std::stoi((*it)[1]), cols = std::stoi((*it)[2]);
        const int capk = std::stoi((*it)[3]), capn = std::stoi((*it)[4]);
        if (capk > m || capn > 16 * ((cols + 15) / 16)) ++n;
    }
    return n;
}

// `text` with a record that cannot be read in place of record `at`.
[[maybe_unused]] std::string with_bad_record(std::string text, int at) {
    size_t pos = 0;
    for (int i = 1; i < at; ++i) pos = text.find("\n?", pos + 1);
    text.insert(at == 1 ? 0 : pos + 1, "? 2 4 2 broken\n1021\n0110\n");
    return text;
}

class Cluster : public testsupport::ProgramFolder {
protected:
    // The program on its own.
    Shell single(const std::string& args) { return shell(dir, "'" EQ_PROGRAM "' " + args); }
#ifdef EQ_MPIEXEC
    // The program under mpirun with `ranks` ranks and `--mpi`.
    Shell across(int ranks, const std::string& args) {
        std::string run = "'" EQ_MPIEXEC "' -n " + std::to_string(ranks) + " --oversubscribe";
        if (geteuid() == 0) run += " --allow-run-as-root";
        return shell(dir, run + " '" EQ_PROGRAM "' " + args + " --mpi");
    }
#endif
    std::string file(const std::string& name) { return mask_times(read_file(dir + "/" + name)); }
};

#ifdef EQ_MPIEXEC

TEST_F(Cluster, OneTwoThreeRanksWriteTheFileOfOneProcess) {
    const struct {
        const char* what;
        const char* command;
        std::string input;
        const char* args;  // after the input name
    } cases[] = {
        {"codes, every item of the report", "codes", mixed_file(31, 60), "--print all"},
        {"codes, Real automorphism, equivalence lines", "codes", mixed_file(37, 60), "--real --print 1,8,11"},
        {"batch", "batch", mixed_file(41, 60), ""},
        {"generators", "generators", mixed_file(59, 45), ""},
        {"codes, no record", "codes", "no codes here\n", "--print all"},
        {"codes, fewer records than ranks", "codes", mixed_file(43, 2), "--print 1,8,11"},
        // A last round that only some ranks fill.
        {"canonical listing", "canonical", mixed_file(61, 61), ""},
        {"matrices, every item of the report", "matrices", matrix_file(71, 45), "--print all"},
        {"lcd", "lcd", mixed_file(73, 50), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/in.txt", c.input);
        const std::string command = c.command;
        const std::string args = command + " in.txt " + c.args;
        const Shell one = single(args + " -o ref.txt --jobs 1");
        ASSERT_EQ(one.status, 0) << one.err;
        const std::string ref = file("ref.txt");
        for (int ranks : {1, 2, 3}) {
            SCOPED_TRACE(ranks);
            std::remove((dir + "/out.txt").c_str());
            const int workers = ranks % 2 + 1;
            const Shell job = across(ranks, args + " -o out.txt --jobs " + std::to_string(workers));
            EXPECT_EQ(job.status, 0) << job.out << job.err;
            EXPECT_EQ(file("out.txt"), ref);
            // Rank 0 alone speaks for the job.
            if (command == "codes" || command == "matrices" || command == "lcd") {
                EXPECT_EQ(count_of(job.out, "END; ALL NONEQU"), 1) << job.out;
            }
        }
    }
    // The planted copies were found.
    write_file(dir + "/in.txt", mixed_file(37, 60));
    ASSERT_EQ(single("codes in.txt --print 1,11 -o ref.txt").status, 0);
    EXPECT_GE(count_of(read_file(dir + "/ref.txt"), "equivalent to ->>"), 20);
    write_file(dir + "/in.txt", matrix_file(71, 45));
    ASSERT_EQ(single("matrices in.txt --print 1 -o ref.txt").status, 0);
    EXPECT_GE(count_of(read_file(dir + "/ref.txt"), "equivalent to ->>"), 15);
    // The capacities of the listing depend on the records of other ranks: many
    // records follow a larger one, and equal forms give equal records.
    write_file(dir + "/in.txt", mixed_file(61, 61));
    ASSERT_EQ(single("canonical in.txt -o ref.txt").status, 0);
    EXPECT_GE(grown_capacities(read_file(dir + "/ref.txt")), 20);
    // Some codes of the lcd file meet their dual in more than 0, some do not.
    write_file(dir + "/in.txt", mixed_file(73, 50));
    ASSERT_EQ(single("lcd in.txt -o ref.txt").status, 0);
    const int lcd = count_of(read_file(dir + "/ref.txt"), "\n? ");
    EXPECT_GT(lcd, 5);
    EXPECT_LT(lcd, 45);
}

// Records 3 and 12 belong to rank 2 of three.  The job ends as a single run
// ends: status 3, the record named once, the codes before it in the file.
TEST_F(Cluster, BadRecordInTheShareOfRankTwoEndsTheJob) {
    const struct {
        const char* args;  // after the input name
        int at;
    } cases[] = {
        {"codes in.txt --print 1,8,11", 3},
        {"codes in.txt --print 1,8,11", 12},
        {"canonical in.txt", 12},
    };
    for (const auto& c : cases) {
        const int at = c.at;
        SCOPED_TRACE(testing::Message() << c.args << ", record " << at);
        write_file(dir + "/in.txt", with_bad_record(mixed_file(47, 30), at));
        const std::string args = c.args;
        const Shell one = single(args + " -o ref.txt --jobs 2");
        ASSERT_EQ(one.status, 3) << one.err;
        std::remove((dir + "/ERRORq.txt").c_str());
        const Shell job = across(3, args + " -o out.txt --jobs 2");
        EXPECT_NE(job.status, 0);
        const std::string named = "In in.txt, record " + std::to_string(at) + " \"broken\"";
        EXPECT_EQ(count_of(job.out, named), 1) << job.out;
        EXPECT_EQ(count_of(job.err, "equivalence: " + named), 1) << job.err;
        EXPECT_EQ(file("out.txt"), file("ref.txt"));
        EXPECT_NE(read_file(dir + "/ERRORq.txt"), "");
        EXPECT_EQ(file("ref.txt").find("END"), std::string::npos);
        // Every rank removed its folder of hash files.
        EXPECT_TRUE(testsupport::private_folders(dir + "/RES_DIR0").empty());
    }
}

// distance: rank 0 reads the codes, the ranks share each long search, each
// full enumeration and each long count of a distribution; rank 0 writes the
// lines of one process.  A bad record ends the job as it ends a single
// run.
TEST_F(Cluster, DistanceLinesAreThoseOfOneProcess) {
    // Small codes, and long ones whose search is shared (binary and ternary,
    // a deficient information set in the ternary one).
    ASSERT_EQ(single("random 110 55 2 2 -o long2.txt --seed 11").status, 0);
    ASSERT_EQ(single("random 61 30 3 1 -o long3.txt --seed 12").status, 0);
    // A code whose every word is enumerated (low dimension, long), and one
    // whose distribution is counted by the ranks together (2^23 words).
    ASSERT_EQ(single("random 200 24 2 1 -o low.txt --seed 13").status, 0);
    ASSERT_EQ(single("random 60 23 2 1 -o many.txt --seed 14").status, 0);
    const std::string small = mixed_file(83, 24) + read_file(dir + "/many.txt");
    for (const char* extra : {"", " --spectrum"}) {
        SCOPED_TRACE(extra);
        // The distributions of the small codes alone.
        write_file(dir + "/in.txt", *extra == '\0' ? small + read_file(dir + "/long2.txt") +
                                                         read_file(dir + "/long3.txt") + read_file(dir + "/low.txt")
                                                   : small);
        const Shell one = single(std::string("distance in.txt -o ref.txt --jobs 1") + extra);
        ASSERT_EQ(one.status, 0) << one.err;
        for (int ranks : {1, 2, 3})
            for (int workers : {1, 2}) {
                if (*extra != '\0' && workers == 2) continue;
                SCOPED_TRACE(testing::Message() << ranks << " ranks, " << workers << " workers");
                std::remove((dir + "/out.txt").c_str());
                const Shell job =
                    across(ranks, "distance in.txt -o out.txt --jobs " + std::to_string(workers) + extra);
                EXPECT_EQ(job.status, 0) << job.err;
                EXPECT_EQ(read_file(dir + "/out.txt"), read_file(dir + "/ref.txt"));
            }
    }
    write_file(dir + "/in.txt", with_bad_record(mixed_file(89, 8), 5));
    const Shell one = single("distance in.txt -o ref.txt");
    ASSERT_EQ(one.status, 3) << one.err;
    const Shell job = across(2, "distance in.txt -o out.txt");
    EXPECT_NE(job.status, 0);
    EXPECT_EQ(count_of(job.err, "equivalence: In in.txt, record 5 \"broken\""), 1) << job.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), read_file(dir + "/ref.txt"));
}

// Every rank reads the whole input; the reader's warning about a record with
// more row lines than m is said once for the job, by rank 0.
TEST_F(Cluster, ExtraRowLinesAreSaidOnceForTheJob) {
    write_file(dir + "/in.txt", mixed_file(79, 6) + "? 2 4 2 long\n1010\n0101\n1111\n");
    const Shell job = across(3, "codes in.txt -o out.txt --jobs 1");
    EXPECT_EQ(job.status, 0) << job.err;
    EXPECT_EQ(count_of(job.out, "more row lines than m=2"), 1) << job.out;
    EXPECT_EQ(count_of(job.err, "more row lines than m=2"), 1) << job.err;
}

#else

TEST_F(Cluster, OneTwoThreeRanksWriteTheFileOfOneProcess) { GTEST_SKIP() << "this build has no MPI"; }
TEST_F(Cluster, BadRecordInTheShareOfRankTwoEndsTheJob) { GTEST_SKIP() << "this build has no MPI"; }
TEST_F(Cluster, ExtraRowLinesAreSaidOnceForTheJob) { GTEST_SKIP() << "this build has no MPI"; }
TEST_F(Cluster, DistanceLinesAreThoseOfOneProcess) { GTEST_SKIP() << "this build has no MPI"; }

#endif

TEST_F(Cluster, RefusedOptions) {
    write_file(dir + "/in.txt", mixed_file(53, 3));
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
#ifdef EQ_MPIEXEC
        {"codes - -o out.txt --mpi", "standard input reaches one rank only"},
        {"distance - --mpi", "standard input reaches one rank only"},
#else
        {"codes in.txt --mpi", "this build has no MPI"},
        {"distance in.txt --mpi", "this build has no MPI"},
#endif
        {"geometry in.txt --mpi", "geometry takes no option --mpi"},
        {"random 8 4 2 3 -o r.txt --mpi", "random takes no option --mpi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Shell r = single(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
    }
}

}  // namespace
