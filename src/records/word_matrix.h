// Matrices of 64-bit words in two planes `a` and `b` (codeword lists in
// bit-plane form, the packed systematic matrices, the store's slot table).
// Row i of each plane is a word row with entries -1..capn, rows 0..capk.
// alloc() takes capn = cols and capk = rows (zero-filled); make() keeps the
// storage and contents when rows <= capk and cols <= capn, else frees and
// allocates with the new sizes as capacities; q is taken only on allocation.
// free() of a record with mem = 0 does nothing.
#pragma once

#include <cstdint>

namespace records {

struct WordMatrix {
    int32_t n = 0;     // columns (words) 1..n
    int32_t m = 0;     // rows 1..m
    int32_t capn = 0;  // column capacity
    int32_t capk = 0;  // row capacity
    int32_t q = 0;
    int32_t mem = 0;   // 0 = nothing allocated, 1 = allocated
    uint64_t** b = nullptr;
    uint64_t** a = nullptr;
};

[[nodiscard]] WordMatrix alloc_word_matrix(WordMatrix c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] WordMatrix make_word_matrix(WordMatrix c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] WordMatrix free_word_matrix(WordMatrix c);

// Row growth of a packed codeword store: while `rows_needed` exceeds `capk`,
// adds 100 zero-filled rows to both planes (existing rows are kept); `m` and
// `capk` grow by 100 a step.  Otherwise returns `c` unchanged.
[[nodiscard]] WordMatrix grow_word_matrix(WordMatrix c, uint64_t rows_needed);

}  // namespace records
