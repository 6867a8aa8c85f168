#include "canon/projective_points.h"

#include <climits>

#include "records/code_file.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace canon {

int64_t pg_count(int32_t q, int32_t k, int64_t cap) {
    if (k < 1) return 0;
    // P = 1 + q + ... + q^(k-1), summed while it stays within cap; a term
    // is at most (cap + 1) * q, which fits for cap < 2^56 and q <= 64.
    int64_t sum = 0;
    int64_t term = 1;
    for (int32_t i = 0; i < k; ++i) {
        sum += term;
        if (sum > cap) return cap + 1;
        term *= q;
        if (term > cap) term = cap + 1;  // the next addition goes over cap
    }
    return sum;
}

namespace {

// Column j of M set to point j; rows of M are 1..k.
void write_point(const records::Field& F, records::CodeMatrix& M, int32_t k, int32_t j) {
    const int32_t q = F.q;
    const uint64_t* const qpow = F.QPOW;
    for (int32_t r = 1; r <= k; ++r) M.a[r][j] = 0;
    // i = number of coordinates below the leading 1; v = 1..q^i its rank
    // among the points led by row k - i.
    uint64_t v = static_cast<uint64_t>(j);
    int32_t i = 0;
    while (v > qpow[i]) {
        v -= qpow[i];
        ++i;
        FATAL_IF_TEXT(i >= k, "j>(q^k-1)/(q-1)");
    }
    M.a[k - i][j] = 1;
    uint64_t rest = v - 1;
    for (int32_t r = k; rest > 0; --r) {
        M.a[r][j] = static_cast<uint8_t>(rest % static_cast<uint64_t>(q));
        rest /= static_cast<uint64_t>(q);
    }
}

void check_point_matrix(const records::CodeMatrix& M) {
    FATAL_IF_TEXT(M.mem != 1 || M.a == nullptr, "(1!=M.mem)||(NULL==M.a)");
    FATAL_IF_TEXT(M.m < 1 || M.m > M.capk || M.n > M.capn, "(M.m<1)||(M.m>M.capk)||(M.n>M.capn)");
}

}  // namespace

void pg_point(const records::Field& F, records::CodeMatrix& M, int32_t j) {
    check_point_matrix(M);
    FATAL_IF_TEXT(j < 1 || j > M.n, "(j<1)||(j>M.n)");
    write_point(F, M, M.m, j);
}

void pg_points(const records::Field& F, records::CodeMatrix& M, int32_t q) {
    FATAL_IF_TEXT(q != F.q, "q!=fieldq");
    check_point_matrix(M);
    const int64_t P = pg_count(q, M.m, INT32_MAX);
    FATAL_IF_TEXT(P > M.n, "M.n<(q^k-1)/(q-1)");
    for (int32_t j = 1; j <= static_cast<int32_t>(P); ++j) write_point(F, M, M.m, j);
}

int32_t point_number(const records::Field& F, records::CodeMatrix& M, int32_t c) {
    check_point_matrix(M);
    FATAL_IF_TEXT(c < 1 || c > M.n, "(c<1)||(c>M.n)");
    const int32_t mm = M.m;
    FATAL_IF_TEXT(pg_count(F.q, mm, INT32_MAX) > INT32_MAX, "(q^m-1)/(q-1)>INT_MAX");
    int32_t top = 1;
    while (top <= mm && M.a[top][c] == 0) ++top;
    if (top > mm) return 0;
    if (M.a[top][c] != 1) {
        const int32_t* const muls = F.MULQ[F.INVQ[M.a[top][c]]];
        for (int32_t r = top; r <= mm; ++r) M.a[r][c] = static_cast<uint8_t>(muls[M.a[r][c]]);
    }
    const uint64_t* const qpow = F.QPOW;
    uint64_t number = 1;
    for (int32_t t = 0; t < mm - top; ++t) number += qpow[t];
    for (int32_t r = top + 1; r <= mm; ++r) number += M.a[r][c] * qpow[mm - r];
    return static_cast<int32_t>(number);
}

