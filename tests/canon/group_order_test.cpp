// The exact group order text: known products, the 64-bit boundary, and for
// random factor lists two residues of the text against the products taken
// modulo 2^64 and modulo a prime.
#include "canon/group_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "canon/workspace.h"

namespace {

// One canoniser serves the whole file, built on the first call. Each order_of() call writes its
// text into it, over the previous one.
canon::Canoniser& cz() {
    static canon::Canoniser c;
    return c;
}

// Runs the factors through set_autord_text() and hands back the text as a string of its own, so a
// later call cannot change it.
std::string order_of(const std::vector<int32_t>& factors) {
    // The extra entry also keeps the array non-empty when there are no factors and the count
    // passed is 0.
    std::vector<int32_t> f(1, 0);  // entry 0 unused
    f.insert(f.end(), factors.begin(), factors.end());
    canon::set_autord_text(cz(), f.data(), static_cast<int32_t>(factors.size()));
    return canon::autord_text(cz());
}

// The factors 1..n, whose product is n!; empty for n < 1.
std::vector<int32_t> upto(int32_t n) {
    std::vector<int32_t> f;
    for (int32_t i = 1; i <= n; ++i) f.push_back(i);
    return f;
}

// 20! is the last factorial below 2^64. Two factors 2147483647 still multiply to about 4.6e18,
// within 64 bits; the third takes the product past them.
TEST(GroupOrder, KnownProductsAndTheSixtyFourBitBoundary) {
    const struct {
        const char* what;
        std::vector<int32_t> factors;
        const char* text;
    } cases[] = {
        {"no factor", {}, "1"},
        {"S3", {2, 3}, "6"},
        {"factors 1", {1, 1, 1}, "1"},
        {"20!, fits", upto(20), "2432902008176640000"},
        {"2^64 - 1 = 3*5*17*257*641*65537*6700417", {3, 5, 17, 257, 641, 65537, 6700417}, "18446744073709551615"},
        {"2^64", {65536, 65536, 65536, 65536}, "18446744073709551616"},
        {"21!", upto(21), "51090942171709440000"},
        {"|AUT RM(1,8)| = 2^9 * |GL(8,2)|", {128, 192, 224, 240, 248, 252, 254, 255, 256}, "1369104324918194995200"},
        {"100!", upto(100),
         "93326215443944152681699238856266700490715968264381621468592963895217599993229915608941463976156518286253697"
         "920827223758251185210916864000000000000000000000000"},
        {"a limb of zeros in the middle", {1000000000, 1000000000, 7}, "7000000000000000000"},
        {"limbs of zeros beyond 64 bits", {1000000000, 1000000000, 1000000000, 3}, "3000000000000000000000000000"},
        {"factors too large to multiply together", {2147483647, 2147483647, 2147483647}, "9903520300447984150353281023"},
        {"a zero factor after the product left 64 bits", {2147483647, 2147483647, 2147483647, 0, 5}, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(order_of(c.factors), c.text) << c.what;
}

// Value of a decimal text modulo m (m = 0: modulo 2^64).
uint64_t residue(const std::string& text, uint64_t m) {
    // Horner's rule from the leading digit: "1234" modulo 7 runs 1, 5, 4, 2. For m = 0 the
    // unsigned arithmetic itself wraps modulo 2^64.
    uint64_t r = 0;
    for (char ch : text) {
        const uint64_t d = static_cast<uint64_t>(ch - '0');
        r = m == 0 ? r * 10 + d : (r * 10 + d) % m;
    }
    return r;
}

TEST(GroupOrder, RandomProductsAgreeModuloTwoToTheSixtyFourAndAPrime) {
    std::mt19937 rng(2024);
    const uint64_t prime = 1000000007;
    for (int t = 0; t < 300; ++t) {
        const int count = static_cast<int>(rng() % 60);
        std::vector<int32_t> f;
        uint64_t wrap = 1, mod = 1;
        for (int i = 0; i < count; ++i) {
            // Factors start at 1, so the product is never 0; every third round draws up to 5000
            // instead of 40.
            const int32_t x = 1 + static_cast<int32_t>(rng() % (t % 3 == 0 ? 5000 : 40));
            f.push_back(x);
            // Once the product holds 64 factors of two, wrap stays 0 and tells little. mod cannot
            // become 0, as each factor is below the prime.
            wrap *= static_cast<uint64_t>(x);
            mod = mod * static_cast<uint64_t>(x) % prime;
        }
        const std::string text = order_of(f);
        ASSERT_FALSE(text.empty());
        // Leading zeros would leave both residues unchanged, so they need a check of their own.
        EXPECT_TRUE(text == "1" || text[0] != '0') << text;
        EXPECT_EQ(residue(text, 0), wrap) << text;
        EXPECT_EQ(residue(text, prime), mod) << text;
    }
}

}  // namespace
