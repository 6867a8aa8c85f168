/*
 * Covers the columns of a code with disjoint information sets and keeps, for each set, a generator
 * matrix that is systematic on it. Sets are first taken greedily: vecrank marks used columns, and
 * each elimination may pivot only on columns still marked 0. Exchanges then move columns from the
 * last set towards the first one of lower rank, recomputing the matrices concerned. Only after
 * that are the matrices packed into bit planes, since an exchange rewrites their rows. The pivot
 * lists in ws.infsettv and the matrices in ws.arrays.mata have to stay in step: row t of a set's
 * matrix has its pivot at entry t of its list.
 */
#include "linalg/information_sets.h"

#include <cstring>

#include "linalg/bit_layout.h"
#include "linalg/codeword_store.h"
#include "linalg/gauss_jordan.h"
#include "linalg/workspace.h"
#include "records/code_file.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "records/matrix_arrays.h"
#include "records/vectors.h"
#include "records/word_matrix.h"

namespace linalg {

namespace {


// The diagnostic dumps of the column exchange go to "RES" in the working
// folder: around every recomputation when the user switched them on
// (records::resdump), otherwise only just before a check of the exchange
// fails, so that normal runs leave no file that grows with every code.
constexpr const char* kDumpPath = "RES";

// Adds f * src to row through the field tables, entry by entry. Callers pass f = -e to cancel an
// entry e against a pivot of 1.
void add_multiple(const records::Field& F, uint8_t* row, const uint8_t* src, int32_t f, int32_t n) {
    // The tables are read once: a byte store may alias anything, so the
    // compiler would otherwise reload them at every entry.
    const int32_t(*add)[65] = F.ADDQ;
    const int32_t* const mulf = F.MULQ[f];
    for (int32_t j = 1; j <= n; ++j) row[j] = static_cast<uint8_t>(add[row[j]][mulf[src[j]]]);
}

// The elimination shared by systematic_form and systematic_form_at; the
// pivot columns of the pivot rows are left in sysPosh[1..rank].
int32_t eliminate_free(Workspace& ws, records::CodeMatrix& dest, const records::CodeMatrix& src, int32_t* sysPos,
                       int32_t* sysPosh) {
    // Pivots are sought only in columns with vecrank 0, so the result is the rank of the code on
    // the free columns, which may be lower than src.k. Rows without a pivot are kept below the
    // pivot rows; they are 0 at every column that was free on entry, hence at all pivots of this
    // set.
    records::CodeRecord& infsettv = ws.infsettv;
    const int32_t n = src.n;
    if (src.k < 1) return 0;
    const records::Field& F = records::field(src.q);
    const int32_t* const neg = F.NEGQ;
    int32_t i = 1, z = 0;
    for (int32_t r = 1; r <= src.k; ++r) {
        uint8_t* row = dest.a[i];
        std::memmove(row + 1, src.a[r] + 1, static_cast<size_t>(n));
        for (int32_t p = 1; p < i; ++p) {
            const int32_t e = row[sysPos[p]];
            if (e != 0) add_multiple(F, row, dest.a[p], neg[e], n);
        }
        // A row that is non-zero only in barred columns counts as having no pivot here, although
        // it is not a zero row.
        int32_t c = 1;
        while (c <= n && (infsettv.vecrank[c] != 0 || row[c] == 0)) ++c;
        if (c > n) {
            // Rows without a pivot fill dest from the bottom while pivot rows grow from the top.
            // With src.k = 3 and only row 1 giving a pivot, row 2 goes to slot 3 and row 3, built
            // in slot 2, goes to slot 2, that is onto itself; hence memmove.
            ++z;
            std::memmove(dest.a[src.k - z + 1] + 1, row + 1, static_cast<size_t>(n));
            continue;
        }
        sysPos[i] = sysPosh[i] = c;
        // The mark is non-zero, so the column is closed to later rows and later sets. With nmark =
        // 3 from a first set of three columns, the next pivots get 4, 5, 6.
        infsettv.vecrank[c] = infsettv.nmark + i;
        const int32_t inv = F.INVQ[row[c]];
        const int32_t* const mulinv = F.MULQ[inv];
        for (int32_t j = 1; j <= n; ++j) row[j] = static_cast<uint8_t>(mulinv[row[j]]);
        for (int32_t p = 1; p < i; ++p) {
            const int32_t e = dest.a[p][c];
            if (e != 0) add_multiple(F, dest.a[p], row, neg[e], n);
        }
        ++i;
    }
    return i - 1;
}

// Selection sort of the pivot rows by pivot column; piv[1..rank] moves along.
void sort_pivot_rows(records::CodeMatrix& dest, int32_t* piv, int32_t rank) {
    // Sorting rows and pivot list together keeps row t paired with piv[t], which the row lookup
    // through incid depends on. Row 0 of dest is the swap buffer, so its contents are lost.
    for (int32_t t = 1; t < rank; ++t) {
        int32_t s = t;
        for (int32_t u = t + 1; u <= rank; ++u)
            if (piv[u] < piv[s]) s = u;
        if (s != t) {
            uint8_t* tmp = dest.a[0];
            const size_t len = static_cast<size_t>(dest.n);
            std::memcpy(tmp + 1, dest.a[t] + 1, len);
            std::memcpy(dest.a[t] + 1, dest.a[s] + 1, len);
            std::memcpy(dest.a[s] + 1, tmp + 1, len);
            const int32_t x = piv[t];
            piv[t] = piv[s];
            piv[s] = x;
        }
    }
}

// Eliminates on the free columns and records the pivots, sorted, as set N. The counts k, b and
// nfull of the record are left to the caller; on rank 0 the list of set N is not touched.
int32_t systematic_form_into(Workspace& ws, records::CodeMatrix& dest, const records::CodeMatrix& src, int32_t N,
                             bool checked) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    int32_t* sysPos = records::alloc_int_vector(src.m > src.k ? src.m : src.k);
    int32_t* sysPosh = records::alloc_int_vector(src.m > src.k ? src.m : src.k);
    FATAL_IF_TEXT(sysPos == nullptr, "NULL == sysPos");
    FATAL_IF_TEXT(sysPosh == nullptr, "NULL == sysPosh");
    const int32_t rank = eliminate_free(ws, dest, src, sysPos, sysPosh);
    if (rank == 0) {
        dest.k = 0;
    } else {
        int32_t* piv = infsettv.a[N];
        for (int32_t i = 1; i <= rank; ++i) {
            // The check comes before the store, so a set number or column out of range stops the
            // run instead of writing outside the list.
            if (checked) {
                const bool bad =
                    (N > infsettv.b) || (sysPosh[i] > mata[1].n) || (sysPosh[i] <= 0) || (i > mata[1].k);
                // The matrix being recomputed, tagged with its set; with the
                // dumps switched on it is in "RES" already.
                if (bad && !ws.dumps) records::dump_infosets(kDumpPath, infsettv, src, src.m, N);
                FATAL_IF_TEXT(bad,
                              "(N > infsettv.b) || (sysPosh[i] > mata[1].n) || (sysPosh[i] <= 0) || "
                              "(i > mata[1].k)");
            }
            piv[i] = sysPosh[i];
        }
        dest.k = rank;
        sort_pivot_rows(dest, piv, rank);
    }
    records::free_int_vector(sysPosh);
    records::free_int_vector(sysPos);
    return rank;
}

// Tabulates which column lies in which set. Rows 1..b hold a 1 at the columns of a set and its
// size in entry 0, row b+1 does the same for uncovered columns, and row 0 gives a column's place t
// in its set, which is also its pivot row. One row 0 is enough because the sets are disjoint. For
// set 2 = {4, 7}, column 7 has incid[2][7] = 1 and incid[0][7] = 2.
void fill_incid(Workspace& ws) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::IntMatrix& incid = ws.incid;
    const int32_t n = infsettv.n, b = infsettv.b;
    incid = records::make_int_matrix(incid, b + 1, n, 0);
    for (int32_t r = 0; r <= b + 1; ++r)
        for (int32_t c = 0; c <= n; ++c) incid.a[r][c] = 0;
    for (int32_t i = 1; i <= b; ++i) {
        incid.a[i][0] = infsettv.k[i];
        for (int32_t t = 1; t <= infsettv.k[i]; ++t) {
            incid.a[i][infsettv.a[i][t]] = 1;
            incid.a[0][infsettv.a[i][t]] = t;
        }
    }
    for (int32_t c = 1; c <= n; ++c) {
        bool inset = false;
        for (int32_t i = 1; i <= b && !inset; ++i) inset = incid.a[i][c] != 0;
        if (!inset) {
            incid.a[b + 1][c] = 1;
            ++incid.a[b + 1][0];
        }
    }
}

