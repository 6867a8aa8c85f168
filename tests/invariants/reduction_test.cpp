// g++ 12 warns wrongly about the byte comparison inside std::set / std::map keys.
#pragma GCC diagnostic ignored "-Wstringop-overread"

#include "invariants/reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "canon/search.h"
#include "invariants/canmat_builds.h"
#include "invariants/canon_input.h"
#include "invariants/code_context.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "linalg/code_oracle.h"
#include "linalg/codeword_store.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "support/test_support.h"

namespace {

using oracle::Rows;
using oracle::Word;

enum Branch { FROMALL, BYDISTANCE };

// Everything the canonical form says about a code: the canonical matrix, its
// column colours in canonical order, the hash, the group order, the side.
struct Canon {
    int32_t m = 0, n = 0, transposed = 0, coloured = 0;
    std::vector<uint8_t> mat;
    std::vector<int32_t> colours;
    uint32_t hash = 0;
    uint64_t aut = 0;
    bool operator==(const Canon&) const = default;
    bool operator<(const Canon& o) const {
        return std::tie(m, n, transposed, coloured, mat, colours) <
               std::tie(o.m, o.n, o.transposed, o.coloured, o.mat, o.colours);
    }
};

// The reduction alone: canmat, transposed, colours of the code, in `ctx`,
// with the work records of `eng` (its weight mask included).
void reduce(invariants::CodeContext& ctx, int q, const Rows& gen, int real, Branch branch,
            invariants::Engine& eng = testsupport::engine()) {
    oracle::use_field(q);
    records::CodeMatrix genmat = oracle::matrix(q, gen);
    invariants::begin_code(ctx, genmat);
    ctx.distance = distance::Options{q <= 4, q <= 4};
    ctx.realmode = real;
    if (branch == FROMALL)
        invariants::reduce_fromall(ctx, eng.dist, eng.columns.get());
    else
        invariants::reduce_bydistance(ctx, eng.dist, eng.reduction, eng.columns.get());
    ctx.code = nullptr;
    genmat = records::free_code_matrix(genmat);
}

Canon canonise(int q, const Rows& gen, int real, Branch branch, invariants::Engine& eng = testsupport::engine()) {
    invariants::CodeContext ctx;
    reduce(ctx, q, gen, real, branch, eng);
    Canon c;
    c.m = ctx.canmat.m;
    c.n = ctx.canmat.n;
    c.transposed = ctx.transposed;
    c.coloured = ctx.havecolours;
    EXPECT_EQ(ctx.canmat.k, ctx.canmat.m);
    EXPECT_EQ(ctx.canmat.q, q);
    const canon::CanonResult r = invariants::canonise_input(ctx, eng.canon);
    for (int i = 1; i <= c.m; ++i)
        for (int j = 1; j <= c.n; ++j) c.mat.push_back(ctx.canmat.a[r.roworder[i]][r.colorder[j]]);
    if (c.coloured)
        for (int j = 1; j <= c.n; ++j) c.colours.push_back(ctx.colourtab.a[0][r.colorder[j]]);
    c.hash = r.hash;
    c.aut = r.order;
    return c;
}

// a^p: the Frobenius map of the current field (identity for prime q).
int frobenius(int q, int a) {
    int p = q;
    for (int d = 2; d <= q; ++d)
        if (q % d == 0) {
            p = d;
            break;
        }
    if (p == q) return a;
    int r = 1;
    for (int i = 0; i < p; ++i) r = oracle::mul(r, a);
    return r;
}

int degree(int q) {
    int p = 2;
    while (q % p) ++p;
    int e = 0;
    for (int x = q; x > 1; x /= p) ++e;
    return e;
}

// One transform of GF(q)^n: coordinate j goes to perm[j], multiplied by
// scal[j], then every entry raised to p^frob.
struct Transform {
    std::vector<int> perm, scal;
    int frob = 0;
};

Rows apply(int q, const Transform& t, const Rows& gen) {
    Rows out(gen.size(), std::vector<int>(t.perm.size()));
    for (size_t i = 0; i < gen.size(); ++i)
        for (size_t j = 0; j < t.perm.size(); ++j) {
            int a = oracle::mul(gen[i][j], t.scal[j]);
            for (int f = 0; f < t.frob; ++f) a = frobenius(q, a);
            out[i][t.perm[j]] = a;
        }
    return out;
}

// Reduced row echelon form without zero rows: the code's own key.
Rows rref(int q, Rows r) {
    const int m = static_cast<int>(r.size());
    const int n = m ? static_cast<int>(r[0].size()) : 0;
    int rk = 0;
    for (int c = 0; c < n && rk < m; ++c) {
        int p = rk;
        while (p < m && r[p][c] == 0) ++p;
        if (p == m) continue;
        std::swap(r[p], r[rk]);
        const int iv = oracle::inv(r[rk][c]);
        for (auto& x : r[rk]) x = oracle::mul(x, iv);
        for (int i = 0; i < m; ++i) {
            if (i == rk || r[i][c] == 0) continue;
            const int f = r[i][c];
            int neg = 0;
            for (int x = 0; x < q; ++x)
                if (oracle::add(f, x) == 0) neg = x;
            for (int j = 0; j < n; ++j) r[i][j] = oracle::add(r[i][j], oracle::mul(neg, r[rk][j]));
        }
        ++rk;
    }
    r.resize(rk);
    return r;
}

// Every transform of GF(q)^n (n! (q-1)^n e of them), handed to f.
template <class F>
void for_each_transform(int q, int n, F&& f) {
    Transform t;
    t.perm.resize(n);
    std::iota(t.perm.begin(), t.perm.end(), 0);
    t.scal.assign(n, 1);
    const int e = degree(q);
    do {
        std::vector<int> s(n, 1);
        while (true) {
            t.scal = s;
            for (t.frob = 0; t.frob < e; ++t.frob) f(t);
            int i = 0;
            while (i < n && ++s[i] == q) s[i++] = 1;
            if (i == n) break;
        }
    } while (std::next_permutation(t.perm.begin(), t.perm.end()));
}

// Order of the group of transforms that map the code onto itself.
uint64_t brute_group_order(int q, const Rows& gen) {
    oracle::use_field(q);
    const Rows key = rref(q, gen);
    uint64_t count = 0;
    for_each_transform(q, static_cast<int>(gen[0].size()), [&](const Transform& t) {
        if (rref(q, apply(q, t, key)) == key) ++count;
    });
    return count;
}

Transform random_transform(std::mt19937& g, int q, int n) {
    Transform t;
    t.perm.resize(n);
    std::iota(t.perm.begin(), t.perm.end(), 0);
    std::shuffle(t.perm.begin(), t.perm.end(), g);
    std::uniform_int_distribution<int> el(1, q - 1);
    for (int j = 0; j < n; ++j) t.scal.push_back(el(g));
    t.frob = std::uniform_int_distribution<int>(0, degree(q) - 1)(g);
    return t;
}

// Another generator matrix of the same code: rows mixed and scaled.
Rows remix(std::mt19937& g, int q, Rows r) {
    const int k = static_cast<int>(r.size());
    std::uniform_int_distribution<int> el(1, q - 1), row(0, k - 1);
    for (int step = 0; step < 3 * k && k > 1; ++step) {
        const int a = row(g), b = row(g);
        if (a == b) continue;
        const int f = el(g);
        for (size_t j = 0; j < r[a].size(); ++j) r[a][j] = oracle::add(r[a][j], oracle::mul(f, r[b][j]));
    }
    for (auto& x : r) {
        const int f = el(g);
        for (auto& y : x) y = oracle::mul(y, f);
    }
    std::shuffle(r.begin(), r.end(), g);
    return r;
}

Rows cyclic(const std::vector<int>& gpoly, int n) {
    const int k = n - static_cast<int>(gpoly.size()) + 1;
    Rows g(k, std::vector<int>(n, 0));
    for (int i = 0; i < k; ++i)
        for (size_t j = 0; j < gpoly.size(); ++j) g[i][i + j] = gpoly[j];
    return g;
}

Rows extend(int q, Rows g) {
    for (auto& r : g) {
        int s = 0;
        for (int x : r) s = oracle::add(s, x);
        int neg = 0;
        for (int x = 0; x < q; ++x)
            if (oracle::add(s, x) == 0) neg = x;
        r.push_back(neg);
    }
    return g;
}

}  // namespace

