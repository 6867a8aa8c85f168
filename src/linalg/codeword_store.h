// The stores of counted codewords, filled by the enumeration engine and read
// by the echelon bases and the generating sets:
//  dmatq     byte store: row r = r-th counted codeword in entries 1..n, its
//            weight in entries 0 (low byte) and -1 (high byte);
//  cwstorew  packed store (GF(2), GF(3), GF(4)): row r of plane A (and B)
//            holds the codeword in words 1..W, word 0 of plane A its weight;
//  curw      weight of the last codeword evaluated while counting.
// Both stores grow on demand (10000 byte rows or 100 packed rows a step).
#pragma once

#include <cstdint>

#include "records/code_matrix.h"
#include "records/word_matrix.h"

namespace linalg {

extern thread_local constinit records::CodeMatrix dmatq;
extern thread_local constinit records::WordMatrix cwstorew;
extern thread_local constinit uint16_t curw;

// Sizes the store for `rows` codewords of length n over GF(q): packed (W
// words a plane) when `packed`, bytes otherwise.
void size_codeword_store(int32_t rows, int32_t n, int32_t q, bool packed);

}  // namespace linalg
