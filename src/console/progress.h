// The progress of a run started from the command line with --progress, on
// standard error: records read, records kept, records per second and, when
// the size of the input is known, the time left, estimated from the byte
// position reached in the input.  On a terminal one line is rewritten in
// place (\r) a few times a second; otherwise a plain line is written every
// ten seconds.  progress_end writes the totals.
//
// The runs call progress_record once per record from the loop that reads
// the input; it does nothing unless progress_begin switched the display on
// (the console never does).
#pragma once

#include <cstdint>
#include <cstdio>

namespace console {

// Switches the display on for a run that reads `inpath` (its size is taken
// when it is a regular file).
void progress_begin(const char* inpath);

// One record done: `read` records read so far, `kept` kept (or written);
// `in` is the input being read, whose position is asked only when a line is
// due.
void progress_record(int32_t read, int32_t kept, std::FILE* in);

// The last line, with the totals and the time taken; switches the display
// off.  Nothing when it was not on.
void progress_end();

}  // namespace console