namespace {

const int kReal[] = {1, 0};
const Branch kBranches[] = {FROMALL, BYDISTANCE};

// Length and dimension of the random codes over GF(q): smaller for the large
// fields, whose gadget matrices grow with q.
std::pair<int, int> random_size(int q, int rep) {
    if (q <= 4) return {rep % 2 ? 13 : 9, rep % 2 ? 4 : 3};
    if (q <= 13) return {7, rep % 2 ? 3 : 2};
    return {5, 2};
}

Rows random_code(std::mt19937& g, int q, int n, int k) {
    oracle::use_field(q);
    return oracle::random_rows(g, q, k, n, true);
}

// A random transform of the code (and another generator matrix of the image)
// gives the identical canonical matrix, colours, hash, group order and side,
// on every build (both modes) and both branches; both branches agree.
TEST(Reduction, MonomialTransformsKeepTheCanonicalForm) {
    std::mt19937 g(2024);
    for (int q : oracle::kFields)
        for (int rep = 0; rep < 2; ++rep) {
            const auto [n, k] = random_size(q, rep);
            const Rows gen = random_code(g, q, n, k);
            const Rows img = remix(g, q, apply(q, random_transform(g, q, n), gen));
            for (int real : kReal) {
                SCOPED_TRACE(testing::Message() << "q " << q << " n " << n << " k " << k << " real " << real);
                const Canon a = canonise(q, gen, real, FROMALL);
                const Canon b = canonise(q, img, real, FROMALL);
                const Canon c = canonise(q, img, real, BYDISTANCE);
                EXPECT_TRUE(a == b);
                EXPECT_TRUE(a == c);
                EXPECT_GT(a.m, 0);
            }
        }
}

// Every code of a few small lengths, dimensions and fields: the canonical
// forms are equal exactly when a brute-force search over all permutations,
// scalars and field automorphisms maps one code onto the other.
TEST(Reduction, CanonicalFormsSeparateExactlyTheClasses) {
    struct Case {
        int q, n, k;
    };
    const Case cases[] = {{2, 6, 3}, {2, 5, 2}, {3, 5, 2}, {4, 4, 2}, {5, 4, 2}, {7, 3, 2}, {8, 3, 2}, {9, 3, 2}, {4, 3, 1}};
    for (const Case& cs : cases) {
        oracle::use_field(cs.q);
        // All codes, as reduced echelon forms of all k x n matrices of rank k.
        std::set<Rows> codes;
        std::vector<int> e(cs.k * cs.n, 0);
        while (true) {
            Rows r(cs.k, std::vector<int>(cs.n));
            for (int i = 0; i < cs.k * cs.n; ++i) r[i / cs.n][i % cs.n] = e[i];
            Rows key = rref(cs.q, r);
            if (static_cast<int>(key.size()) == cs.k) codes.insert(key);
            int i = 0;
            while (i < cs.k * cs.n && ++e[i] == cs.q) e[i++] = 0;
            if (i == cs.k * cs.n) break;
        }
        // Classes by orbits of the transform group.
        std::map<Rows, int> cls;
        int nclass = 0;
        for (const Rows& c : codes) {
            if (cls.count(c)) continue;
            for_each_transform(cs.q, cs.n, [&](const Transform& t) { cls[rref(cs.q, apply(cs.q, t, c))] = nclass; });
            ++nclass;
        }
        for (int real : kReal)
            for (Branch br : kBranches) {
                SCOPED_TRACE(testing::Message() << "q " << cs.q << " n " << cs.n << " k " << cs.k << " real " << real
                                                << " branch " << br);
                std::map<Canon, int> seen;
                std::vector<int> formsof(nclass, 0);
                int failures = 0;
                for (const Rows& c : codes) {
                    const Canon f = canonise(cs.q, c, real, br);
                    auto [it, fresh] = seen.emplace(f, cls[c]);
                    if (fresh) ++formsof[cls[c]];
                    if (it->second != cls[c] && failures++ < 3) ADD_FAILURE() << "two classes share a canonical form";
                }
                for (int x = 0; x < nclass; ++x) EXPECT_EQ(formsof[x], 1) << "class " << x;
                EXPECT_EQ(static_cast<int>(seen.size()), nclass);
            }
    }
}

// Real mode: the group found is the automorphism group of the code.
TEST(Reduction, KnownGroupOrdersInRealMode) {
    oracle::use_field(2);
    const Rows hamming = {{1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 1}};
    const Rows golay = extend(2, cyclic({1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1}, 23));
    struct Known {
        const char* name;
        int q;
        Rows gen;
        uint64_t order;  // 0: by brute force
    };
    std::vector<Known> known = {
        {"Hamming [7,4,3]", 2, hamming, 168},
        {"extended Hamming [8,4,4]", 2, extend(2, hamming), 1344},
        {"extended Golay [24,12,8]", 2, golay, 244823040},
        {"tetracode [4,2,3]", 3, {{1, 0, 1, 1}, {0, 1, 1, 2}}, 0},
        {"ternary [6,3] with a zero and a repeated column", 3, {{1, 0, 0, 1, 1, 0}, {0, 1, 0, 2, 2, 0}, {0, 0, 1, 1, 1, 0}}, 0},
        {"quaternary [5,2]", 4, {{1, 0, 1, 1, 1}, {0, 1, 1, 2, 3}}, 0},
        {"quaternary [5,3]", 4, {{1, 0, 0, 1, 2}, {0, 1, 0, 1, 3}, {0, 0, 1, 1, 1}}, 0},
        {"GF(5) [4,2]", 5, {{1, 0, 1, 1}, {0, 1, 2, 3}}, 0},
        {"GF(8) [4,2]", 8, {{1, 0, 1, 1}, {0, 1, 2, 5}}, 0},
        {"GF(9) [4,2]", 9, {{1, 0, 1, 1}, {0, 1, 3, 4}}, 0},
        {"GF(4) [2,1] + [2,1]", 4, {{1, 1, 0, 0}, {0, 0, 1, 1}}, 0},
        {"GF(8) [2,1] + [2,1]", 8, {{1, 1, 0, 0}, {0, 0, 1, 1}}, 0},
    };
    for (const Known& c : known) {
        SCOPED_TRACE(c.name);
        const uint64_t order = c.order ? c.order : brute_group_order(c.q, c.gen);
        for (Branch br : kBranches) EXPECT_EQ(canonise(c.q, c.gen, 1, br).aut, order);
    }
}

}  // namespace

