// Switches of the pipeline that the runs set per code and the field tables
// clear for fields above GF(4):
//  packedmode  codewords in bit planes and the packed kernels (q <= 4);
//  classmode   class bookkeeping of the generating codewords (with packed).
#pragma once

#include <cstdint>

namespace records {

extern int32_t packedmode;
extern int32_t classmode;

}  // namespace records
