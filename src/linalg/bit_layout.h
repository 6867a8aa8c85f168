// Bit-plane layout of codewords over GF(2), GF(3), GF(4): coordinate c lies
// in word coordword[c] = (c-1)/64 + 1 at bit coordbit[c] = (c-1)%64 + 1 of a
// packed row, selected by BIT64[coordbit[c]].  The tables cover coordinates
// 1..bitlayout_size and are rebuilt when more coordinates are asked for.
#pragma once

#include <cstdint>

namespace linalg {

extern thread_local constinit int32_t* coordword;
extern thread_local constinit int32_t* coordbit;
extern thread_local constinit int32_t bitlayout_size;

// Makes the tables cover coordinates 1..ncoord.
void ensure_bit_layout(int32_t ncoord);

// Number of 64-bit words of a packed row of length n.
inline int32_t packed_words(int32_t n) { return n < 1 ? 1 : (n - 1) / 64 + 1; }

}  // namespace linalg
