// End-to-end tests of the classification of codes by the projective points
// of their columns (choice 33): the program runs with piped input in a fresh
// directory.  Matrices made from one another by an invertible linear map
// (random, with columns permuted and scaled, a zero column added and rows
// repeated) must fall into one class; the field arithmetic of the test is its
// own, written from the field's defining polynomial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

using Mat = std::vector<std::vector<int>>;  // rows of field element numbers

// GF(q) for q = p^e: element c0 + c1 x + ... numbered c0 + c1 p + ...,
// products reduced by the monic polynomial x^e = -(low coefficients).
struct Field {
    int q = 2, p = 2, e = 1;
    std::vector<int> low;  // x^e + low[e-1] x^(e-1) + ... + low[0]
    std::vector<int> digits(int a) const {
        std::vector<int> d(static_cast<size_t>(e));
        for (int i = 0; i < e; ++i) d[static_cast<size_t>(i)] = a % p, a /= p;
        return d;
    }
    int number(const std::vector<int>& d) const {
        int a = 0;
        for (int i = e - 1; i >= 0; --i) a = a * p + d[static_cast<size_t>(i)];
        return a;
    }
    int add(int a, int b) const {
        if (e == 1) return (a + b) % p;
        auto x = digits(a), y = digits(b);
        for (int i = 0; i < e; ++i) x[static_cast<size_t>(i)] = (x[static_cast<size_t>(i)] + y[static_cast<size_t>(i)]) % p;
        return number(x);
    }
    int mul(int a, int b) const {
        if (e == 1) return a * b % p;
        auto x = digits(a), y = digits(b);
        std::vector<int> r(static_cast<size_t>(2 * e), 0);
        for (int i = 0; i < e; ++i)
            for (int j = 0; j < e; ++j)
                r[static_cast<size_t>(i + j)] = (r[static_cast<size_t>(i + j)] + x[static_cast<size_t>(i)] * y[static_cast<size_t>(j)]) % p;
        for (int t = 2 * e - 1; t >= e; --t) {
            const int c = r[static_cast<size_t>(t)];
            r[static_cast<size_t>(t)] = 0;
            for (int i = 0; i < e; ++i)
                r[static_cast<size_t>(t - e + i)] = ((r[static_cast<size_t>(t - e + i)] - c * low[static_cast<size_t>(i)]) % p + p) % p;
        }
        r.resize(static_cast<size_t>(e));
        return number(r);
    }
};

Field field(int q) {
    switch (q) {
        case 4: return {4, 2, 2, {1, 1}};     // 1 + x + x^2
        case 8: return {8, 2, 3, {1, 1, 0}};  // 1 + x + x^3
        case 9: return {9, 3, 2, {2, 1}};     // 2 + x + x^2
        default: return {q, q, 1, {0}};
    }
}

// Rank by elimination over the test's own arithmetic.
int rank(const Field& f, Mat m) {
    int r = 0;
    const int n = m.empty() ? 0 : static_cast<int>(m[0].size());
    for (int c = 0; c < n && r < static_cast<int>(m.size()); ++c) {
        int piv = -1;
        for (int i = r; i < static_cast<int>(m.size()); ++i)
            if (m[static_cast<size_t>(i)][static_cast<size_t>(c)] != 0) piv = i;
        if (piv < 0) continue;
        std::swap(m[static_cast<size_t>(r)], m[static_cast<size_t>(piv)]);
        int inv = 1;
        while (f.mul(inv, m[static_cast<size_t>(r)][static_cast<size_t>(c)]) != 1) ++inv;
        for (int& v : m[static_cast<size_t>(r)]) v = f.mul(v, inv);
        for (int i = 0; i < static_cast<int>(m.size()); ++i) {
            if (i == r) continue;
            // -x is (p - 1) x; the element p - 1 is the constant p - 1.
            const int neg = f.mul(m[static_cast<size_t>(i)][static_cast<size_t>(c)], f.p - 1);
            for (int j = 0; j < n; ++j)
                m[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                    f.add(m[static_cast<size_t>(i)][static_cast<size_t>(j)], f.mul(neg, m[static_cast<size_t>(r)][static_cast<size_t>(j)]));
        }
        ++r;
    }
    return r;
}

Mat random_matrix(const Field& f, int k, int n, std::mt19937& rng) {
    std::uniform_int_distribution<int> el(0, f.q - 1);
    for (;;) {
        Mat m(static_cast<size_t>(k), std::vector<int>(static_cast<size_t>(n)));
        for (auto& row : m)
            for (int& v : row) v = el(rng);
        if (rank(f, m) == k) return m;
    }
}

Mat product(const Field& f, const Mat& a, const Mat& b) {
    Mat c(a.size(), std::vector<int>(b[0].size(), 0));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b[0].size(); ++j)
            for (size_t t = 0; t < b.size(); ++t) c[i][j] = f.add(c[i][j], f.mul(a[i][t], b[t][j]));
    return c;
}

