// The C++ library against oracles that cannot share its faults: codes with
// known groups and spectra, random monomial (and field) transforms that
// must reach the same canonical form, brute force over every monomial map
// of small codes, and the command line on the same bad input.
#include "equivalence/equivalence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/galois_field.h"
#include "support/test_support.h"

namespace {

using equivalence::Code;
using equivalence::MonomialMap;
using testsupport::Gf;

Code code_of(int q, const std::vector<std::vector<int>>& rows, const std::string& label = "") {
    Code c;
    c.q = q;
    c.rows = static_cast<int>(rows.size());
    c.length = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const auto& r : rows) c.entries.insert(c.entries.end(), r.begin(), r.end());
    c.label = label;
    return c;
}

// Rows of the cyclic code with generator polynomial g (coefficients from
// the constant term), length n, and the code extended by a parity column.
std::vector<std::vector<int>> cyclic(const std::vector<int>& g, int n) {
    std::vector<std::vector<int>> rows;
    const int k = n - static_cast<int>(g.size()) + 1;
    for (int s = 0; s < k; ++s) {
        std::vector<int> r(static_cast<std::size_t>(n), 0);
        for (std::size_t i = 0; i < g.size(); ++i) r[s + i] = g[i];
        rows.push_back(r);
    }
    return rows;
}
std::vector<std::vector<int>> extended(std::vector<std::vector<int>> rows, int q) {
    for (auto& r : rows) {
        int s = 0;
        for (int x : r) s += x;
        r.push_back((q - s % q) % q);
    }
    return rows;
}

Code hamming7() { return code_of(2, cyclic({1, 1, 0, 1}, 7), "hamming"); }
Code golay24() { return code_of(2, extended(cyclic({1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1}, 23), 2), "golay"); }
Code ternary_golay12() { return code_of(3, extended(cyclic({2, 0, 1, 2, 1, 1}, 11), 3), "ternary golay"); }
// The hexacode over GF(4) (w = 2, w^2 = 3).
Code hexacode() { return code_of(4, {{1, 0, 0, 1, 2, 2}, {0, 1, 0, 2, 1, 2}, {0, 0, 1, 2, 2, 1}}, "hexacode"); }

// All codewords of a code (q^rows of them, repeats included).
std::set<std::vector<int>> codewords(const Code& c, const Gf& f) {
    std::set<std::vector<int>> words;
    std::vector<int> coef(static_cast<std::size_t>(c.rows), 0);
    for (;;) {
        std::vector<int> w(static_cast<std::size_t>(c.length), 0);
        for (int r = 0; r < c.rows; ++r)
            for (int j = 0; j < c.length; ++j) w[j] = f.add[w[j]][f.mul[coef[r]][c.at(r, j)]];
        words.insert(w);
        int r = 0;
        while (r < c.rows && ++coef[r] == c.q) coef[r++] = 0;
        if (r == c.rows) break;
    }
    return words;
}

std::vector<int> image(const MonomialMap& m, const std::vector<int>& w, const Gf& f) {
    std::vector<int> out(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) out[m.perm[i]] = f.mul[m.scale[i]][f.frob(w[i], m.frobenius)];
    return out;
}

// Whether a map takes every codeword of a into b (computed here, not by the
// library).
bool maps_onto(const MonomialMap& m, const Code& a, const Code& b) {
    const Gf f(a.q);
    const auto wa = codewords(a, f), wb = codewords(b, f);
    if (wa.size() != wb.size()) return false;
    for (const auto& w : wa)
        if (!wb.count(image(m, w, f))) return false;
    return true;
}

