// The maps of the coordinates in the output files (--maps, hidden choice
// 66): every " MAP COORD" line, applied to its record's generator matrix by
// this test's own field arithmetic, spans the kept code it names, and every
// list " MAP GENERATORS" consists of automorphisms of its code that
// generate a group of the order written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/galois_field.h"
#include "support/test_support.h"

namespace {

using testsupport::Gf;
using testsupport::read_file;
using testsupport::write_file;
using Rows = std::vector<std::vector<int>>;

using Map = testsupport::TestMap;

struct Record {
    int q = 2;
    Rows rows;
    std::string label;
};

std::string text_of(const std::vector<Record>& recs) {
    std::string s;
    for (const Record& r : recs) {
        s += "? " + std::to_string(r.rows.size()) + " " + std::to_string(r.rows[0].size()) + " " + std::to_string(r.q) +
             " " + r.label + "\n";
        for (const auto& row : r.rows) {
            for (int x : row) s += r.q > 9 ? std::to_string(x) + "," : std::to_string(x);
            s += "\n";
        }
    }
    return s;
}

Rows image_rows(const Map& m, const Rows& rows, const Gf& f) {
    Rows out;
    for (const auto& r : rows) out.push_back(testsupport::map_image(m.perm, m.scale, m.frob, r, f));
    return out;
}

// By ranks, which long codes allow too: both have the rank of their union.
bool spans_equal(const Rows& a, const Rows& b, int q) {
    const Gf f(q);
    Rows both = a;
    both.insert(both.end(), b.begin(), b.end());
    const int r = testsupport::rank(both, f);
    return testsupport::rank(a, f) == r && testsupport::rank(b, f) == r;
}

// A map line: " 1 -> 3 ; ..." (q = 2) or " 1 -> 3 *2 ; ... FROB f".
Map parse_map(const std::string& line, int n) {
    Map m;
    m.perm.assign(static_cast<std::size_t>(n), -1);
    m.scale.assign(static_cast<std::size_t>(n), 1);
    std::istringstream in(line);
    std::string tok;
    while (in >> tok) {
        if (tok == "FROB") {
            in >> m.frob;
            break;
        }
        const int i = std::stoi(tok);
        std::string arrow;
        int j = 0;
        in >> arrow >> j;
        std::string next;
        in >> next;
        if (next[0] == '*') {
            m.scale[i - 1] = std::stoi(next.substr(1));
            in >> next;  // ";"
        }
        m.perm[i - 1] = j - 1;
    }
    return m;
}

// The code `a` and two random copies of it: columns permuted and scaled, a
// field automorphism applied, the rows reversed.
void add_with_copies(std::vector<Record>& recs, int q, const Rows& a, std::mt19937& rng) {
    const Gf f(q);
    const int n = static_cast<int>(a[0].size());
    recs.push_back({q, a, ""});
    for (int copy = 0; copy < 2; ++copy) {
        Map m;
        m.perm.resize(static_cast<std::size_t>(n));
        std::iota(m.perm.begin(), m.perm.end(), 0);
        std::shuffle(m.perm.begin(), m.perm.end(), rng);
        for (int i = 0; i < n; ++i) m.scale.push_back(1 + static_cast<int>(rng() % (q - 1)));
        m.frob = static_cast<int>(rng() % f.e);
        Rows b = image_rows(m, a, f);
        std::reverse(b.begin(), b.end());
        recs.push_back({q, b, ""});
    }
}

// Random small codes over several fields, special columns among them (a
// zero column, a column repeated with a scalar), and transformed copies.
std::vector<Record> input_codes() {
    std::mt19937 rng(66);
    std::vector<Record> recs;
    for (int q : {2, 3, 4, 5, 7, 8, 9, 16}) {
        const Gf f(q);
        for (int t = 0; t < 3; ++t) {
            const int k = 1 + static_cast<int>(rng() % (q > 5 ? 2 : 3));
            const int n = k + 2 + static_cast<int>(rng() % 4);
            Rows a(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(n)));
            for (auto& r : a)
                for (auto& x : r) x = static_cast<int>(rng() % q);
            if (t == 1)
                for (auto& r : a) r[0] = 0;
            if (t == 2)
                for (auto& r : a) r[n - 1] = f.mul[q - 1][r[1]];
            add_with_copies(recs, q, a, rng);
        }
    }
    for (std::size_t i = 0; i < recs.size(); ++i) recs[i].label = std::to_string(i + 1).insert(0, 1, 'r');
    return recs;
}

