#include "canon/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "canon/printers.h"
#include "canon/refine.h"
#include "canon_fixture.h"
#include "records/fatal.h"
#include "support/test_support.h"

using namespace canontest;

namespace {

uint64_t factorial(int n) {
    uint64_t f = 1;
    for (int i = 2; i <= n; ++i) f *= static_cast<uint64_t>(i);
    return f;
}

// Incidence of points and lines of the projective plane over GF(p), p prime.
Matrix projective_plane(int p) {
    std::vector<std::array<int, 3>> pts;
    for (int x = 0; x < p; ++x)
        for (int y = 0; y < p; ++y) pts.push_back({x, y, 1});
    for (int x = 0; x < p; ++x) pts.push_back({x, 1, 0});
    pts.push_back({1, 0, 0});
    Matrix a(pts.size(), std::vector<int>(pts.size()));
    for (size_t l = 0; l < pts.size(); ++l)
        for (size_t q = 0; q < pts.size(); ++q) {
            int d = 0;
            for (int k = 0; k < 3; ++k) d += pts[l][k] * pts[q][k];
            a[l][q] = d % p == 0 ? 1 : 0;
        }
    return a;
}

// Blocks of four columns whose group is the Klein four-group acting
// regularly: rows {1,2},{3,4} twice and {1,3},{2,4} once; block b also gets
// b rows over all its four columns, so that blocks cannot be exchanged.
Matrix klein_blocks(int blocks) {
    const int n = 4 * blocks;
    Matrix a;
    auto add = [&](int b, std::initializer_list<int> cols) {
        std::vector<int> row(n, 0);
        for (int c : cols) row[4 * b + c - 1] = 1;
        a.push_back(row);
    };
    for (int b = 0; b < blocks; ++b) {
        add(b, {1, 2});
        add(b, {1, 2});
        add(b, {3, 4});
        add(b, {3, 4});
        add(b, {1, 3});
        add(b, {2, 4});
        for (int k = 0; k <= b; ++k) add(b, {1, 2, 3, 4});
    }
    return a;
}

Matrix identity(int n) {
    Matrix a(n, std::vector<int>(n, 0));
    for (int i = 0; i < n; ++i) a[i][i] = 1;
    return a;
}

// k copies of the Fano plane's incidence matrix along the diagonal.
Matrix fano_sum(int k) {
    const Matrix f = projective_plane(2);
    Matrix a(7 * k, std::vector<int>(7 * k, 0));
    for (int b = 0; b < k; ++b)
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) a[7 * b + i][7 * b + j] = f[i][j];
    return a;
}

// The product of the factors as decimal text (schoolbook, base 10^9).
std::string product_text(const std::vector<int>& factors) {
    std::vector<uint64_t> limbs{1};  // least significant first
    for (int f : factors) {
        uint64_t carry = 0;
        for (auto& l : limbs) {
            const uint64_t v = l * static_cast<uint64_t>(f) + carry;
            l = v % 1000000000u;
            carry = v / 1000000000u;
        }
        while (carry > 0) {
            limbs.push_back(carry % 1000000000u);
            carry /= 1000000000u;
        }
    }
    std::string s = std::to_string(limbs.back());
    for (size_t i = limbs.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(limbs[i]);
        s += std::string(9 - part.size(), '0') + part;
    }
    return s;
}

// a with a row of ones added: one piece, the same column group.
Matrix joined(Matrix a) {
    a.emplace_back(a[0].size(), 1);
    return a;
}

std::vector<int> one_to(int n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 1);
    return v;
}

}  // namespace

