/*
 * Feeds codewords to the packed and byte routines that build echelon bases on information set 1,
 * and compares the rank after them with plain elimination over an arithmetic built here. A test
 * draws a code with random_code, makes it current in the workspace with install, and offers the
 * vectors of codeword_stream either one by one or through the codeword stores and the cw_rank
 * drivers. The expected ranks use all coordinates while the routines look at set 1 only; the two
 * agree because a codeword is determined by its entries on an information set. install has to come
 * before a basis is started, since it sets the columns of set 1 and the arrays the routines work
 * with.
 */
#include "linalg/echelon_bases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "linalg/bit_layout.h"
#include "linalg/workspace.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "records/matrix_arrays.h"
#include "support/test_support.h"

namespace {

using Vec = std::vector<int>;
using Rows = std::vector<Vec>;

// ---------------------------------------------------------------------------
// An arithmetic of GF(q) written here from the definitions (residues, or
// polynomials over GF(p) modulo the fixed primitive polynomial), so that the
// rank oracle below shares nothing with the field tables under test.
struct Field {
    // q = p^e. An element is a number 0..q-1 whose base-p digits are the coefficients of a
    // polynomial, constant term first. For prime q, e is 1 and low stays empty.
    int q = 0, p = 0, e = 0;
    Vec low;  // x^e = -(low[0] + low[1] x + ...)
    // Both tables are q by q and indexed [a][b].
    std::vector<Vec> add, mul;
    // neg[0] = 0 is the true negative; inv[0] also stays 0 but has no meaning, so callers invert
    // non-zero entries only.
    Vec neg, inv;

    explicit Field(int qq) : q(qq) {
        struct Poly { int q, p; Vec low; };
        // Each entry is q, p and low. For q = 4, low = (1,1) says x^2 = -(1 + x) = 1 + x, so 2 * 2
        // = 3. The moduli must match those behind the library's tables, or the same element
        // numbers would multiply differently on the two sides.
        const Poly polys[] = {{4, 2, {1, 1}},       {8, 2, {1, 1, 0}},          {16, 2, {1, 1, 0, 0}},
                              {32, 2, {1, 0, 1, 0, 0}}, {64, 2, {1, 1, 0, 0, 0, 0}}, {9, 3, {2, 1}},
                              {27, 3, {1, 2, 0}},    {25, 5, {2, 1}},            {49, 7, {3, 1}}};
        // A q that is not in the list is taken as a prime.
        p = q;
        e = 1;
        for (const Poly& t : polys)
            if (t.q == q) {
                p = t.p;
                low = t.low;
                e = static_cast<int>(low.size());
            }
        add.assign(q, Vec(q));
        mul.assign(q, Vec(q));
        for (int a = 0; a < q; ++a)
            for (int b = 0; b < q; ++b) {
                add[a][b] = from_digits(plus(digits(a), digits(b)));
                mul[a][b] = times(a, b);
            }
        // Read off the finished add and mul tables, so this has to follow the loop that fills
        // them.
        neg.assign(q, 0);
        inv.assign(q, 0);
        for (int a = 1; a < q; ++a)
            for (int b = 1; b < q; ++b) {
                if (add[a][b] == 0) neg[a] = b;
                if (mul[a][b] == 1) inv[a] = b;
            }
    }
    // Base-p digits, lowest first: in GF(8), 6 gives (0,1,1), which is x + x^2.
    Vec digits(int a) const {
        Vec d(e);
        for (int i = 0; i < e; ++i, a /= p) d[i] = a % p;
        return d;
    }
    // Horner's rule from the highest digit down, the inverse of digits.
    int from_digits(const Vec& d) const {
        int a = 0;
        for (int i = e - 1; i >= 0; --i) a = a * p + d[i];
        return a;
    }
    Vec plus(Vec a, const Vec& b) const {
        for (int i = 0; i < e; ++i) a[i] = (a[i] + b[i]) % p;
        return a;
    }
    // Multiplies the two polynomials, which gives degree up to 2e - 2, then reduces the product to
    // degree below e.
    int times(int a, int b) const {
        if (e == 1) return a * b % p;
        const Vec x = digits(a), y = digits(b);
        Vec prod(2 * e - 1, 0);
        for (int i = 0; i < e; ++i)
            for (int j = 0; j < e; ++j) prod[i + j] = (prod[i + j] + x[i] * y[j]) % p;
        // Goes from the top degree down, because replacing x^d adds terms of degrees d - e to d -
        // 1, which may themselves still be e or more. In GF(8), 4 * 4 = x^4 becomes x + x^2, which
        // is 6.
        for (int d = 2 * e - 2; d >= e; --d) {
            const int c = prod[d];
            prod[d] = 0;
            // The subtraction can go below zero and the C++ remainder keeps the sign, so p is
            // added before the second remainder to land in 0..p-1.
            for (int j = 0; j < e; ++j) prod[d - e + j] = ((prod[d - e + j] - c * low[j]) % p + p) % p;
        }
        prod.resize(e);
        return from_digits(prod);
    }
};

// Rank by plain Gaussian elimination over all coordinates.
int oracle_rank(const Field& f, Rows rows) {
    // Counts the pivots and is also the index of the row the next pivot moves to; rows above it
    // are already reduced.
    int rank = 0;
    const int n = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (int c = 0; c < n && rank < static_cast<int>(rows.size()); ++c) {
        int piv = -1;
        for (int r = rank; r < static_cast<int>(rows.size()); ++r)
            if (rows[r][c] != 0) {
                piv = r;
                break;
            }
        // The column depends on the pivot columns before it; the rank stays and the next column is
        // tried.
        if (piv < 0) continue;
        std::swap(rows[rank], rows[piv]);
        const int iv = f.inv[rows[rank][c]];
        for (int& x : rows[rank]) x = f.mul[x][iv];
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            if (r == rank || rows[r][c] == 0) continue;
            // Copied before the inner loop, which sets rows[r][c] itself to 0 on its way and would
            // otherwise spoil the factor for the columns after c.
            const int s = f.neg[rows[r][c]];
            for (int j = 0; j < n; ++j) rows[r][j] = f.add[rows[r][j]][f.mul[s][rows[rank][j]]];
        }
        ++rank;
    }
    return rank;
}

