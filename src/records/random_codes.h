// Files of random codes, to feed the classification runs with test material.
//
// Each writer replaces the file at `path` with `num` code records of the
// code-file format ("? k n q c" headers, one line per row), numbered 1..num:
//  - random_systematic: k x n generator matrices [I | 1 | random], the column
//    k+1 all ones, the other columns after the identity random;
//  - random_full: k x n matrices with random entries except for the column
//    k+1, which is all ones;
//  - random_quasicyclic: codes [I | C2 | ... | Ct] of length t*k, t = n/k,
//    whose blocks Cb are random k x k circulants, so every code is invariant
//    under the simultaneous cyclic shift of the columns inside each block.
// Entries are uniform over 0..q-1 from a generator seeded with `seed`: the
// same seed (and the same parameters) writes the same file byte for byte.
// The callers draw a fresh seed from the system's entropy (entropy_seed) or
// take the user's, and print the seed they used, so any file can be written
// again.  Rows are written digit by digit, or as "value," per entry when
// q > 10 (quasi-cyclic writer: q > 9), so they read back with read_code.
// The callers check the parameters: 1 <= k <= n, q a field size, num >= 0.
// A file that cannot be written ends the program through a fatal check.
#pragma once

#include <cstdint>

namespace records {

// A fresh seed from the system's entropy (getrandom), so that two calls,
// even in the same second or in two processes started together, get
// different seeds.  Should the system give no entropy, a mix of the clock in
// nanoseconds and the process number stands in.
uint32_t entropy_seed();

void random_systematic(const char* path, int32_t n, int32_t k, int32_t q, int32_t num,
                       uint32_t seed = entropy_seed());
void random_full(const char* path, int32_t n, int32_t k, int32_t q, int32_t num,
                 uint32_t seed = entropy_seed());
void random_quasicyclic(const char* path, int32_t n, int32_t k, int32_t q, int32_t num,
                        uint32_t seed = entropy_seed());

}  // namespace records
