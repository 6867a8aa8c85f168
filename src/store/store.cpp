#include "store/store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <process.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "records/fatal.h"
#include "records/int_matrix.h"
#include "records/word_matrix.h"

namespace store {

namespace {

constexpr uint64_t EMPTY = 1;       // slot head or next offset: no record
constexpr size_t HEADER = 28;       // next, m, n, ordinal, transposition flag, field size

// Ends the program with a condition text naming the file.
[[noreturn]] void file_failure(const char* what, const char* path, int line) {
    char text[2 * PATHSIZE];
    std::snprintf(text, sizeof text, "%s hash file %s", what, path);
    records::fatal(text, __FILE__, line);
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t get64(const uint8_t* p) {
    return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
}

// Reads up to `len` bytes at `off`; returns the number read (short at the end
// of the file).  A failing read is fatal.
size_t read_at(HashFiles& h, int32_t f, uint64_t off, uint8_t* buf, size_t len) {
    size_t done = 0;
#if defined(_WIN32)
    if (_fseeki64(h.f[f], static_cast<long long>(off), SEEK_SET) != 0)
        file_failure("cannot seek", h.path[f], __LINE__);
    done = std::fread(buf, 1, len, h.f[f]);
    if (std::ferror(h.f[f])) file_failure("cannot read", h.path[f], __LINE__);
#else
    const int fd = fileno(h.f[f]);
    while (done < len) {
        const ssize_t r = pread(fd, buf + done, len - done, static_cast<off_t>(off + done));
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            file_failure("cannot read", h.path[f], __LINE__);
        }
        done += static_cast<size_t>(r);
    }
#endif
    return done;
}

// A hash file that cannot be written is the disk's failure, not the
// program's: the program stops with a line that names the file and the
// reason (errno `err`, 0 for none given).
[[noreturn]] void write_failure(const char* path, int err) {
    char line[3 * PATHSIZE];
    const char* why = err != 0 ? std::strerror(err) : "write failed";
    if (err == ENOSPC || err == EFBIG || err == EDQUOT || err == 0)
        std::snprintf(line, sizeof line, "no room for the hash files: writing %s failed (%s)", path, why);
    else
        std::snprintf(line, sizeof line, "the hash file %s cannot be written (%s)", path, why);
    records::stop_unusable(line);
}

// Writes `len` bytes at `off`; anything short of all of them stops the
// program (write_failure).
void write_at(HashFiles& h, int32_t f, uint64_t off, const uint8_t* buf, size_t len) {
#if defined(_WIN32)
    if (_fseeki64(h.f[f], static_cast<long long>(off), SEEK_SET) != 0)
        file_failure("cannot seek", h.path[f], __LINE__);
    errno = 0;
    if (std::fwrite(buf, 1, len, h.f[f]) != len || std::fflush(h.f[f]) != 0) write_failure(h.path[f], errno);
#else
    const int fd = fileno(h.f[f]);
    size_t done = 0;
    while (done < len) {
        const ssize_t r = pwrite(fd, buf + done, len - done, static_cast<off_t>(off + done));
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            // A write that takes nothing without an error means no room.
            write_failure(h.path[f], r < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(r);
    }
#endif
}

// ---- The private folder of hash files ----
//
// Every process keeps its hash files in a folder of its own inside the
// results directory and holds an exclusive lock (flock) on that folder while
// it lives.  The kernel drops the lock when the process ends, however it
// ends, so a folder whose lock can be taken belongs to nobody: the next
// program that starts removes it.  A fresh folder is made by mkdtemp and
// locked at once; should a cleaning program have taken it in between (it is
// unlocked for a moment), the check that the locked folder is still the one
// at its path fails and a new folder is made.
//
// The folder is the process's, not a store's (every store of the process
// keeps its files in it), and it must go when the process ends, however it
// ends: through a fatal check or a full disk in the middle of a run too.
// The handler that removes it runs at exit, where nothing reaches it but
// data at namespace scope; so this record of the folder is the one piece of
// the store kept for the whole process.
struct Folder {
    char path[PATHSIZE] = {};          // "" while there is none
    char problem[PROBLEMSIZE] = {};    // why it (or a hash file at start-up) could not be made
    bool started = false;              // store_init has run
    bool handler = false;              // remove_folder_at_exit is registered
#if !defined(_WIN32)
    int lockfd = -1;                   // the open, locked folder
    pid_t owner = 0;                   // the process that made it (a forked child does not own it)
#endif
};
Folder folder;

void note_failure(char* problem, int err) { std::snprintf(problem, PROBLEMSIZE, "%s", std::strerror(err)); }

void make_path(HashFiles& h, int32_t i) {
    const int len = std::snprintf(h.path[i], PATHSIZE, "%scomp_file%d", folder.path, i);
    FATAL_IF_TEXT(len < 0 || len >= PATHSIZE, "hash file path too long");
}

// Removes the hash files of the private folder `dir` (ending in "/") and the
// folder itself; a folder that holds other files stays.
void remove_folder(const char* dir) {
    char path[PATHSIZE + 16];
    for (int32_t i = 0; i < MAXHASHFILES; ++i) {
        std::snprintf(path, sizeof path, "%scomp_file%d", dir, i);
        (void)std::remove(path);
    }
#if defined(_WIN32)
    (void)_rmdir(dir);
#else
    (void)rmdir(dir);
#endif
}

void remove_folder_at_exit();

// After the folder is made: its removal at exit, registered once.
void made() {
    if (folder.handler) return;
    folder.handler = true;
    std::atexit(remove_folder_at_exit);
}

#if defined(_WIN32)

// Without flock: a folder named by the process number, not shared.
bool make_hashdir() {
    (void)_mkdir(resdir);
    std::snprintf(folder.path, sizeof folder.path, "%s%s%d/", resdir, HASHDIR_PREFIX, _getpid());
    if (_mkdir(folder.path) != 0 && errno != EEXIST) {
        note_failure(folder.problem, errno);
        folder.path[0] = '\0';
        return false;
    }
    made();
    return true;
}

// At exit: removes the private folder.  Files still open (a store of a run
// that a fatal check ended) cannot be removed here and keep the folder; the
// next program in the folder does not clean it either (no lock).
void remove_folder_at_exit() {
    if (folder.path[0] == '\0') return;
    remove_folder(folder.path);
    folder.path[0] = '\0';
}

#else

// True when the open folder `fd` is still the folder at `path`.
bool same_folder(int fd, const char* path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the private folders of processes that have ended.
void remove_stale_folders() {
    DIR* d = opendir(resdir);
    if (d == nullptr) return;
    const std::size_t plen = std::strlen(HASHDIR_PREFIX);
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, HASHDIR_PREFIX, plen) != 0) continue;
        char dir[PATHSIZE];
        const int len = std::snprintf(dir, sizeof dir, "%s%s/", resdir, e->d_name);
        if (len < 0 || len >= PATHSIZE) continue;
        const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && same_folder(fd, dir)) remove_folder(dir);
        close(fd);
    }
    closedir(d);
}

