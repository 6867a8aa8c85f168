#include "console/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "console/interrupt.h"
#include "store/store.h"

namespace console {

namespace {

// The stream's writes: all of `len` bytes, or as many as the file took before
// a failure, whose errno is kept.  After a failure nothing more is written,
// so no later record lands behind a gap.
// The stream is unbuffered, so each call carries what one fwrite or printf
// of the run handed over: the workers hand over whole records at a time.
// A call that fails part-way takes its bytes back from a regular file, so
// the file ends where the last whole hand-over ended.
ssize_t write_bytes(void* cookie, const char* buf, size_t len) {
    OutputFile& o = *static_cast<OutputFile*>(cookie);
    if (o.error != 0) return 0;
    size_t done = 0;
    while (done < len) {
        const ssize_t r = write(o.fd, buf + done, len - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // A write that takes nothing without an error means no room.
            o.error = r < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(r);
    }
    if (o.error != 0 && done > 0 && o.regular && ftruncate(o.fd, static_cast<off_t>(o.written)) == 0) done = 0;
    o.written += static_cast<int64_t>(done);
    return static_cast<ssize_t>(done);
}

// Closing the stream closes the file, and so gives up its lock.
int close_file(void* cookie) {
    OutputFile& o = *static_cast<OutputFile*>(cookie);
    const int r = close(o.fd);
    if (r != 0 && o.error == 0) o.error = errno;
    o.fd = -1;
    return r;
}

// The line of a file that did not get everything its run wrote.
// A run that an interruption ended: its file holds every record taken and
// the line of the interruption, but not the rest of the input.
bool tell_interrupted(OutputFile& out, RunEnd& end) {
    end.complete = false;
    end.interrupted = true;
    tell_problem(&end, "The run was interrupted by %s; the output file %s ends with a line that says so",
                 signal_name(cut_by()), out.path.c_str());
    return false;
}

void tell_incomplete(OutputFile& out, RunEnd& end) {
    tell_problem(&end, "Writing the output file %s failed (%s); the file is not complete", out.path.c_str(),
                 std::strerror(out.error != 0 ? out.error : EIO));
}

}  // namespace

void tell_problem(RunEnd* end, const char* format, ...) {
    char text[4608];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf(" %s\n", text);
    if (end == nullptr) return;
    // The sentence goes on after "equivalence: " there.
    if (std::isupper(static_cast<unsigned char>(format[0])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    end->why = text;
}

bool open_output_file(OutputFile& out, const char* path, bool lock, RunEnd* end) {
    out.path = path;
    out.error = 0;
    out.fd = -1;
    if (!lock) {
        out.f = std::fopen(path, "w");
        if (out.f == nullptr)
            tell_problem(end, "The output file %s cannot be written (%s); nothing was written", path,
                         std::strerror(errno));
        return out.f != nullptr;
    }
    // Opened without emptying it: a file another run is writing must stay
    // whole until the lock says that it is free.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        tell_problem(end, "The output file %s cannot be written (%s); nothing was written", path,
                     std::strerror(errno));
        return false;
    }
    // Only a regular file is locked and emptied: a device (/dev/null) or a
    // pipe may serve several runs at once.  A file system without locks
    // (some network mounts) is written without.
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        tell_problem(end, "The output file %s is being written by another run (it is locked); nothing was written",
                     path);
        return false;
    }
    if (regular && ftruncate(fd, 0) != 0) {
        const int err = errno;
        close(fd);
        tell_problem(end, "The output file %s cannot be emptied (%s); nothing was written", path, std::strerror(err));
        return false;
    }
    out.fd = fd;
    out.regular = regular;
    out.written = 0;
    const cookie_io_functions_t io = {nullptr, write_bytes, nullptr, close_file};
    out.f = fopencookie(&out, "w", io);
    if (out.f == nullptr) {
        const int err = errno;
        close(fd);
        out.fd = -1;
        tell_problem(end, "The output file %s cannot be written (%s); nothing was written", path, std::strerror(err));
        return false;
    }
    // Unbuffered: the bytes of one fwrite reach write_bytes in one call, so
    // a failed write can be taken back whole (the runs buffer their records
    // themselves).
    std::setvbuf(out.f, nullptr, _IONBF, 0);
    return true;
}

bool close_output_file(OutputFile& out, RunEnd& end) {
    bool written = std::ferror(out.f) == 0 && std::fflush(out.f) == 0;
    written = std::fclose(out.f) == 0 && written && out.error == 0;
    out.f = nullptr;
    if (written && cut_by() != 0) return tell_interrupted(out, end);
    end.complete = written;
    if (!written) tell_incomplete(out, end);
    return written;
}

bool finish_output_file(OutputFile& out, int32_t count, RunEnd& end) {
    // No END line after an interruption: the file ends with its line.
    if (cut_by() != 0) return close_output_file(out, end);
    const bool written = store::store_finish(out.f, count) && out.error == 0;
    out.f = nullptr;
    end.complete = written;
    if (!written) tell_incomplete(out, end);
    return written;
}

}  // namespace console
