#include "distance/byte_sliced.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "distance/engine.h"
#include "distance/kernel_support.h"
#include "linalg/codeword_store.h"
#include "records/alloc_retry.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "records/matrix_arrays.h"

namespace distance {

constinit thread_local int32_t SIZEMATr = 0;
constinit thread_local int32_t curset = 0;

namespace {

using detail::ss;

bool portable = false;

struct BsWork {
    int32_t n = 0, q = 0, k = 0, ki = 0, lev = 0, e = 1, stride = 0;
    bool counting = false, prime = true;
    // Distance search on a full set: the sums c_a R_a + c_b R_b (a < b),
    // ordered by (a, c_a, b, c_b); `pairs1` only with c_a = 1 (below the
    // first level).  *off[a] = first entry of a.  Built once per step.
    std::vector<uint8_t> pairs1, pairsall;
    std::vector<int64_t> pair1off, pairalloff;
    bool havepairs = false;
};
thread_local BsWork bs;

// Row table (slot 0 = zero vector), level stack and extra-row stack.  Slots
// are `stride` bytes apart (the vector length rounded up to 32 bytes), so
// short codes stay within a few cache lines.  The tables grow with the
// length and the dimension of the codes (never shrink) and start 64-byte
// aligned, as the vector loads need.
struct SlotTable {
    void* block = nullptr;  // as allocated
    uint8_t* base = nullptr;
    std::size_t bytes = 0;
};
thread_local SlotTable rowstore, levstore, extstore;
thread_local uint8_t* rowtab = nullptr;
thread_local uint8_t* levtab = nullptr;
thread_local uint8_t* extab = nullptr;

// Makes `t` hold at least `slots` slots of the current stride, keeping
// nothing of its old content.
uint8_t* reserve_slots(SlotTable& t, int64_t slots, const char* condition) {
    const std::size_t bytes = static_cast<std::size_t>(slots) * static_cast<std::size_t>(bs.stride);
    if (bytes <= t.bytes) return t.base;
    records::release(t.block);
    t = SlotTable{};
    t.block = records::alloc_twice(bytes + 64);
    FATAL_IF_TEXT(t.block == nullptr, condition);
    const auto at = reinterpret_cast<std::uintptr_t>(t.block);
    t.base = static_cast<uint8_t*>(t.block) + ((64 - at % 64) % 64);
    t.bytes = bytes;
    return t.base;
}

// Room for `rows` table rows besides the zero row, and for the level and
// extra-row stacks of a code of dimension k (levels 1..k).
void reserve_tables(int32_t rows, int32_t k) {
    rowtab = reserve_slots(rowstore, static_cast<int64_t>(rows) + 1, "NULL == rowtab");
    levtab = reserve_slots(levstore, static_cast<int64_t>(k) + 2, "NULL == levtab");
    extab = reserve_slots(extstore, static_cast<int64_t>(k) + 2, "NULL == extab");
}

inline uint8_t* slot(uint8_t* base, int32_t r) { return base + static_cast<size_t>(r) * bs.stride; }

// ---- vector operations ---------------------------------------------------

struct PortableOps {
    static int32_t add_mod(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len, uint8_t q) {
        int32_t w = 0;
        for (int32_t x = 0; x < len; ++x) {
            uint8_t v = static_cast<uint8_t>(P[x] + R[x]);
            if (v >= q) v = static_cast<uint8_t>(v - q);
            X[x] = v;
            w += v != 0;
        }
        return w;
    }
    static int32_t xor_(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len) {
        int32_t w = 0;
        for (int32_t x = 0; x < len; ++x) {
            const uint8_t v = P[x] ^ R[x];
            X[x] = v;
            w += v != 0;
        }
        return w;
    }
};

#if defined(__AVX2__)
struct VecOps {
    static int32_t add_mod(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len, uint8_t q) {
        const __m256i qv = _mm256_set1_epi8(static_cast<char>(q));
        const __m256i zero = _mm256_setzero_si256();
        int32_t w = 0;
        for (int32_t x = 0; x < len; x += 32) {
            __m256i v = _mm256_add_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(P + x)),
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(R + x)));
            v = _mm256_min_epu8(v, _mm256_sub_epi8(v, qv));
            _mm256_store_si256(reinterpret_cast<__m256i*>(X + x), v);
            w += 32 - std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero))));
        }
        return w;
    }
    static int32_t xor_(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len) {
        const __m256i zero = _mm256_setzero_si256();
        int32_t w = 0;
        for (int32_t x = 0; x < len; x += 32) {
            const __m256i v = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(P + x)),
                                               _mm256_load_si256(reinterpret_cast<const __m256i*>(R + x)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(X + x), v);
            w += 32 - std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero))));
        }
        return w;
    }
};
#elif defined(__SSE2__)
struct VecOps {
    static int32_t add_mod(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len, uint8_t q) {
        const __m128i qv = _mm_set1_epi8(static_cast<char>(q));
        const __m128i zero = _mm_setzero_si128();
        int32_t w = 0;
        for (int32_t x = 0; x < len; x += 16) {
            __m128i v = _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(P + x)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(R + x)));
            v = _mm_min_epu8(v, _mm_sub_epi8(v, qv));
            _mm_store_si128(reinterpret_cast<__m128i*>(X + x), v);
            w += 16 - std::popcount(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
        }
        return w;
    }
    static int32_t xor_(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len) {
        const __m128i zero = _mm_setzero_si128();
        int32_t w = 0;
        for (int32_t x = 0; x < len; x += 16) {
            const __m128i v = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(P + x)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(R + x)));
            _mm_store_si128(reinterpret_cast<__m128i*>(X + x), v);
            w += 16 - std::popcount(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
        }
        return w;
    }
};
#else
using VecOps = PortableOps;
#endif

