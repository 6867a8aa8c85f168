// End-to-end tests of the classification of 0/1 matrices (item 2) and of the
// classification of codes with group generators (choice 111): the program
// runs with piped input in a fresh directory, and its output files are
// checked against known designs and codes, against brute force over all
// column permutations, and by applying every printed generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::write_file;

using Rows = std::vector<std::string>;  // rows of digits
using Perm = std::vector<int>;          // p[1..N], p[0] unused

// Builds one input record: a header of "? ", row count, column count n, q and label, then one line
// per row. Here n is given apart from the rows, because a record without rows still has a column
// count in its header.
std::string record(int q, const std::string& label, const Rows& rows, int n) {
    std::string s = "? " + std::to_string(rows.size()) + " " + std::to_string(n) + " " + std::to_string(q) +
                    " " + label + "\n";
    for (const auto& r : rows) s += r + "\n";
    return s;
}
// Takes the column count from the first row, so the rows must have equal length. An empty row list
// gives a header with 0 columns.
std::string record(int q, const std::string& label, const Rows& rows) {
    return record(q, label, rows, rows.empty() ? 0 : static_cast<int>(rows[0].size()));
}

// Incidence matrix: one row per block, a 1 in the columns of its points.
Rows incidence(const std::vector<std::vector<int>>& blocks, int points) {
    // Points are numbered from 1 and must not exceed `points`, since p - 1 is used as a string
    // index without a check. Block {1, 2, 4} over 7 points becomes "1101000".
    Rows r;
    for (const auto& b : blocks) {
        std::string row(static_cast<std::size_t>(points), '0');
        for (int p : b) row[static_cast<std::size_t>(p - 1)] = '1';
        r.push_back(row);
    }
    return r;
}