// Ranks of every prefix of `rows`.
Vec prefix_ranks(const Field& f, const Rows& rows) {
    // Entry i is the rank of rows 0 to i, so the rank after the first u codewords is entry u - 1.
    // Every prefix is eliminated afresh, so an error cannot carry over from one step to the next.
    Vec out;
    Rows acc;
    for (const Vec& v : rows) {
        acc.push_back(v);
        out.push_back(oracle_rank(f, acc));
    }
    return out;
}

// The sum of coef[i] * gens[i]. coef needs an entry for each generator; n is passed so that an
// empty gens still gives a zero vector of the right length.
Vec combine(const Field& f, const Rows& gens, const Vec& coef, int n) {
    Vec v(n, 0);
    for (size_t i = 0; i < gens.size(); ++i)
        for (int j = 0; j < n; ++j) v[j] = f.add[v[j]][f.mul[coef[i]][gens[i][j]]];
    return v;
}

// Column numbers count from 1 and vector positions from 0, hence c - 1.
Vec restrict_to(const Vec& v, const Vec& cols) {
    Vec r;
    for (int c : cols) r.push_back(v[c - 1]);
    return r;
}

// ---------------------------------------------------------------------------
// A random code with a random information set 1 made current in infsettv,
// and a stream of its codewords that mixes new directions with zero vectors,
// repeats, scalar multiples and sums of earlier ones.
struct Code {
    // k is the size of both gens and set1, as row rank and column rank are equal.
    int q = 0, n = 0, k = 0;
    Rows gens;  // k independent codewords
    Vec set1;   // columns of information set 1, ascending
};

// kwant is an upper bound for the dimension. With two or more rows the second is a multiple of the
// first, so k is at most kwant - 1; the true k is found by elimination below.
Code random_code(const Field& f, int n, int kwant, bool high_columns, std::mt19937& rng) {
    Code c;
    c.q = f.q;
    c.n = n;
    std::uniform_int_distribution<int> el(0, f.q - 1);
    Rows g(kwant, Vec(n));
    for (Vec& r : g)
        for (int& x : r) x = el(rng);
    if (kwant >= 2) g[1] = combine(f, {g[0]}, {f.q - 1}, n);  // one dependent row
    // Information set: the pivot columns of an elimination in a column order
    // that is random, or from the last column down.
    Vec order(n);
    // Columns are numbered from 1, as in infsettv.
    std::iota(order.begin(), order.end(), 1);
    // The search below keeps the first independent columns it meets, so the reversed order puts
    // set 1 as far right as the code allows.
    if (high_columns)
        std::reverse(order.begin(), order.end());
    else
        std::shuffle(order.begin(), order.end(), rng);
    Rows acc;
    // Keeps a column when it raises the rank of those kept before. Columns are handed to
    // oracle_rank as rows, which gives the same rank. The kept ones are a basis of the column
    // space, so a codeword that is zero on them is zero everywhere.
    for (int col : order) {
        Rows cols = acc;
        Vec colv;
        for (const Vec& r : g) colv.push_back(r[col - 1]);
        cols.push_back(colv);
        if (oracle_rank(f, cols) > static_cast<int>(acc.size())) {
            acc.push_back(colv);
            c.set1.push_back(col);
        }
    }
    // checked_basis and the mask checks use binary searches on set1, which need ascending order.
    std::sort(c.set1.begin(), c.set1.end());
    c.k = static_cast<int>(c.set1.size());
    // The same selection over the rows drops the dependent ones, so gens is a basis of the code.
    for (const Vec& r : g) {
        Rows t = c.gens;
        t.push_back(r);
        if (oracle_rank(f, t) > static_cast<int>(c.gens.size())) c.gens.push_back(r);
    }
    return c;
}

