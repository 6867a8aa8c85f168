// Process-wide constant tables and the finite-field tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "support/test_support.h"

using namespace records;

namespace {

const int32_t kFieldSizes[] = {2,  3,  4,  5,  7,  8,  9,  11, 13, 16, 17, 19, 23, 25,
                               27, 29, 31, 32, 37, 41, 43, 47, 49, 53, 59, 61, 64};

bool is_prime(int32_t x) {
    if (x < 2) return false;
    for (int32_t d = 2; d * d <= x; ++d)
        if (x % d == 0) return false;
    return true;
}

// Calls field(q) and returns what it printed on the console.
std::string field_output(int32_t q) {
    testing::internal::CaptureStdout();
    field(q);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(GlobalTables, BitsMasksCharacteristicsAndPrimitiveRoots) {
    EXPECT_EQ(BIT64[0], 0u);
    for (int i = 1; i <= 64; ++i) EXPECT_EQ(BIT64[i], uint64_t{1} << (i - 1)) << i;
    for (int j = 0; j <= 62; ++j) EXPECT_EQ(EA64[j], (uint64_t{1} << (j + 1)) - 1) << j;
    EXPECT_EQ(EA64[63], ~uint64_t{0});
    EXPECT_EQ(EA64[64], ~uint64_t{0});

    // CHARQ: p for every prime power p^e <= 64, else 1.
    for (int q = 0; q <= 64; ++q) {
        int expected = 1;
        for (int p = 2; p <= 64; ++p) {
            if (!is_prime(p)) continue;
            for (int pe = p; pe <= 64; pe *= p)
                if (pe == q) expected = p;
        }
        EXPECT_EQ(CHARQ[q], expected) << q;
    }
    // PRIMROOT: the least g whose powers give every non-zero residue (1 for 2).
    for (int p = 0; p < 64; ++p) {
        int expected = 0;
        if (p == 2) expected = 1;
        if (is_prime(p) && p > 2) {
            for (int g = 2; g < p && expected == 0; ++g) {
                int y = 1, order = 0;
                do {
                    y = y * g % p;
                    ++order;
                } while (y != 1);
                if (order == p - 1) expected = g;
            }
        }
        EXPECT_EQ(PRIMROOT[p], expected) << p;
    }
}

// One pass over every supported field size: the tables form a field whose
// additive group is the digit-wise addition of the element numbering, whose
// prime-power multiplication is the one of the fixed primitive polynomial,
// LOGQ is the logarithm to a generator, and GADGETQ has its block structure
// with the shifts of the field automorphisms.
TEST(FieldTables, EverySupportedSizeIsAFieldWithConsistentTables) {
    struct Poly {
        int32_t q;
        std::vector<int32_t> coef;  // x^0 .. x^e
    };
    const Poly polys[] = {{4, {1, 1, 1}},          {8, {1, 1, 0, 1}},    {16, {1, 1, 0, 0, 1}},
                          {32, {1, 0, 1, 0, 0, 1}}, {64, {1, 1, 0, 0, 0, 0, 1}},
                          {9, {2, 1, 1}},          {27, {1, 2, 0, 1}},   {25, {2, 1, 1}},
                          {49, {3, 1, 1}}};
    int32_t supported = 0;
    for (int32_t q = -3; q <= 130; ++q) supported += is_field_size(q) ? 1 : 0;
    EXPECT_EQ(supported, 27);

    for (int32_t q : kFieldSizes) {
        SCOPED_TRACE(testing::Message() << "q=" << q);
        ASSERT_TRUE(is_field_size(q));
        field_output(q);
        const Field& F = field(q);
        ASSERT_EQ(F.q, q);
        const int32_t p = CHARQ[q];
        EXPECT_EQ(F.characteristic, p);
        const auto& QPOW = F.QPOW;
        const auto& ADDQ = F.ADDQ;
        const auto& MULQ = F.MULQ;
        const auto& INVQ = F.INVQ;
        const auto& NEGQ = F.NEGQ;
        const auto& LOGQ = F.LOGQ;
        const auto& GADGETQ = F.GADGETQ;
        int32_t e = 0;
        for (int32_t v = 1; v < q; v *= p) ++e;

        // QPOW: exact powers while they fit in 64 bits.
        unsigned __int128 power = 1;
        for (int i = 0; i <= 64; ++i) {
            const uint64_t expected = power > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(power);
            ASSERT_EQ(QPOW[i], expected) << i;
            if (power <= UINT64_MAX) power *= static_cast<unsigned>(q);
        }

        for (int32_t a = 0; a < q; ++a) {
            // addition is digit-wise modulo p in the numbering
            for (int32_t b = 0; b < q; ++b) {
                int32_t sum = 0, place = 1, x = a, y = b;
                for (int32_t i = 0; i < e; ++i) {
                    sum += ((x % p + y % p) % p) * place;
                    place *= p;
                    x /= p;
                    y /= p;
                }
                ASSERT_EQ(ADDQ[a][b], sum) << a << "+" << b;
                ASSERT_EQ(MULQ[a][b], MULQ[b][a]);
                ASSERT_TRUE(MULQ[a][b] >= 0 && MULQ[a][b] < q);
                if (e == 1) {
                    ASSERT_EQ(MULQ[a][b], a * b % q);
                }
            }
            ASSERT_EQ(MULQ[a][1], a);
            ASSERT_EQ(MULQ[a][0], 0);
            ASSERT_EQ(ADDQ[a][NEGQ[a]], 0);
            if (a != 0) {
                ASSERT_EQ(MULQ[a][INVQ[a]], 1);
            }
        }
        EXPECT_EQ(INVQ[0], 0);
        EXPECT_EQ(NEGQ[0], 0);
        for (int32_t a = 0; a < q; ++a)
            for (int32_t b = 0; b < q; ++b)
                for (int32_t c = 0; c < q; ++c) {
                    ASSERT_EQ(MULQ[MULQ[a][b]][c], MULQ[a][MULQ[b][c]]);
                    ASSERT_EQ(MULQ[a][ADDQ[b][c]], ADDQ[MULQ[a][b]][MULQ[a][c]]);
                }
        // no zero divisors
        for (int32_t a = 1; a < q; ++a)
            for (int32_t b = 1; b < q; ++b) ASSERT_NE(MULQ[a][b], 0);

        // LOGQ: g = the element with LOGQ 2 generates, LOGQ[g^t] = t + 1.
        EXPECT_EQ(LOGQ[0], 0);
        EXPECT_EQ(LOGQ[1], 1);
        int32_t g = -1;
        for (int32_t a = 1; a < q; ++a)
            if (LOGQ[a] == 2) g = a;
        if (q > 2) {
            ASSERT_GT(g, 0);
            EXPECT_EQ(g, e == 1 ? PRIMROOT[q] : p);  // PRIMROOT, or x itself
            int32_t y = 1;
            for (int32_t t = 0; t <= q - 2; ++t) {
                ASSERT_EQ(LOGQ[y], t + 1);
                y = MULQ[y][g];
            }
            EXPECT_EQ(y, 1);
        }

        // prime powers: x (number p) is a root of the fixed polynomial
        for (const Poly& f : polys) {
            if (f.q != q) continue;
            int32_t value = 0, xp = 1;
            for (int32_t c : f.coef) {
                value = ADDQ[value][MULQ[c][xp]];
                xp = MULQ[xp][p];
            }
            EXPECT_EQ(value, 0);
        }

        if (q < 3) continue;
        // GADGETQ: the shifts are the exponents s of the additive power maps
        // a -> a^s (the field automorphisms), computed here from the tables.
        std::vector<int32_t> shifts;
        for (int32_t s = 1; s <= q - 2 || (s == 1 && q == 3); ++s) {
            std::vector<int32_t> pw(q);
            for (int32_t a = 0; a < q; ++a) {
                int32_t y = 1;
                for (int32_t i = 0; i < s; ++i) y = MULQ[y][a];
                pw[a] = y;
            }
            bool additive = true;
            for (int32_t a = 0; a < q && additive; ++a)
                for (int32_t b = 0; b < q && additive; ++b) additive = pw[ADDQ[a][b]] == ADDQ[pw[a]][pw[b]];
            if (additive) shifts.push_back(s);
        }
        EXPECT_EQ(static_cast<int32_t>(shifts.size()), e);
        for (int32_t r = 0; r < 130; ++r)
            for (int32_t c = 0; c < 130; ++c) {
                int32_t expected = 0;
                if (r >= 1 && r <= 2 * (q - 1)) {
                    const int32_t t = (r - 1) / 2;  // pair of g^t
                    const bool odd = r % 2 == 1;
                    if (c == t + 1) expected = 1;
                    if (c >= q && c <= 2 * q - 2) {
                        const int32_t off = c - q;
                        if (odd && off == t) expected = 1;
                        for (int32_t s : shifts)
                            if (off == (t + s) % (q - 1)) expected = 1;
                    }
                }
                ASSERT_EQ(GADGETQ[r][c], expected) << r << "," << c;
            }
    }
}

TEST(FieldTables, WorkedValuesAndPrintedPowers) {
    field_output(3);
    const Field& f3 = field(3);
    EXPECT_EQ(f3.q, 3);
    EXPECT_EQ(f3.ADDQ[2][2], 1);
    EXPECT_EQ(f3.MULQ[2][2], 1);
    EXPECT_EQ(f3.INVQ[2], 2);
    EXPECT_EQ(f3.NEGQ[1], 2);
    EXPECT_EQ(f3.LOGQ[1], 1);
    EXPECT_EQ(f3.LOGQ[2], 2);

    const std::string four = field_output(4);
    EXPECT_EQ(four,
              "\n st=0  1   -- 1   \n"
              "\n st=1  0  1   -- 2   \n"
              "\n st=1  1  1   -- 3   \n");
    const Field& f4 = field(4);
    EXPECT_EQ(f4.ADDQ[2][3], 1);
    EXPECT_EQ(f4.MULQ[2][2], 3);
    EXPECT_EQ(f4.MULQ[2][3], 1);
    EXPECT_EQ(f4.LOGQ[2], 2);
    EXPECT_EQ(f4.LOGQ[3], 3);
    EXPECT_EQ(field_output(4), "");  // same q: nothing rebuilt or printed
    EXPECT_EQ(&field(4), &f4);       // one set of tables per q
    EXPECT_EQ(f3.MULQ[2][2], 1);     // the tables of 3 stay as they were

    const std::string nine = field_output(9);
    EXPECT_EQ(nine.rfind("\n st=0  1   -- 1   \n\n st=1  0  1   -- 3   \n", 0), 0u) << nine;
    // x^2 = 1 + 2x over GF(3): number 1 + 2*3 = 7
    EXPECT_NE(nine.find("\n st=1  1  2   -- 7   \n"), std::string::npos) << nine;
    EXPECT_EQ(static_cast<int>(std::count(nine.begin(), nine.end(), '-')), 2 * 8);

    // Asking for a field changes no run switch, also above GF(4): the code
    // setups set packedmode and classmode from q themselves.
    field_output(5);
    const int32_t logs5[] = {0, 1, 2, 4, 3};
    for (int a = 0; a < 5; ++a) EXPECT_EQ(field(5).LOGQ[a], logs5[a]);
    EXPECT_EQ(field_output(7), "");  // a prime field prints nothing

    // A smaller field has no entries beyond its elements.
    field_output(64);
    field_output(2);
    const Field& f2 = field(2);
    EXPECT_EQ(f2.characteristic, 2);
    EXPECT_EQ(f2.ADDQ[1][1], 0);
    EXPECT_EQ(f2.MULQ[1][1], 1);
    EXPECT_EQ(f2.ADDQ[5][7], 0);
    EXPECT_EQ(f2.MULQ[63][63], 0);
    EXPECT_EQ(f2.QPOW[63], uint64_t{1} << 63);
    EXPECT_EQ(f2.QPOW[64], UINT64_MAX);
}

TEST(FieldTables, UnsupportedSizesAreRefusedWithAMessage) {
    const int32_t refused[] = {0, 1, 6, 10, 12, 14, 15, 63, 65, 81, 128, -1, -7, INT32_MIN, INT32_MAX};
    for (int32_t q : refused) {
        EXPECT_FALSE(is_field_size(q)) << q;
        EXPECT_FATAL(
            {
                if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
                field(q);
            },
            "!is_field_size(q)");
        const std::string said = testsupport::read_file("console.txt");
        EXPECT_NE(said.find("Field size q=" + std::to_string(q) + " is not supported"), std::string::npos) << said;
    }
}
