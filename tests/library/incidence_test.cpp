// Canonical labellings of 0/1 matrices through the library: structures with
// known groups (the Fano plane, PG(2,3), the Petersen graph, Steiner triple
// systems), random permutations that must reach the same matrix, labellings
// and generators checked on the matrix itself, colours, a large sparse
// matrix, calls from several threads and the refusals of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "equivalence/equivalence.h"
#include "families.h"

namespace {

using equivalence::IncidenceMatrix;
using equivalence::Labelling;

// Each test builds sparse matrices, a list of column numbers per row, runs
// equivalence::canonical_labelling on them and judges the result with helpers that do not call the
// library. Matrices come from the families generators through a plain copy, or from the projective
// plane builder. Permuted copies come from a shuffled row order and column order applied together
// with the colours. Comparisons go through sets of (row, column) pairs, so the order within a row
// does not matter, and one shared checker replays a labelling and its generators on the input.
// Random choices use fixed seeds.
IncidenceMatrix of(const families::Sparse& s) {
    IncidenceMatrix m;
    m.columns = s.cols;
    for (const auto& row : s.ones) m.ones.emplace_back(row.begin(), row.end());
    return m;
}

// Lines of PG(2,q), q prime, as rows over the points (columns).
IncidenceMatrix plane(int q) {
    // One representative per projective point, scaled so that its last non-zero coordinate is 1.
    // That gives q*q + q + 1 points, 7 for q = 2.
    std::vector<std::array<int, 3>> pts;
    for (int a = 0; a < q; ++a)
        for (int b = 0; b < q; ++b) pts.push_back({a, b, 1});
    for (int a = 0; a < q; ++a) pts.push_back({a, 1, 0});
    pts.push_back({1, 0, 0});
    IncidenceMatrix m;
    m.columns = static_cast<int>(pts.size());
    // The same triples serve as line coordinates, and a point lies on a line when their dot
    // product is 0 mod q. For q = 2 the first triple is (0,0,1), so row 0 holds the points with
    // third coordinate 0, which are columns 4, 5 and 6.
    for (const auto& l : pts) {
        std::vector<int> row;
        for (int p = 0; p < m.columns; ++p)
            if ((l[0] * pts[p][0] + l[1] * pts[p][1] + l[2] * pts[p][2]) % q == 0) row.push_back(p);
        m.ones.push_back(row);
    }
    return m;
}

// Two matrices compare equal here exactly when their 1-entries agree: the set drops repeats and
// the order in which a row lists its columns.
std::set<std::pair<int, int>> entries(const IncidenceMatrix& m) {
    std::set<std::pair<int, int>> e;
    for (int r = 0; r < static_cast<int>(m.ones.size()); ++r)
        for (int c : m.ones[r]) e.insert({r, c});
    return e;
}

// The input with its rows and columns moved: row r to rp[r], column c to cp[c].
IncidenceMatrix moved(const IncidenceMatrix& m, const std::vector<int>& rp, const std::vector<int>& cp) {
    IncidenceMatrix out;
    out.columns = m.columns;
    out.ones.resize(m.ones.size());
    for (std::size_t r = 0; r < m.ones.size(); ++r)
        for (int c : m.ones[r]) out.ones[rp[r]].push_back(cp[c]);
    // An empty colour list means an uncoloured matrix and stays empty. Otherwise each colour
    // travels with its column, or the copy would be a different coloured structure.
    if (!m.colours.empty()) {
        out.colours.resize(m.colours.size());
        for (int c = 0; c < m.columns; ++c) out.colours[cp[c]] = m.colours[c];
    }
    return out;
}

std::vector<int> shuffled(std::mt19937& rng, int k) {
    std::vector<int> p(static_cast<std::size_t>(k));
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

// What must hold of every labelling: it takes the input onto its matrix,
// and every generator maps the input onto itself, keeping the colours.
void expect_sound(const IncidenceMatrix& m, const Labelling& l) {
    const auto e = entries(m);
    std::set<std::pair<int, int>> relabelled;
    std::vector<int> pos(static_cast<std::size_t>(m.columns));
    // column_order[j] is the input column placed at position j, so pos is its inverse: {2, 0, 1}
    // gives pos = {1, 2, 0}. Rows need no inverse because the loop below runs over the new
    // positions.
    for (int j = 0; j < m.columns; ++j) pos[l.column_order[j]] = j;
    for (int i = 0; i < static_cast<int>(m.ones.size()); ++i)
        for (int c : m.ones[l.row_order[i]]) relabelled.insert({i, pos[c]});
    EXPECT_EQ(relabelled, entries(l.matrix));
    // Generator g is a pair, a row map and a column map under the same index, and both must be
    // applied together. Comparing whole sets catches entries that are lost as well as entries that
    // land wrongly.
    for (std::size_t g = 0; g < l.column_generators.size(); ++g) {
        std::set<std::pair<int, int>> image;
        for (const auto& [r, c] : e) image.insert({l.row_generators[g][r], l.column_generators[g][c]});
        EXPECT_EQ(image, e) << "generator " << g;
        // The test for colours sits in the loop condition, so an uncoloured matrix skips the loop
        // and its empty list is not indexed.
        for (int c = 0; c < m.columns && !m.colours.empty(); ++c)
            EXPECT_EQ(m.colours[l.column_generators[g][c]], m.colours[c]);
    }
}

}  // namespace

TEST(Incidence, KnownStructuresHaveTheirGroups) {
    struct Known {
        const char* name;
        IncidenceMatrix m;
        // Decimal text, since 30! in the table does not fit in 64 bits. The order counts column
        // permutations: two equal empty rows with no columns give 1, and four columns with no rows
        // give 4! = 24.
        const char* order;
        std::size_t orbits;
    };
    // Singling out one of the 7 points leaves its stabiliser, of order 168 / 7 = 24, and splits
    // the columns into two orbits, the point and the other six.
    IncidenceMatrix fano_pointed = plane(2);
    fano_pointed.colours.assign(7, 0);
    fano_pointed.colours[3] = 1;
    std::vector<Known> known = {
        {"Fano plane", plane(2), "168", 1},
        {"PG(2,3)", plane(3), "5616", 1},
        {"PG(2,5)", plane(5), "372000", 1},
        {"Fano plane, one point coloured", fano_pointed, "24", 2},
        {"Petersen graph (vertex-edge incidence)", of(families::incidence(families::petersen())), "120", 1},
        {"rows of ones 2 x 30", {30, {std::vector<int>(30), {}}, {}}, "265252859812191058636308480000000", 1},
        {"no columns", {0, {{}, {}}, {}}, "1", 0},
        {"no rows", {4, {}, {}}, "24", 1},
    };
    // Turns the thirty zeros of the sixth entry into the columns 0 to 29, a full row. The index is
    // tied to the table's order, so an entry inserted before it must shift this line too.
    std::iota(known[5].m.ones[0].begin(), known[5].m.ones[0].end(), 0);
    for (const Known& k : known) {
        SCOPED_TRACE(k.name);
        const auto r = equivalence::canonical_labelling(k.m);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.value.order, k.order);
        EXPECT_EQ(r.value.orbits.size(), k.orbits);
        expect_sound(k.m, r.value);
    }
}

