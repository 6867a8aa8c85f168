// Column invariants of the canonical-form input and the colouring made from
// them.  The matrix builders leave one value per column of a context's
// `canmat` in ColumnInvariants::INPinvcolval[1..n]; the functions here turn
// those values into the ordered colour table ctx.colourtab (row 0, entries
// 1..n, colours from 1) and set ctx.havecolours.  Columns of different
// colours are never mapped onto each other by the canonical form, so the
// values must be invariants.
//
//  finish_column_values(ctx, cols, q)  after a build: colours when some value
//                          is positive, else every value becomes 1 and no
//                          colouring is handed on (havecolours = 0).
//  colour_columns(ctx, cols, q)  n from ctx.canmat, q the field the colour
//                          table carries; sorts,
//                          colours, fills ctx.colourtab, havecolours = 1.
//  sort_columns(cols)      perm[1..n] = columns in ascending order of value,
//                          equal values in ascending column order.
//  make_colours(cols, colourtab)  colour[j] = number of distinct values <=
//                          value of column j; copied into colourtab row 0.
//  codeword_value(rowA)    value of a stored packed codeword: (class
//                          invariant + 10 * weight) mod 1111.
//  write_packed_list(...)  rows 1..m of a packed codeword list over GF(2),
//                          GF(3) or GF(4) as one record of a code file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "invariants/code_context.h"
#include "records/int_matrix.h"
#include "records/word_matrix.h"

namespace invariants {

// Capacity of every array of ColumnInvariants: column and point numbers stay below it.
inline constexpr int32_t MAXH = 1310720;

struct ColumnInvariants {
    int32_t n = 0;                // columns being coloured
    int32_t q = 0;                // field size of the current code
    int32_t INPinvcolval[MAXH];   // value of column j
    int32_t ptmult[MAXH];         // geometry: multiplicity of the t-th distinct point
    int32_t ptindex[MAXH];        // geometry: point number of the t-th distinct point
    int32_t perm[MAXH];           // columns in ascending order of value
    int32_t colour[MAXH];         // colour of column j
    int32_t ptlabel[MAXH];        // geometry: label of the t-th distinct point

    ColumnInvariants() = default;
    ColumnInvariants(const ColumnInvariants&) = delete;
    ColumnInvariants& operator=(const ColumnInvariants&) = delete;
};

// One worker's column arrays (a member of its Engine): made, zero-filled,
// at the first use (their pages are taken from the system only as they are
// written) and kept for the worker's later codes.  Too large for the stack
// and for a thread's own variables, so the record holds only a pointer.
struct ColumnWork {
    ColumnInvariants* rec = nullptr;

    ColumnWork() = default;
    ColumnWork(const ColumnWork&) = delete;
    ColumnWork& operator=(const ColumnWork&) = delete;
    ~ColumnWork();

    ColumnInvariants& get() {
        if (rec == nullptr) [[unlikely]]
            make();
        return *rec;
    }
    void make();
};

void finish_column_values(CodeContext& ctx, ColumnInvariants& cols, int32_t q);
void colour_columns(CodeContext& ctx, ColumnInvariants& cols, int32_t q);
void sort_columns(ColumnInvariants& cols);
void make_colours(ColumnInvariants& cols, records::IntMatrix& colourtab);

// rowA points at word 0 of the codeword's plane-A row (word 0 = weight,
// word -1 = class invariant).
int32_t codeword_value(const uint64_t* rowA);

void write_packed_list(std::FILE* file, const records::WordMatrix& list, int32_t m, int32_t n,
                       int32_t q, int32_t num);

}  // namespace invariants
