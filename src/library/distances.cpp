// Minimum distance and weight distribution of the library, on the engine's
// codeword enumeration.
#include <string>

#include "distance/front_ends.h"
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
    if (rank_rows(code, p) > 0) r.value = distance::mindist(p.engine.dist, p.echelon, {code.q <= 4, false});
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
    r.value.assign(static_cast<std::size_t>(code.length) + 1, std::string(1, '0'));
    r.value[0] = std::string(1, '1');
    if (rank_rows(code, p) == 0) return r;
    distance::allcw(p.engine.dist, p.echelon, {code.q <= 4, false});
    // The enumeration counts one codeword per line through 0.
    const unsigned long long scalars = static_cast<unsigned long long>(code.q - 1);
    for (int w = 1; w <= code.length; ++w)
        r.value[w] = std::to_string(scalars * static_cast<unsigned long long>(p.engine.dist.lin.infsettv.Aspec[w]));
    return r;
}

Result<std::vector<std::string>> weight_distribution(const Code& code) {
    Workspace ws;
    return weight_distribution(code, ws);
}

}  // namespace equivalence
