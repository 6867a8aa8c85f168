#include "invariants/generating_sets.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "distance/front_ends.h"
#include "invariants/engine.h"
#include "linalg/echelon_bases.h"
#include "linalg/workspace.h"
#include "records/field_tables.h"
#include "records/matrix_arrays.h"

namespace invariants {

namespace {


// Number of distinct class invariants (0..100) with one spare entry.
constexpr int32_t NINV = 102;

// Weight of a stored packed codeword: the low 32 bits of plane-a word 0.
inline int32_t packed_weight(const records::WordMatrix& cwstorew, uint64_t r) {
    return static_cast<int32_t>(static_cast<uint32_t>(cwstorew.a[r][0]));
}

// Weight of a stored byte codeword: entry 0 + 256 * entry -1.
inline int32_t byte_weight(const records::CodeMatrix& dmatq, int32_t r) { return dmatq.a[r][0] + 256 * dmatq.a[r][-1]; }

// Rows of the store that hold codewords: ncw, bounded by the rows the store
// really has.
int32_t stored_rows(const linalg::Workspace& lin, bool packed) {
    const records::WordMatrix& cwstorew = lin.store.cwstorew;
    const records::CodeMatrix& dmatq = lin.store.dmatq;
    const int32_t mem = packed ? cwstorew.mem : dmatq.mem;
    const int32_t cap = packed ? cwstorew.capk : dmatq.capk;
    if (mem != 1 || cap < 1) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(lin.infsettv.ncw, static_cast<uint64_t>(cap)));
}

// Dimension of the current code (rank of its information set 1).
int32_t code_dimension(const linalg::Workspace& lin) {
    const records::MatrixArrays& arr = lin.arrays;
    if (arr.dinvar.matamem != 1 || arr.dinvar.matacap < 2 || arr.mata == nullptr) return 0;
    return arr.mata[1].k;
}

int32_t set1_rank(const linalg::Workspace& lin) {
    const records::CodeRecord& r = lin.infsettv;
    if (r.mem != 1 || r.k == nullptr || r.capb < 1) return 0;
    return std::max(r.k[1], 0);
}

// GF(3) sum of two packed rows into X (encoding 0 = (1,1), 1 = (1,0),
// 2 = (0,1) in planes a, b), words 1..W.
inline void add3(uint64_t* XA, uint64_t* XB, const uint64_t* PA, const uint64_t* PB, const uint64_t* RA,
                 const uint64_t* RB, int32_t W) {
    for (int32_t t = 1; t <= W; ++t) {
        const uint64_t s = (PB[t] ^ RB[t]) | (PA[t] ^ RA[t]);
        const uint64_t b = (PA[t] & RA[t]) ^ s;
        const uint64_t a = s ^ (PB[t] & RB[t]);
        XA[t] = a;
        XB[t] = b;
    }
}

// The packed store is the one in use for GF(2), GF(3), GF(4) in packed mode.
bool packed_store_in_use(const distance::Options& opt, int32_t q) { return opt.packed && q >= 2 && q <= 4; }

}  // namespace

void collect_all_sorted(distance::Workspace& ws, const distance::Options& opt, const records::CodeMatrix& code) {
    distance::allcw(ws, code, opt);
    sort_stored_by_weight(ws.lin, packed_store_in_use(opt, code.q));
}

int32_t generating_set_all(distance::Workspace& ws, const distance::Options& opt, const records::CodeMatrix& code) {
    distance::allcw(ws, code, opt);
    return generating_set_all_stored(ws.lin);
}

int32_t generatingset_fromall_inv(distance::Workspace& ws, const distance::Options& opt,
                                  const records::CodeMatrix& code) {
    distance::allcw(ws, code, opt);
    return generatingset_fromall_inv_stored(ws.lin);
}

