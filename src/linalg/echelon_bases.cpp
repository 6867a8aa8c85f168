/*
 * Grows reduced echelon bases one codeword at a time, in bytes or, for q up to 4, in bit planes,
 * to tell when the codewords span the code. An insertion copies the word into the spare row k + 1,
 * clears it at the old pivots, looks for a new pivot among the columns of information set 1 and
 * clears that column from the older rows. A dependent word leaves k as it was, and the next word
 * overwrites its row. The drivers start or continue a basis, stop at the rank of set 1, and with
 * classes mark those that raised the rank.
 */
#include "linalg/echelon_bases.h"

#include <algorithm>
#include <bit>

#include "linalg/bit_layout.h"
#include "linalg/workspace.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "records/matrix_arrays.h"

namespace linalg {

namespace {

// Negatives and inverses in GF(3) and GF(4) (element numbers as in the field
// tables: GF(4) = {0, 1, x, 1+x} numbered 0..3).  The packed bases keep them
// here so that they never depend on which field's tables are current.
constexpr int32_t NEG3[3] = {0, 2, 1};
// Entry 0 only fills the place: the insertion inverts pivot entries, which are not zero. In GF(3),
// 2 * 2 = 4 = 1, so 2 is its own inverse.
constexpr int32_t INV3[3] = {0, 1, 2};
// In characteristic 2 every element is its own negative.
constexpr int32_t NEG4[4] = {0, 1, 2, 3};
// x * (1 + x) = x + x^2 = 1 because x^2 = x + 1, so 2 and 3 are inverse to each other.
constexpr int32_t INV4[4] = {0, 1, 3, 2};

// Rank of information set 1, the most any basis of codewords can reach.
int32_t set1_rank(Workspace& ws) {
    // Without a filled record the rank is 0, and the insertion loops, which run while rank < k1,
    // then take no word.
    const records::CodeRecord& r = ws.infsettv;
    if (r.mem != 1 || r.k == nullptr || r.capb < 1) return 0;
    return std::max(r.k[1], 0);
}

// Columns of information set 1, each once, within 1..limit.
template <typename F>
void for_each_set1_column(Workspace& ws, int32_t limit, F f) {
    const records::CodeRecord& r = ws.infsettv;
    const int32_t k1 = set1_rank(ws);
    if (k1 == 0 || r.a == nullptr || r.a[1] == nullptr) return;
    for (int32_t t = 1; t <= std::min(k1, r.capk); ++t) {
        const int32_t c = r.a[1][t];
        if (c >= 1 && c <= limit) f(c);
    }
}

// An insertion writes to row k + 1 before it knows whether the word is independent, so a free row
// must exist beyond the current rank. The start functions therefore ask for one row more than the
// rank needs.
void check_room(int32_t k, int32_t capk) {
    FATAL_IF_TEXT(k + 1 > capk, "basis.k+1>basis.capk");
}

inline bool bit_at(const uint64_t* row, int32_t c) {
    return (row[coordword[c]] & records::BIT64[coordbit[c]]) != 0;
}

// Element of column c in the GF(3) encoding 0 -> (A,B) = (1,1), 1 -> (1,0),
// 2 -> (0,1).
inline int32_t entry3(const uint64_t* A, const uint64_t* B, int32_t c) {
    // A clear B bit means 1 whatever A holds; with B set, A tells 0 from 2.
    if (!bit_at(B, c)) return 1;
    return bit_at(A, c) ? 0 : 2;
}

// Element of column c in GF(4): bit of plane A + 2 * bit of plane B.
inline int32_t entry4(const uint64_t* A, const uint64_t* B, int32_t c) {
    return (bit_at(A, c) ? 1 : 0) + (bit_at(B, c) ? 2 : 0);
}

// x = x + s * y over words 1..W, GF(3).  Multiplying by 2 swaps the planes;
// the sum is exact on the three valid pairs.
void addmul3(uint64_t* __restrict xA, uint64_t* __restrict xB, const uint64_t* __restrict yA0,
             const uint64_t* __restrict yB0, int32_t s, int32_t W) {
    // Doubling exchanges 1 and 2 and keeps 0, which is what swapping the planes does to the three
    // pairs. The callers skip a zero factor, so s is 1 or 2 here.
    const uint64_t* yA = s == 2 ? yB0 : yA0;
    const uint64_t* yB = s == 2 ? yA0 : yB0;
    for (int32_t i = 1; i <= W; ++i) {
        // The old words are read first because xB is written before xA is computed. The two rows
        // must be different ones, as __restrict promises.
        const uint64_t a = xA[i], b = xB[i], ya = yA[i], yb = yB[i];
        // Example 1 + 1: both pairs are (1,0), so t = 0, the new B is 1 and the new A is 0, the
        // pair of 2. For 1 + 2, t = 1 and both planes come out 1, the pair of 0.
        const uint64_t t = (b ^ yb) | (a ^ ya);
        xB[i] = (ya & a) ^ t;
        xA[i] = t ^ (yb & b);
    }
}

// x = s * x, GF(3) (s = 2: planes swapped).
void scale3(uint64_t* xA, uint64_t* xB, int32_t s, int32_t W) {
    if (s != 2) return;
    for (int32_t i = 1; i <= W; ++i) std::swap(xA[i], xB[i]);
}

// x = x + s * y over words 1..W, GF(4): 2*y = (B, A^B), 3*y = (A^B, A).
void addmul4(uint64_t* __restrict xA, uint64_t* __restrict xB, const uint64_t* __restrict yA,
             const uint64_t* __restrict yB, int32_t s, int32_t W) {
    // The default branch is the factor 3, and a 0 would land there too, so callers must skip zero
    // factors.
    switch (s) {
        case 1:
            for (int32_t i = 1; i <= W; ++i) {
                xA[i] ^= yA[i];
                xB[i] ^= yB[i];
            }
            break;
        case 2:
            for (int32_t i = 1; i <= W; ++i) {
                // x * (a + b*x) = b + (a + b)*x, since x^2 = x + 1: plane A receives b and plane B
                // receives a + b.
                xA[i] ^= yB[i];
                xB[i] ^= yA[i] ^ yB[i];
            }
            break;
        default:
            for (int32_t i = 1; i <= W; ++i) {
                xA[i] ^= yA[i] ^ yB[i];
                xB[i] ^= yA[i];
            }
            break;
    }
}

// Factor 1 changes nothing and falls through both tests.
void scale4(uint64_t* xA, uint64_t* xB, int32_t s, int32_t W) {
    if (s == 2) {
        for (int32_t i = 1; i <= W; ++i) {
            const uint64_t a = xA[i], b = xB[i];
            xA[i] = b;
            xB[i] = a ^ b;
        }
    } else if (s == 3) {
        for (int32_t i = 1; i <= W; ++i) {
            const uint64_t a = xA[i], b = xB[i];
            xA[i] = a ^ b;
            xB[i] = a;
        }
    }
}

// Lowest column where pivots may lie and `support` has a bit; 0 if none.
int32_t lowest_pivot(const PackedBasis& basis, const uint64_t* A, const uint64_t* B, int32_t q) {
    const int32_t W = basis.w.n;
    const uint64_t* pm = basis.pivmask.data();
    for (int32_t t = 1; t <= W; ++t) {
        // Reduces the planes to one bit per non-zero element. Over GF(3) zero is (1,1), so the
        // planes must differ; over GF(4) either plane will do. Plane B is not touched for q = 2,
        // where the caller passes null.
        uint64_t s = A[t];
        if (q == 3) s ^= B[t];
        else if (q == 4) s |= B[t];
        s &= pm[t];
        // Columns count from 1: in word t = 2 with five zero bits below the lowest set one, the
        // column is 64 + 5 + 1 = 70.
        if (s != 0) return 64 * (t - 1) + std::countr_zero(s) + 1;
    }
    return 0;
}

// Inserts stored codeword i into the basis that matches the store.
int32_t insert_stored(Workspace& ws, records::CodeMatrix& bytebasis, PackedBasis& packedbasis, bool packed,
                      uint64_t i) {
    CodewordStore& st = ws.store;
    if (!packed) return basis_insert(ws, bytebasis, st.dmatq.a[i]);
    // The field is taken from the basis, so the basis must have been started with the q of the
    // stored words.
    switch (packedbasis.w.q) {
        case 2: return basis_insert2(packedbasis, st.cwstorew.a[i]);
        case 3: return basis_insert3(packedbasis, st.cwstorew.a[i], st.cwstorew.b[i]);
        default: return basis_insert4(packedbasis, st.cwstorew.a[i], st.cwstorew.b[i]);
    }
}

// Last stored codeword the loops may read: ncw, bounded by the rows the store
// really has.
uint64_t last_stored(Workspace& ws, bool packed) {
    CodewordStore& st = ws.store;
    const uint64_t ncw = ws.infsettv.ncw;
    const int32_t cap = packed ? st.cwstorew.capk : st.dmatq.capk;
    const int32_t mem = packed ? st.cwstorew.mem : st.dmatq.mem;
    if (mem != 1 || cap < 1) return 0;
    // The count of codewords may be larger than the number of rows in the store; the smaller one
    // keeps the loops inside the storage.
    return std::min<uint64_t>(ncw, static_cast<uint64_t>(cap));
}

inline int32_t class_of(Workspace& ws, uint64_t i) {
    // Word 0 of plane B holds the class number. The minimum is taken in 64 bits, before narrowing,
    // and a result of NCLASSTAB means that the class has no place in the table.
    return static_cast<int32_t>(std::min<uint64_t>(ws.store.cwstorew.b[i][0], NCLASSTAB));
}

// Clears the marks in word -1 of plane B and sets the table to -1, the value of a class that has
// raised no rank.
void reset_classes(Workspace& ws, uint64_t first, uint64_t last) {
    CodewordStore& st = ws.store;
    for (uint64_t i = first; i <= last; ++i) st.cwstorew.b[i][-1] = 0;
    std::fill(ws.classtab, ws.classtab + NCLASSTAB, -1);
}

// Marks every word of a class that raised the rank with its class number, also the dependent words
// and those the insertion loop never reached, so that classes can be taken whole. It reads the
// finished table and so runs after offer_stored().
void mark_classes(Workspace& ws, uint64_t first, uint64_t last) {
    CodewordStore& st = ws.store;
    for (uint64_t i = first; i <= last; ++i) {
        const int32_t c = class_of(ws, i);
        st.cwstorew.b[i][-1] = (c < NCLASSTAB && ws.classtab[c] >= 1) ? static_cast<uint64_t>(c) : 0;
    }
}

// The insertion loop of the drivers: stored codewords from..last while the
// rank is below k1; with classes, records the rank each class raised.
int32_t offer_stored(Workspace& ws, records::CodeMatrix& bytebasis, PackedBasis& packedbasis, bool packed,
                     bool classes, uint64_t from, uint64_t last, int32_t rank) {
    const int32_t k1 = set1_rank(ws);
    int32_t best = rank;
    // Stops as soon as the rank is full, since later words cannot add to it. If words of classes
    // 1, 1, 2 give the ranks 1, 2, 2, then classtab[1] ends at 2 and classtab[2] stays -1.
    for (uint64_t i = from; rank < k1 && i <= last; ++i) {
        rank = insert_stored(ws, bytebasis, packedbasis, packed, i);
        if (classes && rank > best) {
            const int32_t c = class_of(ws, i);
            if (c < NCLASSTAB) ws.classtab[c] = rank;
            best = rank;
        }
    }
    return rank;
}

}  // namespace

void packed_basis_start(Workspace& ws, PackedBasis& basis, int32_t rows, int32_t W, int32_t q) {
    rows = std::max(rows, 0);
    W = std::max(W, 1);
    // The extra row is the spare one that insertions write to.
    basis.w = records::make_word_matrix(basis.w, rows + 1, W, q);
    basis.w.m = rows;
    // Set by hand because a matrix that keeps its old storage would also keep its old q.
    basis.w.q = q;
    basis.k = 0;
    // Limits the columns to those that W words can hold, so no bit is set beyond pivmask.
    const int32_t n = std::min(ws.infsettv.n, 64 * W);
    basis.pivmask.assign(static_cast<size_t>(W) + 1, 0);
    for_each_set1_column(ws, n, [&](int32_t c) { basis.pivmask[coordword[c]] |= records::BIT64[coordbit[c]]; });
    // The mask row of a packed basis is row 0 of mata[1] (1 at columns 1..n,
    // 0 on set 1); the insertions read the same columns from pivmask, which
    // stays right even when that scratch row is reused between calls.
    const records::MatrixArrays& arr = ws.arrays;
    // The mask row is written only where the matrix exists and is wide enough for n columns.
    if (arr.dinvar.matamem == 1 && arr.dinvar.matacount >= 2 && arr.mata[1].mem == 1 && arr.mata[1].capn >= n) {
        uint8_t* mask = arr.mata[1].a[0];
        for (int32_t c = 1; c <= n; ++c) mask[c] = 1;
        for_each_set1_column(ws, n, [&](int32_t c) { mask[c] = 0; });
    }
}

void byte_basis_start(Workspace& ws, records::CodeMatrix& basis, int32_t rows, int32_t n, int32_t q) {
    rows = std::max(rows, 0);
    n = std::max(n, 0);
    basis = records::make_code_matrix(basis, rows + 1, n, q);
    basis.m = rows;
    basis.k = 0;
    // Row 0 is the mask of the byte basis: 0 at the columns of set 1, where pivots may lie, and 1
    // elsewhere. basis_insert() builds its column list from it.
    uint8_t* mask = basis.a[0];
    for (int32_t c = 0; c <= n; ++c) mask[c] = 1;
    for_each_set1_column(ws, n, [&](int32_t c) { mask[c] = 0; });
}

void free_packed_basis(PackedBasis& basis) {
    if (basis.w.mem != 0) basis.w = records::free_word_matrix(basis.w);
    basis.k = 0;
    basis.pivmask.clear();
}

// Returns the rank after the insertion. With columns 1 and 2 in set 1, the word 110 enters with
// pivot 1; 010 then enters with pivot 2 and clears that column from the first row, leaving 100 and
// 010.
int32_t basis_insert2(PackedBasis& basis, const uint64_t* v) {
    records::WordMatrix& w = basis.w;
    const int32_t W = w.n;
    int32_t k = basis.k;
    check_room(k, w.capk);
    uint64_t* X = w.a[k + 1];
    // Word 0 is left out: it is the weight in a stored codeword but the pivot column in a basis
    // row.
    std::copy(v + 1, v + 1 + W, X + 1);
    w.b[k + 1][0] = 0;
    // The order of the rows does not matter, because each one is zero at the pivots of the others.
    for (int32_t r = 1; r <= k; ++r) {
        const uint64_t* R = w.a[r];
        if (bit_at(X, static_cast<int32_t>(R[0])))
            for (int32_t i = 1; i <= W; ++i) X[i] ^= R[i];
    }
    const int32_t c = lowest_pivot(basis, X, nullptr, 2);
    // Nothing is left on the columns of set 1, so the word is dependent. The count stays, and row
    // k + 1 is free again.
    if (c == 0) return k;
    X[0] = static_cast<uint64_t>(c);
    // Clearing the new pivot from the older rows keeps the basis reduced, on which the first loop
    // depends at the next insertion.
    for (int32_t r = 1; r <= k; ++r) {
        uint64_t* R = w.a[r];
        if (bit_at(R, c))
            for (int32_t i = 1; i <= W; ++i) R[i] ^= X[i];
    }
    basis.k = ++k;
    return k;
}

// Insertion into a two-plane basis over GF(3) or GF(4): the same
// elimination, with the plane arithmetic of the field.
template <int Q>
int32_t insert_two_planes(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB) {
    constexpr auto entry = Q == 3 ? entry3 : entry4;
    constexpr auto addmul = Q == 3 ? addmul3 : addmul4;
    constexpr auto scale = Q == 3 ? scale3 : scale4;
    const int32_t* neg = Q == 3 ? NEG3 : NEG4;
    const int32_t* inv = Q == 3 ? INV3 : INV4;
    records::WordMatrix& w = basis.w;
    const int32_t W = w.n;
    int32_t k = basis.k;
    check_room(k, w.capk);
    uint64_t* XA = w.a[k + 1];
    uint64_t* XB = w.b[k + 1];
    std::copy(vA + 1, vA + 1 + W, XA + 1);
    std::copy(vB + 1, vB + 1 + W, XB + 1);
    XB[0] = 0;
    for (int32_t r = 1; r <= k; ++r) {
        // Stored rows have a 1 at their pivot, so adding -e times the row turns the entry e into
        // 0. Over GF(3), e = 2 has the negative 1, and 2 + 1 * 1 = 0.
        const int32_t e = entry(XA, XB, static_cast<int32_t>(w.a[r][0]));
        if (e != 0) addmul(XA, XB, w.a[r], w.b[r], neg[e], W);
    }
    const int32_t c = lowest_pivot(basis, XA, XB, Q);
    if (c == 0) return k;
    // Makes the pivot entry 1, and must come before the loop below, which counts on it. Over
    // GF(4), an entry 2 is multiplied by its inverse 3.
    scale(XA, XB, inv[entry(XA, XB, c)], W);
    XA[0] = static_cast<uint64_t>(c);
    for (int32_t r = 1; r <= k; ++r) {
        const int32_t e = entry(w.a[r], w.b[r], c);
        if (e != 0) addmul(w.a[r], w.b[r], XA, XB, neg[e], W);
    }
    basis.k = ++k;
    return k;
}

int32_t basis_insert3(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB) {
    return insert_two_planes<3>(basis, vA, vB);
}

int32_t basis_insert4(PackedBasis& basis, const uint64_t* vA, const uint64_t* vB) {
    return insert_two_planes<4>(basis, vA, vB);
}

int32_t basis_insert(Workspace& ws, records::CodeMatrix& basis, const uint8_t* v) {
    const int32_t n = basis.n;
    int32_t k = basis.k;
    check_room(k, basis.capk);
    const records::Field& F = records::field(basis.q);
    const int32_t(*const add)[65] = F.ADDQ;
    const int32_t(*const mul)[65] = F.MULQ;
    const uint8_t* mask = basis.a[0];
    // Scratch kept in the workspace; it grows but never shrinks, so most insertions allocate
    // nothing.
    std::vector<int32_t>& bytecols = ws.bytecols;
    if (bytecols.size() < static_cast<size_t>(n)) bytecols.resize(static_cast<size_t>(n));
    int32_t nc = 0;
    // Only the columns of set 1 are worked on, as they decide the rank. Basis rows are therefore
    // meaningful at these columns alone; their other entries keep whatever was there.
    for (int32_t c = 1; c <= n; ++c)
        if (mask[c] == 0) bytecols[static_cast<size_t>(nc++)] = c;
    const int32_t* cols = bytecols.data();

    uint8_t* X = basis.a[k + 1];
    for (int32_t t = 0; t < nc; ++t) X[cols[t]] = v[cols[t]];
    for (int32_t r = 1; r <= k; ++r) {
        const uint8_t* R = basis.a[r];
        const int32_t e = X[R[0] + 256 * R[-1]];
        if (e == 0) continue;
        // The multiplication row of -e is picked once, which leaves two table lookups per column
        // in the loop.
        const int32_t* ms = mul[F.NEGQ[e]];
        for (int32_t t = 0; t < nc; ++t) {
            const int32_t c = cols[t];
            X[c] = static_cast<uint8_t>(add[X[c]][ms[R[c]]]);
        }
    }
    int32_t p = 0;
    // The list runs upwards, so the first non-zero entry gives the lowest pivot, as in the packed
    // bases.
    for (int32_t t = 0; t < nc; ++t)
        if (X[cols[t]] != 0) {
            p = cols[t];
            break;
        }
    if (p == 0) return k;
    const int32_t* mi = mul[F.INVQ[X[p]]];
    for (int32_t t = 0; t < nc; ++t) X[cols[t]] = static_cast<uint8_t>(mi[X[cols[t]]]);
    // A column may not fit one byte, so it is split over entries 0 and -1: column 300 becomes 44
    // and 1, and 44 + 256 * 1 = 300 when read back.
    X[0] = static_cast<uint8_t>(p & 255);
    X[-1] = static_cast<uint8_t>(p >> 8);
    for (int32_t r = 1; r <= k; ++r) {
        uint8_t* R = basis.a[r];
        const int32_t e = R[p];
        if (e == 0) continue;
        const int32_t* ms = mul[F.NEGQ[e]];
        for (int32_t t = 0; t < nc; ++t) {
            const int32_t c = cols[t];
            R[c] = static_cast<uint8_t>(add[R[c]][ms[X[c]]]);
        }
    }
    basis.k = ++k;
    return k;
}

int32_t cw_rank(Workspace& ws, records::CodeMatrix& bytebasis, PackedBasis& packedbasis, uint64_t first, int32_t q,
                bool packedmode, bool classmode) {
    // Packed rows exist for q = 2, 3 and 4 only; for a larger field the byte basis is used even
    // when packed mode is asked for, and classes are then ignored.
    const bool packed = packedmode && q >= 2 && q <= 4;
    const bool classes = packed && classmode;
    const int32_t n = ws.infsettv.n;
    const bool started = packed ? packedbasis.w.mem == 1 : bytebasis.mem == 1;
    // A first above 1 continues the basis of the last call with the words added since. A basis
    // without storage is started in any case.
    if (first <= 1 || !started) {
        if (packed)
            packed_basis_start(ws, packedbasis, set1_rank(ws), packed_words(n), q);
        else
            byte_basis_start(ws, bytebasis, set1_rank(ws), n, q);
    }
    const uint64_t from = std::max<uint64_t>(first, 1);
    const uint64_t last = last_stored(ws, packed);
    int32_t rank = packed ? packedbasis.k : bytebasis.k;
    // Classes need this order: old marks and table entries go first, then the insertion fills the
    // table, then the marks are set from it.
    if (classes) reset_classes(ws, from, last);
    rank = offer_stored(ws, bytebasis, packedbasis, packed, classes, from, last, rank);
    if (classes) mark_classes(ws, from, last);
    return rank;
}

int32_t cw_rank_packed(Workspace& ws, PackedBasis& packedbasis, uint64_t first, int32_t q) {
    records::CodeMatrix unused;
    if (first <= 1 || packedbasis.w.mem != 1)
        packed_basis_start(ws, packedbasis, set1_rank(ws), packed_words(ws.infsettv.n), q);
    const uint64_t from = std::max<uint64_t>(first, 1);
    const uint64_t last = last_stored(ws, true);
    // The table is emptied on each call, so it names only classes that raised the rank in this
    // round, even when the basis is continued.
    std::fill(ws.classtab, ws.classtab + NCLASSTAB, -1);
    const int32_t rank = offer_stored(ws, unused, packedbasis, true, true, from, last, packedbasis.k);
    if (last >= from) mark_classes(ws, from, last);
    return rank;
}

// Works on the rows of M, not on the store, and always from a new basis. It may lower M.m, so the
// caller has to read the row count again afterwards.
int32_t cw_rank_matrix(Workspace& ws, PackedBasis& packedbasis, records::WordMatrix& M) {
    const int32_t q = M.q;
    packed_basis_start(ws, packedbasis, M.m, M.n, q);
    const int32_t k1 = set1_rank(ws);
    const int32_t rows = std::min(M.m, M.capk);
    int32_t rank = 0, last = 0;
    for (int32_t r = 1; r <= rows && rank < k1; ++r) {
        switch (q) {
            case 2: rank = basis_insert2(packedbasis, M.a[r]); break;
            case 3: rank = basis_insert3(packedbasis, M.a[r], M.b[r]); break;
            default: rank = basis_insert4(packedbasis, M.a[r], M.b[r]); break;
        }
        last = r;
    }
    // The weight of the last row inserted, from word 0 of its plane A; 0 if no row was taken.
    const int32_t w = last == 0 ? 0 : std::max(static_cast<int32_t>(static_cast<uint32_t>(M.a[last][0])), 0);
    ws.store.curw = static_cast<uint16_t>(w);
    uint64_t s = 0;
    const records::CodeRecord& rec = ws.infsettv;
    // Adds up Aspec for the weights 1..w, which extends the cut to the end of the last weight
    // used. If the rank is full at row 2 with w = 4, and Aspec[4] = 3 is the only non-zero count
    // up to there, M.m drops from 5 to 3. This presumes rows in order of rising weight.
    if (rec.mem == 1 && rec.Aspec != nullptr)
        for (int32_t t = 1; t <= std::min(w, rec.capn); ++t) s += rec.Aspec[t];
    if (s < static_cast<uint64_t>(std::max(M.m, 0))) M.m = static_cast<int32_t>(s);
    return rank;
}

}  // namespace linalg
