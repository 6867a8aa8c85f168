/*
 * Enumerates linear combinations of generator rows over GF(2), GF(3) and GF(4), with vectors held
 * as two planes of 64-bit words, and passes each word's weight to a least-weight search or to a
 * counting step. packed_setup loads the rows of one set and its tables of precomputed row sums
 * into ws.pw. level then adds up to `lev` of the first ki rows to a given word, and prefix
 * supplies such words from the remaining rows. A set ss.stop unwinds the recursion at once. The
 * kernels are templates on the field and the word count, picked by dispatch and run_q.
 */
#include "distance/bitplane_kernels.h"

#include <bit>
#include <cstring>
#include <vector>

#include "distance/kernel_support.h"
#include "linalg/bit_layout.h"
#include "records/fatal.h"

namespace distance {

namespace {

// Vectors of up to this many 64-bit words (320 columns) get kernels with
// the length fixed at compile time (registers, unrolled loops, the sum
// tables of the last two levels); longer ones the generic loops.
constexpr int32_t kMaxWords = 5;

// The zero vector: all bits 0, except for GF(3) where the all-ones pair is
// zero.
void set_zero(uint64_t* A, uint64_t* B, int32_t W, int32_t q) {
    const uint64_t z = q == 3 ? ~uint64_t{0} : 0;
    for (int32_t t = 0; t < W; ++t) A[t] = B[t] = z;
}

void build_pairs34(Workspace& ws);

// Prepares ws.pw for set i and must run before any kernel, which reads q, W and the buffers from
// it. Row j of a buffer starts at word j * W; rows count from 1, and slot 0 of the l and p buffers
// holds the zero vector from which the sums start.
void packed_setup(Workspace& ws, int32_t i) {
    PackedWork& pw = ws.pw;
    const records::CodeRecord& r = ws.lin.infsettv;
    const records::WordMatrix& M = ws.lin.arrays.mataw[i];
    const records::CodeMatrix& M1 = ws.lin.arrays.mata[1];
    pw.W = linalg::packed_words(r.n);
    pw.k = M1.m;
    pw.ki = r.k[i];
    pw.lev = r.lcv[i];
    pw.set = i;
    pw.q = M1.q;
    pw.counting = r.specmode != 0;
    const size_t sz = static_cast<size_t>(pw.k + 1) * pw.W;
    pw.rA.assign(sz, 0);
    pw.rB.assign(sz, 0);
    pw.lA.assign(sz, 0);
    pw.lB.assign(sz, 0);
    pw.pA.assign(sz, 0);
    pw.pB.assign(sz, 0);
    pw.sup.assign(static_cast<size_t>(pw.W), 0);
    for (int32_t j = 1; j <= pw.k; ++j) {
        // The source words are indexed from 1, hence the + 1; the copy packs them from 0 and
        // without gaps between rows, so that a row can be scanned like a table entry.
        std::memcpy(&pw.rA[static_cast<size_t>(j) * pw.W], M.a[j] + 1, sizeof(uint64_t) * pw.W);
        std::memcpy(&pw.rB[static_cast<size_t>(j) * pw.W], M.b[j] + 1, sizeof(uint64_t) * pw.W);
    }
    // The zero fill above is not enough for GF(3): adding the row pair (1,0) to (0,0) by add3
    // gives (1,1), which is the zero element, while adding it to (1,1) gives (1,0) as it should.
    set_zero(&pw.lA[0], &pw.lB[0], pw.W, pw.q);
    set_zero(&pw.pA[0], &pw.pB[0], pw.W, pw.q);
    if (pw.counting) detail::build_set_masks(ws, pw.W);
    // The tables of this set, rebuilt only when its rows changed.
    if (pw.tables.size() <= static_cast<size_t>(i)) pw.tables.resize(static_cast<size_t>(i) + 1);
    // Taken after the resize, which may move the elements; an earlier pointer into the vector
    // would dangle.
    pw.tb = &pw.tables[static_cast<size_t>(i)];
    {
        SumTables& t = *pw.tb;
        const size_t len = static_cast<size_t>(pw.ki) * pw.W;
        // The key is the whole content of rows 1..ki in both planes together with q, W and ki, so
        // any change of a row is noticed. The comparison starts at word W because row 0 is unused.
        const bool same = t.q == pw.q && t.W == pw.W && t.ki == pw.ki && t.keyA.size() == len &&
                          std::memcmp(t.keyA.data(), &pw.rA[pw.W], len * sizeof(uint64_t)) == 0 &&
                          std::memcmp(t.keyB.data(), &pw.rB[pw.W], len * sizeof(uint64_t)) == 0;
        if (!same) {
            t.q = pw.q;
            t.W = pw.W;
            t.ki = pw.ki;
            t.keyA.assign(pw.rA.begin() + pw.W, pw.rA.begin() + pw.W + static_cast<std::ptrdiff_t>(len));
            t.keyB.assign(pw.rB.begin() + pw.W, pw.rB.begin() + pw.W + static_cast<std::ptrdiff_t>(len));
            // Only marks the sums as stale; they are recomputed below if this search can use them.
            // A later search on the same rows with a larger lev can still add a table that an
            // earlier one did not need.
            t.built2 = t.built3 = t.built34 = false;
        }
    }
    // The have flags are set anew for each search, as they depend on lev and on counting, while
    // the built flags stay with the rows. The bound on ki limits the memory: 256 rows give 256 *
    // 255 / 2 = 32640 pairs of W words.
    pw.havepairs = pw.q == 2 && !pw.counting && pw.lev >= 2 && pw.W <= kMaxWords && pw.ki >= 2 && pw.ki <= 256;
    if (pw.havepairs && !pw.tb->built2) {
        pw.tb->built2 = true;
        const int32_t W = pw.W, ki = pw.ki;
        pw.tb->pairs.resize(static_cast<size_t>(ki) * (ki - 1) / 2 * W);
        pw.tb->pairoff.assign(static_cast<size_t>(ki) + 2, 0);
        int64_t e = 0;
        for (int32_t a = 1; a <= ki; ++a) {
            // pairoff[a] is the number of the first pair whose smaller row is a, so the pairs with
            // both rows >= s lie together from pairoff[s] to the end. With ki = 4 the offsets for
            // a = 1..5 are 0, 3, 5, 6, 6, and s = 2 takes entries 3 to 5: {2,3}, {2,4}, {3,4}.
            pw.tb->pairoff[a] = e;
            for (int32_t b = a + 1; b <= ki; ++b, ++e)
                for (int32_t u = 0; u < W; ++u)
                    pw.tb->pairs[static_cast<size_t>(e) * W + u] =
                        pw.rA[static_cast<size_t>(a) * W + u] ^ pw.rA[static_cast<size_t>(b) * W + u];
        }
        pw.tb->pairoff[ki + 1] = e;
    }
    // The number of triples of ki rows, computed in 64 bits. The table is used up to 2^18 words:
    // with W = 1 that allows 117 rows (260130 triples) but not 118 (266916), with W = 5 it allows
    // 69.
    const int64_t ntrip = static_cast<int64_t>(pw.ki) * (pw.ki - 1) * (pw.ki - 2) / 6;
    pw.havetriples = pw.havepairs && pw.lev >= 3 && pw.ki >= 3 && ntrip * pw.W <= (int64_t{1} << 18);
    if (pw.havetriples && !pw.tb->built3) {
        pw.tb->built3 = true;
        const int32_t W = pw.W, ki = pw.ki;
        pw.tb->triples.resize(static_cast<size_t>(ntrip) * W);
        pw.tb->tripoff.assign(static_cast<size_t>(ki) + 2, 0);
        int64_t e = 0;
        for (int32_t a = 1; a <= ki; ++a) {
            // Same layout as the pairs: the smallest row is the outermost loop, so all triples
            // from row s on are one range.
            pw.tb->tripoff[a] = e;
            for (int32_t b = a + 1; b <= ki; ++b)
                for (int32_t c = b + 1; c <= ki; ++c, ++e)
                    for (int32_t u = 0; u < W; ++u)
                        pw.tb->triples[static_cast<size_t>(e) * W + u] = pw.rA[static_cast<size_t>(a) * W + u] ^
                                                                    pw.rA[static_cast<size_t>(b) * W + u] ^
                                                                    pw.rA[static_cast<size_t>(c) * W + u];
        }
        pw.tb->tripoff[ki + 1] = e;
    }
    pw.havepairs34 = (pw.q == 3 || pw.q == 4) && !pw.counting && pw.lev >= 2 && pw.W <= kMaxWords && pw.ki >= 2 &&
                     pw.ki <= 128;
    if (pw.havepairs34 && !pw.tb->built34) {
        pw.tb->built34 = true;
        build_pairs34(ws);
    }
}

// GF(3) addition of the encoded pairs (p, r) -> x.
inline void add3(uint64_t pa, uint64_t pb, uint64_t ra, uint64_t rb, uint64_t& xa, uint64_t& xb) {
    // A digit is 0 as (1,1), and (1,0) and (0,1) are the two nonzero values, each twice the other.
    // For (1,0) + (1,0), t is 0, xb becomes 1 and xa 0, which gives (0,1). The operands come by
    // value, so the result may be written over one of them.
    const uint64_t t = (pb ^ rb) | (pa ^ ra);
    xb = (pa & ra) ^ t;
    xa = t ^ (pb & rb);
}

// c * (ra, rb) in the encodings of GF(3) and GF(4).
inline void scale34(int32_t q, int32_t c, uint64_t ra, uint64_t rb, uint64_t& xa, uint64_t& xb) {
    if (c == 1) {
        xa = ra;
        xb = rb;
    } else if (q == 3) {
        // Doubling over GF(3) swaps the planes: (1,0) and (0,1) change places and the zero (1,1)
        // stays.
        xa = rb;
        xb = ra;
    } else if (c == 2) {
        // Coefficient 2 maps (a,b) to (b, a^b); applying it twice gives (a^b, a), which is
        // coefficient 3 below. Coefficients 1 and 2 add up to 3, and step_word relies on this.
        xa = rb;
        xb = ra ^ rb;
    } else {
        xa = ra ^ rb;
        xb = ra;
    }
}

inline void add34(int32_t q, uint64_t pa, uint64_t pb, uint64_t ra, uint64_t rb, uint64_t& xa, uint64_t& xb) {
    if (q == 3) {
        add3(pa, pb, ra, rb, xa, xb);
    } else {
        xa = pa ^ ra;
        xb = pb ^ rb;
    }
}

// Fills two tables of c_a R_a + c_b R_b with a < b: pairs1 holds the sums with c_a = 1, pairsall
// those with every nonzero c_a. Each entry is 2W words, plane A and then plane B. For ki = 3 and q
// = 3 there are 3 pairs, hence 6 entries in pairs1 and 12 in pairsall. Row a is the outermost
// loop, so the offsets again mark ranges by the smaller row.
void build_pairs34(Workspace& ws) {
    PackedWork& pw = ws.pw;
    const int32_t W = pw.W, ki = pw.ki, q = pw.q;
    const size_t per = static_cast<size_t>(ki) * (ki - 1) / 2 * (q - 1);
    pw.tb->pairs1.resize(per * 2 * W);
    pw.tb->pairsall.resize(per * (q - 1) * 2 * W);
    pw.tb->pair1off.assign(static_cast<size_t>(ki) + 2, 0);
    pw.tb->pairalloff.assign(static_cast<size_t>(ki) + 2, 0);
    int64_t e1 = 0, e = 0;
    for (int32_t a = 1; a <= ki; ++a) {
        pw.tb->pair1off[a] = e1;
        pw.tb->pairalloff[a] = e;
        for (int32_t ca = 1; ca < q; ++ca)
            for (int32_t b = a + 1; b <= ki; ++b)
                for (int32_t cb = 1; cb < q; ++cb) {
                    uint64_t* dst = &pw.tb->pairsall[static_cast<size_t>(e) * 2 * W];
                    // pairs1 is the c_a = 1 part of the same enumeration, so it has its own
                    // counter e1, which moves only with these entries.
                    uint64_t* dst1 = ca == 1 ? &pw.tb->pairs1[static_cast<size_t>(e1) * 2 * W] : nullptr;
                    for (int32_t u = 0; u < W; ++u) {
                        uint64_t xa, xb, ya, yb, za, zb;
                        scale34(q, ca, pw.rA[static_cast<size_t>(a) * W + u], pw.rB[static_cast<size_t>(a) * W + u], xa, xb);
                        scale34(q, cb, pw.rA[static_cast<size_t>(b) * W + u], pw.rB[static_cast<size_t>(b) * W + u], ya, yb);
                        add34(q, xa, xb, ya, yb, za, zb);
                        dst[u] = za;
                        dst[W + u] = zb;
                        if (dst1) {
                            dst1[u] = za;
                            dst1[W + u] = zb;
                        }
                    }
                    ++e;
                    if (dst1) ++e1;
                }
    }
    pw.tb->pair1off[ki + 1] = e1;
    pw.tb->pairalloff[ki + 1] = e;
}

// One coefficient step: X = P + c*R for c = 1; for c >= 2 X already holds
// P + (c-1)*R (GF(3): add R again; GF(4): the formulas of the planes).
template <int Q>
inline void step_word(int32_t c, uint64_t pa, uint64_t pb, uint64_t ra, uint64_t rb, uint64_t& xa,
                      uint64_t& xb) {
    if constexpr (Q == 2) {
        xa = pa ^ ra;
    } else if constexpr (Q == 3) {
        // The coefficients must come in the order 1, 2, ... with X left untouched between the
        // steps, because for c = 2 the old X, already P + R, is the operand and P is not read.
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
            // X holds P + 2R from the step before, and adding R makes it P + 3R. With P = 0 and R
            // = (1,0) the three steps give (1,0), (0,1), (1,1).
            xa ^= ra;
            xb ^= rb;
        }
    }
}

template <int Q>
inline uint64_t support_word(uint64_t xa, uint64_t xb) {
    // A bit is set where the digit is nonzero, so the popcount is the weight. Over GF(3) the zero
    // (1,1) has equal planes and the nonzero pairs differ; over GF(4) only (0,0) is zero.
    if constexpr (Q == 2)
        return xa;
    else if constexpr (Q == 3)
        return xa ^ xb;
    else
        return xa | xb;
}

template <int Q>
inline void eval_packed(Workspace& ws, const uint64_t* XA, const uint64_t* XB, int32_t w, int32_t W) {
    PackedWork& pw = ws.pw;
    SearchState& ss = ws.ss;
    ++ws.evaluated;
    if (!pw.counting) {
        // The word is passed as a callback, so that it need not be copied for each weight
        // evaluated.
        detail::eval_mindist(ss, w, [&] { detail::keep_packed(ws, XA, XB, W, Q); });
        return;
    }
    for (int32_t t = 0; t < W; ++t) pw.sup[t] = support_word<Q>(XA[t], XB[t]);
    detail::count_packed(ws, XA, XB, pw.sup.data(), w, pw.set, Q, W);
}

// Least weight of P + c*R_j over rows j = j0..j1 and coefficients 1..C,
// with no branch in the loop so that it runs on vector registers.
template <int Q, int WT>
inline int32_t block_min(int32_t j0, int32_t j1, int32_t C, const uint64_t* pa, const uint64_t* pb,
                         const uint64_t* rA, const uint64_t* rB) {
    // Larger than any weight met here, so the first row always replaces it.
    int32_t mn = 1 << 30;
    for (int32_t j = j0; j <= j1; ++j) {
        const uint64_t* RA = rA + static_cast<size_t>(j) * WT;
        const uint64_t* RB = rB + static_cast<size_t>(j) * WT;
        if constexpr (Q == 2) {
            int32_t w = 0;
            for (int t = 0; t < WT; ++t) w += std::popcount(pa[t] ^ RA[t]);
            mn = w < mn ? w : mn;
        } else if constexpr (Q == 3) {
            int32_t w1 = 0, w2 = 0;
            for (int t = 0; t < WT; ++t) {
                uint64_t xa, xb;
                add3(pa[t], pb[t], RA[t], RB[t], xa, xb);
                w1 += std::popcount(xa ^ xb);
                add3(xa, xb, RA[t], RB[t], xa, xb);
                w2 += std::popcount(xa ^ xb);
            }
            // With C = 1 the word P + 2R is not among those of the level. It is computed anyway to
            // keep the loop free of branches, but its weight must not count, or blocks would be
            // gone through again for a word that the exact pass does not visit.
            if (C == 1) w2 = w1;
            mn = w1 < mn ? w1 : mn;
            mn = w2 < mn ? w2 : mn;
        } else {
            int32_t w1 = 0, w2 = 0, w3 = 0;
            for (int t = 0; t < WT; ++t) {
                const uint64_t ra = RA[t], rb = RB[t];
                w1 += std::popcount((pa[t] ^ ra) | (pb[t] ^ rb));
                const uint64_t xa = pa[t] ^ rb, xb = pb[t] ^ ra ^ rb;
                w2 += std::popcount(xa | xb);
                w3 += std::popcount((xa ^ ra) | (xb ^ rb));
            }
            if (C == 1) w2 = w3 = w1;
            mn = w1 < mn ? w1 : mn;
            mn = w2 < mn ? w2 : mn;
            mn = w3 < mn ? w3 : mn;
        }
    }
    return mn;
}

// The first word P + c R_j of the deepest level (j = s..ki, c = 1..C in the
// steps of step_word) whose weight is dupper, as the word of the least
// weight.
template <int Q, int WT>
[[gnu::cold, gnu::noinline]] void keep_level(Workspace& ws, int32_t s, int32_t C, const uint64_t* PA,
                                             const uint64_t* PB) {
    const PackedWork& pw = ws.pw;
    for (int32_t j = s; j <= pw.ki; ++j) {
        const uint64_t* RA = &pw.rA[static_cast<size_t>(j) * WT];
        const uint64_t* RB = &pw.rB[static_cast<size_t>(j) * WT];
        uint64_t xa[WT] = {}, xb[WT] = {};
        for (int32_t c = 1; c <= C; ++c) {
            int32_t w = 0;
            for (int t = 0; t < WT; ++t) {
                step_word<Q>(c, PA[t], Q == 2 ? 0 : PB[t], RA[t], Q == 2 ? 0 : RB[t], xa[t], xb[t]);
                w += std::popcount(support_word<Q>(xa[t], xb[t]));
            }
            if (w == ws.ss.dupper) {
                detail::keep_packed(ws, xa, xb, WT, Q);
                return;
            }
        }
    }
    // Reached only if no word has the weight dupper. The caller comes here just after the scan has
    // set dupper to the weight of a word on this very level, so s, C and P must be the ones the
    // scan was given.
    FATAL_IF_TEXT(true, "least weight not met on the level");
}

// Deepest level of a distance search: nothing is stored.  Rows are taken in
// blocks whose least weight is found without branches; only a block that
// beats the least weight so far is gone through again in order, with the
// exact evaluation (and the stop) of the search.
template <int Q, int WT>
void last_level_scan(Workspace& ws, int32_t s, int32_t C, const uint64_t* PA, const uint64_t* PB) {
    PackedWork& pw = ws.pw;
    SearchState& ss = ws.ss;
    const uint64_t* rA = pw.rA.data();
    const uint64_t* rB = pw.rB.data();
    uint64_t pa[WT], pb[WT];
    // Local copies of P, and of the least weight below, let the compiler keep them in registers,
    // as no write through ws can change them.
    for (int t = 0; t < WT; ++t) {
        pa[t] = PA[t];
        pb[t] = Q == 2 ? 0 : PB[t];
    }
    int32_t dup = ss.dupper;
    const int32_t dlo = ss.dlower;
    // Counted for the whole level at once; an early stop takes back the
    // vectors not reached.
    if (s <= pw.ki) ws.evaluated += static_cast<uint64_t>(pw.ki - s + 1) * C;
    constexpr int32_t BLOCK = 32;
    for (int32_t j0 = s; j0 <= pw.ki; j0 += BLOCK) {
        const int32_t j1 = j0 + BLOCK - 1 < pw.ki ? j0 + BLOCK - 1 : pw.ki;
        // An equal weight is no improvement, so such a block is skipped as a whole. Rows 1..70 are
        // taken as 1..32, 33..64 and 65..70.
        if (block_min<Q, WT>(j0, j1, C, pa, pb, rA, rB) >= dup) [[likely]]
            continue;
        for (int32_t j = j0; j <= j1; ++j) {
            const uint64_t* RA = rA + static_cast<size_t>(j) * WT;
            const uint64_t* RB = rB + static_cast<size_t>(j) * WT;
            uint64_t xa[WT], xb[WT];
            for (int32_t c = 1; c <= C; ++c) {
                int32_t w = 0;
                for (int t = 0; t < WT; ++t) {
                    step_word<Q>(c, pa[t], pb[t], RA[t], Q == 2 ? 0 : RB[t], xa[t], xb[t]);
                    w += std::popcount(support_word<Q>(xa[t], xb[t]));
                }
                // dup falls within the block too, so later words of the block are measured against
                // the new value.
                if (w < dup) {
                    dup = w;
                    if (w <= dlo) {
                        // Takes back the rows after j and the coefficients after c. With s = 1, ki
                        // = 10 and C = 2 the level added 20; a stop at j = 4, c = 1 subtracts 6 *
                        // 2 + 1 = 13 and leaves 7, the words looked at.
                        ws.evaluated -= static_cast<uint64_t>(pw.ki - j) * C + (C - c);
                        ss.dupper = dup;
                        ss.stop = true;
                        return;
                    }
                }
            }
        }
    }
    ss.dupper = dup;
}

// The deepest level by last_level_scan; when it lowered the least weight,
// the level is gone through again for the first word of that weight, kept
// as the word of the least weight (the scan itself holds only weights).
template <int Q, int WT>
inline void last_level_min(Workspace& ws, int32_t s, int32_t C, const uint64_t* PA, const uint64_t* PB) {
    // The scan lowers dupper only on a strictly smaller weight, so an unchanged value means that
    // there is no new word to keep.
    const int32_t before = ws.ss.dupper;
    last_level_scan<Q, WT>(ws, s, C, PA, PB);
    if (ws.ss.dupper < before) [[unlikely]]
        keep_level<Q, WT>(ws, s, C, PA, PB);
}

// GF(2) distance search over the entries from..to-1 of a table of WT-word
// vectors, each added to p: blocks without branches, a block that beats the
// least weight is gone through again in order with the exact evaluation.
template <int WT>
void scan_min2(Workspace& ws, const uint64_t* table, int64_t from, int64_t to, const uint64_t* p) {
    if (from >= to) return;
    uint64_t pa[WT];
    for (int t = 0; t < WT; ++t) pa[t] = p[t];
    auto weight = [&](int64_t e) {
        int32_t w = 0;
        for (int t = 0; t < WT; ++t) w += std::popcount(pa[t] ^ table[e * WT + t]);
        return w;
    };
    auto keep = [&](int64_t e) {
        uint64_t x[WT];
        for (int t = 0; t < WT; ++t) x[t] = pa[t] ^ table[e * WT + t];
        // GF(2) has one plane only, so the same words are passed for both.
        detail::keep_packed(ws, x, x, WT, 2);
    };
    detail::scan_blocks<64>(ws.ss, ws.evaluated, from, to, weight, keep);
}

// GF(3), GF(4) distance search over the entries from..to-1 of a table of
// two-plane vectors (A then B, WT words each), each added to p.
template <int Q, int WT>
void scan_min34(Workspace& ws, const uint64_t* table, int64_t from, int64_t to, const uint64_t* PA,
                const uint64_t* PB) {
    if (from >= to) return;
    uint64_t pa[WT], pb[WT];
    for (int t = 0; t < WT; ++t) {
        pa[t] = PA[t];
        pb[t] = PB[t];
    }
    auto weight = [&](int64_t e) {
        // An entry is 2 * WT words: plane A from E[0], plane B from E[WT].
        const uint64_t* E = table + e * 2 * WT;
        int32_t w = 0;
        for (int t = 0; t < WT; ++t) {
            if constexpr (Q == 3) {
                uint64_t xa, xb;
                add3(pa[t], pb[t], E[t], E[WT + t], xa, xb);
                w += std::popcount(xa ^ xb);
            } else {
                w += std::popcount((pa[t] ^ E[t]) | (pb[t] ^ E[WT + t]));
            }
        }
        return w;
    };
    auto keep = [&](int64_t e) {
        const uint64_t* E = table + e * 2 * WT;
        uint64_t xa[WT], xb[WT];
        for (int t = 0; t < WT; ++t) {
            if constexpr (Q == 3) {
                add3(pa[t], pb[t], E[t], E[WT + t], xa[t], xb[t]);
            } else {
                xa[t] = pa[t] ^ E[t];
                xb[t] = pb[t] ^ E[WT + t];
            }
        }
        detail::keep_packed(ws, xa, xb, WT, Q);
    };
    detail::scan_blocks<64>(ws.ss, ws.evaluated, from, to, weight, keep);
}

// Visits P plus every combination of 1 to lev - t + 1 of the rows s..ki. Rows are taken in
// increasing order, so no set of rows comes twice. For a distance search with a fixed word count
// the deepest levels are replaced by scans; counting and longer vectors go through the loop at the
// end.
template <int Q, int WT>
void level(Workspace& ws, int32_t t, int32_t s, const uint64_t* PA, const uint64_t* PB) {
    PackedWork& pw = ws.pw;
    SearchState& ss = ws.ss;
    if (ss.stop) return;
    const int32_t W = WT ? WT : pw.W;
    // The first row added has coefficient 1 only, since a word and its multiples have the same
    // weight; later rows take every nonzero coefficient. Over GF(3) the word R_1 + 2R_2 is
    // visited, and 2R_1 + R_2, which is twice that word, is not.
    const int32_t C = t == 1 ? 1 : Q - 1;
    // The top level's pieces are the tasks of a shared search: each first
    // row with its continuations, or the whole level when a table scan
    // takes it.
    const bool top = t == 1;
    if constexpr (WT != 0) {
        if (!pw.counting && !(t < pw.lev)) {
            if (top && !detail::take_task(ws)) return;
            last_level_min<Q, WT>(ws, s, C, PA, PB);
            return;
        }
        if constexpr (Q == 2) {
            // The last two levels: P + R_j (j >= s), then P + R_a + R_b
            // (s <= a < b), the same vectors as the recursion visits.
            if (pw.havetriples && !pw.counting && t + 2 == pw.lev) {
                if (top && !detail::take_task(ws)) return;
                // The rows themselves serve as the table here: row j is entry j of WT words, so
                // the range s to ki + 1 means rows s..ki.
                scan_min2<WT>(ws, pw.rA.data(), s, pw.ki + 1, PA);
                if (ss.stop || s > pw.ki) return;
                scan_min2<WT>(ws, pw.tb->pairs.data(), pw.tb->pairoff[s], pw.tb->pairoff[pw.ki + 1], PA);
                if (ss.stop) return;
                scan_min2<WT>(ws, pw.tb->triples.data(), pw.tb->tripoff[s], pw.tb->tripoff[pw.ki + 1], PA);
                return;
            }
            if (pw.havepairs && !pw.counting && t + 1 == pw.lev) {
                if (top && !detail::take_task(ws)) return;
                scan_min2<WT>(ws, pw.rA.data(), s, pw.ki + 1, PA);
                if (ss.stop || s > pw.ki) return;
                scan_min2<WT>(ws, pw.tb->pairs.data(), pw.tb->pairoff[s], pw.tb->pairoff[pw.ki + 1], PA);
                return;
            }
        } else {
            // The same for GF(3), GF(4): P + c R_j, then P + c_a R_a + c_b R_b
            // with c_a = 1 below the first level.
            if (pw.havepairs34 && !pw.counting && t + 1 == pw.lev) {
                if (top && !detail::take_task(ws)) return;
                last_level_min<Q, WT>(ws, s, C, PA, PB);
                if (ss.stop || s > pw.ki) return;
                // At the first level the smaller row's coefficient is fixed at 1, which is what
                // pairs1 holds; deeper down both coefficients run through all nonzero values.
                if (t == 1)
                    scan_min34<Q, WT>(ws, pw.tb->pairs1.data(), pw.tb->pair1off[s], pw.tb->pair1off[pw.ki + 1], PA, PB);
                else
                    scan_min34<Q, WT>(ws, pw.tb->pairsall.data(), pw.tb->pairalloff[s], pw.tb->pairalloff[pw.ki + 1],
                                      PA, PB);
                return;
            }
        }
    }
    // Each depth writes to its own slot, so P in the caller's slot stays intact through the whole
    // loop.
    uint64_t* XA = &pw.lA[static_cast<size_t>(t) * W];
    uint64_t* XB = &pw.lB[static_cast<size_t>(t) * W];
    for (int32_t j = s; j <= pw.ki; ++j) {
        // Without a stop, a refused task skips only this row and its continuations; the later rows
        // are still asked for.
        if (top && !detail::take_task(ws)) {
            if (ss.stop) return;
            continue;
        }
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
            eval_packed<Q>(ws, XA, XB, w, W);
            // The recursion writes to slots t + 1 and up, so X still holds P + cR when the next
            // coefficient builds on it.
            if (t < pw.lev) level<Q, WT>(ws, t + 1, j + 1, XA, XB);
            if (ss.stop) return;
        }
    }
}