// A * G with the columns permuted and each scaled by a random non-zero
// element, a zero column added and the first row repeated at the end.
Mat linear_image(const Field& f, const Mat& g, std::mt19937& rng) {
    const int k = static_cast<int>(g.size());
    const Mat a = random_matrix(f, k, k, rng);
    Mat c = product(f, a, g);
    const size_t n = g[0].size();
    std::vector<size_t> perm(n);
    for (size_t j = 0; j < n; ++j) perm[j] = j;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::uniform_int_distribution<int> nz(1, f.q - 1);
    Mat out(c.size(), std::vector<int>(n + 1, 0));
    for (size_t j = 0; j < n; ++j) {
        const int s = nz(rng);
        for (size_t i = 0; i < c.size(); ++i) out[i][j] = f.mul(s, c[i][perm[j]]);
    }
    out.push_back(out[0]);
    return out;
}

std::string record(int q, const std::string& label, const Mat& m) {
    std::string s = "? " + std::to_string(m.size()) + " " + std::to_string(m[0].size()) + " " + std::to_string(q) +
                    " " + label + "\n";
    for (const auto& row : m) {
        for (int v : row) s += static_cast<char>('0' + v);
        s += "\n";
    }
    return s;
}

// Numbers of the written records and the (read count, kept number) pairs of
// the equivalence lines, in file order.
struct Written {
    std::vector<int> kept;
    std::vector<std::pair<int, int>> equal;
};
Written parse(const std::string& out) {
    Written w;
    const std::regex head(R"(\n\? \d+ \d+ \d+ (\d+) )");
    const std::regex eq(R"(\n (\d+) from input file  equivalent to ->> (\d+) from output file TR -0\n PERM COL\n)");
    for (std::sregex_iterator it(out.begin(), out.end(), head), end; it != end; ++it)
        w.kept.push_back(std::stoi((*it)[1]));
    for (std::sregex_iterator it(out.begin(), out.end(), eq), end; it != end; ++it)
        w.equal.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return w;
}

const std::string STAMP = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n";

class GeometryRun : public testsupport::ProgramFolder {};

// Kept matrices are written in echelon form without their dependent rows; a
// repeated matrix is not kept and names the kept one with its own read count.
TEST_F(GeometryRun, WritesEchelonFormsAndNamesRepeats) {
    // a: the second row is twice the first; reduced in input order the rows
    // are 1021 and 0111.  c has a doubled point.  The last record is a again.
    const std::string a = "? 3 4 3 a\n1102\n2201\n0111\n";
    input(a + "? 2 4 3 c\n1111\n0121\n" + a);
    const auto res = run("33\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(std::regex_search(res.output, std::regex("Choose:  Geometry matrices\n== Start: " + STAMP +
                                                          "3  ne=2\n== End: " + STAMP +
                                                          "==  Elapsed time: \\d+\\.\\d\\ds  WRONg")))
        << res.output;
    const std::string out = output();
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(^\n\? 2 4 3 1 \d+ \d+  \n1021\n0111\nG= \d+ \n)"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n\? 2 4 3 2 \d+ \d+  \n1020\n0121\nG= \d+ \n)"))) << out;
    const Written w = parse(out);
    EXPECT_EQ(w.kept, (std::vector<int>{1, 2}));
    EXPECT_EQ(w.equal, (std::vector<std::pair<int, int>>{{3, 1}}));
    // The correspondence names each of the four distinct points of a.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(PERM COL\n( \d+ -> \d+ ;){4}\n)"))) << out;
}

