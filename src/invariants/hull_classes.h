// Classes of a code's coordinates read from the geometry of its hull.
//
// Column i of a basis of the hull H (dimension h) is a vector of GF(q)^h;
// up to a scalar it is a point of the projective space PG(h-1, q), or 0.
// Another basis, a scaling of coordinates or the field automorphism moves
// these points by a collineation, so everything that counts points on
// lines is an invariant: a point's value starts as its multiplicity (how
// many coordinates lie on it) and is refined a few times by the values of
// the other points with the multiplicity of the line through both.  A
// coordinate takes its point's value (one fixed value for a zero column),
// and the classes are the coordinates of equal value, numbered by value.
// Equivalent codes get the same numbered classes on corresponding
// coordinates.
//
//  hull_classes(f, hull, max_points, individual)
//      the class of each coordinate (from 0) and the number of classes;
//      nothing (count 0) when PG(h-1, q) has more than max_points points.
//      With an individual coordinate (>= 0), that coordinate is a class of
//      its own and its point is told apart from the start: the classes of
//      the code with that coordinate marked.
//  hull_geometry(f, hull, max_points), hull_classes(geometry, individual)
//      the same in two steps: the points, multiplicities and lines, which
//      do not depend on the marked coordinate, once for many marks.
//  classes_by_value(values)
//      the classes of equal value, numbered by ascending value.
#pragma once

#include <cstdint>
#include <vector>

#include "linalg/monomial.h"
#include "records/field_tables.h"

namespace invariants {

struct HullClasses {
    std::vector<int32_t> of;  // the class of each coordinate
    int32_t count = 0;
};

// The points of the coordinates (-1 for a zero column), their
// multiplicities and the multiplicity of the line through each pair of
// points (points x points); points = -1 when there are too many.
struct HullGeometry {
    int32_t points = -1;
    std::vector<int32_t> at_point, mult, line;
};

HullGeometry hull_geometry(const records::Field& f, const linalg::Rows& hull, int32_t max_points);
HullClasses hull_classes(const HullGeometry& geometry, int32_t individual = -1);
HullClasses classes_by_value(const std::vector<uint64_t>& values);
HullClasses hull_classes(const records::Field& f, const linalg::Rows& hull, int32_t max_points,
                         int32_t individual = -1);

}  // namespace invariants
