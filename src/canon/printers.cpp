/*
 * Writes the automorphism group as plain text to an open stream: orbits in braces, generators as
 * cycles, row labels as a list. Both generator printers go through print_cycles, which overwrites
 * slot 0 of the generator array as its marks, so real generators start at index 1. The row labels
 * also live in such a slot, genrow[0], and are computed anew just before printing.
 */
#include "canon/printers.h"

#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/search.h"
#include "canon/workspace.h"

namespace canon {

namespace {

// Prints the cycles of perm over 1..count, each starting at the image of its
// least element, then that element, then backwards through the cycle.
// mark and inv are scratch.  Returns the number of cycles printed.
int32_t print_cycles(FILE* out, const int32_t* perm, int32_t* mark, int32_t* inv, int32_t count) {
    // Fixed points start out marked, so they are neither printed nor counted.
    for (int32_t j = 1; j <= count; ++j) mark[j] = perm[j] == j ? 1 : 0;
    for (int32_t j = 1; j <= count; ++j) inv[perm[j]] = j;
    int32_t cycles = 0;
    for (int32_t j = 1; j <= count; ++j) {
        if (mark[j] == 1) continue;
        std::fprintf(out, "(%d", perm[j]);
        mark[perm[j]] = 1;
        std::fprintf(out, ",%d", j);
        mark[j] = 1;
        // With 1->2, 2->3, 3->1 the walk goes from 1 to inv[1] = 3, then meets the marked 2,
        // giving (2,1,3).
        int32_t y = inv[j];
        while (mark[y] != 1) {
            std::fprintf(out, ",%d", y);
            mark[y] = 1;
            y = inv[y];
        }
        std::fprintf(out, ")");
        ++cycles;
    }
    return cycles;
}

}  // namespace

void print_col_orbits(FILE* out, const Partition& o) {
    std::fprintf(out, "\n %d ORBITS by column\n", o.ncell);
    for (int32_t i = 1; i <= o.ncell; ++i) {
        // Single columns are left out here but still counted in the heading: sizes 1, 3, 1 give 3
        // orbits and one brace group.
        if (o.size[i] <= 1) continue;
        std::fprintf(out, "{ ");
        for (int32_t j = 0; j < o.size[i]; ++j) std::fprintf(out, " %d,", o.elem[o.start[i] + j]);
        std::fprintf(out, " },");
    }
    std::fprintf(out, "\n");
}

void print_col_gens(Canoniser& ws, FILE* out, int32_t* const* g, int32_t count, int32_t n) {
    std::fprintf(out, " =============\n");
    std::fprintf(out, " |AUT|= %s Generator of |AUT| ", autord_text(ws));
    for (int32_t i = 1; i <= count; ++i) {
        std::fprintf(out, "\n - %d   ", i);
        print_cycles(out, g[i], g[0], ws.colmap, n);
    }
    std::fprintf(out, " =============\n");
}

void print_row_gens(Canoniser& ws, FILE* out, int32_t* const* g, int32_t* inv, int32_t count, int32_t m) {
    std::fprintf(out, " =============\n");
    std::fprintf(out, "  |AUT|= %s  (rows) %d", autord_text(ws), m);
    if (count < 1) return;
    int32_t flag = 1;
    for (int32_t i = 1; i <= count; ++i) {
        if (flag == 1) std::fprintf(out, "\n");
        // A generator that fixes every row prints nothing, so the next one uses the line already
        // begun.
        flag = print_cycles(out, g[i], g[0], inv, m) > 0 ? 1 : 0;
    }
}

void print_row_orbits(Canoniser& ws, FILE* out) {
    row_orbit_labels(ws);
    std::fprintf(out, " \n orbits (row) \n ");
    const int32_t* lab = ws.genrow[0];
    for (int32_t r = 1; r <= ws.nrow; ++r) std::fprintf(out, " %d ", lab[r]);
}

}  // namespace canon
