#include "records/run_switches.h"

namespace records {

thread_local int32_t packedmode = 0;
thread_local int32_t classmode = 0;
int32_t resdump = 0;

}  // namespace records
