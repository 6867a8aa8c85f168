#include "records/fatal.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

namespace records {

namespace {
// A fatal check ends the process, from whatever layer and thread it is
// reached, so what it needs (the hooks, the mode, the status it leaves with)
// is the process's; the reason is each thread's own line.
FatalHook fatal_hook = nullptr;
FatalPrelude fatal_prelude = nullptr;
void* prelude_context = nullptr;
// Atomic, as a library's threads may each switch it on.
std::atomic<bool> batch{false};
int leaving = 0;  // the status leave() ends the program with
thread_local char reason[4608] = {};

// Writes the record of the failed check to ERRORq.txt.  False when the file
// cannot be written (an unwritable working folder, a full disk); errno then
// tells why, or is 0 when the stream gave no reason.  A file that could not
// take its whole line is removed again, so an ERRORq.txt that exists always
// holds its text.
bool write_error_file(const char* base, int line, const char* condition) {
    errno = 0;
    std::FILE* f = std::fopen("ERRORq.txt", "w");
    if (f == nullptr) return false;
    const bool written = std::fprintf(f, "morva file %s: line %d: assertion failed: (%s)\n", base, line, condition) > 0;
    const bool flushed = std::fflush(f) == 0;
    const int why = errno;
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const bool closed = std::fclose(f) == 0;
    if (written && flushed && closed) return true;
    const int err = why != 0 ? why : errno;
    // Only a file of its own is removed, never a device or link put there.
    if (regular) (void)std::remove("ERRORq.txt");
    errno = err;
    return false;
}

// The standard-error line of command-line mode and the end of the program
// with `status`; in the console the program first waits for a number, so
// that the user sees what the console says.
[[noreturn]] void leave(int status, const char* line) {
    leaving = status;
    if (batch) {
        std::fprintf(stderr, "equivalence: %s\n", line);
        std::fflush(stderr);
        std::exit(status);
    }
    int answer = 0;
    if (std::scanf("%d", &answer) < 1) answer = 0;  // closed input ends the wait too
    std::exit(status);
}

// The end of every fatal check.  `explained`: the caller has already said on
// the console what is wrong, so only a failure to write ERRORq.txt is added.
[[noreturn]] void end_program(const char* condition, const char* file, int line, bool explained) {
    if (fatal_prelude != nullptr) fatal_prelude(prelude_context);
    if (fatal_hook != nullptr) fatal_hook(condition);
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;

    if (!write_error_file(base, line, condition)) {
        const int why = errno;
        std::printf("\n The program stops: check (%s) failed at %s line %d, and ERRORq.txt cannot be written "
                    "in the working folder (%s)\n",
                    condition, base, line, why != 0 ? std::strerror(why) : "write failed");
    } else if (!explained) {
        std::printf("\n The program stops: check (%s) failed at %s line %d; ERRORq.txt records it\n", condition,
                    base, line);
    }
    std::printf("ERROR");
    std::fflush(stdout);
    if (batch && reason[0] == '\0') {
        char text[sizeof reason];
        std::snprintf(text, sizeof text, "stopped by the internal check (%s) at %s line %d", condition, base, line);
        leave(FATAL_EXIT_STATUS, text);
    }
    leave(FATAL_EXIT_STATUS, reason);
}

}  // namespace

void set_fatal_hook(FatalHook hook) { fatal_hook = hook; }

void set_fatal_prelude(FatalPrelude prelude, void* context) {
    fatal_prelude = prelude;
    prelude_context = context;
}

void set_fatal_batch(bool on) { batch.store(on, std::memory_order_relaxed); }

void stop_when_memory_runs_out() {
    std::set_new_handler([] { stop_unusable("not enough memory for the program's working data"); });
}

int leaving_status() { return leaving; }

bool fatal_batch() { return batch.load(std::memory_order_relaxed); }

void set_fatal_reason(const char* text) {
    if (text == nullptr) {
        reason[0] = '\0';
        return;
    }
    std::snprintf(reason, sizeof reason, "%s", text);
}

[[noreturn]] void fatal(const char* condition, const char* file, int line) {
    end_program(condition, file, line, false);
}

[[noreturn]] void fatal_explained(const char* condition, const char* file, int line) {
    end_program(condition, file, line, true);
}

[[noreturn]] void stop_unusable(const char* line) {
    if (fatal_prelude != nullptr) fatal_prelude(prelude_context);
    // The console's sentence starts with a capital.
    std::printf("\n %c%s; the program stops\n", std::toupper(static_cast<unsigned char>(line[0])),
                line[0] != '\0' ? line + 1 : "");
    std::fflush(stdout);
    leave(UNUSABLE_EXIT_STATUS, line);
}

}  // namespace records