// Column c of a full set p whose pivot row is non-zero at j, with c non-zero
// in the first extra row of the first deficient set.  c = 0: none.
void exchange_column(Workspace& ws, int32_t j, int32_t& c, int32_t& p) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    records::IntMatrix& incid = ws.incid;
    const int32_t bk1 = infsettv.nfull + 1;
    FATAL_IF(bk1 > infsettv.b);
    // This extra row is 0 on the set's own columns, so any column c where it is non-zero raises
    // the rank of the set by one. It exists because the set has fewer pivots than the matrix has
    // rows.
    const uint8_t* x = mata[bk1].a[infsettv.k[bk1] + 1];
    for (c = 1; c <= infsettv.n; ++c) {
        if (x[c] == 0) continue;
        // The pivot row of c being non-zero at j means that j can replace c in set p without
        // lowering its rank.
        for (p = 1; p <= infsettv.nfull; ++p)
            if (incid.a[p][c] == 1 && mata[p].a[incid.a[0][c]][j] != 0) return;
    }
    c = 0;
    p = 0;
}

// Recomputes set s on its own columns plus `add`, minus `drop` (0 = none).
int32_t recompute_set(Workspace& ws, int32_t s, int32_t add, int32_t drop, int32_t tagbefore, int32_t tagafter) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    const int32_t n = infsettv.n;
    // Bars all columns, then opens those of the set, so that the elimination can pivot nowhere
    // else. This overwrites the marks of the greedy cover, which is finished by then.
    for (int32_t c = 1; c <= n; ++c) infsettv.vecrank[c] = 1;
    for (int32_t t = 1; t <= infsettv.k[s]; ++t) infsettv.vecrank[infsettv.a[s][t]] = 0;
    if (add > 0) infsettv.vecrank[add] = 0;
    if (drop > 0) infsettv.vecrank[drop] = 1;
    records::CodeMatrix& src = mata[0];
    // The elimination writes into mata[s], so it reads from a copy in mata[0]. That copy also
    // serves as the state before the change in a failure dump.
    for (int32_t r = 1; r <= mata[s].m; ++r)
        std::memcpy(src.a[r] + 1, mata[s].a[r] + 1, static_cast<size_t>(n));
    src.n = n;
    src.q = mata[s].q;
    src.m = mata[s].m;
    src.k = mata[s].m;  // every row takes part, the extra rows included
    if (ws.dumps) records::dump_infosets(kDumpPath, infsettv, mata[s], mata[s].m, tagbefore);
    // Replaces the matrix and pivot list of set s, while infsettv.k[s] keeps the old rank so that
    // the caller can compare before updating it.
    const int32_t nk = systematic_form_at(ws, mata[s], src, s);
    if (ws.dumps) records::dump_infosets(kDumpPath, infsettv, mata[s], mata[s].m, tagafter);
    return nk;
}