TEST(CanonicalForm, KnownGroups) {
    struct Case {
        const char* name;
        Matrix a;
        uint64_t order;
    };
    std::vector<Case> cases;
    for (int n : {1, 2, 5, 9, 20}) cases.push_back({"identity", identity(n), factorial(n)});
    for (int n : {1, 4, 12, 20}) cases.push_back({"all-ones row", Matrix{std::vector<int>(n, 1)}, factorial(n)});
    cases.push_back({"Fano plane", projective_plane(2), 168});
    cases.push_back({"plane of order 3", projective_plane(3), 5616});
    cases.push_back({"plane of order 5", projective_plane(5), 372000});
    {
        Matrix k33;  // edges of K_{3,3} over its 6 vertices
        for (int u = 0; u < 3; ++u)
            for (int v = 3; v < 6; ++v) {
                std::vector<int> row(6, 0);
                row[u] = row[v] = 1;
                k33.push_back(row);
            }
        cases.push_back({"K33 edges", k33, 72});
    }
    {
        Matrix circ(9, std::vector<int>(9, 0));  // rows {i, i+1, i+2} mod 9
        for (int i = 0; i < 9; ++i)
            for (int d = 0; d < 3; ++d) circ[i][(i + d) % 9] = 1;
        cases.push_back({"circulant", circ, 18});
    }
    cases.push_back({"Klein blocks", klein_blocks(3), 64});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a[0].size());
        const Result res = run(c.a, n);
        EXPECT_EQ(res.autord, c.order);
        expect_consistent(res, c.a, n);
        // The column orbits are a partition of the columns into cells ordered
        // by their least element.
        int seen = 0;
        for (int i = 1; i <= cz().orbits.ncell; ++i) seen += cz().orbits.size[i];
        EXPECT_EQ(seen, n);
    }
}

TEST(CanonicalForm, InvariantUnderRowAndColumnPermutations) {
    std::mt19937 rng(12345);
    const int sizes[][2] = {{1, 1}, {3, 2}, {2, 5}, {6, 6}, {8, 12}, {15, 10}, {20, 20}, {33, 40}, {60, 60}, {45, 70}};
    for (const auto& sz : sizes) {
        for (double density : {0.1, 0.5, 0.85}) {
            for (int coloured = 0; coloured <= 1; ++coloured) {
                const int m = sz[0], n = sz[1];
                const Matrix a = random_matrix(rng, m, n, density);
                std::vector<int> colours;
                if (coloured) {
                    std::uniform_int_distribution<int> col(1, 3);
                    for (int c = 0; c < n; ++c) colours.push_back(col(rng));
                    for (int c = 0; c < 3 && c < n; ++c) colours[c] = c + 1;  // every colour present
                    if (n < 3) colours.assign(n, 1);
                }
                const Result base = run(a, n, colours);
                expect_consistent(base, a, n);
                if (n <= 7) {
                    EXPECT_EQ(base.autord, brute_group_order(a, n, colours));
                }
                for (int trial = 0; trial < 3; ++trial) {
                    const auto rp = shuffled(rng, m);
                    const auto cp = shuffled(rng, n);
                    std::vector<int> pcol;
                    for (int c : cp)
                        if (coloured) pcol.push_back(colours[c]);
                    const Matrix b = permute(a, rp, cp);
                    const Result res = run(b, n, pcol);
                    SCOPED_TRACE(testing::Message() << m << "x" << n << " density " << density
                                                    << " coloured " << coloured);
                    EXPECT_EQ(res.canon, base.canon);
                    EXPECT_EQ(res.canhash, base.canhash);
                    EXPECT_EQ(res.autord, base.autord);
                    expect_consistent(res, b, n);
                }
            }
        }
    }
}

