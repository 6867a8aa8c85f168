// Record types: capacities, allocation states, make/free/grow and the small
// operations kept with them.
#include <gtest/gtest.h>

#include <cstring>

#include "records/alloc_retry.h"
#include "records/bit_ops.h"
#include "records/code_matrix.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/global_tables.h"
#include "records/int_matrix.h"
#include "records/matrix_arrays.h"
#include "records/point_rows.h"
#include "records/vectors.h"
#include "records/word_lists.h"
#include "records/word_matrix.h"
#include "support/test_support.h"

using namespace records;

namespace {

// Writes a recognisable value into every entry a row may hold (entries -1..capn)
// so that ASan sees any row that is shorter than promised.
void fill_code_matrix(CodeMatrix& c) {
    // Both bounds are inclusive: row 0 and entry -1 exist beside the 1-based entries. The mask
    // keeps the value in a byte, so row 0, entry -1 holds -1 & 0xff = 255.
    for (int32_t i = 0; i <= c.capk; ++i)
        for (int32_t j = -1; j <= c.capn; ++j) c.a[i][j] = static_cast<uint8_t>((i * 7 + j) & 0xff);
}

// The caller gives the region to check, so that a record that has grown can be tested for its old
// rows only.
bool code_matrix_holds_fill(const CodeMatrix& c, int32_t rows, int32_t cols) {
    for (int32_t i = 0; i <= rows; ++i)
        for (int32_t j = -1; j <= cols; ++j)
            if (c.a[i][j] != static_cast<uint8_t>((i * 7 + j) & 0xff)) return false;
    return true;
}

}  // namespace

TEST(CodeMatrixRecord, MakeKeepsFittingStorageAndReallocatesOtherwise) {
    // One request made on a fresh 10 x 32 record, with the capacities expected afterwards. A
    // reallocation takes both new sizes, even where one is smaller than before: 5 x 40 ends with 5
    // rows and 48 columns, and 11 x 1 drops from 32 columns to 16.
    struct Step {
        int32_t rows, cols;
        bool keeps;  // storage (row pointers) kept
        int32_t capk, capn;
    };
    // From a 10 x 32 record: sizes that fit keep rows and contents; a larger
    // size reallocates with exactly the new sizes (columns rounded to 16).
    const Step steps[] = {
        {5, 20, true, 10, 32},  {10, 32, true, 10, 32}, {0, 0, true, 10, 32},
        {3, 17, true, 10, 32},  {5, 40, false, 5, 48},  {11, 1, false, 11, 16},
        {11, 0, false, 11, 0},  {3, 33, false, 3, 48},
    };
    for (const Step& s : steps) {
        CodeMatrix c;
        c = make_code_matrix(c, 10, 32, 3);
        ASSERT_EQ(c.mem, 1);
        ASSERT_EQ(c.capn, 32);
        ASSERT_EQ(c.blocks, 2);
        ASSERT_EQ(c.capk, 10);
        fill_code_matrix(c);
        // The row pointer array and one row are remembered separately, so a kept record must show
        // that neither was replaced.
        uint8_t** rows_before = c.a;
        uint8_t* row1_before = c.a[1];
        // A marker for a field that make_code_matrix must leave alone: k is still 77 afterwards,
        // whether the storage is kept or replaced.
        c.k = 77;
        c = make_code_matrix(c, s.rows, s.cols, 5);
        SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols);
        EXPECT_EQ(c.m, s.rows);
        EXPECT_EQ(c.n, s.cols);
        EXPECT_EQ(c.q, 5);
        EXPECT_EQ(c.capk, s.capk);
        EXPECT_EQ(c.capn, s.capn);
        EXPECT_EQ(c.blocks, s.capn / 16);
        EXPECT_EQ(c.mem, 1);
        EXPECT_EQ(c.k, 77);
        if (s.keeps) {
            EXPECT_EQ(c.a, rows_before);
            EXPECT_EQ(c.a[1], row1_before);
            EXPECT_TRUE(code_matrix_holds_fill(c, 10, 32));
        } else {
            // Fresh storage is zero-filled and every promised entry exists.
            for (int32_t i = 0; i <= c.capk; ++i)
                for (int32_t j = -1; j <= c.capn; ++j) ASSERT_EQ(c.a[i][j], 0);
        }
        c = free_code_matrix(c);
        EXPECT_EQ(c.mem, 0);
        EXPECT_EQ(c.a, nullptr);
        c = free_code_matrix(c);  // free of a free record does nothing
        EXPECT_EQ(c.mem, 0);
    }
}

