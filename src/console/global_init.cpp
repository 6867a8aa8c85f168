#include "console/global_init.h"

#include "console/print_menus.h"
#include "invariants/reduction_switches.h"
#include "records/global_tables.h"

namespace console {

namespace {
bool initialised = false;
}

void global_init() {
    if (initialised) return;

    invariants::reset_reduction_switches();
    printopt[PRINT_MATRIX] = 1;

    records::init_tables();
    initialised = true;
}

}  // namespace console
