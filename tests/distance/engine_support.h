// The front-end sequences the engine tests drive (flags as the distance and
// codeword front ends set them), and readers of the codeword stores.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/engine.h"
#include "linalg/code_oracle.h"
#include "linalg/codeword_store.h"
#include "linalg/information_sets.h"
#include "records/code_record.h"
#include "records/matrix_arrays.h"
#include "records/run_switches.h"

namespace enginetest {

using records::infsettv;

inline int mindist(const records::CodeMatrix& g) {
    infsettv.keepcw = 0;
    linalg::infosets(g);
    infsettv.dlower = 0;
    infsettv.specmode = 0;
    infsettv.stop = 0;
    infsettv.dupper = g.n;
    for (int i = 1; i <= infsettv.b; ++i) infsettv.lcv[i] = 0;
    distance::mindist_schedule();
    return infsettv.dupper;
}

inline void count(const records::CodeMatrix& g, int wbound, bool exact) {
    infsettv.keepcw = 1;
    linalg::infosets(g);
    infsettv.specmode = 1;
    infsettv.exactw = exact ? 1 : 0;
    infsettv.wbound = wbound;
    infsettv.stop = 0;
    infsettv.ncw = 0;
    infsettv.dlower = 0;
    infsettv.dupper = g.n;
    for (int w = 0; w <= g.n; ++w) infsettv.Aspec[w] = 0;
    distance::count_weight();
}

inline void allcw(const records::CodeMatrix& g) {
    infsettv.dlower = 0;
    infsettv.keepcw = 1;
    infsettv.stop = 0;
    infsettv.exactw = 0;
    infsettv.specmode = 1;
    infsettv.wbound = g.n;
    infsettv.ncw = 0;
    linalg::infosets_single(g);
    for (int w = 0; w <= g.n; ++w) infsettv.Aspec[w] = 0;
    infsettv.dupper = g.n;
    distance::enum_single();
}

// Stored codeword r (byte store, or packed store in packed mode) and the
// weight stored with it.
inline oracle::Word stored(int q, int n, uint64_t r, int& weight) {
    oracle::Word v(n, 0);
    if (records::packedmode && q <= 4) {
        const uint64_t* A = linalg::cwstorew.a[r];
        const uint64_t* B = linalg::cwstorew.b[r];
        for (int c = 1; c <= n; ++c) {
            const int w = (c - 1) / 64 + 1, bit = (c - 1) % 64;
            const int a = (A[w] >> bit) & 1, b = q == 2 ? 0 : (B[w] >> bit) & 1;
            v[c - 1] = static_cast<uint8_t>(q == 2 ? a : q == 4 ? a + 2 * b : (a && b ? 0 : a ? 1 : 2));
        }
        weight = static_cast<int>(A[0]);
    } else {
        const uint8_t* row = linalg::dmatq.a[r];
        for (int c = 1; c <= n; ++c) v[c - 1] = row[c];
        weight = row[0] + 256 * row[-1];
    }
    return v;
}

}  // namespace enginetest
