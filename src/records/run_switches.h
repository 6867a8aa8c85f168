// A switch the user sets in the console (off by default):
//  resdump     every column exchange of the information-set cover appends
//              the matrices before and after it to the diagnostic file "RES",
//              and every build of the projective-geometry tables appends its
//              point matrix to "RRR"; off, "RES" is written only just before
//              a failing check and "RRR" not at all.
#pragma once

#include <cstdint>

namespace records {

extern int32_t resdump;

}  // namespace records
