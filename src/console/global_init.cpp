/*
 * Runs init_tables on the first call; the flag makes later calls return.
 */
#include "console/global_init.h"

#include "records/global_tables.h"

namespace console {

namespace {
bool initialised = false;
}

void global_init() {
    if (initialised) return;
    records::init_tables();
    initialised = true;
}

}  // namespace console