// ---- set-up -------------------------------------------------------------

void common_setup(int32_t i) {
    curset = i;
    bs.n = records::infsettv.n;
    bs.q = records::mata[1].q;
    bs.k = records::mata[1].k;
    bs.ki = records::infsettv.k[i];
    bs.lev = records::infsettv.lcv[i];
    bs.counting = records::infsettv.specmode != 0;
    bs.prime = records::CHARQ[bs.q] == bs.q;
    SIZEMATr = (bs.n - 1) / 16 + 1;
}

void finish_stride() { bs.stride = (SIZEMATr * 16 + 31) / 32 * 32; }

// Rows of mata[i] as they are (prime fields, full sets and the single set).
void prime_setup(int32_t i) {
    records::CodeMatrix& M = records::mata[i];
    finish_stride();
    const int32_t width = 16 * SIZEMATr;
    for (int32_t r = 1; r <= M.m; ++r)
        for (int32_t j = bs.n + 1; j <= width; ++j) {
            if (j > M.capn) {
                std::printf("j=%d  %d\n", j, M.capn);
                std::printf("j=%d  %d\n", j, M.capn);
                std::printf("j=%d  %d /n", j, M.capn);
                FATAL_IF_TEXT(true, "j>=mmm.nreal");
            }
            M.a[r][j] = 0;
        }
    reserve_tables(M.m, records::mata[1].k > M.m ? records::mata[1].k : M.m);
    bs.e = 1;
    std::memset(rowtab, 0, static_cast<size_t>(M.m + 1) * bs.stride);
    for (int32_t r = 1; r <= M.m; ++r) std::memcpy(slot(rowtab, r), M.a[r] + 1, static_cast<size_t>(bs.n));
}

// Multiples of the rows by the elements p^s (s = 0..e-1): slot s*k + j.
void power_setup(int32_t i) {
    const records::CodeMatrix& M = records::mata[i];
    finish_stride();
    const int32_t p = records::CHARQ[bs.q];
    int32_t kh = 0;
    for (int32_t x = bs.q; x > 1 && p > 1; x /= p) ++kh;
    const int32_t k = records::mata[1].k;
    reserve_tables(kh * k, k);
    bs.e = kh;
    const int32_t(*const mul)[65] = records::field(bs.q).MULQ;
    std::memset(rowtab, 0, static_cast<size_t>(kh * k + 1) * bs.stride);
    int32_t ps = 1;
    for (int32_t s = 0; s < kh; ++s) {
        for (int32_t j = 1; j <= k; ++j) {
            uint8_t* d = slot(rowtab, s * k + j);
            for (int32_t c = 1; c <= bs.n; ++c) d[c - 1] = static_cast<uint8_t>(mul[M.a[j][c]][ps]);
        }
        ps *= p;
    }
}