// The blocks are the shifts {i, i+1, i+3} modulo 7, written with 7 in place of 0. Two points lie
// together in exactly one block, and the 7 blocks on 7 points give a square matrix, which the
// tests also use transposed.
Rows fano() {
    return incidence({{1, 2, 4}, {2, 3, 5}, {3, 4, 6}, {4, 5, 7}, {5, 6, 1}, {6, 7, 2}, {7, 1, 3}}, 7);
}
// Works on its by-value copy, so the caller's matrix stays as it is. Any character other than '1'
// turns into '1', which makes it fit for 0/1 rows only.
Rows complement(Rows r) {
    for (auto& row : r)
        for (char& c : row) c = c == '1' ? '0' : '1';
    return r;
}
// Reads r[0] for the width, so the matrix needs at least one row, and the rows must be equally
// long.
Rows transpose(const Rows& r) {
    Rows t(r[0].size(), std::string(r.size(), '0'));
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = 0; j < r[0].size(); ++j) t[j][i] = r[i][j];
    return t;
}
// The affine plane of order 3: point (x, y) is column 3x + y + 1.
Rows affine_plane() {
    std::vector<std::vector<int>> lines;
    // The nine lines y = mx + b modulo 3. For m = 1 and b = 2 the points (0,2), (1,0) and (2,1)
    // give the columns 3, 4 and 8.
    for (int m = 0; m < 3; ++m)
        for (int b = 0; b < 3; ++b) {
            std::vector<int> l;
            for (int x = 0; x < 3; ++x) l.push_back(3 * x + (m * x + b) % 3 + 1);
            lines.push_back(l);
        }
    // The three lines with constant x, which have no slope and so are not produced by the loop
    // above. They bring the matrix to 12 rows by 9 columns.
    for (int c = 0; c < 3; ++c) lines.push_back({3 * c + 1, 3 * c + 2, 3 * c + 3});
    return incidence(lines, 9);
}
// Edges by vertices of the Petersen graph (vertices: pairs of 1..5,
// adjacent when disjoint) and of K4.
Rows petersen() {
    // Pairs are stored in lexicographic order, and a vertex's number is its index plus 1: (1,2) is
    // vertex 1 and (4,5) is vertex 10. Vertex 1 is then joined to 8, 9 and 10, which are (3,4),
    // (3,5) and (4,5).
    std::vector<std::pair<int, int>> v;
    for (int a = 1; a <= 5; ++a)
        for (int b = a + 1; b <= 5; ++b) v.push_back({a, b});
    std::vector<std::vector<int>> edges;
    // Starting j after i enters an edge once. With 10 vertices of degree 3 that makes 15 rows.
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j)
            if (v[i].first != v[j].first && v[i].first != v[j].second && v[i].second != v[j].first &&
                v[i].second != v[j].second)
                edges.push_back({static_cast<int>(i + 1), static_cast<int>(j + 1)});
    return incidence(edges, 10);
}
Rows k4() { return incidence({{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, 4); }

// Returns an equivalent matrix: a single random column permutation is used for all rows, and the
// row order is shuffled as well. It advances the caller's generator, so adding or moving a call
// changes the data that later calls produce for the same seed.
Rows permuted(const Rows& r, std::mt19937& rng) {
    Rows out = r;
    std::vector<std::size_t> cols(r[0].size());
    std::iota(cols.begin(), cols.end(), 0);
    std::shuffle(cols.begin(), cols.end(), rng);
    std::shuffle(out.begin(), out.end(), rng);
    for (auto& row : out) {
        // The digits are written to a copy, because writing them into `row` itself would overwrite
        // entries that are still to be read.
        std::string moved = row;
        for (std::size_t j = 0; j < row.size(); ++j) moved[cols[j]] = row[j];
        row = moved;
    }
    return out;
}

// Column j of `r` moved to column p[j].
Rows apply_cols(const Rows& r, const Perm& p) {
    // p is 1-based while strings are 0-based, hence the two shifts by one. With p = {0, 2, 3, 1}
    // the row "100" becomes "010". Note the direction: p[j] is the target of column j, whereas the
    // maps printed by the program are read as sources.
    Rows out = r;
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = 1; j < p.size(); ++j) out[i][static_cast<std::size_t>(p[j] - 1)] = r[i][j - 1];
    return out;
}
Rows sorted(Rows r) {
    std::sort(r.begin(), r.end());
    return r;
}
// Compares the rows as multisets: their order does not matter, but a row that occurs twice must
// occur twice in both matrices.
bool same_rows(const Rows& a, const Rows& b) { return sorted(a) == sorted(b); }

// Brute force over all column permutations: the least sorted row list (the
// class of the matrix under row and column permutations) and the number of
// column permutations that keep the rows.
struct Brute {
    Rows canon;
    // At least 1 after a run of brute(), because the identity keeps the rows.
    long long group = 0;
};
// Tries all n! column permutations, so it suits only a handful of columns. Sorting the rows after
// each one removes the row order, and two matrices are equivalent exactly when their least sorted
// lists agree. For the rows 110 and 011 the group is 2: the identity and the exchange of columns 1
// and 3.
Brute brute(const Rows& r) {
    const int n = static_cast<int>(r[0].size());
    Perm p(static_cast<std::size_t>(n) + 1);
    // The identity is the lexicographically first arrangement, so the next_permutation loop below
    // meets every arrangement once before it returns false. Slot 0 stays outside the permuted
    // range and keeps its 0.
    std::iota(p.begin(), p.end(), 0);
    Brute b;
    const Rows s = sorted(r);
    bool first = true;
    do {
        const Rows x = sorted(apply_cols(r, p));
        // The flag is needed because an empty row list compares less than any filled one: without
        // it the initial empty `canon` would never be replaced.
        if (first || x < b.canon) b.canon = x, first = false;
        if (x == s) ++b.group;
    } while (std::next_permutation(p.begin() + 1, p.end()));
    return b;
}

// One record of an output file, or one equivalence block.
struct Item {
    // Tells which members are filled: a kept record uses head, label and rows, an equivalence
    // block uses num, stored, tr and map. Both can have a tail.
    bool equivalence = false;
    // The numbers that precede the label in the header line. In the matrix runs these are rows,
    // columns, q and the ordinal among the kept records.
    std::vector<long long> head;
    std::string label;
    Rows rows;
    // The lines that follow the item up to the next one, each with its newline put back. After the
    // last item this includes the closing lines of the file.
    std::string tail;
    // Input record number, ordinal of the kept record it matches, and the number printed after TR.
    // The -1 marks a value that was not read, since the tests expect 0 there.
    int num = 0, stored = 0, tr = -1;
    // 1-based like Perm, with map[0] = 0. Entry j names the column of the kept record that column
    // j of this record corresponds to.
    Perm map;
};

// Reads the output line by line with three cases: a "? " header opens a record, an equivalence
// line opens a block, and other lines go to the tail of the item before them. Lines ahead of the
// first item are dropped. Format errors in a block are reported through EXPECT, so parsing goes on
// after them.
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
                // Numbers count as header fields only until the first word that does not start
                // with a digit; from then on words join the label. "? 2 3 2 1  a   " gives head
                // {2, 3, 2, 1} and label "a". A test label must therefore begin with a non-digit.
                if (it.label.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
                    it.head.push_back(std::stoll(word));
                else
                    it.label += (it.label.empty() ? "" : " ") + word;
            }
            // The row count from the header decides how many lines are taken as rows, so a record
            // with 0 rows takes none and the next line is already tail.
            for (long long i = 0; i < it.head[0]; ++i) {
                std::getline(in, line);
                it.rows.push_back(line);
            }
            items.push_back(it);
        } else if (std::regex_match(line, mm, eq)) {
            Item it;
            it.equivalence = true;
            // The three numbers must be converted before the next getline: the match object holds
            // iterators into `line`, and reading a new line would invalidate them.
            it.num = std::stoi(mm[1]);
            it.stored = std::stoi(mm[2]);
            it.tr = std::stoi(mm[3]);
            std::getline(in, line);
            EXPECT_EQ(line, " PERM COL");
            std::getline(in, line);
            const std::regex pair(R"( (\d+) -> (\d+) ;)");
            // Fills the unused slot 0, so that the size of the map is the column number expected
            // next. The line " 1 -> 3 ; 2 -> 2 ; 3 -> 1 ;" yields {0, 3, 2, 1}, and an empty line,
            // as for a matrix without columns, yields {0}.
            it.map.push_back(0);
            for (std::sregex_iterator p(line.begin(), line.end(), pair), e; p != e; ++p) {
                // The left-hand numbers have to run 1, 2, 3 and so on without gaps, since only the
                // right-hand ones are stored.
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

bool is_permutation_of(const Perm& p, int n) {
    // Slot 0 is counted in the size but its value is not looked at. For n = 0 a map of one entry
    // passes, which is what parse() produces for an empty correspondence.
    if (static_cast<int>(p.size()) != n + 1) return false;
    std::vector<int> s(p.begin() + 1, p.end());
    std::sort(s.begin(), s.end());
    for (int i = 1; i <= n; ++i)
        if (s[static_cast<std::size_t>(i - 1)] != i) return false;
    return true;
}

// The column generators of a " |AUT|= ... Generator of |AUT| " block over
// 1..n.  A printed cycle (a1, a2, ..., ak) maps a(i+1) to a(i) and a1 to ak.
std::vector<Perm> generators(const std::string& tail, int n, unsigned long long* order) {
    std::vector<Perm> gens;
    // Matches the heading of the generator block only. The plain report line has two spaces after
    // the equals sign and no "Generator" word, so it cannot be taken for it.
    const std::regex headre(R"( \|AUT\|= (\d+) Generator of \|AUT\| )");
    std::smatch hm;
    EXPECT_TRUE(std::regex_search(tail, hm, headre)) << tail;
    // Without the heading there is nothing to read: the test is already marked as failed, `*order`
    // keeps the caller's value and the list is empty.
    if (hm.empty()) return gens;
    *order = std::stoull(hm[1]);
    const std::string block = tail.substr(static_cast<std::size_t>(hm.position(0) + hm.length(0)));
    // The line of equals signs closes the block. Cutting there keeps the text that follows from
    // being checked as generator lines.
    const std::size_t end = block.find(" =============\n");
    EXPECT_NE(end, std::string::npos);
    std::istringstream in(block.substr(0, end));
    std::string line;
    const std::regex genre(R"( - (\d+)   (.*))");
    const std::regex cycle(R"(\(([0-9,]+)\))");
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::smatch gm;
        EXPECT_TRUE(std::regex_match(line, gm, genre)) << line;
        if (gm.empty()) continue;
        // Generators are numbered from 1 without gaps, so the printed number must be one more than
        // the count collected so far.
        EXPECT_EQ(std::stoi(gm[1]), static_cast<int>(gens.size()) + 1);
        Perm p(static_cast<std::size_t>(n) + 1);
        // Points that no cycle mentions are fixed, so the permutation starts as the identity and
        // the cycles overwrite only their own points.
        std::iota(p.begin(), p.end(), 0);
        // A named copy is needed because the regex iterator below keeps pointing into this string
        // while it walks over the cycles.
        const std::string cyc = gm[2];
        for (std::sregex_iterator c(cyc.begin(), cyc.end(), cycle), e; c != e; ++c) {
            std::vector<int> a;
            std::stringstream ss((*c)[1]);
            std::string num;
            while (std::getline(ss, num, ',')) a.push_back(std::stoi(num));
            // For the cycle (1,2,3) this sets p[2] = 1 and p[3] = 2, and the line after the loop
            // closes it with p[1] = 3.
            for (std::size_t i = 0; i + 1 < a.size(); ++i) p[static_cast<std::size_t>(a[i + 1])] = a[i];
            p[static_cast<std::size_t>(a[0])] = a.back();
        }
        // Catches a point listed in two cycles or twice in one, which would leave some value
        // missing or doubled.
        EXPECT_TRUE(is_permutation_of(p, n)) << line;
        gens.push_back(p);
    }
    return gens;
}

// Order of the group generated by `gens` (by closure; stops at `cap`).
std::size_t closure(const std::vector<Perm>& gens, int n, std::size_t cap = 20000) {
    // Starts from the identity and multiplies each newly found element by each generator until
    // nothing new turns up. Inverses need not be added: in a finite group they are powers of the
    // generators.
    Perm id(static_cast<std::size_t>(n) + 1);
    std::iota(id.begin(), id.end(), 0);
    std::set<Perm> seen = {id};
    std::vector<Perm> todo = {id};
    // Once the cap is reached the result is no longer the group order, so a comparison with an
    // order is meaningful only below the cap. The largest group compared this way in the tests has
    // 1344 elements.
    while (!todo.empty() && seen.size() < cap) {
        const Perm x = todo.back();
        todo.pop_back();
        for (const Perm& g : gens) {
            Perm y(x.size());
            // Applies x first and then g. Index 0 maps to 0 throughout, so it takes no part in the
            // group.
            for (int i = 0; i <= n; ++i) y[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(x[static_cast<std::size_t>(i)])];
            // An element goes on the work list only when it is new, which is what makes the loop
            // end.
            if (seen.insert(y).second) todo.push_back(y);
        }
    }
    return seen.size();
}

// Adds nothing to its base; it gives the tests below a common suite name.
class MatrixRuns : public testsupport::ProgramFolder {};

// A classified file: records, their classes and the expected kept records.
struct Classified {
    // The dummy entry at index 0, matched by the -1 in `cls`, lets the record numbers printed by
    // the program serve directly as indices.
    std::vector<Rows> recs = {{}};  // 1-based
    std::vector<int> cls = {-1};
    std::string text;
    std::vector<int> firsts;        // record numbers of the kept ones
    std::map<int, int> ordinal_of;  // class -> ordinal among the kept
    // Appends a record to the input text and works out what the program should do with it: the
    // first record of a class is kept, later ones are reported as equivalent to it. Call it in the
    // order in which the records stand in the file.
    void add(const Rows& r, int c, const std::string& label) {
        recs.push_back(r);
        cls.push_back(c);
        // The line ahead of each record is not part of any record, so the tests also check that
        // the program passes over such text.
        text += "skipped text\n" + record(2, label, r);
        if (!ordinal_of.count(c)) {
            firsts.push_back(static_cast<int>(recs.size()) - 1);
            // Ordinals start at 1 and follow the order of first appearance, not the class numbers.
            // Classes arriving as 3, 0, 3, 1 get the ordinals 3 -> 1, 0 -> 2 and 1 -> 3.
            ordinal_of[c] = static_cast<int>(firsts.size());
        }
    }
};

// Checks an output file of the matrix run against the expected classes:
// kept records in input order with their rows, equivalence lines naming the
// kept matrix of the class with a column correspondence that carries the
// kept matrix onto this one.  Returns the kept items.
std::vector<Item> check_classes(const Classified& c, const std::string& out) {
    std::vector<Item> kept;
    int equivalences = 0;
    for (const Item& it : parse(out)) {
        if (!it.equivalence) {
            EXPECT_LT(kept.size(), c.firsts.size());
            // Stops before `firsts` is indexed past its end when the output holds more kept
            // records than there are classes; the EXPECT above has already recorded the failure.
            if (kept.size() >= c.firsts.size()) break;
            const Rows& r = c.recs[static_cast<std::size_t>(c.firsts[kept.size()])];
            kept.push_back(it);
            // The item has been pushed by now, so the size of `kept` is its 1-based ordinal, the
            // fourth number in the header.
            EXPECT_EQ(it.head, (std::vector<long long>{static_cast<long long>(r.size()),
                                                       static_cast<long long>(r[0].size()), 2,
                                                       static_cast<long long>(kept.size())}));
            EXPECT_EQ(it.rows, r);
            continue;
        }
        ++equivalences;
        EXPECT_EQ(it.tr, 0);
        const std::size_t num = static_cast<std::size_t>(it.num);
        // A record that opens its class must be printed as kept, so its number may not appear in
        // an equivalence line.
        EXPECT_EQ(std::find(c.firsts.begin(), c.firsts.end(), it.num), c.firsts.end()) << it.num;
        EXPECT_EQ(it.stored, c.ordinal_of.at(c.cls[num])) << it.num;
        const Rows& mine = c.recs[num];
        EXPECT_TRUE(is_permutation_of(it.map, static_cast<int>(mine[0].size()))) << it.num;
        // A wrong ordinal has failed above; skipping here keeps it from being used as an index
        // into `firsts`.
        if (it.stored < 1 || it.stored > static_cast<int>(c.firsts.size())) continue;
        // Column i of this matrix is column map[i] of the kept one.
        const Rows& k = c.recs[static_cast<std::size_t>(c.firsts[static_cast<std::size_t>(it.stored - 1)])];
        // Builds the record from the kept matrix by fetching column map[j] into column j, the
        // reverse direction of apply_cols(). Rows may still be in another order, so the comparison
        // ignores it.
        Rows moved = k;
        for (std::size_t i = 0; i < k.size(); ++i)
            for (std::size_t j = 1; j < it.map.size(); ++j)
                moved[i][j - 1] = k[i][static_cast<std::size_t>(it.map[j] - 1)];
        EXPECT_TRUE(same_rows(moved, mine)) << it.num;
    }
    EXPECT_EQ(kept.size(), c.firsts.size());
    // Every input record has to be accounted for, either as kept or as equivalent. The extra 1
    // taken off is the dummy entry at index 0.
    EXPECT_EQ(equivalences, static_cast<int>(c.recs.size()) - 1 - static_cast<int>(c.firsts.size()));
    return kept;
}

// Gives the program 17 shuffled records from five classes and expects one kept record for each
// class. Each kept record's generators are then tested in two ways: each must preserve the rows,
// and together they must generate a group of the known order, so neither a false nor a missing
// generator passes.
TEST_F(MatrixRuns, DesignsAndTheirPermutationsOneKeptPerClassWithCheckedGenerators) {
    std::mt19937 rng(2024);
    struct Design {
        const char* name;
        Rows rows;
        unsigned long long order;  // known order of the automorphism group
    };
    const std::vector<Design> designs = {
        {"fano", fano(), 168},
        {"fanocompl", complement(fano()), 168},
        {"ag23", affine_plane(), 432},
        {"petersen", petersen(), 120},
        {"k4", k4(), 24},
    };
    std::vector<std::pair<int, Rows>> all;
    for (std::size_t d = 0; d < designs.size(); ++d) {
        all.push_back({static_cast<int>(d), designs[d].rows});
        // Two permuted copies per design, so that each class has something to be found equivalent
        // to.
        for (int t = 0; t < 2; ++t) all.push_back({static_cast<int>(d), permuted(designs[d].rows, rng)});
    }
    // The Fano plane is self-dual, and so is its complement.
    all.push_back({0, permuted(transpose(fano()), rng)});
    all.push_back({1, transpose(complement(fano()))});
    // After this shuffle the kept record of a class may be the design itself, a permuted copy or a
    // transpose. The checks below therefore rely only on values that are the same for the whole
    // class.
    std::shuffle(all.begin(), all.end(), rng);
    Classified c;
    for (std::size_t r = 0; r < all.size(); ++r)
        c.add(all[r].second, all[r].first, std::string(designs[static_cast<std::size_t>(all[r].first)].name) + "_" +
                                               std::to_string(r + 1));

    input(c.text);
    // Matrices menu: column generators on, start, exit.
    const auto res = run("4\n3\n11\n12\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(std::regex_search(res.output, std::regex("\tChoose:END; ALL NONEQU 5\n==  Elapsed EQU time: \\d+\\.\\d\\ds     \n\n What to print in the output file for matrices\\? ")))
        << res.output.substr(0, 3000);
    const std::string out = output();
    // The expected ending is 19 characters long, newlines included; the number has to follow any
    // change of that text.
    EXPECT_EQ(out.substr(out.size() - 19), "\nEND; ALL NONEQU 5\n");
    const std::vector<Item> kept = check_classes(c, out);
    for (const Item& it : kept) {
        // Labels have the form name_number, so the part before the underscore leads back to the
        // design and its known order.
        const std::string name = it.label.substr(0, it.label.find('_'));
        const Design* d = nullptr;
        for (const Design& x : designs)
            if (name == x.name) d = &x;
        ASSERT_NE(d, nullptr) << it.label;
        EXPECT_NE(it.tail.find(" |AUT|=  " + std::to_string(d->order) + "   TRANS 0 \n"), std::string::npos)
            << it.label << it.tail;
        const int n = static_cast<int>(it.rows[0].size());
        unsigned long long order = 0;
        const std::vector<Perm> gens = generators(it.tail, n, &order);
        EXPECT_EQ(order, d->order);
        for (const Perm& g : gens) EXPECT_TRUE(same_rows(apply_cols(it.rows, g), it.rows)) << it.label;
        // All five orders, at most 432, lie far below the cap of closure(), so equality shows that
        // the full group is generated and not just a subgroup.
        EXPECT_EQ(closure(gens, n), d->order) << it.label;
        EXPECT_TRUE(std::regex_search(it.tail, std::regex("\n ==  Elapsed time: \\d+\\.\\d\\ds     \n"))) << it.tail;
    }
}

// Compares the program with brute() on 14 random matrices and a permuted copy of each. The sizes
// cycle through 2x3, 3x4 and 4x5, so at most 120 column permutations are tried per record.
// Expected classes come from the canonical forms, because two independent random matrices may
// happen to be equivalent.
TEST_F(MatrixRuns, SmallMatricesAgreeWithBruteForceOverAllColumnPermutations) {
    std::mt19937 rng(77);
    std::vector<Rows> bases;
    for (int b = 0; b < 14; ++b) {
        const int m = 2 + b % 3, n = 3 + b % 3;
        Rows r(static_cast<std::size_t>(m), std::string(static_cast<std::size_t>(n), '0'));
        for (auto& row : r)
            for (char& x : row) x = rng() % 3 == 0 ? '1' : '0';
        // Repeated rows and, below, repeated columns are forced because they are special cases for
        // a group count: exchanging two equal columns keeps the matrix and so counts as a
        // symmetry. The first matrix gets both.
        if (b % 4 == 0) r[1] = r[0];  // repeated rows
        if (b % 5 == 0)
            for (auto& row : r) row[1] = row[0];  // repeated columns
        bases.push_back(r);
    }
    std::vector<Rows> recs;
    for (const Rows& b : bases) {
        recs.push_back(b);
        recs.push_back(permuted(b, rng));
    }
    std::shuffle(recs.begin(), recs.end(), rng);
    std::map<Rows, int> class_of;
    Classified c;
    std::vector<long long> group_of;  // by class
    for (std::size_t r = 0; r < recs.size(); ++r) {
        const Brute b = brute(recs[r]);
        if (!class_of.count(b.canon)) {
            // Since C++17 the right side is evaluated before the map inserts the key, so the first
            // class gets number 0. This keeps the class number equal to the index of its entry in
            // `group_of`.
            class_of[b.canon] = static_cast<int>(class_of.size());
            group_of.push_back(b.group);
        }
        c.add(recs[r], class_of[b.canon], "m" + std::to_string(r + 1));
    }
    // Guards the test itself: there must be at least one equivalence to check. The permuted copies
    // ensure it.
    ASSERT_LT(c.firsts.size(), recs.size());
    input(c.text);
    const auto res = run("2\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find(" Calculate inequivalent matrices\nEND; ALL NONEQU " + std::to_string(c.firsts.size()) + "\n"),
              std::string::npos);
    const std::vector<Item> kept = check_classes(c, output());
    for (std::size_t i = 0; i < kept.size() && i < c.firsts.size(); ++i) {
        // The group order belongs to the class, so the value found for its first record is the one
        // to expect here.
        const int cls = c.cls[static_cast<std::size_t>(c.firsts[i])];
        EXPECT_NE(kept[i].tail.find(" |AUT|=  " + std::to_string(group_of[static_cast<std::size_t>(cls)]) + "   TRANS 0 \n"),
                  std::string::npos)
            << kept[i].label << kept[i].tail;
    }
}

// Runs the matrix choice on missing, empty and degenerate input, one case after another in the
// same folder. Where elapsed times are printed, the output is compared piece by piece instead of
// as a whole.
TEST_F(MatrixRuns, EdgeCases) {
    const std::string missing = "File with name RES_DIR0/EXAM do not exist";
    struct {
        const char* what;
        const char* file;          // null: no input file
        // The case with a missing file has an extra word before the 10 that leaves the menu, as
        // the program reads one after its message.
        std::string console;       // input after the choice of item 2
        std::string output;        // expected output file, or pieces of it
        bool exact;
        int status;
    } cases[] = {
        {"missing file", nullptr, "anyword\n10\n", "", true, 0},
        {"no records", "nothing here\n", "10\n", "END; ALL NONEQU 0\n", true, 0},
        {"identical matrices, additional information off",
         "? 2 3 2 a\n110\n011\n? 2 3 2 b\n110\n011\n", "10\n",
         "\n? 2 3 2 1  a   \n110\n011\n |AUT|=  2   TRANS 0 \n"
         "|\n 2 from input file  equivalent to ->> 1 from output file TR -0\n PERM COL\n"
         " 1 -> 1 ; 2 -> 2 ; 3 -> 3 ;\nEND; ALL NONEQU 1\n",
         false, 0},
        {"matrices without rows", "? 0 3 2 a\n? 0 3 2 b\n? 0 4 2 c\n", "10\n",
         "\n? 0 3 2 1  a   \n |AUT|=  6   TRANS 0 \n2*3 \n |"
         "\n 2 from input file  equivalent to ->> 1 from output file TR -0\n PERM COL\n"
         " 1 -> 1 ; 2 -> 2 ; 3 -> 3 ;\n\n? 0 4 2 2  c   \n |AUT|=  24   TRANS 0 \n|END; ALL NONEQU 2\n",
         false, 0},
        // A matrix without columns is one class of its own with the trivial
        // group; the records after it are read as usual.
        {"matrix without rows or columns",
         "? 1 2 2 a\n10\n? 0 0 2 empty\n? 1 2 2 after\n01\n? 0 0 2 again\n", "10\n",
         "\n? 1 2 2 1  a   \n10\n |AUT|=  1   TRANS 0 \n|\n? 0 0 2 2  empty   \n |AUT|=  1   TRANS 0 \n|"
         "\n 3 from input file  equivalent to ->> 1 from output file TR -0\n PERM COL\n 1 -> 2 ; 2 -> 1 ;\n|"
         "\n 4 from input file  equivalent to ->> 2 from output file TR -0\n PERM COL\n\n|END; ALL NONEQU 2\n",
         false, 0},
    };
    // Any order of cases works, because each one starts by removing the files of the one before.
    // Removing a file that is not there is no error for this function.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir + "/RES_DIR0/EXAM_r");
        std::filesystem::remove(dir + "/RES_DIR0/EXAM");
        std::filesystem::remove(dir + "/ERRORq.txt");
        if (c.file != nullptr) input(c.file);
        const auto res = run("2\n" + c.console);
        EXPECT_EQ(res.status, c.status);
        const std::string out = output();
        // With no input file the message must appear on the console and no output file may be
        // created, so there is nothing further to compare.
        if (c.file == nullptr) {
            EXPECT_NE(res.output.find(" Calculate inequivalent matrices\n" + missing + "====="), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM_r"));
            continue;
        }
        if (c.exact) {
            EXPECT_EQ(out, c.output);
            continue;
        }
        // Pieces separated by "|" appear in this order; the elapsed-time
        // lines lie between them.
        std::size_t at = 0;
        // The text is split at each bar, including those around AUT, so " |AUT|=  6" is looked up
        // as separate pieces. For the records without rows the expected orders are 3! = 6 and 4! =
        // 24, since any column permutation keeps an empty set of rows.
        std::stringstream pieces(c.output);
        std::string piece;
        while (std::getline(pieces, piece, '|')) {
            const std::size_t f = out.find(piece, at);
            EXPECT_NE(f, std::string::npos) << piece << "\nin\n" << out;
            // Searching on from the end of the last hit enforces the order of the pieces and keeps
            // one stretch of output from matching twice.
            if (f != std::string::npos) at = f + piece.size();
        }
        if (c.status == 0) {
            // The last piece must end exactly at the end of the file, so nothing may be printed
            // after it.
            EXPECT_EQ(at, out.size()) << out;
        }
    }
}

// After a run of item 1 with code items on and a code whose reduction made
// its columns stand for codewords, the matrix report still speaks only of
// the matrix and its columns.
TEST_F(MatrixRuns, ReportOfMatricesAfterACodeRun) {
    // m and m2 form one class and rep the second. Its single row of six 1s is kept by all column
    // permutations, hence the order 6! = 720 expected below.
    input("? 2 3 2 m\n110\n011\n? 2 3 2 m2\n011\n110\n? 1 6 2 rep\n111111\n");
    // Codes menu: rank, minimum distance, spectrum, generating set on; start
    // (item 1); then item 2 on the same file.
    const auto res = run("3\n2\n5\n6\n7\n15\n2\n10\n");
    EXPECT_EQ(res.status, 0);
    const std::string out = output();
    // Only the matrix run's output is left; the code run's had the items.
    for (const char* absent : {" k= ", " d= ", "Weight spectrum", "Generating set", "TRANS 1", "TR -1"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent << "\n" << out;
    std::size_t at = 0;
    for (const std::string piece : {"\n? 2 3 2 1  m   \n110\n011\n |AUT|=  2   TRANS 0 \n",
                                    "\n 2 from input file  equivalent to ->> 1 from output file TR -0\n PERM COL\n",
                                    "\n? 1 6 2 2  rep   \n111111\n |AUT|=  720   TRANS 0 \n", "END; ALL NONEQU 2\n"}) {
        const std::size_t f = out.find(piece, at);
        EXPECT_NE(f, std::string::npos) << piece << "\nin\n" << out;
        if (f != std::string::npos) at = f + piece.size();
    }
    // m2 is m with its rows exchanged: the identity or the exchange of the
    // outer columns carries one onto the other.
    EXPECT_TRUE(out.find(" PERM COL\n 1 -> 1 ; 2 -> 2 ; 3 -> 3 ;\n") != std::string::npos ||
                out.find(" PERM COL\n 1 -> 3 ; 2 -> 2 ; 3 -> 1 ;\n") != std::string::npos)
        << out;
}

// Shows that a code run on this record really prints the marker whose absence the test before
// checks. Without it, that check could pass although the code run had never reached the state in
// question.
TEST_F(MatrixRuns, CodeRunBeforeLeavesTheCodeColumnsForCodewords) {
    // The precondition of the test above: the repetition code's reduction
    // has its columns for codewords when real automorphisms are off.
    input("? 1 6 2 rep\n111111\n");
    const auto res = run("1\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(output().find("TRANS 1"), std::string::npos) << output();
}

// With 2s read as 0, a, b and c fall into one class and d into another: a has five 1s and d has
// six. The message is expected for matrices 1, 2 and 4 but not for 3, which has no 2 in it.
TEST_F(MatrixRuns, EntriesOtherThanZeroAndOneCountAsZero) {
    // a, its row-and-column permutation b, a with its 2s written as 0 (c),
    // and d, which differs from a where a has a 2.
    input("? 3 4 3 a\n1200\n0121\n2011\n"
          "? 3 4 3 b\n1102\n0010\n2101\n"
          "? 3 4 2 c\n1000\n0101\n0011\n"
          "? 3 4 3 d\n1100\n0121\n2011\n");
    const auto res = run("2\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find(" Calculate inequivalent matrices\n"
                              " Matrix 1: entries other than 0 and 1 are taken as 0\n"
                              " Matrix 2: entries other than 0 and 1 are taken as 0\n"
                              " Matrix 4: entries other than 0 and 1 are taken as 0\n"
                              "END; ALL NONEQU 2\n"),
              std::string::npos)
        << res.output;
    const std::vector<Item> items = parse(output());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].rows, (Rows{"1000", "0101", "0011"}));
    // The 3 from the input header is kept in the output although the rows are printed as 0 and 1.
    // Record c, declared with 2, still joins the class of a, so the declared value does not
    // separate classes.
    EXPECT_EQ(items[0].head, (std::vector<long long>{3, 4, 3, 1}));
    for (int i : {1, 2}) {
        EXPECT_TRUE(items[static_cast<std::size_t>(i)].equivalence);
        EXPECT_EQ(items[static_cast<std::size_t>(i)].num, i + 1);
        EXPECT_EQ(items[static_cast<std::size_t>(i)].stored, 1);
    }
    // b's column j is a's column map[j] (2s as 0).
    const Rows a = {"1000", "0101", "0011"}, b = {"1100", "0010", "0101"};
    Rows moved = a;
    // The second column of b and the fourth of a are the only ones with two 1s, so map[2] has to
    // be 4. The single-1 rows force map[3] = 1 in the same way.
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 1; j < items[1].map.size(); ++j)
            moved[i][j - 1] = a[i][static_cast<std::size_t>(items[1].map[j] - 1)];
    EXPECT_TRUE(same_rows(moved, b));
    EXPECT_EQ(items[3].rows, (Rows{"1100", "0101", "0011"}));
    EXPECT_EQ(items[3].head, (std::vector<long long>{3, 4, 3, 2}));
}

// ---------------------------------------------------------------------------
// The generators run.

struct Code {
    int q = 2;
    Rows rows;
    std::string label;
};

// Row i holds the 12 coefficients of g shifted by i places, which fills columns 1 to 23, and the
// last column is a parity check. g has seven 1s, so the parity digit is 1 and each row has weight
// 8.
Code golay() {
    const int g[12] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1};
    Code c;
    c.label = "golay";
    for (int i = 0; i < 12; ++i) {
        std::string r(24, '0');
        int par = 0;
        for (int j = 0; j < 12; ++j) r[static_cast<std::size_t>(i + j)] = static_cast<char>('0' + g[j]), par ^= g[j];
        r[23] = static_cast<char>('0' + par);
        c.rows.push_back(r);
    }
    return c;
}
// Adds two columns and one row that is 1 only there. Exchanging the two new columns is a further
// symmetry, which doubles the order: 2 * 244823040 = 489646080.
Code golay_plus_pair() {
    Code c = golay();
    c.label = "golaypair";
    for (auto& r : c.rows) r += "00";
    c.rows.push_back(std::string(24, '0') + "11");
    return c;
}

