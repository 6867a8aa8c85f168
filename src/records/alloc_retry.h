// Raw allocation shared by every record type.  Each request is tried twice;
// the caller turns a second failure into the fatal check of its record.
// Storage is zero-filled so that fresh rows and vectors start cleared.
#pragma once

#include <cstddef>

namespace records {

// Zero-filled block of `bytes` bytes (at least one), or nullptr when two
// attempts failed.
[[nodiscard]] void* alloc_twice(std::size_t bytes);

// Releases a block from alloc_twice (nullptr is ignored).
void release(void* p);

// Testing aid: the next `count` attempts fail as if memory were exhausted.
void set_failing_allocations(int count);

}  // namespace records
