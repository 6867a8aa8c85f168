// The ordered partition of 1..n in which the canonical form hands back its
// orbits.
#pragma once

#include <cstdint>

namespace canon {

// Ordered partition of 1..n: cell i lists elem[start[i] .. start[i]+size[i]-1];
// cells are consecutive.  Discrete when ncell == n.
struct Partition {
    int32_t* elem = nullptr;
    int32_t* start = nullptr;
    int32_t* size = nullptr;
    int32_t target = 0;  // cell chosen for branching
    int32_t n = 0;
    int32_t ncell = 0;
};

}  // namespace canon
