// A vertex invariant for the root of the search, where refinement alone
// leaves a few large cells (strongly regular structures: Latin square
// graphs, Steiner triple systems, symmetric designs).
//
// For a cell C of one side (columns or rows), the elements of C are joined
// when their sets of 1-entries meet in the value t that the fewest pairs of
// C share (the larger value on a tie): a graph on C that every isomorphism
// of the matrix keeping the partition moves with it.  Each element gets its
// degree, its triangles and its cliques of four in that graph; refinement
// makes the first two constant on strongly regular structures, the third is
// not (intercalates of a Latin square, Pasch configurations of a triple
// system).  Where these do not split the cell (or cost too much), and no
// row or column has more than 16 entries, each element gets the sizes of
// the spheres around it in the bipartite graph of the matrix instead, up to
// a few hundred vertices: on a regular graph
// refinement sees none of this, the short cycles near a vertex change it
// (random regular graphs).  The cell splits by the values in increasing
// order.
//
//  split_by_cliques(ws, p, r)
//      At the root, for the column partition p and the row partition r that
//      refinement left equitable: when they have at most
//      CLIQUE_MAX_CELLS cells together, the cells of at least
//      CLIQUE_MIN_CELL elements are valued one after the other, the cheapest
//      first (by what their pairs' meetings cost; columns first, then by
//      place), within the budgets of vertex_invariant.cpp, and the first
//      that its values split is split.  Returns true when a cell split (the
//      caller refines again, which carries the split to the other cells);
//      the partitions are then consecutive cells as before, and no position
//      table of the refinement is valid.
//      Reads the matrix's 1-entries through the adjacency lists (packed.h),
//      as refinement reads them, so that a matrix and its lists split alike
//      and other entries count as 0 here as they do there.
#pragma once

#include <cstdint>

#include "canon/workspace.h"

namespace canon {

inline constexpr int32_t CLIQUE_MAX_CELLS = 8;
inline constexpr int32_t CLIQUE_MIN_CELL = 8;

bool split_by_cliques(Canoniser& ws, Partition& p, Partition& r);

}  // namespace canon