// ---- enumeration --------------------------------------------------------

#if defined(__AVX2__)
// Deepest level of a distance search on a full set, for vectors of NV
// 32-byte words: the level vector P and the running sum stay in registers,
// nothing is stored.
template <int NV, bool PRIME>
void last_level_vec(int32_t s, int32_t C, const uint8_t* P) {
    __m256i p[NV];
    for (int v = 0; v < NV; ++v) p[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(P + 32 * v));
    const __m256i qv = _mm256_set1_epi8(static_cast<char>(bs.q));
    const __m256i zero = _mm256_setzero_si256();
    int32_t dup = ss.dupper;
    const int32_t dlo = ss.dlower;
    if (s <= bs.ki) detail::evaluated += static_cast<uint64_t>(bs.ki - s + 1) * C;
    for (int32_t j = s; j <= bs.ki; ++j) {
        __m256i x[NV];
        for (int v = 0; v < NV; ++v) x[v] = p[v];
        for (int32_t c = 1; c <= C; ++c) {
            const uint8_t* R = PRIME ? slot(rowtab, j) : slot(rowtab, std::countr_zero(static_cast<uint32_t>(c)) * bs.k + j);
            int32_t w = 0;
            for (int v = 0; v < NV; ++v) {
                const __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(R + 32 * v));
                if constexpr (PRIME) {
                    const __m256i y = _mm256_add_epi8(x[v], r);
                    x[v] = _mm256_min_epu8(y, _mm256_sub_epi8(y, qv));
                } else {
                    x[v] = _mm256_xor_si256(x[v], r);
                }
                w += 32 - std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x[v], zero))));
            }
            if (w < dup) [[unlikely]] {
                dup = w;
                if (w <= dlo) {
                    detail::evaluated -= static_cast<uint64_t>(bs.ki - j) * C + (C - c);
                    ss.dupper = dup;
                    ss.stop = true;
                    return;
                }
            }
        }
    }
    ss.dupper = dup;
}

template <bool PRIME>
bool try_last_level_vec(int32_t s, int32_t C, const uint8_t* P) {
    switch (bs.stride / 32) {
        case 1: last_level_vec<1, PRIME>(s, C, P); return true;
        case 2: last_level_vec<2, PRIME>(s, C, P); return true;
        case 3: last_level_vec<3, PRIME>(s, C, P); return true;
        case 4: last_level_vec<4, PRIME>(s, C, P); return true;
        default: return false;
    }
}
#endif

void build_pairs() {
    const int32_t ki = bs.ki, q = bs.q, S = bs.stride;
    const size_t per = static_cast<size_t>(ki) * (ki - 1) / 2 * (q - 1);
    bs.havepairs = false;
    if (ki < 2 || per * (q - 1) * S > (size_t{1} << 22)) return;
    bs.havepairs = true;
    bs.pairs1.assign(per * S, 0);
    bs.pairsall.assign(per * (q - 1) * S, 0);
    bs.pair1off.assign(static_cast<size_t>(ki) + 2, 0);
    bs.pairalloff.assign(static_cast<size_t>(ki) + 2, 0);
    const records::Field& F = records::field(q);
    const int32_t(*const add)[65] = F.ADDQ;
    const int32_t(*const mul)[65] = F.MULQ;
    int64_t e1 = 0, e = 0;
    for (int32_t a = 1; a <= ki; ++a) {
        bs.pair1off[a] = e1;
        bs.pairalloff[a] = e;
        const uint8_t* ra = slot(rowtab, a);
        for (int32_t ca = 1; ca < q; ++ca)
            for (int32_t b = a + 1; b <= ki; ++b) {
                const uint8_t* rb = slot(rowtab, b);
                for (int32_t cb = 1; cb < q; ++cb) {
                    uint8_t* d = &bs.pairsall[static_cast<size_t>(e) * S];
                    for (int32_t x = 0; x < bs.n; ++x)
                        d[x] = static_cast<uint8_t>(add[mul[ca][ra[x]]][mul[cb][rb[x]]]);
                    if (ca == 1) std::memcpy(&bs.pairs1[static_cast<size_t>(e1++) * S], d, static_cast<size_t>(S));
                    ++e;
                }
            }
    }
    bs.pair1off[ki + 1] = e1;
    bs.pairalloff[ki + 1] = e;
}

