// The process-wide initialisation every run starts with.
//
// The first call clears the run switches (transposed off, realmode on),
// switches print option 1 on and fills the tables BIT64, EA64, CHARQ and
// PRIMROOT.  Later calls do nothing.  (The work records of the engine start
// empty with each worker's invariants::Engine.)
#pragma once

namespace console {

void global_init();

}  // namespace console
