// The process-wide initialisation every run starts with.
//
// The first call clears the run switches (transposed, packedmode and
// classmode off, realmode on), leaves every
// global record unallocated and fills the tables BIT64, EA64, CHARQ and
// PRIMROOT.  Later calls do nothing.
#pragma once

namespace console {

void global_init();

}  // namespace console
