// What the machine offers a run: its physical memory, for the limits that
// keep a table or a list of codewords within it.
#pragma once

#include <cstdint>

namespace console {

// Bytes of physical memory; 4 GB when the system does not tell.
uint64_t physical_memory();

}  // namespace console