struct Checked {
    int equivalences = 0;  // maps onto kept codes
    int lists = 0;         // lists of generators
    int kept = 0;          // kept codes
};

// Checks the maps of one output file against the input records.
Checked check_maps(const std::string& out, const std::vector<Record>& recs, bool generators) {
    std::istringstream in(out);
    std::string line;
    std::map<int, int> kept;  // kept ordinal -> input index
    int current = -1;         // the input index of the last kept code
    int next_input = 0;       // the input index of the next record
    std::string order;        // its group order as written
    int equivalences = 0, lists = 0;
    while (std::getline(in, line)) {
        if (line.rfind("? ", 0) == 0) {
            // The files follow the input: a kept code is the record after
            // the last one named.
            std::istringstream h(line.substr(2));
            int m = 0, n = 0, q = 0, ord = 0;
            h >> m >> n >> q >> ord;
            current = next_input++;
            kept[ord] = current;
            order.clear();
        } else if (line.find("|AUT|=") != std::string::npos && line.find("TRANS") != std::string::npos) {
            std::istringstream h(line.substr(line.find("|AUT|=") + 6));
            h >> order;
        } else if (line.rfind("G= ", 0) == 0) {
            std::istringstream h(line.substr(3));
            h >> order;
        } else if (line.find("from input file  equivalent to ->>") != std::string::npos) {
            std::istringstream h(line);
            int k = 0, j = 0;
            std::string w;
            h >> k >> w >> w >> w >> w >> w >> w >> j;
            next_input = k;
            std::string perm, pairs, head, map;
            std::getline(in, perm);
            std::getline(in, pairs);
            std::getline(in, head);
            std::getline(in, map);
            EXPECT_EQ(head, " MAP COORD") << line;
            const Record& r = recs[k - 1];
            const Record& target = recs[kept.at(j)];
            const Map m = parse_map(map, static_cast<int>(r.rows[0].size()));
            EXPECT_TRUE(spans_equal(image_rows(m, r.rows, Gf(r.q)), target.rows, r.q)) << line << "\n" << map;
            ++equivalences;
        } else if (line.rfind(" MAP GENERATORS ", 0) == 0) {
            const int count = std::stoi(line.substr(16));
            const Record& r = recs[current];
            const Gf f(r.q);
            const int n = static_cast<int>(r.rows[0].size());
            std::vector<Map> gens;
            for (int g = 0; g < count; ++g) {
                std::getline(in, line);
                gens.push_back(parse_map(line, n));
                EXPECT_TRUE(spans_equal(image_rows(gens.back(), r.rows, f), r.rows, r.q)) << r.label << line;
            }
            if (generators) {
                EXPECT_EQ(std::to_string(testsupport::closure_size(gens, n, f)), order) << r.label;
            }
            ++lists;
        }
    }
    return {equivalences, lists, static_cast<int>(kept.size())};
}

class Maps : public testsupport::ProgramFolder {};

TEST_F(Maps, MapsOntoKeptCodesAndGeneratorsAreChecked) {
    const std::vector<Record> recs = input_codes();
    write_file(dir + "/in.txt", text_of(recs));
    const std::string program = "'" EQ_PROGRAM "' ";
    struct Run {
        std::string args;
        bool groups;  // the generators make the group whose order is written
    } runs[] = {
        {"codes in.txt -o out --maps --print 1,9,11", false},
        {"codes in.txt -o out --real --maps --print 1,8,9,11 --jobs 2", true},
        {"generators in.txt -o out --maps", true},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args);
        const auto r = testsupport::run_shell(dir, program + run.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Checked c = check_maps(read_file(dir + "/out"), recs, run.groups);
        EXPECT_GE(c.equivalences, 48);  // two copies of each of the 24 codes
        EXPECT_EQ(c.equivalences + c.kept, 72);
        if (run.args.find("--real") != std::string::npos || run.args.rfind("generators", 0) == 0)
            EXPECT_EQ(c.lists, c.kept);
        else
            EXPECT_EQ(c.lists, 0);  // the 0/1 matrix's group is not the code's: no maps
    }
    // Without --maps not a word more; --maps and --mpi exclude each other.
    ASSERT_EQ(testsupport::run_shell(dir, program + "codes in.txt -o plain --print 1,9,11").status, 0);
    EXPECT_EQ(read_file(dir + "/plain").find("MAP"), std::string::npos);
    const auto both = testsupport::run_shell(dir, program + "codes in.txt -o x --maps --mpi");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "equivalence: --maps cannot be combined with --mpi\n");
}