TEST(CodeMatrixRecord, GrowAddsTenThousandRowsKeepingOldOnes) {
    CodeMatrix c;
    c = make_code_matrix(c, 3, 5, 2);
    fill_code_matrix(c);
    uint8_t* row2 = c.a[2];
    c = grow_code_matrix(c, 3);  // fits: nothing happens
    EXPECT_EQ(c.capk, 3);
    // One row more than the capacity of 3 adds a whole step of 10000, so both capk and m become 3
    // + 10000 = 10003, not 4.
    c = grow_code_matrix(c, 4);
    EXPECT_EQ(c.capk, 10003);
    EXPECT_EQ(c.m, 10003);
    // Growing keeps the old rows where they are, so a pointer to a row taken before the call stays
    // valid.
    EXPECT_EQ(c.a[2], row2);
    // Five columns were rounded up to 16, and fill_code_matrix wrote up to that capacity, so the
    // check runs to 16 as well.
    EXPECT_TRUE(code_matrix_holds_fill(c, 3, 16));
    for (int32_t j = -1; j <= c.capn; ++j) EXPECT_EQ(c.a[10003][j], 0);
    c = free_code_matrix(c);
}

TEST(OtherRecords, MakeFreeCapacitiesAndMemStates) {
    IntMatrix im;
    im = make_int_matrix(im, 4, 6, 2);
    EXPECT_EQ(im.mem, 1);
    EXPECT_EQ(im.capk, 4);
    EXPECT_EQ(im.capn, 6);
    // The last entry of the last row serves as a marker. The 2 x 6 request that follows fits, so
    // the row survives although m drops to 2.
    im.a[4][6] = 99;
    int32_t** keep = im.a;
    im = make_int_matrix(im, 2, 6, 7);
    EXPECT_EQ(im.a, keep);
    EXPECT_EQ(im.a[4][6], 99);
    EXPECT_EQ(im.q, 2);  // q is taken only on allocation
    EXPECT_EQ(im.m, 2);
    // Seven columns exceed the capacity of 6 and force new storage. Unlike CodeMatrix, an
    // IntMatrix does not round its columns: capn is 7, and capk shrinks to 2.
    im = make_int_matrix(im, 2, 7, 7);
    EXPECT_EQ(im.capn, 7);
    EXPECT_EQ(im.capk, 2);
    EXPECT_EQ(im.q, 7);
    EXPECT_EQ(im.a[2][7], 0);
    im = free_int_matrix(im);
    EXPECT_EQ(im.mem, 0);

    WordMatrix wm;
    wm = make_word_matrix(wm, 3, 2, 4);
    EXPECT_EQ(wm.mem, 1);
    // Arrays a and b have the same shape, with row 0 and entry -1 included; different values would
    // reveal storage shared between them.
    for (int32_t i = 0; i <= 3; ++i)
        for (int32_t j = -1; j <= 2; ++j) {
            wm.a[i][j] = 1;
            wm.b[i][j] = 2;
        }
    uint64_t* b3 = wm.b[3];
    wm = make_word_matrix(wm, 1, 1, 9);
    EXPECT_EQ(wm.b[3], b3);
    EXPECT_EQ(wm.q, 4);
    wm = grow_word_matrix(wm, 4);
    EXPECT_EQ(wm.capk, 103);
    // Growing adds 100 rows to both counts: the capacity goes from 3 to 103, but m had been set to
    // 1 by the second make and so becomes 101.
    EXPECT_EQ(wm.m, 101);
    EXPECT_EQ(wm.b[3], b3);
    EXPECT_EQ(wm.a[3][2], 1u);
    EXPECT_EQ(wm.b[103][-1], 0u);
    EXPECT_EQ(wm.a[103][2], 0u);
    wm = free_word_matrix(wm);
    EXPECT_EQ(wm.mem, 0);
    wm = free_word_matrix(wm);

    WordPairList pl;
    pl = make_word_pair_list(pl, 5, 1, 2);
    // The two list types mark allocated storage with mem 3, where the matrix records use 1. Their
    // checks accept only 0 and 3.
    EXPECT_EQ(pl.mem, 3);
    pl.a[5] = 11;
    pl.b[5] = 12;
    pl = make_word_pair_list(pl, 4, 1, 3);
    EXPECT_EQ(pl.a[5], 11u);
    EXPECT_EQ(pl.q, 2);
    pl = make_word_pair_list(pl, 6, 1, 3);
    EXPECT_EQ(pl.capk, 6);
    EXPECT_EQ(pl.a[6], 0u);
    pl = free_word_pair_list(pl);
    EXPECT_EQ(pl.mem, 0);

    WordList wl;
    wl = make_word_list(wl, 2, 0, 2);
    EXPECT_EQ(wl.mem, 3);
    wl.a[2] = 5;
    wl = make_word_list(wl, 1, 0, 3);
    EXPECT_EQ(wl.q, 3);  // WordList takes q on every make
    EXPECT_EQ(wl.a[2], 5u);
    wl = free_word_list(wl);
    EXPECT_EQ(wl.mem, 0);
    wl = free_word_list(wl);
}