void sort_stored_by_weight(linalg::Workspace& lin, bool packed) {
    records::CodeRecord& rec = lin.infsettv;
    records::WordMatrix& cwstorew = lin.store.cwstorew;
    records::CodeMatrix& dmatq = lin.store.dmatq;
    const int32_t rows = stored_rows(lin, packed);
    const int32_t maxw = std::max(rec.n, 0);
    // Offsets by weight (in Bspec when the record has room for them).
    std::vector<uint64_t> local;
    uint64_t* off = nullptr;
    if (rec.mem == 1 && rec.Bspec != nullptr && rec.capn >= maxw) {
        off = rec.Bspec;
    } else {
        local.assign(static_cast<size_t>(maxw) + 1, 0);
        off = local.data();
    }
    auto weight_of = [&](int32_t r) {
        const int32_t w = packed ? packed_weight(cwstorew, static_cast<uint64_t>(r)) : byte_weight(dmatq, r);
        return std::clamp(w, 0, maxw);
    };
    std::fill(off, off + maxw + 1, 0);
    for (int32_t r = 1; r <= rows; ++r) ++off[weight_of(r)];
    uint64_t below = 0;
    for (int32_t w = 0; w <= maxw; ++w) {
        const uint64_t c = off[w];
        off[w] = below;
        below += c;
    }
    // Move the row pointers; row 0 and the rows after the last codeword keep
    // theirs.
    if (packed) {
        std::vector<uint64_t*> oldA(cwstorew.a, cwstorew.a + rows + 1);
        std::vector<uint64_t*> oldB(cwstorew.b, cwstorew.b + rows + 1);
        for (int32_t r = 1; r <= rows; ++r) {
            // weight_of reads the store, which is being overwritten: read the
            // weight from the old row.
            const int32_t w = std::clamp(static_cast<int32_t>(static_cast<uint32_t>(oldA[r][0])), 0, maxw);
            const uint64_t to = ++off[w];
            cwstorew.a[to] = oldA[r];
            cwstorew.b[to] = oldB[r];
        }
        cwstorew.m = rows;
    } else {
        std::vector<uint8_t*> old(dmatq.a, dmatq.a + rows + 1);
        for (int32_t r = 1; r <= rows; ++r) {
            const int32_t w = std::clamp(old[r][0] + 256 * old[r][-1], 0, maxw);
            dmatq.a[++off[w]] = old[r];
        }
        dmatq.m = rows;
    }
}

int32_t cw_rank_bytes(linalg::Workspace& lin, records::CodeMatrix& basis, const records::CodeMatrix& store,
                      int32_t& last) {
    const int32_t k1 = set1_rank(lin);
    linalg::byte_basis_start(lin, basis, k1, store.n, store.q);
    int32_t rank = 0;
    last = 0;
    const int32_t rows = store.mem == 1 ? std::min(store.m, store.capk) : 0;
    for (int32_t r = 1; r <= rows && rank < k1; ++r) {
        rank = linalg::basis_insert(lin, basis, store.a[r]);
        last = r;
    }
    return rank;
}

int32_t generating_set_all_stored(linalg::Workspace& lin) {
    records::CodeMatrix& dmatq = lin.store.dmatq;
    sort_stored_by_weight(lin, false);
    records::CodeMatrix basis;
    int32_t last = 0;
    const int32_t rank = cw_rank_bytes(lin, basis, dmatq, last);
    basis = records::free_code_matrix(basis);
    const int32_t w = last == 0 ? 0 : byte_weight(dmatq, last);
    lin.store.curw = static_cast<uint16_t>(w);
    const records::CodeRecord& rec = lin.infsettv;
    uint64_t s = 0;
    if (rec.mem == 1 && rec.Aspec != nullptr)
        for (int32_t t = 1; t <= std::min(w, rec.capn); ++t) s += rec.Aspec[t];
    if (s < static_cast<uint64_t>(std::max(dmatq.m, 0))) dmatq.m = dmatq.k = static_cast<int32_t>(s);
    return rank;
}

int32_t generatingset_fromall_inv_stored(linalg::Workspace& lin) {
    records::WordMatrix& cwstorew = lin.store.cwstorew;
    sort_stored_by_weight(lin, true);
    records::CodeRecord& rec = lin.infsettv;
    const int32_t m = cwstorew.m;
    for (int32_t r = 1; r <= m; ++r) cwstorew.b[r][-1] = 0;
    linalg::PackedBasis basis;
    const int32_t k = code_dimension(lin);
    rec.wbound = -1;
    uint64_t first = 0, end = 0;
    int32_t rank = 0;
    // The store holds every codeword up to scalars, so the classes span the
    // code before the rows run out; running out ends the loop all the same.
    while (rank != k && end < static_cast<uint64_t>(m)) {
        // The next non-empty weight class: rows are sorted by weight.
        const int32_t w = packed_weight(cwstorew, end + 1);
        while (end < static_cast<uint64_t>(m) && packed_weight(cwstorew, end + 1) == w) ++end;
        rec.wbound = w;
        class_invariants(lin, first, end);
        rec.ncw = end;
        rank = linalg::cw_rank_packed(lin, basis, first + 1, cwstorew.q);
        first = end;
    }
    linalg::free_packed_basis(basis);
    cwstorew.m = static_cast<int32_t>(end);
    rec.ncw = end;
    return rank;
}

