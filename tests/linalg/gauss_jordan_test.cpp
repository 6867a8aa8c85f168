#include "linalg/gauss_jordan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "linalg/code_oracle.h"
#include "linalg/workspace.h"

namespace {

using oracle::Rows;

Rows echelon_rows(const records::CodeMatrix& e, int m) { return oracle::rows_of(e, m); }

TEST(GaussJordan, WorkedExamples) {
    linalg::Workspace ws;
    oracle::use_field(2);
    {
        records::CodeMatrix M = oracle::matrix(2, {{0, 1}, {1, 0}});
        records::CodeMatrix E, D;
        EXPECT_EQ(linalg::echelon_copy(E, M), 2);
        EXPECT_EQ(echelon_rows(E, 2), (Rows{{0, 1}, {1, 0}}));
        EXPECT_EQ(linalg::systematic_generator(ws, D, M), 2);
        EXPECT_EQ(oracle::rows_of(D, 2), (Rows{{1, 0}, {0, 1}}));
        EXPECT_EQ(D.k, 2);
        oracle::release({&M, &E, &D});
    }
    {
        // A zero row never becomes an echelon row and comes back after them.
        records::CodeMatrix M = oracle::matrix(2, {{0, 0, 0}, {1, 1, 0}, {0, 1, 1}});
        records::CodeMatrix E;
        EXPECT_EQ(linalg::echelon_copy(E, M), 2);
        EXPECT_EQ(E.k, 2);
        EXPECT_EQ(echelon_rows(E, 3), (Rows{{1, 0, 1}, {0, 1, 1}, {0, 0, 0}}));
        oracle::release({&M, &E});
    }
    {
        // The dual of the even-weight code is the all-ones word.
        const int n = 7;
        Rows g(n - 1, std::vector<int>(n, 0));
        for (int i = 0; i < n - 1; ++i) g[i][i] = g[i][n - 1] = 1;
        records::CodeMatrix M = oracle::matrix(2, g);
        records::CodeMatrix D;
        EXPECT_EQ(linalg::dual_generator(ws, D, M), n - 1);
        EXPECT_EQ(D.k, 1);
        EXPECT_EQ(oracle::rows_of(D, 1), (Rows{std::vector<int>(n, 1)}));
        oracle::release({&M, &D});
    }
    oracle::use_field(3);
    {
        // Two equal rows: rank 1, the copy follows unreduced.
        records::CodeMatrix M = oracle::matrix(3, {{2, 1, 0}, {2, 1, 0}});
        records::CodeMatrix E;
        EXPECT_EQ(linalg::echelon_copy(E, M), 1);
        EXPECT_EQ(echelon_rows(E, 2), (Rows{{1, 2, 0}, {2, 1, 0}}));
        oracle::release({&M, &E});
    }
}

int dot(const std::vector<int>& a, const std::vector<int>& b) {
    int s = 0;
    for (size_t j = 0; j < a.size(); ++j) s = oracle::add(s, oracle::mul(a[j], b[j]));
    return s;
}

std::vector<std::vector<int>> columns(const Rows& r, int m, int n) {
    std::vector<std::vector<int>> c(n, std::vector<int>(m));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) c[j][i] = r[i][j];
    return c;
}

// Over every field: the rank is that of a plain elimination, the echelon
// rows span the code, the systematic matrix is [I | A] on the same columns
// in another order, and the dual rows are independent, n - rank of them,
// orthogonal to every row (also when the rows are dependent).
TEST(GaussJordan, RandomMatricesOverEveryField) {
    linalg::Workspace ws;
    std::mt19937 gen(12345);
    for (int q : oracle::kFields) {
        oracle::use_field(q);
        for (int trial = 0; trial < 12; ++trial) {
            const int k = 1 + static_cast<int>(gen() % 6), n = k + static_cast<int>(gen() % 8);
            const Rows g = oracle::random_rows(gen, q, k, n, trial % 2 == 1);
            const records::CodeMatrix M = oracle::matrix(q, g);
            const int rank = oracle::rank(q, g);
            records::CodeMatrix E, S, D;
            ASSERT_EQ(linalg::echelon_copy(E, M), rank) << "q=" << q;
            const Rows er = echelon_rows(E, rank);
            EXPECT_EQ(oracle::rank(q, er), rank);
            Rows both = g;
            both.insert(both.end(), er.begin(), er.end());
            EXPECT_EQ(oracle::rank(q, both), rank);

            ASSERT_EQ(linalg::systematic_generator(ws, S, M), rank);
            const Rows sr = oracle::rows_of(S, rank);
            for (int i = 0; i < rank; ++i)
                for (int j = 0; j < rank; ++j) EXPECT_EQ(sr[i][j], i == j ? 1 : 0);
            auto c1 = columns(sr, rank, n), c2 = columns(oracle::rows_of(ws.gencopy, rank), rank, n);
            std::sort(c1.begin(), c1.end());
            std::sort(c2.begin(), c2.end());
            EXPECT_EQ(c1, c2) << "q=" << q;

            ASSERT_EQ(linalg::dual_generator(ws, D, M), rank);
            ASSERT_EQ(D.k, n - rank);
            const Rows dr = oracle::rows_of(D, n - rank);
            EXPECT_EQ(oracle::rank(q, dr), n - rank);
            for (const auto& d : dr)
                for (const auto& r : g) EXPECT_EQ(dot(d, r), 0) << "q=" << q;
            records::CodeMatrix input = M;
            oracle::release({&input, &E, &S, &D});
        }
    }
}

}  // namespace