// Symmetric structures hide many equal leaves: permuted copies of them must
// still give one canonical form.
TEST(CanonicalForm, InvariantOnSymmetricMatrices) {
    std::mt19937 rng(777);
    std::vector<Matrix> mats = {projective_plane(2), projective_plane(3), klein_blocks(4), identity(12)};
    Matrix two(2 * 13, std::vector<int>(2 * 13, 0));  // two disjoint planes of order 3
    const Matrix p3 = projective_plane(3);
    for (int i = 0; i < 13; ++i)
        for (int j = 0; j < 13; ++j) two[i][j] = two[i + 13][j + 13] = p3[i][j];
    mats.push_back(two);
    for (const auto& a : mats) {
        const int n = static_cast<int>(a[0].size());
        const int m = static_cast<int>(a.size());
        const Result base = run(a, n);
        for (int trial = 0; trial < 4; ++trial) {
            const Matrix b = permute(a, shuffled(rng, m), shuffled(rng, n));
            const Result res = run(b, n);
            EXPECT_EQ(res.canon, base.canon);
            EXPECT_EQ(res.canhash, base.canhash);
            EXPECT_EQ(res.autord, base.autord);
            expect_consistent(res, b, n);
        }
    }
}

// Random matrices closed under a random column permutation have large
// groups with many equal leaves: group orders against brute force, and the
// same canonical form for permuted copies.
TEST(CanonicalForm, GroupOrdersOfRandomSymmetricMatrices) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 3 + trial % 6;  // up to 8 columns
        const auto sigma = shuffled(rng, n);
        std::set<std::vector<int>> rowset;
        std::bernoulli_distribution bit(0.45);
        const int seeds = 1 + trial % 3;
        Matrix a;
        for (int s = 0; s < seeds; ++s) {
            std::vector<int> row(n);
            for (auto& v : row) v = bit(rng) ? 1 : 0;
            for (int k = 0; k < n; ++k) {  // the row's orbit under sigma
                if (rowset.insert(row).second || (trial % 4 == 0)) a.push_back(row);
                std::vector<int> next(n);
                for (int c = 0; c < n; ++c) next[sigma[c]] = row[c];
                row = next;
            }
        }
        std::vector<int> colours;
        if (trial % 5 == 1) {
            for (int c = 0; c < n; ++c) colours.push_back(1 + (c % 2));
        }
        const Result base = run(a, n, colours);
        SCOPED_TRACE(trial);
        ASSERT_EQ(base.autord, brute_group_order(a, n, colours));
        expect_consistent(base, a, n);
        for (int k = 0; k < 2; ++k) {
            const auto rp = shuffled(rng, static_cast<int>(a.size()));
            const auto cp = shuffled(rng, n);
            std::vector<int> pcol;
            for (int c : cp)
                if (!colours.empty()) pcol.push_back(colours[c]);
            const Result res = run(permute(a, rp, cp), n, pcol);
            EXPECT_EQ(res.canon, base.canon);
            EXPECT_EQ(res.canhash, base.canhash);
            EXPECT_EQ(res.autord, base.autord);
        }
    }
}

// Every 0/1 matrix of a few small shapes: equal canonical matrices exactly
// for equivalent matrices, and the group order agrees with brute force.
TEST(CanonicalForm, SeparatesInequivalentMatricesExhaustively) {
    struct Shape {
        int m, n;
        std::vector<int> colours;
    };
    const std::vector<Shape> shapes = {{3, 3, {}}, {3, 4, {}}, {4, 3, {}}, {2, 5, {}}, {3, 4, {1, 2, 2, 1}}};
    for (const auto& s : shapes) {
        std::map<std::string, std::vector<std::vector<int>>> ours;  // canonical -> brute class
        std::set<std::vector<std::vector<int>>> classes;
        for (int bits = 0; bits < (1 << (s.m * s.n)); ++bits) {
            Matrix a(s.m, std::vector<int>(s.n));
            for (int i = 0; i < s.m; ++i)
                for (int j = 0; j < s.n; ++j) a[i][j] = (bits >> (i * s.n + j)) & 1;
            const Result res = run(a, s.n, s.colours);
            const auto brute = brute_canonical(a, s.n, s.colours);
            classes.insert(brute);
            auto it = ours.find(res.canon);
            if (it == ours.end())
                ours.emplace(res.canon, brute);
            else
                ASSERT_EQ(it->second, brute) << "two inequivalent matrices share a canonical form";
            ASSERT_EQ(res.autord, brute_group_order(a, s.n, s.colours)) << bits;
            expect_consistent(res, a, s.n);
        }
        EXPECT_EQ(ours.size(), classes.size());
    }
}