bool make_hashdir() {
    // A results folder that cannot be made is the reason to report, not the
    // missing folder that the next step then meets.
    if (mkdir(resdir, 0777) != 0 && errno != EEXIST) {
        note_failure(folder.problem, errno);
        return false;
    }
    remove_stale_folders();
    for (int attempt = 0; attempt < 20; ++attempt) {
        char dir[PATHSIZE];
        const int len = std::snprintf(dir, sizeof dir, "%s%s%ld_XXXXXX", resdir, HASHDIR_PREFIX,
                                      static_cast<long>(getpid()));
        if (len < 0 || len + 2 >= PATHSIZE) {
            note_failure(folder.problem, ENAMETOOLONG);
            return false;
        }
        if (mkdtemp(dir) == nullptr) {
            note_failure(folder.problem, errno);
            return false;
        }
        const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;  // a cleaning program removed it already
        // A cleaning program that holds the lock removes the folder; waiting
        // for it and then finding the folder gone means: make another.
        if (flock(fd, LOCK_EX) != 0 || !same_folder(fd, dir)) {
            close(fd);
            continue;
        }
        folder.lockfd = fd;
        folder.owner = getpid();
        std::memcpy(folder.path, dir, static_cast<std::size_t>(len));
        folder.path[len] = '/';
        folder.path[len + 1] = '\0';
        made();
        return true;
    }
    note_failure(folder.problem, EAGAIN);
    return false;
}