// Every codeword of a code over GF(q), q prime, as a digit string.
std::set<std::string> codewords(const Code& c) {
    std::set<std::string> words;
    const int q = c.q, k = static_cast<int>(c.rows.size());
    const std::size_t n = c.rows[0].size();
    long long total = 1;
    for (int i = 0; i < k; ++i) total *= q;
    // The base-q digits of t are the coefficients of the rows, so all q^k combinations are formed.
    // For the tetracode rows 1110 and 0121, t = 5 has the digits 2 and 1 and gives 2220 + 0121 =
    // 2011 modulo 3.
    for (long long t = 0; t < total; ++t) {
        std::string w(n, '0');
        long long x = t;
        for (int i = 0; i < k; ++i, x /= q) {
            const int f = static_cast<int>(x % q);
            for (std::size_t j = 0; j < n; ++j)
                w[j] = static_cast<char>('0' + (w[j] - '0' + f * (c.rows[static_cast<std::size_t>(i)][j] - '0')) % q);
        }
        words.insert(w);
    }
    return words;
}

// The image of `w` under coordinate j -> p[j] with scalars s[j] (GF(q), q prime).
std::string monomial(const std::string& w, const Perm& p, const std::vector<int>& s, int q) {
    // The scalar s[j] belongs to the source coordinate j, not to the target p[j]. Both arrays are
    // 1-based, and the product is reduced modulo q, so it remains a single digit.
    std::string out = w;
    for (std::size_t j = 1; j < p.size(); ++j)
        out[static_cast<std::size_t>(p[j] - 1)] = static_cast<char>('0' + (w[j - 1] - '0') * s[j] % q);
    return out;
}
// Testing the generating rows is enough: the map is linear, so if their images are codewords, the
// images of all codewords are. As the map is also invertible, the code is then mapped onto itself.
bool is_automorphism(const std::set<std::string>& words, const Code& c, const Perm& p, const std::vector<int>& s) {
    for (const auto& r : c.rows)
        if (!words.count(monomial(r, p, s, c.q))) return false;
    return true;
}

