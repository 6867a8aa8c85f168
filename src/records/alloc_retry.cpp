#include "records/alloc_retry.h"

#include <cstdlib>

namespace records {

namespace {
// Attempts still to fail (set_failing_allocations).  A testing aid that
// stands for the machine's memory, which is the process's too.
int failing_attempts = 0;

void* attempt(std::size_t bytes) {
    if (failing_attempts > 0) {
        --failing_attempts;
        return nullptr;
    }
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}
}  // namespace

void* alloc_twice(std::size_t bytes) {
    void* p = attempt(bytes);
    if (p == nullptr) p = attempt(bytes);
    return p;
}

void release(void* p) { std::free(p); }

void set_failing_allocations(int count) { failing_attempts = count < 0 ? 0 : count; }

}  // namespace records
