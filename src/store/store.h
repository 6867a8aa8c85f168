// The store of canonical forms: decides whether the canonical form of a
// matrix has been seen before in a run.  A run owns a `Store` (see below)
// and asks it one form at a time; the answer is a value.
//
// Forms live in `nhashfiles` hash files "comp_file0", "comp_file1", ... in a
// folder of this process's own inside the results directory `resdir`
// (`hashdir()`, made by store_init or by the first store opened), so that
// several copies of the program can work in one folder at the same time;
// each file is a chained hash table whose slot heads (file offsets, 1 =
// empty) are the only part kept in memory, so a run can hold millions of
// forms.  A record in a file is, little-endian and back to back: next offset
// (8 bytes, 1 = end of chain), m, n, ordinal, transposition flag, field size
// (4 bytes each), the invariant row and the order row (m+n entries of 4
// bytes each) and the m canonical rows packed 8 columns a byte (ceil(n/8)
// bytes a row, column j at bit (j-1) mod 8 of byte (j-1)/8).  Codes over
// different fields are never equivalent, however alike their 0/1 matrices
// are: forms of different field sizes never compare equal.
//
// Hash files that cannot be made when a store opens are reported on the
// console and the run is not started (store_open and store_reset return
// false).  A hash file that cannot be written later, in the middle of a run
// (a full disk), ends the program with a line naming the file and the
// reason and the status of an unusable file (records::stop_unusable); one
// that cannot be read, or reads back wrong, ends it through a fatal check
// whose condition text names the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "records/code_matrix.h"
#include "records/int_matrix.h"
#include "records/word_matrix.h"

namespace store {

// Most hash files a store can use.
inline constexpr int32_t MAXHASHFILES = 11;
// Size of the path buffers (results directory, file paths).
inline constexpr int32_t PATHSIZE = 160;
// Size of the buffers that say why hash files cannot be made.
inline constexpr int32_t PROBLEMSIZE = 96;

// The results directory: every file of the program lies under it.
inline constexpr char resdir[] = "RES_DIR0/";

// Start of the names of the private folders of hash files in `resdir`.
inline constexpr char HASHDIR_PREFIX[] = "hashes_";

// This process's folder of hash files: `resdir`, HASHDIR_PREFIX, the process
// number, "_", six characters and "/"; "" while it does not exist.  The
// process holds a lock on the folder while it lives and removes the folder
// when it ends; a folder whose lock is free belongs to a process that died
// and is removed by the next program that starts in the same folder.
const char* hashdir();
// Why the folder of hash files could not be made, or the hash files at
// start-up, as the console line says it ("" while nothing failed).
const char* hashdir_problem();

// How large the stores of a session are: hash files (1..MAXHASHFILES) and
// slots per file.  The console's choices 11 and 12 change them.
struct Sizes {
    int32_t files = 11;
    int32_t slots = 30000;
};

// Start-up of a session (the console, a command-line job), first call
// only: creates `resdir`, removes the private folders of dead processes,
// makes this process's folder (removed at exit) and the hash files of a
// store of the returned sizes in it, empty.  When the folder or a file
// cannot be made (a read-only working folder, say) it prints one line
// saying so and goes on: the runs then report it again when they start.
// Returns the sizes the session starts with: files when 1 <= files <= 10,
// else 11; size when size >= 1000, else 555555.  A later call makes nothing
// and returns the sizes of its arguments by the same rule.
Sizes store_init(int32_t files, int32_t size);

// A set of open hash files with their paths.
struct HashFiles {
    std::FILE* f[MAXHASHFILES] = {};
    char path[MAXHASHFILES][PATHSIZE] = {};
};

// Geometry test applied to a stored record whose canonical matrix equals the
// current one: `stored[1..n]` are the stored point numbers in canonical
// column order, `n` the number of columns, `context` the form's
// geometry_context; returns true to accept.
using GeometryTest = bool (*)(const int32_t* stored, int32_t n, const void* context);

// The canonical form of a matrix as the canonical-form search left it.
// Arrays are 1-based.
struct Form {
    // The matrix handed to the canonical form: rows 1..m, columns 1..n; an
    // entry 1 is a one, any other value a zero.
    const records::CodeMatrix* mat = nullptr;
    const int32_t* colorder = nullptr;  // [1..n]: column at canonical position j
    const int32_t* roworder = nullptr;  // [1..m]: row at canonical position i
    uint32_t canhash = 0;               // invariant hash of the search
    int32_t transposed = 0;             // 1 when the columns stand for codewords
    // Field size of the code the matrix stands for (0 for a plain 0/1
    // matrix, which belongs to no field), with the kind of matrix the
    // reduction made in the bits above the lowest eight; compared as a whole.
    int32_t field = 0;
    // Column invariant values by original column [1..n], or null when the
    // columns are not coloured (the invariant row is then all 0).
    const int32_t* colvalue = nullptr;
    // Geometry mode only: point number by original column [1..n], stored in
    // place of the column order, and what the store's geometry test reads.
    const int32_t* ptindex = nullptr;
    const void* geometry_context = nullptr;
};

// A form encoded as its record in the hash files, with its hash: the first
// step of a query, which any thread may take (encode_form).
struct EncodedForm {
    std::vector<uint8_t> bytes;  // the record (chain link and ordinal unset)
    int32_t m = 0, n = 0;
    uint64_t hash = 0;
};

// The answer of a query.
struct Answer {
    int32_t isnew = 0;    // 1: the form was new and has been stored
    int32_t ordinal = 0;  // new: the number of its record; else that of the equal record
    // Not new: the order row of the equal record, entries 1..m+n (the column
    // order, or point numbers, at 1..n, the row order at n+1..n+m); it lives
    // in the store until its next query.  Null when new.
    const int32_t* stored = nullptr;
};

// One store: its hash files, slot table, sizes and count.  A run opens one
// (store_open), asks it its forms in input order and closes it (store_close
// or the end of its life).  The stores of a process share the file names in
// the process's folder: one store is in use at a time.
struct Store {
    // Sizes in use, set by store_open.
    int32_t nhashfiles = 0;
    int32_t hashsize = 0;
    // Geometry mode (the geometry run): the order row of a record holds
    // point numbers, and a stored record whose canonical matrix equals the
    // form's must also pass `geometry_test` (when set).  Set by the owner.
    bool geometry = false;
    GeometryTest geometry_test = nullptr;
    HashFiles files;
    // Records written since the store was opened or reset, over all files:
    // the ordinal of the newest record.
    int32_t storedcount = 0;
    // File index and slot the last query looked in.
    int32_t curfile = 0;
    int32_t curslot = 0;
    // Why the hash files could not be made ("" while nothing failed).
    char problem[PROBLEMSIZE] = {};