namespace {

Rows direct_sum(const Rows& a, const Rows& b) {
    const size_t na = a[0].size(), nb = b[0].size();
    Rows r(a.size() + b.size(), std::vector<int>(na + nb, 0));
    for (size_t i = 0; i < a.size(); ++i) std::copy(a[i].begin(), a[i].end(), r[i].begin());
    for (size_t i = 0; i < b.size(); ++i) std::copy(b[i].begin(), b[i].end(), r[a.size() + i].begin() + na);
    return r;
}

// The field automorphism counts only when applied to all coordinates alike.
// D: the [10,2] code whose columns are the points (0,1), (1,0), (1,1), (1,x)
// of the projective line taken 1, 2, 3 and 4 times.  The projective group of
// the line is sharply 3-transitive, so D and its image D' under x -> x^p
// are not monomially equivalent (x is not in the prime field).  By the
// uniqueness of the decomposition into indecomposable parts, D + D' is then
// inequivalent to D + D, which the field automorphism maps onto D' + D'.
// Aut(D + D) (real mode) = 2 (1! 2! 3! 4! (q-1))^2: permutations of equal
// columns and a scalar per part, and the exchange of the parts.
TEST(Reduction, FieldAutomorphismActsOnAllCoordinatesAlike) {
    for (int q : {4, 8, 9, 16}) {
        oracle::use_field(q);
        auto line_code = [&](int x) {
            Rows d(2);
            const int pts[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, x}};
            for (int p = 0; p < 4; ++p)
                for (int t = 0; t <= p; ++t) {
                    d[0].push_back(pts[p][0]);
                    d[1].push_back(pts[p][1]);
                }
            return d;
        };
        const int x = q % 2 == 0 ? 2 : 3;  // the element x of GF(p^e) is numbered p
        const Rows D = line_code(x), Dp = line_code(frobenius(q, x));
        ASSERT_NE(frobenius(q, x), x);
        for (int real : kReal) {
            SCOPED_TRACE(testing::Message() << "q " << q << " real " << real);
            const Canon same = canonise(q, direct_sum(D, D), real, BYDISTANCE);
            const Canon image = canonise(q, direct_sum(Dp, Dp), real, BYDISTANCE);
            const Canon mixed = canonise(q, direct_sum(D, Dp), real, BYDISTANCE);
            EXPECT_TRUE(same == image);
            EXPECT_FALSE(same == mixed);
            const uint64_t part = 288ull * static_cast<uint64_t>(q - 1);
            if (real) {
                EXPECT_EQ(same.aut, 2 * part * part);
            }
        }
    }
}

}  // namespace

