#include "canon/projective_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "records/code_matrix.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "support/test_support.h"

namespace {

using Vec = std::vector<int>;

// The tests' table of the simplex code.
canon::SimplexTable& table() {
    static canon::SimplexTable t;
    return t;
}

// Points of PG(k-1, q) as listed by hand: by the number i of coordinates
// below the leading 1, then by the base-q number those coordinates spell
// (most significant digit first).
std::vector<Vec> listed_points(int q, int k) {
    std::vector<Vec> pts;
    for (int i = 0; i < k; ++i) {
        long count = 1;
        for (int t = 0; t < i; ++t) count *= q;
        for (long v = 0; v < count; ++v) {
            Vec p(k, 0);
            p[k - 1 - i] = 1;
            long rest = v;
            for (int r = k - 1; r > k - 1 - i; --r) {
                p[r] = static_cast<int>(rest % q);
                rest /= q;
            }
            pts.push_back(p);
        }
    }
    return pts;
}

// Scales v so that its first non-zero entry is 1 (zero stays zero).
Vec normalised(Vec v, int q) {
    const records::Field& F = records::field(q);
    for (int x : v)
        if (x != 0) {
            const int s = F.INVQ[x];
            for (int& y : v) y = F.MULQ[y][s];
            break;
        }
    return v;
}

Vec matrix_column(const records::CodeMatrix& M, int j) {
    Vec v;
    for (int r = 1; r <= M.m; ++r) v.push_back(M.a[r][j]);
    return v;
}

Vec simplex_row(int h) {
    const int P = table().mat.n;
    return Vec(table().mat.a[h] + 1, table().mat.a[h] + 1 + P);
}

// Builds the table for (q, k) with a fresh point matrix, which it frees;
// `dumps` appends the point matrix to "RRR".
void build(int q, int k, bool dumps = false) {
    records::CodeMatrix M;
    canon::simplex_codewords(records::field(q), table(), M, q, k, dumps);
    EXPECT_EQ(M.mem, 0);
}

TEST(ProjectivePoints, WorkedExamples) {
    // Columns of the point matrix for q = 2, k = 3, rows 1..3.
    records::CodeMatrix M = records::make_code_matrix(records::CodeMatrix{}, 3, 7, 2);
    canon::pg_points(records::field(2), M, 2);
    const std::vector<Vec> cols = {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (int j = 1; j <= 7; ++j) EXPECT_EQ(matrix_column(M, j), cols[j - 1]) << "point " << j;
    M = records::free_code_matrix(M);

    // Rows of the table for small cases: the codewords of the listed
    // coefficient vectors in the order of the walk.
    struct Case {
        int q, k;
        std::vector<Vec> coeffs;
    };
    const std::vector<Case> cases = {
        {2, 2, {{1, 0}, {1, 1}, {0, 1}}},
        {3, 2, {{1, 0}, {1, 1}, {2, 1}, {0, 1}}},
        {2, 3, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " k=" << c.k);
        build(c.q, c.k);
        const std::vector<Vec> pts = listed_points(c.q, c.k);
        ASSERT_EQ(table().mat.m, static_cast<int>(pts.size()));
        ASSERT_EQ(table().mat.n, static_cast<int>(pts.size()));
        EXPECT_EQ(table().mat.q, 2);
        for (size_t h = 0; h < c.coeffs.size(); ++h) {
            Vec want;
            for (const Vec& p : pts) {
                int s = 0;
                for (int r = 0; r < c.k; ++r) s = (s + c.coeffs[h][r] * p[r]) % c.q;
                want.push_back(s);
            }
            EXPECT_EQ(simplex_row(static_cast<int>(h) + 1), want) << "row " << h + 1;
        }
    }
    // Spelled out for q = 2, k = 2.
    build(2, 2);
    EXPECT_EQ(simplex_row(1), (Vec{0, 1, 1}));
    EXPECT_EQ(simplex_row(2), (Vec{1, 1, 0}));
    EXPECT_EQ(simplex_row(3), (Vec{1, 0, 1}));
}

TEST(ProjectivePoints, NumbersAndCoordinatesAreInverse) {
    const std::vector<std::pair<int, int>> cases = {{2, 1}, {2, 4}, {2, 6}, {3, 3}, {4, 3}, {5, 3},
                                                    {7, 2}, {8, 3}, {9, 2}, {16, 2}, {64, 2}};
    for (auto [q, k] : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << q << " k=" << k);
        const records::Field& F = records::field(q);
        const std::vector<Vec> pts = listed_points(q, k);
        const int P = static_cast<int>(pts.size());
        EXPECT_EQ(canon::pg_count(q, k, canon::MAXPG), P);
        records::CodeMatrix M = records::make_code_matrix(records::CodeMatrix{}, k, P, q);
        canon::pg_points(F, M, q);
        std::set<Vec> seen;
        for (int j = 1; j <= P; ++j) {
            const Vec col = matrix_column(M, j);
            ASSERT_EQ(col, pts[j - 1]) << "point " << j;
            ASSERT_EQ(normalised(col, q), col);
            seen.insert(col);
            // Any non-zero multiple of the point numbers back to j and is
            // normalised in place.
            for (int s = 1; s < q; ++s) {
                for (int r = 1; r <= k; ++r) M.a[r][j] = static_cast<uint8_t>(F.MULQ[col[r - 1]][s]);
                ASSERT_EQ(canon::point_number(F, M, j), j) << "scalar " << s;
                ASSERT_EQ(matrix_column(M, j), col);
            }
        }
        EXPECT_EQ(static_cast<int>(seen.size()), P);
        // A single point written on its own; the zero column has number 0.
        canon::pg_point(F, M, P);
        EXPECT_EQ(matrix_column(M, P), pts[P - 1]);
        for (int r = 1; r <= k; ++r) M.a[r][1] = 0;
        EXPECT_EQ(canon::point_number(F, M, 1), 0);
        M = records::free_code_matrix(M);
    }
}

TEST(ProjectivePoints, RowsAreTheSimplexCodewordsUpToScalars) {
    const std::vector<std::pair<int, int>> cases = {{2, 1}, {2, 3}, {2, 5}, {2, 8}, {3, 1}, {3, 4},
                                                    {4, 2}, {4, 4}, {5, 3}, {7, 2}, {8, 3}, {9, 3},
                                                    {16, 2}, {25, 2}, {27, 2}, {64, 2}, {64, 3}, {3, 2}};
    for (auto [q, k] : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << q << " k=" << k);
        build(q, k);
        const records::Field& F = records::field(q);
        const std::vector<Vec> pts = listed_points(q, k);
        const int P = static_cast<int>(pts.size());
        ASSERT_EQ(table().mat.m, P);
        ASSERT_EQ(table().mat.n, P);
        long weight = 1;
        for (int t = 1; t < k; ++t) weight *= q;
        // Column of the unit point e_r: its entry in a codeword is the
        // coefficient of row r.
        std::vector<int> unit(k);
        for (int r = 0; r < k; ++r) {
            Vec e(k, 0);
            e[r] = 1;
            unit[r] = static_cast<int>(std::find(pts.begin(), pts.end(), e) - pts.begin());
        }
        std::set<Vec> rows;
        for (int h = 1; h <= P; ++h) {
            const Vec row = simplex_row(h);
            EXPECT_EQ(std::count_if(row.begin(), row.end(), [](int x) { return x != 0; }), weight) << "row " << h;
            // The row is the codeword of its own coefficients.
            int wrong = 0;
            for (int c = 0; c < P; ++c) {
                int s = 0;
                for (int r = 0; r < k; ++r) s = F.ADDQ[s][F.MULQ[row[unit[r]]][pts[c][r]]];
                wrong += row[c] != s;
            }
            ASSERT_EQ(wrong, 0) << "row " << h << " is no codeword";
            rows.insert(normalised(row, q));
        }
        EXPECT_EQ(static_cast<int>(rows.size()), P) << "rows proportional to one another";
        // Brute force where cheap: every codeword of the point matrix, up to
        // scalars, is a row.
        if (static_cast<long>(P) * weight * q <= 300000) {
            std::set<Vec> all;
            Vec coeff(k, 0);
            for (;;) {
                int r = 0;
                while (r < k && coeff[r] == q - 1) coeff[r++] = 0;
                if (r == k) break;
                ++coeff[r];
                Vec word;
                for (const Vec& p : pts) {
                    int s = 0;
                    for (int i = 0; i < k; ++i) s = F.ADDQ[s][F.MULQ[coeff[i]][p[i]]];
                    word.push_back(s);
                }
                all.insert(normalised(word, q));
            }
            EXPECT_EQ(all, rows);
        }
    }
}

