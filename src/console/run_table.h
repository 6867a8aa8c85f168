// The classification runs, one entry each, shared by the console's menu and
// the command line: the menu choice and the command that start a run, the
// line the console prints first, which of the session's output names it
// writes, whether it keeps its classes in hash files, and the function that
// runs it.  Every run takes the session's settings, its input path and its
// output path, and says how it ended (output_file.h).
#pragma once

#include <cstdint>

#include "console/output_file.h"
#include "console/settings.h"

namespace console {

// The numbers of the console's main menu, with the hidden choices.
enum class Choice : int32_t {
    codes = 1,           // "Calculate inequivalent codes"
    matrices = 2,        // "Calculate inequivalent matrices"
    print_codes = 3,     // "What to print in the output file for codes"
    print_matrices = 4,  // "What to print in the output file for matrices"
    input_name = 5,      // "Change the name of the input file"
    random_codes = 6,
    random_quasicyclic = 7,
    about = 8,
    real_automorphism = 9,
    exit = 10,
    hash_size = 11,
    hash_files = 12,
    geometry = 33,
    canonical = 34,
    dumps = 44,
    workers = 55,
    maps = 66,
    hidden_output = 88,
    lcd = 101,
    generators = 111,
    batch = 333,
};

using RunFn = RunEnd (*)(const RunSettings& settings, const char* inpath, const char* outpath);

struct RunEntry {
    const char* command;  // the command line's name of the run
    Choice choice;        // the console's choice that starts it
    const char* banner;   // printed by the console before the run ("" for none)
    bool hidden;          // writes the hidden runs' output name (choice 88), else the "_r" name
    bool hashfiles;       // keeps its classes in hash files
    RunFn run;
};

// The entry of a menu choice or of a command; null when it starts no run.
const RunEntry* run_for_choice(int32_t choice);
const RunEntry* run_for_command(const char* command);

}  // namespace console