// Goes through the nonzero combinations of rows ki+1..k, and for each one runs level over rows
// 1..ki on top of it. c1 hands down the coefficient of the first row chosen. Here every
// coefficient is needed even for that row, because level fixes its own first coefficient at 1:
// over GF(3) both P + R_1 and 2P + R_1 must be visited, and neither is a multiple of the other.
template <int Q, int WT>
void prefix(Workspace& ws, int32_t t, int32_t s, int32_t c1, const uint64_t* PA, const uint64_t* PB) {
    PackedWork& pw = ws.pw;
    SearchState& ss = ws.ss;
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
            ++ws.evaluated;
            if (!pw.counting)
                detail::eval_mindist(ss, w, [&] { detail::keep_packed(ws, XA, XB, W, Q); });
            else if (first == 1)
                eval_packed<Q>(ws, XA, XB, w, W);
            if (ss.stop) return;
            // level starts again at depth 1 and overwrites the l buffers; X is safe from it
            // because the prefix sums have the separate p buffers.
            level<Q, WT>(ws, 1, 1, XA, XB);
            if (t < pw.k - pw.ki) prefix<Q, WT>(ws, t + 1, j + 1, first, XA, XB);
            if (ss.stop) return;
        }
    }
}

template <int Q, int WT>
void run(Workspace& ws, bool partial) {
    PackedWork& pw = ws.pw;
    SearchState& ss = ws.ss;
    // Both parts start from a zero vector in slot 0. The first covers the words made of rows 1..ki
    // alone, the second, for a partial search only, those that contain at least one later row.
    level<Q, WT>(ws, 1, 1, &pw.lA[0], &pw.lB[0]);
    if (!partial || ss.stop) return;
    prefix<Q, WT>(ws, 1, pw.ki + 1, 1, &pw.pA[0], &pw.pB[0]);
}