TEST(CodeRecordType, MaxsetsCapacitiesAndReuse) {
    struct Case {
        int32_t k, n, mode, maxsets;
    };
    const Case cases[] = {{3, 10, 3, 3}, {50, 7, 3, 3}, {3, 10, 0, 7}, {4, 4, 1, 5}, {5, 24, 2, 8}, {0, 9, 0, 4}};
    for (const Case& cs : cases) {
        CodeRecord r;
        r = make_code_record(r, cs.k, cs.n, cs.mode);
        EXPECT_EQ(r.mem, 1);
        EXPECT_EQ(r.maxsets, cs.maxsets);
        EXPECT_EQ(r.capb, cs.maxsets);
        EXPECT_EQ(r.dim, cs.k);
        EXPECT_EQ(r.n, cs.n);
        // every promised entry exists (ASan) and starts at zero
        for (int32_t s = 0; s <= r.capb; ++s) {
            EXPECT_EQ(r.k[s], 0);
            EXPECT_EQ(r.lcv[s], 0);
            for (int32_t j = 0; j <= r.capk; ++j) EXPECT_EQ(r.a[s][j], 0);
        }
        // These arrays are indexed by column up to capn, not by set, and one sum touches all five
        // so that ASan sees a short one.
        for (int32_t j = 0; j <= r.capn; ++j)
            EXPECT_EQ(r.lcvo[j] + r.vecrank[j] + r.prop[j] + static_cast<int32_t>(r.Aspec[j] + r.Bspec[j]), 0);
        r = free_code_record(r);
        EXPECT_EQ(r.mem, 0);
    }
    CodeRecord r;
    r = make_code_record(r, 2, 10, 0);  // 9 sets
    // The marker in the last entry tells kept storage from fresh storage in the two calls below.
    // dstep is set as well because make_code_record clears it even when the storage is kept.
    r.Aspec[10] = 42;
    r.dstep = 5;
    uint64_t* counts = r.Aspec;
    r = make_code_record(r, 2, 8, 0);  // 8 sets fit
    EXPECT_EQ(r.Aspec, counts);
    EXPECT_EQ(r.Aspec[10], 42u);
    EXPECT_EQ(r.dstep, 0);
    EXPECT_EQ(r.maxsets, 8);
    // A smaller k can need more sets: for n = 10 in mode 0 the tests expect 7 sets for k = 3, 9
    // for k = 2 and 14 for k = 1.
    r = make_code_record(r, 1, 10, 0);  // 14 sets do not fit
    EXPECT_EQ(r.capb, 14);
    EXPECT_EQ(r.capk, 1);
    EXPECT_EQ(r.Aspec[10], 0u);
    r = free_code_record(r);
}

