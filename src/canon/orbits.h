// What the search learns from the automorphisms it finds: the stored
// generators (column and row permutations), the column orbits of the group
// they generate, the pruners (automorphisms kept only to prune), the orbits
// of the stabiliser of a search path (to filter candidates), and the
// labelling of the rows by orbit.
#pragma once

#include <cstdint>

#include "canon/workspace.h"

namespace canon {

// The stored generators are ws.gencol[1..ws.ngen], ws.genrow[1..ws.ngen].

// Every column its own orbit and its own representative, and no pruners
// (with room for as many as the matrix's width allows): a new search.
void init_orbits(Canoniser& ws);

// orbitof[e] = index of the orbit (cell of `orbits`) holding e.
void orbit_index(Canoniser& ws);

// Merges the orbits under the column permutation in colmap; returns 1 when
// the number of orbits fell.  orbitrep[c] = 1 marks the least column of each
// orbit.
int32_t update_orbits(Canoniser& ws);

// Appends (colmap, rowmap) as a generator; on overflow of the generator
// capacity sets canstatus = CANON_GENERATORS_FULL and canrun = 0 instead.
void store_generator(Canoniser& ws);

// Keeps the column permutation in colmap as a pruner, in place of the
// oldest one when the ring is full (none when keep_pruners is 0).
void keep_pruner(Canoniser& ws);

// stabrep[c] = 1 for one representative of each orbit (as far as the walks
// reach) of the generators and pruners that fix path[1..path.len]
// pointwise.
void stabiliser_reps(Canoniser& ws);

// Keeps in cand[level] (sorted increasing), the target cell of
// colpart[level] or what an earlier filter left of it, only the columns
// that stabiliser_reps() would mark, in the same order, for the generators
// and pruners that fix the node's path (path.len = level - 1).  The least
// column of each orbit of the cell stays, filter after filter.
void filter_candidates(Canoniser& ws, int32_t level);

// genrow[0][r] = orbit label of row r (1..m, not necessarily consecutive);
// identical rows get the same label.
void row_orbit_labels(Canoniser& ws);

}  // namespace canon
