#include "canon/printers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "canon/group_order.h"
#include "canon_fixture.h"
#include "support/test_support.h"

using namespace canontest;

namespace {

template <typename F>
std::string capture(F f) {
    FILE* out = std::tmpfile();
    f(out);
    std::fflush(out);
    std::rewind(out);
    std::string s;
    char buf[256];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, k);
    std::fclose(out);
    return s;
}

}  // namespace

// One row of three ones: three equal columns, whose group is given by the
// transposition (1 2) and the cycle 1 -> 2 -> 3 -> 1.
TEST(Printers, TextsOfTheFullSymmetricGroupOnThreeColumns) {
    const Result res = run({{1, 1, 1}}, 3);
    ASSERT_EQ(res.autord, 6u);
    EXPECT_EQ(res.autfac, (std::vector<int>{2, 3}));
    EXPECT_EQ(capture([](FILE* f) { canon::print_col_orbits(f, cz().orbits); }),
              "\n 1 ORBITS by column\n{  1, 2, 3, },\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_col_gens(cz(), f, cz().gencol, cz().ngen, 3); }),
              " =============\n |AUT|= 6 Generator of |AUT| \n - 1   (2,1)\n - 2   (2,1,3) =============\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_gens(cz(), f, cz().genrow, cz().rowmap, cz().ngen, 1); }),
              " =============\n  |AUT|= 6  (rows) 1\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_orbits(cz(), f); }), " \n orbits (row) \n  1 ");
}

TEST(Printers, NoGenerators) {
    run({{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}}, 3);
    ASSERT_EQ(cz().ngen, 0);
    EXPECT_EQ(capture([](FILE* f) { canon::print_col_orbits(f, cz().orbits); }), "\n 3 ORBITS by column\n\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_col_gens(cz(), f, cz().gencol, 0, 3); }),
              " =============\n |AUT|= 1 Generator of |AUT|  =============\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_gens(cz(), f, cz().genrow, cz().rowmap, 0, 4); }),
              " =============\n  |AUT|= 1  (rows) 4");
    // Rows label themselves, then the identical rows 3 and 4 merge.
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_orbits(cz(), f); }), " \n orbits (row) \n  1  2  3  3 ");
}

// Cycles start at the image of their least element and run backwards.
TEST(Printers, CycleOrderAndRowLabels) {
    Matrix id(6, std::vector<int>(6, 0));
    for (int i = 0; i < 6; ++i) id[i][i] = 1;
    run(id, 6);
    // Hand-made generators on columns and rows: 1->2->3->1 with 4<->5, and
    // the identity.
    const int cyc[] = {0, 2, 3, 1, 5, 4, 6};
    auto set = [&](int g, bool identity) {
        for (int j = 1; j <= 6; ++j) cz().gencol[g][j] = cz().genrow[g][j] = identity ? j : cyc[j];
    };
    canon::reach_generator(cz(), 2);
    set(1, false);
    set(2, true);
    cz().ngen = 2;
    // The printers write the order text of the search; a hand-made order.
    const int32_t order[] = {0, 2, 3};
    canon::set_autord_text(cz(), order, 2);
    EXPECT_EQ(capture([](FILE* f) { canon::print_col_gens(cz(), f, cz().gencol, 2, 6); }),
              " =============\n |AUT|= 6 Generator of |AUT| \n - 1   (2,1,3)(5,4)\n - 2    =============\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_gens(cz(), f, cz().genrow, cz().rowmap, 2, 6); }),
              " =============\n  |AUT|= 6  (rows) 6\n(2,1,3)(5,4)\n");
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_orbits(cz(), f); }), " \n orbits (row) \n  1  1  1  2  2  3 ");
    // A generator without cycles suppresses the next line end.
    set(1, true);
    set(2, false);
    EXPECT_EQ(capture([](FILE* f) { canon::print_row_gens(cz(), f, cz().genrow, cz().rowmap, 2, 6); }),
              " =============\n  |AUT|= 6  (rows) 6\n(2,1,3)(5,4)");
}

// An order beyond 64 bits is printed exactly: the 21 x 21 identity has the
// full symmetric group, 21! = 51090942171709440000 (2^64 ~ 1.8e19).
TEST(Printers, OrdersBeyondSixtyFourBitsArePrintedExactly) {
    Matrix id(21, std::vector<int>(21, 0));
    for (int i = 0; i < 21; ++i) id[i][i] = 1;
    const Result res = run(id, 21);
    EXPECT_EQ(res.autord, 14197454024290336768ull);  // 21! modulo 2^64
    EXPECT_EQ(res.autordtext, "51090942171709440000");
    const std::string cols = capture([](FILE* f) { canon::print_col_gens(cz(), f, cz().gencol, cz().ngen, 21); });
    EXPECT_EQ(cols.rfind(" =============\n |AUT|= 51090942171709440000 Generator of |AUT| \n - 1   ", 0), 0u) << cols;
    const std::string rows =
        capture([](FILE* f) { canon::print_row_gens(cz(), f, cz().genrow, cz().rowmap, cz().ngen, 21); });
    EXPECT_EQ(rows.rfind(" =============\n  |AUT|= 51090942171709440000  (rows) 21\n", 0), 0u) << rows;
}