// A random map and a random recombination of rows of the image.
MonomialMap random_map(int n, int q, std::mt19937& rng) {
    const Gf f(q);
    MonomialMap m;
    m.perm.resize(static_cast<std::size_t>(n));
    std::iota(m.perm.begin(), m.perm.end(), 0);
    std::shuffle(m.perm.begin(), m.perm.end(), rng);
    for (int i = 0; i < n; ++i) m.scale.push_back(1 + static_cast<int>(rng() % (q - 1)));
    m.frobenius = static_cast<int>(rng() % f.e);
    return m;
}
Code transformed(const Code& c, std::mt19937& rng, MonomialMap* used = nullptr) {
    const Gf f(c.q);
    const MonomialMap m = random_map(c.length, c.q, rng);
    if (used) *used = m;
    Code out = c;
    for (int r = 0; r < c.rows; ++r) {
        std::vector<int> row(c.entries.begin() + r * c.length, c.entries.begin() + (r + 1) * c.length);
        const std::vector<int> moved = image(m, row, f);
        std::copy(moved.begin(), moved.end(), out.entries.begin() + r * c.length);
    }
    // Rows replaced by invertible combinations (row r += a * row r+1), then
    // taken in reverse order.
    for (int r = 0; r + 1 < out.rows; ++r) {
        const int a = static_cast<int>(rng() % c.q);
        for (int j = 0; j < c.length; ++j)
            out.entries[r * c.length + j] = f.add[out.at(r, j)][f.mul[a][out.at(r + 1, j)]];
    }
    Code reversed = out;
    for (int r = 0; r < out.rows; ++r)
        std::copy(out.entries.begin() + r * c.length, out.entries.begin() + (r + 1) * c.length,
                  reversed.entries.begin() + (out.rows - 1 - r) * c.length);
    return reversed;
}

Code random_code(int q, int k, int n, std::mt19937& rng) {
    Code c;
    c.q = q;
    c.rows = k;
    c.length = n;
    for (int i = 0; i < k * n; ++i) c.entries.push_back(static_cast<int>(rng() % q));
    return c;
}

// Every monomial (and field) map of a small code that fixes it.
long long brute_force_order(const Code& c) {
    const Gf f(c.q);
    const auto words = codewords(c, f);
    std::vector<int> perm(static_cast<std::size_t>(c.length));
    std::iota(perm.begin(), perm.end(), 0);
    long long count = 0;
    do {
        std::vector<int> scale(static_cast<std::size_t>(c.length), 1);
        for (;;) {
            for (int t = 0; t < f.e; ++t) {
                MonomialMap m{perm, scale, t};
                bool fixes = true;
                for (const auto& w : words)
                    if (!words.count(image(m, w, f))) {
                        fixes = false;
                        break;
                    }
                if (fixes) ++count;
            }
            int i = 0;
            while (i < c.length && ++scale[i] == c.q) scale[i++] = 1;
            if (i == c.length) break;
        }
    } while (std::next_permutation(perm.begin(), perm.end()));
    return count;
}

// The number of elements of the group the maps generate, by closure.
long long closure_size(const std::vector<MonomialMap>& gens, int n, int q) {
    std::vector<testsupport::TestMap> maps;
    for (const MonomialMap& g : gens) maps.push_back({g.perm, g.scale, g.frobenius});
    return testsupport::closure_size(maps, n, Gf(q));
}

TEST(Library, KnownCodes) {
    struct Case {
        Code code;
        const char* order;
        int d;
        std::vector<std::string> spectrum;  // non-zero weights only: "w:count"
    };
    const Case cases[] = {
        {hamming7(), "168", 3, {"0:1", "3:7", "4:7", "7:1"}},
        {golay24(), "244823040", 8, {"0:1", "8:759", "12:2576", "16:759", "24:1"}},
        {ternary_golay12(), "190080", 6, {"0:1", "6:264", "9:440", "12:24"}},
        {hexacode(), "2160", 4, {"0:1", "4:45", "6:18"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.label);
        const auto group = equivalence::automorphism_group(c.code);
        ASSERT_TRUE(group.ok()) << group.error;
        EXPECT_EQ(group.value.order, c.order);
        for (const MonomialMap& g : group.value.generators) EXPECT_TRUE(maps_onto(g, c.code, c.code));
        const auto d = equivalence::min_distance(c.code);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.value, c.d);
        const auto counts = equivalence::weight_distribution(c.code);
        ASSERT_TRUE(counts.ok());
        std::vector<std::string> nonzero;
        for (std::size_t w = 0; w < counts.value.size(); ++w)
            if (counts.value[w] != "0") nonzero.push_back(std::to_string(w) + ":" + counts.value[w]);
        EXPECT_EQ(nonzero, c.spectrum);
        // One orbit: all four groups are transitive on the coordinates.
        EXPECT_EQ(group.value.orbits.size(), 1u);
    }
    // The hexacode's generators make the whole group.
    const auto hex = equivalence::automorphism_group(hexacode());
    EXPECT_EQ(closure_size(hex.value.generators, 6, 4), 2160);
}

