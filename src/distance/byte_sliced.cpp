/*
 * Enumerates linear combinations of the rows of mata[i] over GF(q), one byte per coordinate, to
 * find the least weight or to count words by weight. The entry points at the end load the search
 * state, choose portable or vector operations, build the row table, run the recursion of Kernel
 * and save the state. Each depth adds one row to the vector of the depth above and keeps the
 * result in its own slot, so a parent survives while its children are visited. Tables and settings
 * live in ws.bs, and set-up must fix the stride before it reserves or fills slots. Weights are
 * counted over whole slots, so bytes past coordinate n must stay zero everywhere. In a distance
 * search ss.dupper carries the best weight and ss.stop ends all depths.
 */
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
#include "records/alloc_retry.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"

namespace distance {

// The blocks are released, not the base pointers: a base is moved up to a 64-byte boundary and
// need not be the address that was allocated.
BsWork::~BsWork() {
    records::release(rowstore.block);
    records::release(levstore.block);
    records::release(extstore.block);
}

namespace {

// Makes `t` hold at least `slots` slots of the current stride, keeping
// nothing of its old content.
uint8_t* reserve_slots(SlotTable& t, int64_t slots, int32_t stride, const char* condition) {
    // Only the size in bytes decides whether the old block is reused, so a table may change its
    // stride between calls. Callers fill the slots anew in either case.
    const std::size_t bytes = static_cast<std::size_t>(slots) * static_cast<std::size_t>(stride);
    if (bytes <= t.bytes) return t.base;
    records::release(t.block);
    // Base and size are cleared together with the old block, so a failed allocation leaves no size
    // that would let a later call return the old address.
    t = SlotTable{};
    t.block = records::alloc_twice(bytes + 64);
    FATAL_IF_TEXT(t.block == nullptr, condition);
    const auto at = reinterpret_cast<std::uintptr_t>(t.block);
    // Moves the start up to the next multiple of 64, which the 64 spare bytes allow for: an
    // address with remainder 16 moves by 48, one with remainder 0 stays.
    t.base = static_cast<uint8_t*>(t.block) + ((64 - at % 64) % 64);
    t.bytes = bytes;
    return t.base;
}

// Room for `rows` table rows besides the zero row, and for the level and
// extra-row stacks of a code of dimension k (levels 1..k).
void reserve_tables(BsWork& bs, int32_t rows, int32_t k) {
    // The three pointers may change with each call, so a slot address taken before it must not be
    // used afterwards. Slot 0 of the level and extra-row stacks serves as the zero vector from
    // which the recursion starts.
    bs.rowtab = reserve_slots(bs.rowstore, static_cast<int64_t>(rows) + 1, bs.stride, "NULL == rowtab");
    bs.levtab = reserve_slots(bs.levstore, static_cast<int64_t>(k) + 2, bs.stride, "NULL == levtab");
    bs.extab = reserve_slots(bs.extstore, static_cast<int64_t>(k) + 2, bs.stride, "NULL == extab");
}

// The offset is computed in size_t through the cast of r, so large tables do not overflow 32 bits.
// The address is valid only for the stride the table was reserved with.
inline uint8_t* slot(const BsWork& bs, uint8_t* base, int32_t r) { return base + static_cast<size_t>(r) * bs.stride; }

// ---- vector operations ---------------------------------------------------

struct PortableOps {
    // Both operands must be reduced already: the sum is then at most 2q - 2, so one subtraction is
    // enough and the byte does not overflow for q up to 128. X may be the same array as P, since
    // each byte is read before it is written.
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
// The loads and stores need 32-byte alignment and handle 32 bytes at a time, so len must be a
// multiple of 32; slots meet both conditions.
struct VecOps {
    static int32_t add_mod(uint8_t* X, const uint8_t* P, const uint8_t* R, int32_t len, uint8_t q) {
        const __m256i qv = _mm256_set1_epi8(static_cast<char>(q));
        const __m256i zero = _mm256_setzero_si256();
        int32_t w = 0;
        for (int32_t x = 0; x < len; x += 32) {
            __m256i v = _mm256_add_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(P + x)),
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(R + x)));
            // Reduces mod q without a branch. If v < q, v - q wraps round to a large byte and the
            // minimum keeps v. For q = 7, 5 + 4 = 9 gives min(9, 2) = 2, while 2 + 3 = 5 gives
            // min(5, 254) = 5.
            v = _mm256_min_epu8(v, _mm256_sub_epi8(v, qv));
            _mm256_store_si256(reinterpret_cast<__m256i*>(X + x), v);
            // The compare marks the zero bytes, so the weight of the block is 32 less their
            // number. Zero padding adds nothing this way.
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
// Same contract as the wider version with 16-byte blocks; the stride, a multiple of 32, is also a
// multiple of 16.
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

void common_setup(Workspace& ws, int32_t i) {
    // Dimension and field come from mata[1] for every set, whereas ki (the independent rows of the
    // set) and lev (how many of them are combined at most) belong to set i.
    BsWork& bs = ws.bs;
    const records::CodeRecord& r = ws.lin.infsettv;
    const records::CodeMatrix& M1 = ws.lin.arrays.mata[1];
    bs.curset = i;
    bs.n = r.n;
    bs.q = M1.q;
    bs.k = M1.k;
    bs.ki = r.k[i];
    bs.lev = r.lcv[i];
    bs.counting = r.specmode != 0;
    // Selects the arithmetic for the whole run: sums mod q if q equals its characteristic,
    // otherwise exclusive or. The latter is field addition only in characteristic 2 with elements
    // coded as bit vectors, so other values of q must not come here.
    bs.prime = records::CHARQ[bs.q] == bs.q;
    bs.SIZEMATr = (bs.n - 1) / 16 + 1;
}

// Rounds the 16-byte blocks up to whole 32-byte words: n = 33 gives 3 blocks, 48 bytes and a
// stride of 64; n = 32 gives a stride of 32.
void finish_stride(BsWork& bs) { bs.stride = (bs.SIZEMATr * 16 + 31) / 32 * 32; }

// Rows of mata[i] as they are (prime fields, full sets and the single set).
void prime_setup(Workspace& ws, int32_t i) {
    BsWork& bs = ws.bs;
    const records::CodeMatrix* mata = ws.lin.arrays.mata;
    records::CodeMatrix& M = ws.lin.arrays.mata[i];
    finish_stride(bs);
    const int32_t width = 16 * bs.SIZEMATr;
    for (int32_t r = 1; r <= M.m; ++r)
        for (int32_t j = bs.n + 1; j <= width; ++j) {
            // The padding is also cleared in the matrix itself, so its rows need room up to the
            // next multiple of 16 columns: n = 33 requires capn to be at least 48.
            if (j > M.capn) {
                std::printf("j=%d  %d\n", j, M.capn);
                std::printf("j=%d  %d\n", j, M.capn);
                std::printf("j=%d  %d /n", j, M.capn);
                FATAL_IF_TEXT(true, "j>=mmm.nreal");
            }
            M.a[r][j] = 0;
        }
    reserve_tables(bs, M.m, mata[1].k > M.m ? mata[1].k : M.m);
    bs.e = 1;
    // Clears slot 0 and the tail of every row before the copy, which writes just n bytes per row.
    // Matrix columns count from 1 and slot bytes from 0, hence the shift by one in the copy.
    std::memset(bs.rowtab, 0, static_cast<size_t>(M.m + 1) * bs.stride);
    for (int32_t r = 1; r <= M.m; ++r) std::memcpy(slot(bs, bs.rowtab, r), M.a[r] + 1, static_cast<size_t>(bs.n));
}

// Multiples of the rows by the elements p^s (s = 0..e-1): slot s*k + j.
void power_setup(Workspace& ws, int32_t i) {
    BsWork& bs = ws.bs;
    const records::CodeMatrix& M = ws.lin.arrays.mata[i];
    finish_stride(bs);
    const int32_t p = records::CHARQ[bs.q];
    int32_t kh = 0;
    // Finds e with q = p^e by repeated division: q = 8, p = 2 runs 8, 4, 2, 1 and gives 3. The
    // test p > 1 keeps the loop from dividing by 0 or running forever on 1.
    for (int32_t x = bs.q; x > 1 && p > 1; x /= p) ++kh;
    const int32_t k = ws.lin.arrays.mata[1].k;
    // One group of k rows for each power of p. Over a prime field there is one group, the rows
    // themselves, which is why partial sets can use this set-up for prime q too.
    reserve_tables(bs, kh * k, k);
    bs.e = kh;
    const int32_t(*const mul)[65] = records::field(bs.q).MULQ;
    std::memset(bs.rowtab, 0, static_cast<size_t>(kh * k + 1) * bs.stride);
    int32_t ps = 1;
    for (int32_t s = 0; s < kh; ++s) {
        for (int32_t j = 1; j <= k; ++j) {
            uint8_t* d = slot(bs, bs.rowtab, s * k + j);
            // Group s holds the rows times the element numbered p^s. Over GF(4) with k = 3, twice
            // row 2 is in slot 1*3 + 2 = 5. Steps of the Gray code pick their group by this
            // layout.
            for (int32_t c = 1; c <= bs.n; ++c) d[c - 1] = static_cast<uint8_t>(mul[M.a[j][c]][ps]);
        }
        ps *= p;
    }
}

// ---- enumeration --------------------------------------------------------

// One vector of the deepest level: x (NV 32-byte words) takes the next
// multiple c of row j added (prime fields) or the Gray-code row of step c
// (characteristic 2); returns its weight.
template <int NV, bool PRIME>
inline int32_t level_step(const BsWork& bs, __m256i* x, int32_t j, int32_t c, __m256i qv, __m256i zero) {
    // x carries the result of the step before, so c must run through 1, 2, 3, ... without gaps,
    // starting from x = P. Over GF(4) the groups are 0, 1, 0, and x becomes P + R, P + 3R, P + 2R.
    const uint8_t* R =
        PRIME ? slot(bs, bs.rowtab, j) : slot(bs, bs.rowtab, std::countr_zero(static_cast<uint32_t>(c)) * bs.k + j);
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
    return w;
}

#if defined(__AVX2__)
// The first word of the deepest level (P + c R_j, j = s..ki, c = 1..C in
// the steps of last_level_vec: c times R_j over prime fields, over GF(2^e)
// the multiples of the Gray code of c) whose weight is dupper, as the word
// of the least weight.  The level is gone through again with the vector
// steps, and the word found is written out once.
template <int NV, bool PRIME>
[[gnu::cold, gnu::noinline]] void keep_level(Workspace& ws, int32_t s, int32_t C, const uint8_t* P) {
    const BsWork& bs = ws.bs;
    // Must run straight after the scan that lowered dupper, with the same s, C and P. That scan
    // replaces its best weight only by a smaller one, so the first word of this weight is the one
    // that set it.
    const int32_t target = ws.ss.dupper;
    const __m256i qv = _mm256_set1_epi8(static_cast<char>(bs.q));
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t j = s; j <= bs.ki; ++j) {
        __m256i x[NV];
        for (int v = 0; v < NV; ++v) x[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(P + 32 * v));
        for (int32_t c = 1; c <= C; ++c) {
            const int32_t w = level_step<NV, PRIME>(bs, x, j, c, qv, zero);
            if (w == target) {
                alignas(32) uint8_t word[32 * NV];
                for (int v = 0; v < NV; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(word + 32 * v), x[v]);
                // Drops the padding: the kept word has exactly n bytes.
                ws.word.assign(word, word + bs.n);
                return;
            }
        }
    }
    // Reached only if this pass and the weight scan disagree, that is if their steps or their
    // arguments differ.
    FATAL_IF_TEXT(true, "least weight not met on the level");
}

// Deepest level of a distance search on a full set, for vectors of NV
// 32-byte words: the level vector P and the running sum stay in registers,
// nothing is stored.
template <int NV, bool PRIME>
void last_level_vec(Workspace& ws, int32_t s, int32_t C, const uint8_t* P) {
    BsWork& bs = ws.bs;
    SearchState& ss = ws.ss;
    __m256i p[NV];
    for (int v = 0; v < NV; ++v) p[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(P + 32 * v));
    const __m256i qv = _mm256_set1_epi8(static_cast<char>(bs.q));
    const __m256i zero = _mm256_setzero_si256();
    // A local copy keeps the bound out of memory during the loop; it must be written back on both
    // ways out.
    int32_t dup = ss.dupper;
    const int32_t dlo = ss.dlower;
    // Counts the whole level in advance, so that the inner loop has no counter. The test skips the
    // empty level s = ki + 1, met below the last row.
    if (s <= bs.ki) ws.evaluated += static_cast<uint64_t>(bs.ki - s + 1) * C;
    for (int32_t j = s; j <= bs.ki; ++j) {
        __m256i x[NV];
        for (int v = 0; v < NV; ++v) x[v] = p[v];
        for (int32_t c = 1; c <= C; ++c) {
            const int32_t w = level_step<NV, PRIME>(bs, x, j, c, qv, zero);
            if (w < dup) [[unlikely]] {
                dup = w;
                if (w <= dlo) {
                    // Takes back the vectors not reached. With ki = 5, s = 2, C = 2 the level
                    // counts 8; a stop at j = 3, c = 1 subtracts 2*2 + 1 = 5 and leaves the 3 that
                    // were visited.
                    ws.evaluated -= static_cast<uint64_t>(bs.ki - j) * C + (C - c);
                    ss.dupper = dup;
                    ss.stop = true;
                    return;
                }
            }
        }
    }
    ss.dupper = dup;
}

// The deepest level by last_level_vec, for vectors of up to four 32-byte
// words; when it lowered the least weight, the level is gone through again
// (plain loops) for the first word of that weight, kept as the word of the
// least weight: the vector loop itself holds nothing more than the weights.
template <bool PRIME>
void last_level_vecs(Workspace& ws, int32_t s, int32_t C, const uint8_t* P) {
    BsWork& bs = ws.bs;
    // The old bound tells whether this level improved it; without that test a second pass could
    // look for a weight that came from elsewhere and does not occur here.
    const int32_t before = ws.ss.dupper;
    switch (bs.stride / 32) {
        case 1:
            last_level_vec<1, PRIME>(ws, s, C, P);
            if (ws.ss.dupper < before) [[unlikely]]
                keep_level<1, PRIME>(ws, s, C, P);
            break;
        case 2:
            last_level_vec<2, PRIME>(ws, s, C, P);
            if (ws.ss.dupper < before) [[unlikely]]
                keep_level<2, PRIME>(ws, s, C, P);
            break;
        case 3:
            last_level_vec<3, PRIME>(ws, s, C, P);
            if (ws.ss.dupper < before) [[unlikely]]
                keep_level<3, PRIME>(ws, s, C, P);
            break;
        // Takes a stride of 128; callers must not pass longer vectors, whose tail would be
        // ignored.
        default:
            last_level_vec<4, PRIME>(ws, s, C, P);
            if (ws.ss.dupper < before) [[unlikely]]
                keep_level<4, PRIME>(ws, s, C, P);
            break;
    }
}
#endif

void build_pairs(Workspace& ws) {
    BsWork& bs = ws.bs;
    const int32_t ki = bs.ki, q = bs.q, S = bs.stride;
    // Entries with first coefficient 1: pairs of rows times the q - 1 values of the second
    // coefficient. The full table has q - 1 times as many. For ki = 4, q = 3 these are 12 and 24.
    const size_t per = static_cast<size_t>(ki) * (ki - 1) / 2 * (q - 1);
    bs.havepairs = false;
    // Above 4 MiB for the full table, or with fewer than two rows, nothing is built and havepairs
    // stays false; the recursion then goes down one level further by itself.
    if (ki < 2 || per * (q - 1) * S > (size_t{1} << 22)) return;
    bs.havepairs = true;
    // The zero fill matters: only n bytes of an entry are computed below, and the padding is
    // counted in the weights.
    bs.pairs1.assign(per * S, 0);
    bs.pairsall.assign(per * (q - 1) * S, 0);
    bs.pair1off.assign(static_cast<size_t>(ki) + 2, 0);
    bs.pairalloff.assign(static_cast<size_t>(ki) + 2, 0);
    const records::Field& F = records::field(q);
    const int32_t(*const add)[65] = F.ADDQ;
    const int32_t(*const mul)[65] = F.MULQ;
    int64_t e1 = 0, e = 0;
    for (int32_t a = 1; a <= ki; ++a) {
        // Entries are ordered by a first, so everything from the offset of a to the end is exactly
        // the pairs whose rows are all a or later. For ki = 4, q = 3 pairalloff[1..5] is 0, 12,
        // 20, 24, 24.
        bs.pair1off[a] = e1;
        bs.pairalloff[a] = e;
        const uint8_t* ra = slot(bs, bs.rowtab, a);
        for (int32_t ca = 1; ca < q; ++ca)
            for (int32_t b = a + 1; b <= ki; ++b) {
                const uint8_t* rb = slot(bs, bs.rowtab, b);
                for (int32_t cb = 1; cb < q; ++cb) {
                    uint8_t* d = &bs.pairsall[static_cast<size_t>(e) * S];
                    for (int32_t x = 0; x < bs.n; ++x)
                        d[x] = static_cast<uint8_t>(add[mul[ca][ra[x]]][mul[cb][rb[x]]]);
                    if (ca == 1) std::memcpy(&bs.pairs1[static_cast<size_t>(e1++) * S], d, static_cast<size_t>(S));
                    ++e;
                }
            }
    }
    // The closing offset lets a scan use index ki + 1 as its end.
    bs.pair1off[ki + 1] = e1;
    bs.pairalloff[ki + 1] = e;
}

#if defined(__AVX2__)
// The word P + E (bytes of field elements; a sum mod q over prime fields,
// exclusive or over GF(2^e)) as the word of the least weight.
[[gnu::cold, gnu::noinline]] void keep_sum(Workspace& ws, const uint8_t* P, const uint8_t* E, bool prime) {
    const BsWork& bs = ws.bs;
    ws.word.resize(static_cast<size_t>(bs.n));
    for (int32_t c = 0; c < bs.n; ++c) {
        // Both operands are reduced, so one subtraction is enough, as in the vector form.
        const int32_t s = prime ? P[c] + E[c] : P[c] ^ E[c];
        ws.word[c] = static_cast<uint8_t>(prime && s >= bs.q ? s - bs.q : s);
    }
}

// Distance search over the entries from..to-1 of a table of vectors of NV
// 32-byte words, each added to P: blocks without branches, a block that
// beats the least weight is gone through again in order with the exact
// evaluation.
template <int NV, bool PRIME>
void scan_pairs_vec(Workspace& ws, const uint8_t* table, int64_t from, int64_t to, const uint8_t* P) {
    BsWork& bs = ws.bs;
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
            // An unaligned load, because the entries lie in a std::vector, which does not promise
            // 32-byte alignment. P comes from a slot and is loaded aligned.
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
    // Only the index is handed over; the word is rebuilt from P and the entry when it has to be
    // kept.
    auto keep = [&](int64_t e) { keep_sum(ws, P, table + e * S, PRIME); };
    detail::scan_blocks<32>(ws.ss, ws.evaluated, from, to, weight, keep);
}

template <bool PRIME>
void scan_pairs(Workspace& ws, const uint8_t* table, int64_t from, int64_t to, const uint8_t* P) {
    BsWork& bs = ws.bs;
    switch (bs.stride / 32) {
        case 1: scan_pairs_vec<1, PRIME>(ws, table, from, to, P); break;
        case 2: scan_pairs_vec<2, PRIME>(ws, table, from, to, P); break;
        case 3: scan_pairs_vec<3, PRIME>(ws, table, from, to, P); break;
        default: scan_pairs_vec<4, PRIME>(ws, table, from, to, P); break;
    }
}
#endif

template <class O>
struct Kernel {
    // X = P + c*R for c = 1, X += (next multiple) for c >= 2; returns weight.
    static inline int32_t step(Workspace& ws, int32_t c, int32_t j, uint8_t* X, const uint8_t* P) {
        // Between two steps for the same row X must stay untouched. Deeper levels write to higher
        // slots and extra rows to a stack of their own, so the recursion in between does not
        // disturb it.
        const BsWork& bs = ws.bs;
        if (bs.prime) {
            const uint8_t* R = slot(bs, bs.rowtab, j);
            return O::add_mod(X, c == 1 ? P : X, R, bs.stride, static_cast<uint8_t>(bs.q));
        }
        // Gray code: the bit flipping at step c is the lowest set bit of c.
        const int32_t s = std::countr_zero(static_cast<uint32_t>(c));
        // Over GF(8), c = 1..7 flips bits 0, 1, 0, 2, 0, 1, 0 and yields the multiples 1, 3, 2, 6,
        // 7, 5, 4: every nonzero one once, at one exclusive or each.
        return O::xor_(X, c == 1 ? P : X, slot(bs, bs.rowtab, s * bs.k + j), bs.stride);
    }

