/*
 * Multiplies the number of physical pages by the page size.
 */
#include "console/machine.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace console {

uint64_t physical_memory() {
    uint64_t memory = 0;
#if !defined(_WIN32)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pagesize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; widening before multiplying keeps a 32-bit long from
    // overflowing.
    if (pages > 0 && pagesize > 0) memory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pagesize);
#endif
    return memory != 0 ? memory : uint64_t{1} << 32;  // unknown: assume 4 GB
}

}  // namespace console