// Draws among ten kinds: 0 to 3 give a zero vector, a repeat, a scalar multiple and a sum of two
// earlier vectors, and 4 to 9 a random combination of the first dim generators. The stream need
// not reach rank k; tests that need full rank append the generators.
Rows codeword_stream(const Field& f, const Code& c, int count, std::mt19937& rng) {
    std::uniform_int_distribution<int> el(0, f.q - 1), nz(1, f.q - 1), kind(0, 9);
    Rows out;
    int dim = std::min(1, c.k);
    for (int t = 0; t < count; ++t) {
        // Kinds 1 to 3 draw on earlier output, so the first vector is a combination of generators.
        const int kd = out.empty() ? 9 : kind(rng);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(out.size()) - 1);
        if (kd == 0) {
            out.push_back(Vec(c.n, 0));
        } else if (kd == 1) {
            out.push_back(out[pick(rng)]);
        } else if (kd == 2) {
            out.push_back(combine(f, {out[pick(rng)]}, {nz(rng)}, c.n));
        } else if (kd == 3) {
            out.push_back(combine(f, {out[pick(rng)], out[pick(rng)]}, {nz(rng), el(rng)}, c.n));
        } else {
            Vec coef(c.k, 0);
            for (int i = 0; i < dim; ++i) coef[i] = el(rng);
            out.push_back(combine(f, c.gens, coef, c.n));
            // dim grows by one in about three of ten such draws, so the rank climbs along the
            // stream and not all within the first k vectors.
            if (dim < c.k && kind(rng) < 3) ++dim;
        }
    }
    return out;
}

// Makes the field, infsettv (n, k[1], set 1) and mata current for `c`.
void install(linalg::Workspace& ws, const Code& c) {
    records::CodeRecord& infsettv = ws.infsettv;
    records::field(c.q);
    // A random code can have dimension 0; the arrays are still made for one row, while k[1] below
    // keeps the true value.
    const int k = std::max(c.k, 1);
    infsettv = records::make_code_record(infsettv, k, c.n, 0);
    infsettv.n = c.n;
    // The number of sets is 0 for the zero code, which has no pivot columns.
    infsettv.b = c.k > 0 ? 1 : 0;
    infsettv.k[1] = c.k;
    // Entries of a set start at index 1, while set1 starts at 0.
    for (int t = 1; t <= c.k; ++t) infsettv.a[1][t] = c.set1[t - 1];
    records::make_mata(ws.arrays, k, c.n, c.q, 3);
}

// Packs a codeword into words 1..W (plane A, plane B); the bits beyond n get
// noise, which no routine may look at.
void pack(int q, const Vec& v, int W, uint64_t* A, uint64_t* B, std::mt19937_64& rng) {
    // Word 0 is left alone: the basis rows and the stores keep other values there.
    for (int t = 1; t <= W; ++t) A[t] = B[t] = 0;
    const int n = static_cast<int>(v.size());
    // With n = 70 and W = 2 this covers columns 71 to 128. A routine that read beyond n would see
    // random elements, and the ranks would come out wrong.
    for (int c = n + 1; c <= 64 * W; ++c) {
        const uint64_t bit = uint64_t{1} << ((c - 1) % 64);
        if (rng() & 1) A[(c - 1) / 64 + 1] |= bit;
        if (rng() & 1) B[(c - 1) / 64 + 1] |= bit;
    }
    for (int c = 1; c <= n; ++c) {
        // Column c sits in word (c - 1) / 64 + 1 at bit (c - 1) % 64, so column 64 is the top bit
        // of word 1 and column 65 the lowest bit of word 2.
        const uint64_t bit = uint64_t{1} << ((c - 1) % 64);
        const int w = (c - 1) / 64 + 1, e = v[c - 1];
        bool a = false, b = false;
        // GF(2) uses plane A alone. GF(3) stores 0 as (1,1), 1 as (1,0) and 2 as (0,1) in planes
        // (A,B), so zero is not the empty pattern. GF(4) puts the low bit of the element in A and
        // the high bit in B.
        if (q == 2) a = e == 1;
        if (q == 3) a = e != 2, b = e != 1;
        if (q == 4) a = e & 1, b = e & 2;
        if (a) A[w] |= bit;
        if (b) B[w] |= bit;
    }
}

// The inverse of the encoding in pack. For q = 2 plane B is not read, as pack leaves noise in it.
// For q = 3 the pattern (0,0), which pack does not write for a column up to n, would read as 2.
int unpack(int q, const uint64_t* A, const uint64_t* B, int c) {
    const uint64_t bit = uint64_t{1} << ((c - 1) % 64);
    const int w = (c - 1) / 64 + 1;
    const int a = (A[w] & bit) != 0, b = q == 2 ? 0 : (B[w] & bit) != 0;
    if (q == 3) return a && b ? 0 : (a ? 1 : 2);
    return a + 2 * b;
}

// Each plane has W + 1 words, since the words in use are numbered from 1.
struct Packed {
    std::vector<uint64_t> A, B;
};

Packed packed(int q, const Vec& v, int W, std::mt19937_64& rng) {
    Packed p{std::vector<uint64_t>(W + 1), std::vector<uint64_t>(W + 1)};
    pack(q, v, W, p.A.data(), p.B.data(), rng);
    return p;
}

// Returns the rank after the offer, as insert_bytes does. Every q other than 2 and 3 goes to the
// GF(4) routine, so callers must keep to 2, 3 and 4.
int insert_packed(linalg::PackedBasis& b, int q, const Packed& p) {
    if (q == 2) return linalg::basis_insert2(b, p.A.data());
    if (q == 3) return linalg::basis_insert3(b, p.A.data(), p.B.data());
    return linalg::basis_insert4(b, p.A.data(), p.B.data());
}

