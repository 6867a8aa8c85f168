// Process-wide constant tables, filled once by init_tables():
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

extern uint64_t BIT64[65];
extern uint64_t EA64[65];
extern uint8_t CHARQ[65];
extern int32_t PRIMROOT[64];

// Fills the four tables the first time it is called (from any thread);
// later calls do nothing.
void init_tables();

}  // namespace records
