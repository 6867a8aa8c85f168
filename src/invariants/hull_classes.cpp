/*
 * Sorts the coordinates of a code's hull into classes that do not depend on the basis chosen for
 * it. Each column of the basis matrix is read as a point of a projective space, and hull_geometry
 * tabulates how often each point occurs and how much multiplicity each line carries. hull_classes
 * then refines a hash per point from those two tables, and classes_by_value turns the hashes into
 * small class numbers. Different classes prove two coordinates inequivalent under the symmetries
 * that keep these tables; equal classes prove nothing.
 */
#include "invariants/hull_classes.h"

#include <algorithm>

namespace invariants {

namespace {

// The SplitMix64 step, a bijection on 64-bit values without a seed, so equal inputs give equal
// hashes in every run.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Rounds of refinement by the other points and the lines to them.
constexpr int32_t ROUNDS = 3;

}  // namespace

// A change of basis only permutes the points, carrying lines to lines, so multiplicities and line
// sums follow their points.
HullGeometry hull_geometry(const records::Field& f, const linalg::Rows& hull, int32_t max_points) {
    const int32_t q = f.q, h = hull.k, n = hull.n;
    HullGeometry out;
    // Points of PG(h-1, q): vectors whose first non-zero entry is 1,
    // numbered by their digits (entry t the digit of q^t).
    int64_t space = 1;
    for (int32_t t = 0; t < h; ++t) {
        space *= q;
        // The space has (q^h-1)/(q-1) points, so this is the test against max_points without a
        // division. With q = 3 and max_points = 13 the limit is 27: h = 3 passes, h = 4 returns
        // early. Testing after each factor also stops the product before it can grow far.
        if (space > int64_t{max_points} * (q - 1) + 1) return out;
    }
    const int32_t ids = static_cast<int32_t>(space);
    auto digit = [q](int32_t id, int32_t t) {
        for (int32_t s = 0; s < t; ++s) id /= q;
        return id % q;
    };
    // The point of a non-zero vector given by its digits.
    std::vector<int32_t> point_of(static_cast<std::size_t>(ids), -1), digits;
    std::vector<int32_t> points;
    for (int32_t id = 1; id < ids; ++id) {
        int32_t first = 0;
        while (digit(id, first) == 0) ++first;
        // Keeps one vector per point: for q = 3, h = 2 the ids 1, 3, 4, 7 become points 0 to 3,
        // and other ids stay -1.
        if (digit(id, first) == 1) {
            point_of[static_cast<std::size_t>(id)] = static_cast<int32_t>(points.size());
            points.push_back(id);
        }
    }
    const int32_t np = static_cast<int32_t>(points.size());
    std::vector<int32_t> coords(static_cast<std::size_t>(np) * h);  // the digits of each point
    for (int32_t x = 0; x < np; ++x)
        for (int32_t t = 0; t < h; ++t) coords[static_cast<std::size_t>(x) * h + t] = digit(points[static_cast<std::size_t>(x)], t);
    // Returns the point index of v, or -1 for the zero vector. Scaling by the inverse of the first
    // non-zero entry makes that entry 1, so the lookup in point_of hits. For q = 3, (2,1) becomes
    // (1,2), id 1 + 2*3 = 7, point 3.
    auto normalised = [&](const std::vector<int32_t>& v) {
        int32_t first = 0;
        while (first < h && v[static_cast<std::size_t>(first)] == 0) ++first;
        if (first == h) return -1;
        const int32_t s = f.INVQ[v[static_cast<std::size_t>(first)]];
        int32_t id = 0;
        for (int32_t t = h - 1; t >= 0; --t) id = id * q + f.MULQ[s][v[static_cast<std::size_t>(t)]];
        return point_of[static_cast<std::size_t>(id)];
    };

    // The point of each coordinate, and the multiplicities.
    std::vector<int32_t> at_point(static_cast<std::size_t>(n), -1), mult(static_cast<std::size_t>(np), 0);
    std::vector<int32_t> v(static_cast<std::size_t>(h));
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t t = 0; t < h; ++t) v[static_cast<std::size_t>(t)] = hull.at(t, i);
        const int32_t p = normalised(v);
        at_point[static_cast<std::size_t>(i)] = p;
        if (p >= 0) ++mult[static_cast<std::size_t>(p)];
    }
    // The multiplicity of the line through each pair of points.
    std::vector<int32_t> line(static_cast<std::size_t>(np) * np, 0);
    for (int32_t x = 0; x < np; ++x)
        for (int32_t y = x + 1; y < np; ++y) {
            const int32_t* a = coords.data() + static_cast<std::size_t>(x) * h;
            const int32_t* b = coords.data() + static_cast<std::size_t>(y) * h;
            // The q+1 points of the line are b itself and a + l*b for each l; l = 0 gives a.
            // Distinct points are independent vectors, so no sum is zero and normalised cannot
            // return -1 here.
            int32_t sum = mult[static_cast<std::size_t>(y)];
            for (int32_t l = 0; l < q; ++l) {
                for (int32_t t = 0; t < h; ++t) v[static_cast<std::size_t>(t)] = f.ADDQ[a[t]][f.MULQ[l][b[t]]];
                sum += mult[static_cast<std::size_t>(normalised(v))];
            }
            line[static_cast<std::size_t>(x) * np + y] = line[static_cast<std::size_t>(y) * np + x] = sum;
        }
    out.points = np;
    out.at_point = std::move(at_point);
    out.mult = std::move(mult);
    out.line = std::move(line);
    return out;
}

