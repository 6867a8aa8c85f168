// Matrices of signed 32-bit integers with 1-based rows and columns; row i is
// an int vector with entries 0..capn, rows 0..capk exist.
// alloc() takes capn = cols and capk = rows (zero-filled); make() keeps the
// storage and contents when rows <= capk and cols <= capn, else frees and
// allocates with the new sizes as capacities; q is taken only on allocation.
// free() of a record with mem = 0 does nothing.
#pragma once

#include <cstdint>

namespace records {

struct IntMatrix {
    int32_t n = 0;     // columns 1..n
    int32_t m = 0;     // rows 1..m
    int32_t capn = 0;  // column capacity
    int32_t capk = 0;  // row capacity
    int32_t q = 0;
    int32_t mem = 0;   // 0 = nothing allocated, 1 = allocated
    int32_t** a = nullptr;
};

[[nodiscard]] IntMatrix alloc_int_matrix(IntMatrix c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] IntMatrix make_int_matrix(IntMatrix c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] IntMatrix free_int_matrix(IntMatrix c);

}  // namespace records