// Just before a failing rank check of set s: its matrix before (the copy in
// mata[0]) and after the recomputation, as the switched-on dumps show them.
void dump_failed_set(Workspace& ws, int32_t s, int32_t tagbefore, int32_t tagafter) {
    records::CodeMatrix*& mata = ws.arrays.mata;
    if (ws.dumps) return;
    records::dump_infosets(kDumpPath, ws.infsettv, mata[0], mata[0].m, tagbefore);
    records::dump_infosets(kDumpPath, ws.infsettv, mata[s], mata[s].m, tagafter);
}

// Performs one exchange: j goes from the last set to a full set p, and c from p to the first
// deficient set. The sets stay disjoint and cover the same columns. Sizes 4, 3, 3 become 4, 4, 2.
// Returns false when a column is uncovered or no pair fits.
bool infosets_exchange(Workspace& ws) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::IntMatrix& incid = ws.incid;
    fill_incid(ws);
    const int32_t b = infsettv.b;
    if (incid.a[b + 1][0] != 0) return false;
    const int32_t bk1 = infsettv.nfull + 1;
    for (int32_t j = 1; j <= infsettv.n; ++j) {
        if (incid.a[b][j] != 1) continue;
        int32_t c = 0, p = 0;
        exchange_column(ws, j, c, p);
        if (c == 0) continue;
        // Set p takes j for c and has to keep full rank.
        int32_t nk = recompute_set(ws, p, j, c, 11, 31);
        if (nk != infsettv.k[1]) dump_failed_set(ws, p, 11, 31);
        FATAL_IF(nk != (infsettv.k[1]));
        // Set bk1 gains c.
        nk = recompute_set(ws, bk1, c, 0, 11, 31);
        if (nk != infsettv.k[bk1] + 1) dump_failed_set(ws, bk1, 11, 31);
        FATAL_IF(nk != (infsettv.k[bk1] + 1));
        infsettv.k[bk1] = nk;
        // Once set bk1 is full, the next call works on the set after it.
        if (nk == infsettv.k[1]) ++infsettv.nfull;
        // The last set loses j.
        if (infsettv.k[b] < 2) {
            infsettv.b = b - 1;
        } else {
            nk = recompute_set(ws, b, 0, j, 33, 66);
            if (nk != infsettv.k[b] - 1) dump_failed_set(ws, b, 33, 66);
            // The condition text names bk1, the check compares with the old
            // rank of the last set itself.
            FATAL_IF_TEXT(nk != (infsettv.k[b] - 1), "nk != (infsettv.k[bk1] - 1)");
            infsettv.k[b] = nk;
        }
        // Stops after one exchange because incid no longer matches the sets; the next call
        // rebuilds it.
        return true;
    }
    return false;
}

}  // namespace