TEST(CanonicalForm, SeparatesRandomPairs) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 300; ++trial) {
        const int m = 3 + trial % 4, n = 4 + trial % 3;
        const Matrix a = random_matrix(rng, m, n, 0.4);
        const Matrix b = random_matrix(rng, m, n, 0.4);
        const Result ra = run(a, n), rb = run(b, n);
        EXPECT_EQ(ra.canon == rb.canon, brute_canonical(a, n) == brute_canonical(b, n));
    }
}

TEST(CanonicalForm, EdgeCases) {
    {   // Distinct colours: the initial refinement is discrete.
        const Matrix a = {{1, 0, 1}, {0, 1, 1}};
        const Result res = run(a, 3, {3, 1, 2});
        EXPECT_EQ(res.autord, 1u);
        EXPECT_TRUE(res.autfac.empty());
        EXPECT_EQ(res.ngen, 0);
        EXPECT_EQ(res.canhash, 9u);  // rows split by column 2: 3*1*1 + 3*2*1
        EXPECT_EQ(res.bestcol, (std::vector<int>{2, 3, 1}));
    }
    {   // The only symmetry exchanges two identical rows.
        const Matrix a = {{1, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
        const Result res = run(a, 3);
        EXPECT_EQ(res.autord, 1u);
        EXPECT_EQ(res.ngen, 0);
    }
    {   // Exactly one non-trivial automorphism: columns 1 and 2 exchange.
        const Matrix a = {{1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 1}};
        ASSERT_EQ(brute_group_order(a, 4), 2u);
        const Result res = run(a, 4);
        EXPECT_EQ(res.autord, 2u);
        EXPECT_EQ(res.ngen, 1);
        EXPECT_EQ(std::count(res.autfac.begin(), res.autfac.end(), 2), 1);
        EXPECT_EQ(std::count(res.autfac.begin(), res.autfac.end(), 1),
                  static_cast<long>(res.autfac.size()) - 1);
    }
    {   // Coloured and without columns: nothing to choose.
        load(Matrix{{}, {}}, 0);
        canonical_form(1);
        EXPECT_EQ(cz().autord, 1u);
        EXPECT_EQ(cz().nautfac, 0);
        EXPECT_EQ(cz().canstatus, 0);
    }
    {   // No rows: every column alike.
        const Result res = run(Matrix{}, 4);
        EXPECT_EQ(res.autord, 24u);
    }
    {   // Colours with gaps and zero are ranked; the search still ends.
        const Matrix a = {{1, 1, 1, 1}};
        const Result res = run(a, 4, {0, 7, 7, 0});
        EXPECT_EQ(res.autord, 4u);
    }
}

// The packed leaf comparison against the byte comparison: a row of 2s is a
// zero row to the refinement but forces byte comparisons; with no other zero
// row it must lead the search exactly as a row of 0s does.
TEST(CanonicalForm, PackedAndByteLeafComparisonsAgree) {
    std::mt19937 rng(8);
    std::vector<Matrix> mats = {klein_blocks(2), projective_plane(3), identity(7)};
    for (int t = 0; t < 30; ++t) mats.push_back(random_matrix(rng, 4 + t % 9, 3 + t % 7, 0.5));
    for (int t = 0; t < 20; ++t) {  // with symmetry: rows closed under a cyclic shift
        const int n = 4 + t % 8;
        Matrix a = random_matrix(rng, 2, n, 0.4);
        for (int r = 0; r < 2; ++r)
            for (int k = 1; k < n; ++k) {
                std::vector<int> row(n);
                for (int c = 0; c < n; ++c) row[(c + k) % n] = a[r][c];
                a.push_back(row);
            }
        mats.push_back(a);
    }
    for (Matrix a : mats) {
        a.erase(std::remove_if(a.begin(), a.end(),
                               [](const std::vector<int>& r) { return std::count(r.begin(), r.end(), 1) == 0; }),
                a.end());
        const int n = static_cast<int>(a[0].size());
        Matrix zero = a, two = a;
        zero.insert(zero.begin() + static_cast<long>(a.size() / 2), std::vector<int>(n, 0));
        two.insert(two.begin() + static_cast<long>(a.size() / 2), std::vector<int>(n, 2));
        // The search itself, whatever pieces the matrix has.
        auto search = [n](const Matrix& b) {
            load(b, n);
            canon::canon_alloc(cz(), 30, 30);
            cz().canstatus = 0;
            canon::canon_search(cz(), 0);
            EXPECT_EQ(cz().canstatus, 0);
            return collect(n);
        };
        Result rz = search(zero), rt = search(two);
        rz.canon.clear();
        rt.canon.clear();
        EXPECT_EQ(rz, rt);
    }
}

// Sparse 0/1 matrices are compared leaf by leaf either as bit rows or as
// lists of the positions of their 1-entries: the same results either way,
// generators and row order included.
TEST(CanonicalForm, BitRowAndListLeafComparisonsAgree) {
    std::mt19937 rng(2024);
    std::vector<Matrix> mats;
    // Edge-vertex incidence of circulant graphs: many automorphisms.
    for (int t = 0; t < 12; ++t) {
        const int n = 70 + 13 * t;
        std::set<int> steps = {1};
        while (static_cast<int>(steps.size()) < 1 + t % 3) steps.insert(1 + static_cast<int>(rng() % (n / 2 - 1)));
        Matrix a;
        for (int v = 0; v < n; ++v)
            for (int d : steps) {
                std::vector<int> row(n);
                row[v] = row[(v + d) % n] = 1;
                a.push_back(row);
            }
        mats.push_back(a);
    }
    // Edge-vertex incidence of random cubic graphs: few automorphisms, many
    // leaves to compare.
    for (int t = 0; t < 12; ++t) {
        const int v = 40 + 8 * t;
        std::vector<std::pair<int, int>> edges;
        for (;;) {  // pair up three copies of every vertex until the graph is simple
            std::vector<int> pts;
            for (int x = 0; x < v; ++x) pts.insert(pts.end(), {x, x, x});
            std::shuffle(pts.begin(), pts.end(), rng);
            std::set<std::pair<int, int>> seen;
            bool simple = true;
            for (size_t i = 0; i < pts.size() && simple; i += 2) {
                const auto e = std::minmax(pts[i], pts[i + 1]);
                simple = e.first != e.second && seen.insert(e).second;
            }
            if (!simple) continue;
            edges.assign(seen.begin(), seen.end());
            break;
        }
        Matrix a;
        for (const auto& [x, y] : edges) {
            std::vector<int> row(v);
            row[x] = row[y] = 1;
            a.push_back(row);
        }
        mats.push_back(a);
    }
    // Random sparse matrices, some with repeated rows, joined by a column
    // of ones so that they are one piece.
    for (int t = 0; t < 16; ++t) {
        const int m = 40 + t * 7, n = 80 + t * 11;
        Matrix a = random_matrix(rng, m, n, 2.0 / n);
        for (auto& row : a) row.back() = 1;
        if (t % 2 == 0)
            for (int r = 1; r < m; r += 3) a[r] = a[r - 1];
        mats.push_back(a);
    }
    int lists = 0;
    for (const Matrix& a : mats) {
        const int n = static_cast<int>(a[0].size());
        std::vector<Result> res;
        for (const int mode : {1, 2, 0}) {
            cz().leaf_rows = mode;
            res.push_back(run(a, n));
        }
        cz().leaf_rows = 0;
        EXPECT_EQ(res[0], res[1]) << a.size() << "x" << n;
        EXPECT_EQ(res[0], res[2]) << a.size() << "x" << n;
        expect_consistent(res[1], a, n);
        int64_t ones = 0;
        for (const auto& row : a) ones += std::count(row.begin(), row.end(), 1);
        const int64_t m = static_cast<int64_t>(a.size());
        if (ones + m + 2 <= 2 * (m + 1) * ((n + 63) / 64)) ++lists;
    }
    EXPECT_GT(lists, 20);  // the lists were used, not only the bit rows
}

// Equal rows share a cell down to every leaf; the canonical row order lists
// each set of equal rows in increasing number, and every generator maps it
// onto its image in that order, whatever order the search met them in
// (splits by walking the splitters' entries move rows inside their cells).
TEST(CanonicalForm, EqualRowsInIncreasingNumber) {
    std::mt19937 rng(77);
    int seen = 0;
    for (int t = 0; t < 400; ++t) {
        cz().refine_path = t % 2 == 0 ? 2 : 0;
        const int n = 4 + t % 9;
        Matrix base = random_matrix(rng, 2 + t % 4, n, 0.45);
        for (int r = 0; r < 2; ++r)  // rows closed under a cyclic shift: symmetry
            for (int k = 1; k < n; k += 1 + t % 3) {
                std::vector<int> row(n);
                for (int c = 0; c < n; ++c) row[(c + k) % n] = base[r][c];
                base.push_back(row);
            }
        base.push_back(std::vector<int>(n, 1));  // one piece
        Matrix a = base;
        for (size_t r = 0; r < base.size(); r += 2) a.push_back(base[r]);  // repeated rows
        a = permute(a, shuffled(rng, static_cast<int>(a.size())), shuffled(rng, n));
        const Result res = run(a, n);
        expect_consistent(res, a, n);
        for (size_t i = 1; i < res.bestrow.size(); ++i) {
            const int x = res.bestrow[i - 1], y = res.bestrow[i];
            if (a[x - 1] == a[y - 1]) {
                EXPECT_LT(x, y) << t;
            }
        }
        // A generator pairs a row r with genrow[r]; equal rows r < r' go to
        // equal rows in the same order.
        for (const auto& g : res.genrow)
            for (size_t r = 0; r < a.size(); ++r)
                for (size_t q = r + 1; q < a.size(); ++q)
                    if (a[r] == a[q]) {
                        EXPECT_LT(g[r], g[q]) << t;
                        ++seen;
                    }
    }
    cz().refine_path = 0;
    EXPECT_GT(seen, 100);
}

// A matrix without columns (the zero code in compact mode, an empty matrix
// of the matrix run) has a discrete column partition from the start: one
// leaf, the trivial group.  (That a colouring asked for must exist is
// checked where the colours are made, in the invariants' tests.)
TEST(CanonicalForm, NoColumnsIsOneLeaf) {
    for (const Matrix& a : {Matrix{}, Matrix{{}, {}}}) {
        const Result res = run(a, 0);
        EXPECT_EQ(res.autord, 1u);
        EXPECT_EQ(res.autordtext, "1");
        EXPECT_EQ(res.ngen, 0);
        EXPECT_TRUE(res.autfac.empty());
        EXPECT_EQ(res.bestrow.size(), a.size());
    }
}

// With the product capacities the first search overflows and is repeated
// with a larger workspace; the results equal those of a search that had
// enough room from the start.
TEST(CanonicalForm, OverflowAndRegrowthGiveTheSameResults) {
    std::mt19937 rng(5);
    std::vector<std::pair<Matrix, std::vector<int>>> cases;
    cases.push_back({identity(31), {}});                         // first path of 30 choices
    cases.push_back({Matrix{std::vector<int>(33, 1)}, {}});      // 32 choices
    cases.push_back({klein_blocks(16), {}});                     // 32 generators on 16 levels
    {
        Matrix a = klein_blocks(15);                             // the blocks told apart by colour
        for (auto& row : a) row.resize(60);
        Matrix b;
        for (const auto& row : a)
            if (std::count(row.begin(), row.end(), 1) == 2) b.push_back(row);
        std::vector<int> colours(60);
        for (int c = 0; c < 60; ++c) colours[c] = c / 4 + 1;
        cases.push_back({b, colours});
    }
    cases.push_back({random_matrix(rng, 30, 30, 0.5), {}});
    for (const auto& [a, colours] : cases) {
        const int n = static_cast<int>(a[0].size());
        canon::canon_release(cz());
        canon::set_first_request(cz(), 30, 30);
        const Result product = run(a, n, colours);
        const int levcap = cz().levcap, gencap = cz().gencap;
        canon::canon_release(cz());
        canon::set_first_request(cz(), 200, 200);
        const Result roomy = run(a, n, colours);
        canon::canon_release(cz());
        canon::set_first_request(cz(), 2, 2);
        const Result tiny = run(a, n, colours);
        canon::canon_release(cz());
        canon::set_first_request(cz(), 30, 30);
        EXPECT_EQ(product, roomy);
        EXPECT_EQ(tiny, roomy);
        expect_consistent(roomy, a, n);
        if (roomy.autfac.size() > 28) {
            EXPECT_GT(levcap, 31);
        }
        if (roomy.ngen > 29) {
            EXPECT_GT(gencap, 31);
        }
        std::printf("levels %zu generators %d levcap %d gencap %d\n", roomy.autfac.size(), roomy.ngen, levcap, gencap);
    }
    const Result sym31 = run(identity(31), 31);
    EXPECT_EQ(sym31.autord, factorial(31));  // wraps modulo 2^64
    EXPECT_EQ(sym31.autordtext, "8222838654177922817725562880000000");  // 31!, exactly
}

// Huge groups: the symmetric group on n equal columns (a row of ones, the
// identity matrix) and the direct sum of Fano planes, whose group is
// PSL(3,2) in every copy together with all exchanges of the copies.  The
// order is exact, and a random row and column permutation gives the same
// canonical matrix.
TEST(CanonicalForm, HugeGroupsExactlyAndInvariantly) {
    struct Case {
        const char* name;
        Matrix a;
        std::vector<int> factors;
    };
    std::vector<Case> cases;
    for (int n : {100, 200, 1000}) {
        cases.push_back({"all-ones row", Matrix{std::vector<int>(n, 1)}, one_to(n)});
        cases.push_back({"identity", identity(n), one_to(n)});
    }
    for (int copies : {10, 30}) {
        std::vector<int> f(static_cast<std::size_t>(copies), 168);
        for (int i = 1; i <= copies; ++i) f.push_back(i);
        cases.push_back({"Fano planes", fano_sum(copies), f});  // 168^copies * copies!
        // With a row of ones: one piece, the same group, found by the search.
        cases.push_back({"Fano planes joined", joined(fano_sum(copies)), f});
    }
    for (int n : {300, 1000}) cases.push_back({"identity joined", joined(identity(n)), one_to(n)});
    std::mt19937 rng(29);
    for (const auto& c : cases) {
        const int m = static_cast<int>(c.a.size());
        const int n = static_cast<int>(c.a[0].size());
        const Result res = run(c.a, n);
        EXPECT_EQ(res.autordtext, product_text(c.factors)) << c.name << " " << n;
        expect_consistent(res, c.a, n);
        const Matrix b = permute(c.a, shuffled(rng, m), shuffled(rng, n));
        const Result other = run(b, n);
        EXPECT_EQ(other.canon, res.canon) << c.name << " " << n;
        EXPECT_EQ(other.canhash, res.canhash) << c.name << " " << n;
        EXPECT_EQ(other.autordtext, res.autordtext) << c.name << " " << n;
    }
}

// Copies of one block joined by a row of ones: the search meets blocks
// that move within themselves and blocks that change places, and finds
// them by matching the first path's nodes.  The generators generate exactly
// the group (closure against the order block^k * k!), with the same form
// for a permuted copy.
TEST(CanonicalForm, GeneratorsOfJoinedBlocksGenerateTheGroup) {
    struct Case {
        const char* name;
        Matrix block;
        uint64_t order;  // of one block
        int copies;
    };
    const Matrix triangle = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    const Matrix square = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}};
    const std::vector<Case> cases = {
        {"Fano", projective_plane(2), 168, 2}, {"triangle", triangle, 6, 4}, {"square", square, 8, 3}};
    std::mt19937 rng(404);
    for (const auto& c : cases) {
        const int b = static_cast<int>(c.block.size());
        const int n = b * c.copies;
        Matrix a(static_cast<std::size_t>(n), std::vector<int>(n, 0));
        for (int k = 0; k < c.copies; ++k)
            for (int i = 0; i < b; ++i)
                for (int j = 0; j < b; ++j) a[k * b + i][k * b + j] = c.block[i][j];
        a = joined(a);
        uint64_t order = 1;
        for (int k = 1; k <= c.copies; ++k) order *= c.order * static_cast<uint64_t>(k);
        for (int t = 0; t < 3; ++t) {
            const Matrix p = t == 0 ? a : permute(a, shuffled(rng, static_cast<int>(a.size())), shuffled(rng, n));
            const Result res = run(p, n);
            EXPECT_EQ(res.autord, order) << c.name;
            expect_consistent(res, p, n);
            std::set<std::vector<int>> group;
            std::vector<std::vector<int>> todo{one_to(n)};
            group.insert(todo.back());
            while (!todo.empty() && group.size() <= order) {  // a wrong generator may make it huge
                const std::vector<int> q = todo.back();
                todo.pop_back();
                for (const auto& g : res.gencol) {
                    std::vector<int> r(n);
                    for (int j = 0; j < n; ++j) r[j] = g[q[j] - 1];
                    if (group.insert(r).second) todo.push_back(r);
                }
            }
            EXPECT_EQ(group.size(), order) << c.name;
            EXPECT_EQ(res.canon, run(a, n).canon) << c.name;
        }
    }
}

