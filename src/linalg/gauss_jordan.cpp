/*
 * Brings a matrix over GF(q) to reduced echelon form by taking its rows one at a time, and derives
 * from it a systematic generator or a generator of the dual. Both are read off the echelon rows
 * through the pivot list that the elimination fills, so the elimination has to run first. Rows and
 * columns count from 1. The two generator functions keep their echelon form in a shared workspace
 * matrix, which the next such call overwrites.
 */
#include "linalg/gauss_jordan.h"

#include <cstring>

#include "linalg/workspace.h"
#include "records/field_tables.h"
#include "records/vectors.h"

namespace linalg {

namespace {

// row[j] += f * src[j] for j = 1..n
void add_multiple(const records::Field& F, uint8_t* row, const uint8_t* src, int32_t f, int32_t n) {
    // The tables are read once: a byte store may alias anything, so the
    // compiler would otherwise reload them at every entry.
    const int32_t(*add)[65] = F.ADDQ;
    const int32_t* const mulf = F.MULQ[f];
    for (int32_t j = 1; j <= n; ++j) row[j] = static_cast<uint8_t>(add[row[j]][mulf[src[j]]]);
}

// Echelon form of M into E; pivot[1..rank] receives the pivot columns.
int32_t eliminate(records::CodeMatrix& E, const records::CodeMatrix& M, int32_t* pivot,
                  int32_t* dep) {
    const int32_t n = M.n;
    const records::Field& F = records::field(M.q);
    const int32_t* const neg = F.NEGQ;
    int32_t r = 1, nd = 0;
    for (int32_t i = 1; i <= M.m; ++i) {
        // The candidate is built in slot r, right after the accepted rows. A dependent row leaves
        // r unchanged, so the next input row overwrites it.
        uint8_t* row = E.a[r];
        std::memcpy(row + 1, M.a[i] + 1, static_cast<size_t>(n));
        for (int32_t t = 1; t < r; ++t) {
            // Accepted rows are 1 at their own pivot and 0 at the others, so adding -e times row t
            // clears this entry without disturbing the pivots cleared before.
            const int32_t e = row[pivot[t]];
            if (e != 0) add_multiple(F, row, E.a[t], neg[e], n);
        }
        int32_t c = 1;
        while (c <= n && row[c] == 0) ++c;
        if (c > n) {
            dep[++nd] = i;
            continue;
        }
        pivot[r] = c;
        // Scaling makes the pivot 1, which the later eliminations count on. Over GF(3) a leading 2
        // has inverse 2, and 2 * 2 = 4 = 1.
        const int32_t inv = F.INVQ[row[c]];
        const int32_t* const mulinv = F.MULQ[inv];
        for (int32_t j = 1; j <= n; ++j) row[j] = static_cast<uint8_t>(mulinv[row[j]]);
        // The new row is already 0 at the earlier pivots, so clearing column c in the rows above
        // keeps those unit columns intact.
        for (int32_t t = 1; t < r; ++t) {
            const int32_t e = E.a[t][c];
            if (e != 0) add_multiple(F, E.a[t], row, neg[e], n);
        }
        ++r;
    }
    const int32_t rank = r - 1;
    // Copied only now because the slot after the accepted rows served as candidate space during
    // the loop. As rank + nd = M.m, these rows exactly fill up E.
    for (int32_t t = 1; t <= nd; ++t)
        std::memcpy(E.a[rank + t] + 1, M.a[dep[t]] + 1, static_cast<size_t>(n));
    E.k = rank;
    E.q = M.q;
    return rank;
}

// Marks the pivot columns: ispiv[c] = 1.
void mark_pivots(int32_t* ispiv, const int32_t* pivot, int32_t rank, int32_t n) {
    for (int32_t c = 0; c <= n; ++c) ispiv[c] = 0;
    for (int32_t t = 1; t <= rank; ++t) ispiv[pivot[t]] = 1;
}

void build_systematic(records::CodeMatrix& D, const records::CodeMatrix& E, const int32_t* pivot,
                      int32_t* ispiv, int32_t rank, int32_t n) {
    D.k = rank;
    mark_pivots(ispiv, pivot, rank, n);
    // Pivot columns go to the front in row order, which gives the identity block. With n = 5 and
    // pivots 3, 1 the columns of D are columns 3, 1, 2, 4, 5 of E.
    for (int32_t t = 1; t <= rank; ++t)
        for (int32_t r = 1; r <= rank; ++r) D.a[r][t] = E.a[r][pivot[t]];
    int32_t col = rank;
    for (int32_t c = 1; c <= n; ++c) {
        if (ispiv[c]) continue;
        ++col;
        for (int32_t r = 1; r <= rank; ++r) D.a[r][col] = E.a[r][c];
    }
}

// Each free column f gives one row: 1 at f, 0 at the other free columns and -E[t][f] at pivot t,
// so the product with echelon row t cancels. Over GF(3), E = (1 2 0) gives (1 1 0) for f = 2, and
// 1 * 1 + 2 * 1 = 3 = 0.
void build_dual(records::CodeMatrix& D, const records::CodeMatrix& E, const int32_t* pivot,
                int32_t* ispiv, int32_t rank, int32_t n) {
    mark_pivots(ispiv, pivot, rank, n);
    // The tables only when there is a pivot row to negate (E.q is M.q).
    const int32_t* const neg = rank > 0 ? records::field(E.q).NEGQ : nullptr;
    int32_t s = 0;
    for (int32_t f = 1; f <= n; ++f) {
        if (ispiv[f]) continue;
        ++s;
        for (int32_t c = 1; c <= n; ++c)
            if (!ispiv[c]) D.a[s][c] = 0;
        D.a[s][f] = 1;
        for (int32_t t = 1; t <= rank; ++t) D.a[s][pivot[t]] = static_cast<uint8_t>(neg[E.a[t][f]]);
    }
    D.k = n - rank;
}

}  // namespace

int32_t echelon(records::CodeMatrix& E, const records::CodeMatrix& M, records::CodeMatrix* D,
                int32_t mode) {
    const int32_t n = M.n;
    int32_t* pivot = records::alloc_int_vector(M.m > 0 ? M.m : 1);
    int32_t* dep = records::alloc_int_vector(M.m > 0 ? M.m : 1);
    int32_t rank = 0;
    // Without rows there is no pivot and the rank is 0; mode 3 then yields the n x n identity.
    if (M.m < 1) {
        E.k = 0;
        E.q = M.q;
    } else {
        rank = eliminate(E, M, pivot, dep);
    }
    if ((mode == 1 || mode == 3) && D != nullptr) {
        int32_t* ispiv = records::alloc_int_vector(n);
        if (mode == 1) {
            if (D->mem == 0 || D->capk < rank || D->capn < n)
                *D = records::make_code_matrix(*D, rank > M.m ? rank : M.m, n, M.q);
            build_systematic(*D, E, pivot, ispiv, rank, n);
        } else {
            // The dual of the row space has n - rank rows, also when M has
            // dependent rows: size D for them so that no row lies outside it.
            *D = records::make_code_matrix(*D, n - rank, n, M.q);
            build_dual(*D, E, pivot, ispiv, rank, n);
        }
        records::free_int_vector(ispiv);
    }
    records::free_int_vector(dep);
    records::free_int_vector(pivot);
    return rank;
}

int32_t echelon_copy(records::CodeMatrix& E, const records::CodeMatrix& M) {
    E = records::make_code_matrix(E, M.m, M.n, M.q);
    return echelon(E, M, nullptr, 0);
}

// M has to be a matrix other than ws.gencopy, which is resized before M is read and then receives
// the echelon rows.
int32_t systematic_generator(Workspace& ws, records::CodeMatrix& D, const records::CodeMatrix& M) {
    records::CodeMatrix& gencopy = ws.gencopy;
    gencopy = records::make_code_matrix(gencopy, M.m, M.n, M.q);
    D = records::make_code_matrix(D, M.m, M.n, M.q);
    return echelon(gencopy, M, &D, 1);
}

int32_t dual_generator(Workspace& ws, records::CodeMatrix& D, const records::CodeMatrix& M) {
    records::CodeMatrix& gencopy = ws.gencopy;
    gencopy = records::make_code_matrix(gencopy, M.m, M.n, M.q);
    return echelon(gencopy, M, &D, 3);
}

}  // namespace linalg