    // The store's own working records, for its functions only: the slot
    // table (plane a, entry [f][s] is the offset of the first record of slot
    // s in file f), the end offset of each file, the order row of the record
    // last compared, and the scratch of the query, grown only.
    records::WordMatrix slots;
    uint64_t endoff[MAXHASHFILES] = {};
    records::IntMatrix storedord;
    std::vector<uint8_t> cur, got;
    EncodedForm enc;

    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();
};

// Opens `s` with `sizes` (files outside 1..MAXHASHFILES taken as 11, slots
// below 1 as 555555): a slot table with every slot empty and the files
// hashdir() + "comp_file" + i, i = 0..files-1, truncated and open for
// reading and writing (the folder is made first when there is none yet).
// A store already open is closed first.  False, with a console line saying
// which folder cannot be written and the reason in `s.problem`, when the
// files cannot be made; the run must then not start.
bool store_open(Store& s, Sizes sizes);
// Empties `s`: truncates and reopens its files, empties every slot and sets
// the count and the end offsets to 0.  False as store_open.
bool store_reset(Store& s);
// Closes the files of `s` and frees its table; the end of its life does it
// too.
void store_close(Store& s);

// The query: when the form is new it is appended and the answer says so
// with its ordinal; else the answer holds the ordinal and the order row of
// the equal record.  Equality is full equality of sizes, transposition flag,
// field size, invariant row, canonical matrix and, in geometry mode, the
// geometry test.
Answer query(Store& s, const Form& form);

// The query in two steps, so that runs with several workers do the first
// side by side and only the second in input order:
//  encode_form(form, enc, geometry)  the record of the form in the hash
//                      files and its hash; touches no store (geometry: the
//                      run is in geometry mode), so any thread may call it.
//  query(s, enc, form)  the query of query(s, form) for an encoded form;
//                      `form` is needed only for the geometry test.
void encode_form(const Form& form, EncodedForm& enc, bool geometry);
Answer query(Store& s, const EncodedForm& enc, const Form& form);

// dest[i][j] = src[roworder[i]][colorder[j]] for i = 1..src.m, j = 1..src.n.
// `dest` must have been made with at least src.m rows and src.n columns.
void canonical_matrix(records::CodeMatrix& dest, const records::CodeMatrix& src,
                      const int32_t* roworder, const int32_t* colorder);

// The progress lines of a run: the run keeps the timer and hands it to
// progress().
struct Progress {
    int64_t last = 0;  // wall-clock milliseconds at which it was last set
};
// A timer set to now.
Progress progress_start();
// Prints "ALL %d   nonequ=%d\n" when more than 3000 ms of wall-clock time
// have passed since `p` was last set, and then sets it.
void progress(Progress& p, int32_t read, int32_t kept);

// Writes "END; ALL NONEQU %d\n" with `count` into `out` and closes it (when
// not null), then prints the same line on the console.  When a write to
// `out` has failed, before or now, or closing it fails, the file is not
// complete: it gets no END line (or keeps the part of one that reached it),
// the console gets none either, and the result is false; the caller says
// why.  True otherwise.
bool store_finish(std::FILE* out, int32_t count);

}  // namespace store
