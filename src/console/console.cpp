#include "console/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/code_runs.h"
#include "console/console_input.h"
#include "console/file_names.h"
#include "console/geometry_run.h"
#include "console/global_init.h"
#include "console/machine.h"
#include "console/matrix_runs.h"
#include "console/print_menus.h"
#include "console/workers.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/random_codes.h"
#include "records/run_switches.h"
#include "store/store.h"

namespace console {

char inname[NAME_SIZE] = "EXAM";
char inpath[PATH_SIZE] = {};
char outname[PATH_SIZE] = {};
char hiddenout[PATH_SIZE] = {};
int32_t jobs = 0;
int32_t realaut = 0;
int32_t rand_n = 40, rand_k = 20, rand_q = 2, rand_num = 30;

namespace {

// dest = a + b; the callers have made sure that it fits.
void join(char (&dest)[PATH_SIZE], const char* a, const char* b) {
    const std::size_t la = std::strlen(a), lb = std::strlen(b);
    FATAL_IF_TEXT(la + lb >= sizeof dest, "path too long");
    std::memcpy(dest, a, la);
    std::memcpy(dest + la, b, lb + 1);
}

// The path of a typed name: an absolute name as it is, any other name in
// the results directory.
void name_path(char (&dest)[PATH_SIZE], const char* name) {
    join(dest, is_absolute_name(name) ? "" : store::resdir, name);
}

// Input path, output name and hidden-run output path for the input name.
void set_paths() {
    name_path(inpath, inname);
    join(outname, inpath, "_r");
    join(hiddenout, outname, "");
}

// Longest name of the kind of `name` (absolute or not) whose paths (the
// results directory for a name that is not absolute, the name, "_r" and the
// final zero) fit.
int longest_name(const char* name) {
    const int prefix = is_absolute_name(name) ? 0 : static_cast<int>(std::strlen(store::resdir));
    const int by_path = PATH_SIZE - 1 - 2 - prefix;
    return by_path < NAME_SIZE - 1 ? by_path : NAME_SIZE - 1;
}

// Reads a name at choices 5 and 88 (the whole line) into `name`; false
// (with a message) when the line is empty or the name does not fit, and then
// nothing changes.  `what` and `path` name the file that stays for an empty
// line: an empty answer keeps the name, it never takes the next line.
bool read_name(char (&name)[NAME_SIZE], const char* what, const char* path) {
    char word[512];
    const Read r = read_name_line(word, sizeof word);
    if (r == Read::ok && word[0] == '\0') {
        std::printf(" No name given; the %s file stays %s\n", what, path);
        return false;
    }
    const int longest = longest_name(word);
    if (r == Read::bad || static_cast<int>(std::strlen(word)) > longest) {
        std::printf(" The name is too long (at most %d characters); the file names are unchanged\n", longest);
        return false;
    }
    std::memcpy(name, word, std::strlen(word) + 1);
    return true;
}

void show_menu() {
    std::printf("====================================================\n");
    std::printf("\n");
    std::printf("\n");
    std::printf("\n");
    std::printf("            Program 'Equivalence'  from MorvaNewEdition  VER: O.1\n");
    std::printf("       Classification of linear codes over GF(q) up to equivalence\n");
    std::printf("\n Input file: %s   Output file %s", inpath, outname);
    std::printf("\n");
    std::printf("\n");
    std::printf("    1. Calculate inequivalent codes\n");
    std::printf("    2. Calculate inequivalent matrices\n");
    std::printf("    3. What to print in the output file for codes \n");
    std::printf("    4. What to print in the output file for matrices \n");
    std::printf("    5. Change the name of the input file \n");
    std::printf("    6. Random codes - write in file with name 'RES_DIR0//EXAM.' \n");
    std::printf("    7. Random codes with automorphism - write in file with name 'RES_DIR0//EXAM.' \n");
    std::printf("    8. About MorvaNewEdition\n");
    std::printf("    9. Real automorphism ");
    std::printf(realaut == 1 ? "  -YES\n" : "  -NO\n");
    std::printf("    10. Exit \n");
    std::printf("    Choose: ");
}

void change_input_name() {
    std::printf(" Enter input file name ");
    if (!read_name(inname, "input", inpath)) return;
    set_paths();
    if (FILE* f = std::fopen(outname, "r")) {
        std::fclose(f);
        std::printf("File with name %s alredy exist and will be replaced", outname);
        wait_char();
    }
    std::printf("OK");
}

// Choice 88.  A name that would make the hidden runs write over a file they
// read (the input file, a hash file) or that names a directory is refused,
// and the output file stays as it was.
void change_hidden_output() {
    std::printf(" Enter output file name ");
    char name[NAME_SIZE];
    if (!read_name(name, "output", hiddenout)) return;
    char path[PATH_SIZE];
    name_path(path, name);
    if (same_file(path, inpath)) {
        std::printf(" %s is the input file; the output file stays %s\n", path, hiddenout);
        return;
    }
    if (is_hash_file_name(path)) {
        std::printf(" %s is the place of a hash file; the output file stays %s\n", path, hiddenout);
        return;
    }
    if (is_directory(path)) {
        std::printf(" %s is a directory; the output file stays %s\n", path, hiddenout);
        return;
    }
    join(hiddenout, path, "");
}

// Files written at choices 6 and 7 in this session, by identity, so that
// writing them again needs no question.  The oldest entry gives way when the
// list is full (that file is then asked about again).
constexpr int MAX_WRITTEN = 32;
FileId written[MAX_WRITTEN];
int nextwritten = 0;

bool written_here(const FileId& id) {
    for (const FileId& w : written)
        if (w.exists && w.dev == id.dev && w.ino == id.ino) return true;
    return false;
}

void remember_written(const char* path) {
    const FileId id = file_id(path);
    if (!id.exists || written_here(id)) return;
    written[nextwritten] = id;
    nextwritten = (nextwritten + 1) % MAX_WRITTEN;
}

// Whether choices 6 and 7 may write `path`.  A file this session did not
// write is replaced only when the user answers y; a directory or a file
// that cannot be written is refused.  Every refusal says so.
bool may_replace(const char* path) {
    if (is_directory(path)) {
        std::printf(" %s is a directory; no codes written\n", path);
        return false;
    }
    const FileId id = file_id(path);
    if (id.exists && !written_here(id)) {
        std::printf(" The file %s exists and was not written by this session; replace it?"
                    " (y replaces it, anything else keeps it) ",
                    path);
        const char answer = read_answer();
        if (answer != 'y' && answer != 'Y') {
            std::printf(" %s is kept; no codes written\n", path);
            return false;
        }
    }
    // Appending changes nothing and tells whether the writer can open it.
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) {
        std::printf(" The file %s cannot be written (%s); no codes written\n", path, std::strerror(errno));
        return false;
    }
    std::fclose(f);
    return true;
}

// Most entries k*n of one random code.
constexpr int32_t MAX_RANDOM_ENTRIES = 100000000;

// Reads n k q num for choices 6 and 7; false (with a message) when they are
// not four numbers with n >= 1, 1 <= k <= n, k*n <= MAX_RANDOM_ENTRIES,
// q a field size and num >= 0.
bool read_random_parameters() {
    std::printf(" Enter n k q num ");
    int32_t v[4] = {rand_n, rand_k, rand_q, rand_num};
    bool numbers = true;
    for (int i = 0; i < 4 && numbers; ++i) numbers = read_int(&v[i]) == Read::ok;
    if (!numbers) {
        discard_line();
        std::printf(" Please enter four numbers n k q num\n");
        return false;
    }
    // The answer is this one line: words after the four numbers would else
    // reach the menu as choices.
    if (discard_rest_of_line()) std::printf(" The words after the four numbers are ignored\n");
    const int32_t n = v[0], k = v[1], q = v[2], num = v[3];
    if (n < 1 || k < 1 || k > n || num < 0) {
        std::printf(" Wrong parameters: need n >= 1, 1 <= k <= n and num >= 0\n");
        return false;
    }
    // A code of more entries than this could not be classified anyway, and
    // the writer of codes with automorphism keeps k x n entries in memory.
    if (static_cast<int64_t>(k) * n > MAX_RANDOM_ENTRIES) {
        std::printf(" Wrong parameters: k*n must not exceed %d\n", MAX_RANDOM_ENTRIES);
        return false;
    }
    if (!records::is_field_size(q)) {
        std::printf(" Wrong parameters: q=%d is not a supported field size\n", q);
        return false;
    }
    rand_n = n;
    rand_k = k;
    rand_q = q;
    rand_num = num;
    return true;
}

// Names the seed of the file just written and the command that writes the
// same file again.
void print_seed(uint32_t seed, const char* kind) {
    std::printf(" Seed %u (equivalence random %d %d %d %d%s --seed %u -o FILE writes the same codes)\n", seed,
                rand_n, rand_k, rand_q, rand_num, kind, seed);
}

void write_random_codes() {
    if (!read_random_parameters() || !may_replace(inpath)) return;
    const uint32_t seed = records::entropy_seed();
    if (rand_k <= 5000)
        records::random_systematic(inpath, rand_n, rand_k, rand_q, rand_num, seed);
    else
        records::random_full(inpath, rand_n, rand_k, rand_q, rand_num, seed);
    remember_written(inpath);
    print_seed(seed, "");
    std::printf("OK");
}

void write_random_quasicyclic() {
    if (!read_random_parameters() || !may_replace(inpath)) return;
    const uint32_t seed = records::entropy_seed();
    records::random_quasicyclic(inpath, rand_n, rand_k, rand_q, rand_num, seed);
    remember_written(inpath);
    print_seed(seed, " --quasi-cyclic");
    std::printf("OK\n");
}

void about() {
    std::printf("\n");
    std::printf(" Equivalence decides which of the linear codes (or 0/1 matrices) in a\n"
                " file are equivalent and keeps one representative of each class, with\n"
                " the facts chosen in the \"What to print\" menus: rank, information sets,\n"
                " minimum distance, weight spectrum, automorphism group and its orbits.\n"
                " Fields: q = 2, the primes below 64 and 4, 8, 9, 16, 25, 27, 32, 49, 64.\n"
                " Input and output files lie in the results directory RES_DIR0.\n"
                " Press Enter to continue.\n");
    wait_char();
}

// Largest hash-table size whose slot table (two planes of 64-bit words, for
// the most hash files choice 12 allows) takes at most half of the physical
// memory.
int32_t largest_hash_size() {
    const uint64_t memory = physical_memory();
    const uint64_t perslot = 2 * (store::MAXHASHFILES + 1) * sizeof(uint64_t);
    const uint64_t largest = memory / 2 / perslot;
    return largest < INT32_MAX ? static_cast<int32_t>(largest) : INT32_MAX;
}

void new_hash_size(store::Sizes& sizes) {
    std::printf(" Enter new size of hash table ");
    int32_t size = 0;
    if (read_int(&size) == Read::bad) {
        discard_line();
        std::printf(" Please enter a number; the hash table is unchanged\n");
        return;
    }
    // A size may be followed by the letter u, which is ignored.
    const int c = std::getchar();
    if (c != 'u' && c != EOF) std::ungetc(c, stdin);
    if (size < 1) {
        std::printf(" The size must be at least 1; the hash table is unchanged\n");
        return;
    }
    if (size > largest_hash_size()) {
        std::printf(" The size must be at most %d on this machine (the table must fit in memory);"
                    " the hash table is unchanged\n",
                    largest_hash_size());
        return;
    }
    sizes.slots = size;
    std::printf("OK");
}

void new_hash_files(store::Sizes& sizes) {
    std::printf(" Hash files<%d \n ", 11);
    int32_t files = 0;
    for (;;) {
        std::printf(" Enter the number of hash files");
        const Read r = read_int(&files);
        if (r == Read::bad) discard_line();
        if (r == Read::ok && files >= 1 && files <= 11) break;
        std::printf(" The number of hash files must lie in 1..11\n");
    }
    sizes.files = files;
    std::printf("OK ");
}

// Hidden choice 55: the number of workers of the runs (0: one per core).
void change_jobs() {
    std::printf(" Workers of a run now: %d (0 = one per core, %d here); enter the number", jobs,
                worker_count(0));
    int32_t n = 0;
    if (read_int(&n) == Read::bad || n < 0 || n > MAX_JOBS) {
        discard_line();
        std::printf(" The number of workers must lie in 0..%d; it stays %d\n", MAX_JOBS, jobs);
        return;
    }
    jobs = n;
    std::printf(" Workers of a run: %d\n", worker_count(jobs));
}

// Hidden choice 44: the diagnostic dumps of the information-set exchange
// into "RES" and of the projective-geometry tables into "RRR".
void toggle_exchange_dumps() {
    records::resdump = records::resdump == 1 ? 0 : 1;
    std::printf(" Dumps of the information-set exchange into RES and of the geometry tables into RRR  %s\n",
                records::resdump == 1 ? "-ON" : "-OFF");
}

}  // namespace

