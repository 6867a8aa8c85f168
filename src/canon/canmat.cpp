/*
 * Holds each thread's own input matrix and column colouring, initially uncoloured.
 */
#include "canon/canmat.h"

namespace canon {

constinit thread_local records::CodeMatrix canmat;
constinit thread_local records::IntMatrix colourtab;
constinit thread_local int32_t havecolours = 0;

}  // namespace canon