    static inline void eval(Workspace& ws, const uint8_t* X, int32_t w, bool deficient) {
        const BsWork& bs = ws.bs;
        SearchState& ss = ws.ss;
        ++ws.evaluated;
        if (!bs.counting) {
            detail::eval_mindist(ss, w, [&] { detail::keep_bytes(ws, X); });
            return;
        }
        // While counting, dupper is lowered here only for words of a partial set; at the end of
        // each counting run it is taken from the weight counts.
        if (deficient && w < ss.dupper) ss.dupper = w;
        detail::count_bytes(ws, X, w, bs.curset, true, true);
    }

    // Extra-row combinations on top of P (rows ki+1..k).
    static void extra(Workspace& ws, int32_t t, int32_t s, const uint8_t* P, bool firstone) {
        const BsWork& bs = ws.bs;
        SearchState& ss = ws.ss;
        uint8_t* X = slot(bs, bs.extab, t);
        for (int32_t j = s; j <= bs.k; ++j) {
            // With firstone the leading coefficient is 1, so one word stands for all its scalar
            // multiples. Two extra rows over GF(3) then give 4 words, (9 - 1)/2, instead of 8.
            const int32_t C = (t == 1 && firstone) ? 1 : bs.q - 1;
            for (int32_t c = 1; c <= C; ++c) {
                // The step is an argument of eval, so X is filled before eval looks at it.
                eval(ws, X, step(ws, c, j, X, P), true);
                if (ss.stop) return;
                // Goes on until all k - ki extra rows can take part, so each nonzero combination
                // of them is formed; later rows start at j + 1 to avoid repeats.
                if (t < bs.k - bs.ki) extra(ws, t + 1, j + 1, X, firstone);
                if (ss.stop) return;
            }
        }
    }