TEST(ProjectivePoints, CacheAndDiagnosticCopy) {
    // Without the diagnostic dumps no copy is written.
    std::remove("RRR");
    table().built = 0;  // whatever an earlier test left
    build(2, 2);
    build(2, 3);
    EXPECT_FALSE(std::filesystem::exists("RRR"));

    testsupport::write_file("RRR", "earlier\n");
    table().built = 0;
    build(2, 2, true);
    std::string rrr = testsupport::read_file("RRR");
    EXPECT_EQ(rrr.rfind("earlier\n", 0), 0u);
    EXPECT_NE(rrr.find("? 2 3 2 1 \n011 tt= 2  0\n101 tt= 2  0\n"), std::string::npos) << rrr;

    // Same (q, k): nothing is rebuilt, the point matrix is left as it is.
    const uint8_t* const storage = table().mat.a[1];
    records::CodeMatrix M = records::make_code_matrix(records::CodeMatrix{}, 2, 5, 2);
    M.a[1][1] = 1;
    M.a[2][5] = 1;
    const records::CodeMatrix before = M;
    canon::simplex_codewords(records::field(2), table(), M, 2, 2, true);
    EXPECT_EQ(M.mem, 1);
    EXPECT_EQ(M.a, before.a);
    EXPECT_EQ(M.m, 2);
    EXPECT_EQ(M.n, 5);
    EXPECT_EQ(matrix_column(M, 1), (Vec{1, 0}));
    EXPECT_EQ(matrix_column(M, 3), (Vec{0, 0}));
    EXPECT_EQ(matrix_column(M, 5), (Vec{0, 1}));
    EXPECT_EQ(table().mat.a[1], storage);
    EXPECT_EQ(testsupport::read_file("RRR"), rrr);

    // Another k rebuilds (the table grows), uses and frees the matrix handed
    // in, and appends a second copy; back to k = 2 keeps the larger storage.
    canon::simplex_codewords(records::field(2), table(), M, 2, 3, true);
    EXPECT_EQ(M.mem, 0);
    EXPECT_EQ(table().mat.m, 7);
    rrr = testsupport::read_file("RRR");
    EXPECT_NE(rrr.find("? 3 7 2 1 \n0001111 tt= 4  0\n0110011 tt= 4  0\n1010101 tt= 4  0\n"), std::string::npos)
        << rrr;
    build(2, 2, true);
    EXPECT_EQ(table().mat.m, 3);
    EXPECT_EQ(simplex_row(2), (Vec{1, 1, 0}));
    const std::string again = testsupport::read_file("RRR");
    EXPECT_EQ(again.substr(0, rrr.size()), rrr);
    EXPECT_NE(again.find("? 2 3 2 1 \n011 tt= 2  0\n101 tt= 2  0\n", rrr.size()), std::string::npos);

    // Another q with the same k rebuilds too.
    build(3, 2, true);
    EXPECT_EQ(table().mat.m, 4);
    EXPECT_EQ(simplex_row(3), (Vec{1, 2, 0, 1}));
}