void class_invariants(linalg::Workspace& lin, uint64_t first, uint64_t end) {
    records::WordMatrix& cwstorew = lin.store.cwstorew;
    if (cwstorew.mem != 1) return;
    end = std::min<uint64_t>(end, static_cast<uint64_t>(std::max(cwstorew.capk, 0)));
    if (end <= first) return;
    const uint64_t s = end - first;
    for (uint64_t r = first + 1; r <= end; ++r) cwstorew.a[r][-1] = 0;
    if (s < CLASSPAIRLIMIT)
        for (uint64_t i = first + 1; i <= end; ++i)
            for (uint64_t j = i + 1; j <= end; ++j) pair_distance(cwstorew, i, j);
    // Counting sort on the invariant, stable: count per invariant, class
    // number per invariant and next store position per invariant.
    int32_t invcount[NINV] = {};
    int32_t invnumber[NINV] = {};
    int32_t invposition[NINV] = {};
    for (uint64_t r = first + 1; r <= end; ++r) ++invcount[static_cast<uint32_t>(cwstorew.a[r][-1]) % NINV];
    int32_t number = 0, position = 0;
    for (int32_t v = 0; v < NINV; ++v) {
        if (invcount[v] == 0) continue;
        invnumber[v] = ++number;
        invposition[v] = position;
        position += invcount[v];
    }
    std::vector<uint64_t*> oldA(cwstorew.a + first + 1, cwstorew.a + end + 1);
    std::vector<uint64_t*> oldB(cwstorew.b + first + 1, cwstorew.b + end + 1);
    for (uint64_t t = 0; t < s; ++t) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(oldA[t][-1]) % NINV);
        oldB[t][0] = static_cast<uint64_t>(invnumber[v]);
        const uint64_t to = first + static_cast<uint64_t>(++invposition[v]);
        cwstorew.a[to] = oldA[t];
        cwstorew.b[to] = oldB[t];
    }
}

void pair_distance(records::WordMatrix& cwstorew, uint64_t i, uint64_t j) {
    const int32_t W = cwstorew.n;
    const uint64_t* Ai = cwstorew.a[i];
    const uint64_t* Bi = cwstorew.b[i];
    const uint64_t* Aj = cwstorew.a[j];
    const uint64_t* Bj = cwstorew.b[j];
    uint64_t* A0 = cwstorew.a[0];
    uint64_t* B0 = cwstorew.b[0];
    uint64_t d = 0;
    switch (cwstorew.q) {
        case 2:
            for (int32_t t = 1; t <= W; ++t) d += static_cast<uint64_t>(std::popcount(Ai[t] ^ Aj[t]));
            break;
        case 3:
            // c_i + c_j, then (c_i + c_j) + c_i = c_j - c_i.
            add3(A0, B0, Ai, Bi, Aj, Bj, W);
            for (int32_t t = 1; t <= W; ++t) d += static_cast<uint64_t>(std::popcount(A0[t] ^ B0[t]));
            add3(A0, B0, A0, B0, Ai, Bi, W);
            for (int32_t t = 1; t <= W; ++t) d += static_cast<uint64_t>(std::popcount(A0[t] ^ B0[t]));
            break;
        case 4:
            for (int32_t t = 1; t <= W; ++t) {
                // c_i + c_j, c_i + 2 c_j, c_i + 3 c_j (2y: a' = b, b' = a ^ b).
                const uint64_t a1 = Ai[t] ^ Aj[t], b1 = Bi[t] ^ Bj[t];
                const uint64_t a2 = Ai[t] ^ Bj[t], b2 = Bi[t] ^ Aj[t] ^ Bj[t];
                const uint64_t a3 = a2 ^ Aj[t], b3 = b2 ^ Bj[t];
                d += static_cast<uint64_t>(std::popcount(a1 | b1) + std::popcount(a2 | b2) +
                                           std::popcount(a3 | b3));
                A0[t] = a3;
                B0[t] = b3;
            }
            break;
        default:
            return;
    }
    cwstorew.a[i][-1] = (cwstorew.a[i][-1] + d) % 101;
    cwstorew.a[j][-1] = (cwstorew.a[j][-1] + d) % 101;
}

}  // namespace invariants