    // Information-set combinations; with `withextra` every one of them also
    // gets all extra-row combinations on top.
    static void level(Workspace& ws, int32_t t, int32_t s, const uint8_t* P, bool withextra) {
        const BsWork& bs = ws.bs;
        SearchState& ss = ws.ss;
        if (ss.stop) return;
        // Scalar multiples have equal weight, so the first row chosen takes coefficient 1 only;
        // the rows after it need all q - 1 values.
        const int32_t C = t == 1 ? 1 : bs.q - 1;
        // The top level's pieces are the tasks of a shared search.
        const bool top = t == 1;
#if defined(__AVX2__)
        if constexpr (!std::is_same_v<O, PortableOps>) {
            // Up to four 32-byte words the vector loops below take the
            // deepest levels.
            const bool fits = bs.stride <= 128;
            // Leaves evaluation to the weight-only loops. Counting and partial sets must go
            // through eval for each word and therefore take the recursion below.
            if (!withextra && !bs.counting && fits && t >= bs.lev) {
                if (top && !detail::take_task(ws)) return;
                if (bs.prime)
                    last_level_vecs<true>(ws, s, C, P);
                else
                    last_level_vecs<false>(ws, s, C, P);
                return;
            }
            // The last two levels: P + c R_j (j >= s), then the pair sums
            // from row s on, the same vectors as the recursion visits.
            if (!withextra && !bs.counting && bs.havepairs && fits && t + 1 == bs.lev) {
                if (top && !detail::take_task(ws)) return;
                if (bs.prime)
                    last_level_vecs<true>(ws, s, C, P);
                else
                    last_level_vecs<false>(ws, s, C, P);
                // The scan must not start after a stop, and below the last row there are no pairs
                // left.
                if (ss.stop || s > bs.ki) return;
                const bool first = t == 1;
                const uint8_t* table = first ? bs.pairs1.data() : bs.pairsall.data();
                // Pairs with both rows from s on. For ki = 4, q = 3, s = 3 in the full table this
                // is 20 to 24, the four sums of rows 3 and 4 with coefficients 1 or 2.
                const int64_t from = first ? bs.pair1off[s] : bs.pairalloff[s];
                const int64_t to = first ? bs.pair1off[bs.ki + 1] : bs.pairalloff[bs.ki + 1];
                if (bs.prime)
                    scan_pairs<true>(ws, table, from, to, P);
                else
                    scan_pairs<false>(ws, table, from, to, P);
                return;
            }
        }
#endif
        uint8_t* X = slot(bs, bs.levtab, t);
        for (int32_t j = s; j <= bs.ki; ++j) {
            // Each first row is one task here. A refused task means leaving if the search has
            // stopped, otherwise moving on to the next row.
            if (top && !detail::take_task(ws)) {
                if (ss.stop) return;
                continue;
            }
            for (int32_t c = 1; c <= C; ++c) {
                eval(ws, X, step(ws, c, j, X, P), withextra);
                // The first coefficient of the sum is already fixed at level 1, so the extra rows
                // get all their coefficients: different ones give words that are not multiples of
                // each other.
                if (withextra && !ss.stop) extra(ws, 1, bs.ki + 1, X, false);
                // A call made after a stop returns at once, so the single test below covers both
                // this call and the extra rows.
                if (t < bs.lev) level(ws, t + 1, j + 1, X, withextra);
                if (ss.stop) return;
            }
        }
    }

