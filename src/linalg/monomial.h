// Monomial maps between codes over GF(q), and the form of a code that is
// the same for every code reached from it by scaling coordinates and by a
// field automorphism, its coordinates staying where they are.
//
// A map (perm, scale, frobenius) takes a codeword c to c' with
//   c'[perm[i]] = scale[i] * c[i]^(p^frobenius)     (coordinates from 0),
// p the characteristic: the field automorphism acts on every entry, then
// each coordinate is scaled by a non-zero element and moved.  For prime q
// frobenius is 0; for q = 2 every scale is 1.  Field elements are numbered
// as everywhere in the program (records/field_tables.h).
//
//  reduced_echelon(f, code)       the reduced row echelon form, zero rows
//                                 dropped (pivots increase, each pivot 1).
//  apply_map(f, map, code)        the image of the rows under the map.
//  same_row_space(f, a, b)        whether two matrices span one code.
//  compose(f, second, first)      second after first; inverse(f, map).
//  diagonal_form(f, code)         the code's form under coordinate scalings
//                                 and field automorphisms (see DiagonalForm).
//
// Everything here works on small dense row lists; it is the bookkeeping of
// the library's answers, not a hot loop.
#pragma once

#include <cstdint>
#include <vector>

#include "records/field_tables.h"

namespace linalg {

// A k x n matrix over GF(q), row after row.
struct Rows {
    int32_t q = 2;
    int32_t k = 0;
    int32_t n = 0;
    std::vector<uint8_t> a;  // a[r * n + j]
    uint8_t at(int32_t r, int32_t j) const { return a[static_cast<std::size_t>(r) * n + j]; }
    bool operator==(const Rows&) const = default;
};

struct MonomialMap {
    std::vector<int32_t> perm;
    std::vector<int32_t> scale;
    int32_t frobenius = 0;
    bool operator==(const MonomialMap&) const = default;
};

// The form of a code under scalings of its coordinates and field
// automorphisms (its coordinates fixed): among the field automorphisms σ
// the least (row after row, entry after entry) of the normalised forms of
// σ(code), where the normalised form is the reduced echelon form whose
// entries on a spanning forest of its non-zero entries (taken column by
// column, row by row) are made 1 by scaling coordinates.  Two codes get
// the same form exactly when one is the image of the other under such a
// map.  `to_form` maps the code onto `form` (perm the identity).  `block`
// numbers the coordinates' classes (from 0): the scalings that leave the
// code fixed are those constant on each class.
struct DiagonalForm {
    Rows form;
    MonomialMap to_form;
    std::vector<int32_t> block;
    int32_t blocks = 0;
};

// The degree e of GF(q) over its prime field (q = p^e).
int32_t field_degree(const records::Field& f);
// a^(p^power) for 0 <= power < e.
int32_t frobenius_power(const records::Field& f, int32_t a, int32_t power);

Rows reduced_echelon(const records::Field& f, const Rows& code);
Rows apply_map(const records::Field& f, const MonomialMap& map, const Rows& code);
bool same_row_space(const records::Field& f, const Rows& a, const Rows& b);
MonomialMap identity_map(int32_t n);
MonomialMap compose(const records::Field& f, const MonomialMap& second, const MonomialMap& first);
MonomialMap inverse(const records::Field& f, const MonomialMap& map);
DiagonalForm diagonal_form(const records::Field& f, const Rows& code);

}  // namespace linalg
