/*
 * Gives each calling thread one lazily built, reused engine.
 */
#include "invariants/engine.h"

namespace invariants {

Engine& engine() {
    // Destroyed at thread exit; references must not outlive it.
    thread_local Engine e;
    return e;
}

}  // namespace invariants
