// Small bit operations on packed rows:
//  set_coordinate_bit(j, row): sets coordinate j (1-based) of a word row,
//    which lies in word (j-1)/64 + 1 at bit (j-1)%64 + 1 (BIT64 numbering);
//  bit_index(x): the 1-based position of the single set bit of x (1 -> 1,
//    2 -> 2, 4 -> 3, ...); for x with several bits, the lowest; 0 -> 0.
#pragma once

#include <cstdint>

namespace records {

void set_coordinate_bit(int32_t j, uint64_t* row);
int32_t bit_index(uint32_t x);

}  // namespace records
