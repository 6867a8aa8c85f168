/*
 * Searches a linear code for its least weight, or counts its words of bounded weight, by adding up
 * combinations of generator rows for one information set after another. mindist_schedule and
 * count_weight raise the levels lcv and call enumerate_set, which picks byte-sliced, bit-packed or
 * generic byte kernels from the field size and the rank of the set. The generic kernels fill their
 * tables in byte_setup, then recurse, and hand each vector to the minimum-distance evaluation or
 * to count_bytes. Levels and bounds live in the record infsettv; enum_full and enum_partial work
 * on a copy in ws.ss between load_state and save_state.
 */
#include "distance/engine.h"

#include <bit>
#include <cstring>
#include <vector>

#include "distance/bitplane_kernels.h"
#include "distance/byte_sliced.h"
#include "distance/kernel_support.h"
#include "distance/workspace.h"
#include "records/field_tables.h"
#include "records/global_tables.h"

namespace distance {

namespace detail {

// Must run before a kernel that reads ws.ss, since the schedules write dlower straight to the
// record; save_state carries the results back afterwards.
void load_state(Workspace& ws) {
    const records::CodeRecord& r = ws.lin.infsettv;
    ws.ss.dupper = r.dupper;
    ws.ss.dlower = r.dlower;
    ws.ss.stop = r.stop != 0;
}

void save_state(Workspace& ws) {
    records::CodeRecord& r = ws.lin.infsettv;
    r.dupper = ws.ss.dupper;
    r.dlower = ws.ss.dlower;
    r.stop = ws.ss.stop ? 1 : 0;
}

// Refuses a word with at most lcv[p] nonzeros on the positions of an earlier set p, which keeps a
// word that sets 1 and 2 both reach from being counted twice. With lcv[1] = 2, a word with two
// nonzeros there is refused for set 2 and one with three passes. The positions in r.a are 1-based,
// v0 is 0-based.
bool first_cover_bytes(const records::CodeRecord& r, int32_t i, const uint8_t* v0) {
    if (i < 2) return true;
    for (int32_t p = 1; p < i; ++p) {
        if (r.k[p] > 0) {
            int32_t c = 0;
            for (int32_t t = 1; t <= r.k[p]; ++t)
                if (v0[r.a[p][t] - 1] != 0) ++c;
            if (r.lcv[p] >= c) return false;
        } else if (r.lcv[p] >= 0) {
            return false;
        }
    }
    return true;
}

// With curw_counted false, curw takes the weight of each word passed in, even one refused below;
// with true it changes only for words that are counted.
void count_bytes(Workspace& ws, const uint8_t* v0, int32_t w, int32_t i, bool cover, bool curw_counted) {
    records::CodeRecord& r = ws.lin.infsettv;
    linalg::CodewordStore& st = ws.lin.store;
    if (!curw_counted) st.curw = static_cast<uint16_t>(w);
    if (cover) {
        if (w > r.wbound || (r.exactw && w != r.wbound)) return;
        if (!first_cover_bytes(r, i, v0)) return;
    }
    ++r.ncw;
    ++r.Aspec[w];
    if (curw_counted) st.curw = static_cast<uint16_t>(w);
    if (r.keepcw || !cover) {
        // The row pointer has to be taken after this call, because the matrix it returns replaces
        // the old one. Rows are 1-based, as ncw has already been raised.
        st.dmatq = records::grow_code_matrix(st.dmatq, r.ncw);
        uint8_t* row = st.dmatq.a[r.ncw];
        std::memcpy(row + 1, v0, static_cast<size_t>(r.n));
        // The weight is split over two bytes ahead of the coordinates: w = 300 gives row[0] = 44
        // and row[-1] = 1.
        row[0] = static_cast<uint8_t>(w & 255);
        row[-1] = static_cast<uint8_t>(w >> 8);
    }
}

void keep_bytes(Workspace& ws, const uint8_t* v0) {
    ws.word.assign(v0, v0 + ws.lin.infsettv.n);
}

void keep_packed(Workspace& ws, const uint64_t* A, const uint64_t* B, int32_t W, int32_t q) {
    const int32_t n = ws.lin.infsettv.n;
    ws.word.resize(static_cast<size_t>(n));
    for (int32_t c = 0; c < n && c / 64 < W; ++c) {
        const uint32_t a = static_cast<uint32_t>((A[c / 64] >> (c % 64)) & 1);
        // B is not read for q = 2, where one bit plane holds the whole element.
        const uint32_t b = q == 2 ? 0 : static_cast<uint32_t>((B[c / 64] >> (c % 64)) & 1);
        // GF(4): a + 2b; GF(3): (1,1) = 0, (1,0) = 1, (0,1) = 2.
        ws.word[c] = static_cast<uint8_t>(q == 3 ? (a == b ? 0 : a != 0 ? 1 : 2) : a + 2 * b);
    }
}

// Gives each set a mask of W words starting at p * W, with row 0 left empty. Position 70 becomes c
// = 69, which is bit 5 of word 1. count_packed needs these masks, built with the same W, as soon
// as i is 2 or more.
void build_set_masks(Workspace& ws, int32_t W) {
    const records::CodeRecord& r = ws.lin.infsettv;
    std::vector<uint64_t>& setmasks = ws.setmasks;
    setmasks.assign(static_cast<size_t>(r.b + 1) * W, 0);
    for (int32_t p = 1; p <= r.b; ++p)
        for (int32_t t = 1; t <= r.k[p]; ++t) {
            const int32_t c = r.a[p][t] - 1;
            setmasks[static_cast<size_t>(p) * W + c / 64] |= uint64_t{1} << (c % 64);
        }
}

void count_packed(Workspace& ws, const uint64_t* A, const uint64_t* B, const uint64_t* sup, int32_t w, int32_t i,
                  int32_t q, int32_t W) {
    records::CodeRecord& r = ws.lin.infsettv;
    linalg::CodewordStore& st = ws.lin.store;
    st.curw = static_cast<uint16_t>(w);
    if (w > r.wbound || (r.exactw && w != r.wbound)) return;
    if (i >= 2) {
        for (int32_t p = 1; p < i; ++p) {
            if (r.k[p] > 0) {
                int32_t c = 0;
                const uint64_t* mk = &ws.setmasks[static_cast<size_t>(p) * W];
                // The support has a bit for each nonzero coordinate, so this count plays the part
                // of the byte loop in first_cover_bytes.
                for (int32_t t = 0; t < W; ++t) c += std::popcount(sup[t] & mk[t]);
                if (r.lcv[p] >= c) return;
            } else if (r.lcv[p] >= 0) {
                return;
            }
        }
    }
    ++r.ncw;
    ++r.Aspec[w];
    if (r.keepcw) {
        st.cwstorew = records::grow_word_matrix(st.cwstorew, r.ncw);
        uint64_t* ra = st.cwstorew.a[r.ncw];
        std::memcpy(ra + 1, A, sizeof(uint64_t) * static_cast<size_t>(W));
        ra[0] = static_cast<uint64_t>(w);
        if (q != 2) std::memcpy(st.cwstorew.b[r.ncw] + 1, B, sizeof(uint64_t) * static_cast<size_t>(W));
    }
}

}  // namespace detail

namespace {

// Generic byte kernels (ByteWork of the workspace).

const uint8_t* mulrow(const ByteWork& bw, int32_t c, int32_t j) {
    // Slots are ordered by coefficient, then by row. Coefficients start at 1, and slot j = 0 of
    // each group stays unused because rows are 1-based.
    return &bw.mul[(static_cast<size_t>(c - 1) * (bw.k + 1) + j) * bw.stride];
}

void byte_setup(Workspace& ws, int32_t i) {
    ByteWork& bw = ws.bw;
    const records::CodeRecord& r = ws.lin.infsettv;
    const records::CodeMatrix* mata = ws.lin.arrays.mata;
    const records::CodeMatrix& M = mata[i];
    bw.n = r.n;
    bw.q = M.q;
    bw.k = mata[1].m;
    bw.ki = r.k[i];
    bw.lev = r.lcv[i];
    bw.set = i;
    // Rounded up to whole 16-byte blocks: n = 20 gives 32.
    bw.stride = (bw.n + 15) / 16 * 16;
    bw.counting = r.specmode != 0;
    const size_t rows = static_cast<size_t>(bw.k + 1);
    bw.mul.assign(static_cast<size_t>(bw.q - 1) * rows * bw.stride, 0);
    // The zero fill matters: slot 0 of lvl and of pre is the zero vector from which byte_full and
    // byte_partial start. Depth t writes slot t and reads the slot of its caller.
    bw.lvl.assign(rows * bw.stride, 0);
    bw.pre.assign(rows * bw.stride, 0);
    const records::Field& F = records::field(bw.q);
    for (int32_t a = 0; a < 64; ++a)
        for (int32_t b = 0; b < 64; ++b)
            bw.add8[a * 64 + b] = (a < bw.q && b < bw.q) ? static_cast<uint8_t>(F.ADDQ[a][b]) : 0;
    // Every nonzero multiple of every row is prepared here, so the recursion needs only additions.
    for (int32_t c = 1; c < bw.q; ++c)
        for (int32_t j = 1; j <= bw.k; ++j) {
            uint8_t* d = const_cast<uint8_t*>(mulrow(bw, c, j));
            const int32_t(*const mul)[65] = F.MULQ;
            for (int32_t x = 0; x < bw.n; ++x) d[x] = static_cast<uint8_t>(mul[M.a[j][x + 1]][c]);
        }
}

inline int32_t byte_step(const ByteWork& bw, uint8_t* X, const uint8_t* P, const uint8_t* R) {
    int32_t w = 0;
    for (int32_t x = 0; x < bw.n; ++x) {
        const uint8_t v = bw.add8[P[x] * 64 + R[x]];
        X[x] = v;
        w += v != 0;
    }
    return w;
}

inline void byte_eval(Workspace& ws, const uint8_t* X, int32_t w) {
    ++ws.evaluated;
    if (!ws.bw.counting)
        detail::eval_mindist(ws.ss, w, [&] { detail::keep_bytes(ws, X); });
    else
        detail::count_bytes(ws, X, w, ws.bw.set, true);
}

// Adds one more row at depth t, with row numbers rising so that no combination of rows comes up
// twice. Sums of fewer than lev rows are evaluated on the way down, so one call covers all sizes
// from 1 to lev.
void byte_level(Workspace& ws, int32_t t, int32_t s, const uint8_t* P) {
    ByteWork& bw = ws.bw;
    SearchState& ss = ws.ss;
    if (ss.stop) return;
    // Scalar multiples have the same weight, so the first coefficient is fixed at 1; for q = 9 the
    // deeper rows run through 8 coefficients.
    const int32_t C = t == 1 ? 1 : bw.q - 1;
    uint8_t* X = &bw.lvl[static_cast<size_t>(t) * bw.stride];
    for (int32_t j = s; j <= bw.ki; ++j) {
        // Each first row with its continuations is a task of a shared
        // search.
        if (t == 1 && !detail::take_task(ws)) {
            if (ss.stop) return;
            continue;
        }
        for (int32_t c = 1; c <= C; ++c) {
            byte_eval(ws, X, byte_step(bw, X, P, mulrow(bw, c, j)));
            if (t < bw.lev) byte_level(ws, t + 1, j + 1, X);
            if (ss.stop) return;
        }
    }
}

// Runs through the nonzero combinations of the extra rows ki + 1 to k and starts byte_level on top
// of each. The sums are kept in pre, because byte_level overwrites lvl while the prefix is still
// needed.
void byte_prefix(Workspace& ws, int32_t t, int32_t s, int32_t c1, const uint8_t* P) {
    ByteWork& bw = ws.bw;
    SearchState& ss = ws.ss;
    uint8_t* X = &bw.pre[static_cast<size_t>(t) * bw.stride];
    for (int32_t j = s; j <= bw.k; ++j)
        for (int32_t c = 1; c < bw.q; ++c) {
            // Coefficient of the first extra row, passed down the recursion. When counting, a
            // prefix on its own is counted only if this is 1, once per class of scalar multiples.
            // Words with information rows on top are already normalised by byte_level, so there
            // all prefixes are needed.
            const int32_t first = t == 1 ? c : c1;
            const int32_t w = byte_step(bw, X, P, mulrow(bw, c, j));
            ++ws.evaluated;
            if (!bw.counting)
                detail::eval_mindist(ss, w, [&] { detail::keep_bytes(ws, X); });
            else if (first == 1)
                detail::count_bytes(ws, X, w, bw.set, true);
            if (ss.stop) return;
            byte_level(ws, 1, 1, X);
            if (t < bw.k - bw.ki) byte_prefix(ws, t + 1, j + 1, first, X);
            if (ss.stop) return;
        }
}

void byte_full(Workspace& ws, int32_t i) {
    byte_setup(ws, i);
    byte_level(ws, 1, 1, &ws.bw.lvl[0]);
}

void byte_partial(Workspace& ws, int32_t i) {
    byte_setup(ws, i);
    byte_level(ws, 1, 1, &ws.bw.lvl[0]);
    if (ws.ss.stop) return;
    byte_prefix(ws, 1, ws.bw.ki + 1, 1, &ws.bw.pre[0]);
}

// True for primes from 5 and powers of 2 from 8. q = 9 has characteristic 3, so it falls through
// to the generic byte kernels.
bool byte_sliced_field(int32_t q) {
    const int32_t p = records::CHARQ[q];
    return q >= 5 && (p == q || p == 2);
}


}  // namespace

// The terms climb to the binomial kk over w. For kk = 10, w = 2, q = 5 they are 5 and 45, and the
// result is 50 * 25 / 4 = 312.5.
double enum_cost(int32_t kk, int32_t w, int32_t q) {
    if (w <= 0) return 0.0;
    double s = 0.0;
    double t = static_cast<double>(kk) / w;
    for (int32_t j = w; j >= 1; --j) {
        s += t;
        if (j > 1) t = t * (kk - w + j - 1) / (j - 1);
    }
    double qw = 1.0;
    for (int32_t j = 0; j < w; ++j) qw *= q;
    return s * qw / (q - 1);
}

// Whether deficient set i is to be activated now (the cost rule).
static bool worth_activating(const Workspace& ws, int32_t i) {
    const records::CodeRecord& r = ws.lin.infsettv;
    const int32_t q = ws.lin.arrays.mata[1].q;
    const int32_t d = r.k[1] - r.k[i];
    if (d > 25) return false;
    // Compares one more level on set 1 with the next level on set i repeated for all q^d
    // combinations of its d missing rows. The set is activated only if set 1 would cost more.
    const double c1 = enum_cost(r.k[1], r.lcv[1] + 1, q);
    const double ci = enum_cost(r.k[i], r.lcv[i] + 1, q);
    double f = 1.0;
    for (int32_t j = 0; j < d; ++j) f *= q;
    return !(c1 <= ci * f + f / q);
}

namespace {

// Vectors one enumeration of a set of rank kk at level l evaluates: every
// combination of 1..l of its rows, the first coefficient 1, the others any
// nonzero element.
double level_vectors(int32_t kk, int32_t l, int32_t q) {
    // For kk = 10, l = 2, q = 5 the sum is 10 + 45 * 4 = 190.
    if (l > kk) l = kk;
    double s = 0.0, c = 1.0, mult = 1.0;
    for (int32_t j = 1; j <= l; ++j) {
        c = c * (kk - j + 1) / j;
        s += c * mult;
        mult *= q - 1;
    }
    return s;
}

}  // namespace

double step_vectors(const Workspace& ws, int32_t i) {
    const records::CodeRecord& r = ws.lin.infsettv;
    const int32_t q = ws.lin.arrays.mata[1].q;
    const int32_t k = r.k[1];
    const double v = level_vectors(r.k[i], r.lcv[i], q);
    if (r.k[i] == k) return v;
    double f = 1.0;
    for (int32_t j = 0; j < k - r.k[i]; ++j) f *= q;
    // Each of the f - 1 nonzero prefixes is evaluated alone and with the v combinations on top, as
    // in byte_prefix. With one extra row, q = 5 and v = 10 this gives 10 + 4 * 11 = 54.
    return v + (f - 1.0) * (1.0 + v);
}

double infoset_vectors(Workspace& ws, int32_t d, double limit) {
    records::CodeRecord& r = ws.lin.infsettv;
    if (r.b == 0 || r.nfull == 0) return 0.0;
    // The levels reached so far are put back at the end.
    std::vector<int32_t> levels(r.lcv + 1, r.lcv + r.b + 1);
    // worth_activating reads the levels from the record, so the simulation has to change them
    // there, starting from zero.
    for (int32_t s = 1; s <= r.b; ++s) r.lcv[s] = 0;
    // The schedule of mindist_schedule with an upper bound that stays d.
    double total = 0.0;
    int32_t L = r.nfull, a = r.nfull, i = 0;
    // Once the total passes limit the loop ends early, and the result is then a partial sum that
    // only shows the limit was exceeded.
    while (L < d && total <= limit) {
        if (i == r.b) i = 0;
        if (i < a) {
            ++i;
            ++r.lcv[i];
            total += step_vectors(ws, i);
            ++L;
            continue;
        }
        ++i;
        if (!worth_activating(ws, i)) continue;
        ++a;
        ++r.lcv[i];
        total += step_vectors(ws, i);
        L += 2;
    }
    for (int32_t s = 1; s <= r.b; ++s) r.lcv[s] = levels[static_cast<size_t>(s - 1)];
    return total;
}

void mindist_schedule(Workspace& ws, bool packed, const StepHook& hook) {
    records::CodeRecord& r = ws.lin.infsettv;
    if (r.b == 0) return;
    int32_t L = r.nfull, a = r.nfull, i = 0;
    // dlower is stored before the enumeration, so it holds the bound reached by the earlier steps,
    // without the gain of this one.
    auto step = [&](int32_t set) {
        r.dlower = L;
        ++r.lcv[set];
        if (hook.before != nullptr) hook.before(hook.ctx, ws, set);
        enumerate_set(ws, set, packed);
        if (hook.after != nullptr) hook.after(hook.ctx, ws);
    };
    // dupper is read again each round because enumeration can lower it. With two full sets, no
    // others and dupper staying 4, set 1 runs with dlower 2, set 2 with dlower 3, and L = 4 ends
    // the loop.
    while (L < r.dupper) {
        if (i == r.b) i = 0;
        if (i < a) {
            ++i;
            step(i);
            ++L;
            continue;
        }
        ++i;
        if (!worth_activating(ws, i)) continue;
        ++a;
        step(i);
        L += 2;
    }
}

void count_weight(Workspace& ws, bool packed) {
    records::CodeRecord& r = ws.lin.infsettv;
    for (int32_t i = 1; i <= r.b; ++i) r.lcv[i] = 0;
    int32_t L = r.nfull - 1;
    // The loop below would not run for so small a bound and would leave all levels at 0, which
    // enumerate_set skips; set 1 is therefore given level 1.
    if (r.wbound <= L && r.lcv != nullptr) r.lcv[1] = 1;
    if (r.b == 0) return;
    int32_t a = r.nfull, i = 0, before = -1;
    // Only levels are settled here. The cover test compares with the levels of earlier sets, so
    // they must be final before the first enumeration. Two full sets and wbound = 5 end at level 2
    // each: a word with three nonzeros on both disjoint sets would weigh at least 6.
    while (L < r.wbound) {
        if (i == r.b) i = 0;
        if (i < a) {
            ++i;
            before = L;
            ++r.lcv[i];
            ++L;
            continue;
        }
        ++i;
        if (!worth_activating(ws, i)) continue;
        before = L;
        ++r.lcv[i];
        ++a;
        L += 2;
    }
    const int32_t P = before >= 0 ? before + 1 : 0;
    if (r.dlower == 0) r.dlower = P;
    for (int32_t s = 1; s <= r.b; ++s)
        if (!r.stop) enumerate_set(ws, s, packed);
}

void enumerate_set(Workspace& ws, int32_t i, bool packed) {
    const records::CodeRecord& r = ws.lin.infsettv;
    if (r.lcv[i] == 0) return;
    const int32_t q = ws.lin.arrays.mata[1].q;
    // Set 1 serves as the reference for full rank.
    const bool full = r.k[i] == r.k[1];
    if (byte_sliced_field(q)) {
        if (full)
            bs_full(ws, i);
        else
            bs_partial(ws, i);
    } else if (full) {
        enum_full(ws, i, packed);
    } else {
        enum_partial(ws, i, packed);
    }
}

void enum_full(Workspace& ws, int32_t i, bool packed) {
    detail::load_state(ws);
    if (packed && ws.lin.arrays.mata[1].q <= 4)
        bp_full(ws, i);
    else
        byte_full(ws, i);
    detail::save_state(ws);
}

void enum_partial(Workspace& ws, int32_t i, bool packed) {
    detail::load_state(ws);
    if (packed && ws.lin.arrays.mata[1].q <= 4)
        bp_partial(ws, i);
    else
        byte_partial(ws, i);
    detail::save_state(ws);
}

void enum_single(Workspace& ws, bool packed) {
    records::CodeRecord& r = ws.lin.infsettv;
    const int32_t q = ws.lin.arrays.mata[1].q;
    // A level equal to the rank lets combinations of all rows occur, so every nonzero codeword is
    // reached up to a scalar factor.
    r.lcv[1] = r.k[1];
    if (r.k[1] < 1) return;
    if (byte_sliced_field(q)) {
        bs_single(ws);
        return;
    }
    // The single set: b = 0, so the cover test admits everything.
    enum_full(ws, 1, packed);
}

uint64_t enumerated(const Workspace& ws) { return ws.evaluated; }
// The counter runs on across sets and steps, as byte_setup does not clear it.
void reset_enumerated(Workspace& ws) { ws.evaluated = 0; }

// Takes a 1-based vector, hence the shift by one.
bool first_cover(Workspace& ws, int32_t i, const uint8_t* v) {
    return detail::first_cover_bytes(ws.lin.infsettv, i, v + 1);
}

}  // namespace distance
