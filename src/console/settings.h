// What a run is started with: the settings the session has chosen, through
// the console's menus or the command line's options.  A run reads them and
// changes none of them; the session keeps them from run to run.
//
//  PrintOptions            the "What to print" choices (print_menus.h names
//                          the options by index).
//  default_print_options() what a fresh session prints: the code or matrix
//                          (1), the group order (31) and the time (39).
#pragma once

#include <cstdint>

#include "console/progress.h"
#include "store/store.h"

namespace console {

inline constexpr int PRINTOPT_SIZE = 50;

// Indices 0..49; 1..44 are cleared together; an option is on at 1.
struct PrintOptions {
    int32_t on[PRINTOPT_SIZE] = {};
    // Each equivalence line and each list of group generators of the code
    // runs followed by the monomial maps of the coordinates (command line
    // --maps, hidden choice 66); off by default.
    bool maps = false;
};

PrintOptions default_print_options();

// Most workers a run takes.
inline constexpr int32_t MAX_JOBS = 1024;

struct RunSettings {
    PrintOptions print = default_print_options();
    int32_t realaut = 0;       // "Real automorphism": 0 (NO) or 1 (YES)
    int32_t jobs = 0;          // workers of the run: 0 = one per core
    // True in the console: a run may wait for a key (after a missing input
    // file).  False on the command line, where standard input may hold the
    // codes.
    bool interactive = true;
    store::Sizes sizes;        // the stores' hash files and table size
    // The diagnostic dumps of the information-set exchange ("RES") and of
    // the geometry tables ("RRR"), hidden choice 44; off by default.
    bool dumps = false;
    // Where the run shows its progress, record by record (command line
    // --progress); null for none.  The run writes into it, in input order.
    ProgressMeter* progress = nullptr;
};

}  // namespace console