// Linear images of one matrix form one class over prime and prime-power
// fields; the matrix with a point fewer stays apart.
TEST_F(GeometryRun, LinearImagesAreOneClass) {
    const struct {
        int q, k, n;
    } cases[] = {{2, 4, 11}, {3, 3, 9}, {5, 3, 8}, {7, 2, 6}, {7, 3, 7}, {9, 3, 7}, {8, 2, 6}};
    std::mt19937 rng(20261215);
    for (const auto& c : cases) {
        const Field f = field(c.q);
        Mat g = random_matrix(f, c.k, c.n, rng);
        for (auto& row : g) row.push_back(row[0]);  // a repeated point
        Mat fewer = g;
        for (auto& row : fewer) row.pop_back();
        input(record(c.q, "g", g) + record(c.q, "t1", linear_image(f, g, rng)) +
              record(c.q, "fewer", fewer) + record(c.q, "t2", linear_image(f, g, rng)) +
              record(c.q, "t3", linear_image(f, fewer, rng)));
        const auto res = run("33\n10\n");
        EXPECT_EQ(res.status, 0) << c.q;
        EXPECT_NE(res.output.find("5  ne=2\n"), std::string::npos) << c.q << res.output;
        const Written w = parse(output());
        EXPECT_EQ(w.kept, (std::vector<int>{1, 2})) << c.q << "\n" << output();
        EXPECT_EQ(w.equal, (std::vector<std::pair<int, int>>{{2, 1}, {4, 1}, {5, 2}})) << c.q << "\n" << output();
    }
}

