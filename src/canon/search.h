// The canonical form of canmat under row permutations and (colour-
// preserving) column permutations, found by a backtrack search over ordered
// partitions in which only columns are individualised.  The same search
// yields the automorphism group: its order, a factorisation, generators and
// the column orbits.
//
// Results, valid until the next canonisation:
//   bestcol.elem[j]  input column placed at position j of the canonical form
//   bestrow.elem[i]  input row placed at position i
//   canhash          hash of the best leaf's invariant sequence
//   autord           group order in unsigned 64-bit arithmetic: it wraps
//                    modulo 2^64 for large groups (100! is 0 there), so
//                    whatever prints an order prints autord_text()
//                    (group_order.h), the exact product; autfac[1..nautfac]
//                    the factors, deepest level first
//   ngen, gencol, genrow, orbits (orbits.h, workspace.h)
#pragma once

#include <cstdint>

#include "canon/workspace.h"

namespace canon {

extern thread_local uint64_t autord;
extern thread_local int32_t nautfac;
extern thread_local uint32_t canhash;
extern thread_local int32_t canstatus;  // 0 complete, 3 level capacity exceeded, 1 generator capacity exceeded
extern thread_local int32_t canrun;     // 1 while a search runs, 0 once an overflow stopped it
extern thread_local int32_t cmpnow;     // comparison of the current path with the best leaf (-1, 0, +1)
extern thread_local int32_t eqfirstnow; // 1 while the current path matches the first leaf

// Canonises canmat; coloured = 1 restricts column exchanges to columns of
// equal colour (colourtab row 0).  Searches again with a larger workspace
// until a search completes.
void canonical_form(int32_t coloured);

// One search with the current workspace; stops early on an overflow.
void canon_search(int32_t coloured);

// The level and generator requests of the first workspace allocation of
// canonical_form (30 and 30).  Tests set other values (together with
// canon_release) to check that overflow and regrowth give the same results.
void set_first_request(int32_t levreq, int32_t genreq);

}  // namespace canon