// After an overflow the workspace ends with the capacities that growing
// three levels or generators at a time, with a new search after every step,
// reaches; the results are those of that step by step growth.
TEST(CanonicalForm, OverflowSettlesOnTheStepwiseCapacities) {
    // Joined by a row of ones, so that the matrices go to the search whole
    // (no equal columns, one piece) and still have long first paths or many
    // generators.
    std::vector<Matrix> cases = {joined(identity(31)), joined(identity(33)), joined(klein_blocks(16)),
                                 joined(identity(90)), joined(identity(70)), joined(fano_sum(12))};
    for (const auto& a : cases) {
        const int n = static_cast<int>(a[0].size());
        canon::canon_release(cz());
        canon::set_first_request(cz(), 30, 30);
        load(a, n);
        canon::canon_alloc(cz(), 30, 30);
        cz().canstatus = 0;
        canon::canon_search(cz(), 0);
        int32_t levreq = 30, genreq = 31, searches = 1;
        while (cz().canstatus != 0) {
            if (cz().canstatus == 3)
                levreq += 10;
            else
                genreq += 10;
            canon::canon_alloc(cz(), levreq, genreq);
            cz().canstatus = 0;
            canon::canon_search(cz(), 0);
            ++searches;
        }
        const Result stepwise = collect(n);
        const int levcap = cz().levcap, gencap = cz().gencap;
        canon::canon_release(cz());
        const Result settled = run(a, n);
        EXPECT_EQ(settled, stepwise) << n << " columns";
        EXPECT_EQ(cz().levcap, levcap) << n << " columns";
        EXPECT_EQ(cz().gencap, gencap) << n << " columns";
        EXPECT_GT(searches, 1) << n << " columns";
    }
    canon::canon_release(cz());
}
