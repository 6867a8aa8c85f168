// Bit-plane layout of codewords over GF(2), GF(3), GF(4): coordinate c
// (c >= 1) lies in word coordword[c] = (c-1)/64 + 1 at bit coordbit[c] =
// (c-1)%64 + 1 of a packed row, selected by BIT64[coordbit[c]].  Both are
// computed on the spot (a shift and a mask), so they hold for every length
// and need no table kept per thread.
#pragma once

#include <cstdint>

namespace linalg {

struct CoordWord {
    constexpr int32_t operator[](int32_t c) const { return (c + 63) >> 6; }
};
struct CoordBit {
    constexpr int32_t operator[](int32_t c) const { return ((c - 1) & 63) + 1; }
};
inline constexpr CoordWord coordword{};
inline constexpr CoordBit coordbit{};

// Number of 64-bit words of a packed row of length n.
inline int32_t packed_words(int32_t n) { return n < 1 ? 1 : (n - 1) / 64 + 1; }

}  // namespace linalg