// Writes into the slot after the current sets. The caller raises b only if the rank is non-zero,
// and the range check is off because N is still above b here.
int32_t systematic_form(Workspace& ws, records::CodeMatrix& dest, const records::CodeMatrix& src) {
    records::CodeRecord& infsettv = ws.infsettv;
    return systematic_form_into(ws, dest, src, infsettv.b + 1, false);
}

int32_t systematic_form_at(Workspace& ws, records::CodeMatrix& dest, const records::CodeMatrix& src, int32_t N) {
    return systematic_form_into(ws, dest, src, N, true);
}

// Packs all m rows of set i, extra rows included; fields above GF(4) have no packed form and are
// skipped.
void infoset_pack(Workspace& ws, int32_t i) {
    records::CodeMatrix*& mata = ws.arrays.mata;
    const int32_t q = mata[i].q;
    if (q < 2 || q > 4) return;
    const int32_t n = mata[i].n;
    const int32_t W = packed_words(n);
    if (q == 2) ws.store.cwstorew = records::make_word_matrix(ws.store.cwstorew, mata[i].m, W, q);
    records::WordMatrix& w = ws.arrays.mataw[i];
    for (int32_t r = 1; r <= mata[i].m; ++r) {
        uint64_t* A = w.a[r];
        uint64_t* B = w.b[r];
        for (int32_t t = 1; t <= W; ++t) A[t] = B[t] = 0;
        const uint8_t* row = mata[i].a[r];
        for (int32_t c = 1; c <= n; ++c) {
            // Column c is bit (c-1) % 64 of word (c-1) / 64 + 1: column 64 is bit 63 of word 1,
            // column 65 is bit 0 of word 2.
            const uint64_t bit = uint64_t{1} << ((c - 1) % 64);
            const int32_t wd = (c - 1) / 64 + 1;
            const int32_t e = row[c];
            if (q == 2) {
                if (e == 1) A[wd] |= bit;
            } else if (q == 4) {
                // An element of GF(4) is split into its low bit in plane a and its high bit in
                // plane b, so 2 sets only b and 3 sets both.
                if (e & 1) A[wd] |= bit;
                if (e & 2) B[wd] |= bit;
            } else {
                // Over GF(3) a 0 sets both planes, 1 only plane a and 2 only plane b.
                if (e != 2) A[wd] |= bit;
                if (e != 1) B[wd] |= bit;
            }
        }
    }
    w.m = mata[i].m;
}

// Rules out cases where no exchange can help: all sets full with no column left, or one deficient
// set holding all the remaining columns. With k1 = 4 and n = 10, sizes 4, 4, 2 stop here since 2 *
// 4 + 2 = 10, while 4, 3, 3 go on since 4 + 3 = 7. Needs k1 > 0.
bool infosets_improve(Workspace& ws) {
    records::CodeRecord& infsettv = ws.infsettv;
    const int32_t n = infsettv.n, k1 = infsettv.k[1];
    const int32_t b = infsettv.b, nfull = infsettv.nfull;
    if (n % k1 == 0 && nfull == b) return false;
    if (nfull < b && n == nfull * k1 + infsettv.k[nfull + 1]) return false;
    return infosets_exchange(ws);
}

