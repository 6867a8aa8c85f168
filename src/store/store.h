// The store of canonical forms: decides whether the canonical form of the
// current matrix has been seen before in the current run.
//
// Forms live in `nhashfiles` hash files "comp_file0", "comp_file1", ... in a
// folder of this process's own inside the results directory `resdir`
// (`hashdir`, see store_init), so that several copies of the program can work
// in one folder at the same time; each file is a chained hash table whose slot
// heads (file offsets, 1 = empty) are the only part kept in memory, so a run
// can hold millions of forms.  A record in a file is, little-endian and back to
// back: next offset (8 bytes, 1 = end of chain), m, n, ordinal, transposition
// flag, field size (4 bytes each), the invariant row and the order row (m+n
// entries of 4 bytes each) and the m canonical rows packed 8 columns a byte
// (ceil(n/8) bytes a row, column j at bit (j-1) mod 8 of byte (j-1)/8).
// Codes over different fields are never equivalent, however alike their 0/1
// matrices are: forms of different field sizes never compare equal.
//
// Hash files that cannot be made at the start of a run are reported on the
// console and the run is not started (store_reset and open_hash_files return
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

namespace store {

// Most hash files the store can use.
inline constexpr int32_t MAXHASHFILES = 11;
// Size of the path buffers (results directory, file paths).
inline constexpr int32_t PATHSIZE = 160;

// Number of the results directory (0) and its path prefix "RES_DIR0/".
extern int32_t resdirnum;
extern char resdir[PATHSIZE];

// Start of the names of the private folders of hash files in `resdir`.
inline constexpr char HASHDIR_PREFIX[] = "hashes_";
// This process's folder of hash files: `resdir`, HASHDIR_PREFIX, the process
// number, "_", six characters and "/"; "" while it does not exist.  The
// process holds a lock on the folder while it lives and removes the folder
// when it ends; a folder whose lock is free belongs to a process that died
// and is removed by the next program that starts in the same folder.
extern char hashdir[PATHSIZE];

// Number of hash files (1..MAXHASHFILES) and slots per file.  The console
// may change them and then call rebuild_slots().
extern int32_t nhashfiles;
extern int32_t hashsize;

// Records written since the last reset over all files; the ordinal of the
// newest record.
extern int32_t storedcount;
// Ordinal of the stored record that the last query found equal.
extern int32_t matchedord;
// Geometry mode: set by the geometry run for its duration.  While it is set
// the order row of a record holds point numbers and a stored record must
// also pass the geometry test of the form.
extern int32_t geommode;
// File index and slot of the last query.
extern int32_t curfile;
extern int32_t curslot;
// Processor-clock milliseconds at which the progress timer was last set.
extern int64_t progresstimer;

// A set of open hash files with their paths.  The store keeps its own set
// (`hashfiles`, opened by store_init); a run may open a set of its own.
struct HashFiles {
    std::FILE* f[MAXHASHFILES] = {};
    char path[MAXHASHFILES][PATHSIZE] = {};
};
extern HashFiles hashfiles;

// Geometry test applied to a stored record whose canonical matrix equals the
// current one: `stored[1..n]` are the stored point numbers in canonical
// column order, `n` the number of columns; returns true to accept.
using GeometryTest = bool (*)(const int32_t* stored, int32_t n, const void* context);

// The canonical form of the current matrix as the canonical-form search left
// it.  Arrays are 1-based.
struct Form {
    // The matrix handed to the canonical form: rows 1..m, columns 1..n; an
    // entry 1 is a one, any other value a zero.
    const records::CodeMatrix* mat = nullptr;
    const int32_t* colorder = nullptr;  // [1..n]: column at canonical position j
    const int32_t* roworder = nullptr;  // [1..m]: row at canonical position i
    uint32_t canhash = 0;               // invariant hash of the search
    int32_t transposed = 0;             // 1 when the columns stand for codewords
    // Field size of the code the matrix stands for (0 for a plain 0/1
    // matrix, which belongs to no field).
    int32_t field = 0;
    // Column invariant values by original column [1..n], or null when the
    // columns are not coloured (the invariant row is then all 0).
    const int32_t* colvalue = nullptr;
    // Geometry mode only: point number by original column [1..n], stored in
    // place of the column order, and the test a matching record must pass.
    const int32_t* ptindex = nullptr;
    GeometryTest linear_stored = nullptr;
    const void* geometry_context = nullptr;
};

// First call only: nhashfiles = files when 1 <= files <= 10, else 11;
// hashsize = size when size >= 1000, else 555555.  Builds `resdir`, creates
// the directory, removes the private folders of dead processes, makes this
// process's folder `hashdir` (removed at exit), opens the store's hash files
// and resets the store.  When the folder cannot be made (a read-only working
// folder, say) it prints one line saying so and goes on: the runs then
// report it again when they start.
void store_init(int32_t files, int32_t size);

// Sets `resdir` from `resdirnum` ("RES_DIR0/"), as store_init does first,
// for a program that needs the name before or without the store.
void name_resdir();

// Why the folder of hash files or a hash file in it could not be made, as
// the console line says it ("" while nothing failed).
const char* hashdir_problem();

// Opens the files `hashdir` + "comp_file" + i, i = 0..nhashfiles-1, for
// writing into `h` (a run's own set); store_reset then makes them usable.
// False, with a console line, when a file cannot be created.
bool open_hash_files(HashFiles& h);
// Closes every open file of `h`.
void close_hash_files(HashFiles& h);

// Truncates and reopens (read/write) the files 0..nhashfiles-1 of `h`,
// empties every slot and sets the stored count and the end offsets to 0.
// Makes `hashdir` first when it does not exist yet.  False, with a console
// line saying which folder cannot be written, when the files cannot be made;
// the run must then not start.
bool store_reset(HashFiles& h = hashfiles);

// The query: returns 1 when the form is new (it has then been appended) and
// 0 when an equal form is stored (matchedord and the stored order row are
// then set).  Equality is full equality of sizes, transposition flag, field
// size, invariant row, canonical matrix and, in geometry mode, the geometry
// test.
int32_t is_new(const Form& form, HashFiles& h = hashfiles);

// The query in two steps, so that runs with several workers do the first
// side by side and only the second in input order:
//  encode_form(form, enc, geometry)  the record of the form in the hash
//                      files and its hash; touches no state of the store
//                      (geometry: the run is in geometry mode, see
//                      `geommode`), so any thread may call it.
//  is_new(enc, form, h)  the query of is_new(form, h) for an encoded form;
//                      `form` is needed only for the geometry test.
struct EncodedForm {
    std::vector<uint8_t> bytes;  // the record (chain link and ordinal unset)
    int32_t m = 0, n = 0;
    uint64_t hash = 0;
};
void encode_form(const Form& form, EncodedForm& enc, bool geometry);
int32_t is_new(const EncodedForm& enc, const Form& form, HashFiles& h = hashfiles);

// Order row of the record last compared, entries 1..m+n: the column order
// (or point numbers) at 1..n, the row order at n+1..n+m.  After a "stored"
// answer it belongs to the matching record.
const int32_t* stored_order();

// dest[i][j] = src[roworder[i]][colorder[j]] for i = 1..src.m, j = 1..src.n.
// `dest` must have been made with at least src.m rows and src.n columns.
void canonical_matrix(records::CodeMatrix& dest, const records::CodeMatrix& src,
                      const int32_t* roworder, const int32_t* colorder);

// Sets the progress timer to now.
void progress_start();
// Prints "ALL %d   nonequ=%d\n" when more than 3000 ms of processor time
// have passed since the timer was last set, and then sets it.
void progress(int32_t read, int32_t kept);

// Writes "END; ALL NONEQU %d\n" with `count` into `out` and closes it (when
// not null), then prints the same line on the console.  When a write to
// `out` has failed, before or now, or closing it fails, the file is not
// complete: it gets no END line (or keeps the part of one that reached it),
// the console gets none either, and the result is false; the caller says
// why.  True otherwise.
bool store_finish(std::FILE* out, int32_t count);

// Frees and reallocates the slot table for the current nhashfiles and
// hashsize (console choices 11 and 12), every slot empty.  A number of files
// below 1 or above 11 is taken as 11, a size below 1 as 555555.  The files
// are not touched (the next reset truncates them): forms stored before are
// forgotten, and new ones are appended after them.
void rebuild_slots();

}  // namespace store
