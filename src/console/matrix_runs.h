// The classification of 0/1 matrices and the classification of codes that
// also writes the generators of each automorphism group.
//
//  run_matrices(settings, in, out)  menu item 2 (and the start item of the matrices
//                          print menu): every record of `in` is read straight
//                          into the matrix of its context (slot.ctx.canmat)
//                          and canonised under row and
//                          column permutations; one matrix of each class
//                          goes into `out` with the chosen report, and a
//                          matrix equal to a kept one gets the lines naming
//                          it and the column correspondence.  Entries other
//                          than 0 and 1 are taken as 0 (with one warning line
//                          on the console for such a matrix).  Both runs
//                          use the settings' workers with the output of one (see
//                          code_runs.h).
//  run_codes_gens(settings, in, out, gens)
//                          hidden choice 111: every new code is written with
//                          its group order and, when gens is 1, the column
//                          generators of its group; a code equal to a kept
//                          one gets the equivalence lines.
#pragma once

#include <cstdint>

#include "console/output_file.h"
#include "console/settings.h"
#include "records/code_matrix.h"
#include "store/store.h"

namespace console {

// The runs say how they ended (output_file.h): not started (input, output
// or hash files unusable; the console line says which), or through the
// input, with the output file complete or not.  Each opens a store of its
// own with the settings' sizes.
RunEnd run_matrices(const RunSettings& settings, const char* inpath, const char* outpath);
RunEnd run_codes_gens(const RunSettings& settings, const char* inpath, const char* outpath, int32_t gens);

}  // namespace console
