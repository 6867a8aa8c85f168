// The classification of codes by the geometry of their columns (hidden
// choice 33): each generator matrix is brought to echelon form with its
// dependent rows dropped, the multiset of projective points formed by its
// columns is canonised by the geometry path, and the store, in geometry mode
// for the whole run, keeps one matrix of each class under invertible linear
// maps.  Every kept matrix is written in its echelon form with its group
// order; a matrix equal to a kept one gets the equivalence lines with its
// read count.  The run ends with the counters of the geometry path.
#pragma once

#include "console/output_file.h"
#include "console/settings.h"
#include "store/store.h"

namespace console {

// How the run ended (output_file.h): not started (input, output or hash
// files unusable; the console line says which), or through the input, with
// the output file complete or not.  The run's store has the settings'
// sizes.
RunEnd run_geometry(const RunSettings& settings, const char* inpath, const char* outpath);

}  // namespace console
