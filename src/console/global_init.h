// The process-wide initialisation every run starts with.
//
// The first call has nothing left to do: the constant tables are built by
// the compiler, and the work records of the engine start empty with each
// worker's invariants::Engine.
#pragma once

namespace console {

void global_init();

}  // namespace console
