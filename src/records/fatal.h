// Fatal checks: the one way every layer reports an internal failure.
//
// A check names the failure it detects by its condition text (for example
// "(MAXH-1)<nn").  When the condition holds, the program writes
// "ERRORq.txt" in the working directory with the source file, the line and
// the condition text, prints one line on the console naming the check and
// its place (or saying that ERRORq.txt cannot be written, and why), then
// "ERROR", reads one integer from standard input (so an interactive user
// sees the message) and exits with a non-zero status, so scripts notice.
// It works when standard input is closed.
//
// Runs started from the command line switch the wait off (set_fatal_batch):
// standard input may hold the codes or belong to a script, so nothing is
// read from it, and one line on standard error says why the program stops.
#pragma once

namespace records {

// Exit status of a fatal check.
inline constexpr int FATAL_EXIT_STATUS = 3;
// Exit status of a file or folder the program cannot use (stop_unusable).
inline constexpr int UNUSABLE_EXIT_STATUS = 1;

// Ends the program as described above.  `file` is reduced to its base name.
[[noreturn]] void fatal(const char* condition, const char* file, int line);

// The same for a check whose caller has already printed a console line that
// says what is wrong (a refused input record, say): the console gets only
// "ERROR", and a line of its own only when ERRORq.txt cannot be written.
[[noreturn]] void fatal_explained(const char* condition, const char* file, int line);

// Ends the program because something outside it failed in the middle of a
// run (a full disk under the hash files, say), not one of its own checks:
// no ERRORq.txt.  After the prelude below, the console gets `line` (one
// sentence without line end, its first letter there in capitals) followed
// by "; the program stops"; then, as
// after a fatal check, the program waits for a number, or in command-line
// mode writes "equivalence: " and `line` on standard error, and ends with
// UNUSABLE_EXIT_STATUS.
[[noreturn]] void stop_unusable(const char* line);

// Makes memory the machine refuses to a standard-library container (a
// request operator new cannot meet) end the program through stop_unusable,
// with the line "not enough memory for the program's working data", instead
// of an abort.  The program calls it once at its start; a library that
// reports errors to its caller leaves it out.
void stop_when_memory_runs_out();

// The status the program is ending with through a fatal check or
// stop_unusable (for handlers that run at exit, across a cluster say); 0
// while it is not ending that way.
int leaving_status();

// A hook for test harnesses (a fuzzer, say): when set, fatal() calls it first
// with the condition text; a hook that returns lets fatal() go on as above,
// one that leaves by longjmp turns the failure into an ordinary end of the
// harness's call.  nullptr (the default) removes it.
using FatalHook = void (*)(const char* condition);
void set_fatal_hook(FatalHook hook);

// Called first by every fatal check, before anything is printed, so that a
// run with several workers can first let the records before the failing one
// reach its output file and keep the other workers from printing; it gets
// `context` back (the run it belongs to).  nullptr (the default) removes it.
// It is separate from the hook above, which test harnesses own.
using FatalPrelude = void (*)(void* context);
void set_fatal_prelude(FatalPrelude prelude, void* context);

// Command-line mode (off by default): no wait for a number at the end, and
// one line on standard error, "equivalence: " followed by the reason given
// with set_fatal_reason, or else by the failed check and its place.
void set_fatal_batch(bool on);

// Whether command-line mode is on: other layers that warn on the console
// (the reader, say) then give standard error the same line.
bool fatal_batch();

// The reason a caller is about to stop for, as one line without line end
// (a refused record, say); used by the standard-error line of command-line
// mode.  Kept per thread until the next call; nullptr clears it.
void set_fatal_reason(const char* text);

// Ends the program with `condition` as the condition text when `failed` holds.
// The place of the call is taken by the compiler built-ins (as
// std::source_location does), which clang and g++ both offer.
inline void check(bool failed, const char* condition, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    if (failed) [[unlikely]]
        fatal(condition, file, line);
}

}  // namespace records

// FATAL_IF(cond): the condition text is the expression as written.
#define FATAL_IF(cond)                                              \
    do {                                                            \
        if (cond) [[unlikely]]                                      \
            ::records::fatal(#cond, __FILE__, __LINE__);            \
    } while (0)

// FATAL_IF_TEXT(cond, "text"): for checks whose condition text differs from
// the C++ expression that tests it.
#define FATAL_IF_TEXT(cond, text)                                   \
    do {                                                            \
        if (cond) [[unlikely]]                                      \
            ::records::fatal(text, __FILE__, __LINE__);             \
    } while (0)

// FATAL_IF_EXPLAINED(cond, "text"): as FATAL_IF_TEXT, through fatal_explained, for a
// caller that has printed its own console line.
#define FATAL_IF_EXPLAINED(cond, text)                              \
    do {                                                            \
        if (cond) [[unlikely]]                                      \
            ::records::fatal_explained(text, __FILE__, __LINE__);   \
    } while (0)
