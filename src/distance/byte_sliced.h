// Byte-sliced enumeration kernels for q >= 5 of characteristic q (prime
// fields) or 2 (GF(8), GF(16), GF(32), GF(64)): one byte per coordinate in
// 16-byte blocks, rows combined with vector instructions (SSE2, or AVX2
// where present): addition with a conditional subtraction of q for prime
// fields, exclusive or of precomputed multiples in Gray-code order for
// characteristic 2.  Weights by comparison masks and population counts; no
// table lookups in the inner loops.
//
//  bs_full(i)     one enumeration of full set i at level lcv[i];
//  bs_partial(i)  the same for deficient set i (extra-row combinations
//                 first, then every information-set combination with all
//                 extra-row combinations on top);
//  bs_single()    every codeword of the single set of infosets_single into
//                 dmatq (no weight bound, no cover test).
// After a counting run dupper = the least weight counted.  The row table
// and the level stacks grow with the length and the dimension of the code.
#pragma once

#include <cstdint>

namespace distance {


extern thread_local constinit int32_t SIZEMATr;  // blocks of the current code
extern thread_local constinit int32_t curset;    // set being enumerated

void bs_full(int32_t i);
void bs_partial(int32_t i);
void bs_single();

// Runs the kernels on plain byte loops instead of vector instructions
// (same results; used to check the vector code).
void bs_use_portable(bool on);

}  // namespace distance
