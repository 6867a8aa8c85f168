// The stores of counted codewords, filled by the enumeration engine and read
// by the echelon bases and the generating sets:
//  dmatq     byte store: row r = r-th counted codeword in entries 1..n, its
//            weight in entries 0 (low byte) and -1 (high byte);
//  cwstorew  packed store (GF(2), GF(3), GF(4)): row r of plane A (and B)
//            holds the codeword in words 1..W, word 0 of plane A its weight;
//  curw      weight of the last codeword evaluated while counting.
// Both stores grow on demand (10000 byte rows or 100 packed rows a step) and
// keep their storage from one code to the next.
#pragma once

#include <cstdint>

#include "records/code_matrix.h"
#include "records/word_matrix.h"

namespace linalg {

struct CodewordStore {
    records::CodeMatrix dmatq;
    records::WordMatrix cwstorew;
    uint16_t curw = 0;
};

// Sizes the store for `rows` codewords of length n over GF(q): packed (W
// words a plane) when `packed`, bytes otherwise.
void size_codeword_store(CodewordStore& s, int32_t rows, int32_t n, int32_t q, bool packed);

// Releases the storage of both stores.
void free_codeword_store(CodewordStore& s);

}  // namespace linalg
