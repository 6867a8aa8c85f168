// Column invariants of the canonical-form input and the colouring made from
// them.  The matrix builders leave one value per column of `canmat` in
// invcolv().INPinvcolval[1..n]; the functions here turn those values into the
// ordered colour table invariants::colourtab (row 0, entries 1..n, colours from 1)
// and set invariants::havecolours.  Columns of different colours are never mapped
// onto each other by the canonical form, so the values must be invariants.
//
//  finish_column_values()  after a build: colours when some value is
//                          positive, else every value becomes 1 and no
//                          colouring is handed on (havecolours = 0).
//  colour_columns()        n from canmat, q from mata[1]; sorts, colours,
//                          fills colourtab, havecolours = 1.
//  sort_columns()          perm[1..n] = columns in ascending order of value,
//                          equal values in ascending column order.
//  make_colours()          colour[j] = number of distinct values <= value of
//                          column j; copied into colourtab row 0.
//  codeword_value(rowA)    value of a stored packed codeword: (class
//                          invariant + 10 * weight) mod 1111.
//  write_packed_list(...)  rows 1..m of a packed codeword list over GF(2),
//                          GF(3) or GF(4) as one record of a code file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "records/word_matrix.h"

namespace invariants {

// Capacity of every array of invcolv: column and point numbers stay below it.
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

// Each thread's record: zero-filled at the thread's first use (its pages are
// taken from the system only as they are written), kept until the process
// ends.  Too large for the stack that a thread's own variables live on, so
// each thread holds only a pointer to it.
extern thread_local constinit ColumnInvariants* invcolvrec;
ColumnInvariants* make_invcolv();
inline ColumnInvariants& invcolv() {
    ColumnInvariants* r = invcolvrec;
    if (r == nullptr) [[unlikely]]
        r = make_invcolv();
    return *r;
}

void finish_column_values();
void colour_columns();
void sort_columns();
void make_colours();

// rowA points at word 0 of the codeword's plane-A row (word 0 = weight,
// word -1 = class invariant).
int32_t codeword_value(const uint64_t* rowA);

void write_packed_list(std::FILE* file, const records::WordMatrix& list, int32_t m, int32_t n,
                       int32_t q, int32_t num);

}  // namespace invariants