// The pointer handed over is one past the start of the buffer, so column c is at index c, and
// indices 0 and -1, which rows of a CodeMatrix also have, stay inside it.
int insert_bytes(linalg::Workspace& ws, records::CodeMatrix& b, const Vec& v) {
    std::vector<uint8_t> row(v.size() + 2, 0);
    for (size_t i = 0; i < v.size(); ++i) row[i + 2] = static_cast<uint8_t>(v[i]);
    return linalg::basis_insert(ws, b, row.data() + 1);
}

// The basis rows on set 1, their pivots checked: distinct columns of set 1,
// 1 at the own pivot and 0 at the other pivots.
void checked_basis(const Code& c, int k, const std::vector<int>& pivots, const Rows& rows_on_set1) {
    // Collects the pivots, so that a column used by two rows fails the insertion check.
    std::set<int> seen;
    for (int r = 0; r < k; ++r) {
        EXPECT_TRUE(std::binary_search(c.set1.begin(), c.set1.end(), pivots[r])) << "pivot " << pivots[r];
        EXPECT_TRUE(seen.insert(pivots[r]).second);
        for (int s = 0; s < k; ++s) {
            const size_t pos = std::lower_bound(c.set1.begin(), c.set1.end(), pivots[s]) - c.set1.begin();
            // A pivot outside set 1 has already failed above; the guard keeps the search result
            // from indexing past the row.
            if (pos < c.set1.size()) {
                EXPECT_EQ(rows_on_set1[r][pos], r == s ? 1 : 0) << "row " << r << " pivot " << s;
            }
        }
    }
}

// Word 0 of plane A holds the row's pivot column. Entries are read on set 1 only, as the basis is
// compared there. Pivots are appended, so the caller passes an empty vector.
Rows packed_basis_rows(const Code& c, const linalg::PackedBasis& b, std::vector<int>& pivots) {
    Rows out;
    for (int r = 1; r <= b.k; ++r) {
        pivots.push_back(static_cast<int>(b.w.a[r][0]));
        Vec v;
        for (int col : c.set1) v.push_back(unpack(c.q, b.w.a[r], b.w.b[r], col));
        out.push_back(v);
    }
    return out;
}

Rows byte_basis_rows(const Code& c, const records::CodeMatrix& b, std::vector<int>& pivots) {
    Rows out;
    for (int r = 1; r <= b.k; ++r) {
        // The pivot is split over two bytes, the low one at index 0 and the high one at -1: column
        // 300 is 44 + 256 * 1.
        pivots.push_back(b.a[r][0] + 256 * b.a[r][-1]);
        Vec v;
        for (int col : c.set1) v.push_back(b.a[r][col]);
        out.push_back(v);
    }
    return out;
}

// The basis is a reduced echelon basis of the offered codewords on set 1.
void expect_basis_of(const Field& f, const Code& c, const Rows& offered, int k, const std::vector<int>& pivots,
                     const Rows& rows) {
    checked_basis(c, k, pivots, rows);
    // The rows alone have rank k, so they are independent. Joined with the offered codewords they
    // still have rank k, so every offered codeword lies in their span on set 1.
    Rows all;
    for (const Vec& v : offered) all.push_back(restrict_to(v, c.set1));
    EXPECT_EQ(oracle_rank(f, rows), k);
    all.insert(all.end(), rows.begin(), rows.end());
    EXPECT_EQ(oracle_rank(f, all), k);
}

// ---------------------------------------------------------------------------

// Packed GF(2), GF(3), GF(4) against the byte variant and the oracle, step by
// step, for lengths around and across word boundaries.
TEST(EchelonBases, PackedAndByteRanksAgreeWithElimination) {
    linalg::Workspace ws;
    std::mt19937 rng(20261215);
    // A generator of its own for the noise, so that the codes drawn do not depend on how many bits
    // pack fills.
    std::mt19937_64 noise(7);
    for (int q : {2, 3, 4}) {
        const Field f(q);
        for (int n : {1, 5, 63, 64, 65, 127, 128, 129, 200}) {
            for (int trial = 0; trial < 3; ++trial) {
                SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n << " trial=" << trial);
                // The first trial asks for at most 3 rows and the others for at most 9; trial 2
                // also puts set 1 at the highest columns.
                const int kwant = std::min(n, trial == 0 ? 3 : 9);
                const Code c = random_code(f, n, kwant, trial == 2, rng);
                install(ws, c);
                // No generators are appended here, so the final rank may stay below k; every step
                // is compared with the rank of its own prefix.
                const Rows cw = codeword_stream(f, c, 4 * c.k + 6, rng);
                const Vec want = prefix_ranks(f, cw);
                const int W = linalg::packed_words(n);
                linalg::PackedBasis pb;
                records::CodeMatrix bb;
                // Both bases get room for k rows, the most that set 1 allows.
                linalg::packed_basis_start(ws, pb, c.k, W, q);
                linalg::byte_basis_start(ws, bb, c.k, n, q);
                for (size_t i = 0; i < cw.size(); ++i) {
                    // The codeword is packed anew with fresh noise beyond n, and both variants see
                    // the same codeword at the same step.
                    const int rp = insert_packed(pb, q, packed(q, cw[i], W, noise));
                    const int rb = insert_bytes(ws, bb, cw[i]);
                    ASSERT_EQ(rp, want[i]) << "packed, codeword " << i;
                    ASSERT_EQ(rb, want[i]) << "byte, codeword " << i;
                    ASSERT_EQ(pb.k, rp);
                    ASSERT_EQ(bb.k, rb);
                }
                std::vector<int> pp, bp;
                const Rows prow = packed_basis_rows(c, pb, pp);
                const Rows brow = byte_basis_rows(c, bb, bp);
                // Each basis is checked on its own first, so a failure tells which variant went
                // wrong before the two are compared.
                expect_basis_of(f, c, cw, pb.k, pp, prow);
                expect_basis_of(f, c, cw, bb.k, bp, brow);
                // Same pivots, same rows: both are the reduced echelon form.
                EXPECT_EQ(pp, bp);
                EXPECT_EQ(prow, brow);
                linalg::free_packed_basis(pb);
                bb = records::free_code_matrix(bb);
            }
        }
    }
}

