// Minimum distance and weight distribution of the library, on the engine's
// codeword enumeration.
#include <string>

#include "distance/front_ends.h"
#include "distance/weight_distribution.h"
#include "library/code_records.h"
#include "library/workspace_parts.h"
#include "linalg/gauss_jordan.h"

namespace equivalence {

namespace {

// The rank rows of the code's echelon form in p.echelon; returns the rank.
int32_t rank_rows(const Code& code, Workspace::Parts& p) {
    detail::to_record(code, p.rec);
    const int32_t rank = linalg::echelon_copy(p.echelon, p.rec);
    p.echelon.m = p.echelon.k = rank;
    return rank;
}

}  // namespace

Result<int> min_distance(const Code& code, Workspace& ws) {
    Result<int> r;
    r.error = detail::refusal(code);
    if (!r.ok()) return r;
    Workspace::Parts& p = ws.parts();
    // The route of lower estimated cost: the information-set search or, for
    // a low dimension, every codeword.
    if (rank_rows(code, p) > 0)
        r.value = distance::mindist(p.engine.dist, p.echelon, {code.q <= 4, false, distance::DistanceRoute::automatic});
    return r;
}

Result<int> min_distance(const Code& code) {
    Workspace ws;
    return min_distance(code, ws);
}

Result<std::vector<std::string>> weight_distribution(const Code& code, Workspace& ws) {
    Result<std::vector<std::string>> r;
    r.error = detail::refusal(code);
    if (!r.ok()) return r;
    Workspace::Parts& p = ws.parts();
    detail::to_record(code, p.rec);
    // Counted by weight, never stored: exact counts of any size.
    distance::weight_distribution(p.engine.dist, p.rec);
    const distance::SpectrumWork& sw = p.engine.dist.spectrum;
    r.value.resize(static_cast<std::size_t>(code.length) + 1);
    for (int w = 0; w <= code.length; ++w) distance::append_spectrum_count(r.value[w], sw, w);
    return r;
}

Result<std::vector<std::string>> weight_distribution(const Code& code) {
    Workspace ws;
    return weight_distribution(code, ws);
}

}  // namespace equivalence