// The binary extended quadratic residue code of p + 1 coordinates.
Code extended_qr(int p) { return code_of(2, testsupport::extended_qr(p), "xqr" + std::to_string(p + 1)); }

// Whether the image of every row of a lies in the row space of b, which
// has the dimension of a: the map takes a onto b (rank tests, for codes too
// large to list their words).
bool rows_map_onto(const MonomialMap& m, const Code& a, const Code& b) {
    const Gf f(a.q);
    std::vector<std::vector<int>> rb;
    for (int r = 0; r < b.rows; ++r)
        rb.emplace_back(b.entries.begin() + r * b.length, b.entries.begin() + (r + 1) * b.length);
    for (int r = 0; r < a.rows; ++r) {
        const std::vector<int> row(a.entries.begin() + r * a.length, a.entries.begin() + (r + 1) * a.length);
        if (!testsupport::in_row_space(rb, image(m, row, f), f)) return false;
    }
    return testsupport::rank(rb, f) == a.rows;
}

// The extended quadratic residue codes of primes p other than 7 and 23
// have the group PSL(2, p), of order p (p^2 - 1) / 2, transitive on the
// coordinates: lengths 18 to 98, among them self-dual ones (p = -1 mod 8)
// and ones that are not (p = 1 mod 8).  A transformed copy has the same
// canonical form (up to length 74).  (Lengths 90 to 128 take minutes:
// `make longtest`.)
TEST(Library, ExtendedQuadraticResidueCodesHaveTheirGroups) {
    std::mt19937 rng(104);
    for (int p : {17, 31, 41, 47, 71, 73, 79, 97}) {
        const Code c = extended_qr(p);
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.rows, (p + 1) / 2);
        const auto group = equivalence::automorphism_group(c);
        ASSERT_TRUE(group.ok()) << group.error;
        EXPECT_EQ(group.value.order, std::to_string(static_cast<long long>(p) * (p * p - 1) / 2));
        EXPECT_EQ(group.value.orbits.size(), 1u);
        for (const MonomialMap& g : group.value.generators) EXPECT_TRUE(rows_map_onto(g, c, c));
        if (p > 73) continue;  // the longer ones: the group alone (a form takes seconds)
        MonomialMap used;
        const Code t = transformed(c, rng, &used);
        const auto fc = equivalence::canonical_form(c), ft = equivalence::canonical_form(t);
        ASSERT_TRUE(fc.ok() && ft.ok());
        EXPECT_EQ(fc.value.matrix.entries, ft.value.matrix.entries);
        EXPECT_TRUE(rows_map_onto(ft.value.to_canonical, t, fc.value.matrix));
    }
}

// The canonical forms of this version, by their hashes.  Users keep these
// (listings, databases of hashes): a change that alters one alters the
// canonical form of every code like it, and must be made as a decision of
// its own, said in the README, with these values renewed.  The codes: the
// known ones above, random codes over GF(2), GF(7) and GF(8) drawn from
// fixed seeds, and a random binary [128,64] code, which takes the way of
// the projection.
TEST(Library, CanonicalFormsOfThisVersionStayAsTheyAre) {
    auto random_code = [](int q, int k, int n, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<std::vector<int>> rows(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(n)));
        for (auto& r : rows)
            for (int& x : r) x = static_cast<int>(rng() % static_cast<uint32_t>(q));
        return code_of(q, rows, "random");
    };
    const std::pair<Code, const char*> cases[] = {
        {hamming7(), "86bde48a2ecd04d7"},
        {golay24(), "fc4225be0772cda5"},
        {ternary_golay12(), "29de7bebf1a6f2ef"},
        {hexacode(), "bae6f25d74c735a2"},
        {random_code(2, 10, 20, 1), "8390fd9d398014a0"},
        {random_code(7, 4, 9, 2), "e0889b8ce029d770"},
        {random_code(8, 3, 8, 3), "dc0062ce8f2420b2"},
        {random_code(2, 64, 128, 4), "2f05ffa9d6385c80"},
    };
    for (const auto& [code, hash] : cases) {
        const auto form = equivalence::canonical_form(code);
        ASSERT_TRUE(form.ok()) << form.error;
        EXPECT_EQ(form.value.hash, hash) << code.label;
    }
}

