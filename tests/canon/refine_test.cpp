#include "canon/refine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "canon/packed.h"
#include "canon/vertex_invariant.h"
#include "canon_fixture.h"
#include "families.h"

using namespace canontest;

namespace {

std::string cells(const canon::Partition& p) {
    std::string s;
    for (int i = 1; i <= p.ncell; ++i) {
        s += '(';
        for (int j = 0; j < p.size[i]; ++j) {
            if (j > 0) s += ',';
            s += std::to_string(p.elem[p.start[i] + j]);
        }
        s += ')';
    }
    return s;
}

void prepare(const Matrix& a, int n) {
    load(a, n);
    canon::canon_alloc(cz(), 30, 30);
    canon::pack_canmat(cz());
    canon::initial_partitions(cz());
}

}  // namespace

TEST(Refinement, WorkedExampleAtTheRoot) {
    prepare({{1, 0}, {1, 1}, {0, 0}}, 2);
    canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
    EXPECT_EQ(cells(cz().colpart[1]), "(2)(1)");
    EXPECT_EQ(cells(cz().rowpart[1]), "(3)(1)(2)");
    EXPECT_EQ(cz().refhash, 32u);
}

// Each case: matrix, partitions after the root refinement and the hash,
// checked by hand with the split and hash rules.
TEST(Refinement, RootCases) {
    struct Case {
        Matrix a;
        int n;
        const char* cols;
        const char* rows;
        uint64_t hash;
    };
    const Case cases[] = {
        // One row of ones: the columns stay together; 5*1*3 = 15.
        {{{1, 1, 1}}, 3, "(1,2,3)", "(1)", 15},
        // Identity 2x2: rows (1,2) by the column cell: counts 1,1 (3*2=6);
        // columns by row cell (1,2): counts 1,1 (6 + 10 = 16); the columns
        // were all made splitters, so the rows are split once more:
        // (16 + 6) mod 11 = 0.
        {{{1, 0}, {0, 1}}, 2, "(1,2)", "(1,2)", 0},
        // Counts 2 (row 1) and 1 (row 2): sub-cells (2)(1), hash 3 + 6 = 9;
        // columns by (2): counts 0,1 -> (1)(2), 9+5+10 = 24 mod 33; by (1)
        // nothing left to split.
        {{{1, 1}, {0, 1}}, 2, "(1)(2)", "(2)(1)", 24},
    };
    for (const auto& c : cases) {
        prepare(c.a, c.n);
        canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
        EXPECT_EQ(cells(cz().colpart[1]), c.cols);
        EXPECT_EQ(cells(cz().rowpart[1]), c.rows);
        EXPECT_EQ(cz().refhash, c.hash);
    }
}

TEST(Refinement, EquitablePairOnlyMovesTheHash) {
    // The 3-cycle incidence: already equitable with one cell each.
    prepare({{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 3);
    canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
    EXPECT_EQ(cells(cz().colpart[1]), "(1,2,3)");
    EXPECT_EQ(cells(cz().rowpart[1]), "(1,2,3)");
    // Rows 3*3 = 9, columns 9 + 5*3 = 24, rows again (24 + 9) mod 11 = 0.
    EXPECT_EQ(cz().refhash, 0u);
    // The same pair refined after an individualisation-free mode 1 step by
    // its only column cell: rows (0 + 9) mod 11, then nothing split.
    cz().colsplit.elem[1] = 1;
    cz().colsplit.len = 1;
    canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 1);
    EXPECT_EQ(cells(cz().colpart[1]), "(1,2,3)");
    EXPECT_EQ(cz().refhash, 9u);
}

TEST(Refinement, IdenticalColumnsStayTogetherAndIndividualisationAgrees) {
    prepare({{1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}}, 4);
    canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
    // Columns 1 and 2 are identical.
    const std::string root = cells(cz().colpart[1]);
    EXPECT_NE(root.find("(1,2)"), std::string::npos) << root;
    canon::choose_target(cz(), cz().colpart[1], cz().rowpart[1], cz().rules);
    canon::reach_level(cz(), 3);
    const int x = canon::individualize_first(cz(), cz().colpart[1], cz().colpart[2]);
    const std::string first = cells(cz().colpart[2]);
    canon::individualize(cz(), cz().colpart[1], x, cz().colpart[3]);
    EXPECT_EQ(cells(cz().colpart[3]), first);
    EXPECT_EQ(cz().colsplit.len, 1);
    EXPECT_EQ(cz().colsplit.elem[1], cz().colpart[1].target);
    // Individualising the second element exchanges it with the first.
    const int t = cz().colpart[1].target;
    const int second = cz().colpart[1].elem[cz().colpart[1].start[t] + 1];
    canon::individualize(cz(), cz().colpart[1], second, cz().colpart[3]);
    EXPECT_EQ(cz().colpart[3].elem[cz().colpart[3].start[t]], second);
    EXPECT_EQ(cz().colpart[3].elem[cz().colpart[3].start[t] + 1], x);
    EXPECT_EQ(cz().colpart[3].size[t], 1);
}

TEST(Refinement, LargestPieceIsNoSplitter) {
    // Row cell (1,2,3,4) split by the column cell (1,2): counts 1,2,1,2,
    // two pieces of two; the row step leaves out the first piece.
    prepare({{1, 0}, {1, 1}, {0, 1}, {1, 1}}, 2);
    cz().colsplit.elem[1] = 1;
    cz().colsplit.len = 1;
    cz().allsplit = 0;
    cz().refhash = 0;
    canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 1);  // by the splitter set above
    EXPECT_EQ(cells(cz().rowpart[1]), "(1,3)(2,4)");
    // Columns by row cell 2 = (2,4): counts 2,2 -> no split; colsplit empty.
    EXPECT_EQ(cells(cz().colpart[1]), "(1,2)");

    // Column step: one row cell, column cell (1,2,3,4) by it with counts
    // 0,1,0,1: pieces (1,3)(2,4); the last piece is left out.
    prepare({{0, 1, 0, 1}}, 4);
    cz().rowsplit.len = 0;
    canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
    EXPECT_EQ(cells(cz().colpart[1]), "(1,3)(2,4)");
    // allsplit at the root makes both pieces splitters.
    EXPECT_EQ(cz().colsplit.len, 2);
}

