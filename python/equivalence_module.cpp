// The Python module `equivalence`: the C++ library (equivalence.h) for
// Python and Sage.  Matrices are lists of rows (lists of ints) or numpy
// arrays, field elements numbered as in the code files; group orders and
// counts are Python ints; a map is a plain tuple (perm, scale, frobenius)
// of a tuple of coordinates, a tuple of scales and an int.  Bad input
// raises ValueError with the command line's line; the computations run
// without the interpreter lock.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "equivalence/equivalence.h"

namespace py = pybind11;

namespace {

using equivalence::Code;
using equivalence::MonomialMap;

// A matrix from Python: a sequence of rows of ints (numpy arrays through
// their tolist()).
Code to_code(const py::handle& matrix, int q) {
    // Taking a new reference lets `rows` be replaced by the result of tolist() without touching
    // the caller's object.
    py::object rows = py::reinterpret_borrow<py::object>(matrix);
    // For a numpy array tolist() yields nested lists of plain Python numbers, so the checks below
    // see the same shapes whether the caller passed lists or an array.
    if (py::hasattr(rows, "tolist")) rows = rows.attr("tolist")();
    // A str passes Python's sequence test, so it has to be excluded by name, here and again for
    // each row; otherwise its characters would be taken as rows.
    if (!py::isinstance<py::sequence>(rows) || py::isinstance<py::str>(rows))
        throw py::value_error("a matrix is a list of rows of ints");
    Code c;
    c.q = q;
    const py::sequence seq = rows.cast<py::sequence>();
    c.rows = static_cast<int>(seq.size());
    // With no rows the loop does not run and the code keeps rows = 0, length = 0 and no entries.
    for (std::size_t i = 0; i < seq.size(); ++i) {
        py::object row = seq[i];
        if (!py::isinstance<py::sequence>(row) || py::isinstance<py::str>(row))
            throw py::value_error("row " + std::to_string(i + 1) + " is not a list of ints");
        const py::sequence r = row.cast<py::sequence>();
        // The first row fixes the length and the others must agree with it, which keeps `entries`
        // at exactly rows * length values, as Code::at needs. [[1, 0], [1]] stops with "row 2 has
        // 1 entries; row 1 has 2".
        if (i == 0) c.length = static_cast<int>(r.size());
        if (static_cast<int>(r.size()) != c.length)
            throw py::value_error("row " + std::to_string(i + 1) + " has " + std::to_string(r.size()) +
                                  " entries; row 1 has " + std::to_string(c.length));
        for (std::size_t j = 0; j < r.size(); ++j) {
            py::object v = r[j];
            // The __index__ test admits integer-like objects such as numpy integer scalars, while
            // a float is refused even when its value is whole. True and False pass as 1 and 0,
            // since bool is a subclass of int.
            if (!py::isinstance<py::int_>(v) && !py::hasattr(v, "__index__"))
                throw py::value_error("row " + std::to_string(i + 1) + ", entry " + std::to_string(j + 1) +
                                      " is not an int");
            // Any int: one too large for the engine is still "not below q",
            // a negative one no field element (the library's checks say so).
            const py::int_ big(v);
            // Both comparisons are made between Python ints, so no size of entry can overflow
            // them, and the cast to int below is reached only for -1..1000000. With q = 5, an
            // entry 10**30 is stored as 5 and an entry -7 as -1: both stay outside 0..4, so the
            // library still refuses them.
            const bool above = big > py::int_(1000000), below = big < py::int_(-1);
            c.entries.push_back(above ? q : below ? -1 : big.cast<int>());
        }
    }
    return c;
}

// The inverse of to_code: fresh Python lists that share nothing with `c`, so the Code may be
// destroyed afterwards. A code without rows gives an empty list.
py::list from_code(const Code& c) {
    py::list rows;
    for (int i = 0; i < c.rows; ++i) {
        py::list row;
        for (int j = 0; j < c.length; ++j) row.append(c.at(i, j));
        rows.append(row);
    }
    return rows;
}

// py::cast alone would turn the vectors into lists; the tuples around them make the whole map
// immutable and hashable, so it can serve as a dict key or set member. to_map accepts the result
// unchanged.
py::tuple from_map(const MonomialMap& m) {
    return py::make_tuple(py::tuple(py::cast(m.perm)), py::tuple(py::cast(m.scale)), m.frobenius);
}

// Only the number of parts is tested here. Whether perm is a permutation and the scales and
// frobenius are in range is left to equivalence::apply, which needs the code's length and q to
// decide.
MonomialMap to_map(const py::tuple& t) {
    if (t.size() != 3) throw py::value_error("a map is a tuple (perm, scale, frobenius)");
    MonomialMap m;
    m.perm = t[0].cast<std::vector<int>>();
    m.scale = t[1].cast<std::vector<int>>();
    m.frobenius = t[2].cast<int>();
    return m;
}

// Turns a failed Result into a Python exception and otherwise hands out a reference into `r`, not
// a copy. The Result must therefore outlive every use of the reference: the bindings keep it in a
// local, or use the value within the same full expression.
template <class T>
const T& value_of(const equivalence::Result<T>& r) {
    if (!r.ok()) throw py::value_error(r.error);
    return r.value;
}

// Each item has the form (matrix, q, label) that classify accepts when it is called without q.
py::list codes_to_python(const std::vector<Code>& codes) {
    py::list out;
    for (const Code& c : codes) out.append(py::make_tuple(from_code(c), c.q, c.label));
    return out;
}

}  // namespace