TEST(MatrixArrays, MakeKeepsFittingArrayAndReallocatesOtherwise) {
    MatrixArrays arr;
    MatrixArrayState& dinvar = arr.dinvar;
    // A reference to the pointer inside arr, not a copy of it: make_mata may replace the array,
    // and a copied pointer would then still refer to the old one.
    CodeMatrix*& mata = arr.mata;
    WordMatrix*& mataw = arr.mataw;
    make_mata(arr, 4, 20, 3, 5);
    ASSERT_EQ(dinvar.matamem, 1);
    EXPECT_EQ(dinvar.matacap, 5);
    // The index starts at -1, so a request for 5 elements gives the six elements -1 to 4.
    for (int32_t i = -1; i <= 4; ++i) {
        EXPECT_EQ(mata[i].m, 4);
        EXPECT_EQ(mata[i].capn, 32);
        mata[i].a[4][20] = 9;
        mata[i].k = 3;
    }
    CodeMatrix* keep = mata;
    // This fits in all three sizes: 3 rows within 4, 4 elements within 5, and 32 columns because
    // the earlier 20 were rounded up to 32.
    make_mata(arr, 3, 32, 5, 4);
    EXPECT_EQ(mata, keep);
    EXPECT_EQ(dinvar.matacount, 4);
    for (int32_t i = -1; i <= 3; ++i) {
        EXPECT_EQ(mata[i].n, 32);
        EXPECT_EQ(mata[i].m, 3);
        EXPECT_EQ(mata[i].q, 5);
        // Unlike make_code_matrix on its own, make_mata sets k back to 0 in the elements it hands
        // out, while the entries keep their old contents.
        EXPECT_EQ(mata[i].k, 0);
        EXPECT_EQ(mata[i].a[4][20], 9);
    }
    EXPECT_EQ(mata[4].k, 3);  // elements beyond the count are left alone
    make_mata(arr, 3, 33, 5, 4);   // wider: fresh array
    EXPECT_EQ(mata[3].capn, 48);
    EXPECT_EQ(mata[3].a[3][33], 0);
    make_mata(arr, 3, 10, 5, 6);  // more elements than the capacity: fresh array
    EXPECT_EQ(dinvar.matacap, 6);
    EXPECT_EQ(mata[5].capn, 16);
    free_mata(arr);
    EXPECT_EQ(dinvar.matamem, 0);
    free_mata(arr);

    make_mataw(arr, 2, 3, 2, 3);
    ASSERT_EQ(dinvar.matawmem, 1);
    mataw[-1].a[2][2] = 7;
    make_mataw(arr, 1, 2, 3, 2);
    EXPECT_EQ(mataw[-1].a[2][2], 7u);
    EXPECT_EQ(mataw[1].n, 2);
    // Four rows exceed the capacity of 2, so the whole array is replaced and the marker in element
    // -1 is gone.
    make_mataw(arr, 4, 2, 3, 2);
    EXPECT_EQ(mataw[-1].a[2][2], 0u);
    EXPECT_EQ(mataw[1].capk, 4);
    free_mataw(arr);
    EXPECT_EQ(dinvar.matawmem, 0);
}

TEST(RecordChecks, BadStatesAndMissingArraysAreFatal) {
    CodeMatrix c;
    c.mem = 2;
    EXPECT_FATAL((void)make_code_matrix(c, 1, 1, 2), "!((1==c.mem)||(0==c.mem))");
    EXPECT_FATAL((void)free_code_matrix(c), "!((1==c.mem)||(0==c.mem))");
    // Now the state claims allocated storage while the array pointer is still null, which gets
    // past the state check and ends in the pointer check.
    c.mem = 1;
    EXPECT_FATAL((void)free_code_matrix(c), "NULL==c.a");
    IntMatrix im;
    im.mem = -1;
    EXPECT_FATAL((void)make_int_matrix(im, 1, 1, 2), "!((1==c.mem)||(0==c.mem))");
    WordMatrix wm;
    wm = make_word_matrix(wm, 1, 1, 2);
    // The copy shares its arrays with wm. Only the pointer in the copy is cleared, so wm can still
    // free the storage afterwards.
    WordMatrix broken = wm;
    broken.b = nullptr;
    EXPECT_FATAL((void)free_word_matrix(broken), "NULL==c.b");
    wm = free_word_matrix(wm);
    WordPairList pl;
    // State 1 is valid for the matrix records but not for the list types, whose allocated state is
    // 3.
    pl.mem = 1;
    EXPECT_FATAL((void)make_word_pair_list(pl, 1, 1, 2), "!((3==c.mem)||(0==c.mem))");
    WordList wl;
    wl.mem = 1;
    EXPECT_FATAL((void)free_word_list(wl), "!((3==c.mem)||(0==c.mem))");
    CodeRecord r;
    r = make_code_record(r, 2, 4, 0);
    CodeRecord noprop = r;
    noprop.prop = nullptr;
    EXPECT_FATAL((void)free_code_record(noprop), "NULL==c.prop");
    CodeRecord nospec = r;
    nospec.Aspec = nullptr;
    EXPECT_FATAL((void)free_code_record(nospec), "NULL==c.Aspec");
    r = free_code_record(r);
    uint8_t* row = nullptr;
    EXPECT_FATAL(free_byte_row(row), "NULL==&(r[-1])");
}

