// Packed copies of the matrix under canonisation (ws.mat) for the hot loops: every row as a bit set over the
// columns and every column as a bit set over the rows.  A bit is set exactly
// where the entry is 1.
#pragma once

#include <cstdint>

#include "canon/workspace.h"

namespace canon {

// The packing's facts are members of the canoniser (workspace.h): ncolwords
// and nrowwords, the words in use of a packed row and column ((n + 63) / 64,
// (m + 63) / 64); canbinary, 1 when every entry is 0 or 1; canones, the
// number of 1-entries.

// The 1-entries as lists, built from the packed matrix when first needed
// after a packing (need_adjacency), members of the canoniser: the columns
// of row r are
// rowadj[rowadjat[r] .. rowadjat[r+1]), the rows of column c
// coladj[coladjat[c] .. coladjat[c+1]), both increasing.
void build_adjacency(Canoniser& ws);
inline void need_adjacency(Canoniser& ws) {
    if (ws.adjready == 0) build_adjacency(ws);
}

// Fills rowbits and colbits of the workspace from ws.mat, counts its
// 1-entries and clears the refinement's tally.
void pack_canmat(Canoniser& ws);

// For a matrix given as lists (ws.lists): the adjacency lists from them,
// the matrix's facts as above (no packed words), and the tally cleared.
void take_lists(Canoniser& ws);

// The matrix under canonisation made ready for a search: packed, or its
// lists taken.
inline void prepare_matrix(Canoniser& ws) {
    if (ws.lists != nullptr)
        take_lists(ws);
    else
        pack_canmat(ws);
}

inline uint64_t* packed_row(Canoniser& ws, int32_t r) { return ws.rowbits + static_cast<int64_t>(r) * ws.colwords; }
inline uint64_t* packed_col(Canoniser& ws, int32_t c) { return ws.colbits + static_cast<int64_t>(c) * ws.rowwords; }
inline bool bit_at(const uint64_t* bits, int32_t e) {
    return (bits[(e - 1) >> 6] >> ((e - 1) & 63)) & 1u;
}

}  // namespace canon
