#include "invariants/canmat_builds.h"

#include <algorithm>
#include <cstring>

#include "invariants/column_invariants.h"
#include "records/field_tables.h"
#include "records/global_tables.h"

namespace invariants {

namespace {


// Word and single-bit mask of coordinate j in a packed row.
inline int32_t word_of(int32_t j) { return (j - 1) / 64 + 1; }
inline uint64_t bit_of(int32_t j) { return records::BIT64[(j - 1) % 64 + 1]; }

inline bool is_marked(const records::WordMatrix& cwstorew, int32_t r) { return cwstorew.b[r][-1] != 0; }

// canmat sized rows x cols over GF(q), entries 1..rows x 1..cols cleared.
void size_canmat(records::CodeMatrix& canmat, int32_t rows, int32_t cols, int32_t q) {
    canmat = records::make_code_matrix(canmat, rows, cols, q);
    for (int32_t i = 1; i <= rows; ++i) std::memset(canmat.a[i] + 1, 0, static_cast<std::size_t>(cols));
}

void clear_values(ColumnInvariants& cv, int32_t cols) {
    std::fill(cv.INPinvcolval + 1, cv.INPinvcolval + cols + 1, 0);
}

void clear_values_and_points(ColumnInvariants& cv, int32_t cols) {
    clear_values(cv, cols);
    std::fill(cv.ptindex + 1, cv.ptindex + cols + 1, 0);
    cv.n = cols;
}

// Element of coordinate j of stored packed row r, GF(2), GF(3) or GF(4).
int32_t packed_element(const records::WordMatrix& cwstorew, int32_t r, int32_t j, int32_t q) {
    const bool a = (cwstorew.a[r][word_of(j)] & bit_of(j)) != 0;
    if (q == 2) return a ? 1 : 0;
    const bool b = (cwstorew.b[r][word_of(j)] & bit_of(j)) != 0;
    if (q == 3) return a && b ? 0 : a ? 1 : b ? 2 : 0;
    return (a ? 1 : 0) + (b ? 2 : 0);
}

// Position of g^u * a among the q-1 one-hot positions (a != 0).
inline int32_t pos_u(const int32_t* log, int32_t a, int32_t u, int32_t q) {
    return (log[a] - 1 + u) % (q - 1) + 1;
}

// Codeword rows of a gadget-type build: row entity x (rows (x-1)(q-1)+1+u)
// gets, for every column entity y with element a != 0 between them, a one at
// column base(y) + pos_u(a).  `coordrows` says whether the rows stand for
// coordinates (elements dmatq[y][x]) or codewords (dmatq[x][y]).
void one_hot_rows(records::CodeMatrix& canmat, const records::CodeMatrix& dmatq, int32_t nrowent, int32_t ncolent,
                  int32_t q, int32_t colwidth, int32_t coloffset, bool coordrows) {
    const int32_t b = q - 1;
    const int32_t* const log = records::field(q).LOGQ;
    for (int32_t x = 1; x <= nrowent; ++x)
        for (int32_t y = 1; y <= ncolent; ++y) {
            const int32_t a = coordrows ? dmatq.a[y][x] : dmatq.a[x][y];
            if (a == 0) continue;
            for (int32_t u = 0; u < b; ++u)
                canmat.a[(x - 1) * b + 1 + u][(y - 1) * colwidth + coloffset + pos_u(log, a, u, q)] = 1;
        }
}

// One gadget block per column entity y = 1..nent, starting at row `row0`;
// `half` keeps only the B half (columns q..2q-2 of GADGETQ).
void gadget_blocks(records::CodeMatrix& canmat, int32_t nent, int32_t q, int32_t row0, bool half) {
    const int32_t W = 2 * (q - 1);
    const int32_t width = half ? q - 1 : W;
    const int32_t c0 = half ? q - 1 : 0;
    const int32_t(*const gadget)[130] = records::field(q).GADGETQ;
    for (int32_t y = 1; y <= nent; ++y)
        for (int32_t r = 1; r <= W; ++r) {
            uint8_t* row = canmat.a[row0 + (y - 1) * W + r];
            for (int32_t c = 1; c <= width; ++c)
                if (gadget[r][c0 + c]) row[(y - 1) * width + c] = 1;
        }
}

// Element patterns of the compact blocks: entry [a][row][col] of P_b(a).
const uint8_t P3[3][2][2] = {{{0, 0}, {0, 0}}, {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}};
const uint8_t P4[4][3][3] = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                             {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                             {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                             {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};

inline uint8_t pattern(int32_t q, int32_t a, int32_t r, int32_t c) {
    return q == 3 ? P3[a][r][c] : P4[a][r][c];
}

// Characteristic p and degree e of GF(q), q = p^e.
void field_degree(int32_t q, int32_t& p, int32_t& e) {
    p = 2;
    while (q % p != 0) ++p;
    e = 0;
    for (int32_t x = q; x > 1; x /= p) ++e;
}

// Number of columns that tie the field automorphism of all entities
// together: one per power p^i of the Frobenius map, none for prime q.
int32_t frobenius_columns(int32_t q) {
    int32_t p = 0, e = 0;
    field_degree(q, p, e);
    return e >= 2 ? e : 0;
}

// The gadget of one entity admits every map x -> c * x^(p^i) of its field
// elements, independently of the other entities; the code admits the field
// automorphism only for all coordinates at once.  Each entity y gets, for
// every position s and every i < e, a row with its A column A(y, s), its
// column B(y, s + p^i) and the shared column Z_i (columns z0 + 1 + i): a
// scalar map keeps every Z_i, the map x -> x^p takes Z_i to Z_(i+1), so all
// entities must apply the same power of it.  The Z columns get their own
// colour (value 2 against 1) so that they are never exchanged with others.
// Without A columns (`atails` false, the half gadget) B(y, s) takes the place
// of A(y, s): the pair {s, s + p^i} still names i because the differences
// p^i and -p^j never coincide modulo q - 1 for q >= 8.
void frobenius_ties(records::CodeMatrix& canmat, ColumnInvariants& cv, int32_t nent, int32_t q, int32_t row0,
                    int32_t width, int32_t boff, bool atails, int32_t z0) {
    int32_t p = 0, e = 0;
    field_degree(q, p, e);
    const int32_t b = q - 1;
    int32_t row = row0;
    for (int32_t y = 1; y <= nent; ++y)
        for (int32_t s = 1; s <= b; ++s) {
            int32_t shift = 1;
            for (int32_t i = 0; i < e; ++i, shift *= p) {
                uint8_t* r = canmat.a[++row];
                r[(y - 1) * width + (atails ? 0 : boff) + s] = 1;
                r[(y - 1) * width + boff + (s - 1 + shift) % b + 1] = 1;
                r[z0 + 1 + i] = 1;
            }
        }
    std::fill(cv.INPinvcolval + 1, cv.INPinvcolval + z0 + 1, 1);
    std::fill(cv.INPinvcolval + z0 + 1, cv.INPinvcolval + z0 + e + 1, 2);
}

// The 3x3 blocks of GF(4) are the rotations of three positions; a row and
// column exchange inside the blocks of one connected part of the matrix may
// also reflect them all, which is the field automorphism applied to that
// part alone.  Each column entity y gets three tail columns T(y, r) (after
// the block columns) and rows {T(y, r), C(y, r+1), Z_0}, {T(y, r), C(y, r+2),
// Z_1}, Z_0 and Z_1 the last two columns, shared by all entities: a rotation
// of block y keeps Z_0, a reflection exchanges Z_0 and Z_1, so all blocks
// are reflected together or none is.  Tail and shared columns get values of
// their own (above every codeword sum) so that they keep their own colours.
void orientation_ties(records::CodeMatrix& canmat, ColumnInvariants& cv, int32_t ncolent, int32_t row0) {
    const int32_t b = 3;
    const int32_t tail0 = b * ncolent, z0 = 2 * b * ncolent;
    int32_t row = row0;
    for (int32_t y = 1; y <= ncolent; ++y)
        for (int32_t r = 1; r <= b; ++r)
            for (int32_t i = 0; i < 2; ++i) {
                uint8_t* x = canmat.a[++row];
                x[tail0 + (y - 1) * b + r] = 1;
                x[(y - 1) * b + (r - 1 + 1 + i) % b + 1] = 1;
                x[z0 + 1 + i] = 1;
            }
    std::fill(cv.INPinvcolval + tail0 + 1, cv.INPinvcolval + z0 + 1, 1 << 30);
    cv.INPinvcolval[z0 + 1] = cv.INPinvcolval[z0 + 2] = (1 << 30) + 1;
}

}  // namespace

int32_t marked_count(const records::WordMatrix& cwstorew) {
    if (cwstorew.mem != 1) return 0;
    int32_t t = 0;
    for (int32_t r = 1; r <= cwstorew.m; ++r) t += is_marked(cwstorew, r) ? 1 : 0;
    return t;
}

void build_direct_gf2(CodeContext& ctx, ColumnInvariants& cv, linalg::CodewordStore& store, int32_t n) {
    records::CodeMatrix& canmat = ctx.canmat;
    records::WordMatrix& cwstorew = store.cwstorew;
    ctx.transposed = 0;
    clear_values(cv, n);
    cv.n = n;
    const int32_t rows = cwstorew.mem == 1 ? std::max(cwstorew.m, 0) : 0;
    canmat = records::make_code_matrix(canmat, rows, n, 2);
    canmat.m = 0;
    canmat.n = n;
    int32_t* val = cv.INPinvcolval;
    for (int32_t r = 1; r <= rows; ++r) {
        if (!is_marked(cwstorew, r)) continue;
        const int32_t i = ++canmat.m;
        const int32_t value = codeword_value(cwstorew.a[r]);
        const uint64_t* A = cwstorew.a[r];
        uint8_t* out = canmat.a[i];
        for (int32_t j = 1; j <= n; ++j) {
            const uint8_t e = (A[word_of(j)] & bit_of(j)) != 0 ? 1 : 0;
            out[j] = e;
            if (e) val[j] += value;
        }
    }
}

void build_compact_gf2(CodeContext& ctx, ColumnInvariants& cv, linalg::CodewordStore& store, int32_t n) {
    records::WordMatrix& cwstorew = store.cwstorew;
    const int32_t t = marked_count(cwstorew);
    if (t >= n) {
        build_direct_gf2(ctx, cv, store, n);
        return;
    }
    records::CodeMatrix& canmat = ctx.canmat;
    ctx.transposed = 1;
    clear_values(cv, t);
    cv.n = t;
    canmat = records::make_code_matrix(canmat, n, t, 2);
    int32_t* val = cv.INPinvcolval;
    uint8_t** out = canmat.a;
    int32_t s = 0;
    for (int32_t r = 1; r <= cwstorew.m; ++r) {
        if (!is_marked(cwstorew, r)) continue;
        ++s;
        const int32_t value = codeword_value(cwstorew.a[r]);
        const uint64_t* A = cwstorew.a[r];
        for (int32_t j = 1; j <= n; ++j) {
            const uint8_t e = (A[word_of(j)] & bit_of(j)) != 0 ? 1 : 0;
            out[j][s] = e;
            if (e) val[s] += value;
        }
    }
}

void decode_marked(CodeContext& ctx, linalg::CodewordStore& store, int32_t n, int32_t q) {
    records::WordMatrix& cwstorew = store.cwstorew;
    records::CodeMatrix& dmatq = store.dmatq;
    ctx.transposed = 0;
    const int32_t rows = cwstorew.mem == 1 ? std::max(cwstorew.m, 0) : 0;
    dmatq = records::make_code_matrix(dmatq, rows, n, q);
    int32_t t = 0;
    for (int32_t r = 1; r <= rows; ++r) {
        if (!is_marked(cwstorew, r)) continue;
        ++t;
        for (int32_t j = 1; j <= n; ++j) dmatq.a[t][j] = static_cast<uint8_t>(packed_element(cwstorew, r, j, q));
    }
    dmatq.m = t;
}

void build_gadget(CodeContext& ctx, ColumnInvariants& cv, linalg::CodewordStore& store, int32_t n, int32_t q) {
    records::CodeMatrix& canmat = ctx.canmat;
    records::CodeMatrix& dmatq = store.dmatq;
    const int32_t m = std::max(dmatq.m, 0);
    const int32_t b = q - 1, W = 2 * b;
    const int32_t f = frobenius_columns(q);
    ctx.transposed = 0;
    size_canmat(canmat, (m + 2 * n) * b + n * b * f, n * W + f, q);
    clear_values_and_points(cv, n * W + f);
    one_hot_rows(canmat, dmatq, m, n, q, W, b, false);
    gadget_blocks(canmat, n, q, m * b, false);
    if (f) frobenius_ties(canmat, cv, n, q, (m + 2 * n) * b, W, b, true, n * W);
}

void build_compact_blocks(CodeContext& ctx, ColumnInvariants& cv, linalg::CodewordStore& store, int32_t n, int32_t q) {
    records::CodeMatrix& canmat = ctx.canmat;
    records::WordMatrix& cwstorew = store.cwstorew;
    const int32_t b = q - 1;
    const int32_t t = marked_count(cwstorew);
    const bool cwcols = t < n;
    ctx.transposed = cwcols ? 1 : 0;
    const int32_t nrowent = cwcols ? n : t, ncolent = cwcols ? t : n;
    // GF(4): the 3x3 blocks admit the field automorphism block by block;
    // tail columns and two shared columns make all blocks take it together.
    const int32_t extra = q == 4 ? b * ncolent + 2 : 0;
    cv.n = b * ncolent + extra;
    clear_values(cv, b * ncolent + extra);
    size_canmat(canmat, b * nrowent + ncolent + (q == 4 ? 2 * b * ncolent : 0), b * ncolent + extra, q);
    int32_t* val = cv.INPinvcolval;
    int32_t s = 0;
    for (int32_t r = 1; r <= cwstorew.m; ++r) {
        if (!is_marked(cwstorew, r)) continue;
        ++s;
        const int32_t value = codeword_value(cwstorew.a[r]);
        for (int32_t j = 1; j <= n; ++j) {
            const int32_t a = packed_element(cwstorew, r, j, q);
            if (a == 0) continue;
            const int32_t x = cwcols ? j : s, y = cwcols ? s : j;
            for (int32_t rr = 0; rr < b; ++rr)
                for (int32_t cc = 0; cc < b; ++cc)
                    canmat.a[b * (x - 1) + 1 + rr][b * (y - 1) + 1 + cc] = pattern(q, a, rr, cc);
            for (int32_t cc = 1; cc <= b; ++cc) val[b * (y - 1) + cc] += value;
        }
    }
    // The value of a block's first column is copied into its other columns;
    // the sums above are equal by construction.
    for (int32_t y = 1; y <= ncolent; ++y) {
        uint8_t* tie = canmat.a[b * nrowent + y];
        for (int32_t cc = 1; cc <= b; ++cc) tie[b * (y - 1) + cc] = 1;
    }
    if (q == 4) orientation_ties(canmat, cv, ncolent, b * nrowent + ncolent);
}

void build_compact_gadget(CodeContext& ctx, ColumnInvariants& cv, linalg::CodewordStore& store, int32_t n, int32_t q) {
    records::CodeMatrix& dmatq = store.dmatq;
    const int32_t m = std::max(dmatq.m, 0);
    if (m > n) {
        build_gadget(ctx, cv, store, n, q);
        return;
    }
    records::CodeMatrix& canmat = ctx.canmat;
    const int32_t b = q - 1, W = 2 * b;
    ctx.transposed = 1;
    clear_values(cv, W * n);
    size_canmat(canmat, (2 * m + n) * b, m * W, q);
    cv.n = m * W;
    one_hot_rows(canmat, dmatq, n, m, q, W, b, true);
    gadget_blocks(canmat, m, q, n * b, false);
}

void build_compact_half_gadget(CodeContext& ctx, ColumnInvariants& cv, linalg::CodewordStore& store, int32_t n, int32_t q) {
    records::CodeMatrix& canmat = ctx.canmat;
    records::CodeMatrix& dmatq = store.dmatq;
    const int32_t m = std::max(dmatq.m, 0);
    const int32_t b = q - 1;
    const int32_t f = frobenius_columns(q);
    const bool cwcols = m <= n;
    const int32_t nrowent = cwcols ? n : m, ncolent = cwcols ? m : n;
    ctx.transposed = cwcols ? 1 : 0;
    size_canmat(canmat, (nrowent + 2 * ncolent) * b + ncolent * b * f, ncolent * b + f, q);
    clear_values_and_points(cv, ncolent * b + f);
    one_hot_rows(canmat, dmatq, nrowent, ncolent, q, b, 0, cwcols);
    gadget_blocks(canmat, ncolent, q, nrowent * b, true);
    if (f) frobenius_ties(canmat, cv, ncolent, q, (nrowent + 2 * ncolent) * b, b, 0, false, ncolent * b);
}

}  // namespace invariants