// Needs a geometry with points >= 0 and leaves it unchanged, so one geometry can serve many
// choices of individual. A negative individual singles out no coordinate.
HullClasses hull_classes(const HullGeometry& geometry, int32_t individual) {
    const int32_t np = geometry.points, n = static_cast<int32_t>(geometry.at_point.size());
    const std::vector<int32_t>& at_point = geometry.at_point;
    const std::vector<int32_t>& mult = geometry.mult;
    const std::vector<int32_t>& line = geometry.line;
    std::vector<uint64_t> value(static_cast<std::size_t>(np)), next(static_cast<std::size_t>(np));
    // Stays -1 when the individual coordinate is a zero column; then no point is marked.
    const int32_t marked = individual >= 0 ? at_point[static_cast<std::size_t>(individual)] : -1;
    for (int32_t x = 0; x < np; ++x)
        value[static_cast<std::size_t>(x)] =
            mix(static_cast<uint64_t>(mult[static_cast<std::size_t>(x)]) + (x == marked ? uint64_t{1} << 40 : 0));
    for (int32_t round = 0; round < ROUNDS; ++round) {
        // Every point reads the values of the previous round, and next is swapped in only
        // afterwards; updating in place would make the result depend on the numbering of the
        // points.
        for (int32_t x = 0; x < np; ++x) {
            uint64_t around = 0;  // a sum: the order of the other points does not matter
            for (int32_t y = 0; y < np; ++y)
                if (y != x)
                    around += mix(value[static_cast<std::size_t>(y)] ^
                                  mix(static_cast<uint64_t>(line[static_cast<std::size_t>(x) * np + y])));
            next[static_cast<std::size_t>(x)] = mix(value[static_cast<std::size_t>(x)] ^ mix(around + 1));
        }
        value.swap(next);
    }
    // Coordinates by value; a zero column has the value 0, the individual
    // coordinate the value 1.
    std::vector<uint64_t> of(static_cast<std::size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = at_point[static_cast<std::size_t>(i)];
        if (p >= 0) of[static_cast<std::size_t>(i)] = value[static_cast<std::size_t>(p)];
    }
    // Separates the coordinate from others on the same point, which would otherwise share its
    // value.
    if (individual >= 0) of[static_cast<std::size_t>(individual)] = 1;
    return classes_by_value(of);
}

HullClasses hull_classes(const records::Field& f, const linalg::Rows& hull, int32_t max_points, int32_t individual) {
    const HullGeometry geometry = hull_geometry(f, hull, max_points);
    if (geometry.points < 0) return HullClasses{};
    return hull_classes(geometry, individual);
}

// A class number is the rank of the value among the distinct ones, so it does not depend on
// coordinate order: 9, 0, 9, 5 gives classes 2, 0, 2, 1 and count 3.
HullClasses classes_by_value(const std::vector<uint64_t>& values) {
    std::vector<uint64_t> distinct = values;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    HullClasses out;
    out.count = static_cast<int32_t>(distinct.size());
    out.of.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out.of[i] = static_cast<int32_t>(std::lower_bound(distinct.begin(), distinct.end(), values[i]) - distinct.begin());
    return out;
}

}  // namespace invariants
