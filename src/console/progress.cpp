#include "console/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// "1h02m", "3m12s" or "12s".
void format_duration(char* buf, std::size_t size, double seconds) {
    const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds + 0.5);
    if (s >= 3600)
        std::snprintf(buf, size, "%lldh%02lldm", s / 3600, s / 60 % 60);
    else if (s >= 60)
        std::snprintf(buf, size, "%lldm%02llds", s / 60, s % 60);
    else
        std::snprintf(buf, size, "%llds", s);
}

// Writes `text` as the progress line: rewritten in place on a terminal
// (blanks cover what is left of a longer line before), a line of its own
// otherwise.
void show(ProgressMeter& pr, const char* text, bool last) {
    if (pr.terminal) {
        const int len = static_cast<int>(std::strlen(text));
        std::fprintf(stderr, "\r%s%*s", text, pr.width > len ? pr.width - len : 0, "");
        pr.width = len;
        if (last) std::fprintf(stderr, "\n");
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
    std::fflush(stderr);
}

// ", <note>" and ", <work>" after the len characters of `line`, when the
// run left them.
void append_note(const ProgressMeter& pr, char* line, std::size_t size, int len) {
    for (const char* text : {pr.note, pr.work}) {
        if (text[0] == '\0' || len <= 0 || static_cast<std::size_t>(len) >= size) continue;
        const int more = std::snprintf(line + len, size - static_cast<std::size_t>(len), ", %s", text);
        if (more > 0) len += more;
    }
}

// The line of the records so far, with the time left from the position in
// the input when it is known.
void show_records(ProgressMeter& pr, std::FILE* in) {
    const double elapsed = seconds_since(pr.start);
    const int32_t read = pr.read, kept = pr.kept;
    char line[384];
    int len = std::snprintf(line, sizeof line, " %d read, %d kept, %.1f records/s", read, kept,
                            elapsed > 0 ? read / elapsed : 0.0);
    const long pos = in != nullptr ? std::ftell(in) : -1;
    if (pr.size > 0 && pos > 0 && len > 0 && len < static_cast<int>(sizeof line)) {
        const double left = elapsed * static_cast<double>(pr.size - pos) / static_cast<double>(pos);
        char shown[32];
        format_duration(shown, sizeof shown, left);
        len += std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), ", %s left", shown);
    }
    append_note(pr, line, sizeof line, len);
    show(pr, line, false);
}

// Whether a line is due now; if so the next one is due a while later.
bool line_due(ProgressMeter& pr) {
    const Clock::time_point now = Clock::now();
    if (now < pr.due) return false;
    pr.due = now + (pr.terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(10));
    return true;
}

}  // namespace

void progress_begin(ProgressMeter& pr, const char* inpath) {
    pr = ProgressMeter{};
    pr.on = true;
    pr.terminal = isatty(STDERR_FILENO) == 1;
    struct stat st;
    if (stat(inpath, &st) == 0 && S_ISREG(st.st_mode)) pr.size = static_cast<int64_t>(st.st_size);
    pr.start = Clock::now();
    pr.due = pr.start + (pr.terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(10));
}

void progress_record(ProgressMeter* meter, int32_t read, int32_t kept, std::FILE* in) {
    if (meter == nullptr || !meter->on) return;
    ProgressMeter& pr = *meter;
    pr.read = read;
    pr.kept = kept;
    pr.work[0] = '\0';
    if (line_due(pr)) show_records(pr, in);
}

void progress_work(ProgressMeter* meter, const char* text, double done, Clock::time_point since) {
    if (meter == nullptr || !meter->on) return;
    ProgressMeter& pr = *meter;
    int len = std::snprintf(pr.work, sizeof pr.work, "%s", text);
    if (done > 0.001 && len > 0 && static_cast<std::size_t>(len) < sizeof pr.work) {
        const double elapsed = seconds_since(since);
        char shown[32];
        format_duration(shown, sizeof shown, elapsed * (1.0 - done) / done);
        std::snprintf(pr.work + len, sizeof pr.work - static_cast<std::size_t>(len), ", %.0f%% done, about %s left",
                      100.0 * done, shown);
    }
    if (line_due(pr)) show_records(pr, nullptr);
}

void progress_end(ProgressMeter& pr) {
    if (!pr.on) return;
    const double elapsed = seconds_since(pr.start);
    char took[32], line[256];
    format_duration(took, sizeof took, elapsed);
    const int len = std::snprintf(line, sizeof line, " %d read, %d kept in %s, %.1f records/s", pr.read, pr.kept,
                                  took, elapsed > 0 ? pr.read / elapsed : 0.0);
    append_note(pr, line, sizeof line, len);
    show(pr, line, true);
    pr.on = false;
}

}  // namespace console
