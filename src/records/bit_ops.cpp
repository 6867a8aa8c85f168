/*
 * Sets and locates bits in packed words, counting from 1.
 */
#include "records/bit_ops.h"

#include "records/global_tables.h"

namespace records {

void set_coordinate_bit(int32_t j, uint64_t* row) {
    row[(j - 1) / 64 + 1] |= BIT64[(j - 1) % 64 + 1];
}

int32_t bit_index(uint32_t x) {
    // __builtin_ctz is undefined for 0.
    if (x == 0) return 0;
    return __builtin_ctz(x) + 1;
}

}  // namespace records
