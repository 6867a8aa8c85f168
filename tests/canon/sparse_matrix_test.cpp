// The canonical form of matrices given by their 1-entries: the same
// results as the form of the matrix written out in full (orders,
// generators, orbits, factors and hash), for matrices the full search takes
// every way (twins, several pieces, isomorphic pieces, colours, empty rows,
// overflowing capacities), and a large rigid sparse matrix whose full table
// would not fit, with one form for a permuted copy.
#include "canon/sparse_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "canon/search.h"
#include "canon/workspace.h"
#include "canon_fixture.h"
#include "families.h"
#include "records/fatal.h"

using namespace canontest;

namespace {

// Everything a canonisation hands back, read from its CanonResult.
struct Facts {
    std::vector<int32_t> colorder, roworder, factors, orbits;
    std::vector<std::vector<int32_t>> gens;
    uint32_t hash = 0;
    std::string order;
    bool operator==(const Facts&) const = default;
};

Facts facts_of(const canon::CanonResult& r) {
    Facts f;
    f.colorder.assign(r.colorder + 1, r.colorder + 1 + r.n);
    f.roworder.assign(r.roworder + 1, r.roworder + 1 + r.m);
    f.factors.assign(r.factors + 1, r.factors + 1 + r.nfactors);
    for (int32_t g = 1; g <= r.ngen; ++g) {
        std::vector<int32_t> x(r.gencol[g] + 1, r.gencol[g] + 1 + r.n);
        x.insert(x.end(), r.genrow[g] + 1, r.genrow[g] + 1 + r.m);
        f.gens.push_back(x);
    }
    for (int32_t i = 1; i <= r.orbits->ncell; ++i) {
        f.orbits.push_back(-1);
        for (int32_t k = 0; k < r.orbits->size[i]; ++k) f.orbits.push_back(r.orbits->elem[r.orbits->start[i] + k]);
    }
    f.hash = r.hash;
    f.order = r.order_text;
    return f;
}

canon::SparseMatrix lists_of(const Matrix& a, int n) {
    std::vector<std::vector<int32_t>> rows;
    for (const auto& row : a) {
        rows.emplace_back();
        for (int c = 0; c < n; ++c)
            if (row[c] == 1) rows.back().push_back(c + 1);
    }
    return canon::sparse_from_rows(n, rows);
}

Matrix block_diagonal(const std::vector<Matrix>& blocks, const std::vector<int>& widths) {
    int n = 0;
    for (int w : widths) n += w;
    Matrix out;
    int at = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (const auto& row : blocks[b]) {
            std::vector<int> r(n, 0);
            for (int c = 0; c < widths[b]; ++c) r[at + c] = row[c];
            out.push_back(r);
        }
        at += widths[b];
    }
    return out;
}

struct Case {
    std::string name;
    Matrix a;
    int n = 0;
    std::vector<int> colours;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    std::mt19937 rng(20270104);
    for (auto [m, n, d] : std::vector<std::tuple<int, int, double>>{
             {12, 20, 0.2}, {30, 30, 0.1}, {20, 40, 0.5}, {1, 40, 0.5}, {40, 1, 0.5}, {25, 70, 0.05}, {70, 25, 0.3}})
        out.push_back({"random " + std::to_string(m) + "x" + std::to_string(n), random_matrix(rng, m, n, d), n, {}});
    // Twins: columns repeated, some of them in another colour.
    {
        Matrix a = random_matrix(rng, 10, 8, 0.4);
        for (auto& row : a) row.insert(row.end(), {row[0], row[0], row[3], row[5], row[5], row[5]});
        out.push_back({"twins", a, 14, {}});
        out.push_back({"twins coloured", a, 14, {1, 2, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 2, 1}});
    }
    // Pieces: isomorphic copies (permuted), a different piece, empty rows
    // and an empty column.
    {
        const Matrix p = random_matrix(rng, 6, 7, 0.4);
        Matrix q = permute(p, shuffled(rng, 6), shuffled(rng, 7));
        const Matrix r = random_matrix(rng, 5, 6, 0.4);
        Matrix a = block_diagonal({p, r, q, p}, {7, 6, 7, 7});
        a.push_back(std::vector<int>(27, 0));
        for (auto& row : a) row.push_back(0);
        out.push_back({"pieces", permute(a, shuffled(rng, static_cast<int>(a.size())), shuffled(rng, 28)), 28, {}});
        std::vector<int> colours(28, 1);
        for (int c = 0; c < 28; c += 3) colours[c] = 2;
        out.push_back({"pieces coloured", a, 28, colours});
    }
    // Known structures: a Latin square graph, a Steiner triple system, the
    // incidence of a CFI graph and of the Petersen graph.
    out.push_back({"latin", families::dense<int>(families::adjacency(
                                families::latin_square_graph(families::random_square(6, 3)))),
                   36,
                   {}});
    out.push_back({"sts15", families::dense<int>(families::steiner_random(15, 2)), 15, {}});
    {
        const families::Sparse s = families::cfi(families::prism(4), false);
        out.push_back({"cfi prism", families::dense<int>(s), s.cols, {}});
    }
    {
        const families::Sparse s = families::incidence(families::random_regular(20, 3, 5));
        out.push_back({"regular3", families::dense<int>(s), s.cols, {}});
    }
    out.push_back({"no rows", Matrix{}, 5, {}});
    out.push_back({"zero matrix", Matrix(3, std::vector<int>(4, 0)), 4, {}});
    return out;
}

