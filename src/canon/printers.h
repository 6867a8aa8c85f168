// Report texts of the automorphism group: column orbits, column and row
// generators as cycles, and the row orbit labels.  They run after a
// canonisation with its canoniser, whose order text they print and whose
// scratch entries gencol[0], genrow[0], colmap and rowmap they use; the row
// labels are those of the matrix it canonised (ws.mat), which must still
// exist.
#pragma once

#include <cstdint>
#include <cstdio>

#include "canon/partition.h"
#include "canon/workspace.h"

namespace canon {

// "\n %d ORBITS by column\n", then every orbit of two or more columns.
void print_col_orbits(FILE* out, const Partition& o);

// The group order and the column generators g[1..count] over 1..n.
void print_col_gens(Canoniser& ws, FILE* out, int32_t* const* g, int32_t count, int32_t n);

// The group order, m and the row generators g[1..count] over 1..m; `inv`
// is scratch for the inverse permutation.
void print_row_gens(Canoniser& ws, FILE* out, int32_t* const* g, int32_t* inv, int32_t count, int32_t m);

// Labels the rows by orbit and prints the labels.
void print_row_orbits(Canoniser& ws, FILE* out);

}  // namespace canon
