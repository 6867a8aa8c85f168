// Arithmetic tables of the finite fields GF(q), indexed by element
// numbers 0..q-1 (0 is zero, 1 is one).  For a prime q the elements are the
// residues; for q = p^e an element c0 + c1 x + ... is numbered
// c0 + c1 p + ... + c(e-1) p^(e-1), computed modulo a fixed primitive
// polynomial of degree e.
//
// field(q) gives the tables of q.  They are built once per process, the
// first time any thread asks for q, and shared read-only by every thread
// (the read path takes no lock).  Supported sizes are 2, the primes below
// 64 and 4, 8, 9, 16, 25, 27, 32, 49, 64; any other q is refused with a
// console message and the fatal check "!is_field_size(q)".  Building a
// prime-power field prints its powers of x on the console (the first time q
// is asked for in the process).  Nothing is "current": a user takes the
// tables of the q its data carries and keeps the pointers it needs in
// locals.
#pragma once

#include <cstdint>

namespace records {

// The tables of one field GF(q), each index range as given.
struct Field {
    int32_t q = 0;
    int8_t characteristic = 2;
    uint64_t QPOW[65] = {};        // QPOW[i] = q^i, i = 0..64; saturates at 2^64-1 where q^i does not fit
    int32_t ADDQ[65][65] = {};     // ADDQ[a][b], a, b < 65: number of a + b
    int32_t MULQ[65][65] = {};     // MULQ[a][b]: number of a * b
    int32_t INVQ[65] = {};         // a * INVQ[a] = 1; INVQ[0] = 0
    int32_t NEGQ[65] = {};         // a + NEGQ[a] = 0; NEGQ[0] = 0
    int32_t LOGQ[65] = {};         // 1 + t with a = g^t, g the primitive element; LOGQ[0] = 0
    // GADGETQ[r][c], r, c < 130: a 0/1 table, rows and columns 0..2(q-1).  Row pair (2t+1, 2t+2) stands for
    // g^t: columns 1..q-1 mark the pair (entries [2c-1][c] and [2c][c]); columns
    // q..2q-2 hold a one in the odd row at offset t and ones in both rows at
    // offsets t+s (mod q-1) for s = 1, p, ..., p^(e-1).
    int32_t GADGETQ[130][130] = {};
};

// True when q is a supported field size.
bool is_field_size(int32_t q);

// The tables of q (see above); refuses an unsupported q.
const Field& field(int32_t q);

// The same without a word on the console when the tables are built (a
// library's caller has no console); the caller has checked q with
// is_field_size.
const Field& quiet_field(int32_t q);

}  // namespace records