// Number of monomial maps (permutation and non-zero scalars) that keep the
// code, by brute force.
long long monomial_group(const Code& c) {
    const int n = static_cast<int>(c.rows[0].size()), q = c.q;
    const std::set<std::string> words = codewords(c);
    Perm p(static_cast<std::size_t>(n) + 1);
    std::iota(p.begin(), p.end(), 0);
    long long count = 0;
    long long scalings = 1;
    // There are (q-1)^n choices of scalars for each permutation. For q = 2 that is one, so plain
    // column permutations are counted; the tetracode needs 4! * 2^4 = 384 trials.
    for (int j = 0; j < n; ++j) scalings *= q - 1;
    do {
        for (long long t = 0; t < scalings; ++t) {
            std::vector<int> s(static_cast<std::size_t>(n) + 1, 1);
            long long x = t;
            // Reads t in base q-1 and adds 1 to each digit, so the scalars are never 0. For q = 2
            // the remainder is always 0 and each scalar is 1.
            for (int j = 1; j <= n; ++j, x /= q - 1) s[static_cast<std::size_t>(j)] = 1 + static_cast<int>(x % (q - 1));
            count += is_automorphism(words, c, p, s) ? 1 : 0;
        }
    } while (std::next_permutation(p.begin() + 1, p.end()));
    return count;
}

