// The projection's way to the canonical form of long binary and ternary
// codes, against oracles that share nothing with it: brute force over every
// monomial map of small codes (taken this way below its usual lengths),
// the algebraic identities of an orthogonal projection, direct sums whose
// groups are known wreath products, and random transforms of long codes.
#include "invariants/projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "equivalence/equivalence.h"
#include "invariants/canon_input.h"
#include "invariants/code_maps.h"
#include "support/galois_field.h"
#include "support/test_support.h"

namespace {

using Matrix = std::vector<std::vector<int>>;

// Every length and size takes the projection's way in the tests that say so.
constexpr invariants::ProjectionRule ANY_LENGTH{1, 1.0};

// --- the tests' own arithmetic (support/galois_field.h) ---

using testsupport::Gf;

// The tables of GF(2), GF(3) and GF(4), made once.
const Gf& field_of(int q) {
    static const Gf fields[] = {Gf(2), Gf(3), Gf(4)};
    return fields[q - 2];
}

int inverse(const Gf& f, int a) {
    int b = 1;
    while (f.mul[a][b] != 1) ++b;
    return b;
}
int negative(const Gf& f, int a) {
    int b = 0;
    while (f.add[a][b] != 0) ++b;
    return b;
}
// conj(a) = a^2 over GF(4), a over the prime fields: the Hermitian form's.
int conj(const Gf& f, int a) { return f.q == 4 ? f.mul[a][a] : a; }

Matrix echelon(Matrix m, int q) {
    const Gf& f = field_of(q);
    const int n = m.empty() ? 0 : static_cast<int>(m[0].size());
    int rank = 0;
    for (int c = 0; c < n; ++c) {
        int piv = -1;
        for (int r = rank; r < static_cast<int>(m.size()); ++r)
            if (m[r][c] != 0) piv = piv < 0 ? r : piv;
        if (piv < 0) continue;
        std::swap(m[rank], m[piv]);
        const int s = inverse(f, m[rank][c]);
        for (int& x : m[rank]) x = f.mul[x][s];
        for (int r = 0; r < static_cast<int>(m.size()); ++r)
            if (r != rank && m[r][c] != 0) {
                const int minus = negative(f, m[r][c]);
                for (int j = 0; j < n; ++j) m[r][j] = f.add[m[r][j]][f.mul[minus][m[rank][j]]];
            }
        ++rank;
    }
    m.resize(static_cast<std::size_t>(rank));
    return m;
}

Matrix moved(const Matrix& m, const std::vector<int>& perm, const std::vector<int>& scale, int frob, int q) {
    const Gf& f = field_of(q);
    Matrix out = m;
    for (std::size_t r = 0; r < m.size(); ++r)
        for (std::size_t i = 0; i < perm.size(); ++i) out[r][perm[i]] = f.mul[scale[i]][f.frob(m[r][i], frob)];
    return out;
}

// Brute force over every permutation, scaling and field automorphism: the
// number of maps that fix the code and the least echelon form of its images
// (one per class).
struct Brute {
    long long order = 0;
    Matrix least;
};
Brute brute_force(const Matrix& m, int q) {
    const Gf& f = field_of(q);
    const int n = static_cast<int>(m[0].size());
    const Matrix own = echelon(m, q);
    Brute b;
    std::vector<int> perm(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    do {
        std::vector<int> scale(static_cast<std::size_t>(n), 1);
        for (;;) {
            for (int t = 0; t < f.e; ++t) {
                const Matrix e = echelon(moved(m, perm, scale, t, q), q);
                if (e == own) ++b.order;
                if (b.least.empty() || e < b.least) b.least = e;
            }
            int i = 0;
            while (i < n && ++scale[i] == q) scale[i++] = 1;
            if (i == n) break;
        }
    } while (std::next_permutation(perm.begin(), perm.end()));
    return b;
}

Matrix random_matrix(int q, int k, int n, std::mt19937& rng) {
    Matrix m(static_cast<std::size_t>(k), std::vector<int>(static_cast<std::size_t>(n)));
    for (auto& row : m)
        for (int& x : row) x = static_cast<int>(rng() % q);
    return m;
}

Matrix random_transform(const Matrix& m, int q, std::mt19937& rng) {
    const Gf& f = field_of(q);
    const int n = static_cast<int>(m[0].size());
    std::vector<int> perm(static_cast<std::size_t>(n)), scale(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    for (int& s : scale) s = 1 + static_cast<int>(rng() % (q - 1));
    Matrix out = moved(m, perm, scale, static_cast<int>(rng() % f.e), q);
    // Rows mixed: row r += a * row r+1, then the rows in reverse order.
    for (std::size_t r = 0; r + 1 < out.size(); ++r) {
        const int a = static_cast<int>(rng() % q);
        for (int j = 0; j < n; ++j) out[r][j] = f.add[out[r][j]][f.mul[a][out[r + 1][j]]];
    }
    std::reverse(out.begin(), out.end());
    return out;
}

Matrix with_hull(int q, int k, int n, int h, std::mt19937& rng) {
    return testsupport::code_with_hull(k, n, h, field_of(q), rng);
}

// The dimension of the hull under the form sum x_i conj(y_i).
int hull_dim(const Matrix& m, int q) {
    const Gf& f = field_of(q);
    const Matrix g = echelon(m, q);
    Matrix gram(g.size(), std::vector<int>(g.size()));
    for (std::size_t a = 0; a < g.size(); ++a)
        for (std::size_t b = 0; b < g.size(); ++b) {
            int s = 0;
            for (std::size_t j = 0; j < g[a].size(); ++j) s = f.add[s][f.mul[g[a][j]][conj(f, g[b][j])]];
            gram[a][b] = s;
        }
    return static_cast<int>(g.size()) - (g.empty() ? 0 : static_cast<int>(echelon(gram, q).size()));
}

linalg::Rows rows_of(const Matrix& m, int q) {
    linalg::Rows r;
    r.q = q;
    r.k = static_cast<int>(m.size());
    r.n = m.empty() ? 0 : static_cast<int>(m[0].size());
    for (const auto& row : m)
        for (int x : row) r.a.push_back(static_cast<uint8_t>(x));
    return r;
}

// --- the projection's way on one code, outside any run ---

struct Result {
    bool took = false;
    invariants::ProjectionStep step = invariants::ProjectionStep::none;
    std::string order;
    linalg::Rows form;
    std::vector<linalg::MonomialMap> generators;
};
Result by_projection(const Matrix& m, int q, const invariants::ProjectionRule& rule = ANY_LENGTH) {
    records::CodeMatrix code;
    const int k = static_cast<int>(m.size()), n = static_cast<int>(m[0].size());
    code = records::make_code_matrix(code, k, n, q);
    code.k = k;
    for (int r = 0; r < k; ++r)
        for (int j = 0; j < n; ++j) code.a[r + 1][j + 1] = static_cast<uint8_t>(m[r][j]);
    invariants::Engine& e = testsupport::engine();
    invariants::CodeContext ctx;
    invariants::begin_code(ctx, code);
    Result out;
    out.took = invariants::reduce_by_projection(ctx, e.columns.get(), e.reduction.projection, rule);
    out.step = e.reduction.projection.step;
    if (out.took) {
        invariants::canonise_input(ctx, e.canon);
        out.order = ctx.canon.order_text;
        out.form = invariants::code_form(ctx).form;
        out.generators = invariants::automorphism_maps(ctx);
    }
    code = records::free_code_matrix(code);
    return out;
}

long long closure(const std::vector<linalg::MonomialMap>& gens, int n, int q) {
    std::vector<testsupport::TestMap> maps;
    for (const linalg::MonomialMap& g : gens) maps.push_back({g.perm, g.scale, g.frobenius});
    return testsupport::closure_size(maps, n, testsupport::Gf(q));
}

// Random small codes of every hull dimension the marks take (0, 1, 2), with
// zero and repeated columns among them, and codes with a larger hull that
// the weights take when the hull's geometry lets them: the group order is
// brute force's, the generators make the whole group, and two codes get one
// form exactly when brute force finds them equivalent.
TEST(Projection, SmallCodesAgreeWithBruteForce) {
    std::mt19937 random_codes(20261216), planted_codes(7);
    for (int q : {2, 3, 4}) {
        SCOPED_TRACE("q=" + std::to_string(q));
        std::vector<Matrix> least;
        std::vector<linalg::Rows> forms;
        std::set<int> hulls;
        const int planted = q == 2 ? 30 : 5;
        for (int trial = 0; trial < 90 + planted; ++trial) {
            std::mt19937& rng = trial < 90 ? random_codes : planted_codes;
            Matrix m;
            int n = 0;
            if (trial < 90) {
                n = q == 2 ? 4 + static_cast<int>(rng() % 4) : q == 3 ? 4 + static_cast<int>(rng() % 3) : 3 + static_cast<int>(rng() % 3);
                m = random_matrix(q, 1 + static_cast<int>(rng() % (n - 1)), n, rng);
                if (trial % 7 == 0)
                    for (auto& row : m) row[n - 1] = row[0];  // a repeated column
            } else {
                // Ternary codes have no self-orthogonal subcode of
                // dimension 3 below length 7.
                n = q == 2 ? 9 : q == 3 ? 7 : 6;
                m = with_hull(q, q == 2 ? 4 + static_cast<int>(rng() % 2) : 3, n, 3, rng);
            }
            if (echelon(m, q).empty()) continue;
            const int h = hull_dim(m, q);
            const Result r = by_projection(m, q);
            if (h <= invariants::PROJECTION_MAX_HULL) {
                EXPECT_TRUE(r.took) << "hull " << h;
            }
            if (!r.took) continue;
            hulls.insert(h);
            const Brute b = brute_force(m, q);
            SCOPED_TRACE("trial " + std::to_string(trial) + " n=" + std::to_string(n) + " hull " + std::to_string(h));
            EXPECT_EQ(r.order, std::to_string(b.order));
            EXPECT_EQ(closure(r.generators, n, q), b.order);
            // A transformed copy reaches the same form.
            const Result t = by_projection(random_transform(m, q, rng), q);
            ASSERT_TRUE(t.took);
            EXPECT_EQ(t.form, r.form);
            least.push_back(b.least);
            forms.push_back(r.form);
        }
        EXPECT_TRUE(hulls.count(0) && hulls.count(1) && hulls.count(2)) << hulls.size();
        // The weights rarely find classes enough in codes this short; some
        // binary ones of hull 3 take them.
        if (q == 2) {
            EXPECT_EQ(hulls.count(3), 1u);
        }
        for (std::size_t a = 0; a < forms.size(); ++a)
            for (std::size_t b = a + 1; b < forms.size(); ++b)
                EXPECT_EQ(forms[a] == forms[b], least[a] == least[b]) << a << " and " << b;
    }
}

// P is Hermitian (symmetric over GF(2) and GF(3)) and idempotent, spans
// the code, and a monomial map moves it as conj(l_i) l_j P[i][j], the field
// automorphism as conj(P); codes that meet their dual get none.
TEST(Projection, IsTheOrthogonalProjectionOntoTheCode) {
    std::mt19937 rng(5);
    int checked = 0;
    for (int q : {2, 3, 4}) {
        const Gf gf(q);
        const records::Field& f = records::quiet_field(q);
        for (int trial = 0; trial < 40; ++trial) {
            const int n = 8 + static_cast<int>(rng() % 30), k = 1 + static_cast<int>(rng() % (n - 1));
            const Matrix m = random_matrix(q, k, n, rng);
            std::vector<uint8_t> P;
            const bool lcd = invariants::projection_matrix(f, rows_of(m, q), P);
            ASSERT_EQ(lcd, hull_dim(m, q) == 0);
            EXPECT_EQ(invariants::hull_dimension(f, rows_of(m, q)), hull_dim(m, q));
            if (!lcd) continue;
            ++checked;
            auto p = [&](int i, int j) { return static_cast<int>(P[static_cast<std::size_t>(i) * n + j]); };
            Matrix pm(static_cast<std::size_t>(n), std::vector<int>(static_cast<std::size_t>(n)));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    pm[i][j] = p(i, j);
                    EXPECT_EQ(p(j, i), conj(gf, p(i, j)));
                    int s = 0;
                    for (int l = 0; l < n; ++l) s = gf.add[s][gf.mul[p(i, l)][p(l, j)]];
                    EXPECT_EQ(s, p(i, j));
                }
            EXPECT_EQ(echelon(pm, q), echelon(m, q));
            std::vector<int> perm(static_cast<std::size_t>(n)), scale(static_cast<std::size_t>(n));
            std::iota(perm.begin(), perm.end(), 0);
            std::shuffle(perm.begin(), perm.end(), rng);
            for (int& s : scale) s = 1 + static_cast<int>(rng() % (q - 1));
            const int frob = static_cast<int>(rng() % gf.e);
            std::vector<uint8_t> Q;
            ASSERT_TRUE(invariants::projection_matrix(f, rows_of(moved(m, perm, scale, frob, q), q), Q));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    EXPECT_EQ(Q[static_cast<std::size_t>(perm[i]) * n + perm[j]],
                              gf.mul[conj(gf, scale[i])][gf.mul[scale[j]][gf.frob(p(i, j), frob)]]);
        }
        // The extended Hamming code is its own dual.
        if (q == 2) {
            const Matrix hamming8 = {{1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 1, 1},
                                     {0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 0, 1, 1, 1, 1, 0}};
            std::vector<uint8_t> P;
            EXPECT_FALSE(invariants::projection_matrix(f, rows_of(hamming8, 2), P));
            EXPECT_EQ(invariants::hull_dimension(f, rows_of(hamming8, 2)), 4);
        }
    }
    EXPECT_GT(checked, 30);
}

// --- long codes through the library, which takes the way by its rule ---

equivalence::Code code_of(const Matrix& m, int q) {
    equivalence::Code c;
    c.q = q;
    c.rows = static_cast<int>(m.size());
    c.length = static_cast<int>(m[0].size());
    for (const auto& r : m) c.entries.insert(c.entries.end(), r.begin(), r.end());
    return c;
}

// The direct sum of `copies` blocks of each code (rows of the blocks on
// their own coordinates).
Matrix direct_sum(const std::vector<std::pair<Matrix, int>>& blocks) {
    int n = 0;
    for (const auto& [b, copies] : blocks) n += copies * static_cast<int>(b[0].size());
    Matrix out;
    int at = 0;
    for (const auto& [b, copies] : blocks)
        for (int c = 0; c < copies; ++c) {
            for (const auto& row : b) {
                std::vector<int> r(static_cast<std::size_t>(n), 0);
                std::copy(row.begin(), row.end(), r.begin() + at);
                out.push_back(r);
            }
            at += static_cast<int>(b[0].size());
        }
    return out;
}

// Decimal product of small factors.
std::string product(const std::vector<int>& factors) {
    std::vector<int> digits{1};  // least significant first
    for (int f : factors) {
        long long carry = 0;
        for (int& d : digits) {
            const long long x = static_cast<long long>(d) * f + carry;
            d = static_cast<int>(x % 10);
            carry = x / 10;
        }
        for (; carry > 0; carry /= 10) digits.push_back(static_cast<int>(carry % 10));
    }
    std::string s;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) s += static_cast<char>('0' + *it);
    return s;
}
std::vector<int> wreath(int block, int copies) {
    std::vector<int> f(static_cast<std::size_t>(copies), block);
    for (int i = 2; i <= copies; ++i) f.push_back(i);
    return f;
}

// Sums of repetition codes have the groups of wreath products: a binary
// [3,1] block has S3, copies of it S3 wr S_c; a binary [2,1] block meets
// its dual (hull 1 each), a ternary [2,1] block has 4 monomial maps and a
// ternary [3,1] block (its own hull) 12; over GF(4) a [3,1] block has 18
// and a [2,1] block (its own hull) 6, times 2 for x -> x^2 on every block
// at once.
TEST(Projection, DirectSumsHaveTheirWreathProductOrders) {
    const Matrix rep3 = {{1, 1, 1}}, rep2 = {{1, 1}};
    struct Case {
        int q;
        std::vector<std::pair<Matrix, int>> blocks;
        std::vector<int> order;
        int hull;
    };
    std::vector<int> binary1 = wreath(6, 21), binary2 = wreath(6, 21), ternary0 = wreath(4, 32),
                     ternary1 = wreath(4, 31);
    binary1.push_back(2);               // one binary [2,1]
    binary2.insert(binary2.end(), {2, 2, 2});  // two: 2^2 * 2!
    ternary1.push_back(12);
    std::vector<int> gf4_0 = wreath(18, 22), gf4_1 = wreath(18, 21);
    gf4_0.push_back(2);
    gf4_1.insert(gf4_1.end(), {6, 2});
    const Case cases[] = {
        {2, {{rep3, 22}}, wreath(6, 22), 0},
        {2, {{rep3, 21}, {rep2, 1}}, binary1, 1},
        {2, {{rep3, 21}, {rep2, 2}}, binary2, 2},
        {3, {{rep2, 32}}, ternary0, 0},
        {3, {{rep2, 31}, {rep3, 1}}, ternary1, 1},
        {4, {{rep3, 22}}, gf4_0, 0},
        {4, {{rep3, 21}, {rep2, 1}}, gf4_1, 1},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        const Matrix m = direct_sum(c.blocks);
        SCOPED_TRACE("q=" + std::to_string(c.q) + " n=" + std::to_string(m[0].size()));
        ASSERT_EQ(hull_dim(m, c.q), c.hull);
        const Matrix t = random_transform(m, c.q, rng);
        for (const Matrix& x : {m, t}) {
            const auto g = equivalence::automorphism_group(code_of(x, c.q));
            ASSERT_TRUE(g.ok()) << g.error;
            EXPECT_EQ(g.value.order, product(c.order));
        }
        const auto fm = equivalence::canonical_form(code_of(m, c.q)), ft = equivalence::canonical_form(code_of(t, c.q));
        ASSERT_TRUE(fm.ok() && ft.ok());
        EXPECT_EQ(fm.value.matrix.entries, ft.value.matrix.entries);
    }
}

// Appends m (when of full rank), a random transform of it and, when of full
// rank too, m with its last entry of row 0 changed.
void add_with_neighbours(std::vector<Matrix>& pool, const Matrix& m, int q, std::mt19937& rng) {
    if (echelon(m, q).size() != m.size()) return;
    const Gf& f = field_of(q);
    const int n = static_cast<int>(m[0].size());
    pool.push_back(m);
    pool.push_back(random_transform(m, q, rng));
    Matrix near = m;
    near[0][static_cast<std::size_t>(n - 1)] = f.add[near[0][static_cast<std::size_t>(n - 1)]][1];
    if (echelon(near, q).size() == near.size()) pool.push_back(near);
}

// Each code of the pool that takes the projection's way against the
// codeword way (the library's, for codes this short): the same group order,
// generators that make it, and one form for two codes exactly when the
// codeword way gives one.  Returns the steps of the codes that took it.
std::vector<invariants::ProjectionStep> agree_with_codeword_way(const std::vector<Matrix>& pool, int q) {
    std::vector<invariants::ProjectionStep> steps;
    std::vector<linalg::Rows> forms;
    std::vector<std::vector<int>> words_forms;
    for (std::size_t c = 0; c < pool.size(); ++c) {
        SCOPED_TRACE("code " + std::to_string(c) + " hull " + std::to_string(hull_dim(pool[c], q)));
        const Result r = by_projection(pool[c], q);
        const auto g = equivalence::automorphism_group(code_of(pool[c], q));
        const auto form = equivalence::canonical_form(code_of(pool[c], q));
        EXPECT_TRUE(g.ok() && form.ok());
        if (!g.ok() || !form.ok() || !r.took) continue;
        steps.push_back(r.step);
        EXPECT_EQ(r.order, g.value.order);
        EXPECT_EQ(std::to_string(closure(r.generators, static_cast<int>(pool[c][0].size()), q)), g.value.order);
        forms.push_back(r.form);
        words_forms.push_back(form.value.matrix.entries);
    }
    for (std::size_t a = 0; a < forms.size(); ++a)
        for (std::size_t b = a + 1; b < forms.size(); ++b)
            EXPECT_EQ(forms[a] == forms[b], words_forms[a] == words_forms[b]) << a << " and " << b;
    return steps;
}

// Codes of length 16 to 24 whose hull is larger than 2, or too symmetric
// for the marks (quasi-cyclic codes: random ones with hulls of dimension 3
// to 6, and quasi-cyclic ones of index 2 and 4), taken by the weights below
// their usual lengths, against the codeword way (the library keeps codes
// this short on it): the same group order, generators that make it, and
// one form for two codes exactly when the codeword way gives one.  The
// pool holds transformed copies and codes one entry away; the quasi-cyclic
// codes bring the steps that mark coordinates of a class in turn.
TEST(Projection, LargerHullsAgreeWithTheCodewordWay) {
    std::mt19937 rng(27);
    std::set<invariants::ProjectionStep> steps;
    for (int q : {2, 3, 4}) {
        SCOPED_TRACE("q=" + std::to_string(q));
        const Gf& f = field_of(q);
        std::vector<Matrix> pool;
        auto add = [&](const Matrix& m) { add_with_neighbours(pool, m, q, rng); };
        for (int t = 0; t < 6; ++t) {
            const int n = 16 + 4 * (t % 3), h = 3 + t % 4;
            add(with_hull(q, n / 2, n, h, rng));
        }
        for (int t = 0; t < 24; ++t) {
            const int n = t % 2 == 0 ? 16 + 4 * (t % 3) : 24, index = t % 2 == 0 ? 2 : 4;
            const Matrix m = testsupport::quasi_cyclic_code(n, index, index / 2, f, rng);
            if (hull_dim(m, q) > 0) add(m);
        }
        const std::vector<invariants::ProjectionStep> took = agree_with_codeword_way(pool, q);
        steps.insert(took.begin(), took.end());
        EXPECT_GE(2 * took.size(), pool.size());
    }
    EXPECT_TRUE(steps.count(invariants::ProjectionStep::weights) && steps.count(invariants::ProjectionStep::marked));
}

// Quasi-cyclic codes of index 2 over GF(2) and GF(4) whose blocks have
// even length and whose hull has dimension 3 or more: the cyclic shift
// moves every coordinate of a block, the classes and a marked coordinate
// leave the radical large, and the unions of the parts of a graph of pair
// values take many of them (the ternary ones of this kind that we drew were
// taken by the weights and the marks before).  Against the
// codeword way (the library keeps codes this short on it): the same group
// order, generators that make it, and one form for two codes exactly when
// the codeword way gives one, over transformed copies and codes one entry
// away.
TEST(Projection, QuasiCyclicCodesOfLargeHullTakeTheParts) {
    for (int q : {2, 4}) {
        SCOPED_TRACE("q=" + std::to_string(q));
        std::mt19937 rng(2700 + q);
        const Gf& f = field_of(q);
        std::vector<Matrix> pool;
        // Blocks of 16, 20, 24 (GF(2)) and 12, 16 (GF(4)) coordinates.
        for (int t = 0; t < 2000 && pool.size() < 18; ++t) {
            const int n = q == 2 ? 32 + 8 * (t % 3) : 24 + 8 * (t % 2);
            const Matrix m = echelon(testsupport::quasi_cyclic_code(n, 2, 1, f, rng), q);
            if (static_cast<int>(m.size()) != n / 2 || hull_dim(m, q) < 3) continue;
            if (by_projection(m, q).step != invariants::ProjectionStep::parts) continue;
            add_with_neighbours(pool, m, q, rng);
        }
        const std::vector<invariants::ProjectionStep> took = agree_with_codeword_way(pool, q);
        const auto parts = std::count(took.begin(), took.end(), invariants::ProjectionStep::parts);
        // Six originals and their transformed copies, which take the same way.
        EXPECT_EQ(parts, 12);
    }
}

// A hull too large for its projective geometry to be read (binary 11,
// ternary 8, GF(4) 7 and more) gives no classes of coordinates; the unions
// of parts may still take the code, all coordinates in one class.
// Quasi-cyclic codes over GF(4) of index 2 with such hulls (among 400
// drawn, two of lengths 32 and 64 are taken; binary and ternary ones of
// lengths 32 to 64 were not), against the codeword way as above.
TEST(Projection, HullsBeyondTheirGeometryTakeTheParts) {
    const int q = 4;
    std::mt19937 rng(2754);
    const Gf& f = field_of(q);
    std::vector<Matrix> pool;
    for (int t = 0; t < 400 && pool.empty(); ++t) {
        const int n = 32 + 4 * (t % 9);
        const Matrix m = echelon(testsupport::quasi_cyclic_code(n, 2, 1, f, rng), q);
        if (static_cast<int>(m.size()) != n / 2 || hull_dim(m, q) < 7) continue;
        if (by_projection(m, q).step != invariants::ProjectionStep::parts) continue;
        add_with_neighbours(pool, m, q, rng);
    }
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(agree_with_codeword_way(pool, q).size(), 3u);
}

// Random long codes (hull 0, 1 and 2, and larger hulls) and random transforms of them: one
// form, a checked map between them; a code that differs in one entry gets
// another form.  Double circulant codes keep their cyclic shift.
TEST(Projection, LongCodesKeepTheirClasses) {
    // Whether a code takes this way in a run (its usual lengths).
    auto takes = [](const Matrix& m, int q) { return by_projection(m, q, invariants::PROJECTION_RULE).took; };
    auto check = [&](const Matrix& m, int q, std::mt19937& rng) {
        const int n = static_cast<int>(m[0].size());
        const Matrix t = random_transform(m, q, rng);
        const auto fm = equivalence::canonical_form(code_of(m, q)), ft = equivalence::canonical_form(code_of(t, q));
        ASSERT_TRUE(fm.ok() && ft.ok());
        EXPECT_EQ(fm.value.matrix.entries, ft.value.matrix.entries);
        EXPECT_EQ(fm.value.hash, ft.value.hash);
        const auto map = equivalence::equivalent(code_of(m, q), code_of(t, q));
        ASSERT_TRUE(map.ok() && map.value.has_value());
        EXPECT_EQ(equivalence::apply(*map.value, code_of(m, q)).length, n);
        EXPECT_TRUE(equivalence::same_code(equivalence::apply(*map.value, code_of(m, q)), code_of(t, q)).value);
        // One entry changed, the changed code taking this way too.
        for (int tries = 0; tries < 20; ++tries) {
            Matrix c = m;
            const int r = static_cast<int>(rng() % c.size()), j = static_cast<int>(rng() % n);
            c[r][j] = (c[r][j] + 1) % q;
            if (!takes(c, q) || echelon(c, q).size() != echelon(m, q).size()) continue;
            const auto fc = equivalence::canonical_form(code_of(c, q));
            ASSERT_TRUE(fc.ok());
            // Both weight distributions would tell them apart too: the
            // changed code is another code unless a map says otherwise.
            const bool same = fc.value.matrix.entries == fm.value.matrix.entries;
            EXPECT_EQ(same, equivalence::equivalent(code_of(c, q), code_of(m, q)).value.has_value());
            EXPECT_FALSE(same);
            break;
        }
    };
    std::mt19937 rng(2027), planted(2028);
    std::set<int> hulls;
    for (int q : {2, 3, 4}) {
        for (int trial = 0; trial < 6; ++trial) {
            const int n = q == 2 ? 70 + static_cast<int>(rng() % 40) : 64 + static_cast<int>(rng() % 12);
            const Matrix m = random_matrix(q, n / 2, n, rng);
            const int h = hull_dim(m, q);
            if (h > invariants::PROJECTION_MAX_HULL) continue;
            hulls.insert(q * 10 + h);
            SCOPED_TRACE("q=" + std::to_string(q) + " n=" + std::to_string(n) + " hull " + std::to_string(h));
            ASSERT_TRUE(takes(m, q));
            check(m, q, rng);
        }
        // Larger hulls, which the weights take (up to the largest whose
        // projective space they read: 10 binary, 7 ternary, 6 over GF(4)).
        for (int h : {3, 5, q == 2 ? 8 : q == 3 ? 6 : 5}) {
            const int n = q == 2 ? 70 + static_cast<int>(planted() % 40) : 64 + static_cast<int>(planted() % 12);
            const Matrix m = with_hull(q, n / 2, n, h, planted);
            SCOPED_TRACE("q=" + std::to_string(q) + " n=" + std::to_string(n) + " hull " + std::to_string(hull_dim(m, q)));
            ASSERT_TRUE(takes(m, q));
            check(m, q, planted);
        }
    }
    EXPECT_TRUE(hulls.count(20) && hulls.count(21) && hulls.count(30) && hulls.count(31) && hulls.count(40) &&
                hulls.count(41));

    // Quasi-cyclic codes of index 2 with blocks of even length and a large
    // hull, which the unions of parts take: binary [128,64], GF(4) [64,32].
    for (int q : {2, 4}) {
        const int n = q == 2 ? 128 : 64;
        std::mt19937 qc(3000 + q);
        bool found = false;
        for (int trial = 0; trial < 40 && !found; ++trial) {
            const Matrix m = echelon(testsupport::quasi_cyclic_code(n, 2, 1, field_of(q), qc), q);
            // (Hulls of 3 and 4: larger ones take many more unions.)
            if (static_cast<int>(m.size()) != n / 2 || hull_dim(m, q) < 3 || hull_dim(m, q) > 4) continue;
            if (by_projection(m, q, invariants::PROJECTION_RULE).step != invariants::ProjectionStep::parts) continue;
            found = true;
            SCOPED_TRACE("quasi-cyclic q=" + std::to_string(q) + " hull " + std::to_string(hull_dim(m, q)));
            check(m, q, qc);
        }
        EXPECT_TRUE(found) << q;
    }

    // Double circulant [I | A], A circulant: the shift of both halves at
    // once is an automorphism, so m divides the order.
    for (int q : {2, 3, 4}) {
        int found = 0;
        for (int trial = 0; trial < 12 && found < 2; ++trial) {
            const int half = q == 2 ? 40 : 34;  // q^half >= 10^6
            std::vector<int> first(static_cast<std::size_t>(half));
            for (int& x : first) x = static_cast<int>(rng() % q);
            Matrix m(static_cast<std::size_t>(half), std::vector<int>(static_cast<std::size_t>(2 * half), 0));
            for (int i = 0; i < half; ++i) {
                m[i][i] = 1;
                for (int j = 0; j < half; ++j) m[i][half + (i + j) % half] = first[j];
            }
            if (hull_dim(m, q) > invariants::PROJECTION_MAX_HULL) continue;
            ++found;
            const auto g = equivalence::automorphism_group(code_of(m, q));
            ASSERT_TRUE(g.ok());
            const std::string& order = g.value.order;
            long long rest = 0;
            for (char d : order) rest = (rest * 10 + (d - '0')) % half;
            EXPECT_EQ(rest, 0) << order;
        }
        EXPECT_EQ(found, 2);
    }
}

}  // namespace
