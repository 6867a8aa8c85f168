#include "records/run_switches.h"

namespace records {

constinit thread_local int32_t packedmode = 0;
constinit thread_local int32_t classmode = 0;
int32_t resdump = 0;

}  // namespace records