// The byte variant over every field size, prime powers included, and for
// lengths beyond 255 with the information set at the highest columns.
TEST(EchelonBases, ByteRanksOverEveryFieldAgreeWithElimination) {
    linalg::Workspace ws;
    std::mt19937 rng(4099);
    for (int q : {2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29, 31, 32, 37, 41, 43, 47, 49, 53, 59, 61, 64}) {
        const Field f(q);
        for (int n : {9, 70, 300}) {
            SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n);
            const Code c = random_code(f, n, q > 20 ? 4 : 6, n == 300, rng);
            if (n == 300) {
                // With all pivots above 256 the high pivot byte is in use in every row; a pivot
                // cut to one byte would fail checked_basis.
                ASSERT_GT(c.set1.front(), 256);
            }
            install(ws, c);
            const Rows cw = codeword_stream(f, c, 3 * c.k + 6, rng);
            const Vec want = prefix_ranks(f, cw);
            records::CodeMatrix bb;
            linalg::byte_basis_start(ws, bb, c.k, n, q);
            for (size_t i = 0; i < cw.size(); ++i) ASSERT_EQ(insert_bytes(ws, bb, cw[i]), want[i]) << "codeword " << i;
            std::vector<int> piv;
            const Rows rows = byte_basis_rows(c, bb, piv);
            expect_basis_of(f, c, cw, bb.k, piv, rows);
            bb = records::free_code_matrix(bb);
        }
    }
}

// The same codeword twice, scalar multiples, the zero codeword and a vector
// that is zero on set 1 never raise the rank; a basis reaches at most k[1].
TEST(EchelonBases, RepeatsMultiplesAndVectorsZeroOnSet1) {
    linalg::Workspace ws;
    std::mt19937 rng(11);
    std::mt19937_64 noise(12);
    struct Case { int q; bool packed; };
    for (Case cs : {Case{2, true}, Case{3, true}, Case{4, true}, Case{2, false}, Case{3, false}, Case{4, false},
                    Case{5, false}, Case{9, false}}) {
        SCOPED_TRACE(testing::Message() << "q=" << cs.q << (cs.packed ? " packed" : " byte"));
        const Field f(cs.q);
        const int n = 70;
        // One of the 4 rows is dependent, so k is at most 3; the steps below use the first two
        // generators by index.
        const Code c = random_code(f, n, 4, false, rng);
        install(ws, c);
        const int W = linalg::packed_words(n);
        linalg::PackedBasis pb;
        records::CodeMatrix bb;
        linalg::packed_basis_start(ws, pb, c.k, W, cs.q);
        linalg::byte_basis_start(ws, bb, c.k, n, cs.q);
        // One step for both variants, so the sequence of expected ranks below is written once.
        auto offer = [&](const Vec& v) {
            return cs.packed ? insert_packed(pb, cs.q, packed(cs.q, v, W, noise)) : insert_bytes(ws, bb, v);
        };
        Vec off_set1(n, 0);  // non-zero only outside set 1
        for (int col = 1; col <= n; ++col)
            if (!std::binary_search(c.set1.begin(), c.set1.end(), col)) off_set1[col - 1] = 1 + col % (cs.q - 1);
        EXPECT_EQ(offer(Vec(n, 0)), 0);
        // This vector is not zero but is zero on set 1, and the routines see only set 1, so it
        // counts as the zero vector.
        EXPECT_EQ(offer(off_set1), 0);
        EXPECT_EQ(offer(c.gens[0]), 1);
        EXPECT_EQ(offer(c.gens[0]), 1);
        // Each non-zero multiple reduces to zero against the one basis row; s = 1 is the generator
        // itself once more.
        for (int s = 1; s < cs.q; ++s) EXPECT_EQ(offer(combine(f, {c.gens[0]}, {s}, n)), 1);
        EXPECT_EQ(offer(off_set1), 1);
        EXPECT_EQ(offer(c.gens[1]), 2);
        // A mix of both rows, so it has to be cleared at two pivots before it is seen to be
        // dependent.
        EXPECT_EQ(offer(combine(f, {c.gens[0], c.gens[1]}, {cs.q - 1, 1}, n)), 2);
        for (size_t i = 2; i < c.gens.size(); ++i) EXPECT_EQ(offer(c.gens[i]), static_cast<int>(i) + 1);
        // Full rank; a further vector, even one outside the code, leaves it.
        Vec any(n);
        for (int& x : any) x = static_cast<int>(rng() % cs.q);
        // On set 1 a vector has k entries, and a basis of rank k spans all of those, so even a
        // vector outside the code reduces to zero there.
        EXPECT_EQ(offer(any), c.k);
        linalg::free_packed_basis(pb);
        bb = records::free_code_matrix(bb);
    }
}

