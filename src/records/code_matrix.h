// Matrices of field elements, one byte per element, with 1-based rows and
// columns.  Row 0 and entry -1/0 of every row exist as scratch or per-row
// bookkeeping (for example the weight of a stored codeword in entries -1, 0).
// make() keeps the storage and the contents when the new sizes fit the
// capacities; otherwise it frees and allocates anew (contents lost).
// alloc() takes capn = cols rounded up to a multiple of 16 and capk = rows;
// fresh rows are zero-filled.  free() of a record with mem = 0 does nothing.
// A mem other than 0 or 1 is the fatal check "!((1==c.mem)||(0==c.mem))".
#pragma once

#include <cstdint>

namespace records {

struct CodeMatrix {
    int32_t n = 0;        // columns 1..n
    int32_t m = 0;        // rows 1..m
    int32_t capn = 0;     // column capacity, a multiple of 16
    int32_t capk = 0;     // row capacity: rows 0..capk exist
    int32_t k = 0;        // dimension or rank kept by the owner
    int32_t q = 0;        // field size
    int32_t mem = 0;      // 0 = nothing allocated, 1 = allocated
    int32_t blocks = 0;   // capn / 16
    int32_t num = 0;      // ordinal of the code in its input file
    char label[56] = {};  // rest of the header line, at most 55 characters
    uint8_t** a = nullptr;  // rows 0..capk; a[i][-1..capn]
};

[[nodiscard]] CodeMatrix alloc_code_matrix(CodeMatrix c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] CodeMatrix make_code_matrix(CodeMatrix c, int32_t rows, int32_t cols, int32_t q);

// The capacities (capk, capn) that make_code_matrix leaves in one matrix
// reused for a sequence of sizes, followed without the matrix: a run with
// several workers writes the capacities a single reused record would have
// had, whichever worker's record held the code.
struct CapacityTrail {
    int32_t capk = -1;  // -1: nothing allocated yet
    int32_t capn = -1;
};
// Takes the next size (rows x cols) into the trail as make_code_matrix would.
void follow_capacities(CapacityTrail& trail, int32_t rows, int32_t cols);
[[nodiscard]] CodeMatrix free_code_matrix(CodeMatrix c);

// Row growth of a codeword store: while `rows_needed` (the codeword counter
// ncw of the counting engine) exceeds `capk`, adds 10000 zero-filled rows (existing rows are kept);
// `m` and `capk` both grow by 10000 a step.  Otherwise returns `c` unchanged.
[[nodiscard]] CodeMatrix grow_code_matrix(CodeMatrix c, uint64_t rows_needed);

}  // namespace records
