// Arithmetic tables of the current finite field GF(q), indexed by element
// numbers 0..q-1 (0 is zero, 1 is one).  For a prime q the elements are the
// residues; for q = p^e an element c0 + c1 x + ... is numbered
// c0 + c1 p + ... + c(e-1) p^(e-1), computed modulo a fixed primitive
// polynomial of degree e.
//
// set_field(q) makes the tables of q current for the calling thread; it does
// nothing when q is already current.  The tables of each q are built once per
// process and shared, read-only, by every thread: the names below point into
// them (each index range as given).  Supported sizes are 2, the primes below 64 and 4, 8, 9,
// 16, 25, 27, 32, 49, 64; any other q is refused with a console message and
// the fatal check "!is_field_size(q)" (the tables stay as they were).
// Building a prime-power field prints its powers of x on the console (the
// first time q is asked for in the process).
#pragma once

#include <cstdint>

namespace records {

extern thread_local constinit int32_t fieldq;           // q of the current tables (0 before the first build)
extern thread_local constinit int8_t fieldchar;         // characteristic of the current field (2 initially)
extern thread_local constinit const uint64_t* QPOW;        // QPOW[i] = q^i, i = 0..64; saturates at 2^64-1 where q^i does not fit
extern thread_local constinit const int32_t (*ADDQ)[65];     // ADDQ[a][b], a, b < 65: number of a + b
extern thread_local constinit const int32_t (*MULQ)[65];     // MULQ[a][b]: number of a * b
extern thread_local constinit const int32_t* INVQ;         // a * INVQ[a] = 1; INVQ[0] = 0
extern thread_local constinit const int32_t* NEGQ;         // a + NEGQ[a] = 0; NEGQ[0] = 0
extern thread_local constinit const int32_t* LOGQ;         // 1 + t with a = g^t, g the primitive element; LOGQ[0] = 0
// GADGETQ[r][c], r, c < 130: a 0/1 table, rows and columns 0..2(q-1).  Row pair (2t+1, 2t+2) stands for
// g^t: columns 1..q-1 mark the pair (entries [2c-1][c] and [2c][c]); columns
// q..2q-2 hold a one in the odd row at offset t and ones in both rows at
// offsets t+s (mod q-1) for s = 1, p, ..., p^(e-1).
extern thread_local constinit const int32_t (*GADGETQ)[130];

// True when q is a supported field size.
bool is_field_size(int32_t q);

void set_field(int32_t q);

}  // namespace records
