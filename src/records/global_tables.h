// Constant tables, computed by the compiler:
//  BIT64[i]    the single bit of coordinate i inside a 64-bit word
//              (BIT64[0] = 0, BIT64[i] = 2^(i-1) for i = 1..64);
//  EA64[j]     the low-bit mask 2^(j+1)-1 for j = 0..62, all ones for 63, 64;
//  CHARQ[q]    the prime p when q is a prime or a prime power p^e <= 64,
//              else 1;
//  PRIMROOT[p] the least primitive root of each prime p < 64 (PRIMROOT[2] =
//              1), 0 elsewhere.
#pragma once

#include <cstdint>

namespace records {

struct ConstantTables {
    uint64_t BIT64[65] = {};
    uint64_t EA64[65] = {};
    uint8_t CHARQ[65] = {};
    int32_t PRIMROOT[64] = {};
};

constexpr ConstantTables make_constant_tables() {
    ConstantTables t;
    constexpr int32_t roots[18][2] = {{2, 1},  {3, 2},  {5, 2},  {7, 3},  {11, 2}, {13, 2},
                                      {17, 3}, {19, 2}, {23, 5}, {29, 2}, {31, 3}, {37, 2},
                                      {41, 6}, {43, 3}, {47, 5}, {53, 2}, {59, 2}, {61, 2}};
    for (const auto& r : roots) t.PRIMROOT[r[0]] = r[1];
    for (int32_t i = 0; i <= 64; ++i) t.CHARQ[i] = 1;
    for (const auto& r : roots) {
        const int32_t p = r[0];
        for (int32_t pe = p; pe <= 64; pe *= p) t.CHARQ[pe] = static_cast<uint8_t>(p);
    }
    for (int32_t i = 1; i <= 64; ++i) t.BIT64[i] = uint64_t{1} << (i - 1);
    uint64_t acc = 0;
    for (int32_t j = 0; j <= 64; ++j) {
        if (j < 64) acc |= uint64_t{1} << j;
        t.EA64[j] = acc;
    }
    return t;
}

inline constexpr ConstantTables kConstantTables = make_constant_tables();
inline constexpr const uint64_t (&BIT64)[65] = kConstantTables.BIT64;
inline constexpr const uint64_t (&EA64)[65] = kConstantTables.EA64;
inline constexpr const uint8_t (&CHARQ)[65] = kConstantTables.CHARQ;
inline constexpr const int32_t (&PRIMROOT)[64] = kConstantTables.PRIMROOT;

}  // namespace records