TEST(Incidence, PermutedCopiesShareTheLabelledMatrixAndOthersDoNot) {
    std::mt19937 rng(4);
    std::vector<IncidenceMatrix> sources = {plane(3), of(families::steiner_random(31, 3)),
                                            of(families::cfi(families::prism(5), false)),
                                            of(families::random_sparse(300, 200, 3, 9))};
    // The same triple system again, now with columns 0, 4, ..., 28 in colour 2 and the rest in 0.
    // Its hash must differ from the uncoloured one for the count at the end to hold.
    sources.push_back(sources[1]);
    sources.back().colours.assign(31, 0);
    for (int c = 0; c < 31; c += 4) sources.back().colours[c] = 2;
    // One workspace serves matrices of different shapes in turn, so anything a call left behind
    // that affected the next would show up as a mismatch.
    equivalence::Workspace ws;
    std::set<std::string> hashes;
    for (const IncidenceMatrix& m : sources) {
        const auto base = equivalence::canonical_labelling(m, ws);
        ASSERT_TRUE(base.ok());
        expect_sound(m, base.value);
        hashes.insert(base.value.hash);
        for (int t = 0; t < 3; ++t) {
            const IncidenceMatrix x =
                moved(m, shuffled(rng, static_cast<int>(m.ones.size())), shuffled(rng, m.columns));
            const auto r = equivalence::canonical_labelling(x, ws);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(entries(r.value.matrix), entries(base.value.matrix));
            EXPECT_EQ(r.value.matrix.colours, base.value.matrix.colours);
            EXPECT_EQ(r.value.hash, base.value.hash);
            EXPECT_EQ(r.value.order, base.value.order);
            expect_sound(x, r.value);
        }
        // One 1-entry moved to a column that row lacks: another matrix.
        IncidenceMatrix other = m;
        // The first entry of row 0 is replaced by the lowest column the row lacks: {0, 1, 5} would
        // become {2, 1, 5}. The row keeps its length, so the hash has to react to where the ones
        // are and not just to how many there are.
        auto& row = other.ones[0];
        for (int c = 0; c < m.columns; ++c)
            if (std::find(row.begin(), row.end(), c) == row.end()) {
                row[0] = c;
                // Without the break, later missing columns would overwrite the entry again.
                break;
            }
        const auto r = equivalence::canonical_labelling(other, ws);
        ASSERT_TRUE(r.ok());
        EXPECT_NE(r.value.hash, base.value.hash);
    }
    // Holds only if no two sources share a hash.
    EXPECT_EQ(hashes.size(), sources.size());
}