// ---------------------------------------------------------------------------
// The drivers over the codeword stores.

void store_bytes(linalg::Workspace& ws, const Rows& cw, int q) {
    // Fills the byte store the way cw_rank reads it: codeword i in row i + 1, columns from 1. cw
    // must not be empty, as the length comes from its first vector.
    records::CodeMatrix& dmatq = ws.store.dmatq;
    const int n = static_cast<int>(cw[0].size());
    dmatq = records::make_code_matrix(dmatq, static_cast<int>(cw.size()), n, q);
    for (size_t i = 0; i < cw.size(); ++i) {
        uint8_t* row = dmatq.a[i + 1];
        int w = 0;
        for (int c = 1; c <= n; ++c) {
            row[c] = static_cast<uint8_t>(cw[i][c - 1]);
            w += cw[i][c - 1] != 0;
        }
        // The weight is split like a pivot, low byte at index 0 and high byte at -1; weight 300
        // gives 44 and 1.
        row[0] = static_cast<uint8_t>(w & 255);
        row[-1] = static_cast<uint8_t>(w >> 8);
    }
}

int weight(const Vec& v) { return static_cast<int>(std::count_if(v.begin(), v.end(), [](int x) { return x != 0; })); }

void store_packed(records::WordMatrix& M, int q, const Rows& cw, const Vec& classes, std::mt19937_64& noise) {
    // W follows from the length of the first codeword, so cw must not be empty.
    const int n = static_cast<int>(cw[0].size()), W = linalg::packed_words(n);
    M = records::make_word_matrix(M, static_cast<int>(cw.size()), W, q);
    for (size_t i = 0; i < cw.size(); ++i) {
        pack(q, cw[i], W, M.a[i + 1], M.b[i + 1], noise);
        // pack leaves word 0 free, so the weight goes there in plane A and the class in plane B.
        // Plane B is filled for q = 2 too, since it carries the class and the mark.
        M.a[i + 1][0] = static_cast<uint64_t>(weight(cw[i]));
        M.b[i + 1][0] = classes.empty() ? 0 : static_cast<uint64_t>(classes[i]);
        M.b[i + 1][-1] = 7777;  // stale mark
    }
}

// Byte mode: a first batch starts the basis, later batches continue it; the
// rank is that of every codeword offered so far, capped at k[1] (the loop
// ends there), and a first beyond ncw changes nothing.
TEST(EchelonBases, CwRankOverTheByteStoreContinuesTheBasis) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    bool packedmode = false;
    bool classmode = false;
    std::mt19937 rng(99);
    for (int q : {2, 3, 5, 8, 9, 25}) {
        for (int n : {12, 90}) {
            SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n);
            const Field f(q);
            const Code c = random_code(f, n, 5, false, rng);
            install(ws, c);
            packedmode = classmode = 0;
            // Makes 20 codewords in all, ending with the generators, so the last prefix has full
            // rank.
            Rows cw = codeword_stream(f, c, 20 - c.k, rng);
            cw.insert(cw.end(), c.gens.begin(), c.gens.end());
            const Vec want = prefix_ranks(f, cw);
            store_bytes(ws, cw, q);
            records::CodeMatrix bb;
            linalg::PackedBasis pb;
            uint64_t done = 0;
            // The batches are none, 1 to 4, 5, 6 to 11 and 12 to 20. The empty one leaves done at
            // 0, so the next call starts the basis again with first = 1.
            for (uint64_t upto : {0u, 4u, 5u, 11u, 20u}) {
                infsettv.ncw = upto;
                const int got = linalg::cw_rank(ws, bb, pb, done + 1, q, packedmode, classmode);
                EXPECT_EQ(got, upto == 0 ? 0 : want[upto - 1]) << "up to " << upto;
                EXPECT_EQ(bb.k, got);
                if (upto > done) done = upto;
            }
            EXPECT_EQ(want.back(), c.k);
            // Nothing left to offer: the basis and its rank stay.
            std::vector<int> piv0;
            const Rows before = byte_basis_rows(c, bb, piv0);
            // first is one past ncw, then further beyond it; no codeword is offered in these
            // calls.
            for (uint64_t first : {21u, 22u, 30u})
                EXPECT_EQ(linalg::cw_rank(ws, bb, pb, first, q, packedmode, classmode), c.k);
            std::vector<int> piv1;
            EXPECT_EQ(byte_basis_rows(c, bb, piv1), before);
            EXPECT_EQ(piv1, piv0);
            // Mask row: 1 at columns 0..n except the columns of set 1.
            for (int col = 0; col <= n; ++col)
                EXPECT_EQ(bb.a[0][col], std::binary_search(c.set1.begin(), c.set1.end(), col) ? 0 : 1);
            // first = 1 starts afresh.
            infsettv.ncw = 3;
            // The basis held rank k before this call, so a result of want[2] shows that the old
            // rows were dropped and only codewords 1 to 3 counted.
            EXPECT_EQ(linalg::cw_rank(ws, bb, pb, 1, q, packedmode, classmode), want[2]);
            bb = records::free_code_matrix(bb);
        }
    }
}