TEST(RecordChecks, AllocationIsTriedTwice) {
    // One failed attempt is retried silently.
    set_failing_allocations(1);
    uint8_t* row = alloc_byte_row(10);
    ASSERT_NE(row, nullptr);
    free_byte_row(row);
    EXPECT_EQ(row, nullptr);
    // The first failure has been used up by the byte row, so the count is set again for the next
    // allocator.
    set_failing_allocations(1);
    int32_t* v = alloc_int_vector_unchecked(3);
    EXPECT_NE(v, nullptr);
    free_int_vector(v);
    // Two failures use up both attempts. The unchecked function returns the null to its caller,
    // while the functions in the table below end in a fatal check.
    set_failing_allocations(2);
    EXPECT_EQ(alloc_int_vector_unchecked(3), nullptr);
    set_failing_allocations(0);
    // Two failures end in the check of the type.
    struct Case {
        void (*call)();
        const char* text;
    };
    // The texts repeat each check literally, including the order of its operands. The pair list
    // reports c.b because both failures fall on the first array it requests.
    const Case cases[] = {
        {[] { (void)alloc_int_vector(5); }, "NULL==r"},
        {[] { (void)alloc_word_vector(5); }, "NULL==r"},
        {[] { (void)alloc_word_row(5); }, "NULL==r"},
        {[] { (void)alloc_byte_row(5); }, "r==NULL"},
        {[] { (void)make_code_matrix(CodeMatrix{}, 2, 2, 2); }, "c.a==NULL"},
        {[] { (void)make_word_pair_list(WordPairList{}, 2, 2, 2); }, "c.b==NULL"},
        {[] {
             MatrixArrays arr;
             make_mata(arr, 2, 2, 2, 2);
         },
         "NULL==mata"},
        {[] {
             MatrixArrays arr;
             make_mataw(arr, 2, 2, 2, 2);
         },
         "NULL==mataw"},
    };
    for (const Case& cs : cases) {
        // The failure count is set inside the checked statement, directly before the call, so that
        // the first two attempts of that call are the ones that fail.
        EXPECT_FATAL(
            {
                set_failing_allocations(2);
                cs.call();
            },
            cs.text);
    }
}

TEST(SmallOperations, BitsAndCommonColumns) {
    uint64_t words[5] = {};
    uint64_t* row = words + 1;  // a word row with entry -1
    // Coordinates are 1-based: j goes to word (j - 1) / 64 + 1 at bit (j - 1) % 64. So 64 is the
    // top bit of word 1, 65 the lowest bit of word 2, and 130 is bit 1 of word 3.
    const int32_t coords[] = {1, 64, 65, 130, 192};
    for (int32_t j : coords) set_coordinate_bit(j, row);
    EXPECT_EQ(row[1], (uint64_t{1} << 0) | (uint64_t{1} << 63));
    EXPECT_EQ(row[2], uint64_t{1} << 0);
    EXPECT_EQ(row[3], (uint64_t{1} << 1) | (uint64_t{1} << 63));
    EXPECT_EQ(row[-1] | row[0], 0u);

    // bit_index also counts from 1, so the lowest bit gives 1 and the highest gives 32.
    for (int32_t b = 0; b < 32; ++b) EXPECT_EQ(bit_index(uint32_t{1} << b), b + 1);

    int32_t t[20][20] = {};
    // The result is 0 when some column from 1 to the given count equals column 0 in each row
    // counted, and 1 otherwise. With no rows and no columns there is nothing to match.
    EXPECT_EQ(no_common_column(t, 0), 1);
    // Rows 1..3: column 2 equals column 0 in every row.
    const int32_t rows[3][4] = {{5, 1, 5, 0}, {6, 6, 6, 1}, {7, 0, 7, 7}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) t[r + 1][c] = rows[r][c];
    EXPECT_EQ(no_common_column(t, 3), 0);
    // Changing 7 to 8 in the last row breaks the only full match. Column 1 agrees with column 0 in
    // row 2 alone, and column 3 in row 3 alone.
    t[3][2] = 8;
    EXPECT_EQ(no_common_column(t, 3), 1);  // columns 1..3 all differ somewhere
    // Column 3 now reads 5, 6 in rows 1 and 2, just like column 0. With a count of 2 it must be
    // ignored, which shows once column 2 no longer matches.
    t[1][3] = 5;
    t[2][3] = 6;
    EXPECT_EQ(no_common_column(t, 2), 0);  // only rows 1..2 and columns 1..2 count: col 2
    t[2][2] = 0;
    EXPECT_EQ(no_common_column(t, 2), 1);  // column 3 lies beyond t = 2
}