// A random cubic graph of 10,000 vertices as its 15,000 x 10,000 incidence
// matrix, which written out would take 150 MB, and a permuted copy.
TEST(Incidence, ALargeSparseMatrixAndACopy) {
    const IncidenceMatrix m = of(families::incidence(families::random_regular(10000, 3, 3)));
    std::mt19937 rng(8);
    const IncidenceMatrix x = moved(m, shuffled(rng, static_cast<int>(m.ones.size())), shuffled(rng, m.columns));
    const auto a = equivalence::canonical_labelling(m);
    const auto b = equivalence::canonical_labelling(x);
    ASSERT_TRUE(a.ok() && b.ok());
    // This seeded graph is expected to have no symmetry except the identity.
    EXPECT_EQ(a.value.order, "1");
    EXPECT_EQ(a.value.hash, b.value.hash);
    // Stricter than comparing entry sets: the order of columns within each row must agree as well.
    EXPECT_TRUE(a.value.matrix.ones == b.value.matrix.ones);
}

TEST(Incidence, CallsFromSeveralThreads) {
    const std::vector<IncidenceMatrix> all = {plane(5), of(families::steiner_random(31, 1)),
                                              of(families::cfi(families::random_regular(20, 3, 2), false))};
    std::vector<Labelling> want;
    // The reference answers are computed on one thread, before any worker starts, and are only
    // read afterwards.
    for (const auto& m : all) want.push_back(equivalence::canonical_labelling(m).value);
    // One counter per thread, so the workers never write to the same element. They are read after
    // the joins.
    std::vector<int> fails(4, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            // Each thread owns its workspace and reuses it over all rounds.
            equivalence::Workspace ws;
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < all.size(); ++i) {
                    // The offset t staggers the starting points: with three matrices, threads 0
                    // and 3 begin on the same one while 1 and 2 begin on the others.
                    const auto r = equivalence::canonical_labelling(all[(i + t) % all.size()], ws);
                    const Labelling& w = want[(i + t) % all.size()];
                    // The column order must match exactly, not merely up to a symmetry, so the
                    // labelling has to be deterministic across threads and workspaces.
                    if (!r.ok() || r.value.hash != w.hash || r.value.order != w.order ||
                        r.value.column_order != w.column_order || r.value.orbits != w.orbits)
                        ++fails[t];
                }
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(fails, std::vector<int>(4, 0));
}

TEST(Incidence, BadInputIsRefusedWithAReason) {
    struct Bad {
        IncidenceMatrix m;
        const char* error;
    };
    // Matrices are written as columns, ones, colours. Rows and columns in the messages count from
    // 0, and column 3 of 3 is the first index past the end.
    const std::vector<Bad> bad = {
        {{-1, {}, {}}, "a matrix cannot have -1 columns"},
        {{3, {{0, 3}}, {}}, "row 0 has a 1 in column 3, outside 0..2"},
        {{3, {{1}, {-2}}, {}}, "row 1 has a 1 in column -2, outside 0..2"},
        {{3, {{1}}, {1, 2}}, "there are 2 colours for 3 columns"},
    };
    for (const Bad& b : bad) {
        const auto r = equivalence::canonical_labelling(b.m);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, b.error);
        // A refusal must leave the value empty, with no partial labelling in it.
        EXPECT_TRUE(r.value.column_order.empty());
    }
    // A column listed twice is one entry.
    const auto twice = equivalence::canonical_labelling({3, {{0, 0, 2}}, {}});
    ASSERT_TRUE(twice.ok());
    ASSERT_EQ(twice.value.matrix.ones.size(), 1u);
    EXPECT_EQ(twice.value.matrix.ones[0].size(), 2u);
}