// Packed class mode, through cw_rank and cw_rank_packed: ranks as the oracle
// says, the class table holds the rank each class last raised, and every
// codeword offered in the call is marked with its class when its class raised
// the rank (else 0); codewords before `first` keep their marks.
TEST(EchelonBases, ClassTableAndMarksFollowTheRankRaises) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    records::CodeMatrix*& mata = ws.arrays.mata;
    records::WordMatrix& cwstorew = ws.store.cwstorew;
    bool packedmode = false;
    bool classmode = false;
    std::mt19937 rng(5);
    std::mt19937_64 noise(6);
    // The same checks run once through cw_rank and once through cw_rank_packed, so both entry
    // points must leave the same table and marks.
    for (int driver = 0; driver < 2; ++driver) {
        for (int q : {2, 3, 4}) {
            for (int n : {40, 64, 150}) {
                SCOPED_TRACE(testing::Message() << (driver ? "cw_rank_packed" : "cw_rank") << " q=" << q << " n=" << n);
                const Field f(q);
                const Code c = random_code(f, n, 6, false, rng);
                install(ws, c);
                packedmode = classmode = 1;
                // Makes 30 codewords, the last of them the generators, so the batches below end at
                // full rank.
                Rows cw = codeword_stream(f, c, 30 - c.k, rng);
                cw.insert(cw.end(), c.gens.begin(), c.gens.end());
                const Vec want = prefix_ranks(f, cw);
                Vec classes;
                std::uniform_int_distribution<int> cls(0, 7);
                // Codewords 9, 18 and 27 get class 101 and the others a class from 0 to 7, so both
                // low and high table entries are used. A mark of class 0 looks the same as no
                // mark.
                for (size_t i = 0; i < cw.size(); ++i) classes.push_back(i % 9 == 8 ? 101 : cls(rng));
                store_packed(cwstorew, q, cw, classes, noise);
                records::CodeMatrix bb;
                linalg::PackedBasis pb;
                // Follows the mark word of every row across the calls, starting from the stale
                // value that store_packed writes.
                std::vector<uint64_t> marks(cw.size(), 7777);  // as stored
                int rank = 0;
                uint64_t first = 1;
                // The second 6 offers nothing, as first is then 7: the rank and all marks must
                // stay, while the class table is expected to be cleared to -1.
                for (uint64_t upto : {6u, 6u, 13u, 30u}) {
                    infsettv.ncw = upto;
                    const int got = driver ? linalg::cw_rank_packed(ws, pb, first, q)
                                           : linalg::cw_rank(ws, bb, pb, first, q, packedmode, classmode);
                    // Oracle: walk the offered codewords while below k[1].
                    std::vector<int> tab(linalg::NCLASSTAB, -1);
                    // The table is new for each call but the rank carries over. If codewords of
                    // classes 5, 2, 5 bring the rank to 1, 1, 2, then entry 5 holds 2 and entry 2
                    // stays -1.
                    for (uint64_t i = first; i <= upto && rank < c.k; ++i) {
                        if (want[i - 1] > rank) tab[classes[i - 1]] = want[i - 1];
                        rank = want[i - 1];
                    }
                    EXPECT_EQ(got, rank) << "up to " << upto;
                    EXPECT_EQ(pb.k, rank);
                    EXPECT_EQ(std::vector<int>(ws.classtab, ws.classtab + linalg::NCLASSTAB), tab);
                    for (uint64_t i = first; i <= upto; ++i)
                        marks[i - 1] = tab[classes[i - 1]] >= 1 ? static_cast<uint64_t>(classes[i - 1]) : 0;
                    for (uint64_t i = 1; i <= cw.size(); ++i)
                        EXPECT_EQ(cwstorew.b[i][-1], marks[i - 1]) << "row " << i;
                    // Moves on only when the call offered something, so the empty batch does not
                    // skip or repeat a codeword.
                    if (upto >= first) first = upto + 1;
                }
                EXPECT_EQ(rank, c.k);
                // The byte mask of set 1 in row 0 of mata[1].
                for (int col = 1; col <= n; ++col)
                    EXPECT_EQ(mata[1].a[0][col], std::binary_search(c.set1.begin(), c.set1.end(), col) ? 0 : 1);
                linalg::free_packed_basis(pb);
            }
        }
    }
    packedmode = classmode = 0;
}

