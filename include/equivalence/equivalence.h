// The equivalence engine as a C++ library: linear codes over GF(q) up to
// monomial (and, for q = 4, 8, 9, 16, ..., semilinear) equivalence, and
// 0/1 matrices up to permutations of their rows and columns.
//
// Link `equivalence::equivalence` (CMake: find_package(equivalence)) and
// include this header.  Every function may be called from many threads at
// once: each call works on its own data (a Workspace passed in, or its
// own), and the field tables it builds are shared read-only.
//
// Codes.  A Code is a generator matrix over GF(q), rows may be dependent.
// Field elements are numbered as in the program's code files: for prime q
// the residues 0..q-1; for q = p^e the number c0 + c1*p + ... + c(e-1)*p^(e-1)
// stands for c0 + c1*x + ..., x a root of the field's polynomial (README:
// "Field elements").  Supported q: 2, the primes below 64, and 4, 8, 9, 16,
// 25, 27, 32, 49, 64.
//
// Maps.  A MonomialMap takes a codeword c to c' with
//     c'[perm[i]] = scale[i] * c[i]^(p^frobenius)       (coordinates from 0):
// the field automorphism x -> x^(p^frobenius) on every entry, then each
// coordinate scaled by a non-zero element and moved.  For binary codes it is
// the permutation alone (every scale 1); for prime q frobenius is 0.  Every
// map a function returns has been checked: applied to the generator matrix
// it gives a matrix spanning the other code.
//
// Errors.  Nothing here throws or ends the program on bad input: a function
// returns a Result whose `error` holds the same line the command line
// prints for it (a field size that is not supported, an entry not below q,
// a matrix too large, a file that cannot be read), and `value` is then
// left default.  An internal fault (a check of the engine that fails) ends
// the program as it does for the command line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace equivalence {

template <class T>
struct Result {
    T value{};
    std::string error;  // empty when the call succeeded
    bool ok() const { return error.empty(); }
};

struct Code {
    int q = 2;
    int rows = 0;
    int length = 0;
    std::vector<int> entries;  // rows * length entries, row after row
    std::string label;         // from a code file: the rest of the header line
    int at(int row, int column) const { return entries[static_cast<std::size_t>(row) * length + column]; }
};

struct MonomialMap {
    std::vector<int> perm;
    std::vector<int> scale;
    int frobenius = 0;
    bool operator==(const MonomialMap&) const = default;
};

// The image of a code's generator matrix under a map (the same code as the
// map's target when the map is an equivalence); an empty Code (length 0)
// when the code is refused or the map does not fit it (a perm that is no
// permutation of its coordinates, a scale that is 0 or not below q, a
// frobenius outside 0..e-1).
Code apply(const MonomialMap& map, const Code& code);
// Whether two generator matrices over the same field span the same code.
Result<bool> same_code(const Code& a, const Code& b);

// Reusable work records of one thread: the calls below that take one keep
// their storage there from call to call (the canonical form's search, the
// codeword enumeration), which saves the allocations of a fresh start.  A
// Workspace is used by one call at a time.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    struct Parts;
    Parts& parts() { return *parts_; }

private:
    std::unique_ptr<Parts> parts_;
};

// Codes from text in the format of the program's code files ("? m n q label"
// and m rows), or from a file of them.  The first record that is refused
// gives the error, with the place the command line names.
Result<std::vector<Code>> read_codes(const std::string& text);
Result<std::vector<Code>> read_code_file(const std::string& path);

// The canonical generator matrix of a code: the same matrix for every code
// equivalent to it, and a different one for every other code (its reduced
// row echelon form, rank rows, in the canonical order of the coordinates).
// `hash` is a 64-bit hash of it as 16 hexadecimal digits; `to_canonical`
// maps the code onto it.
struct CanonicalForm {
    Code matrix;
    std::string hash;
    MonomialMap to_canonical;
};
Result<CanonicalForm> canonical_form(const Code& code);
Result<CanonicalForm> canonical_form(const Code& code, Workspace& ws);

// The automorphism group: its exact order as decimal text (it may exceed
// 64 bits), generators as maps, and the orbits on the coordinates (each
// increasing, ordered by their least coordinate).
struct Group {
    std::string order;
    std::vector<MonomialMap> generators;
    std::vector<std::vector<int>> orbits;
};
Result<Group> automorphism_group(const Code& code);
Result<Group> automorphism_group(const Code& code, Workspace& ws);

// A map taking code a onto code b when they are equivalent, nothing when
// they are not (codes of different fields or lengths never are).
Result<std::optional<MonomialMap>> equivalent(const Code& a, const Code& b);
Result<std::optional<MonomialMap>> equivalent(const Code& a, const Code& b, Workspace& ws);

// The minimum distance (the least weight of a non-zero codeword; 0 for a
// code without one) and the weight distribution: entry w counts the
// codewords of weight w, w = 0..length, as decimal text (exact).
Result<int> min_distance(const Code& code);
Result<int> min_distance(const Code& code, Workspace& ws);
Result<std::vector<std::string>> weight_distribution(const Code& code);
Result<std::vector<std::string>> weight_distribution(const Code& code, Workspace& ws);

// Classes of equivalent codes: class_of[i] is the index of the first code
// of code i's class (i itself for the first one), to_class[i] maps code i
// onto that code, and `classes` counts the classes.  `workers` threads
// compute the canonical forms (at least 1).
struct Classification {
    std::vector<int> class_of;
    std::vector<MonomialMap> to_class;
    int classes = 0;
};
Result<Classification> classify(const std::vector<Code>& codes, int workers = 1);

// 0/1 matrices: designs, incidence structures, graphs as their vertex-edge
// incidence matrices, up to a permutation of the rows and one of the
// columns (the latter keeping the column colours when there are any).  A
// matrix is given by its 1-entries, so that one of 10^5 rows and columns
// costs what its ones cost: ones[r] lists the columns (from 0, any order,
// a column listed twice is one entry) of the 1-entries of row r.
struct IncidenceMatrix {
    int columns = 0;
    std::vector<std::vector<int>> ones;  // one list per row
    std::vector<int> colours;            // empty, or one colour per column
};

// The canonical labelling: row i of `matrix` is row row_order[i] of the
// input and its column j is column column_order[j], so that `matrix` (its
// lists increasing, its colours in the new order) is the same for every
// matrix isomorphic to the input and different for every other; `hash` is
// a 64-bit hash of it as 16 hexadecimal digits.  The automorphism group:
// its exact order as decimal text, generators as the images of the columns
// (column_generators[g][c]) with the images of the rows that go with them,
// and the orbits on the columns (each increasing, ordered by their least
// column).  Refused: a negative number of columns, a column outside
// 0..columns-1, and colours that are not one per column.
struct Labelling {
    IncidenceMatrix matrix;
    std::vector<int> row_order, column_order;
    std::string hash;
    std::string order;
    std::vector<std::vector<int>> column_generators, row_generators;
    std::vector<std::vector<int>> orbits;
};
Result<Labelling> canonical_labelling(const IncidenceMatrix& m);
Result<Labelling> canonical_labelling(const IncidenceMatrix& m, Workspace& ws);

}  // namespace equivalence