// The dimension of the hull of the code of the rows a (a of full rank).
int hull_of(const Rows& a, const Gf& f) {
    Rows gram(a.size(), std::vector<int>(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) gram[i][j] = testsupport::hull_form(a[i], a[j], f);
    return testsupport::rank(a, f) - testsupport::rank(gram, f);
}

// Long codes over GF(2), GF(3) and GF(4) whose hull has dimension 0, 1 or 2,
// and some of larger hull, are canonised by their projection: the
// coordinates stay the columns, so every run writes the code's group with
// its maps, and the maps are checked as above.
TEST_F(Maps, LongCodesOfTheProjectionHaveCheckedMapsInEveryRun) {
    std::mt19937 rng(127), larger_rng(128);
    std::vector<Record> recs, larger;
    std::set<int> hulls;
    for (int q : {2, 3, 4}) {
        const Gf f(q);
        // Four codes of each field, hull 0 and hull 1 among them.
        for (int t = 0; recs.size() < 12u * (q - 1) && t < 400; ++t) {
            const int n = q == 2 ? 70 + static_cast<int>(rng() % 20) : 64 + static_cast<int>(rng() % 8);
            const int k = q == 2 ? 24 + static_cast<int>(rng() % 20) : 11 + static_cast<int>(rng() % 20);
            Rows a(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(n)));
            for (auto& r : a)
                for (auto& x : r) x = static_cast<int>(rng() % q);
            const int hull = hull_of(a, f);
            const bool last = recs.size() + 3 == 12u * (q - 1);
            if (hull > 2 || (last && hulls.count(10 * q + hull) && !(hulls.count(10 * q) && hulls.count(10 * q + 1))))
                continue;
            hulls.insert(10 * q + hull);
            add_with_copies(recs, q, a, rng);
        }
        // Larger hulls, which the weights of their classes take: a random
        // code and a quasi-cyclic one of index 4.
        add_with_copies(larger, q,
                        testsupport::code_with_hull(q == 4 ? 16 : 24, q == 2 ? 72 : 64, q == 4 ? 3 : 4, f, larger_rng),
                        larger_rng);
        for (int t = 0; t < 1000; ++t) {
            const int n = q == 2 ? 68 : 64;  // binary blocks of odd length: x^m - 1 without repeated factors
            const Rows a = testsupport::quasi_cyclic_code(n, 4, 2, f, larger_rng);
            if (testsupport::rank(a, f) == n / 2 && hull_of(a, f) >= 3) {
                add_with_copies(larger, q, a, larger_rng);
                break;
            }
        }
    }
    recs.insert(recs.end(), larger.begin(), larger.end());
    ASSERT_EQ(recs.size(), 54u);
    EXPECT_TRUE(hulls.count(20) && hulls.count(21) && hulls.count(30) && hulls.count(31) && hulls.count(40) &&
                hulls.count(41));
    for (std::size_t i = 0; i < recs.size(); ++i) recs[i].label = std::to_string(i + 1).insert(0, 1, 'r');
    write_file(dir + "/in.txt", text_of(recs));
    const std::string program = "'" EQ_PROGRAM "' ";
    for (const std::string args : {"codes in.txt -o out --maps --print 1,8,9,11", "codes in.txt -o out --real --maps --print 1,8,9,11 --jobs 2",
                                   "generators in.txt -o out --maps"}) {
        SCOPED_TRACE(args);
        const auto r = testsupport::run_shell(dir, program + args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Checked c = check_maps(read_file(dir + "/out"), recs, true);
        EXPECT_EQ(c.kept, 18);
        EXPECT_EQ(c.equivalences, 36);
        EXPECT_EQ(c.lists, 18);
    }
}

// Hidden choice 66 switches the maps on for the runs that follow, and off.
TEST_F(Maps, HiddenChoiceSwitchesThem) {
    input("? 2 4 3 a\n1012\n0111\n? 2 4 3 b\n0111\n1021\n");
    const auto on = run("66\n3\n11\n15\n66\n10\n");
    ASSERT_EQ(on.status, 0);
    const std::string says = " Maps of the coordinates after the equivalence lines and the generators  ";
    EXPECT_NE(on.output.find(says + "-ON\n"), std::string::npos);
    EXPECT_NE(on.output.find(says + "-OFF\n"), std::string::npos);
    EXPECT_NE(output().find(" MAP COORD\n 1 -> 1 *1 ; 2 -> 2 *1 ; 3 -> 4 *1 ; 4 -> 3 *1 ; FROB 0\n"),
              std::string::npos)
        << output();
}

}  // namespace
