// The output file of a run: opened under a lock, every write checked, and
// closed with a verdict, so that a file is never taken for complete when it
// is not.
//
// open_output_file opens the file without emptying it, takes an exclusive
// lock (flock) on it and only then empties it: a second run that names a
// file another run is writing is refused at once, and that file stays as it
// is.  The lock is held until the file is closed.  Outputs that are not
// regular files (/dev/null, a pipe) are neither locked nor emptied.  The
// stream the run writes is unbuffered (the runs gather their records
// themselves and hand them over whole); it remembers the reason (errno) of
// the first write that fails, takes the failed hand-over's bytes back out of
// a regular file and takes no bytes after it, so the file ends after the
// last whole hand-over; ferror() of the stream tells the workers to stop
// taking records.
//
// At the end, finish_output_file (runs with an END line) or
// close_output_file (the others) flushes and closes the file and checks
// every step.  A file that is not complete gets no END line, on the console
// neither; the console gets one line naming the file and the reason, and the
// run's RunEnd carries the same text for the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace console {

// How a run ended, for the command line's exit status and its line on
// standard error (the console has printed its own lines already).
struct RunEnd {
    bool started = false;   // false: the input, the output or the hash files could not be used
    bool complete = false;  // the output file holds everything the run wrote
    std::string why;        // not started or not complete: the reason, one line without line end
    // SIGINT or SIGTERM ended the run (interrupt.h): the file holds every
    // record taken and ends with the line that says so, not complete.
    bool interrupted = false;
};

// An output file while a run writes it.  It must stay where it is while
// open: the stream refers to it.
struct OutputFile {
    std::FILE* f = nullptr;  // the stream the run writes; null while closed
    std::string path;
    int fd = -1;             // the locked file under the stream
    bool regular = false;    // fd is a regular file (locked, emptied, cut back after a failed write)
    int64_t written = 0;     // bytes the file holds
    int error = 0;           // errno of the first write or close that failed, 0 while none did

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
};

// Formats a reason like printf, prints it on the console as a line of its
// own (a blank, the text, a line end) and keeps the text in `end->why` (when
// `end` is not null), its first letter in lower case when `format` starts
// with a capital.
[[gnu::format(printf, 2, 3)]] void tell_problem(RunEnd* end, const char* format, ...);

// Opens `path` for writing as described above.  False, with the console line
// and the reason in `end`, when it cannot be opened or another run holds its
// lock; the file is then left as it was.  With `lock` false the file is
// opened plainly (/dev/null on the ranks of a cluster that write nothing).
bool open_output_file(OutputFile& out, const char* path, bool lock, RunEnd* end);

// Closes the output of a run without an END line.  True when every byte the
// run wrote reached the file; otherwise false with the console line and the
// reason in `end`.  end.complete is set to the result.
bool close_output_file(OutputFile& out, RunEnd& end);

// The same for a run whose file ends with "END; ALL NONEQU <count>": the
// line is written into the file and on the console only when the file is
// complete (store::store_finish).
bool finish_output_file(OutputFile& out, int32_t count, RunEnd& end);

}  // namespace console
