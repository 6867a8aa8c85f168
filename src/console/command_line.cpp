/*
 * Turns the program's arguments into one run and its outcome into an exit status. A table of
 * commands gives the options and help text of each; the arguments are parsed against it, the input
 * and output paths are checked before anything is opened, and control goes to the random
 * generator, the distance search or a classification run from the run table. Failures pass through
 * one function that prints a single line and returns the status, so callers can return its result
 * directly. The cluster must be started before the job and finished after it, and without a
 * cluster an interrupt scope surrounds the job.
 */
#include "console/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "console/cluster.h"
#include "console/code_runs.h"
#include "console/console.h"
#include "console/distance_run.h"
#include "console/file_names.h"
#include "console/geometry_run.h"
#include "console/interrupt.h"
#include "console/matrix_runs.h"
#include "console/output_file.h"
#include "console/print_menus.h"
#include "console/run_table.h"
#include "console/workers.h"
#include "console/progress.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/random_codes.h"
#include "store/store.h"

namespace console {

namespace {

// Exit statuses (records::FATAL_EXIT_STATUS, 3, for unreadable records).
constexpr int DONE = 0;
constexpr int UNUSABLE = 1;  // a file or folder cannot be used
constexpr int USAGE = 2;     // wrong arguments

// Options, as bits of the set a command accepts.
enum : unsigned {
    // A command carries the options it accepts as a sum of these bits, and the parser refuses an
    // option whose bit is absent. For lcd the set is 1 + 8 + 16 + 512 = 537; --real is bit 2, and
    // 537 & 2 is 0, so it is refused. The parser also switches on these values, so each must stay
    // a single bit.
    OPT_OUTPUT = 1u << 0,
    OPT_REAL = 1u << 1,
    OPT_PRINT = 1u << 2,
    OPT_JOBS = 1u << 3,
    OPT_PROGRESS = 1u << 4,
    OPT_SPECTRUM = 1u << 5,
    OPT_QUASI = 1u << 6,
    OPT_FULL = 1u << 7,
    OPT_SEED = 1u << 8,
    OPT_MPI = 1u << 9,
    OPT_MAPS = 1u << 10,
    OPT_FORMAT = 1u << 11,
};

enum class Job { codes, matrices, canonical, batch, generators, lcd, geometry, distance, random };

// One row of the command table. The name is also the key by which run_classification finds the
// run, so it has to match the run table's spelling.
struct Command {
    const char* name;
    Job job;
    int positionals;    // INPUT, or N K Q COUNT for random
    unsigned options;
    const char* usage;  // after "equivalence "
    const char* summary;
    const char* help;   // what it does and writes, lines of the --help text
};

constexpr unsigned CLASSIFY = OPT_OUTPUT | OPT_JOBS | OPT_PROGRESS;

// The order of the rows is the order in the general help. A new classification command needs a row
// here and an entry in the run table; a different kind of job also needs its own branch in
// run_job. The defaults quoted in the help are plain text and must be changed along with the
// settings they describe.
const Command COMMANDS[] = {
    {"codes", Job::codes, 1, CLASSIFY | OPT_REAL | OPT_PRINT | OPT_MPI | OPT_MAPS,
     "codes INPUT [-o OUTPUT] [--real] [--print LIST] [--maps] [--jobs N] [--progress] [--mpi]",
     "classify codes up to equivalence (console item 1)",
     "Keeps the first code of each equivalence class, in input order, and writes it\n"
     "with the items chosen by --print, then the line \"END; ALL NONEQU <count>\".\n"
     "  --print LIST  items of the console's \"What to print\" menu for codes, e.g. 1,5,6:\n"
     "                1 generator matrix, 2 rank, 3 systematic coordinates,\n"
     "                4 matrices with different systematic coordinates, 5 minimum\n"
     "                distance, 6 spectrum, 7 generating set of codewords, 8 order of\n"
     "                AUT, 9 generators of AUT, 10 orbits, 11 additional information\n"
     "                (the equivalence lines), 12 elapsed time; \"none\" or \"all\".\n"
     "                Default 1,8,12, as in the console.\n"
     "  --real        \"Real automorphism\" YES: |AUT| is the order of the code's group.\n"
     "  --maps        each equivalence line (item 11) followed by the map of the\n"
     "                coordinates onto the kept code (\" MAP COORD\"), and the generators\n"
     "                (item 9) by the group's generators as such maps (README: \"Maps\").\n"
     "  --mpi         one run across the ranks of an MPI job (mpirun -n P ...); the same file.\n"},
    {"matrices", Job::matrices, 1, CLASSIFY | OPT_PRINT | OPT_MPI,
     "matrices INPUT [-o OUTPUT] [--print LIST] [--jobs N] [--progress] [--mpi]",
     "classify 0/1 matrices under row and column permutations (item 2)",
     "Keeps one matrix of each class; a matrix equal to a kept one gets the lines\n"
     "naming it with the column correspondence.  Entries other than 0 and 1 are 0.\n"
     "  --print LIST  items of the console's \"What to print\" menu for matrices:\n"
     "                1 matrix, 2 order of AUT, 3 generators by columns, 4 generators\n"
     "                by rows, 5 orbits of columns, 6 orbits of rows, 7 additional\n"
     "                information, 8 elapsed time; \"none\" or \"all\".  Default 1,2,8.\n"
     "  --mpi         one run across the ranks of an MPI job (mpirun -n P ...); the same file.\n"},
    {"canonical", Job::canonical, 1, CLASSIFY | OPT_MPI,
     "canonical INPUT [-o OUTPUT] [--jobs N] [--progress] [--mpi]",
     "write every code in canonical form (choice 34)",
     "Writes, for every code of the input, the canonical 0/1 matrix of its class with\n"
     "the group order: equivalent codes give identical records.\n"
     "  --mpi         one run across the ranks of an MPI job (mpirun -n P ...); the same file.\n"},
    {"batch", Job::batch, 1, CLASSIFY | OPT_MPI,
     "batch INPUT [-o OUTPUT] [--jobs N] [--progress] [--mpi]",
     "classify codes, each kept code with its group order (choice 333)",
     "Writes the first code of each class with the order of its automorphism group\n"
     "(\"G= ...\"), without the report.\n"
     "  --mpi         one run across the ranks of an MPI job (mpirun -n P ...); the same file.\n"},
    {"generators", Job::generators, 1, CLASSIFY | OPT_MPI | OPT_MAPS,
     "generators INPUT [-o OUTPUT] [--maps] [--jobs N] [--progress] [--mpi]",
     "as batch, with the generators of each group (choice 111)",
     "Writes the first code of each class with its group order and the generators of\n"
     "its automorphism group as permutations of the columns of its 0/1 matrix; a code\n"
     "equal to a kept one gets the equivalence lines.\n"
     "  --maps        with the map of the coordinates onto the kept code after each\n"
     "                equivalence line, and the group's generators as such maps.\n"
     "  --mpi         one run across the ranks of an MPI job (mpirun -n P ...); the same file.\n"},
    {"lcd", Job::lcd, 1, CLASSIFY | OPT_MPI,
     "lcd INPUT [-o OUTPUT] [--jobs N] [--progress] [--mpi]",
     "keep the codes that meet their dual only in 0 (choice 101)",
     "Writes the codes that meet their dual only in the zero word, then the line\n"
     "\"END; ALL NONEQU <count>\" with their number.\n"
     "  --mpi         one run across the ranks of an MPI job (mpirun -n P ...); the same file.\n"},
    {"geometry", Job::geometry, 1, CLASSIFY,
     "geometry INPUT [-o OUTPUT] [--jobs N] [--progress]",
     "classify codes by the projective points of their columns (choice 33)",
     "Keeps one code of each class of multisets of projective points (the columns)\n"
     "under invertible linear maps, in echelon form with its group order.\n"},
    {"distance", Job::distance, 1, OPT_OUTPUT | OPT_SPECTRUM | OPT_PROGRESS | OPT_JOBS | OPT_FORMAT | OPT_MPI,
     "distance INPUT [-o OUTPUT] [--spectrum] [--format text|json] [--jobs N] [--progress] [--mpi]",
     "minimum distance (and weight distribution) of every code",
     "Writes one line per code, in input order, to standard output (or -o FILE):\n"
     "  <record> n=<length> k=<dimension> q=<field> d=<minimum distance>\n"
     "The dimension is the rank of the matrix; a code of dimension 0 has d=-.\n"
     "  --spectrum    adds \" A:\" and \" w^A_w\" for every weight w that occurs, from\n"
     "                0^1 up: 1 n=7 k=4 q=2 d=3 A: 0^1 3^7 4^7 7^1.  It counts all\n"
     "                codewords (of the dual code when n - k < k), keeping none.\n"
     "  -j, --jobs N  threads that share the work of one code (its distance search\n"
     "                when it is long, or the enumeration of all its codewords when\n"
     "                it takes that route, and the counting of its distribution),\n"
     "                0 = one per core (the default).\n"
     "  --format F    text (the default: the lines above) or json: one object per\n"
     "                code and line, {\"record\":1,\"n\":7,\"k\":4,\"q\":2,\"d\":3,\n"
     "                \"word\":[1,1,1,0,0,0,0]} with a codeword of weight d (entries\n"
     "                0..q-1; \"d\":null,\"word\":null for k = 0), with --spectrum also\n"
     "                \"spectrum\":{\"0\":1,\"3\":7,...}, exact integers of any size.\n"
     "  --progress    also the bounds of a long search and the time it has left.\n"
     "  --mpi         every rank of an MPI job (mpirun -n P ...) searches each code\n"
     "                with the others; the same lines, written by rank 0.\n"
     "No classification, no hash files.\n"},
    {"random", Job::random, 4, OPT_OUTPUT | OPT_QUASI | OPT_FULL | OPT_SEED,
     "random N K Q COUNT -o FILE [--quasi-cyclic | --full] [--seed S]",
     "write random codes (items 6 and 7)",
     "Writes COUNT random K x N generator matrices over GF(Q) into FILE, replacing\n"
     "it: in systematic form [I | 1 | random] by default (fully random rows when\n"
     "K > 5000, as in the console).\n"
     "  --full          fully random rows (the column K+1 all ones), no identity part\n"
     "  --quasi-cyclic  codes [I | C2 | ... | Ct] with random circulant blocks, length\n"
     "                  t*K for t = N/K (console item 7)\n"
     "  --seed S        seed 0..4294967295: the same seed writes the same file\n"
     "                  (default: a fresh seed from the system's entropy)\n"
     "Needs N >= 1, 1 <= K <= N, K*N <= 100000000, COUNT >= 0 and a supported Q.\n"
     "Prints the seed used on standard output (\"seed S\"), so the file can be\n"
     "written again with --seed S.\n"},
};

constexpr char COMMON_HELP[] =
    "Paths are taken as given, relative to the working folder; INPUT - reads standard\n"
    "input (then -o is needed).  The output is -o OUTPUT, by default INPUT_r.\n"
    "  -o, --output FILE  the output file\n"
    "  -j, --jobs N       workers of the run, 0 = one per core (the default)\n"
    "  --progress         records read and kept, rate and time left on standard error\n";

constexpr char STATUS_HELP[] =
    "Exit status: 0 done; 1 a file or folder cannot be used (input missing or\n"
    "unreadable, output not writable or locked by another run writing it, a write to\n"
    "the output failed (a full disk: the file then has no END line), no room for the\n"
    "hash files in RES_DIR0/ of the working folder); 2 wrong arguments; 3 a record\n"
    "cannot be read or an internal check failed (see ERRORq.txt); 130 or 143 the\n"
    "run was interrupted (SIGINT, SIGTERM: the output ends with a line saying after\n"
    "which record).  Every status but 0 comes with one line on standard error.\n";

// The gnu::format attribute lets the compiler check the arguments against the format, counted from
// parameter 2. The given status is returned unchanged, on the silent ranks as well, so that all of
// them leave by the same path.
[[gnu::format(printf, 2, 3)]] int fail(int status, const char* format, ...) {
    // Across a cluster rank 0 speaks for the job.
    if (cluster::quiet()) return status;
    // Flushed first so that earlier normal output appears before the error line when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "equivalence: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    return status;
}

void general_help() {
    std::printf("Usage: equivalence                 the interactive console\n"
                "       equivalence COMMAND ARGUMENTS\n"
                "       equivalence --help | COMMAND --help\n\n"
                "Commands:\n");
    for (const Command& c : COMMANDS) std::printf("  %-11s %s\n", c.name, c.summary);
    std::printf("\nOne job per call, nothing asked on standard input.\n%s\n%s", COMMON_HELP, STATUS_HELP);
}

void command_help(const Command& c) {
    std::printf("Usage: equivalence %s\n\n%s", c.usage, c.help);
    // random and distance are left out because the shared text does not hold for them: random
    // reads no input and distance writes to standard output by default, which gets its own lines
    // below.
    if (c.job != Job::random && c.job != Job::distance) std::printf("\n%s", COMMON_HELP);
    if (c.job == Job::distance)
        std::printf("\nINPUT - reads standard input; -o - or no -o writes standard output.\n"
                    "  --progress         records read, rate and time left on standard error\n");
    std::printf("\n%s", STATUS_HELP);
}

// Compares whole names, so abbreviations are not accepted. Returns null for an unknown name;
// command_line relies on that both for the error line and for "help NAME".
const Command* find_command(const char* name) {
    for (const Command& c : COMMANDS)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The parsed arguments of a command.
struct Args {
    // These and the other text pointers point into argv and are not copies, so argv must outlive
    // the structure.
    const char* pos[4] = {};
    int npos = 0;
    const char* output = nullptr;
    bool real = false, progress = false, spectrum = false, quasi = false, full = false;
    const char* print = nullptr;  // the --print list as given
    int32_t jobs = 0;
    // Kept apart from the value because 0 is a valid seed: "--seed 0" must not be taken for a
    // missing option.
    bool seeded = false;
    uint32_t seed = 0;
    bool mpi = false;
    bool maps = false;
    bool json = false;  // --format json
};

// A whole decimal number in lo..hi (an optional sign, digits only).
bool whole_number(const char* s, int64_t lo, int64_t hi, int64_t* value) {
    // Sign, then at least one digit, then digits to the end. "-12" gives -12, while "", "-", "1x"
    // and " 5" are refused. *value is written only on success.
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t v = 0;
    for (; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        // Digits stop being added once v has reached 2^40, so a long number cannot overflow.
        // Twenty nines stop growing at 9999999999999, which is still above the limits used by the
        // callers and is therefore refused. A caller with a limit beyond 2^40 would need a higher
        // stop. The remaining characters are still checked to be digits.
        if (v < (int64_t{1} << 40)) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *value = v;
    return true;
}

struct OptionName {
    const char* name;
    unsigned bit;
    bool value;  // takes a value
};

// Short and long spellings share a bit, so the parser handles them as one option. The last column
// decides whether the next argument is consumed, and has to be true for each option whose case in
// the parser reads value.
constexpr OptionName OPTIONS[] = {
    {"-o", OPT_OUTPUT, true},        {"--output", OPT_OUTPUT, true}, {"--real", OPT_REAL, false},
    {"--print", OPT_PRINT, true},    {"-j", OPT_JOBS, true},         {"--jobs", OPT_JOBS, true},
    {"--progress", OPT_PROGRESS, false}, {"--spectrum", OPT_SPECTRUM, false},
    {"--quasi-cyclic", OPT_QUASI, false}, {"--full", OPT_FULL, false}, {"--seed", OPT_SEED, true},
    {"--mpi", OPT_MPI, false},       {"--maps", OPT_MAPS, false},    {"--format", OPT_FORMAT, true},
};

// An argument that is an option: starts with "-" and is neither "-" (the
// standard input) nor a negative number.
bool looks_like_option(const char* a) {
    // "-5" is not an option, so it arrives as a positional argument and run_random can refuse it
    // with a message about its range.
    return a[0] == '-' && a[1] != '\0' && !std::isdigit(static_cast<unsigned char>(a[1]));
}

// Parses argv[2..argc-1] for command `c` into `args`; returns DONE or the
// status of a wrong argument (its line written).
int parse(const Command& c, int argc, char** argv, Args& args) {
    // Set by a "--" argument. What follows is positional even with a leading dash, which allows an
    // input file named "-x".
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!options_done && std::strcmp(a, "--") == 0) {
            options_done = true;
            continue;
        }
        if (options_done || !looks_like_option(a)) {
            // Also keeps the index within Args::pos, which has room for four, the largest number
            // of positionals in the table.
            if (args.npos == c.positionals) {
                if (c.positionals == 1)
                    return fail(USAGE, "%s takes one input file; unexpected argument '%s'", c.name, a);
                return fail(USAGE, "%s takes %d numbers; unexpected argument '%s'", c.name, c.positionals, a);
            }
            args.pos[args.npos++] = a;
            continue;
        }
        // "--name=value" or "--name value".
        std::string name = a;
        const char* inline_value = nullptr;
        // Only long options are split at the equals sign: "--jobs=8" becomes the name "--jobs" and
        // the value "8". "-j=8" is looked up as it stands and reported as unknown, and so is
        // "-j8".
        if (a[1] == '-') {
            const char* eq = std::strchr(a, '=');
            if (eq != nullptr) {
                name.assign(a, static_cast<std::size_t>(eq - a));
                inline_value = eq + 1;
            }
        }
        const OptionName* opt = nullptr;
        for (const OptionName& o : OPTIONS)
            if (name == o.name) opt = &o;
        // Two messages for two mistakes: a spelling that no command knows, and an option that
        // exists but does not belong to this command.
        if (opt == nullptr || (c.options & opt->bit) == 0) {
            if (opt == nullptr)
                return fail(USAGE, "unknown option '%s' for %s; see 'equivalence %s --help'", name.c_str(), c.name,
                            c.name);
            return fail(USAGE, "%s takes no option %s; see 'equivalence %s --help'", c.name, name.c_str(), c.name);
        }
        const char* value = nullptr;
        if (opt->value) {
            if (inline_value != nullptr) {
                value = inline_value;
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, so "-o --progress" names an
                // output file "--progress". Advancing i here keeps the loop from reading the value
                // again as an argument.
                value = argv[++i];
            } else {
                return fail(USAGE, "option %s needs a value; see 'equivalence %s --help'", name.c_str(), c.name);
            }
        } else if (inline_value != nullptr) {
            return fail(USAGE, "option %s takes no value", name.c_str());
        }
        int64_t v = 0;
        // Each case overwrites what an earlier use of the option set, so the last one wins. For
        // options that take a value, value is not null here.
        switch (opt->bit) {
            case OPT_OUTPUT:
                // An empty name can come from "--output=" or from an empty shell variable; it is
                // refused here instead of failing later as a path.
                if (value[0] == '\0') return fail(USAGE, "option %s needs a file name", name.c_str());
                args.output = value;
                break;
            case OPT_REAL: args.real = true; break;
            case OPT_PRINT: args.print = value; break;
            case OPT_JOBS:
                if (!whole_number(value, 0, 1024, &v))
                    return fail(USAGE, "option %s takes a number of workers 0..1024 (0 = one per core), not '%s'",
                                name.c_str(), value);
                args.jobs = static_cast<int32_t>(v);
                break;
            case OPT_PROGRESS: args.progress = true; break;
            case OPT_SPECTRUM: args.spectrum = true; break;
            case OPT_QUASI: args.quasi = true; break;
            case OPT_FULL: args.full = true; break;
            case OPT_MPI: args.mpi = true; break;
            case OPT_MAPS: args.maps = true; break;
            case OPT_FORMAT:
                if (std::strcmp(value, "text") != 0 && std::strcmp(value, "json") != 0)
                    return fail(USAGE, "option %s takes text or json, not '%s'", name.c_str(), value);
                args.json = std::strcmp(value, "json") == 0;
                break;
            case OPT_SEED:
                if (!whole_number(value, 0, UINT32_MAX, &v))
                    return fail(USAGE, "option --seed takes a whole number 0..4294967295, not '%s'", value);
                args.seeded = true;
                args.seed = static_cast<uint32_t>(v);
                break;
            default: break;
        }
    }
    // Too many positionals were refused in the loop, so after this test the number is exactly what
    // the command needs and args.pos can be read without further checks.
    if (args.npos < c.positionals) {
        if (c.positionals == 1) return fail(USAGE, "%s needs an input file; see 'equivalence %s --help'", c.name, c.name);
        return fail(USAGE, "%s needs the numbers N K Q COUNT; see 'equivalence %s --help'", c.name, c.name);
    }
    return DONE;
}

// Sets the print options from a --print list of menu items (codes or
// matrices menu): the items listed on, every other option off.
int apply_print(PrintOptions& chosen, const char* list, bool matrices) {
    int32_t* printopt = chosen.on;
    const int32_t items = matrices ? matrices_menu_items() : codes_menu_items();
    // Translates a menu item, counted from 1, into its index in the option array. The two are
    // different numberings, and the two menus differ as well, so the user's number must not be
    // used as an index.
    auto option = [matrices](int32_t item) { return matrices ? matrices_menu_option(item) : codes_menu_option(item); };
    const char* menu = matrices ? "matrices" : "codes";
    // "all" returns before the clearing below, so options that are not on this menu keep the
    // values they had.
    if (std::strcmp(list, "all") == 0) {
        for (int32_t i = 1; i <= items; ++i) printopt[option(i)] = 1;
        return DONE;
    }
    // The defaults are wiped before the list is read, so "--print 5" gives item 5 alone and not
    // item 5 added to the default items.
    for (int i = 1; i <= 44; ++i) printopt[i] = 0;
    if (std::strcmp(list, "none") == 0) return DONE;
    const char* p = list;
    for (;;) {
        const char* end = std::strchr(p, ',');
        const std::string item = end != nullptr ? std::string(p, static_cast<std::size_t>(end - p)) : std::string(p);
        int64_t v = 0;
        // whole_number allows a sign, which a menu item must not have, so "+1" is refused
        // separately. An empty item fails too, as in "1,,5" or after the last comma of "1,". If
        // whole_number fails, the test ends there, so item[0] is read only for text with a digit
        // in it.
        if (!whole_number(item.c_str(), 1, items, &v) || item[0] == '+' || item[0] == '-')
            return fail(USAGE,
                        "--print takes items 1..%d of the %s menu separated by commas (or none, all); '%s' is none",
                        items, menu, item.c_str());
        printopt[option(static_cast<int32_t>(v))] = 1;
        if (end == nullptr) break;
        p = end + 1;
    }
    return DONE;
}

// Checks INPUT and gives the path the run reads: "/dev/stdin" for "-".
int check_input(const char* given, std::string& path) {
    if (std::strcmp(given, "-") == 0) {
        struct stat st;
        // For "-" the descriptor is tested instead of a path. It may be closed, and at a terminal
        // the run would wait for typed codes without a prompt, so both are refused.
        if (fstat(STDIN_FILENO, &st) != 0) return fail(UNUSABLE, "standard input is closed; give the codes there or name a file");
        if (isatty(STDIN_FILENO) == 1)
            return fail(UNUSABLE, "standard input is a terminal; pipe the codes in or name a file");
        path = "/dev/stdin";
        return DONE;
    }
    path = given;
    struct stat st;
    // The checks run from the most general to the most particular, so that the message names the
    // actual cause: missing, unusable path, directory, other special file, no permission. path has
    // already been set, but callers use it only when DONE is returned.
    if (stat(given, &st) != 0) {
        if (errno == ENOENT) return fail(UNUSABLE, "the input file %s does not exist", given);
        return fail(UNUSABLE, "the input file %s cannot be used (%s)", given, std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) return fail(UNUSABLE, "the input %s is a directory, not a file of codes", given);
    // Named pipes are read front to back like standard input.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return fail(UNUSABLE, "the input %s is not a regular file", given);
    if (access(given, R_OK) != 0)
        return fail(UNUSABLE, "the input file %s cannot be read (%s)", given, std::strerror(errno));
    return DONE;
}

// Checks that `out` can be written and is neither the input `in` (null for
// none) nor a place of the hash files.  Nothing is created.
int check_output(const char* out, const char* in) {
    // A run without an input file passes null for in and skips this comparison.
    if (in != nullptr && same_file(out, in))
        return fail(UNUSABLE, "the output file %s is the input file; choose another with -o", out);
    if (is_hash_file_name(out))
        return fail(UNUSABLE, "the output file %s lies among the hash files; choose another with -o", out);
    struct stat st;
    // An existing file must be writable itself, and the permissions of its folder are not looked
    // at. The folder matters only for a file that has still to be created.
    if (stat(out, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(UNUSABLE, "the output %s is a directory; name a file with -o", out);
        if (access(out, W_OK) != 0)
            return fail(UNUSABLE, "the output file %s cannot be written (%s)", out, std::strerror(errno));
        return DONE;
    }
    // A new file: its folder must exist and take it.
    const char* slash = std::strrchr(out, '/');
    // Takes the part before the last slash: "res/a.txt" gives "res" and "a.txt" gives ".". For
    // "/a.txt" the slash is the first character, and a length of 0 would give an empty name, so
    // one character is kept and the folder is "/".
    const std::string folder =
        slash == nullptr ? std::string(".") : std::string(out, slash == out ? 1 : static_cast<std::size_t>(slash - out));
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(UNUSABLE, "the output file %s cannot be created: there is no folder %s", out, folder.c_str());
    // Creating a file needs both write and search permission on its folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return fail(UNUSABLE, "the output file %s cannot be created in %s (%s)", out, folder.c_str(),
                    std::strerror(errno));
    return DONE;
}

// All arguments are checked before the output path is looked at and before anything is written,
// since the generator replaces the file.
int run_random(const Args& args) {
    int64_t v[4] = {};
    static const char* const NAMES[4] = {"N", "K", "Q", "COUNT"};
    // The limits are those of int32_t, so the conversions below cannot change a value. Negative
    // numbers pass here and are refused by the next test, which can then show all the numbers
    // together.
    for (int i = 0; i < 4; ++i)
        if (!whole_number(args.pos[i], INT32_MIN, INT32_MAX, &v[i]))
            return fail(USAGE, "random takes four whole numbers N K Q COUNT; %s is '%s'", NAMES[i], args.pos[i]);
    const int32_t n = static_cast<int32_t>(v[0]), k = static_cast<int32_t>(v[1]);
    const int32_t q = static_cast<int32_t>(v[2]), num = static_cast<int32_t>(v[3]);
    if (n < 1 || k < 1 || k > n || num < 0)
        return fail(USAGE, "random needs N >= 1, 1 <= K <= N and COUNT >= 0 (N=%d K=%d COUNT=%d)", n, k, num);
    // The product is formed in 64 bits: N = K = 50000 gives 2500000000, which does not fit in 32
    // bits.
    if (static_cast<int64_t>(k) * n > 100000000)
        return fail(USAGE, "random needs K*N <= 100000000 (K*N=%lld)", static_cast<long long>(k) * n);
    if (!records::is_field_size(q))
        return fail(USAGE, "Q=%d is not a supported field size; use 2, a prime below 64, or 4, 8, 9, 16, 25, 27, 32, "
                           "49, 64",
                    q);
    if (args.full && args.quasi) return fail(USAGE, "--full and --quasi-cyclic exclude each other");
    if (args.output == nullptr) return fail(USAGE, "random needs -o FILE, the file to write");
    if (std::strcmp(args.output, "-") == 0) return fail(USAGE, "random writes a file; name it with -o FILE");
    const char* path = args.output;
    if (const int status = check_output(path, nullptr); status != DONE) return status;
    // Fixed in a variable before the file is written, because the same value is printed
    // afterwards.
    const uint32_t seed = args.seeded ? args.seed : records::entropy_seed();
    if (args.quasi)
        records::random_quasicyclic(path, n, k, q, num, seed);
    else if (args.full || k > 5000)
        records::random_full(path, n, k, q, num, seed);
    else
        records::random_systematic(path, n, k, q, num, seed);
    // The seed used: given back with --seed it writes this file again.
    std::printf("seed %u\n", seed);
    return DONE;
}

int run_distance(const Args& args, const std::string& inpath) {
    // Sets up one of three outputs: /dev/null on the silent ranks, a private copy of standard
    // output, or a locked file. Closing and checking differ in the same three ways further down,
    // so a change to one branch usually needs its counterpart there.
    const bool tostdout = args.output == nullptr || std::strcmp(args.output, "-") == 0;
    std::FILE* out = nullptr;
    OutputFile file;  // -o FILE: locked, every write checked
    RunEnd written;
    // Across a cluster every rank computes every line and rank 0 writes
    // them.
    const bool silent = cluster::quiet();
    if (silent) {
        out = std::fopen("/dev/null", "w");
    } else if (tostdout) {
        // The lines go to standard output alone: what the reader says on the
        // console (a refused record) is left out there, and standard error
        // gets the one line of a failure.
        std::fflush(stdout);
        // fd keeps the real standard output. Descriptor 1 is then pointed at /dev/null, so later
        // printf calls from any part of the program vanish while the result lines still arrive
        // through out. The flush before this sends text already buffered to the real output; after
        // the switch it would be lost.
        const int fd = dup(STDOUT_FILENO);
        const int nul = open("/dev/null", O_WRONLY);
        if (fd < 0 || nul < 0 || dup2(nul, STDOUT_FILENO) < 0)
            return fail(UNUSABLE, "standard output cannot be used (%s)", std::strerror(errno));
        // Descriptor 1 now refers to /dev/null on its own, so this second descriptor is no longer
        // needed.
        close(nul);
        out = fdopen(fd, "w");
    } else {
        // Inside this branch alone, because the other two have no output path to check. If the
        // opening fails, its reason is already in written.why and becomes the error line.
        if (const int status = check_output(args.output, inpath.c_str()); status != DONE) return status;
        if (!open_output_file(file, args.output, true, &written)) return fail(UNUSABLE, "%s", written.why.c_str());
        out = file.f;
    }
    // Covers both fopen of /dev/null and fdopen; the branch with a named file has returned already
    // when its opening failed.
    if (out == nullptr)
        return fail(UNUSABLE, "standard output cannot be written (%s)", std::strerror(errno));
    ProgressMeter meter;
    // The meter is handed to the run even when it was not begun, and progress_end is called in
    // either case, so only the start depends on the option.
    if (args.progress && !silent) progress_begin(meter, inpath.c_str());
    const DistanceEnd end = run_distances(inpath.c_str(), out, args.spectrum, worker_count(args.jobs), &meter,
                                          args.json ? DistanceFormat::json : DistanceFormat::text, args.mpi);
    progress_end(meter);
    if (silent) {
        std::fclose(out);
        written.complete = true;
    } else if (tostdout) {
        // Read before fclose, since the stream must not be used afterwards. fclose runs whether or
        // not an error was seen, and its own result counts too, because the last buffered lines
        // are written only then and a full disk may show up there first.
        const bool ok = std::ferror(out) == 0;
        if (std::fclose(out) != 0 || !ok) written.why = "writing standard output failed";
        else written.complete = true;
    } else {
        close_output_file(file, written);
    }
    // The output has been closed by this point, so each of the returns below leaves a finished
    // stream behind.
    if (!end.started) return fail(UNUSABLE, "the input %s cannot be opened", args.pos[0]);
    // An interruption is reported as such only if the output was closed in order, because the
    // message promises a last line saying after which record. If writing failed, the test below
    // reports that instead. SIGINT has number 2, so the status is 128 + 2 = 130.
    if (end.interrupted && (written.complete || written.interrupted))
        return fail(128 + cut_by(), "the run was interrupted by %s; its lines end with one that says after which record",
                    signal_name(cut_by()));
    if (!written.complete) return fail(UNUSABLE, "%s", written.why.c_str());
    return DONE;
}

// Settles the settings and both paths, checks the output and the hash folder, and only then starts
// the run. Refusals up to that point leave the output file as it was.
int run_classification(const Command& c, const Args& args, const std::string& inpath) {
    // Dereferenced without a test, so each command that comes this way must have an entry in the
    // run table.
    const RunEntry& run = *run_for_command(c.name);
    RunSettings settings;
    // Makes the runs report a missing input without waiting for a word on the console.
    settings.interactive = false;
    // Without --print the defaults in PrintOptions stay as they are. The flag tells apply_print
    // which of the two menus the numbers belong to.
    if (args.print != nullptr) {
        if (const int status = apply_print(settings.print, args.print, c.job == Job::matrices); status != DONE)
            return status;
    }
    settings.realaut = args.real ? 1 : 0;
    settings.jobs = args.jobs;
    settings.print.maps = args.maps;
    const bool fromstdin = std::strcmp(args.pos[0], "-") == 0;
    if (args.output != nullptr && std::strcmp(args.output, "-") == 0)
        return fail(USAGE, "%s writes a file; -o - (standard output) is only for distance and random", c.name);
    // The default name is built from the input name, and "-" would give a file "-_r", so an
    // explicit name is required.
    if (args.output == nullptr && fromstdin) return fail(USAGE, "with the input - give the output file with -o FILE");
    // "codes.txt" gives "codes.txt_r" in the same folder as the input.
    const std::string outpath = args.output != nullptr ? std::string(args.output) : std::string(args.pos[0]) + "_r";
    if (const int status = check_output(outpath.c_str(), inpath.c_str()); status != DONE) return status;
    // Runs that ask no store skip this and can work in a folder where no hash files can be made.
    // store_init has to come first, since the two calls after it report what it found.
    if (run.hashfiles) {
        settings.sizes = store::store_init(11, 30000);
        if (store::hashdir()[0] == '\0')
            return fail(UNUSABLE,
                        "the hash files cannot be made in %s of the working folder (%s); start the program in a "
                        "writable folder",
                        store::resdir, store::hashdir_problem());
    }

    ProgressMeter meter;
    if (args.progress && !cluster::quiet()) progress_begin(meter, inpath.c_str());
    // The pointer is set even when the meter was not begun, so the runs can call progress_record
    // without testing the option. The meter is a local variable and outlives the run below.
    settings.progress = &meter;
    const char* in = inpath.c_str();
    const char* out = outpath.c_str();
    const RunEnd end = run.run(settings, in, out);
    progress_end(meter);
    // The three tests go in order of precedence: a run that never started has no output to judge,
    // an interrupted one is reported with the signal's status, and only then does an incomplete
    // output count as a write failure.
    if (!end.started) return fail(UNUSABLE, "the %s run could not start: %s", c.name, end.why.c_str());
    // An interrupted run leaves with 128 + the signal's number, as shells
    // expect of a program the signal ended.
    if (end.interrupted) return fail(128 + cut_by(), "%s", end.why.c_str());
    if (!end.complete) return fail(UNUSABLE, "%s", end.why.c_str());
    return DONE;
}

int run_job(const Command& c, const Args& args);

}  // namespace

// Expects at least one argument after the program name, as argv[1] is read without a test. Errors
// in the arguments are returned before the cluster is started.
int command_line(int argc, char** argv) {
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
        // Only the form "help NAME" looks at a second argument. "--help NAME", and "help" with an
        // unknown name, print the general help.
        const Command* c = argc > 2 && std::strcmp(first, "help") == 0 ? find_command(argv[2]) : nullptr;
        if (c != nullptr)
            command_help(*c);
        else
            general_help();
        return DONE;
    }
    const Command* found = find_command(first);
    if (found == nullptr) {
        if (looks_like_option(first))
            return fail(USAGE, "unknown option '%s'; a command comes first, see 'equivalence --help'", first);
        return fail(USAGE, "unknown command '%s'; see 'equivalence --help' for the commands", first);
    }
    const Command& c = *found;
    // Help is looked for before the parsing, so "codes --help" works without an input file or
    // beside a wrong option. The search stops at "--", after which "-h" is an ordinary file name.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            command_help(c);
            return DONE;
        }
    Args args;
    if (const int status = parse(c, argc, argv, args); status != DONE) return status;
    // The maps onto kept codes need the kept codes' own maps, which a run
    // across a cluster keeps on the rank that read each code.
    if (args.maps && args.mpi) return fail(USAGE, "--maps cannot be combined with --mpi");
    // The build and the input are checked before cluster::start, so these refusals need no
    // cluster::finish. Standard input is refused because every rank opens and reads the input for
    // itself.
    if (args.mpi) {
        if (!cluster::available())
            return fail(USAGE, "--mpi: this build has no MPI; build the program where Open MPI is installed "
                               "(libopenmpi-dev) or leave out --mpi");
        if (std::strcmp(args.pos[0], "-") == 0)
            return fail(USAGE, "--mpi needs an input file that every rank reads; standard input reaches one rank only");
        if (!cluster::start(nullptr, nullptr)) return UNUSABLE;
    }
    // Across a cluster the ranks go round by round: an interruption there
    // ends the job as it always did.
    std::optional<InterruptScope> scope;
    // The optional lets the scope be created under a condition and still last until this function
    // returns, so it covers the whole of run_job.
    if (!args.mpi) scope.emplace();
    // The status is kept in a variable because cluster::finish needs it before it is returned.
    const int status = run_job(c, args);
    // The ranks of a cluster run end together, or the whole job ends.
    if (args.mpi) cluster::finish(status);
    return status;
}

namespace {

int run_job(const Command& c, const Args& args) {
    // Nothing waits on standard input from here on (the runs' settings say
    // so), and a fatal check says on standard error why the program stops.
    records::set_fatal_batch(true);
    // Branches off before check_input, because the first argument of random is the number N and
    // not a file.
    if (c.job == Job::random) return run_random(args);
    std::string inpath;
    if (const int status = check_input(args.pos[0], inpath); status != DONE) return status;
    // Jobs that are neither random nor distance end in run_classification, so a new kind of job
    // has to be branched off before that call.
    if (c.job == Job::distance) return run_distance(args, inpath);
    return run_classification(c, args, inpath);
}

}  // namespace

}  // namespace console
