// The front-end sequences the engine tests drive (flags as the distance and
// codeword front ends set them) on a workspace, with or without the packed
// kernels, and readers of its codeword stores.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/engine.h"
#include "distance/workspace.h"
#include "linalg/code_oracle.h"
#include "linalg/information_sets.h"
#include "records/code_record.h"

namespace enginetest {

inline int mindist(distance::Workspace& ws, const records::CodeMatrix& g, bool packed) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    infsettv.keepcw = 0;
    linalg::infosets(ws.lin, g, packed, false);
    infsettv.dlower = 0;
    infsettv.specmode = 0;
    infsettv.stop = 0;
    infsettv.dupper = g.n;
    for (int i = 1; i <= infsettv.b; ++i) infsettv.lcv[i] = 0;
    distance::mindist_schedule(ws, packed);
    return infsettv.dupper;
}

inline void count(distance::Workspace& ws, bool packed, const records::CodeMatrix& g, int wbound, bool exact) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    infsettv.keepcw = 1;
    linalg::infosets(ws.lin, g, packed, true);
    infsettv.specmode = 1;
    infsettv.exactw = exact ? 1 : 0;
    infsettv.wbound = wbound;
    infsettv.stop = 0;
    infsettv.ncw = 0;
    infsettv.dlower = 0;
    infsettv.dupper = g.n;
    for (int w = 0; w <= g.n; ++w) infsettv.Aspec[w] = 0;
    distance::count_weight(ws, packed);
}

inline void allcw(distance::Workspace& ws, const records::CodeMatrix& g, bool packed) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    infsettv.dlower = 0;
    infsettv.keepcw = 1;
    infsettv.stop = 0;
    infsettv.exactw = 0;
    infsettv.specmode = 1;
    infsettv.wbound = g.n;
    infsettv.ncw = 0;
    linalg::infosets_single(ws.lin, g, packed, true);
    for (int w = 0; w <= g.n; ++w) infsettv.Aspec[w] = 0;
    infsettv.dupper = g.n;
    distance::enum_single(ws, packed);
}

// Stored codeword r (byte store, or packed store in packed mode) and the
// weight stored with it.
inline oracle::Word stored(const distance::Workspace& ws, bool packed, int q, int n, uint64_t r, int& weight) {
    oracle::Word v(n, 0);
    if (packed && q <= 4) {
        const uint64_t* A = ws.lin.store.cwstorew.a[r];
        const uint64_t* B = ws.lin.store.cwstorew.b[r];
        for (int c = 1; c <= n; ++c) {
            const int w = (c - 1) / 64 + 1, bit = (c - 1) % 64;
            const int a = (A[w] >> bit) & 1, b = q == 2 ? 0 : (B[w] >> bit) & 1;
            v[c - 1] = static_cast<uint8_t>(q == 2 ? a : q == 4 ? a + 2 * b : (a && b ? 0 : a ? 1 : 2));
        }
        weight = static_cast<int>(A[0]);
    } else {
        const uint8_t* row = ws.lin.store.dmatq.a[r];
        for (int c = 1; c <= n; ++c) v[c - 1] = row[c];
        weight = row[0] + 256 * row[-1];
    }
    return v;
}

}  // namespace enginetest