// Four points of the projective line over GF(7) have the same incidence with
// the hyperplanes whatever they are, but {0, inf, 1, -1} (cross-ratio -1) and
// {0, inf, 1, 3} are not images of each other.  In each the incidence has the
// whole symmetric group on the points, which no set of linear maps generates,
// so all three matrices (the third is an image of the second) go to the
// full incidence: WRONg 3 alllpg 3 allaut 3.
TEST_F(GeometryRun, ProjectivelyDifferentPointsStayApart) {
    input("? 2 4 7 harm\n0111\n1016\n"
          "? 2 4 7 three\n0111\n1013\n"
          // three under (x, y) -> (x + 2y, 3x + y), columns reordered
          "? 2 4 7 image\n1203\n3164\n");
    const auto res = run("33\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find("3  ne=2\n"), std::string::npos) << res.output;
    EXPECT_TRUE(std::regex_search(res.output, std::regex(R"(s  WRONg 3 alllpg 3 numpr 0  allaut 3\n)")))
        << res.output;
    const Written w = parse(output());
    EXPECT_EQ(w.kept, (std::vector<int>{1, 2}));
    EXPECT_EQ(w.equal, (std::vector<std::pair<int, int>>{{3, 2}}));
}

// Over GF(4) every matrix goes to the full incidence; three unit points have
// only monomial automorphisms, so no generator fails.
TEST_F(GeometryRun, CountersOverGF4) {
    input("? 3 3 4 unit\n100\n010\n001\n? 3 4 4 u2\n1002\n0100\n0030\n");
    const auto res = run("33\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find("2  ne=2\n"), std::string::npos) << res.output;
    EXPECT_TRUE(std::regex_search(res.output, std::regex(R"(s  WRONg 0 alllpg 2 numpr 0  allaut 2\n)")))
        << res.output;
}

// The diagnostic copy of the point tables ("RRR") is written only when
// hidden choice 44 switched the dumps on; it changes nothing in the output.
// A file whose ranks alternate rebuilds the tables at every record.
TEST_F(GeometryRun, PointTablesAreCopiedToRRROnlyOnRequest) {
    input("? 2 4 3 a\n1102\n0111\n? 3 4 3 b\n1000\n0100\n0011\n? 2 4 3 c\n1012\n0111\n");
    const auto off = run("33\n10\n");
    EXPECT_EQ(off.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/RRR"));
    const std::string written = output();
    const auto on = run("44\n33\n10\n");
    EXPECT_EQ(on.status, 0);
    const std::string rrr = read_file(dir + "/RRR");
    EXPECT_NE(rrr.find("? 2 4 3 1 \n"), std::string::npos) << rrr;
    EXPECT_NE(rrr.find("? 3 13 3 1 \n"), std::string::npos) << rrr;
    EXPECT_EQ(output(), written);
    // The command line has no such switch: it never writes the copy.
    std::filesystem::remove(dir + "/RRR");
    const auto cli = testsupport::run_shell(dir, "'" EQ_PROGRAM "' geometry RES_DIR0/EXAM -o g.txt");
    EXPECT_EQ(cli.status, 0) << cli.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/RRR"));
}

TEST_F(GeometryRun, MissingInputIsReported) {
    const auto res = run("33\nanyword\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(std::regex_search(res.output, std::regex("Choose:  Geometry matrices\n== Start: " + STAMP +
                                                          "File with name RES_DIR0/EXAM do not exist=====")))
        << res.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM_r"));
}

// A record beyond the geometry run's limits (rank above 13, or more points
// than the incidence can hold) is named on the console before anything is
// built; the run stops cleanly with the codes kept so far in the file.
TEST_F(GeometryRun, RecordTooLargeIsNamedBeforeItIsBuilt) {
    auto identity = [](int k, int q, const std::string& label) {
        std::string s = "? " + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(q) + " " + label +
                        "\n";
        for (int i = 0; i < k; ++i) {
            std::string r(static_cast<std::size_t>(k), '0');
            r[static_cast<std::size_t>(i)] = '1';
            s += r + "\n";
        }
        return s;
    };
    const struct {
        std::string record, line, condition;
    } cases[] = {
        {identity(14, 2, "big"), "record 2 \"big\": rank 14 over GF(2) is beyond the geometry run", "k>MAXGEOMK"},
        {identity(11, 3, "many points"), "record 2 \"many points\": rank 11 over GF(3) is beyond the geometry run",
         "(q^k-1)/(q-1)>MAXPG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        input("? 2 4 3 a\n1102\n0111\n" + c.record + "? 1 2 2 after\n11\n");
        const auto res = run("33\n10\n");
        EXPECT_EQ(res.status, 3);
        EXPECT_NE(res.output.find("\n In RES_DIR0/EXAM, " + c.line + " (rank at most 13 and at most 46340 points in "
                                  "the projective space)\nERROR"),
                  std::string::npos)
            << res.output;
        EXPECT_NE(read_file(dir + "/ERRORq.txt").find("(" + c.condition + ")\n"), std::string::npos);
        EXPECT_NE(output().find("\n? 2 4 3 1 "), std::string::npos) << output();
        EXPECT_EQ(output().find("after"), std::string::npos) << output();
    }
}

// After the geometry run (and after one that found no input) the store is
// back in its usual mode: item 1 classifies the codes and writes its report.
TEST_F(GeometryRun, LaterCodeRunIsNotInGeometryMode) {
    const std::string codes = "? 2 4 3 a\n1021\n0111\n? 2 4 3 b\n0112\n1021\n? 2 4 3 c\n1111\n0121\n";
    const struct {
        const char* what;
        const char* file;
        std::string stdin_text;
    } cases[] = {{"after a geometry run", "EXAM", "33\n1\n10\n"},
                 {"after a missing input", "OTHER", "33\nanyword\n5\nOTHER\n1\n10\n"}};
    for (const auto& c : cases) {
        write_file(dir + "/RES_DIR0/" + c.file, codes);
        const auto res = run(c.stdin_text);
        EXPECT_EQ(res.status, 0) << c.what;
        const std::string out = read_file(dir + "/RES_DIR0/" + c.file + "_r");
        EXPECT_NE(out.find("|AUT|="), std::string::npos) << c.what << "\n" << out;
        EXPECT_NE(out.find("END; ALL NONEQU 2\n"), std::string::npos) << c.what << "\n" << out;
        std::filesystem::remove(dir + "/RES_DIR0/" + c.file);
    }
}

// A second run in the same session starts from an empty store and cleared
// counters, the automorphism counter included.
TEST_F(GeometryRun, SecondRunStartsAfresh) {
    input("? 2 4 7 harm\n0111\n1016\n? 2 4 7 three\n0111\n1013\n? 2 4 7 image\n1203\n3164\n");
    const auto res = run("33\n33\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(std::regex_search(res.output, std::regex("3  ne=2\n[^]*WRONg 3 alllpg 3 numpr 0  allaut 3\n"
                                                          "[^]*3  ne=2\n[^]*WRONg 3 alllpg 3 numpr 0  allaut 3\n")))
        << res.output;
    const Written w = parse(output());
    EXPECT_EQ(w.kept, (std::vector<int>{1, 2}));
    EXPECT_EQ(w.equal, (std::vector<std::pair<int, int>>{{3, 2}}));
}

