// Long runs, outside `make test` (`make longtest`): known long codes whose
// canonical form takes minutes, against the facts known of them.  The
// extended quadratic residue codes of primes p other than 7 and 23 have the
// group PSL(2, p), of order p (p^2 - 1) / 2, transitive on the p + 1
// coordinates; the self-dual ones (p = -1 mod 8) lie beyond the projection's
// way (their hull is the whole code), so that this is the codeword way at
// its largest: about a million words of the minimum weight 20 at length 104.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equivalence/equivalence.h"
#include "support/galois_field.h"

namespace {

equivalence::Code code_of(const std::vector<std::vector<int>>& rows) {
    equivalence::Code c;
    c.q = 2;
    c.rows = static_cast<int>(rows.size());
    c.length = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const auto& r : rows) c.entries.insert(c.entries.end(), r.begin(), r.end());
    return c;
}

// Whether the images of the rows lie in the code: the map is an automorphism.
bool fixes(const equivalence::MonomialMap& m, const std::vector<std::vector<int>>& rows) {
    const testsupport::Gf f(2);
    for (const auto& r : rows) {
        std::vector<int> moved(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) moved[static_cast<std::size_t>(m.perm[i])] = r[i];
        if (!testsupport::in_row_space(rows, moved, f)) return false;
    }
    return true;
}

class ExtendedQuadraticResidue : public testing::TestWithParam<int> {};

TEST_P(ExtendedQuadraticResidue, HasTheGroupPSL2) {
    const int p = GetParam();
    const auto rows = testsupport::extended_qr(p);
    ASSERT_EQ(static_cast<int>(rows.size()), (p + 1) / 2);
    const auto group = equivalence::automorphism_group(code_of(rows));
    ASSERT_TRUE(group.ok()) << group.error;
    EXPECT_EQ(group.value.order, std::to_string(static_cast<long long>(p) * (p * p - 1) / 2));
    EXPECT_EQ(group.value.orbits.size(), 1u);
    for (const auto& g : group.value.generators) EXPECT_TRUE(fixes(g, rows));
}

INSTANTIATE_TEST_SUITE_P(Lengths90To128, ExtendedQuadraticResidue, testing::Values(89, 103, 127),
                         [](const testing::TestParamInfo<int>& info) {
                             return "length" + std::to_string(info.param + 1);
                         });

}  // namespace
