#include "distance/bitplane_kernels.h"

#include <bit>
#include <cstring>
#include <vector>

#include "distance/kernel_support.h"
#include "linalg/bit_layout.h"
#include "records/code_record.h"
#include "records/matrix_arrays.h"

namespace distance {

namespace {

using detail::ss;

// Rows of the set (1..k, contiguous, W words each), level stack and prefix
// stack (rows 0..k), for planes A and B.
struct PackedWork {
    int32_t W = 0, k = 0, ki = 0, lev = 0, set = 0, q = 0;
    bool counting = false;
    std::vector<uint64_t> rA, rB, lA, lB, pA, pB, sup;
};
PackedWork pw;

// The zero vector: all bits 0, except for GF(3) where the all-ones pair is
// zero.
void set_zero(uint64_t* A, uint64_t* B, int32_t W, int32_t q) {
    const uint64_t z = q == 3 ? ~uint64_t{0} : 0;
    for (int32_t t = 0; t < W; ++t) A[t] = B[t] = z;
}

void packed_setup(int32_t i) {
    const records::WordMatrix& M = records::mataw[i];
    pw.W = linalg::packed_words(records::infsettv.n);
    pw.k = records::mata[1].m;
    pw.ki = records::infsettv.k[i];
    pw.lev = records::infsettv.lcv[i];
    pw.set = i;
    pw.q = records::mata[1].q;
    pw.counting = records::infsettv.specmode != 0;
    const size_t sz = static_cast<size_t>(pw.k + 1) * pw.W;
    pw.rA.assign(sz, 0);
    pw.rB.assign(sz, 0);
    pw.lA.assign(sz, 0);
    pw.lB.assign(sz, 0);
    pw.pA.assign(sz, 0);
    pw.pB.assign(sz, 0);
    pw.sup.assign(static_cast<size_t>(pw.W), 0);
    for (int32_t j = 1; j <= pw.k; ++j) {
        std::memcpy(&pw.rA[static_cast<size_t>(j) * pw.W], M.a[j] + 1, sizeof(uint64_t) * pw.W);
        std::memcpy(&pw.rB[static_cast<size_t>(j) * pw.W], M.b[j] + 1, sizeof(uint64_t) * pw.W);
    }
    set_zero(&pw.lA[0], &pw.lB[0], pw.W, pw.q);
    set_zero(&pw.pA[0], &pw.pB[0], pw.W, pw.q);
    if (pw.counting) detail::build_set_masks(pw.W);
}

// GF(3) addition of the encoded pairs (p, r) -> x.
inline void add3(uint64_t pa, uint64_t pb, uint64_t ra, uint64_t rb, uint64_t& xa, uint64_t& xb) {
    const uint64_t t = (pb ^ rb) | (pa ^ ra);
    xb = (pa & ra) ^ t;
    xa = t ^ (pb & rb);
}

// One coefficient step: X = P + c*R for c = 1; for c >= 2 X already holds
// P + (c-1)*R (GF(3): add R again; GF(4): the formulas of the planes).
template <int Q>
inline void step_word(int32_t c, uint64_t pa, uint64_t pb, uint64_t ra, uint64_t rb, uint64_t& xa,
                      uint64_t& xb) {
    if constexpr (Q == 2) {
        xa = pa ^ ra;
    } else if constexpr (Q == 3) {
        if (c == 1)
            add3(pa, pb, ra, rb, xa, xb);
        else
            add3(xa, xb, ra, rb, xa, xb);
    } else {
        if (c == 1) {
            xa = pa ^ ra;
            xb = pb ^ rb;
        } else if (c == 2) {
            xa = pa ^ rb;
            xb = pb ^ ra ^ rb;
        } else {
            xa ^= ra;
            xb ^= rb;
        }
    }
}

template <int Q>
inline uint64_t support_word(uint64_t xa, uint64_t xb) {
    if constexpr (Q == 2)
        return xa;
    else if constexpr (Q == 3)
        return xa ^ xb;
    else
        return xa | xb;
}

template <int Q>
inline void eval_packed(const uint64_t* XA, const uint64_t* XB, int32_t w, int32_t W) {
    if (!pw.counting) {
        detail::eval_mindist(w);
        return;
    }
    for (int32_t t = 0; t < W; ++t) pw.sup[t] = support_word<Q>(XA[t], XB[t]);
    detail::count_packed(XA, XB, pw.sup.data(), w, pw.set, Q, W);
}

// Deepest level of a distance search: nothing is stored, the vector stays
// in registers when the width is fixed at compile time.
template <int Q, int WT>
void last_level_min(int32_t s, int32_t C, const uint64_t* PA, const uint64_t* PB) {
    const uint64_t* rA = pw.rA.data();
    const uint64_t* rB = pw.rB.data();
    if constexpr (WT != 0) {
        uint64_t pa[WT], pb[WT];
        for (int t = 0; t < WT; ++t) {
            pa[t] = PA[t];
            pb[t] = Q == 2 ? 0 : PB[t];
        }
        int32_t dup = ss.dupper;
        const int32_t dlo = ss.dlower;
        for (int32_t j = s; j <= pw.ki; ++j) {
            const uint64_t* RA = rA + static_cast<size_t>(j) * WT;
            const uint64_t* RB = rB + static_cast<size_t>(j) * WT;
            uint64_t xa[WT], xb[WT];
            for (int32_t c = 1; c <= C; ++c) {
                int32_t w = 0;
                for (int t = 0; t < WT; ++t) {
                    step_word<Q>(c, pa[t], pb[t], RA[t], Q == 2 ? 0 : RB[t], xa[t], xb[t]);
                    w += std::popcount(support_word<Q>(xa[t], xb[t]));
                }
                if (w < dup) [[unlikely]] {
                    dup = w;
                    if (w <= dlo) {
                        ss.dupper = dup;
                        ss.stop = true;
                        return;
                    }
                }
            }
        }
        ss.dupper = dup;
    }
}

template <int Q, int WT>
void level(int32_t t, int32_t s, const uint64_t* PA, const uint64_t* PB) {
    if (ss.stop) return;
    const int32_t W = WT ? WT : pw.W;
    const int32_t C = t == 1 ? 1 : Q - 1;
    if constexpr (WT != 0) {
        if (!pw.counting && !(t < pw.lev)) {
            last_level_min<Q, WT>(s, C, PA, PB);
            return;
        }
    }
    uint64_t* XA = &pw.lA[static_cast<size_t>(t) * W];
    uint64_t* XB = &pw.lB[static_cast<size_t>(t) * W];
    for (int32_t j = s; j <= pw.ki; ++j) {
        const uint64_t* RA = &pw.rA[static_cast<size_t>(j) * W];
        const uint64_t* RB = &pw.rB[static_cast<size_t>(j) * W];
        for (int32_t c = 1; c <= C; ++c) {
            int32_t w = 0;
            for (int32_t u = 0; u < W; ++u) {
                uint64_t xa = XA[u], xb = XB[u];
                step_word<Q>(c, PA[u], Q == 2 ? 0 : PB[u], RA[u], Q == 2 ? 0 : RB[u], xa, xb);
                XA[u] = xa;
                if constexpr (Q != 2) XB[u] = xb;
                w += std::popcount(support_word<Q>(xa, xb));
            }
            eval_packed<Q>(XA, XB, w, W);
            if (t < pw.lev) level<Q, WT>(t + 1, j + 1, XA, XB);
            if (ss.stop) return;
        }
    }
}

template <int Q, int WT>
void prefix(int32_t t, int32_t s, int32_t c1, const uint64_t* PA, const uint64_t* PB) {
    const int32_t W = WT ? WT : pw.W;
    uint64_t* XA = &pw.pA[static_cast<size_t>(t) * W];
    uint64_t* XB = &pw.pB[static_cast<size_t>(t) * W];
    for (int32_t j = s; j <= pw.k; ++j) {
        const uint64_t* RA = &pw.rA[static_cast<size_t>(j) * W];
        const uint64_t* RB = &pw.rB[static_cast<size_t>(j) * W];
        for (int32_t c = 1; c < Q; ++c) {
            const int32_t first = t == 1 ? c : c1;
            int32_t w = 0;
            for (int32_t u = 0; u < W; ++u) {
                uint64_t xa = XA[u], xb = XB[u];
                step_word<Q>(c, PA[u], Q == 2 ? 0 : PB[u], RA[u], Q == 2 ? 0 : RB[u], xa, xb);
                XA[u] = xa;
                if constexpr (Q != 2) XB[u] = xb;
                w += std::popcount(support_word<Q>(xa, xb));
            }
            if (!pw.counting)
                detail::eval_mindist(w);
            else if (first == 1)
                eval_packed<Q>(XA, XB, w, W);
            if (ss.stop) return;
            level<Q, WT>(1, 1, XA, XB);
            if (t < pw.k - pw.ki) prefix<Q, WT>(t + 1, j + 1, first, XA, XB);
            if (ss.stop) return;
        }
    }
}

template <int Q, int WT>
void run(bool partial) {
    level<Q, WT>(1, 1, &pw.lA[0], &pw.lB[0]);
    if (!partial || ss.stop) return;
    prefix<Q, WT>(1, pw.ki + 1, 1, &pw.pA[0], &pw.pB[0]);
}

template <int Q>
void run_q(bool partial) {
    switch (pw.W) {
        case 1: run<Q, 1>(partial); break;
        case 2: run<Q, 2>(partial); break;
        case 3: run<Q, 3>(partial); break;
        case 4: run<Q, 4>(partial); break;
        default: run<Q, 0>(partial); break;
    }
}

void dispatch(int32_t i, bool partial) {
    packed_setup(i);
    switch (pw.q) {
        case 2: run_q<2>(partial); break;
        case 3: run_q<3>(partial); break;
        case 4: run_q<4>(partial); break;
        default: break;
    }
}

}  // namespace

void bp_full(int32_t i) { dispatch(i, false); }
void bp_partial(int32_t i) { dispatch(i, true); }

}  // namespace distance
