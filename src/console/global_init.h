// The process-wide initialisation every run starts with.
//
// The first call clears the store's count of written records and the run
// switches (transposed, packedmode, classmode and the store's geometry mode
// off, realmode on), switches print option 1 on, leaves every global record
// unallocated and fills the tables BIT64, EA64, CHARQ and PRIMROOT.  Later
// calls only clear the geometry mode, which the geometry run sets for its
// own duration.
#pragma once

namespace console {

void global_init();

}  // namespace console
