// Operations on ordered partitions of the columns and rows of ws.mat: the
// initial and coloured partitions, individualisation of one column, the
// choice of the cell to branch on, cell index maps, and the refinement of a
// pair (columns, rows) to an equitable pair.  The refinement records its
// course in `ws.refhash`, which the search uses as an invariant: the order of
// splitters, of cells and of sub-cells, and the hash arithmetic, are fixed.
// The order of the elements inside a cell is not: no result depends on it.
#pragma once

#include <cstdint>

#include "canon/workspace.h"

namespace canon {

// How a split counts the entries of each element in the splitter is the
// canoniser's setting refine_path (workspace.h).

// colpart[1]: one cell with columns 1..n; rowpart[1]: one cell with rows 1..m.
void initial_partitions(Canoniser& ws);

// Rebuilds colpart[1] from colours[1..n]: one cell per colour, ordered by
// colour value, each listing its columns in increasing number.
void colour_partition(Canoniser& ws);

// p's elements, as they stand, become n cells of one element each.
void discrete_cells(Partition& p, int32_t n);

// D gets S's cells and elements (not the target).
void copy_partition(Partition& d, const Partition& s);

// colcell[c] / rowcell[r]: index of the cell of p / r holding c / r.
void cell_maps(Canoniser& ws, const Partition& p, const Partition& r);

// p.target, the cell the node branches on, for the refined node (p, r):
// under SEARCH_RULES_TRACE (workspace.h) the first cell of two columns
// where there is one, else the cell of two or more whose columns are joined
// in part to the most row cells (some of a cell's rows, not all), the
// smallest of those, the first on a tie; under SEARCH_RULES_HASH the first
// cell of largest size.  A partition without a cell of two prints "ERROR1"
// and ends with the fatal check "1".
void choose_target(Canoniser& ws, Partition& p, const Partition& r, int32_t rules);

// l = elements of the target cell of p in cell order.
void target_list(IntList& l, const Partition& p);

// out = p with the least element of the target cell split off in front of
// the rest; returns that element.  Sets colsplit to the target index.
int32_t individualize_first(Canoniser& ws, const Partition& p, Partition& out);

// The same for element x of the target cell, which first exchanges places
// with the cell's first element.
void individualize(Canoniser& ws, const Partition& p, int32_t x, Partition& out);

// The same for element x of cell t, whatever the target.
void individualize_in(Canoniser& ws, const Partition& p, int32_t t, int32_t x, Partition& out);

// Refines the column partition p and the row partition r in place to an
// equitable pair; mode 0 at the root, mode 1 after an individualisation.
// With ws.tcheck.on the refinement notes its course (workspace.h) and
// returns false as soon as the comparison says the node can be dropped,
// leaving p and r unfinished; otherwise it returns true.
bool refine(Canoniser& ws, Partition& p, Partition& r, int32_t mode);

// The same as refine(p, r, 1) for p = individualize(parentp, x) and r a copy
// of parentr; cheaper when the last refinement was that of the parents.
bool refine_child(Canoniser& ws, Partition& p, Partition& r, const Partition& parentp, const Partition& parentr);

inline bool is_discrete(const Partition& p) { return p.ncell == p.n; }

}  // namespace canon
