/*
 * Checks how one integer per column is turned into a column order and a colouring, and how packed
 * rows are printed as digits. The colouring tests load values into the calling thread's column
 * arrays, run the build's end or its two halves, and compare the order, the colours and the colour
 * table with hand-made tables or a brute-force count. Those arrays outlive each test, so every
 * test sets the column count and the values it relies on. The printing tests build small packed
 * matrices bit by bit and compare the text read back from a temporary file.
 */
#include "invariants/column_invariants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "invariants/code_context.h"
#include "invariants/engine.h"
#include "records/fatal.h"
#include "records/global_tables.h"
#include "records/word_matrix.h"
#include "support/test_support.h"

namespace {

// The column arrays of the calling thread's engine.
invariants::ColumnInvariants& invcolv() { return testsupport::engine().columns.get(); }

// Puts `vals` into columns 1..n of a built matrix of n columns in `ctx` and
// runs the end of a build.
void finish_with(invariants::CodeContext& ctx, const std::vector<int32_t>& vals) {
    ctx.canmat.n = static_cast<int32_t>(vals.size());
    ctx.canmat.q = 2;
    // The vector counts from 0 and the column arrays from 1, hence j + 1. Entries past the new n
    // keep whatever an earlier call left there.
    for (size_t j = 0; j < vals.size(); ++j) invcolv().INPinvcolval[j + 1] = vals[j];
    invariants::finish_column_values(ctx, invcolv(), ctx.canmat.q);
}

// Copies a[1..n] into a 0-based vector, so expected lists can be written as plain initialisers; n
// = 0 gives an empty vector.
std::vector<int32_t> range(const int32_t* a, int32_t n) { return std::vector<int32_t>(a + 1, a + n + 1); }

// perm lists column numbers by ascending value, and colours gives each column the rank of its
// value among the distinct ones. For 5, 3, 5, 1 the order is 4, 2, 1, 3 and the colours are 3, 2,
// 3, 1. When no value is positive, havecolours is 0 and both lists stay empty.
struct ColourCase {
    const char* name;
    std::vector<int32_t> values;
    int32_t havecolours;
    std::vector<int32_t> perm;     // expected when coloured
    std::vector<int32_t> colours;  // expected when coloured
};

TEST(ColumnInvariants, FinishColumnValuesTable) {
    invariants::CodeContext ctx;
    const std::vector<ColourCase> cases = {
        {"example", {5, 3, 5, 1}, 1, {4, 2, 1, 3}, {3, 2, 3, 1}},
        {"all equal", {7, 7, 7}, 1, {1, 2, 3}, {1, 1, 1}},
        {"single", {9}, 1, {1}, {1}},
        {"ties stable", {2, 1, 2, 1, 2}, 1, {2, 4, 1, 3, 5}, {2, 1, 2, 1, 2}},
        {"negative below positive", {-2, 4, -2, 0}, 1, {1, 3, 4, 2}, {1, 3, 1, 2}},
        {"all zero", {0, 0, 0, 0}, 0, {}, {}},
        {"none positive", {-1, -5, 0}, 0, {}, {}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t n = static_cast<int32_t>(c.values.size());
        // A colouring left from an earlier matrix must stay untouched when no
        // colouring is made.
        ctx.colourtab = records::make_int_matrix(ctx.colourtab, 1, 8, 2);
        // The marks 41 to 48 lie above every colour the table expects, so a stray write cannot
        // pass for an old entry.
        for (int32_t j = 1; j <= 8; ++j) ctx.colourtab.a[0][j] = 40 + j;
        // Starts at 1 so that an expected 0 must come from the call itself.
        ctx.havecolours = 1;
        finish_with(ctx, c.values);
        EXPECT_EQ(ctx.havecolours, c.havecolours);
        if (c.havecolours) {
            EXPECT_EQ(invcolv().n, n);
            EXPECT_EQ(range(invcolv().perm, n), c.perm);
            EXPECT_EQ(range(invcolv().colour, n), c.colours);
            EXPECT_EQ(range(ctx.colourtab.a[0], n), c.colours);
            EXPECT_EQ(range(invcolv().INPinvcolval, n), c.values) << "values are kept";
        } else {
            // Without a positive value the column values are all reset to 1, even for -1, -5, 0.
            EXPECT_EQ(range(invcolv().INPinvcolval, n), std::vector<int32_t>(n, 1));
            for (int32_t j = 1; j <= 8; ++j) EXPECT_EQ(ctx.colourtab.a[0][j], 40 + j);
        }
    }
    ctx.havecolours = 1;
    // A 0 here would turn into 1 if the reset to 1 touched column 1 despite n = 0.
    invcolv().INPinvcolval[1] = 0;
    finish_with(ctx, {});
    EXPECT_EQ(ctx.havecolours, 0) << "no columns";
    EXPECT_EQ(invcolv().INPinvcolval[1], 0) << "no columns, nothing written";
}

// Against a brute-force oracle: perm sorts stably, colour(j) is the number of
// distinct values not above the value of j; colourtab keeps its storage when
// a smaller matrix follows.
TEST(ColumnInvariants, RandomColouringsAgainstOracle) {
    std::mt19937 g(7);
    invariants::CodeContext ctx;
    int32_t prevcap = 0;
    // The largest size comes first, so each later matrix fits the storage already there and the
    // capacity check below can notice a shrink.
    for (int32_t n : {2000, 1, 37, 500, 64}) {
        // The narrow range, at most -3 to 8, forces many ties in the long lists, which is what
        // puts the stability of the sort to the test.
        std::uniform_int_distribution<int32_t> val(-3, n % 7 + 3);
        std::vector<int32_t> vals(n);
        for (auto& v : vals) v = val(g);
        // Without this a draw of only zeros and negatives, likely for n = 1, would give no
        // colouring and fail the next assertion.
        vals[n / 2] = 5;  // at least one positive value
        finish_with(ctx, vals);
        ASSERT_EQ(ctx.havecolours, 1);
        ASSERT_EQ(invcolv().n, n);
        std::vector<bool> seen(n + 1, false);
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t p = invcolv().perm[i];
            // n entries, all within 1..n and none repeated, make perm a permutation.
            ASSERT_TRUE(p >= 1 && p <= n && !seen[p]);
            seen[p] = true;
            if (i > 1) {
                const int32_t a = invcolv().perm[i - 1];
                // perm holds 1-based columns while vals is 0-based, hence the - 1. Equal values
                // must keep the smaller column first.
                ASSERT_TRUE(vals[a - 1] < vals[p - 1] || (vals[a - 1] == vals[p - 1] && a < p));
            }
        }
        const std::set<int32_t> distinct(vals.begin(), vals.end());
        for (int32_t j = 1; j <= n; ++j) {
            int32_t below = 0;
            for (int32_t v : distinct) below += v <= vals[j - 1];
            ASSERT_EQ(invcolv().colour[j], below) << "column " << j;
            ASSERT_EQ(ctx.colourtab.a[0][j], below);
        }
        EXPECT_EQ(ctx.colourtab.n, n);
        EXPECT_GE(ctx.colourtab.capn, std::max(prevcap, n));
        prevcap = ctx.colourtab.capn;
    }
}

// A column count the arrays cannot hold ends through a fatal check, never by
// writing past them.
TEST(ColumnInvariants, TooManyColumnsIsFatal) {
    invariants::CodeContext ctx;
    // MAXH is the smallest count refused; MAXH - 1 still passes the check.
    ctx.canmat.n = invariants::MAXH;
    EXPECT_FATAL(invariants::finish_column_values(ctx, invcolv(), ctx.canmat.q), "(MAXH-1)<nn");
    ctx.canmat.n = 0;
    invcolv().n = invariants::MAXH;
    EXPECT_FATAL(invariants::sort_columns(invcolv()), "(MAXH-1)<nn");
    // The count lives in the thread's engine, not in ctx, so the oversized value would otherwise
    // stay for later users of these arrays.
    invcolv().n = 0;
}

// The geometry path sets n itself and calls the two halves.
TEST(ColumnInvariants, SortAndColourHalvesUseInvcolvN) {
    invariants::CodeContext ctx;
    // A decoy: the table must end up with 3 columns, taken from invcolv().n, not 99.
    ctx.canmat.n = 99;
    invcolv().n = 3;
    invcolv().q = 5;
    invcolv().INPinvcolval[1] = 8;
    invcolv().INPinvcolval[2] = 8;
    invcolv().INPinvcolval[3] = 2;
    invariants::sort_columns(invcolv());
    invariants::make_colours(invcolv(), ctx.colourtab);
    EXPECT_EQ(range(invcolv().perm, 3), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(range(ctx.colourtab.a[0], 3), (std::vector<int32_t>{2, 2, 1}));
    EXPECT_EQ(ctx.colourtab.n, 3);
}

TEST(ColumnInvariants, CodewordValue) {
    struct Case {
        uint64_t weight, cls;
        int32_t value;
    };
    // The value is (class + 10 * weight) mod 1111. Weight 111 gives 1110 with class 0 and wraps to
    // 0 with class 1; weight 200 with class 100 gives 2100 - 1111 = 989.
    const Case cases[] = {{0, 0, 0},     {3, 7, 37},    {111, 0, 1110},
                          {111, 1, 0},   {200, 100, 989}, {1u << 20, 55, static_cast<int32_t>((55 + 10ull * (1u << 20)) % 1111)}};
    for (const Case& c : cases) {
        // The pointer passed is row + 1, so the weight sits at index 0 and the class at index -1.
        // The filler after them must not affect the result.
        uint64_t row[3] = {c.cls, c.weight, 0xdeadbeef};
        EXPECT_EQ(invariants::codeword_value(row + 1), c.value) << c.weight << " " << c.cls;
    }
}

// ---- write_packed_list ----

std::string written(const records::WordMatrix& list, int32_t m, int32_t n, int32_t q, int32_t num) {
    // Writing and reading share one stream, so it has to be repositioned in between; closing it
    // also deletes the temporary file.
    std::FILE* f = std::tmpfile();
    invariants::write_packed_list(f, list, m, n, q, num);
    std::fflush(f);
    std::string out;
    std::rewind(f);
    for (int ch; (ch = std::fgetc(f)) != EOF;) out += static_cast<char>(ch);
    std::fclose(f);
    return out;
}

// Sets the bit of column c in a packed row by plain arithmetic.
void put(uint64_t* row, int32_t c) { row[(c - 1) / 64 + 1] |= uint64_t{1} << ((c - 1) % 64); }

// Encodes element e of GF(q) at column c: GF(3) 0 -> (A,B) = (1,1),
// 1 -> (1,0), 2 -> (0,1); GF(2), GF(4): A = bit 0, B = bit 1.
void encode(records::WordMatrix& w, int32_t r, int32_t c, int32_t q, int32_t e) {
    bool a = e & 1, b = e & 2;
    if (q == 3) a = e != 2, b = e != 1;
    if (a) put(w.a[r], c);
    if (b) put(w.b[r], c);
}

records::WordMatrix list_of(int32_t q, const std::vector<std::vector<int32_t>>& rows, int32_t n) {
    records::WordMatrix w;
    // (n + 63) / 64 rounds up to whole words: 64 columns take one, 65 take two. The extra row and
    // word leave room for 1-based indices. Since encode only sets bits, the rows must start out
    // zero.
    w = records::make_word_matrix(w, static_cast<int32_t>(rows.size()) + 1, (n + 63) / 64 + 1, q);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int32_t c = 1; c <= n; ++c) encode(w, static_cast<int32_t>(r) + 1, c, q, rows[r][c - 1]);
    return w;
}

TEST(ColumnInvariants, WritePackedListExactTexts) {
    const std::vector<std::vector<int32_t>> rows = {{1, 0, 1, 1, 0}, {0, 1, 1, 0, 1}};
    records::WordMatrix w2 = list_of(2, rows, 5);
    EXPECT_EQ(written(w2, 2, 5, 2, 1), "\n? 2 5 2 1  \n10110\n01101\n");
    // With m = 0 the header line still appears, and num is passed through to it unchanged.
    EXPECT_EQ(written(w2, 0, 5, 2, 4), "\n? 0 5 2 4  \n");

    records::WordMatrix w3 = list_of(3, {{0, 1, 2, 0}, {2, 2, 1, 1}}, 4);
    // Mask 4 is bit 2, which is column 3. The pair (0,0) encodes no element of GF(3) and is
    // printed as 5, so row 2 reads 2251 instead of 2211.
    w3.a[2][1] &= ~uint64_t{4};  // column 3 of row 2: neither bit set
    w3.b[2][1] &= ~uint64_t{4};
    EXPECT_EQ(written(w3, 2, 4, 3, 1), "\n? 2 4 3 1  \n0120\n2251\n");

    records::WordMatrix w4 = list_of(4, {{0, 1, 2, 3}, {3, 3, 0, 2}, {1, 0, 0, 0}}, 4);
    EXPECT_EQ(written(w4, 3, 4, 4, 7), "\n? 3 4 4 7  \n0123\n3302\n1000\n");

    // For any of these q nothing is written, not even the header.
    for (int32_t q : {0, 1, 5, 7, 8}) EXPECT_EQ(written(w4, 3, 4, q, 1), "") << q;
    for (records::WordMatrix* w : {&w2, &w3, &w4}) *w = records::free_word_matrix(*w);
}

// Long rows across several words: every field's encoding reads back.
TEST(ColumnInvariants, WritePackedListRoundTripAcrossWords) {
    std::mt19937 g(11);
    for (int32_t q : {2, 3, 4}) {
        // 63, 64 and 65 straddle the first word boundary, and 200 needs four words.
        for (int32_t n : {1, 63, 64, 65, 200}) {
            std::uniform_int_distribution<int32_t> el(0, q - 1);
            std::vector<std::vector<int32_t>> rows(3, std::vector<int32_t>(n));
            std::string expect = "\n? 3 " + std::to_string(n) + " " + std::to_string(q) + " 1  \n";
            for (auto& row : rows) {
                // The inner assignment stores the drawn element in the row while its digit joins
                // the expected text; one digit is enough because q is at most 4.
                for (auto& x : row) expect += static_cast<char>('0' + (x = el(g)));
                expect += '\n';
            }
            records::WordMatrix w = list_of(q, rows, n);
            EXPECT_EQ(written(w, 3, n, q, 1), expect) << "q " << q << " n " << n;
            w = records::free_word_matrix(w);
        }
    }
}

}  // namespace
