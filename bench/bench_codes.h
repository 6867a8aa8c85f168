// What the distance benchmarks share: random generator matrices from a
// seed, and the processor time of the calling thread.
#pragma once

#include <time.h>

#include <cstdint>
#include <random>

#include "records/code_matrix.h"

namespace benchcodes {

// A random k x n generator matrix over GF(q) (entries 0..q-1); with
// `systematic` it is [I | random], of rank k.
inline records::CodeMatrix random_code(int q, int k, int n, unsigned seed, bool systematic = false) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> el(0, q - 1);
    records::CodeMatrix c;
    c = records::make_code_matrix(c, k, n, q);
    for (int i = 1; i <= k; ++i)
        for (int j = 1; j <= n; ++j) c.a[i][j] = static_cast<uint8_t>(systematic && j <= k ? (i == j) : el(g));
    c.k = k;
    return c;
}

inline double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace benchcodes
