// Packed copies of canmat for the hot loops: every row as a bit set over the
// columns and every column as a bit set over the rows.  A bit is set exactly
// where the entry is 1.
#pragma once

#include <cstdint>

#include "canon/workspace.h"

namespace canon {

extern thread_local constinit int32_t ncolwords;   // words in use of a packed row: (n + 63) / 64
extern thread_local constinit int32_t nrowwords;   // words in use of a packed column: (m + 63) / 64
extern thread_local constinit int32_t canbinary;   // 1 when every entry of canmat is 0 or 1
extern thread_local constinit int64_t canones;     // number of 1-entries of canmat

// The 1-entries as lists, built from the packed matrix when first needed
// after a packing (need_adjacency): the columns of row r are
// rowadj[rowadjat[r] .. rowadjat[r+1]), the rows of column c
// coladj[coladjat[c] .. coladjat[c+1]), both increasing.
extern thread_local constinit const int32_t* rowadj;
extern thread_local constinit const int32_t* rowadjat;
extern thread_local constinit const int32_t* coladj;
extern thread_local constinit const int32_t* coladjat;
extern thread_local constinit int32_t adjready;  // 1 when the lists belong to the packed matrix
void build_adjacency();
inline void need_adjacency() {
    if (adjready == 0) build_adjacency();
}

// Fills rowbits and colbits of the workspace from canmat, counts its
// 1-entries and clears the refinement's tally.
void pack_canmat();

inline uint64_t* packed_row(int32_t r) { return rowbits + static_cast<int64_t>(r) * colwords; }
inline uint64_t* packed_col(int32_t c) { return colbits + static_cast<int64_t>(c) * rowwords; }
inline bool bit_at(const uint64_t* bits, int32_t e) {
    return (bits[(e - 1) >> 6] >> ((e - 1) & 63)) & 1u;
}

}  // namespace canon