Facts dense_facts(canon::Canoniser& ws, const Case& c) {
    load(c.a, c.n, c.colours);
    const int32_t* colours = c.colours.empty() ? nullptr : colourtab().a[0];
    return facts_of(canon::canonise(ws, mat(), colours));
}

Facts list_facts(canon::Canoniser& ws, const Case& c, const canon::SparseMatrix& a) {
    std::vector<int32_t> colours(c.colours.size() + 1, 0);
    for (size_t i = 0; i < c.colours.size(); ++i) colours[i + 1] = c.colours[i];
    return facts_of(canon::canonise_lists(ws, a, c.colours.empty() ? nullptr : colours.data()));
}

// The canonisers of these tests follow the search rules of the tests'
// canoniser (the suite runs under both rules).
void follow_rules(std::initializer_list<canon::Canoniser*> all) {
    for (canon::Canoniser* ws : all) ws->rules = cz().rules;
}

}  // namespace

TEST(SparseMatrix, ListsGiveTheFormOfTheFullMatrix) {
    canon::Canoniser dense_ws, list_ws, shared;
    follow_rules({&dense_ws, &list_ws, &shared});
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const canon::SparseMatrix a = lists_of(c.a, c.n);
        ASSERT_TRUE(canon::valid_sparse_matrix(a));
        const Facts want = dense_facts(dense_ws, c);
        EXPECT_TRUE(list_facts(list_ws, c, a) == want);
        // One canoniser taking both kinds in turn.
        EXPECT_TRUE(list_facts(shared, c, a) == want);
        EXPECT_TRUE(dense_facts(shared, c) == want);
        // Small first capacities: the search on lists overflows and grows
        // as the full one does.
        canon::Canoniser small;
        follow_rules({&small});
        canon::set_first_request(small, 1, 1);
        EXPECT_TRUE(list_facts(small, c, a) == want);
    }
}

TEST(SparseMatrix, ShapesThatAreNotListsAreRefused) {
    const canon::SparseMatrix ok = canon::sparse_from_rows(4, {{3, 1, 3}, {}, {4}});
    EXPECT_TRUE(canon::valid_sparse_matrix(ok));
    EXPECT_EQ(ok.cols, (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(ok.rowstart, (std::vector<int32_t>{0, 2, 2, 3}));
    struct Bad {
        const char* name;
        canon::SparseMatrix a;
    };
    std::vector<Bad> bad = {
        {"column 0", canon::sparse_from_rows(4, {{0, 2}})},
        {"column beyond n", canon::sparse_from_rows(4, {{5}})},
        {"decreasing row", {1, 4, {0, 2}, {3, 1}}},
        {"repeated column", {1, 4, {0, 2}, {2, 2}}},
        {"short starts", {2, 4, {0, 1}, {1}}},
        {"starts beyond the entries", {1, 4, {0, 2}, {1}}},
        {"negative size", {-1, 4, {0}, {}}},
    };
    for (const Bad& b : bad) EXPECT_FALSE(canon::valid_sparse_matrix(b.a)) << b.name;
    EXPECT_EXIT(
        {
            canon::Canoniser ws;
            canon::canonise_lists(ws, bad[1].a, nullptr);
        },
        ::testing::ExitedWithCode(records::FATAL_EXIT_STATUS), "");
}

// 60,000 rows and columns, three 1-entries a row: the full table would take
// 3.6 GB, the lists a few megabytes.  A permuted copy has the same
// canonical matrix (compared as the lists of its rows) and group.  Some
// columns are empty or meet a row alone, so the matrix also falls into a
// large piece and twins.
TEST(SparseMatrix, ALargeRigidMatrixAndAPermutedCopyHaveOneForm) {
    const int n = 60000;
    const families::Sparse s = families::random_sparse(n, n, 3, 7);
    std::mt19937 rng(11);
    const std::vector<int> rp = shuffled(rng, n), cp = shuffled(rng, n);
    std::vector<std::vector<int32_t>> rows(n), moved(n);
    for (int r = 0; r < n; ++r)
        for (int c : s.ones[r]) {
            rows[r].push_back(c + 1);
            moved[rp[r]].push_back(cp[c] + 1);
        }
    const canon::SparseMatrix a = canon::sparse_from_rows(n, rows), b = canon::sparse_from_rows(n, moved);
    auto form = [](canon::Canoniser& ws, const canon::SparseMatrix& x) {
        const canon::CanonResult r = canon::canonise_lists(ws, x, nullptr);
        std::vector<int32_t> pos(static_cast<size_t>(x.n) + 1);
        for (int32_t j = 1; j <= x.n; ++j) pos[r.colorder[j]] = j;
        std::vector<std::vector<int32_t>> out;
        for (int32_t i = 1; i <= x.m; ++i) {
            const int32_t row = r.roworder[i];
            std::vector<int32_t> l;
            for (int32_t k = x.rowstart[row - 1]; k < x.rowstart[row]; ++k) l.push_back(pos[x.cols[k]]);
            std::sort(l.begin(), l.end());
            out.push_back(l);
        }
        return std::make_pair(out, std::string(r.order_text));
    };
    canon::Canoniser ws;
    follow_rules({&ws});
    const auto fa = form(ws, a);
    const auto fb = form(ws, b);
    EXPECT_EQ(fa.second, fb.second);
    EXPECT_TRUE(fa.first == fb.first);
}
