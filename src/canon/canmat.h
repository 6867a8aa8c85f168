// The input of the canonical form: the 0/1 matrix `canmat` (rows 1..m,
// columns 1..n, one byte per entry) and an optional colouring of its columns
// in row 0 of `colourtab` (entries 1..n, colours numbered from 1), valid when
// `havecolours` is 1.  The layers above fill them; the canonical form reads
// them.
#pragma once

#include <cstdint>

#include "records/code_matrix.h"
#include "records/int_matrix.h"

namespace canon {

extern thread_local constinit records::CodeMatrix canmat;
extern thread_local constinit records::IntMatrix colourtab;
extern thread_local constinit int32_t havecolours;

}  // namespace canon