TEST(Refinement, ColourPartitionAndTarget) {
    load({{1, 1, 1, 1, 1}}, 5, {2, 1, 2, 3, 1});
    canon::canon_alloc(cz(), 30, 30);
    std::memcpy(cz().colours + 1, colourtab().a[0] + 1, 5 * sizeof(int32_t));
    canon::initial_partitions(cz());
    canon::colour_partition(cz());
    EXPECT_EQ(cells(cz().colpart[1]), "(2,5)(1,3)(4)");
    canon::choose_target(cz(), cz().colpart[1], cz().rowpart[1], cz().rules);
    EXPECT_EQ(cz().colpart[1].target, 1);  // first of the largest cells
    canon::target_list(cz().cand[1], cz().colpart[1]);
    EXPECT_EQ(cz().cand[1].len, 2);
    EXPECT_EQ(cz().cand[1].elem[1], 2);
}

// Without a cell of two, a node of this version's forms branches on the
// cell whose columns are joined in part to the most row cells (some of a
// cell's rows, not all), the smallest of those; the earlier forms' rule
// takes the first largest.  Columns 1-3 (one colour) each meet one of the
// three rows.  First, columns 4-8 (another colour) meet all three: the
// first cell is joined in part to the row cell, the second, larger one to
// none.  Then columns 4-9 meet one of the three rows each and one row of
// their own each: the larger cell is joined in part to both row cells.
TEST(Refinement, TargetIsTheCellJoinedToTheMostRowCells) {
    struct Case {
        Matrix a;
        int trace_target, hash_target;
    };
    const std::vector<Case> cases = {
        {{{1, 0, 0, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1}}, 1, 2},
        {{{1, 0, 0, 1, 1, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 1, 1, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 1, 1},
          {0, 0, 0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 1, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 1, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 1}},
         2, 2},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const int n = static_cast<int>(c.a[0].size());
        std::vector<int> colours(n, 2);
        for (int j = 0; j < 3; ++j) colours[j] = 1;
        load(c.a, n, colours);
        canon::canon_alloc(cz(), 30, 30);
        canon::pack_canmat(cz());
        std::memcpy(cz().colours + 1, colourtab().a[0] + 1, n * sizeof(int32_t));
        canon::initial_partitions(cz());
        canon::colour_partition(cz());
        canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
        ASSERT_EQ(cells(cz().colpart[1]).substr(0, 16), "(1,2,3)(4,5,6,7,") << k;
        const int expected = cz().rules == canon::SEARCH_RULES_TRACE ? c.trace_target : c.hash_target;
        canon::choose_target(cz(), cz().colpart[1], cz().rowpart[1], cz().rules);
        EXPECT_EQ(cz().colpart[1].target, expected) << k;
        // The same when the refinement's position tables describe other
        // partitions (a pairing of nodes refined scratch levels since).
        cz().posof_col = cz().posof_row = nullptr;
        cz().colpart[1].target = 0;
        canon::choose_target(cz(), cz().colpart[1], cz().rowpart[1], cz().rules);
        EXPECT_EQ(cz().colpart[1].target, expected) << k;
    }
}

// The cliques of the root's cells split what refinement leaves whole where
// the structure is not transitive (a random Latin square's graph, a random
// STS(15): intercalates and Pasch configurations differ from cell to
// cell), the spheres where the cliques are all alike (a random cubic
// graph, the edges of a prism), and both leave a transitive structure (the
// graph of Z7's table, the Petersen graph's and the cube's incidence) and a
// partition of many cells as they are.
TEST(Refinement, RootCliquesSplitOnlyWhereTheStructureDiffers) {
    struct Case {
        const char* name;
        families::Sparse a;
        bool splits;
    };
    const Case cases[] = {
        {"Latin square graph of a random square of order 8",
         families::adjacency(families::latin_square_graph(families::random_square(8, 1))), true},
        {"random STS(15)", families::steiner_random(15, 2), true},
        {"Latin square graph of Z7", families::adjacency(families::latin_square_graph(families::cyclic_square(7))),
         false},
        {"Petersen graph's incidence", families::incidence(families::petersen()), false},
        // Triangle-free, so its cliques are all alike: the spheres split it.
        {"random cubic graph on 200 vertices", families::incidence(families::random_regular(200, 3, 4)), true},
        // Vertex-transitive, but its spokes and its cycles' edges are two
        // orbits that refinement does not tell apart.
        {"the prism over a 12-cycle", families::incidence(families::prism(12)), true},
        {"the cube (vertex- and edge-transitive)", families::incidence(families::prism(4)), false},
        {"random 30 x 30 with three ones a row", families::random_sparse(30, 30, 3, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(families::dense<int>(c.a), c.a.cols);
        canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
        const int cols = cz().colpart[1].ncell, rows = cz().rowpart[1].ncell;
        EXPECT_EQ(canon::split_by_cliques(cz(), cz().colpart[1], cz().rowpart[1]), c.splits);
        EXPECT_EQ(cz().colpart[1].ncell + cz().rowpart[1].ncell > cols + rows, c.splits);
    }
}
