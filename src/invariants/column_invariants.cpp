#include "invariants/column_invariants.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "invariants/canon_input.h"
#include "linalg/bit_layout.h"
#include "records/fatal.h"
#include "records/global_tables.h"
#include "records/int_matrix.h"
#include "records/matrix_arrays.h"

namespace invariants {

void ColumnWork::make() {
    void* p = std::calloc(1, sizeof(ColumnInvariants));
    records::check(p == nullptr, "calloc(ColumnInvariants)==NULL");
    rec = new (p) ColumnInvariants;  // the arrays keep calloc's zeros
}

ColumnWork::~ColumnWork() {
    if (rec == nullptr) return;
    rec->~ColumnInvariants();
    std::free(rec);
    rec = nullptr;
}

namespace {

// Every array of ColumnInvariants holds MAXH entries, index 0 unused: a column count
// of MAXH or more would run past them.
void check_column_count(int32_t n) { FATAL_IF_TEXT(n > MAXH - 1, "(MAXH-1)<nn"); }

}  // namespace

void finish_column_values(CodeContext& ctx, ColumnInvariants& cols, int32_t q) {
    const int32_t n = std::max(ctx.canmat.n, 0);
    ctx.havecolours = 0;
    if (n < 1) return;
    check_column_count(n);
    int32_t mx = 0;
    for (int32_t j = 1; j <= n; ++j) mx = std::max(mx, cols.INPinvcolval[j]);
    if (mx != 0) {
        colour_columns(ctx, cols, q);
        ctx.havecolours = 1;
        return;
    }
    std::fill(cols.INPinvcolval + 1, cols.INPinvcolval + n + 1, 1);
}

void colour_columns(CodeContext& ctx, ColumnInvariants& cols, int32_t q) {
    cols.n = std::max(ctx.canmat.n, 0);
    cols.q = q;
    sort_columns(cols);
    make_colours(cols, ctx.colourtab);
    ctx.havecolours = 1;
}

void sort_columns(ColumnInvariants& cols) {
    const int32_t n = std::max(cols.n, 0);
    check_column_count(n);
    for (int32_t i = 0; i <= n; ++i) cols.perm[i] = i;
    // A stable sort gives exactly the order of an insertion sort that moves
    // an element left only past strictly larger values.
    const int32_t* val = cols.INPinvcolval;
    std::stable_sort(cols.perm + 1, cols.perm + n + 1, [val](int32_t x, int32_t y) { return val[x] < val[y]; });
}

void make_colours(ColumnInvariants& cols, records::IntMatrix& colourtab) {
    const int32_t n = std::max(cols.n, 0);
    check_column_count(n);
    const int32_t* val = cols.INPinvcolval;
    const int32_t* perm = cols.perm;
    int32_t* colour = cols.colour;
    if (n >= 1) {
        colour[perm[1]] = 1;
        for (int32_t i = 2; i <= n; ++i)
            colour[perm[i]] = colour[perm[i - 1]] + (val[perm[i]] == val[perm[i - 1]] ? 0 : 1);
    }
    colourtab = records::make_int_matrix(colourtab, 1, n, cols.q);
    std::copy(colour + 1, colour + n + 1, colourtab.a[0] + 1);
}

int32_t codeword_value(const uint64_t* rowA) {
    return static_cast<int32_t>((rowA[-1] + 10 * rowA[0]) % 1111);
}

void write_packed_list(std::FILE* file, const records::WordMatrix& list, int32_t m, int32_t n,
                       int32_t q, int32_t num) {
    if (q < 2 || q > 4) return;
    // Rows that the list does not hold are not written (a caller's row count
    // never exceeds them; the header then gives the rows really written).
    const int32_t avail = list.mem == 1 ? list.capk : 0;
    m = std::clamp(m, 0, avail);
    n = std::max(n, 0);
    std::fprintf(file, "\n");
    std::fprintf(file, q == 2 ? "? %d %d 2 %d  \n" : q == 3 ? "? %d %d 3 %d  \n" : "? %d %d 4 %d  \n", m, n,
                 num);
    // Entries by (A, B) bit pair: index A + 2 * B.
    static constexpr char kQ2[4] = {'0', '1', '0', '1'};
    static constexpr char kQ3[4] = {'5', '1', '2', '0'};
    static constexpr char kQ4[4] = {'0', '1', '2', '3'};
    const char* digit = q == 2 ? kQ2 : q == 3 ? kQ3 : kQ4;
    std::string line(static_cast<size_t>(n) + 1, '\n');
    for (int32_t r = 1; r <= m; ++r) {
        const uint64_t* A = list.a[r];
        const uint64_t* B = list.b[r];
        for (int32_t j = 1; j <= n; ++j) {
            const int32_t w = linalg::coordword[j];
            const uint64_t bit = records::BIT64[linalg::coordbit[j]];
            const int32_t a = (A[w] & bit) != 0;
            const int32_t b = q != 2 && (B[w] & bit) != 0;
            line[static_cast<size_t>(j - 1)] = digit[a + 2 * b];
        }
        std::fwrite(line.data(), 1, line.size(), file);
    }
}

}  // namespace invariants