TEST(ProjectivePoints, Bounds) {
    // The count of points never overflows and is capped.
    struct Count {
        int q, k;
        long long want;
    };
    const std::vector<Count> counts = {
        {2, 15, 32767}, {2, 16, canon::MAXPG + 1}, {3, 10, 29524}, {3, 11, canon::MAXPG + 1},
        {64, 3, 4161}, {64, 4, canon::MAXPG + 1}, {64, 51, canon::MAXPG + 1}, {2, 0, 0}, {7, 1, 1}};
    for (const Count& c : counts) EXPECT_EQ(canon::pg_count(c.q, c.k, canon::MAXPG), c.want) << c.q << " " << c.k;
    EXPECT_EQ(canon::pg_count(2, 31, INT32_MAX), INT32_MAX);
    EXPECT_EQ(canon::pg_count(64, 60, INT32_MAX), static_cast<long long>(INT32_MAX) + 1);
}

TEST(ProjectivePointsDeathTest, Refusals) {
    std::remove("RRR");
    const bool dumps = true;  // a copy would be written if a table were built
    struct Refusal {
        int q, k;
        const char* text;
    };
    const std::vector<Refusal> cases = {
        {2, 0, "k<1"},
        {3, -4, "k<1"},
        {2, 52, "k-1>MDPG"},
        {64, 200, "k-1>MDPG"},
        {2, 16, "(q^k-1)/(q-1)>MAXPG"},
        {64, 4, "(q^k-1)/(q-1)>MAXPG"},
        {3, 51, "(q^k-1)/(q-1)>MAXPG"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << c.q << " k=" << c.k);
        const records::Field& F = records::field(c.q);
        EXPECT_FATAL(
            {
                records::CodeMatrix M;
                canon::simplex_codewords(F, table(), M, c.q, c.k, dumps);
            },
            c.text);
    }
    // The tables must be those of q.
    EXPECT_FATAL(
        {
            records::CodeMatrix M;
            canon::simplex_codewords(records::field(3), table(), M, 2, 2, dumps);
        },
        "q!=fieldq");
    // A point number beyond the space, or a column beyond the matrix.
    records::CodeMatrix M = records::make_code_matrix(records::CodeMatrix{}, 2, 10, 3);
    EXPECT_FATAL(canon::pg_point(records::field(3), M, 5), "j>(q^k-1)/(q-1)");
    EXPECT_FATAL(canon::pg_point(records::field(3), M, 11), "(j<1)||(j>M.n)");
    EXPECT_FATAL(canon::pg_point(records::field(3), M, 0), "(j<1)||(j>M.n)");
    M.n = 3;
    EXPECT_FATAL(canon::pg_points(records::field(3), M, 3), "M.n<(q^k-1)/(q-1)");
    M = records::free_code_matrix(M);
    // No copy of a refused table was written.
    EXPECT_EQ(testsupport::read_file("RRR"), "");
}

}  // namespace