// Random codes over every kind of field and random transforms of them:
// one canonical form, a checked map each way, and the group order of brute
// force over every monomial map for small lengths.
TEST(Library, TransformsReachTheSameFormAndMapsAreChecked) {
    std::mt19937 rng(20261216);
    for (int q : {2, 3, 4, 5, 7, 8, 9, 16, 25, 27}) {
        for (int trial = 0; trial < 6; ++trial) {
            const int n = 4 + static_cast<int>(rng() % 5), k = 1 + static_cast<int>(rng() % 3);
            const Code a = random_code(q, k, n, rng);
            const Code b = transformed(a, rng);
            SCOPED_TRACE("q=" + std::to_string(q) + " trial " + std::to_string(trial));
            const auto fa = equivalence::canonical_form(a), fb = equivalence::canonical_form(b);
            ASSERT_TRUE(fa.ok() && fb.ok());
            EXPECT_EQ(fa.value.matrix.entries, fb.value.matrix.entries);
            EXPECT_EQ(fa.value.hash, fb.value.hash);
            EXPECT_TRUE(maps_onto(fa.value.to_canonical, a, fa.value.matrix));
            const auto m = equivalence::equivalent(a, b);
            ASSERT_TRUE(m.ok() && m.value.has_value());
            EXPECT_TRUE(maps_onto(*m.value, a, b));
            if (n <= 6 && (q <= 4 || (n <= 5 && q <= 9))) {
                const auto g = equivalence::automorphism_group(a);
                EXPECT_EQ(g.value.order, std::to_string(brute_force_order(a)));
                for (const MonomialMap& x : g.value.generators) EXPECT_TRUE(maps_onto(x, a, a));
                EXPECT_EQ(std::to_string(closure_size(g.value.generators, n, q)), g.value.order);
            }
        }
    }
}

// Longer codes over GF(5) and GF(7), as long as the way through the
// codewords takes them in a second or so ([40,20] over GF(5), [32,16] over
// GF(7)): random monomial transforms reach the same form by a checked map,
// and a code with one entry changed is another class.
TEST(Library, LongerCodesOverGF5AndGF7KeepTheirClasses) {
    std::mt19937 rng(20270104);
    for (auto [q, n] : std::vector<std::pair<int, int>>{{5, 40}, {7, 32}}) {
        for (int trial = 0; trial < 2; ++trial) {
            SCOPED_TRACE("q=" + std::to_string(q) + " trial " + std::to_string(trial));
            const Code a = random_code(q, n / 2, n, rng);
            const Code b = transformed(a, rng);
            const auto fa = equivalence::canonical_form(a), fb = equivalence::canonical_form(b);
            ASSERT_TRUE(fa.ok() && fb.ok());
            EXPECT_EQ(fa.value.matrix.entries, fb.value.matrix.entries);
            EXPECT_EQ(fa.value.hash, fb.value.hash);
            const auto m = equivalence::equivalent(a, b);
            ASSERT_TRUE(m.ok() && m.value.has_value());
            EXPECT_TRUE(equivalence::same_code(equivalence::apply(*m.value, a), b).value);
            Code c = a;
            c.entries[static_cast<std::size_t>(rng() % c.entries.size())] += 1;
            for (int& x : c.entries) x %= q;
            const auto fc = equivalence::canonical_form(c);
            ASSERT_TRUE(fc.ok());
            const bool same = fc.value.hash == fa.value.hash;
            EXPECT_EQ(same, equivalence::equivalent(a, c).value.has_value());
            EXPECT_FALSE(same);
        }
    }
}

// Codes that differ: a changed entry that changes the weight distribution
// gives two classes; classify agrees with pairwise comparison and gives the
// same answer with one and with three workers.
TEST(Library, ClassifyGroupsExactlyTheEquivalentCodes) {
    std::mt19937 rng(7);
    std::vector<Code> codes;
    for (int q : {2, 3, 4, 5, 8}) {
        const Code a = random_code(q, 3, 8, rng);
        codes.push_back(a);
        codes.push_back(transformed(a, rng));
        Code c = a;
        c.entries[0] = (c.entries[0] + 1) % q;
        const auto sa = equivalence::weight_distribution(a), sc = equivalence::weight_distribution(c);
        if (sa.value != sc.value) codes.push_back(c);
        codes.push_back(transformed(a, rng));
    }
    const auto one = equivalence::classify(codes, 1);
    const auto three = equivalence::classify(codes, 3);
    ASSERT_TRUE(one.ok() && three.ok());
    EXPECT_EQ(one.value.class_of, three.value.class_of);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int first = one.value.class_of[i];
        EXPECT_TRUE(maps_onto(one.value.to_class[i], codes[i], codes[first]));
        for (std::size_t j = 0; j < i; ++j) {
            const auto e = equivalence::equivalent(codes[i], codes[j]);
            EXPECT_EQ(e.value.has_value(), one.value.class_of[j] == first) << i << " " << j;
        }
    }
    int classes = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) classes += one.value.class_of[i] == static_cast<int>(i);
    EXPECT_EQ(one.value.classes, classes);
}