// Runs choice 111 on eight codes in six classes and compares the printed orders with known ones.
// Binary generators are applied to the code directly; for the short codes, order and generators
// are also confirmed by closure() and by counting monomial maps.
TEST_F(MatrixRuns, GeneratorsRunWritesEachNewCodeWithItsGroupAndGenerators) {
    const Code hamming{2, {"1000110", "0100101", "0010011", "0001111"}, "hamming"};
    const Code exthamming{2, {"11110000", "00111100", "00001111", "01010101"}, "exthamming"};
    const Code simplex{2, {"1110100", "0111010", "0011101"}, "simplex"};
    const Code tetra{3, {"1110", "0121"}, "tetracode"};
    // A column permutation of the Hamming code with its rows mixed; a
    // monomial image of the tetracode (column 1 times 2, columns 2 and 3
    // exchanged).
    Code hamming2 = hamming;
    hamming2.label = "hamming2";
    hamming2.rows = apply_cols(hamming.rows, Perm{0, 4, 7, 2, 1, 6, 5, 3});
    // Exchanging rows and adding one row to another leave the code unchanged but give a different
    // generator matrix, so the program has to recognise the code and not its rows.
    std::swap(hamming2.rows[0], hamming2.rows[2]);
    for (std::size_t j = 0; j < 7; ++j)
        hamming2.rows[1][j] = static_cast<char>('0' + ((hamming2.rows[1][j] - '0') ^ (hamming2.rows[0][j] - '0')));
    const Code tetra2{3, {"2110", "0211"}, "tetracode2"};
    const std::vector<Code> codes = {hamming, exthamming, hamming2, simplex, golay(), golay_plus_pair(), tetra, tetra2};
    std::string text;
    for (const Code& c : codes) text += record(c.q, c.label, c.rows);
    input(text);
    const auto res = run("111\n10\n");
    EXPECT_EQ(res.status, 0);
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n";
    EXPECT_TRUE(std::regex_search(res.output, std::regex("Choose:  Calculate inequivalent matricescirc\n== Start: " + stamp)))
        << res.output;
    EXPECT_TRUE(std::regex_search(res.output, std::regex("\n8  ne=6\n== End: " + stamp +
                                                         "==  Elapsed time: \\d+\\.\\d\\ds     \nokbokend=====")))
        << res.output;
    // The counts come once.
    EXPECT_EQ(res.output.find("  ne="), res.output.rfind("  ne=")) << res.output;

    const std::vector<Item> items = parse(output());
    ASSERT_EQ(items.size(), codes.size());
    // Positions 2 and 7 are left out: they hold hamming2 and tetracode2, which are equivalent to
    // earlier codes. The Hamming and simplex codes have equal length and equal order but differ in
    // dimension, so both are kept.
    const std::vector<int> keptidx = {0, 1, 3, 4, 5, 6};  // codes kept, in order
    const std::map<std::string, unsigned long long> known = {
        {"hamming", 168}, {"exthamming", 1344}, {"simplex", 168}, {"golay", 244823040ULL},
        {"golaypair", 489646080ULL}, {"tetracode", 48}};
    int kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const Code& c = codes[i];
        SCOPED_TRACE(c.label);
        if (c.label == "hamming2" || c.label == "tetracode2") {
            ASSERT_TRUE(it.equivalence);
            EXPECT_EQ(it.num, static_cast<int>(i + 1));
            // The kept ordinals are hamming 1, exthamming 2, simplex 3, golay 4, golaypair 5 and
            // tetracode 6.
            EXPECT_EQ(it.stored, c.label == "hamming2" ? 1 : 6);
            EXPECT_EQ(it.tr, 0);
            if (c.q == 2) {
                // Coordinate j of this code is coordinate map[j] of the kept one.
                ASSERT_TRUE(is_permutation_of(it.map, 7));
                const auto w2 = codewords(c);
                // Both codes have 16 words, and a column permutation sends different words to
                // different words, so finding all images in the second code proves that the map
                // carries one code onto the other.
                for (const std::string& x : codewords(hamming)) {
                    std::string y = x;
                    for (std::size_t j = 1; j <= 7; ++j) y[j - 1] = x[static_cast<std::size_t>(it.map[j] - 1)];
                    EXPECT_EQ(w2.count(y), 1u) << x;
                }
            }
            continue;
        }
        ASSERT_FALSE(it.equivalence);
        ++kept;
        EXPECT_EQ(keptidx[static_cast<std::size_t>(kept - 1)], static_cast<int>(i));
        EXPECT_EQ(it.rows, c.rows);
        ASSERT_EQ(it.head.size(), 6u);
        EXPECT_EQ(it.head[0], static_cast<long long>(c.rows.size()));
        EXPECT_EQ(it.head[1], static_cast<long long>(c.rows[0].size()));
        EXPECT_EQ(it.head[2], c.q);
        EXPECT_EQ(it.head[3], kept);
        const unsigned long long order = known.at(c.label);
        // Position 0 as the search limit makes this a prefix test: the group order must come
        // directly after the rows.
        EXPECT_EQ(it.tail.rfind("G= " + std::to_string(order) + " \n =============\n", 0), 0u) << it.tail;
        const int n = static_cast<int>(c.rows[0].size());
        const std::set<std::string> words = codewords(c);
        unsigned long long printed = 0;
        if (c.q == 2) {
            const std::vector<Perm> gens = generators(it.tail, n, &printed);
            EXPECT_EQ(printed, order);
            EXPECT_FALSE(gens.empty());
            const std::vector<int> ones(static_cast<std::size_t>(n) + 1, 1);
            for (const Perm& g : gens) EXPECT_TRUE(is_automorphism(words, c, g, ones));
            // The longer codes are left out because 24! permutations cannot be tried and their
            // groups are far larger than the cap of closure(). For them the printed order and the
            // individual generators are checked.
            if (n <= 8) {
                EXPECT_EQ(closure(gens, n), order);
                EXPECT_EQ(monomial_group(c), static_cast<long long>(order));
            }
            continue;
        }
        // Over GF(3) the generators move the 2(q-1) = 4 columns of each
        // coordinate as a block; the block map with suitable scalars must be
        // a monomial automorphism.
        const int W = 4;
        const std::vector<Perm> gens = generators(it.tail, n * W, &printed);
        EXPECT_EQ(printed, order);
        EXPECT_EQ(closure(gens, n * W), order);
        EXPECT_EQ(monomial_group(c), static_cast<long long>(order));
        for (const Perm& g : gens) {
            Perm p(static_cast<std::size_t>(n) + 1, 0);
            for (int col = 1; col <= n * W; ++col) {
                // Columns 1 to 4 belong to coordinate 1, 5 to 8 to coordinate 2, and so on: column
                // 8 gives 7 / 4 + 1 = 2.
                const int from = (col - 1) / W + 1, to = (g[static_cast<std::size_t>(col)] - 1) / W + 1;
                // 0 means not set yet. The first column of a block fixes the target coordinate,
                // and the other three must then agree with it, otherwise the generator would tear
                // the block apart.
                if (p[static_cast<std::size_t>(from)] == 0) p[static_cast<std::size_t>(from)] = to;
                EXPECT_EQ(p[static_cast<std::size_t>(from)], to) << col;
            }
            ASSERT_TRUE(is_permutation_of(p, n));
            bool found = false;
            // The generator alone gives no scalars here, so all 2^4 = 16 choices of 1 or 2 for the
            // four coordinates are tried; bit j-1 of t decides s[j].
            for (int t = 0; t < 16 && !found; ++t) {
                std::vector<int> s(static_cast<std::size_t>(n) + 1, 1);
                for (int j = 1; j <= n; ++j) s[static_cast<std::size_t>(j)] = 1 + ((t >> (j - 1)) & 1);
                found = is_automorphism(words, c, p, s);
            }
            EXPECT_TRUE(found);
        }
    }
    EXPECT_EQ(kept, 6);
}