// The computing bindings share one pattern: arguments become C++ values while the interpreter lock
// is held, the lock is dropped for the library call alone, and the result is checked and turned
// into Python objects once it is held again.
PYBIND11_MODULE(equivalence, m) {
    m.doc() =
        "Equivalence of linear codes over GF(q): canonical forms, automorphism groups, equivalence maps, "
        "minimum distance, weight distribution and classification; canonical labellings of 0/1 matrices.  Matrices are lists of rows of field "
        "elements (numbered as in the code files) or numpy arrays; maps are tuples (perm, scale, frobenius): "
        "c'[perm[i]] = scale[i] * c[i]^(p^frobenius).";

    // The temporary Result lives until the whole return expression is done, so the reference from
    // value_of is still good while codes_to_python copies from it.
    m.def(
        "read_codes",
        [](const std::string& text) { return codes_to_python(value_of(equivalence::read_codes(text))); },
        py::arg("text"), "Codes from text in the code file format: a list of (matrix, q, label).");
    m.def(
        "read_code_file",
        [](const std::string& path) { return codes_to_python(value_of(equivalence::read_code_file(path))); },
        py::arg("path"), "Codes from a code file: a list of (matrix, q, label).");

    m.def(
        "canonical_form",
        [](const py::object& matrix, int q) {
            const Code c = to_code(matrix, q);
            equivalence::Result<equivalence::CanonicalForm> r;
            {
                // No Python object may be touched until this block closes. `c` and `r` are plain
                // C++ data, and `r` is declared outside the block so that it survives the point
                // where the lock is taken back.
                py::gil_scoped_release free;
                r = equivalence::canonical_form(c);
            }
            const equivalence::CanonicalForm& f = value_of(r);
            return py::make_tuple(from_code(f.matrix), f.hash, from_map(f.to_canonical));
        },
        py::arg("matrix"), py::arg("q"),
        "The canonical generator matrix, its hash (16 hex digits) and the map onto it.");

    m.def(
        "automorphism_group",
        [](const py::object& matrix, int q) {
            const Code c = to_code(matrix, q);
            equivalence::Result<equivalence::Group> r;
            {
                py::gil_scoped_release free;
                r = equivalence::automorphism_group(c);
            }
            const equivalence::Group& g = value_of(r);
            py::list gens;
            for (const MonomialMap& x : g.generators) gens.append(from_map(x));
            py::list orbits;
            for (const auto& o : g.orbits) orbits.append(py::tuple(py::cast(o)));
            // The order goes through Python's own int() because it may not fit any C++ integer:
            // the binary code of all words of length 21 has 21! = 51090942171709440000
            // automorphisms, more than 2^64.
            py::object order = py::module_::import("builtins").attr("int")(g.order);
            return py::make_tuple(order, gens, orbits);
        },
        py::arg("matrix"), py::arg("q"),
        "(order, generators, orbits): the exact order as an int, generators as maps, orbits on coordinates.");

    m.def(
        "equivalent",
        [](const py::object& a, const py::object& b, int q) -> py::object {
            // Both matrices are read with the one q, so codes over different fields cannot meet
            // here; different lengths still can, and give None.
            const Code ca = to_code(a, q), cb = to_code(b, q);
            equivalence::Result<std::optional<MonomialMap>> r;
            {
                py::gil_scoped_release free;
                r = equivalence::equivalent(ca, cb);
            }
            const std::optional<MonomialMap>& map = value_of(r);
            // value_of has already raised for refused input, so None means only that the codes are
            // not equivalent. The two returns have different types, which is why the lambda
            // declares py::object.
            if (!map) return py::none();
            return from_map(*map);
        },
        py::arg("a"), py::arg("b"), py::arg("q"), "A map taking code a onto code b, or None.");

    m.def(
        "min_distance",
        [](const py::object& matrix, int q) {
            const Code c = to_code(matrix, q);
            equivalence::Result<int> r;
            {
                py::gil_scoped_release free;
                r = equivalence::min_distance(c);
            }
            // The lambda's deduced return type drops the reference, so the int is copied out
            // before `r` is destroyed.
            return value_of(r);
        },
        py::arg("matrix"), py::arg("q"), "The minimum distance (0 for a code without a non-zero word).");

    m.def(
        "weight_distribution",
        [](const py::object& matrix, int q) {
            const Code c = to_code(matrix, q);
            equivalence::Result<std::vector<std::string>> r;
            {
                py::gil_scoped_release free;
                r = equivalence::weight_distribution(c);
            }
            py::list counts;
            // int is looked up once and applied to every count; the counts are exact decimal text
            // that may exceed 64 bits. Position w of the list is the number of words of weight w.
            const py::object to_int = py::module_::import("builtins").attr("int");
            for (const std::string& s : value_of(r)) counts.append(to_int(s));
            return counts;
        },
        py::arg("matrix"), py::arg("q"), "The number of codewords of each weight 0..n.");

    m.def(
        "classify",
        [](const py::list& matrices, const py::object& q, int workers) {
            // Each entry a matrix over GF(q), or (matrix, q[, label]) as
            // read_codes gives them (then q may be left out).
            std::vector<Code> codes;
            for (const py::handle& x : matrices) {
                // The argument q decides how a tuple is read. Without q its first two items are
                // the matrix and its field size; with q the whole tuple is a matrix, so ((1, 0),
                // (0, 1)) and q = 2 give two rows of length 2.
                const bool pair = py::isinstance<py::tuple>(x) && py::len(x) >= 2;
                if (q.is_none() && !pair) throw py::value_error("classify needs q, or entries (matrix, q, label)");
                if (pair && q.is_none())
                    codes.push_back(to_code(x.cast<py::tuple>()[0], x.cast<py::tuple>()[1].cast<int>()));
                else
                    codes.push_back(to_code(x, q.cast<int>()));
            }
            equivalence::Result<equivalence::Classification> r;
            {
                py::gil_scoped_release free;
                r = equivalence::classify(codes, workers);
            }
            const equivalence::Classification& c = value_of(r);
            py::list maps;
            for (const MonomialMap& x : c.to_class) maps.append(from_map(x));
            // Both lists follow the order of the input. If the third of three codes is equivalent
            // to the first and the second is not, class_of is [0, 1, 0] and maps[2] takes code 2
            // onto code 0. The number of classes is the number of i with class_of[i] == i.
            return py::make_tuple(c.class_of, maps);
        },
        py::arg("matrices"), py::arg("q") = py::none(), py::arg("workers") = 1,
        "(class_of, maps): the index of the first code of each code's class and the map onto it.  The entries "
        "are matrices over GF(q), or (matrix, q, label) tuples as read_codes gives them.");

    m.def(
        "canonical_labelling",
        [](int columns, const py::object& ones, const py::object& colours) {
            equivalence::IncidenceMatrix im;
            im.columns = columns;
            py::object rows = ones;
            if (py::hasattr(rows, "tolist")) rows = rows.attr("tolist")();
            if (!py::isinstance<py::sequence>(rows) || py::isinstance<py::str>(rows))
                throw py::value_error("the 1-entries are a list of rows, each a list of columns");
            for (const py::handle row : rows.cast<py::sequence>()) {
                py::object r = py::reinterpret_borrow<py::object>(row);
                // Rows are converted one by one as well, so a plain list of numpy arrays of
                // different lengths works; rows seldom have equally many ones.
                if (py::hasattr(r, "tolist")) r = r.attr("tolist")();
                if (!py::isinstance<py::sequence>(r) || py::isinstance<py::str>(r))
                    throw py::value_error("row " + std::to_string(im.ones.size()) + " is not a list of columns");
                // Any int; one beyond a C++ int is outside 0..columns-1 too,
                // said as the library says it.
                const int row_no = static_cast<int>(im.ones.size());
                // row_no was taken before this call lengthens the list, so rows count from 0 in
                // these messages, whereas to_code counts from 1. The reference `out` stays valid
                // because no further row is added until this one is filled.
                std::vector<int>& out = im.ones.emplace_back();
                for (const py::handle v : r.cast<py::sequence>()) {
                    const py::int_ big(py::reinterpret_borrow<py::object>(v));
                    // Only values that do not fit an int are refused here, and the message prints
                    // the Python int itself. With columns = 7, 3000000000 stops here, while 9
                    // passes on and is refused by the library.
                    if (big > py::int_(INT32_MAX) || big < py::int_(INT32_MIN))
                        throw py::value_error("row " + std::to_string(row_no) + " has a 1 in column " +
                                              py::str(static_cast<const py::handle&>(big)).cast<std::string>() + ", outside 0.." +
                                              std::to_string(columns - 1));
                    out.push_back(big.cast<int>());
                }
            }
            // None leaves the colours empty, which the library reads as an uncoloured matrix.
            if (!colours.is_none()) im.colours = colours.cast<std::vector<int>>();
            equivalence::Result<equivalence::Labelling> r;
            {
                py::gil_scoped_release free;
                r = equivalence::canonical_labelling(im);
            }
            const equivalence::Labelling& l = value_of(r);
            py::dict d;
            d["ones"] = l.matrix.ones;
            d["rows"] = l.row_order;
            d["columns"] = l.column_order;
            d["hash"] = l.hash;
            d["order"] = py::module_::import("builtins").attr("int")(l.order);
            py::list gens;
            // Entry g of both lists describes one automorphism, so the two must be paired by index
            // and kept equally long.
            for (std::size_t g = 0; g < l.column_generators.size(); ++g)
                gens.append(py::make_tuple(py::tuple(py::cast(l.column_generators[g])),
                                           py::tuple(py::cast(l.row_generators[g]))));
            d["generators"] = gens;
            py::list orbits;
            for (const auto& o : l.orbits) orbits.append(py::tuple(py::cast(o)));
            d["orbits"] = orbits;
            return d;
        },
        py::arg("columns"), py::arg("ones"), py::arg("colours") = py::none(),
        "The canonical labelling of a 0/1 matrix with `columns` columns given by its 1-entries (ones[r]: the "
        "columns, from 0, of row r), up to row and column permutations (keeping `colours`, one per column, when "
        "given): a dict with the canonical matrix `ones` (row i is input row rows[i], column j input column "
        "columns[j]), `rows`, `columns`, `hash`, the group `order` as an int, `generators` as (column images, row "
        "images) and the column `orbits`.");

    m.def(
        "apply",
        [](const py::tuple& map, const py::object& matrix, int q) {
            const Code c = to_code(matrix, q);
            const MonomialMap mm = to_map(map);
            // apply reports both a refused code and an unfitting map as an empty Code, without a
            // text. Comparing the code with itself serves only to obtain the library's error line
            // for a bad matrix or q first.
            const std::string why = equivalence::same_code(c, c).error;
            if (!why.empty()) throw py::value_error(why);
            const Code image = equivalence::apply(mm, c);
            // The code has been accepted by now, so a changed length points to the map: perm (0,
            // 0) on a code of length 2 gives an image of length 0.
            if (image.length != c.length) throw py::value_error("the map does not fit the code");
            return from_code(image);
        },
        py::arg("map"), py::arg("matrix"), py::arg("q"), "The image of the matrix's rows under the map.");
}
