// The exact order of the automorphism group as decimal text.
//
// The search (search.h) multiplies the orbit lengths autfac[1..nautfac] into
// the unsigned 64-bit `autord`, which wraps modulo 2^64 once the group is
// large (the full symmetric group on 21 or more columns, for instance).  The
// reports and writers print the order from here instead: the same product
// without wrapping, formatted exactly as "%llu" formats autord whenever the
// order fits in 64 bits.
//
//  autord_text(ws)                   the order of ws's last complete search,
//                                    or "1" before any search.  Valid until
//                                    ws's next canonisation.
//  set_autord_text(ws, factors, count) the text := product of
//                                    factors[1..count] (1 for count <= 0);
//                                    the search calls it when it ends.
#pragma once

#include <cstdint>

namespace canon {

struct Canoniser;

const char* autord_text(Canoniser& ws);
void set_autord_text(Canoniser& ws, const int32_t* factors, int32_t count);

}  // namespace canon
