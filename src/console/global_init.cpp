#include "console/global_init.h"

#include "records/global_tables.h"
#include "records/matrix_arrays.h"
#include "records/run_switches.h"

namespace console {

namespace {
bool initialised = false;
}

void global_init() {
    if (initialised) return;

    records::packedmode = 0;
    records::classmode = 0;
    // Nothing has been allocated before the first call: the records of the
    // other layers start with mem = 0, and so do the arrays mata and mataw.
    records::dinvar.matamem = 0;
    records::dinvar.matawmem = 0;

    records::init_tables();
    initialised = true;
}

}  // namespace console
