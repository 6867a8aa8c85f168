/*
 * Finds the run that a menu number or a command word starts, by a linear search of one constant
 * table whose first match wins. The pointers returned lead into that table, so they stay valid for
 * the whole program and are not the caller's to free; a choice or command without an entry gives
 * null.
 */
#include "console/run_table.h"

#include <cstring>

#include "console/code_runs.h"
#include "console/geometry_run.h"
#include "console/matrix_runs.h"

namespace console {

namespace {

// Fits run_codes_gens, which takes a fourth argument, to the RunFn signature.
RunEnd run_generators(const RunSettings& settings, const char* inpath, const char* outpath) {
    return run_codes_gens(settings, inpath, outpath, 1);
}

constexpr RunEntry RUNS[] = {
    {"codes", Choice::codes, "", false, true, run_codes},
    {"matrices", Choice::matrices, " Calculate inequivalent matrices\n", false, true, run_matrices},
    {"canonical", Choice::canonical, " Canonical form\n", true, false, run_canonical},
    {"batch", Choice::batch, "Calculate inequivalent codes ", true, true, run_codes_batch},
    {"generators", Choice::generators, " Calculate inequivalent matricescirc\n", true, true, run_generators},
    {"lcd", Choice::lcd, "", false, false, run_lcd},
    {"geometry", Choice::geometry, " Geometry matrices\n", true, true, run_geometry},
};

}  // namespace

const RunEntry* run_for_choice(int32_t choice) {
    for (const RunEntry& r : RUNS)
        if (static_cast<int32_t>(r.choice) == choice) return &r;
    return nullptr;
}

const RunEntry* run_for_command(const char* command) {
    for (const RunEntry& r : RUNS)
        if (std::strcmp(r.command, command) == 0) return &r;
    return nullptr;
}

}  // namespace console