// At exit: removes the private folder (files a store still holds open go
// with it).
void remove_folder_at_exit() {
    if (folder.path[0] == '\0' || getpid() != folder.owner) return;
    remove_folder(folder.path);
    folder.path[0] = '\0';
    close(folder.lockfd);
    folder.lockfd = -1;
}

#endif

// The folder a failing hash file lies in, for the console line.
const char* failing_folder() { return folder.path[0] != '\0' ? folder.path : resdir; }

// The line of a run that cannot make its hash files.
void report_unusable(const char* problem) {
    std::printf(" The hash files cannot be made in %s (%s): make the folder writable or start the program"
                " in another folder; the run is not started\n",
                failing_folder(), problem);
}

void close_files(HashFiles& h) {
    for (int32_t i = 0; i < MAXHASHFILES; ++i) {
        if (h.f[i] != nullptr) std::fclose(h.f[i]);
        h.f[i] = nullptr;
    }
}

void empty_slots(Store& s) {
    for (int32_t i = 0; i < s.nhashfiles; ++i) std::fill(s.slots.a[i], s.slots.a[i] + s.hashsize, EMPTY);
}

// Opens the files 0..nhashfiles-1 of `s` in the private folder (made first
// when there is none yet) with `mode`, closing any it held.  False, with
// the console line, the reason in s.problem and every file of `s` closed,
// when that fails.
bool open_each(Store& s, const char* mode) {
    HashFiles& h = s.files;
    if (folder.path[0] == '\0' && !make_hashdir()) {
        std::snprintf(s.problem, sizeof s.problem, "%s", folder.problem);
        close_files(h);
        report_unusable(s.problem);
        return false;
    }
    for (int32_t i = 0; i < s.nhashfiles; ++i) {
        make_path(h, i);
        if (h.f[i] != nullptr) std::fclose(h.f[i]);
        h.f[i] = std::fopen(h.path[i], mode);
        if (h.f[i] == nullptr) {
            note_failure(s.problem, errno);
            close_files(h);
            report_unusable(s.problem);
            return false;
        }
    }
    return true;
}

Sizes session_sizes(int32_t files, int32_t size) {
    Sizes z;
    z.files = (files >= 1 && files <= 10) ? files : 11;
    z.slots = size >= 1000 ? size : 555555;
    return z;
}

}  // namespace

const char* hashdir() { return folder.path; }

const char* hashdir_problem() { return folder.problem; }

Sizes store_init(int32_t files, int32_t size) {
    const Sizes z = session_sizes(files, size);
    if (folder.started) return z;
    folder.started = true;
    bool usable = folder.path[0] != '\0' || make_hashdir();
    // The files of a store of these sizes, made now so that a folder that
    // takes no files is said at start-up; the runs' stores truncate them.
    HashFiles paths;
    for (int32_t i = 0; usable && i < z.files; ++i) {
        make_path(paths, i);
        std::FILE* f = std::fopen(paths.path[i], "w+b");
        if (f == nullptr) {
            note_failure(folder.problem, errno);
            usable = false;
        } else {
            std::fclose(f);
        }
    }
    if (!usable)
        std::printf(" The results folder %s cannot be written (%s): runs that classify need it; make it"
                    " writable or start the program in another folder\n",
                    resdir, folder.problem);
    return z;
}

Store::~Store() { store_close(*this); }

bool store_open(Store& s, Sizes sizes) {
    store_close(s);
    s.nhashfiles = (sizes.files >= 1 && sizes.files <= MAXHASHFILES) ? sizes.files : 11;
    s.hashsize = sizes.slots >= 1 ? sizes.slots : 555555;
    // Zero is a record offset: the table is emptied by store_reset, not
    // left zero-filled.
    s.slots = records::alloc_word_matrix(s.slots, s.nhashfiles, s.hashsize, 2);
    return store_reset(s);
}

void store_close(Store& s) {
    close_files(s.files);
    if (s.slots.mem != 0) s.slots = records::free_word_matrix(s.slots);
    if (s.storedord.mem != 0) s.storedord = records::free_int_matrix(s.storedord);
}

bool store_reset(Store& s) {
    FATAL_IF_TEXT(s.slots.mem == 0, "store not open");
    empty_slots(s);
    s.storedcount = 0;
    s.problem[0] = '\0';
    // "w+b": emptied, then read and written.
    if (!open_each(s, "w+b")) return false;
    for (int32_t i = 0; i < s.nhashfiles; ++i) s.endoff[i] = 0;
    return true;
}