// Workers side by side, each with the geometry records of its own engine,
// write what one worker writes, and the counters of the last line are the
// sums over every matrix whichever worker took it.
TEST_F(GeometryRun, SeveralWorkersWriteWhatOneWrites) {
    const std::string line7 = "? 2 4 7 harm\n0111\n1016\n? 2 4 7 three\n0111\n1013\n? 2 4 7 image\n1203\n3164\n";
    const std::string gf4 = "? 3 3 4 unit\n100\n010\n001\n? 3 4 4 u2\n1002\n0100\n0030\n";
    const std::string gf3 = "? 3 4 3 a\n1102\n2201\n0111\n? 2 4 3 c\n1111\n0121\n";
    input(line7 + gf3 + gf4 + line7 + gf4 + gf3);
    const std::string counters = "WRONg 6 alllpg 10 numpr 0  allaut 14\n";
    const auto one = run("55\n1\n33\n10\n");
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(std::regex_search(one.output, std::regex("14  ne=6\n[^]*" + counters))) << one.output;
    const std::string written = testsupport::mask_times(output());
    std::smatch m1;
    ASSERT_TRUE(std::regex_search(one.output, m1, std::regex("WRONg .*\n")));
    for (const char* workers : {"2", "4"}) {
        SCOPED_TRACE(workers);
        const auto many = run(std::string("55\n") + workers + "\n33\n10\n");
        EXPECT_EQ(many.status, 0);
        EXPECT_EQ(testsupport::mask_times(output()), written);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(many.output, m, std::regex("WRONg .*\n")));
        EXPECT_EQ(m.str(), m1.str());
    }
}

