// The process-wide initialisation every run starts with.
//
// The first call clears the run switches (packedmode and classmode off),
// leaves every
// global record unallocated and fills the tables BIT64, EA64, CHARQ and
// PRIMROOT.  Later calls do nothing.
#pragma once

namespace console {

void global_init();

}  // namespace console