void start_codes_run(const char* path, store::Sizes sizes) { run_codes(path, outname, sizes); }

void start_matrices_run(const char* path, store::Sizes sizes) { run_matrices(path, outname, sizes); }

void console() {
    global_init();
    // The sizes of the runs' stores, which choices 11 and 12 change.
    store::Sizes sizes = store::store_init(11, 30000);
    set_default_printopt();
    realaut = 0;
    std::memcpy(inname, "EXAM", 5);
    set_paths();
    rand_n = 40;
    rand_k = 20;
    rand_q = 2;
    rand_num = 30;

    int32_t choice = 0;
    for (;;) {
        show_menu();
        // An answer that is not a number runs nothing: its line is dropped.
        if (read_int(&choice) == Read::bad) {
            discard_line();
            std::printf(" Please answer with the number of a menu item\n");
            continue;
        }
        // The line end after the choice, with the blanks and a carriage
        // return before it, so that the answer of the item starts on the
        // next line (an empty answer at 5 or 88 is then the empty line).
        discard_line_end();
        if (choice <= 0) continue;
        switch (choice) {
            case 1: start_codes_run(inpath, sizes); break;
            case 2:
                std::printf(" Calculate inequivalent matrices\n");
                start_matrices_run(inpath, sizes);
                break;
            case 3: print_menu_codes(inpath, sizes); break;
            case 4: print_menu_matrices(inpath, sizes); break;
            case 5: change_input_name(); break;
            case 6: write_random_codes(); break;
            case 7: write_random_quasicyclic(); break;
            case 8: about(); break;
            case 9: realaut = realaut == 1 ? 0 : 1; break;
            case 10: return;
            case 11: new_hash_size(sizes); break;
            case 12: new_hash_files(sizes); break;
            case 33:
                std::printf(" Geometry matrices\n");
                run_geometry(inpath, hiddenout, sizes);
                break;
            case 34:
                std::printf(" Canonical form\n");
                run_canonical(inpath, hiddenout);
                break;
            case 44: toggle_exchange_dumps(); break;
            case 55: change_jobs(); break;
            case 88: change_hidden_output(); break;
            case 101: run_lcd(inpath, outname); break;
            case 111:
                std::printf(" Calculate inequivalent matricescirc\n");
                run_codes_gens(inpath, hiddenout, 1, sizes);
                break;
            case 333:
                std::printf("Calculate inequivalent codes ");
                run_codes_batch(inpath, hiddenout, sizes);
                break;
            default: std::printf("Choose "); break;
        }
    }
}

}  // namespace console
