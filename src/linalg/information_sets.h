// Systematic form and the cover of a code's coordinates by pairwise disjoint
// information sets, each with its own generator matrix in reduced row
// echelon form on that set, as the minimum-distance engine enumerates them.
//
// Everything lives in the workspace (linalg/workspace.h): infsettv (b, k[],
// a[][], vecrank, nmark, nfull, lcv), arrays.mata[1..b] (systematic
// matrices: pivot rows sorted by pivot column, then the extra rows that are
// zero on the set's pivots), arrays.mataw[1..b] (their bit planes for q = 2,
// 3, 4 in packed mode), gencopy (echelon copy of the generator matrix) and
// incid (exchange step).
//
//  systematic_form(ws, dest, src) elimination of src rows 1..src.k on the
//                                 free columns (vecrank = 0), leftmost
//                                 pivots; marks vecrank, records the pivots
//                                 in infsettv.a[b+1]; dependent rows go to
//                                 the bottom.  Returns the rank.
//  systematic_form_at(ws, d, s, N) the same, pivots recorded in set N.
//  infosets(ws, genmat, packed, keepcw)
//                                 the whole cover, balanced by column
//                                 exchanges, bit planes too when `packed`
//                                 and q <= 4; `keepcw` sizes the codeword
//                                 store for the counting that follows.
//  infosets_single(ws, genmat, packed, keepcw)
//                                 one set on all columns (every codeword is
//                                 to be enumerated); b stays 0.
//  infoset_pack(ws, i)            bit planes of mata[i] into mataw[i].
//  infosets_improve(ws)           at most one column exchange; true if made.
#pragma once

#include <cstdint>

#include "records/code_matrix.h"

namespace linalg {

struct Workspace;

int32_t systematic_form(Workspace& ws, records::CodeMatrix& dest, const records::CodeMatrix& src);
int32_t systematic_form_at(Workspace& ws, records::CodeMatrix& dest, const records::CodeMatrix& src, int32_t N);
void infosets(Workspace& ws, const records::CodeMatrix& genmat, bool packed, bool keepcw);
void infosets_single(Workspace& ws, const records::CodeMatrix& genmat, bool packed, bool keepcw);
void infoset_pack(Workspace& ws, int32_t i);
bool infosets_improve(Workspace& ws);

}  // namespace linalg