namespace {

// Shapes of the built matrices: side, size, colouring, and for the binary
// builds the rows or columns are exactly the generating codewords.
TEST(Reduction, ShapesOfTheBuilds) {
    const Rows hamming = {{1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 1}};
    Rows hamming0 = hamming;  // a zero coordinate added: t = 7 = n - 1
    for (auto& r : hamming0) r.push_back(0);
    struct Shape {
        const char* name;
        int q, real;
        Rows gen;
        int m, n, transposed, coloured;
    };
    const Shape shapes[] = {
        {"GF(2) real: the 7 words of weight 3", 2, 1, hamming, 7, 7, 0, 1},
        {"GF(2) compact, t = n: coordinates", 2, 0, hamming, 7, 7, 0, 1},
        {"GF(2) compact, t = n - 1: codewords", 2, 0, hamming0, 8, 7, 1, 1},
        {"GF(2) real, the zero code: no rows", 2, 1, {{0, 0, 0}}, 0, 3, 0, 0},
        {"GF(2) compact, the zero code: no columns", 2, 0, {{0, 0, 0}}, 3, 0, 1, 0},
        {"GF(3) real: (t + 2n) 2 rows, 4n columns", 3, 1, {{1, 0, 1, 1}, {0, 1, 1, 2}}, (4 + 8) * 2, 16, 0, 0},
        {"GF(3) compact, t = n: coordinates", 3, 0, {{1, 0, 1, 1}, {0, 1, 1, 2}}, 2 * 4 + 4, 2 * 4, 0, 1},
        {"GF(4) compact, t < n: codewords, tails and shared columns", 4, 0, {{1, 1, 1, 1, 1}}, 3 * 5 + 1 + 6, 3 + 3 + 2, 1, 1},
        {"GF(5) compact, m = n: codewords", 5, 0, {{1, 0}, {0, 1}}, (2 * 2 + 2) * 4, 2 * 2 * 4, 1, 0},
        {"GF(5) real: gadget, no colours", 5, 1, {{1, 0}, {0, 1}}, (2 + 4) * 4, 2 * 8, 0, 0},
        {"GF(8) real: gadget and three shared columns", 8, 1, {{1, 1}}, (1 + 4) * 7 + 2 * 7 * 3, 2 * 14 + 3, 0, 1},
        {"GF(9) compact, m = n: half gadget on codewords, two shared columns", 9, 0, {{1, 0}, {0, 1}}, (2 + 4) * 8 + 2 * 8 * 2, 2 * 8 + 2, 1, 1},
    };
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        invariants::CodeContext ctx;
        reduce(ctx, sh.q, sh.gen, sh.real, FROMALL);
        const records::CodeMatrix& canmat = ctx.canmat;
        EXPECT_EQ(canmat.m, sh.m);
        EXPECT_EQ(canmat.n, sh.n);
        EXPECT_EQ(ctx.transposed, sh.transposed);
        EXPECT_EQ(ctx.havecolours, sh.coloured);
        EXPECT_EQ(canmat.k, canmat.m);
        if (sh.q == 2) {
            // The generating set: every word of weight 3.
            std::set<Word> expect, got;
            oracle::use_field(2);
            for (const Word& v : oracle::codewords(2, sh.gen))
                if (std::count(v.begin(), v.end(), 1) == 3) expect.insert(v);
            const int words = sh.transposed ? canmat.n : canmat.m;
            const int len = sh.transposed ? canmat.m : canmat.n;
            for (int i = 1; i <= words; ++i) {
                Word v(len);
                for (int j = 1; j <= len; ++j)
                    v[j - 1] = sh.transposed ? canmat.a[j][i] : canmat.a[i][j];
                got.insert(v);
            }
            EXPECT_EQ(got, expect);
            // Two words of weight 3 meet in one coordinate: class invariant
            // 6 * 4 = 24, value 24 + 10 * 3 = 54, three words a coordinate
            // (and a word column sums its value over its three ones).  With
            // no words every value is 0 and becomes 1.
            for (int j = 1; j <= canmat.n; ++j)
                EXPECT_EQ(testsupport::engine().columns.get().INPinvcolval[j], words ? 162 : 1);
            EXPECT_EQ(static_cast<int>(got.size()), words);
        }
    }
}

