#include "canon/packed.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __AVX2__
#include <immintrin.h>
#endif

#include "canon/workspace.h"

namespace canon {

namespace {

// Packs a[1..n] (bit c-1 set where a[c] == 1) into dst; returns the OR of
// all entries with their lowest bit cleared (non-zero when an entry is
// neither 0 nor 1).
uint8_t pack_row(const uint8_t* a, int32_t n, uint64_t* dst) {
    uint8_t other = 0;
    int32_t c = 1;
#ifdef __AVX2__
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0xFE));
    __m256i acc = _mm256_setzero_si256();
    for (; c + 31 <= n; c += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + c));
        acc = _mm256_or_si256(acc, _mm256_and_si256(v, high));
        const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, ones)));
        const int32_t b = c - 1;  // multiple of 32
        dst[b >> 6] |= static_cast<uint64_t>(bits) << (b & 63);
    }
    other = _mm256_testz_si256(acc, acc) ? 0 : 1;
#endif
    for (; c <= n; ++c) {
        const uint8_t v = a[c];
        other |= static_cast<uint8_t>(v & 0xFE);
        if (v == 1) dst[(c - 1) >> 6] |= uint64_t{1} << ((c - 1) & 63);
    }
    return other;
}

}  // namespace

void pack_canmat(Canoniser& ws) {
    // The matrix and the workspace's pointers, read once: the loops store
    // 64-bit words, which the compiler must otherwise assume may change the
    // canoniser's members, and reload them at every step.
    const records::CodeMatrix& mat = *ws.mat;
    const int32_t n = mat.n;
    const int32_t m = mat.m;
    const int32_t cw = (n + 63) / 64;
    ws.ncolwords = cw;
    ws.nrowwords = (m + 63) / 64;
    uint64_t* const rowbits = ws.rowbits;
    uint64_t* const colbits = ws.colbits;
    const int64_t colwords = ws.colwords;
    const int64_t rowwords = ws.rowwords;
    std::memset(rowbits, 0, sizeof(uint64_t) * (static_cast<std::size_t>(m) + 1) * colwords);
    std::memset(colbits, 0, sizeof(uint64_t) * (static_cast<std::size_t>(n) + 1) * rowwords);
    uint8_t other = 0;
    int64_t ones = 0;
    for (int32_t r = 1; r <= m; ++r) {
        uint64_t* rb = rowbits + r * colwords;
        other |= pack_row(mat.a[r], n, rb);
        // The columns from the set bits of the row.
        const uint64_t rbit = uint64_t{1} << ((r - 1) & 63);
        const int32_t rw = (r - 1) >> 6;
        for (int32_t w = 0; w < cw; ++w) {
            uint64_t b = rb[w];
            ones += __builtin_popcountll(b);
            while (b != 0) {
                const int32_t c = w * 64 + __builtin_ctzll(b) + 1;
                colbits[c * rowwords + rw] |= rbit;
                b &= b - 1;
            }
        }
    }
    ws.canbinary = other == 0 ? 1 : 0;
    ws.canones = ones;
    ws.adjready = 0;
    std::memset(ws.tally, 0, sizeof(int32_t) * (static_cast<std::size_t>(n > m ? n : m) + 1));
}

namespace {

// The column lists from the row lists (ws.ratbuf, ws.radjbuf over rows
// 1..m, with cat[c + 1] counting column c), and the canoniser's list
// pointers: by counting, prefix sums give the starts, filled in row order
// (so increasing).
void finish_lists(Canoniser& ws, int32_t m, int32_t n) {
    std::vector<int32_t>& radj = ws.radjbuf;
    std::vector<int32_t>& rat = ws.ratbuf;
    std::vector<int32_t>& cadj = ws.cadjbuf;
    std::vector<int32_t>& cat = ws.catbuf;
    for (int32_t c = 1; c <= n; ++c) cat[c + 1] += cat[c];
    for (int32_t r = 1; r <= m; ++r)
        for (int32_t i = rat[r]; i < rat[r + 1]; ++i) cadj[cat[radj[i]]++] = r;
    for (int32_t c = n; c >= 1; --c) cat[c] = cat[c - 1];
    cat[1] = 0;
    ws.rowadj = radj.data();
    ws.rowadjat = rat.data();
    ws.coladj = cadj.data();
    ws.coladjat = cat.data();
    ws.adjready = 1;
}

// Room for the lists of m rows, n columns and `ones` entries; the column
// counts cleared.  Kept in the canoniser; they only grow.
void size_lists(Canoniser& ws, int32_t m, int32_t n, std::size_t ones) {
    ws.ratbuf.resize(static_cast<std::size_t>(m) + 2);
    ws.catbuf.assign(static_cast<std::size_t>(n) + 2, 0);
    ws.radjbuf.resize(ones + 1);
    ws.cadjbuf.resize(ones + 1);
}

}  // namespace

void take_lists(Canoniser& ws) {
    const SparseMatrix& a = *ws.lists;
    const int32_t n = a.n;
    const int32_t m = a.m;
    const std::size_t ones = a.cols.size();
    size_lists(ws, m, n, ones);
    for (int32_t r = 1; r <= m + 1; ++r) ws.ratbuf[r] = a.rowstart[r - 1];
    std::copy(a.cols.begin(), a.cols.end(), ws.radjbuf.begin());
    for (std::size_t i = 0; i < ones; ++i) ++ws.catbuf[a.cols[i] + 1];
    finish_lists(ws, m, n);
    ws.ncolwords = 0;
    ws.nrowwords = 0;
    ws.canbinary = 1;
    ws.canones = static_cast<int64_t>(ones);
    std::memset(ws.tally, 0, sizeof(int32_t) * (static_cast<std::size_t>(n > m ? n : m) + 1));
}

void build_adjacency(Canoniser& ws) {
    const int32_t n = ws.ncol;
    const int32_t m = ws.nrow;
    size_lists(ws, m, n, static_cast<std::size_t>(ws.canones));
    int32_t* const radj = ws.radjbuf.data();
    int32_t* const rat = ws.ratbuf.data();
    int32_t* const cat = ws.catbuf.data();
    int32_t at = 0;
    for (int32_t r = 1; r <= m; ++r) {
        rat[r] = at;
        const uint64_t* rb = packed_row(ws, r);
        for (int32_t w = 0; w < ws.ncolwords; ++w) {
            uint64_t b = rb[w];
            while (b != 0) {
                const int32_t c = w * 64 + __builtin_ctzll(b) + 1;
                radj[at++] = c;
                ++cat[c + 1];
                b &= b - 1;
            }
        }
    }
    rat[m + 1] = at;
    finish_lists(ws, m, n);
}

}  // namespace canon