void encode_form(const Form& form, EncodedForm& enc, bool geometry) {
    const records::CodeMatrix& mat = *form.mat;
    const int32_t m = mat.m;
    const int32_t n = mat.n;
    FATAL_IF(m < 0 || n < 0);
    const size_t mn = static_cast<size_t>(m) + static_cast<size_t>(n);
    const size_t rowbytes = (static_cast<size_t>(n) + 7) / 8;
    const size_t words = (static_cast<size_t>(n) + 63) / 64;
    const size_t invat = HEADER;
    const size_t ordat = invat + 4 * mn;
    const size_t rowsat = ordat + 4 * mn;
    const size_t total = rowsat + rowbytes * static_cast<size_t>(m);
    enc.m = m;
    enc.n = n;
    if (enc.bytes.size() != total) enc.bytes.resize(total);

    // Encode the form as a record and hash its packed rows.
    uint8_t* rec = enc.bytes.data();
    put32(rec + 8, static_cast<uint32_t>(m));
    put32(rec + 12, static_cast<uint32_t>(n));
    put32(rec + 20, static_cast<uint32_t>(form.transposed));
    put32(rec + 24, static_cast<uint32_t>(form.field));
    for (size_t j = 1; j <= mn; ++j) {
        const int32_t v =
            (j <= static_cast<size_t>(n) && form.colvalue != nullptr) ? form.colvalue[form.colorder[j]] : 0;
        put32(rec + invat + 4 * (j - 1), static_cast<uint32_t>(v));
    }
    if (geometry) FATAL_IF(form.ptindex == nullptr);
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t v = geometry ? form.ptindex[form.colorder[j]] : form.colorder[j];
        put32(rec + ordat + 4 * static_cast<size_t>(j - 1), static_cast<uint32_t>(v));
    }
    for (int32_t i = 1; i <= m; ++i)
        put32(rec + ordat + 4 * static_cast<size_t>(n + i - 1), static_cast<uint32_t>(form.roworder[i]));

    uint64_t hash = 0;
    const uint64_t hi = static_cast<uint64_t>(form.canhash) << 32;
    const uint64_t lo = form.canhash;
    for (int32_t i = 1; i <= m; ++i) {
        uint8_t* row = rec + rowsat + rowbytes * static_cast<size_t>(i - 1);
        const uint8_t* src = mat.a[form.roworder[i]];
        std::memset(row, 0, rowbytes);
        for (int32_t j = 1; j <= n; ++j)
            if (src[form.colorder[j]] == 1) row[(j - 1) >> 3] |= static_cast<uint8_t>(1u << ((j - 1) & 7));
        for (size_t w = 1; w <= words; ++w) {
            uint64_t word = 0;
            const size_t first = 8 * (w - 1);
            const size_t last = first + 8 < rowbytes ? first + 8 : rowbytes;
            for (size_t b = first; b < last; ++b) word |= static_cast<uint64_t>(row[b]) << (8 * (b - first));
            const uint64_t x = word ^ ((w & 1) ? hi : lo);
            const uint64_t iu = static_cast<uint64_t>(i);
            if (x >= hash)
                hash = x + 7 * iu + w - hash;
            else
                hash = hash + (5 * iu - x) + 3 * w;
        }
    }
    enc.hash = hash;
}

Answer query(Store& s, const Form& form) {
    encode_form(form, s.enc, s.geometry);
    return query(s, s.enc, form);
}

