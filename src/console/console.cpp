#include "console/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/code_runs.h"
#include "console/console_input.h"
#include "console/file_names.h"
#include "console/interrupt.h"
#include "console/geometry_run.h"
#include "console/machine.h"
#include "console/matrix_runs.h"
#include "console/print_menus.h"
#include "console/run_table.h"
#include "console/workers.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/random_codes.h"
#include "store/store.h"

namespace console {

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
void set_paths(Session& s) {
    name_path(s.inpath, s.inname);
    join(s.outname, s.inpath, "_r");
    join(s.hiddenout, s.outname, "");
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

void show_menu(const Session& s) {
    std::printf("====================================================\n");
    std::printf("\n");
    std::printf("\n");
    std::printf("\n");
    std::printf("            Program 'Equivalence'  from MorvaNewEdition  VER: O.1\n");
    std::printf("       Classification of linear codes over GF(q) up to equivalence\n");
    std::printf("\n Input file: %s   Output file %s", s.inpath, s.outname);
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
    std::printf(s.run.realaut == 1 ? "  -YES\n" : "  -NO\n");
    std::printf("    10. Exit \n");
    std::printf("    Choose: ");
}

void change_input_name(Session& s) {
    std::printf(" Enter input file name ");
    if (!read_name(s.inname, "input", s.inpath)) return;
    set_paths(s);
    if (FILE* f = std::fopen(s.outname, "r")) {
        std::fclose(f);
        std::printf("File with name %s alredy exist and will be replaced", s.outname);
        wait_char();
    }
    std::printf("OK");
}

// Choice 88.  A name that would make the hidden runs write over a file they
// read (the input file, a hash file) or that names a directory is refused,
// and the output file stays as it was.
void change_hidden_output(Session& s) {
    char (&hiddenout)[PATH_SIZE] = s.hiddenout;
    std::printf(" Enter output file name ");
    char name[NAME_SIZE];
    if (!read_name(name, "output", hiddenout)) return;
    char path[PATH_SIZE];
    name_path(path, name);
    if (same_file(path, s.inpath)) {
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

// Whether this session wrote the file `id` at choice 6 or 7.  A file that
// gave way in the full list is asked about again.
bool written_here(const Session& s, const FileId& id) {
    for (const FileId& w : s.written)
        if (w.exists && w.dev == id.dev && w.ino == id.ino) return true;
    return false;
}

void remember_written(Session& s, const char* path) {
    const FileId id = file_id(path);
    if (!id.exists || written_here(s, id)) return;
    s.written[s.nextwritten] = id;
    s.nextwritten = (s.nextwritten + 1) % MAX_WRITTEN;
}

// Whether choices 6 and 7 may write `path`.  A file this session did not
// write is replaced only when the user answers y; a directory or a file
// that cannot be written is refused.  Every refusal says so.
bool may_replace(const Session& s, const char* path) {
    if (is_directory(path)) {
        std::printf(" %s is a directory; no codes written\n", path);
        return false;
    }
    const FileId id = file_id(path);
    if (id.exists && !written_here(s, id)) {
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
bool read_random_parameters(Session& s) {
    std::printf(" Enter n k q num ");
    int32_t v[4] = {s.rand_n, s.rand_k, s.rand_q, s.rand_num};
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
    s.rand_n = n;
    s.rand_k = k;
    s.rand_q = q;
    s.rand_num = num;
    return true;
}

// Names the seed of the file just written and the command that writes the
// same file again.
void print_seed(const Session& s, uint32_t seed, const char* kind) {
    std::printf(" Seed %u (equivalence random %d %d %d %d%s --seed %u -o FILE writes the same codes)\n", seed,
                s.rand_n, s.rand_k, s.rand_q, s.rand_num, kind, seed);
}

void write_random_codes(Session& s) {
    if (!read_random_parameters(s) || !may_replace(s, s.inpath)) return;
    const uint32_t seed = records::entropy_seed();
    if (s.rand_k <= 5000)
        records::random_systematic(s.inpath, s.rand_n, s.rand_k, s.rand_q, s.rand_num, seed);
    else
        records::random_full(s.inpath, s.rand_n, s.rand_k, s.rand_q, s.rand_num, seed);
    remember_written(s, s.inpath);
    print_seed(s, seed, "");
    std::printf("OK");
}

void write_random_quasicyclic(Session& s) {
    if (!read_random_parameters(s) || !may_replace(s, s.inpath)) return;
    const uint32_t seed = records::entropy_seed();
    records::random_quasicyclic(s.inpath, s.rand_n, s.rand_k, s.rand_q, s.rand_num, seed);
    remember_written(s, s.inpath);
    print_seed(s, seed, " --quasi-cyclic");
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
void change_jobs(int32_t& jobs) {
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
// into "RES" and of the projective-geometry tables into "RRR", for the runs
// started afterwards.
void toggle_exchange_dumps(bool& dumps) {
    dumps = !dumps;
    std::printf(" Dumps of the information-set exchange into RES and of the geometry tables into RRR  %s\n",
                dumps ? "-ON" : "-OFF");
}

// Hidden choice 66: the monomial maps of the coordinates after each
// equivalence line and each list of generators of the code runs (item 1,
// choice 111), for the runs started afterwards.
void toggle_maps(bool& maps) {
    maps = !maps;
    std::printf(" Maps of the coordinates after the equivalence lines and the generators  %s\n", maps ? "-ON" : "-OFF");
}

// Starts the run of `entry` on the session's input, writing the output name
// the run uses; the main menu prints the run's banner first, the start
// items of the print menus do not.
void start_run(const Session& s, const RunEntry& entry, bool banner) {
    if (banner) std::printf("%s", entry.banner);
    const InterruptScope scope;
    entry.run(s.run, s.inpath, entry.hidden ? s.hiddenout : s.outname);
    // An interrupted run ends the program, as the signal would have, but
    // with the output file saying so and the hash folder removed at exit.
    if (const int sig = cut_by(); sig != 0) {
        std::fflush(stdout);
        std::exit(128 + sig);
    }
}

}  // namespace

void console() {
    Session s;
    // The sizes of the runs' stores, which choices 11 and 12 change.
    s.run.sizes = store::store_init(11, 30000);
    set_paths(s);

    int32_t choice = 0;
    for (;;) {
        show_menu(s);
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
        if (const RunEntry* run = run_for_choice(choice)) {
            start_run(s, *run, true);
            continue;
        }
        switch (static_cast<Choice>(choice)) {
            case Choice::print_codes:
                if (print_menu_codes(s.run.print)) start_run(s, *run_for_choice(static_cast<int32_t>(Choice::codes)), false);
                break;
            case Choice::print_matrices:
                // Its start item shows the menu again after the run.
                while (print_menu_matrices(s.run.print))
                    start_run(s, *run_for_choice(static_cast<int32_t>(Choice::matrices)), false);
                break;
            case Choice::input_name: change_input_name(s); break;
            case Choice::random_codes: write_random_codes(s); break;
            case Choice::random_quasicyclic: write_random_quasicyclic(s); break;
            case Choice::about: about(); break;
            case Choice::real_automorphism: s.run.realaut = s.run.realaut == 1 ? 0 : 1; break;
            case Choice::exit: return;
            case Choice::hash_size: new_hash_size(s.run.sizes); break;
            case Choice::hash_files: new_hash_files(s.run.sizes); break;
            case Choice::dumps: toggle_exchange_dumps(s.run.dumps); break;
            case Choice::workers: change_jobs(s.run.jobs); break;
            case Choice::maps: toggle_maps(s.run.print.maps); break;
            case Choice::hidden_output: change_hidden_output(s); break;
            default: std::printf("Choose "); break;
        }
    }
}

}  // namespace console
