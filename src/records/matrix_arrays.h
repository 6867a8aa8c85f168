// Arrays of matrices: `mata` (CodeMatrix) and `mataw` (WordMatrix), each
// indexed -1..count-1; their allocation state, count and capacity live in
// `dinvar`.  The ones the pipeline uses belong to linalg::Workspace.
//
// make_mata(rows, cols, q, count) sets the count; when the array is allocated,
// count <= capacity and every element -1..count-1 has capn >= cols and
// capk >= rows, it writes n = cols, m = rows, q and k = 0 into those elements
// (storage and contents kept); otherwise it frees every element and the array
// and allocates count+1 fresh zero-filled elements of rows x cols with
// capacity = count.  free_mata() releases elements -1..capacity-1 and the
// array and clears the state.  make_mataw/free_mataw do the same for mataw.
#pragma once

#include <cstdint>

#include "records/code_matrix.h"
#include "records/word_matrix.h"

namespace records {

struct MatrixArrayState {
    int32_t matamem = 0;    // 0 = mata not allocated, 1 = allocated
    int32_t matacount = 0;  // elements -1..matacount-1 in use
    int32_t matacap = 0;    // elements -1..matacap-1 exist
    int32_t matawmem = 0;
    int32_t matawcount = 0;
    int32_t matawcap = 0;
};

struct MatrixArrays {
    MatrixArrayState dinvar;
    CodeMatrix* mata = nullptr;   // points at element 0; element -1 exists
    WordMatrix* mataw = nullptr;  // points at element 0; element -1 exists
};

void make_mata(MatrixArrays& arr, int32_t rows, int32_t cols, int32_t q, int32_t count);
void free_mata(MatrixArrays& arr);
void make_mataw(MatrixArrays& arr, int32_t rows, int32_t cols, int32_t q, int32_t count);
void free_mataw(MatrixArrays& arr);

}  // namespace records
