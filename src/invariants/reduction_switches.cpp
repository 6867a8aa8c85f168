/*
 * Each thread has its own pair, so a reset touches only the caller's.
 */
#include "invariants/reduction_switches.h"

namespace invariants {

constinit thread_local int32_t realmode = 1;
constinit thread_local int32_t transposed = 0;

void reset_reduction_switches() {
    realmode = 1;
    transposed = 0;
}

}  // namespace invariants