#if defined(__AVX2__)
// Distance search over the entries from..to-1 of a table of vectors of NV
// 32-byte words, each added to P: blocks without branches, a block that
// beats the least weight is gone through again in order with the exact
// evaluation.
template <int NV, bool PRIME>
void scan_pairs_vec(const uint8_t* table, int64_t from, int64_t to, const uint8_t* P) {
    if (from >= to) return;
    __m256i p[NV];
    for (int v = 0; v < NV; ++v) p[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(P + 32 * v));
    const __m256i qv = _mm256_set1_epi8(static_cast<char>(bs.q));
    const __m256i zero = _mm256_setzero_si256();
    const int64_t S = bs.stride;
    auto weight = [&](int64_t e) {
        const uint8_t* E = table + e * S;
        int32_t w = 0;
        for (int v = 0; v < NV; ++v) {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(E + 32 * v));
            __m256i x;
            if constexpr (PRIME) {
                const __m256i y = _mm256_add_epi8(p[v], r);
                x = _mm256_min_epu8(y, _mm256_sub_epi8(y, qv));
            } else {
                x = _mm256_xor_si256(p[v], r);
            }
            w += 32 - std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, zero))));
        }
        return w;
    };
    detail::scan_blocks<32>(from, to, weight);
}

template <bool PRIME>
void scan_pairs(const uint8_t* table, int64_t from, int64_t to, const uint8_t* P) {
    switch (bs.stride / 32) {
        case 1: scan_pairs_vec<1, PRIME>(table, from, to, P); break;
        case 2: scan_pairs_vec<2, PRIME>(table, from, to, P); break;
        case 3: scan_pairs_vec<3, PRIME>(table, from, to, P); break;
        default: scan_pairs_vec<4, PRIME>(table, from, to, P); break;
    }
}
#endif

template <class O>
struct Kernel {
    // X = P + c*R for c = 1, X += (next multiple) for c >= 2; returns weight.
    static inline int32_t step(int32_t c, int32_t j, uint8_t* X, const uint8_t* P) {
        if (bs.prime) {
            const uint8_t* R = slot(rowtab, j);
            return O::add_mod(X, c == 1 ? P : X, R, bs.stride, static_cast<uint8_t>(bs.q));
        }
        // Gray code: the bit flipping at step c is the lowest set bit of c.
        const int32_t s = std::countr_zero(static_cast<uint32_t>(c));
        return O::xor_(X, c == 1 ? P : X, slot(rowtab, s * bs.k + j), bs.stride);
    }

    static inline void eval(const uint8_t* X, int32_t w, bool deficient) {
        ++detail::evaluated;
        if (!bs.counting) {
            detail::eval_mindist(w);
            return;
        }
        if (deficient && w < ss.dupper) ss.dupper = w;
        detail::count_bytes(X, w, curset, true, true);
    }

    // Extra-row combinations on top of P (rows ki+1..k).
    static void extra(int32_t t, int32_t s, const uint8_t* P, bool firstone) {
        uint8_t* X = slot(extab, t);
        for (int32_t j = s; j <= bs.k; ++j) {
            const int32_t C = (t == 1 && firstone) ? 1 : bs.q - 1;
            for (int32_t c = 1; c <= C; ++c) {
                eval(X, step(c, j, X, P), true);
                if (ss.stop) return;
                if (t < bs.k - bs.ki) extra(t + 1, j + 1, X, firstone);
                if (ss.stop) return;
            }
        }
    }