template <int Q>
void run_q(Workspace& ws, bool partial) {
    PackedWork& pw = ws.pw;
    switch (pw.W) {
        case 1: run<Q, 1>(ws, partial); break;
        case 2: run<Q, 2>(ws, partial); break;
        case 3: run<Q, 3>(ws, partial); break;
        case 4: run<Q, 4>(ws, partial); break;
        case 5: run<Q, 5>(ws, partial); break;
        // Vectors of six or more words use WT = 0, where the kernels read the length from pw.W and
        // take no table scans.
        default: run<Q, 0>(ws, partial); break;
    }
}

void dispatch(Workspace& ws, int32_t i, bool partial) {
    PackedWork& pw = ws.pw;
    packed_setup(ws, i);
    switch (pw.q) {
        case 2: run_q<2>(ws, partial); break;
        case 3: run_q<3>(ws, partial); break;
        case 4: run_q<4>(ws, partial); break;
        // For any other field size nothing is searched, though the setup has been done.
        default: break;
    }
}

}  // namespace

void bp_full(Workspace& ws, int32_t i) { dispatch(ws, i, false); }
void bp_partial(Workspace& ws, int32_t i) { dispatch(ws, i, true); }

void bp_invalidate_tables(Workspace& ws) {
    PackedWork& pw = ws.pw;
    for (SumTables& t : pw.tables) {
        // No field size is 0, so the key comparison in packed_setup fails and the next search on
        // the set stores its key and builds its tables anew. The vectors keep their storage.
        t.q = 0;
        t.built2 = t.built3 = t.built34 = false;
    }
}

}  // namespace distance