// cw_rank_matrix: rows in weight order until the rank is k[1]; the matrix is
// cut after the weight of the completing row, by the counts in Aspec.
TEST(EchelonBases, CwRankMatrixCutsAfterTheCompletingWeight) {
    linalg::Workspace ws;
    records::CodeRecord& infsettv = ws.infsettv;
    std::mt19937 rng(31);
    std::mt19937_64 noise(32);
    struct Case { int q, n; bool subcode; bool short_counts; };
    // The sub-code cases cannot reach rank k[1], so every row is read; the short cases have a
    // count in Aspec that is one below the number of rows.
    for (Case cs : {Case{2, 30, false, false}, Case{3, 64, false, false}, Case{4, 100, false, false},
                    Case{2, 130, true, false}, Case{3, 70, true, false}, Case{4, 65, true, true},
                    Case{3, 129, false, true}}) {
        SCOPED_TRACE(testing::Message() << "q=" << cs.q << " n=" << cs.n << " subcode=" << cs.subcode
                                        << " short=" << cs.short_counts);
        const Field f(cs.q);
        Code c = random_code(f, cs.n, 5, false, rng);
        install(ws, c);
        Code sub = c;
        // install has already set k[1] to the larger c.k, and set 1 still determines every word of
        // the sub-code, so the ranks on it stay right.
        if (cs.subcode) sub.gens.resize(c.k - 2);  // never reaches k[1]
        sub.k = static_cast<int>(sub.gens.size());
        Rows cw = codeword_stream(f, sub, 25, rng);
        cw.insert(cw.end(), sub.gens.begin(), sub.gens.end());
        // The rows kept are counted from weight 1 on, so a zero codeword would sit in the matrix
        // without being counted.
        std::erase_if(cw, [](const Vec& v) { return weight(v) == 0; });
        // The cut keeps a leading part of the matrix, which equals all codewords up to a weight
        // only when the rows are in ascending weight.
        std::stable_sort(cw.begin(), cw.end(), [](const Vec& a, const Vec& b) { return weight(a) < weight(b); });
        const Vec want = prefix_ranks(f, cw);
        std::fill(infsettv.Aspec, infsettv.Aspec + cs.n + 1, 0);
        for (const Vec& v : cw) ++infsettv.Aspec[weight(v)];
        // The highest weight now counts one codeword fewer than is stored. If the completing row
        // has that weight, the cut leaves out one stored row.
        if (cs.short_counts) --infsettv.Aspec[weight(cw.back())];
        records::WordMatrix M;
        store_packed(M, cs.q, cw, {}, noise);
        linalg::PackedBasis pb;
        const int got = linalg::cw_rank_matrix(ws, pb, M);
        // The row where the rank first reaches k[1], or the last row when it does not.
        size_t last = cw.size() - 1;
        for (size_t i = 0; i < cw.size(); ++i)
            if (want[i] == c.k) {
                last = i;
                break;
            }
        EXPECT_EQ(got, want[last]);
        // The generators are part of cw, are not zero and so survive the filter, which makes the
        // full dimension of the offered code the final rank.
        EXPECT_EQ(got, cs.subcode ? sub.k : c.k);
        const int w = weight(cw[last]);
        // curw must hold the weight of the row at which the walk ended.
        EXPECT_EQ(ws.store.curw, w);
        int keep = 0;
        // With 3 codewords of weight 4 and 5 of weight 6, a rank completed at the fifth row gives
        // w = 6 and keep = 8: the rest of weight 6 stays, heavier rows go.
        for (int t = 1; t <= w; ++t) keep += static_cast<int>(infsettv.Aspec[t]);
        EXPECT_EQ(M.m, std::min(keep, static_cast<int>(cw.size())));
        if (cs.subcode && !cs.short_counts) {
            // With true counts and no completing row nothing may be cut, since w is then the
            // highest weight.
            EXPECT_EQ(M.m, static_cast<int>(cw.size()));
        }
        linalg::free_packed_basis(pb);
        M = records::free_word_matrix(M);
    }
}

// A basis sized by its caller without room for the candidate row ends through
// a fatal check instead of writing past its rows.
TEST(EchelonBases, BasisWithoutRoomForTheCandidateIsAFatalCheck) {
    linalg::Workspace ws;
    std::mt19937 rng(1);
    const Field f(3);
    const Code c = random_code(f, 10, 3, false, rng);
    install(ws, c);
    // Made by hand with 0 rows in place of byte_basis_start, so the very first independent vector
    // has no row to go to.
    records::CodeMatrix bb = records::make_code_matrix(records::CodeMatrix{}, 0, 10, 3);
    EXPECT_FATAL(insert_bytes(ws, bb, c.gens[0]), "basis.k+1>basis.capk");
    linalg::PackedBasis pb;
    pb.w = records::make_word_matrix(pb.w, 0, 1, 3);
    // packed_basis_start is bypassed here, so the mask is filled by hand: two entries, as the
    // single word in use has index 1.
    pb.pivmask.assign(2, ~uint64_t{0});
    std::mt19937_64 noise(2);
    // The packed variant must stop at the same check, with the same text, as the byte variant.
    EXPECT_FATAL(insert_packed(pb, 3, packed(3, c.gens[0], 1, noise)), "basis.k+1>basis.capk");
    bb = records::free_code_matrix(bb);
    linalg::free_packed_basis(pb);
}

}  // namespace