    // Information-set combinations; with `withextra` every one of them also
    // gets all extra-row combinations on top.
    static void level(int32_t t, int32_t s, const uint8_t* P, bool withextra) {
        if (ss.stop) return;
        const int32_t C = t == 1 ? 1 : bs.q - 1;
#if defined(__AVX2__)
        if constexpr (!std::is_same_v<O, PortableOps>) {
            if (!withextra && !bs.counting && t >= bs.lev &&
                (bs.prime ? try_last_level_vec<true>(s, C, P) : try_last_level_vec<false>(s, C, P)))
                return;
            // The last two levels: P + c R_j (j >= s), then the pair sums
            // from row s on, the same vectors as the recursion visits.
            if (!withextra && !bs.counting && bs.havepairs && t + 1 == bs.lev &&
                (bs.prime ? try_last_level_vec<true>(s, C, P) : try_last_level_vec<false>(s, C, P))) {
                if (ss.stop || s > bs.ki) return;
                const bool first = t == 1;
                const uint8_t* table = first ? bs.pairs1.data() : bs.pairsall.data();
                const int64_t from = first ? bs.pair1off[s] : bs.pairalloff[s];
                const int64_t to = first ? bs.pair1off[bs.ki + 1] : bs.pairalloff[bs.ki + 1];
                if (bs.prime)
                    scan_pairs<true>(table, from, to, P);
                else
                    scan_pairs<false>(table, from, to, P);
                return;
            }
        }
#endif
        uint8_t* X = slot(levtab, t);
        for (int32_t j = s; j <= bs.ki; ++j)
            for (int32_t c = 1; c <= C; ++c) {
                eval(X, step(c, j, X, P), withextra);
                if (withextra && !ss.stop) extra(1, bs.ki + 1, X, false);
                if (t < bs.lev) level(t + 1, j + 1, X, withextra);
                if (ss.stop) return;
            }
    }

    // Every codeword of the single set, stored without tests.
    static void single(int32_t t, int32_t s, const uint8_t* P) {
        const int32_t C = t == 1 ? 1 : bs.q - 1;
        uint8_t* X = slot(levtab, t);
        for (int32_t j = s; j <= bs.ki; ++j)
            for (int32_t c = 1; c <= C; ++c) {
                ++detail::evaluated;
                detail::count_bytes(X, step(c, j, X, P), 1, false, true);
                if (t < bs.lev) single(t + 1, j + 1, X);
            }
    }
};

void distance_from_counts() {
    const records::CodeRecord& r = records::infsettv;
    for (int32_t w = 1; w <= r.n; ++w)
        if (r.Aspec[w] > 0) {
            ss.dupper = w;
            return;
        }
}

template <class O>
void run_full(int32_t i) {
    common_setup(i);
    if (bs.prime)
        prime_setup(i);
    else
        power_setup(i);
    std::memset(levtab, 0, static_cast<size_t>(bs.stride));
    bs.havepairs = false;
#if defined(__AVX2__)
    if (!std::is_same_v<O, PortableOps> && !bs.counting && bs.lev >= 3 && bs.stride <= 128) build_pairs();
#endif
    Kernel<O>::level(1, 1, levtab, false);
    if (bs.counting) distance_from_counts();
}

template <class O>
void run_partial(int32_t i) {
    common_setup(i);
    power_setup(i);
    std::memset(extab, 0, static_cast<size_t>(bs.stride));
    std::memset(levtab, 0, static_cast<size_t>(bs.stride));
    const bool firstone = bs.counting || !bs.prime;
    Kernel<O>::extra(1, bs.ki + 1, extab, firstone);
    if (!ss.stop) Kernel<O>::level(1, 1, levtab, true);
    if (bs.counting) distance_from_counts();
}

template <class O>
void run_single() {
    common_setup(1);
    bs.ki = records::mata[1].k;
    bs.lev = bs.ki;
    if (bs.prime)
        prime_setup(1);
    else
        power_setup(1);
    std::memset(levtab, 0, static_cast<size_t>(bs.stride));
    Kernel<O>::single(1, 1, levtab);
    linalg::dmatq.m = static_cast<int32_t>(records::infsettv.ncw);
    distance_from_counts();
}

}  // namespace

void bs_use_portable(bool on) { portable = on; }

void bs_full(int32_t i) {
    detail::load_state();
    if (portable)
        run_full<PortableOps>(i);
    else
        run_full<VecOps>(i);
    detail::save_state();
}

void bs_partial(int32_t i) {
    detail::load_state();
    if (portable)
        run_partial<PortableOps>(i);
    else
        run_partial<VecOps>(i);
    detail::save_state();
}

void bs_single() {
    detail::load_state();
    if (portable)
        run_single<PortableOps>();
    else
        run_single<VecOps>();
    detail::save_state();
}

}  // namespace distance