// Many threads call the library at once and agree with one thread.
TEST(Library, CallsFromManyThreads) {
    std::mt19937 rng(3);
    std::vector<Code> codes;
    for (int i = 0; i < 24; ++i) codes.push_back(random_code(i % 2 ? 4 : 3, 3, 9, rng));
    std::vector<std::string> alone, together(codes.size());
    for (const Code& c : codes) alone.push_back(equivalence::canonical_form(c).value.hash);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            equivalence::Workspace ws;
            for (std::size_t i = t; i < codes.size(); i += 4)
                together[i] = equivalence::canonical_form(codes[i], ws).value.hash;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(alone, together);
}

// Bad input: the command line's lines, and no end of the program.
TEST(Library, BadInputGivesTheCommandLinesMessages) {
    Code bad_q = hamming7();
    bad_q.q = 6;
    Code bad_entry = code_of(3, {{0, 1, 2}, {1, 3, 0}});
    Code short_entries = code_of(2, {{0, 1, 1}});
    short_entries.entries.pop_back();
    Code huge = code_of(2, {});
    huge.rows = 100001;
    huge.length = 5;
    const struct {
        Code code;
        std::string error;
    } cases[] = {
        {bad_q, "the field size q=6 is not supported; use 2, a prime below 64, or 4, 8, 9, 16, 25, 27, 32, 49, 64"},
        {bad_entry, "row 2, entry 2 is not below q=3"},
        {short_entries, "the matrix has 2 entries; 1 rows of 3 need 3"},
        {huge, "code record with m=100001 rows and n=5 columns is refused: rows and columns must lie in 0..100000, "
               "at most 100000000 entries, and rows need columns"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equivalence::canonical_form(c.code).error, c.error);
        EXPECT_EQ(equivalence::automorphism_group(c.code).error, c.error);
        EXPECT_EQ(equivalence::min_distance(c.code).error, c.error);
        EXPECT_EQ(equivalence::equivalent(hamming7(), c.code).error, c.error);
        EXPECT_EQ(equivalence::classify({hamming7(), c.code}).error, "code 2: " + c.error);
    }
    // A file the command line refuses: the same line it prints.
    testsupport::write_file("bad.txt", "? 1 4 2 first\n0110\n? 2 3 5 second\n012\n0x1\n");
    const auto read = equivalence::read_code_file("bad.txt");
    EXPECT_EQ(read.error, "In bad.txt, record 2 \"second\", line 5: row 2, column 2: 'x' is not a digit below q=5");
    const auto cli = testsupport::run_shell(".", "'" EQ_PROGRAM "' distance bad.txt -o bad.out");
    EXPECT_EQ(cli.err, "equivalence: " + read.error + "\n");
    EXPECT_EQ(equivalence::read_code_file("missing.txt").error, "the input file missing.txt does not exist");
    std::filesystem::create_directories("folder");
    EXPECT_EQ(equivalence::read_code_file("folder").error, "the input file folder cannot be read (Is a directory)");
    // A map that does not fit gives the empty code.
    MonomialMap bad{{0, 0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1, 1}, 0};
    EXPECT_EQ(equivalence::apply(bad, hamming7()).length, 0);
    // Text in the same format.
    const auto text = equivalence::read_codes("? 2 3 3 t\n012\n120\n? 1 2 4\n23\n");
    ASSERT_TRUE(text.ok()) << text.error;
    ASSERT_EQ(text.value.size(), 2u);
    EXPECT_EQ(text.value[0].label, "t");
    EXPECT_EQ(text.value[1].entries, (std::vector<int>{2, 3}));
    EXPECT_EQ(equivalence::read_codes("? 1 2 7\n19\n").error,
              "In the text, record 1, line 2: row 1, column 2: '9' is not a digit below q=7");
}

}  // namespace
