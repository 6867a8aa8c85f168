#include "records/run_switches.h"

namespace records {

int32_t resdump = 0;

}  // namespace records
