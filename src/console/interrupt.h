// Runs that end cleanly when interrupted.  While a run goes, SIGINT and
// SIGTERM do not end the process at once: the first one is noted, the
// workers take no more records, the records taken are finished and written,
// and the output file ends with a line that says the run was interrupted
// (interruption_line: text outside records, which readers skip) instead of
// the END line.  The caller then leaves with 128 + the signal's number, so
// that the exit handlers remove the run's hash folder.  A second signal ends
// the process at once, as it would without the run (a run waiting for input
// on a silent pipe, say).  Outside runs (the console at its menu) the
// signals keep their default action.
//
//  InterruptScope   catches the two signals while it lives (and forgets
//                   what an earlier scope caught).
//  interrupted()    the signal caught (SIGINT or SIGTERM), 0 while none was.
//  mark_cut()       said by whoever writes the interruption line: the run
//                   was cut short by the signal caught.
//  cut_by()         the signal that cut the run short, 0 when none did; a
//                   signal that comes after the run wrote its last record
//                   cuts nothing, and the file ends as usual.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

namespace console {

struct InterruptScope {
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    struct sigaction previous_int {}, previous_term {};  // put back at the end
};

int interrupted();
void mark_cut();
int cut_by();

// The line an interrupted output file ends with, line end included.
std::string interruption_line(int32_t records);

// The signal's name ("SIGINT", "SIGTERM").
const char* signal_name(int sig);

}  // namespace console
