// The command line: `equivalence COMMAND ARGUMENTS` runs one job and ends
// with a status a script can test, without asking anything on standard
// input.  Each command is the run of a console item on files named on the
// command line (paths as given, relative to the working folder):
//
//   codes INPUT       item 1      matrices INPUT   item 2
//   canonical INPUT   choice 34   batch INPUT      choice 333
//   generators INPUT  choice 111  lcd INPUT        choice 101
//   geometry INPUT    choice 33
//   distance INPUT    minimum distance (and weight distribution) per code
//   random N K Q COUNT -o FILE    items 6 and 7
//
// INPUT "-" is standard input.  The output goes to `-o FILE`, by default to
// INPUT followed by "_r", as the console names it; the file's bytes are
// those the console writes for the same run.  The hash files lie, as in the
// console, in a folder of the process's own in RES_DIR0/ of the working
// folder.  `equivalence --help` and `equivalence COMMAND --help` describe
// the options.
//
// Exit status: 0 done; 1 a file or folder cannot be used (missing or
// unreadable input, output that cannot be written, no room for the hash
// files); 2 wrong arguments; 3 a record
// that cannot be read or a failed internal check (records/fatal.h); 130 or
// 143 a run that SIGINT or SIGTERM interrupted (interrupt.h).  Every status
// but 0 comes with one line on standard error.
#pragma once

namespace console {

// Runs the job that argv[1..argc-1] name and returns the exit status.
int command_line(int argc, char** argv);

}  // namespace console