void infosets(Workspace& ws, const records::CodeMatrix& genmat, bool packedmode, bool keepcw) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    FATAL_IF(genmat.m!=genmat.k);
    const int32_t n = genmat.n, q = genmat.q;
    const bool packed = packedmode && q < 5;
    if (keepcw) size_codeword_store(ws.store, genmat.m, n, q, packed);
    records::CodeMatrix& gencopy = ws.gencopy;
    echelon_copy(gencopy, genmat);
    // A code of rank 0 still gets records of its length and field with no
    // set, so that the readers after the cover (the matrix builds, the
    // report) see this code and not the previous one.
    const int32_t rows = gencopy.k > 0 ? gencopy.k : 1;
    infsettv = records::make_code_record(infsettv, rows, n, 0);
    const int32_t maxsets = infsettv.maxsets;
    records::make_mata(ws.arrays, rows, n, q, maxsets);
    if (packed) records::make_mataw(ws.arrays, rows, packed_words(n), q, maxsets);
    infsettv.b = 0;
    infsettv.nmark = 0;
    infsettv.nfull = 0;
    for (int32_t c = 1; c <= n; ++c) infsettv.vecrank[c] = 0;
    const int32_t r = systematic_form(ws, mata[1], gencopy);
    // Every matrix keeps r rows whatever the rank of its set, so that the extra rows take part in
    // recomputation and packing.
    for (int32_t i = 1; i <= maxsets - 1; ++i) mata[i].m = r;
    if (r > 0) {
        infsettv.nmark = r;
        infsettv.b = 1;
        infsettv.k[1] = r;
        infsettv.nfull = 1;
        while (infsettv.b < maxsets - 2) {
            // Set 1's matrix generates the whole code, so each pass restarts from it and takes
            // pivots in the columns still free. Rank 0 means the code is zero on all of them, and
            // the cover ends.
            const int32_t r2 = systematic_form(ws, mata[infsettv.b + 1], mata[1]);
            if (r2 < 1) break;
            ++infsettv.b;
            infsettv.k[infsettv.b] = r2;
            infsettv.nmark += r2;
            if (r2 == r) ++infsettv.nfull;
        }
        // Each successful exchange takes a column from the last set, so the loop comes to an end.
        while (infosets_improve(ws)) {
        }
    }
    if (packed)
        for (int32_t i = 1; i <= infsettv.b; ++i) infoset_pack(ws, i);
}

void infosets_single(Workspace& ws, const records::CodeMatrix& genmat, bool packedmode, bool keepcw) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    const int32_t n = genmat.n, q = genmat.q;
    const bool packed = packedmode && q < 5;
    if (keepcw) {
        // Adds 1 + q + ... + q^(k-1), the number of non-zero codewords up to scalar multiples. For
        // q = 3 and k = 3 this is 1 + 3 + 9 = 13.
        uint64_t rows = 0, pw = 1;
        for (int32_t t = 0; t < genmat.k; ++t) {
            rows += pw;
            pw *= static_cast<uint64_t>(q);
        }
        size_codeword_store(ws.store, static_cast<int32_t>(rows), n, q, packed);
    }
    infsettv = records::make_code_record(infsettv, genmat.k > 0 ? genmat.k : 1, n, 3);
    records::make_mata(ws.arrays, genmat.k > 0 ? genmat.k : 1, n, q, 3);
    if (packed) records::make_mataw(ws.arrays, genmat.k > 0 ? genmat.k : 1, packed_words(n), q, 3);
    // With b = 0 systematic_form writes to set 1. Unlike in infosets, b and nfull stay 0
    // afterwards, and only k[1] tells the size of the set.
    infsettv.b = 0;
    infsettv.nmark = 0;
    infsettv.nfull = 0;
    for (int32_t c = 1; c <= n; ++c) infsettv.vecrank[c] = 0;
    const int32_t r = systematic_form(ws, mata[1], genmat);
    infsettv.lcv[1] = r;
    infsettv.k[1] = r;
    // Set before packing, which takes its row count from m.
    mata[1].m = r;
    if (packed) infoset_pack(ws, 1);
}

}  // namespace linalg
