/*
 * Manages two growable arrays, one of code matrices and one of word matrices, whose valid indices
 * start at -1. Each make function reuses its array when the count and the capacity of each needed
 * element suffice, and otherwise frees everything and allocates afresh. The count is what was last
 * asked for, while the cap is what was allocated and decides how much is freed.
 */
#include "records/matrix_arrays.h"

#include <new>

#include "records/alloc_retry.h"
#include "records/fatal.h"

namespace records {

void free_mata(MatrixArrays& arr) {
    MatrixArrayState& dinvar = arr.dinvar;
    CodeMatrix*& mata = arr.mata;
    if (dinvar.matamem == 0) return;
    FATAL_IF_TEXT(mata == nullptr, "NULL==&(c[-1])");
    // Goes up to matacap, since a reuse with a smaller count leaves the elements beyond it
    // allocated.
    for (int32_t i = -1; i < dinvar.matacap; ++i) mata[i] = free_code_matrix(mata[i]);
    // The block starts at element -1, so the pointer is moved back by one before it is released.
    release(mata - 1);
    mata = nullptr;
    dinvar.matamem = 0;
}

void make_mata(MatrixArrays& arr, int32_t rows, int32_t cols, int32_t q, int32_t count) {
    MatrixArrayState& dinvar = arr.dinvar;
    CodeMatrix*& mata = arr.mata;
    FATAL_IF((count<0)||(rows<0)||(cols<0));
    if (dinvar.matamem == 1 && count <= dinvar.matacap) {
        bool fits = true;
        // Only the elements about to be used are tested. With a cap of 5 and a count of 2 these
        // are -1, 0 and 1; the others keep their old sizes until a larger count needs them.
        for (int32_t i = -1; i < count; ++i)
            if (mata[i].capn < cols || mata[i].capk < rows) fits = false;
        if (fits) {
            dinvar.matacount = count;
            for (int32_t i = -1; i < count; ++i) {
                mata[i].n = cols;
                mata[i].m = rows;
                mata[i].q = q;
                // Reuse resets the sizes, q and k but does not clear the entries, so a caller must
                // not expect zeros here.
                mata[i].k = 0;
            }
            return;
        }
    }
    free_mata(arr);
    void* block = alloc_twice((static_cast<std::size_t>(count) + 1) * sizeof(CodeMatrix));
    FATAL_IF_TEXT(block == nullptr, "NULL==mata");
    CodeMatrix* base = static_cast<CodeMatrix*>(block);
    for (int32_t i = 0; i <= count; ++i) {
        // The block is raw memory, so each record is constructed in place before alloc_code_matrix
        // receives a copy of it.
        new (&base[i]) CodeMatrix();
        base[i] = alloc_code_matrix(base[i], rows, cols, q);
    }
    // One extra element is allocated to make index -1 valid: a count of 3 gives four matrices,
    // mata[-1] to mata[2], and a count of 0 still gives mata[-1].
    mata = base + 1;
    dinvar.matamem = 1;
    dinvar.matacount = count;
    dinvar.matacap = count;
}

void free_mataw(MatrixArrays& arr) {
    MatrixArrayState& dinvar = arr.dinvar;
    WordMatrix*& mataw = arr.mataw;
    if (dinvar.matawmem == 0) return;
    FATAL_IF_TEXT(mataw == nullptr, "NULL==&(c[-1])");
    for (int32_t i = -1; i < dinvar.matawcap; ++i) mataw[i] = free_word_matrix(mataw[i]);
    release(mataw - 1);
    mataw = nullptr;
    dinvar.matawmem = 0;
}

void make_mataw(MatrixArrays& arr, int32_t rows, int32_t cols, int32_t q, int32_t count) {
    MatrixArrayState& dinvar = arr.dinvar;
    WordMatrix*& mataw = arr.mataw;
    FATAL_IF((count<0)||(rows<0)||(cols<0));
    if (dinvar.matawmem == 1 && count <= dinvar.matawcap) {
        bool fits = true;
        for (int32_t i = -1; i < count; ++i)
            if (mataw[i].capn < cols || mataw[i].capk < rows) fits = false;
        // A single element that is too small makes the whole array be rebuilt, so after a rebuild
        // all elements have equal capacities.
        if (fits) {
            dinvar.matawcount = count;
            for (int32_t i = -1; i < count; ++i) {
                mataw[i].n = cols;
                mataw[i].m = rows;
                mataw[i].q = q;
            }
            return;
        }
    }
    free_mataw(arr);
    void* block = alloc_twice((static_cast<std::size_t>(count) + 1) * sizeof(WordMatrix));
    FATAL_IF_TEXT(block == nullptr, "NULL==mataw");
    WordMatrix* base = static_cast<WordMatrix*>(block);
    for (int32_t i = 0; i <= count; ++i) {
        new (&base[i]) WordMatrix();
        base[i] = alloc_word_matrix(base[i], rows, cols, q);
    }
    // Same layout as mata: base[0] is reached as mataw[-1], and free_mataw subtracts the 1 again.
    mataw = base + 1;
    dinvar.matawmem = 1;
    dinvar.matawcount = count;
    dinvar.matawcap = count;
}

}  // namespace records
