// The progress of a run started from the command line with --progress, on
// standard error: records read, records kept, records per second and, when
// the size of the input is known, the time left, estimated from the byte
// position reached in the input.  On a terminal one line is rewritten in
// place (\r) a few times a second; otherwise a plain line is written every
// ten seconds.  progress_end writes the totals.
//
// A run may keep a short note in the meter (what it is doing); it ends
// every line after a comma.
//
// The command line owns the meter of its run and hands it to the run in the
// run's settings; the runs call progress_record once per record, in input
// order, with the meter they were given (none in the console).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace console {

struct ProgressMeter {
    bool on = false;
    bool terminal = false;      // standard error is a terminal: one line rewritten
    int64_t size = -1;          // bytes of the input, -1 when unknown
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point due{};  // when the next line is due
    int32_t read = 0, kept = 0;
    int width = 0;              // length of the line on the terminal
    char note[80] = {};         // the run's own words, appended to every line when not empty
    char work[128] = {};        // the record in hand (progress_work), after the note
};

// Switches the display on for a run that reads `inpath` (its size is taken
// when it is a regular file).
void progress_begin(ProgressMeter& pr, const char* inpath);

// One record done: `read` records read so far, `kept` kept (or written);
// `in` is the input being read, whose position is asked only when a line is
// due.  Nothing when `pr` is null or not on.
void progress_record(ProgressMeter* pr, int32_t read, int32_t kept, std::FILE* in);

// A record that takes long: `text` (what the run says of it) and, when
// `done` (the part of its work done, 0..1) is known, the time its work has
// left, estimated from the time since `since`, end every line until the
// next progress_record; a line is shown when one is due.  Nothing when `pr`
// is null or not on.
void progress_work(ProgressMeter* pr, const char* text, double done, std::chrono::steady_clock::time_point since);

// The last line, with the totals and the time taken; switches the display
// off.  Nothing when it was not on.
void progress_end(ProgressMeter& pr);

}  // namespace console