// Dimension 13 with length 78 (six times the dimension or more) and with
// length 26: both ways of finding the generating codewords.
TEST_F(MatrixRuns, GeneratorsRunOnCodesOfLargerDimensionAndTheirPermutations) {
    std::mt19937 rng(31);
    std::vector<Code> codes;
    for (const int n : {78, 26}) {
        Code c;
        c.label = "random" + std::to_string(n);
        for (int i = 0; i < 13; ++i) {
            std::string r(static_cast<std::size_t>(n), '0');
            for (char& x : r) x = rng() % 2 == 1 ? '1' : '0';
            // Must come after the random fill, as it overwrites the first 13 digits. Independent
            // rows make the dimension exactly 13, which the choice between the two lengths depends
            // on.
            r[static_cast<std::size_t>(i)] = '1';  // full rank: an identity in front
            for (int j = 0; j < 13; ++j)
                if (j != i) r[static_cast<std::size_t>(j)] = '0';
            c.rows.push_back(r);
        }
        Code t = c;
        t.label = "moved" + std::to_string(n);
        Perm p(static_cast<std::size_t>(n) + 1);
        std::iota(p.begin(), p.end(), 0);
        // Starts at the second entry so that the unused slot 0 stays in place and p remains a
        // valid 1-based permutation.
        std::shuffle(p.begin() + 1, p.end(), rng);
        t.rows = apply_cols(c.rows, p);
        // Adds row 6 to row 1, which keeps the code but makes the generator matrix differ by more
        // than a column permutation.
        for (std::size_t j = 0; j < t.rows[0].size(); ++j)
            t.rows[0][j] = static_cast<char>('0' + ((t.rows[0][j] - '0') ^ (t.rows[5][j] - '0')));
        codes.push_back(c);
        codes.push_back(t);
    }
    std::string text;
    for (const Code& c : codes) text += record(2, c.label, c.rows);
    input(text);
    const auto res = run("111\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find("\n4  ne=2\n== End: "), std::string::npos) << res.output;
    EXPECT_EQ(res.output.find("  ne="), res.output.rfind("  ne=")) << res.output;
    const std::vector<Item> items = parse(output());
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Code& c = codes[i];
        SCOPED_TRACE(c.label);
        const int n = static_cast<int>(c.rows[0].size());
        const std::set<std::string> words = codewords(c);
        // Codes were added in pairs, so even indices are the originals, expected as kept, and odd
        // ones their moved copies, expected as equivalent to kept record i / 2 + 1.
        if (i % 2 == 0) {
            ASSERT_FALSE(items[i].equivalence);
            EXPECT_EQ(items[i].rows, c.rows);
            unsigned long long order = 0;
            const std::vector<Perm> gens = generators(items[i].tail, n, &order);
            // No order is known in advance for a random code, so the two places where the program
            // prints it are compared with each other. The generator list may be empty here, as the
            // group can be trivial.
            EXPECT_NE(items[i].tail.find("G= " + std::to_string(order) + " \n"), std::string::npos);
            const std::vector<int> ones(static_cast<std::size_t>(n) + 1, 1);
            for (const Perm& g : gens) EXPECT_TRUE(is_automorphism(words, c, g, ones));
            continue;
        }
        ASSERT_TRUE(items[i].equivalence);
        EXPECT_EQ(items[i].num, static_cast<int>(i + 1));
        EXPECT_EQ(items[i].stored, static_cast<int>(i / 2 + 1));
        ASSERT_TRUE(is_permutation_of(items[i].map, n));
        // Goes through all 2^13 = 8192 words of the original and looks up each image in the moved
        // copy.
        for (const std::string& x : codewords(codes[i - 1])) {
            std::string y = x;
            for (std::size_t j = 1; j <= static_cast<std::size_t>(n); ++j)
                y[j - 1] = x[static_cast<std::size_t>(items[i].map[j] - 1)];
            EXPECT_EQ(words.count(y), 1u);
        }
    }
}

// The start line is still printed before the message about the file, and no output file may be
// left behind. As in the matrix run, one word is consumed before the menu reads the 10.
TEST_F(MatrixRuns, GeneratorsRunOnAMissingFile) {
    const auto res = run("111\nanyword\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(std::regex_search(res.output, std::regex("Choose:  Calculate inequivalent matricescirc\n== Start: "
                                                         "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
                                                         "File with name RES_DIR0/EXAM do not exist=====")))
        << res.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/RES_DIR0/EXAM_r"));
}

}  // namespace
