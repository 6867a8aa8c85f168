// Test on the rows of a point table (rows of 20 integers, columns 0..19):
// no_common_column(rows, t) looks at rows 1..t and returns 0 when some
// column c in 1..t (at most 19) holds, in every row, the same value as that
// row's entry 0; otherwise 1.  t < 1 returns 1; the table has rows 0..19,
// so t is taken as at most 19.
#pragma once

#include <cstdint>

namespace records {

int32_t no_common_column(const int32_t (*rows)[20], int32_t t);

}  // namespace records