    // Every codeword of the single set, stored without tests.
    static void single(Workspace& ws, int32_t t, int32_t s, const uint8_t* P) {
        // There is no stop test, as every word is wanted. With lev = ki the recursion gives one
        // word per class of scalar multiples: k = 2 over GF(4) gives 1 + 3 + 1 = 5, (16 - 1)/3.
        const BsWork& bs = ws.bs;
        const int32_t C = t == 1 ? 1 : bs.q - 1;
        uint8_t* X = slot(bs, bs.levtab, t);
        for (int32_t j = s; j <= bs.ki; ++j)
            for (int32_t c = 1; c <= C; ++c) {
                ++ws.evaluated;
                detail::count_bytes(ws, X, step(ws, c, j, X, P), 1, false, true);
                if (t < bs.lev) single(ws, t + 1, j + 1, X);
            }
    }
};

void distance_from_counts(Workspace& ws) {
    SearchState& ss = ws.ss;
    const records::CodeRecord& r = ws.lin.infsettv;
    // Weight 0 is left out, since the distance concerns nonzero words. If no count is positive,
    // dupper keeps its value.
    for (int32_t w = 1; w <= r.n; ++w)
        if (r.Aspec[w] > 0) {
            ss.dupper = w;
            return;
        }
}

template <class O>
void run_full(Workspace& ws, int32_t i) {
    BsWork& bs = ws.bs;
    common_setup(ws, i);
    if (bs.prime)
        prime_setup(ws, i);
    else
        power_setup(ws, i);
    // Slot 0 is the zero vector handed to level 1. It has to be cleared after the set-up, which
    // may have moved the table.
    std::memset(bs.levtab, 0, static_cast<size_t>(bs.stride));
    // The workspace outlives the call, so a flag left from another set would let the search read
    // sums of other rows.
    bs.havepairs = false;
#if defined(__AVX2__)
    // From three levels on, the pair table is scanned again under each vector above it; with two
    // levels it would serve a single scan.
    if (!std::is_same_v<O, PortableOps> && !bs.counting && bs.lev >= 3 && bs.stride <= 128) build_pairs(ws);
#endif
    Kernel<O>::level(ws, 1, 1, bs.levtab, false);
    if (bs.counting) distance_from_counts(ws);
}

template <class O>
void run_partial(Workspace& ws, int32_t i) {
    BsWork& bs = ws.bs;
    SearchState& ss = ws.ss;
    common_setup(ws, i);
    power_setup(ws, i);
    std::memset(bs.extab, 0, static_cast<size_t>(bs.stride));
    std::memset(bs.levtab, 0, static_cast<size_t>(bs.stride));
    // Counting needs one word per class of multiples. A distance search over a prime field instead
    // goes through all multiples of the first extra row, which repeats weights but cannot change
    // the least one.
    const bool firstone = bs.counting || !bs.prime;
    // Combinations of extra rows alone come first, on top of the zero vector; the levels then
    // cover all sums with at least one and at most lev rows of the information set.
    Kernel<O>::extra(ws, 1, bs.ki + 1, bs.extab, firstone);
    if (!ss.stop) Kernel<O>::level(ws, 1, 1, bs.levtab, true);
    if (bs.counting) distance_from_counts(ws);
}

template <class O>
void run_single(Workspace& ws) {
    BsWork& bs = ws.bs;
    common_setup(ws, 1);
    // Replaces the values of common_setup, so that all k rows can be combined and the whole code
    // is listed. This must come before the enumeration, which reads both as its limits.
    bs.ki = ws.lin.arrays.mata[1].k;
    bs.lev = bs.ki;
    if (bs.prime)
        prime_setup(ws, 1);
    else
        power_setup(ws, 1);
    std::memset(bs.levtab, 0, static_cast<size_t>(bs.stride));
    Kernel<O>::single(ws, 1, 1, bs.levtab);
    // The row count of the stored matrix is set after the enumeration, from the number of
    // codewords then recorded.
    ws.lin.store.dmatq.m = static_cast<int32_t>(ws.lin.infsettv.ncw);
    distance_from_counts(ws);
}

}  // namespace

// The recursion works on ws.ss, so loading and saving must enclose the whole run; results reach
// the caller's state only with the save. The operations are chosen once here, which keeps that
// test out of the inner loops.
void bs_full(Workspace& ws, int32_t i) {
    BsWork& bs = ws.bs;
    detail::load_state(ws);
    if (bs.portable)
        run_full<PortableOps>(ws, i);
    else
        run_full<VecOps>(ws, i);
    detail::save_state(ws);
}

// The set has dependent rows ki + 1..k, which are added in every combination to the sums of its
// first ki rows.
void bs_partial(Workspace& ws, int32_t i) {
    BsWork& bs = ws.bs;
    detail::load_state(ws);
    if (bs.portable)
        run_partial<PortableOps>(ws, i);
    else
        run_partial<VecOps>(ws, i);
    detail::save_state(ws);
}

// Works on matrix 1 without a set number and both stores and counts the codewords, whatever the
// counting flag says.
void bs_single(Workspace& ws) {
    BsWork& bs = ws.bs;
    detail::load_state(ws);
    if (bs.portable)
        run_single<PortableOps>(ws);
    else
        run_single<VecOps>(ws);
    detail::save_state(ws);
}

}  // namespace distance
