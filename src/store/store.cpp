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

int32_t resdirnum = 0;
char resdir[PATHSIZE] = {};
char hashdir[PATHSIZE] = {};
int32_t nhashfiles = 11;
int32_t hashsize = 30000;
int32_t storedcount = 0;
int32_t matchedord = 0;
int32_t geommode = 0;
int32_t curfile = 0;
int32_t curslot = 0;
int64_t progresstimer = 0;
HashFiles hashfiles;

namespace {

constexpr uint64_t EMPTY = 1;       // slot head or next offset: no record
constexpr size_t HEADER = 28;       // next, m, n, ordinal, transposition flag, field size

bool initdone = false;

// Slot table: plane a, entry [f][s] is the offset of the first record of
// slot s in file f (rows 0..nhashfiles-1, entries 0..hashsize-1).  Plus the
// end offset of each file.
records::WordMatrix slottab;
uint64_t endoff[MAXHASHFILES] = {};

// Stored order row of the record last compared (row 0, entries 1..m+n).
records::IntMatrix storedord;

// Scratch of the query, grown only: the encoded record of the current form
// and the record read back from a file.
std::vector<uint8_t> cur;
std::vector<uint8_t> got;

// Ends the program with a condition text naming the file.
[[noreturn]] void file_failure(const char* what, const char* path, int line) {
    static char text[2 * PATHSIZE];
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

void make_path(HashFiles& h, int32_t i) {
    const int len = std::snprintf(h.path[i], PATHSIZE, "%scomp_file%d", hashdir, i);
    FATAL_IF_TEXT(len < 0 || len >= PATHSIZE, "hash file path too long");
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

// Why the folder could not be made, for the console line.
char whynot[96] = {};

void note_failure(int err) { std::snprintf(whynot, sizeof whynot, "%s", std::strerror(err)); }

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

#if defined(_WIN32)

// Without flock: a folder named by the process number, not shared.
bool make_hashdir() {
    (void)_mkdir(resdir);
    std::snprintf(hashdir, sizeof hashdir, "%s%s%d/", resdir, HASHDIR_PREFIX, _getpid());
    if (_mkdir(hashdir) != 0 && errno != EEXIST) {
        note_failure(errno);
        hashdir[0] = '\0';
        return false;
    }
    return true;
}

void remove_hashdir() {
    if (hashdir[0] == '\0') return;
    close_hash_files(hashfiles);
    remove_folder(hashdir);
    hashdir[0] = '\0';
}

#else

int lockfd = -1;     // the open, locked private folder
pid_t owner = 0;     // the process that made it (a forked child does not own it)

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
        note_failure(errno);
        return false;
    }
    remove_stale_folders();
    for (int attempt = 0; attempt < 20; ++attempt) {
        char dir[PATHSIZE];
        const int len = std::snprintf(dir, sizeof dir, "%s%s%ld_XXXXXX", resdir, HASHDIR_PREFIX,
                                      static_cast<long>(getpid()));
        if (len < 0 || len + 2 >= PATHSIZE) {
            note_failure(ENAMETOOLONG);
            return false;
        }
        if (mkdtemp(dir) == nullptr) {
            note_failure(errno);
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
        lockfd = fd;
        owner = getpid();
        std::memcpy(hashdir, dir, static_cast<std::size_t>(len));
        hashdir[len] = '/';
        hashdir[len + 1] = '\0';
        return true;
    }
    note_failure(EAGAIN);
    return false;
}

// At exit: closes the store's hash files and removes the private folder.
void remove_hashdir() {
    if (hashdir[0] == '\0' || getpid() != owner) return;
    close_hash_files(hashfiles);
    remove_folder(hashdir);
    hashdir[0] = '\0';
    close(lockfd);
    lockfd = -1;
}

#endif

// The folder a failing hash file lies in, for the console line.
const char* failing_folder() { return hashdir[0] != '\0' ? hashdir : resdir; }

// The line of a run that cannot make its hash files.
void report_unusable() {
    std::printf(" The hash files cannot be made in %s (%s): make the folder writable or start the program"
                " in another folder; the run is not started\n",
                failing_folder(), whynot);
}

void empty_slots() {
    for (int32_t i = 0; i < nhashfiles; ++i) std::fill(slottab.a[i], slottab.a[i] + hashsize, EMPTY);
}

// Frees and allocates the slot table for nhashfiles x hashsize (out-of-range
// values replaced first), all slots empty.  Zero is a record offset, so a
// fresh table must not be left zero-filled.
void make_slots() {
    if (nhashfiles < 1 || nhashfiles > MAXHASHFILES) nhashfiles = 11;
    if (hashsize < 1) hashsize = 555555;
    if (slottab.mem != 0) slottab = records::free_word_matrix(slottab);
    slottab = records::alloc_word_matrix(slottab, nhashfiles, hashsize, 2);
    empty_slots();
}

bool slots_fit() {
    return nhashfiles >= 1 && nhashfiles <= MAXHASHFILES && hashsize >= 1 && slottab.mem != 0 &&
           slottab.capk >= nhashfiles && slottab.capn >= hashsize;
}

}  // namespace

void name_resdir() { std::snprintf(resdir, sizeof resdir, "RES_DIR%d/", resdirnum); }

const char* hashdir_problem() { return whynot; }

void store_init(int32_t files, int32_t size) {
    if (initdone) return;
    initdone = true;
    nhashfiles = (files >= 1 && files <= 10) ? files : 11;
    hashsize = size >= 1000 ? size : 555555;
    name_resdir();
    std::atexit(remove_hashdir);
    make_slots();
    bool usable = make_hashdir();
    for (int32_t i = 0; usable && i < nhashfiles; ++i) {
        make_path(hashfiles, i);
        hashfiles.f[i] = std::fopen(hashfiles.path[i], "w+b");
        if (hashfiles.f[i] == nullptr) {
            note_failure(errno);
            usable = false;
        }
    }
    if (!usable) {
        close_hash_files(hashfiles);
        std::printf(" The results folder %s cannot be written (%s): runs that classify need it; make it"
                    " writable or start the program in another folder\n",
                    resdir, whynot);
        return;
    }
    (void)store_reset(hashfiles);
}

namespace {

// Opens the files 0..nhashfiles-1 of `h` in the private folder (made first
// when there is none yet) with `mode`, closing any it held.  False, with the
// console line and every file of `h` closed, when that fails.
bool open_each(HashFiles& h, const char* mode) {
    if (hashdir[0] == '\0' && !make_hashdir()) {
        close_hash_files(h);
        report_unusable();
        return false;
    }
    for (int32_t i = 0; i < nhashfiles; ++i) {
        make_path(h, i);
        if (h.f[i] != nullptr) std::fclose(h.f[i]);
        h.f[i] = std::fopen(h.path[i], mode);
        if (h.f[i] == nullptr) {
            note_failure(errno);
            close_hash_files(h);
            report_unusable();
            return false;
        }
    }
    return true;
}

}  // namespace

bool open_hash_files(HashFiles& h) {
    close_hash_files(h);
    return open_each(h, "w");
}

void close_hash_files(HashFiles& h) {
    for (int32_t i = 0; i < MAXHASHFILES; ++i) {
        if (h.f[i] != nullptr) std::fclose(h.f[i]);
        h.f[i] = nullptr;
    }
}

bool store_reset(HashFiles& h) {
    if (!slots_fit()) make_slots();
    empty_slots();
    storedcount = 0;
    // "w+b": emptied, then read and written.
    if (!open_each(h, "w+b")) return false;
    for (int32_t i = 0; i < nhashfiles; ++i) endoff[i] = 0;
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

int32_t is_new(const Form& form, HashFiles& h) {
    thread_local EncodedForm enc;
    encode_form(form, enc, geommode != 0);
    return is_new(enc, form, h);
}

int32_t is_new(const EncodedForm& enc, const Form& form, HashFiles& h) {
    const int32_t m = enc.m;
    const int32_t n = enc.n;
    // Sizes changed without a rebuild of the table: rebuild it (empty) now
    // rather than index outside it.
    if (!slots_fit()) make_slots();
    const size_t mn = static_cast<size_t>(m) + static_cast<size_t>(n);
    const size_t invat = HEADER;
    const size_t ordat = invat + 4 * mn;
    const size_t rowsat = ordat + 4 * mn;
    const size_t total = enc.bytes.size();
    if (cur.size() < total) cur.resize(total);
    if (got.size() < total) got.resize(total);
    storedord = records::make_int_matrix(storedord, 0, static_cast<int32_t>(mn), 0);
    uint8_t* rec = cur.data();
    std::memcpy(rec, enc.bytes.data(), total);
    const bool geometry = geommode != 0;
    const uint64_t hash = enc.hash;
    const int32_t f = static_cast<int32_t>(static_cast<uint32_t>(hash) % static_cast<uint32_t>(nhashfiles));
    const uint32_t mix = static_cast<uint32_t>((hash >> 32) ^ hash);
    const int32_t s = static_cast<int32_t>((13u * static_cast<uint32_t>(f) + mix) % static_cast<uint32_t>(hashsize));
    curfile = f;
    curslot = s;
    if (h.f[f] == nullptr) {
        make_path(h, f);
        file_failure("cannot use", h.path[f], __LINE__);
    }

    uint64_t* head = &slottab.a[f][s];
    uint64_t last = EMPTY;
    for (uint64_t off = *head; off != EMPTY;) {
        const size_t n_read = read_at(h, f, off, got.data(), total);
        if (n_read < HEADER) file_failure("cannot read", h.path[f], __LINE__);
        const uint8_t* g = got.data();
        const uint64_t next = get64(g);
        if (next != EMPTY && (next <= off || next >= endoff[f]))
            file_failure("corrupt chain in", h.path[f], __LINE__);
        last = off;
        off = next;
        if (get32(g + 8) != static_cast<uint32_t>(m) || get32(g + 12) != static_cast<uint32_t>(n)) continue;
        if (n_read < total) file_failure("cannot read", h.path[f], __LINE__);
        if (std::memcmp(g + 20, rec + 20, 8) != 0) continue;  // transposition flag, field size
        if (std::memcmp(g + invat, rec + invat, 4 * mn) != 0) continue;
        if (std::memcmp(g + rowsat, rec + rowsat, total - rowsat) != 0) continue;
        int32_t* stored = storedord.a[0];
        for (size_t j = 1; j <= mn; ++j) stored[j] = static_cast<int32_t>(get32(g + ordat + 4 * (j - 1)));
        if (geometry && form.linear_stored != nullptr && !form.linear_stored(stored, n, form.geometry_context))
            continue;
        matchedord = static_cast<int32_t>(get32(g + 16));
        return 0;
    }

    // New: append the record, then link it into its slot.
    storedcount += 1;
    put64(rec, EMPTY);
    put32(rec + 16, static_cast<uint32_t>(storedcount));
    const uint64_t at = endoff[f];
    write_at(h, f, at, rec, total);
    endoff[f] = at + total;
    if (last == EMPTY) {
        *head = at;
    } else {
        uint8_t link[8];
        put64(link, at);
        write_at(h, f, last, link, 8);
    }
    return 1;
}

const int32_t* stored_order() { return storedord.mem != 0 ? storedord.a[0] : nullptr; }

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

void progress_start() { progresstimer = clock_ms(); }

void progress(int32_t read, int32_t kept) {
    const int64_t now = clock_ms();
    if (now - progresstimer > 3000) {
        std::printf("ALL %d   nonequ=%d\n", read, kept);
        progresstimer = now;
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

void rebuild_slots() { make_slots(); }

}  // namespace store