// A weight filter that keeps the collected words from spanning the code is
// dropped: the form equals the one collected without a filter.
TEST(Reduction, WeightMaskThatAdmitsNoWeightIsNotTrusted) {
    std::mt19937 g(5);
    for (int q : {5, 7, 9}) {
        SCOPED_TRACE(q);
        const Rows gen = random_code(g, q, 7, 3);
        const Canon plain = canonise(q, gen, 1, BYDISTANCE);
        records::CodeMatrix& mask = testsupport::engine().reduction.weightmask;
        mask = records::make_code_matrix(mask, 0, 7, q);
        std::fill(mask.a[0], mask.a[0] + 8, 0);
        const Canon masked = canonise(q, gen, 1, BYDISTANCE);
        mask = records::free_code_matrix(mask);
        EXPECT_TRUE(plain == masked);
        EXPECT_GT(masked.m, 2 * 7 * (q - 1));
    }
}

// Each worker has an engine of its own and each code a context of its own:
// two engines used side by side, the codes handed to them in turn, give the
// forms of one engine, and a context keeps its matrix, colours and side
// while other codes are reduced into other contexts.
TEST(Reduction, TwoEnginesSideBySideAgreeWithOne) {
    struct Job {
        int q;
        Rows gen;
        int real;
        Branch branch;
    };
    std::mt19937 g(17);
    std::vector<Job> jobs;
    for (int q : {2, 3, 4, 5, 8})
        for (int i = 0; i < 4; ++i) jobs.push_back({q, random_code(g, q, 8, 3), i % 2, i < 2 ? FROMALL : BYDISTANCE});
    std::vector<Canon> one;
    for (const Job& j : jobs) one.push_back(canonise(j.q, j.gen, j.real, j.branch));
    invariants::Engine ea, eb;
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        const Job& j = jobs[i];
        EXPECT_TRUE(canonise(j.q, j.gen, j.real, j.branch, i % 2 == 0 ? ea : eb) == one[i]);
        EXPECT_GT(one[i].m, 0);
    }

    // What the reduction left in a context: matrix, colours, side.
    auto snapshot = [](const invariants::CodeContext& ctx) {
        std::vector<int32_t> v = {ctx.canmat.m, ctx.canmat.n, ctx.transposed, ctx.havecolours};
        for (int i = 1; i <= ctx.canmat.m; ++i)
            for (int k = 1; k <= ctx.canmat.n; ++k) v.push_back(ctx.canmat.a[i][k]);
        if (ctx.havecolours)
            for (int k = 1; k <= ctx.canmat.n; ++k) v.push_back(ctx.colourtab.a[0][k]);
        return v;
    };
    invariants::CodeContext first;
    reduce(first, jobs[0].q, jobs[0].gen, jobs[0].real, jobs[0].branch);
    const std::vector<int32_t> before = snapshot(first);
    for (size_t i = 1; i < jobs.size(); ++i) {
        invariants::CodeContext other;
        reduce(other, jobs[i].q, jobs[i].gen, jobs[i].real, jobs[i].branch, i % 2 == 0 ? ea : eb);
    }
    EXPECT_EQ(snapshot(first), before);
}

}  // namespace

// The canonical form of canmat with colours asked for but none made stops
// at a fatal check: a colouring must cover every column of the matrix.
TEST(CanonInput, ColoursMustExist) {
    invariants::CodeContext ctx;
    ctx.canmat = records::make_code_matrix(ctx.canmat, 1, 2, 2);
    ctx.canmat.a[1][1] = 1;
    ctx.canmat.a[1][2] = 0;
    ctx.havecolours = 1;
    EXPECT_FATAL(invariants::canonise_input(ctx, testsupport::engine().canon),
                 "colourtab.mem != 1 || colourtab.capn < canmat.n");
}
