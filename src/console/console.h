// The main console: the numbered menu from which the user starts the
// classification runs, the "What to print" menus, the random-code writers
// and the settings.  It loops until the user chooses 10.
//
// What the user chooses lasts until the console returns: the file names,
// the random-code parameters and the settings every run is started with
// (Session).  The runs themselves come from the run table (run_table.h).
#pragma once

#include <cstdint>

#include "console/file_names.h"
#include "console/settings.h"

namespace console {

inline constexpr int NAME_SIZE = 150;  // bytes of the input-name buffer
inline constexpr int PATH_SIZE = 160;  // bytes of each path buffer

// Files written at choices 6 and 7, by identity, so that writing them again
// needs no question; the oldest entry gives way when the list is full.
inline constexpr int MAX_WRITTEN = 32;

struct Session {
    char inname[NAME_SIZE] = "EXAM";  // bare input name
    char inpath[PATH_SIZE] = {};      // resdir + input name: every run reads it
    char outname[PATH_SIZE] = {};     // input path + "_r": output of choices 1, 2, 101
    char hiddenout[PATH_SIZE] = {};   // output of the hidden runs 33, 34, 111, 333
    RunSettings run;                  // what every run is started with
    // Random-code parameters, the last values accepted at choices 6 and 7.
    int32_t rand_n = 40, rand_k = 20, rand_q = 2, rand_num = 30;
    FileId written[MAX_WRITTEN] = {};
    int nextwritten = 0;
};

// Runs the menu loop; returns when the user chooses 10.
void console();

}  // namespace console