Answer query(Store& s, const EncodedForm& enc, const Form& form) {
    FATAL_IF_TEXT(s.slots.mem == 0, "store not open");
    const int32_t m = enc.m;
    const int32_t n = enc.n;
    const size_t mn = static_cast<size_t>(m) + static_cast<size_t>(n);
    const size_t invat = HEADER;
    const size_t ordat = invat + 4 * mn;
    const size_t rowsat = ordat + 4 * mn;
    const size_t total = enc.bytes.size();
    if (s.cur.size() < total) s.cur.resize(total);
    if (s.got.size() < total) s.got.resize(total);
    s.storedord = records::make_int_matrix(s.storedord, 0, static_cast<int32_t>(mn), 0);
    uint8_t* rec = s.cur.data();
    std::memcpy(rec, enc.bytes.data(), total);
    const uint64_t hash = enc.hash;
    const int32_t f = static_cast<int32_t>(static_cast<uint32_t>(hash) % static_cast<uint32_t>(s.nhashfiles));
    const uint32_t mix = static_cast<uint32_t>((hash >> 32) ^ hash);
    const int32_t slot =
        static_cast<int32_t>((13u * static_cast<uint32_t>(f) + mix) % static_cast<uint32_t>(s.hashsize));
    s.curfile = f;
    s.curslot = slot;
    HashFiles& h = s.files;
    if (h.f[f] == nullptr) {
        make_path(h, f);
        file_failure("cannot use", h.path[f], __LINE__);
    }

    Answer answer;
    uint64_t* head = &s.slots.a[f][slot];
    uint64_t last = EMPTY;
    for (uint64_t off = *head; off != EMPTY;) {
        const size_t n_read = read_at(h, f, off, s.got.data(), total);
        if (n_read < HEADER) file_failure("cannot read", h.path[f], __LINE__);
        const uint8_t* g = s.got.data();
        const uint64_t next = get64(g);
        if (next != EMPTY && (next <= off || next >= s.endoff[f]))
            file_failure("corrupt chain in", h.path[f], __LINE__);
        last = off;
        off = next;
        if (get32(g + 8) != static_cast<uint32_t>(m) || get32(g + 12) != static_cast<uint32_t>(n)) continue;
        if (n_read < total) file_failure("cannot read", h.path[f], __LINE__);
        if (std::memcmp(g + 20, rec + 20, 8) != 0) continue;  // transposition flag, field size
        if (std::memcmp(g + invat, rec + invat, 4 * mn) != 0) continue;
        if (std::memcmp(g + rowsat, rec + rowsat, total - rowsat) != 0) continue;
        int32_t* stored = s.storedord.a[0];
        for (size_t j = 1; j <= mn; ++j) stored[j] = static_cast<int32_t>(get32(g + ordat + 4 * (j - 1)));
        if (s.geometry && s.geometry_test != nullptr && !s.geometry_test(stored, n, form.geometry_context))
            continue;
        answer.ordinal = static_cast<int32_t>(get32(g + 16));
        answer.stored = stored;
        return answer;
    }

    // New: append the record, then link it into its slot.
    s.storedcount += 1;
    put64(rec, EMPTY);
    put32(rec + 16, static_cast<uint32_t>(s.storedcount));
    const uint64_t at = s.endoff[f];
    write_at(h, f, at, rec, total);
    s.endoff[f] = at + total;
    if (last == EMPTY) {
        *head = at;
    } else {
        uint8_t link[8];
        put64(link, at);
        write_at(h, f, last, link, 8);
    }
    answer.isnew = 1;
    answer.ordinal = s.storedcount;
    return answer;
}

void canonical_matrix(records::CodeMatrix& dest, const records::CodeMatrix& src, const int32_t* roworder,
                      const int32_t* colorder) {
    FATAL_IF(dest.mem == 0 || dest.capk < src.m || dest.capn < src.n);
    for (int32_t i = 1; i <= src.m; ++i) {
        const uint8_t* from = src.a[roworder[i]];
        uint8_t* to = dest.a[i];
        for (int32_t j = 1; j <= src.n; ++j) to[j] = from[colorder[j]];
    }
}

namespace {
// Wall-clock milliseconds: the progress lines come every three seconds of
// real time, however many workers spend processor time meanwhile.
int64_t clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Progress progress_start() { return Progress{clock_ms()}; }

void progress(Progress& p, int32_t read, int32_t kept) {
    const int64_t now = clock_ms();
    if (now - p.last > 3000) {
        std::printf("ALL %d   nonequ=%d\n", read, kept);
        p.last = now;
    }
}

bool store_finish(std::FILE* out, int32_t count) {
    bool written = true;
    if (out != nullptr) {
        // A file that lost a write already is not complete: no END line.
        written = std::ferror(out) == 0 && std::fprintf(out, "END; ALL NONEQU %d\n", count) > 0 &&
                  std::fflush(out) == 0;
        written = std::fclose(out) == 0 && written;
    }
    if (written) std::printf("END; ALL NONEQU %d\n", count);
    return written;
}

}  // namespace store