void simplex_codewords(const records::Field& F, SimplexTable& t, records::CodeMatrix& M, int32_t q, int32_t k, bool dumps) {
    records::CodeMatrix& simplexmat = t.mat;
    if (t.built == 1 && t.q == q && t.k == k && simplexmat.mem != 0) return;
    FATAL_IF_TEXT(q != F.q, "q!=fieldq");
    FATAL_IF_TEXT(k < 1, "k<1");
    // A larger rank has at least 2^51 points: its table cannot be built, so
    // it is refused before the point matrix is made.
    FATAL_IF_TEXT(k - 1 > MDPG, "k-1>MDPG");
    const int64_t count = pg_count(q, k, MAXPG);
    FATAL_IF_TEXT(count > MAXPG, "(q^k-1)/(q-1)>MAXPG");
    const int32_t P = static_cast<int32_t>(count);
    t.built = 0;

    simplexmat = records::make_code_matrix(simplexmat, P, P, 2);
    M = records::make_code_matrix(M, k, P, q);
    pg_points(F, M, q);
    // A diagnostic copy of the point matrix, only when the user asked for
    // the dumps (a run that switches between ranks rebuilds the table at
    // every switch, and the copies would grow without end).  The point matrix
    // belongs to no cover of information sets: the dump shows none.
    if (dumps) records::dump_infosets("RRR", records::CodeRecord{}, M, k, 1);

    // Byte tables of the field: add8[(a << 6) | b] = a + b.
    uint8_t add8[64 * 64];
    for (int32_t a = 0; a < q; ++a)
        for (int32_t b = 0; b < q; ++b) add8[(a << 6) | b] = static_cast<uint8_t>(F.ADDQ[a][b]);

    // Gray-code walk over the coefficient vectors whose last non-zero entry
    // is 1: each step moves one digit a[j] to the next element number
    // modulo q, so each codeword is the previous one plus a multiple of row
    // j of M.  o[j] counts the steps left in the current sweep of digit j,
    // f[] are the focus pointers that pick the digit to move next.
    int32_t a[MDPG + 2];
    int32_t o[MDPG + 2];
    int32_t f[MDPG + 2];
    for (int32_t i = 0; i <= k; ++i) {
        a[i] = 0;
        o[i] = 1;
        f[i] = i + 1;
    }
    uint8_t* const zero = simplexmat.a[0];
    for (int32_t c = 1; c <= P; ++c) zero[c] = 0;
    int32_t j = 1;
    int32_t written = 0;
    for (int32_t row = 1; row <= P; ++row) {
        const int32_t old = a[j];
        a[j] = (old + 1) % q;
        const int32_t delta = F.ADDQ[a[j]][F.NEGQ[old]];
        const uint8_t* prev = simplexmat.a[row - 1];
        uint8_t* cur = simplexmat.a[row];
        const uint8_t* mj = M.a[j];
        if (q == 2) {
            for (int32_t c = 1; c <= P; ++c) cur[c] = static_cast<uint8_t>(prev[c] ^ mj[c]);
        } else if (delta == 1) {
            for (int32_t c = 1; c <= P; ++c) cur[c] = add8[(prev[c] << 6) | mj[c]];
        } else {
            uint8_t scaled[64];
            for (int32_t b = 0; b < q; ++b) scaled[b] = static_cast<uint8_t>(F.MULQ[b][delta]);
            for (int32_t c = 1; c <= P; ++c) cur[c] = add8[(prev[c] << 6) | scaled[mj[c]]];
        }
        written = row;
        f[0] = 1;
        o[j] -= 1;
        if (o[j] == 0) {
            f[j - 1] = f[j];
            f[j] = j + 1;
            o[j] = q - 1;
            j = f[0];
            if (j == k + 1) break;
        } else {
            j = 1;
        }
    }
    // The walk visits exactly P vectors; anything else is a broken table.
    FATAL_IF_TEXT(written != P || j != k + 1, "row!=P");

    M = records::free_code_matrix(M);
    t.built = 1;
    t.q = q;
    t.k = k;
}

}  // namespace canon
