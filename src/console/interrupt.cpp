#include "console/interrupt.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace console {

namespace {

// The signal caught.  A signal belongs to the process, not to a run or a
// thread, and its handler can reach nothing but data at namespace scope.  A
// lock-free atomic may be written in a handler and read by every worker.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The signal that cut the run short (mark_cut).
std::atomic<int> cut{0};

void on_signal(int sig) {
    if (caught.load() != 0) {
        // The second signal: its default action, at once.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    caught.store(sig);
}

}  // namespace

InterruptScope::InterruptScope() {
    caught.store(0);
    cut.store(0);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // Writes and waits go on after the handler; the workers look at the
    // flag before each record.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
}

int interrupted() { return caught.load(std::memory_order_relaxed); }

void mark_cut() { cut.store(caught.load()); }

int cut_by() { return cut.load(); }

const char* signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal"; }

std::string interruption_line(int32_t records) {
    char line[160];
    std::snprintf(line, sizeof line, "INTERRUPTED by %s after record %d: the rest of the input was not read\n",
                  signal_name(interrupted()), records);
    return line;
}

}  // namespace console
