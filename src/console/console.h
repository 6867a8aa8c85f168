// The main console: the numbered menu from which the user starts the
// classification runs, the "What to print" menus, the random-code writers
// and the settings.  It loops until the user chooses 10.
//
// Its state lasts until the process ends: the file names, the random-code
// parameters, the "Real automorphism" setting and the print options
// (print_menus.h).  The runs read the state below.
#pragma once

#include <cstdint>

#include "store/store.h"

namespace console {

inline constexpr int NAME_SIZE = 150;  // bytes of the input-name buffer
inline constexpr int PATH_SIZE = 160;  // bytes of each path buffer

extern char inname[NAME_SIZE];    // bare input name, "EXAM" at start
extern char inpath[PATH_SIZE];    // resdir + input name: every run reads it
extern char outname[PATH_SIZE];   // input path + "_r": output of choices 1, 2, 101
extern char hiddenout[PATH_SIZE]; // output of the hidden runs 33, 34, 111, 333
extern int32_t realaut;           // "Real automorphism": 0 (NO) or 1 (YES)
// Workers of a run: 0 = one per core of the machine (the default), 1 = the
// run works alone, as a single thread would.
extern int32_t jobs;
// Most workers a run takes.
inline constexpr int32_t MAX_JOBS = 1024;
// 1 while the command line runs a job: no run waits for an answer on
// standard input (which may hold the codes); 0 in the console.
extern int32_t cmdline;

// Random-code parameters, the last values accepted at choices 6 and 7.
extern int32_t rand_n, rand_k, rand_q, rand_num;

// Runs the menu loop; returns when the user chooses 10.
void console();

// The classification of codes (choice 1) and of matrices (choice 2) on
// `path`, writing to `outname`, with stores of `sizes`; the print menus
// start them too.
void start_codes_run(const char* path, store::Sizes sizes);
void start_matrices_run(const char* path, store::Sizes sizes);

}  // namespace console
