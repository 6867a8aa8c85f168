// Systematic form and the cover of a code's coordinates by pairwise disjoint
// information sets, each with its own generator matrix in reduced row
// echelon form on that set, as the minimum-distance engine enumerates them.
//
// State (process-wide, see records): infsettv (b, k[], a[][], vecrank,
// nmark, nfull, lcv), mata[1..b] (systematic matrices: pivot rows sorted by
// pivot column, then the extra rows that are zero on the set's pivots),
// mataw[1..b] (their bit planes for q = 2, 3, 4 in packed mode), gencopy
// (echelon copy of the generator matrix) and incid (exchange step).
//
//  systematic_form(dest, src)     elimination of src rows 1..src.k on the
//                                 free columns (vecrank = 0), leftmost
//                                 pivots; marks vecrank, records the pivots
//                                 in infsettv.a[b+1]; dependent rows go to
//                                 the bottom.  Returns the rank.
//  systematic_form_at(d, s, N)    the same, pivots recorded in set N.
//  infosets(genmat)               the whole cover, balanced by column
//                                 exchanges, packed in packed mode.
//  infosets_single(genmat)        one set on all columns (every codeword is
//                                 to be enumerated); b stays 0.
//  infoset_pack(i)                bit planes of mata[i] into mataw[i].
//  infosets_improve()             at most one column exchange; true if made.
#pragma once

#include <cstdint>

#include "records/code_matrix.h"
#include "records/int_matrix.h"

namespace linalg {

// Position of every column in its set (row 0), membership of each set (rows
// 1..b, entry 0 = rank) and of no set (row b+1, entry 0 = count).
extern thread_local constinit records::IntMatrix incid;

int32_t systematic_form(records::CodeMatrix& dest, const records::CodeMatrix& src);
int32_t systematic_form_at(records::CodeMatrix& dest, const records::CodeMatrix& src, int32_t N);
void infosets(const records::CodeMatrix& genmat);
void infosets_single(const records::CodeMatrix& genmat);
void infoset_pack(int32_t i);
bool infosets_improve();

}  // namespace linalg