// Every multiset of points of PG(k-1, q) of a given size that spans the
// space, each written with scaled columns in random order under a random
// invertible map: the run must keep exactly one matrix of each orbit of
// PGL(k, q), found here by brute force over all invertible k x k matrices.
TEST_F(GeometryRun, AllSmallPointMultisetsAgainstBruteForce) {
    const struct {
        int q, k, size;
    } cases[] = {{5, 2, 5}, {7, 2, 4}, {3, 3, 4}, {2, 3, 6}};
    std::mt19937 rng(33);
    for (const auto& c : cases) {
        const Field f = field(c.q);
        // Points: normalised vectors (first non-zero entry 1).
        Mat pts;
        std::vector<int> v(static_cast<size_t>(c.k), 0);
        for (int a = 1; a < static_cast<int>(std::pow(c.q, c.k)); ++a) {
            int x = a;
            for (int i = c.k - 1; i >= 0; --i) v[static_cast<size_t>(i)] = x % c.q, x /= c.q;
            int lead = 0;
            while (v[static_cast<size_t>(lead)] == 0) ++lead;
            if (v[static_cast<size_t>(lead)] == 1) pts.push_back(v);
        }
        const int np = static_cast<int>(pts.size());
        auto index_of = [&](std::vector<int> w) {
            int lead = 0;
            while (w[static_cast<size_t>(lead)] == 0) ++lead;
            int inv = 1;
            while (f.mul(inv, w[static_cast<size_t>(lead)]) != 1) ++inv;
            for (int& e : w) e = f.mul(e, inv);
            for (int t = 0; t < np; ++t)
                if (pts[static_cast<size_t>(t)] == w) return t;
            return -1;
        };
        // The point permutations of all invertible matrices.
        std::vector<std::vector<int>> perms;
        const long total = static_cast<long>(std::pow(c.q, c.k * c.k));
        for (long a = 0; a < total; ++a) {
            Mat m(static_cast<size_t>(c.k), std::vector<int>(static_cast<size_t>(c.k)));
            long x = a;
            for (auto& row : m)
                for (int& e : row) e = static_cast<int>(x % c.q), x /= c.q;
            if (rank(f, m) != c.k) continue;
            std::vector<int> perm(static_cast<size_t>(np));
            for (int t = 0; t < np; ++t) {
                Mat col(static_cast<size_t>(c.k), std::vector<int>(1));
                for (int i = 0; i < c.k; ++i) col[static_cast<size_t>(i)][0] = pts[static_cast<size_t>(t)][static_cast<size_t>(i)];
                const Mat img = product(f, m, col);
                std::vector<int> w(static_cast<size_t>(c.k));
                for (int i = 0; i < c.k; ++i) w[static_cast<size_t>(i)] = img[static_cast<size_t>(i)][0];
                perm[static_cast<size_t>(t)] = index_of(w);
            }
            perms.push_back(perm);
        }
        // All spanning multisets (non-decreasing point lists) and their orbits.
        std::vector<std::vector<int>> sets, orbit;
        std::vector<int> ms(static_cast<size_t>(c.size), 0);
        for (;;) {
            Mat cols;
            for (int t : ms) cols.push_back(pts[static_cast<size_t>(t)]);
            if (rank(f, cols) == c.k) {
                std::vector<int> best;
                for (const auto& perm : perms) {
                    std::vector<int> img;
                    for (int t : ms) img.push_back(perm[static_cast<size_t>(t)]);
                    std::sort(img.begin(), img.end());
                    if (best.empty() || img < best) best = img;
                }
                sets.push_back(ms);
                orbit.push_back(best);
            }
            int i = c.size - 1;
            while (i >= 0 && ms[static_cast<size_t>(i)] == np - 1) --i;
            if (i < 0) break;
            ms[static_cast<size_t>(i)] += 1;
            for (int j = i + 1; j < c.size; ++j) ms[static_cast<size_t>(j)] = ms[static_cast<size_t>(i)];
        }
        std::string file;
        for (size_t r = 0; r < sets.size(); ++r) {
            Mat g(static_cast<size_t>(c.k), std::vector<int>());
            for (int t : sets[r])
                for (int i = 0; i < c.k; ++i) g[static_cast<size_t>(i)].push_back(pts[static_cast<size_t>(t)][static_cast<size_t>(i)]);
            Mat h = linear_image(f, g, rng);
            h.pop_back();  // keep k rows: the repeated row is tested elsewhere
            file += record(c.q, std::string("s") + std::to_string(r + 1), h);
        }
        input(file);
        const auto res = run("33\n10\n");
        EXPECT_EQ(res.status, 0) << c.q << " " << c.k;
        const Written w = parse(output());
        std::vector<std::vector<int>> distinct = orbit;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(w.kept.size(), distinct.size()) << c.q << " " << c.k;
        EXPECT_EQ(w.kept.size() + w.equal.size(), sets.size()) << c.q << " " << c.k;
        // Read number of each kept record, then every equivalence is checked.
        std::vector<bool> isequal(sets.size() + 1, false);
        for (const auto& e : w.equal) isequal[static_cast<size_t>(e.first)] = true;
        std::vector<int> keptread;
        for (size_t r = 1; r <= sets.size(); ++r)
            if (!isequal[r]) keptread.push_back(static_cast<int>(r));
        int wrong = 0;
        for (const auto& e : w.equal) {
            ASSERT_GE(e.second, 1);
            ASSERT_LE(e.second, static_cast<int>(keptread.size()));
            const int kr = keptread[static_cast<size_t>(e.second - 1)];
            if (orbit[static_cast<size_t>(e.first - 1)] != orbit[static_cast<size_t>(kr - 1)]) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.q << " " << c.k;
    }
}

}  // namespace
