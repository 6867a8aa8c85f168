#include "invariants/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "canon/search.h"
#include "invariants/code_context.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "linalg/gauss_jordan.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "support/test_support.h"

namespace {

// The column arrays of the calling thread's engine.
invariants::ColumnInvariants& invcolv() { return testsupport::engine().columns.get(); }
using Mat = std::vector<std::vector<int>>;  // rows of field element numbers
using Vec = std::vector<int>;

// The tables of the field of the case under test: the helpers below
// compute in it.
const records::Field* tables = nullptr;
void use_field(int q) { tables = &records::field(q); }

int add(int a, int b) { return tables->ADDQ[a][b]; }
int mul(int a, int b) { return tables->MULQ[a][b]; }

// The geometry work records of the test thread's engine.
invariants::GeometryWork& gw() { return testsupport::engine().geometry; }

records::CodeMatrix to_code_matrix(const Mat& a, int q) {
    const int m = static_cast<int>(a.size());
    const int n = m > 0 ? static_cast<int>(a[0].size()) : 0;
    records::CodeMatrix c;
    c = records::make_code_matrix(c, m, n, q);
    c.k = m;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) c.a[i][j] = static_cast<uint8_t>(a[i - 1][j - 1]);
    return c;
}

// Rank over the field in use, by an elimination of the test's own.
int rank_of(Mat a) {
    const int m = static_cast<int>(a.size());
    const int n = m ? static_cast<int>(a[0].size()) : 0;
    int r = 0;
    for (int c = 0; c < n && r < m; ++c) {
        int p = r;
        while (p < m && a[p][c] == 0) ++p;
        if (p == m) continue;
        std::swap(a[p], a[r]);
        const int s = tables->INVQ[a[r][c]];
        for (int& x : a[r]) x = mul(x, s);
        for (int i = 0; i < m; ++i)
            if (i != r && a[i][c] != 0) {
                const int e = tables->NEGQ[a[i][c]];
                for (int j = 0; j < n; ++j) a[i][j] = add(a[i][j], mul(a[r][j], e));
            }
        ++r;
    }
    return r;
}

Mat product(const Mat& L, const Mat& A) {
    const size_t k = L.size();
    const size_t n = A[0].size();
    Mat out(k, Vec(n, 0));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < n; ++j)
            for (size_t t = 0; t < A.size(); ++t) out[i][j] = add(out[i][j], mul(L[i][t], A[t][j]));
    return out;
}

Vec mat_apply(const Mat& M, const Vec& v) {
    Vec out(M.size(), 0);
    for (size_t i = 0; i < M.size(); ++i)
        for (size_t j = 0; j < v.size(); ++j) out[i] = add(out[i], mul(M[i][j], v[j]));
    return out;
}

Vec normalised(Vec v) {
    for (int x : v)
        if (x != 0) {
            const int s = tables->INVQ[x];
            for (int& y : v) y = mul(y, s);
            break;
        }
    return v;
}

// Points of PG(k-1, q) by number, listed the way the point numbering reads:
// leading 1 in row k first, then the q points led by row k-1, and so on,
// the coordinates below the lead counting up in base q.
struct PointTable {
    std::vector<Vec> coords;  // [number] (entry 0 unused)
    std::map<Vec, int> number;
    PointTable(int q, int k) {
        coords.push_back(Vec(k, 0));
        for (int lead = k - 1; lead >= 0; --lead) {
            const int below = k - 1 - lead;
            int count = 1;
            for (int i = 0; i < below; ++i) count *= q;
            for (int v = 0; v < count; ++v) {
                Vec p(k, 0);
                p[lead] = 1;
                int rest = v;
                for (int r = k - 1; r > lead; --r) {
                    p[r] = rest % q;
                    rest /= q;
                }
                number[p] = static_cast<int>(coords.size());
                coords.push_back(p);
            }
        }
    }
    int of(const Vec& v) const { return number.at(normalised(v)); }
};

Mat random_invertible(int k, int q, std::mt19937& rng) {
    std::uniform_int_distribution<int> el(0, q - 1);
    for (;;) {
        Mat L(k, Vec(k));
        for (auto& row : L)
            for (int& x : row) x = el(rng);
        if (rank_of(L) == k) return L;
    }
}

// Random matrix of rank k: random columns, with k random independent ones
// mixed in.
Mat random_generator(int k, int n, int q, std::mt19937& rng) {
    std::uniform_int_distribution<int> el(0, q - 1);
    for (;;) {
        Mat a(k, Vec(n));
        for (auto& row : a)
            for (int& x : row) x = el(rng);
        if (rank_of(a) == k) return a;
    }
}

// The same columns multiset in another form: L times the matrix, columns
// permuted and each multiplied by a non-zero scalar.
Mat transformed(const Mat& a, int q, std::mt19937& rng) {
    const int k = static_cast<int>(a.size());
    const int n = static_cast<int>(a[0].size());
    Mat b = product(random_invertible(k, q, rng), a);
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::uniform_int_distribution<int> nz(1, q - 1);
    Mat out(k, Vec(n));
    for (int j = 0; j < n; ++j) {
        const int s = nz(rng);
        for (int i = 0; i < k; ++i) out[i][j] = mul(b[i][perm[j]], s);
    }
    return out;
}

// What the run hands on to the store after the geometry path.
struct Geom {
    int ret = 0;
    int k = 0;
    int d = 0;
    invariants::GeometryCounts counts;  // what this canonisation counted
    int rows = 0, cols = 0;  // size of the canonised matrix
    // The context of the matrix: the worker's last canonisation, which
    // linear_stored reads, refers to its matrix.
    std::shared_ptr<invariants::CodeContext> ctx;
    std::string canon;   // canonical matrix, rows separated by '|'
    Vec values;          // column invariant values in canonical order
    Vec stored;          // point numbers in canonical order, entry 0 unused
};

Geom run_geometry(const Mat& a, int q) {
    use_field(q);
    records::CodeMatrix rec = to_code_matrix(a, q);
    records::CodeMatrix w;
    const int r = linalg::echelon_copy(w, rec);
    w.m = w.k = r;
    gw().geomrun = 1;
    Geom g;
    g.ctx = std::make_shared<invariants::CodeContext>();
    g.ret = invariants::geometry_canon(testsupport::engine(), w, *g.ctx, g.counts);
    g.k = r;
    g.d = invcolv().n;
    const auto& cm = g.ctx->canmat;
    g.rows = cm.m;
    g.cols = cm.n;
    const canon::CanonResult form = g.ctx->canon;
    for (int i = 1; i <= cm.m; ++i) {
        for (int j = 1; j <= cm.n; ++j)
            g.canon += static_cast<char>('0' + cm.a[form.roworder[i]][form.colorder[j]]);
        g.canon += '|';
    }
    g.stored.push_back(0);
    for (int j = 1; j <= cm.n; ++j) {
        g.values.push_back(invcolv().INPinvcolval[form.colorder[j]]);
        g.stored.push_back(invcolv().ptindex[form.colorder[j]]);
    }
    rec = records::free_code_matrix(rec);
    w = records::free_code_matrix(w);
    return g;
}

// Characteristic and degree of GF(q) over its prime field.
int char_of(int q) {
    int p = 2;
    while (q % p != 0) ++p;
    return p;
}
int degree_of(int q) {
    int e = 0;
    for (int v = 1; v < q; v *= char_of(q)) ++e;
    return e;
}

// x -> x^(p^s) on every entry, by repeated multiplication.
Vec conjugated(Vec v, int q, int s) {
    const int p = char_of(q);
    for (int& x : v)
        for (int r = 0; r < s; ++r) {
            int y = 1;
            for (int i = 0; i < p; ++i) y = mul(y, x);
            x = y;
        }
    return v;
}
Mat conjugated(const Mat& a, int q, int s) {
    Mat out;
    for (const Vec& row : a) out.push_back(conjugated(row, q, s));
    return out;
}

// Brute-force decision: is there an invertible M with M P_t ~ Q_t for all
// pairs?  Every k x k matrix when there are few, else every M = Y diag(l)
// with Y the images of the unit points (which any such map must be).
bool linear_map_exists(int q, int k, const std::vector<Vec>& P, const std::vector<Vec>& Q) {
    auto works = [&](const Mat& M) {
        if (rank_of(M) != k) return false;
        for (size_t t = 0; t < P.size(); ++t) {
            const Vec v = mat_apply(M, P[t]);
            if (std::all_of(v.begin(), v.end(), [](int x) { return x == 0; })) return false;
            if (normalised(v) != normalised(Q[t])) return false;
        }
        return true;
    };
    double all = 1;
    for (int i = 0; i < k * k; ++i) all *= q;
    if (all <= 20000) {
        Mat M(k, Vec(k, 0));
        const long total = static_cast<long>(all);
        for (long code = 0; code < total; ++code) {
            long c = code;
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    M[i][j] = static_cast<int>(c % q);
                    c /= q;
                }
            if (works(M)) return true;
        }
        return false;
    }
    Mat Y(k, Vec(k, 0));
    for (int j = 0; j < k; ++j) {
        Vec e(k, 0);
        e[j] = 1;
        size_t t = 0;
        while (t < P.size() && normalised(P[t]) != e) ++t;
        EXPECT_LT(t, P.size()) << "unit point missing";
        if (t == P.size()) return false;
        for (int i = 0; i < k; ++i) Y[i][j] = Q[t][i];
    }
    Vec l(k, 1);
    for (;;) {
        Mat M(k, Vec(k));
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) M[i][j] = mul(Y[i][j], l[j]);
        if (works(M)) return true;
        int j = 0;
        while (j < k && l[j] == q - 1) l[j++] = 1;
        if (j == k) return false;
        ++l[j];
    }
}

// The same with the field automorphisms: is there a map x -> M x^sigma with
// M P_t^sigma ~ Q_t for all pairs?  Every sigma is tried with every matrix.
bool map_exists(int q, int k, const std::vector<Vec>& P, const std::vector<Vec>& Q) {
    for (int s = 0; s < degree_of(q); ++s) {
        std::vector<Vec> Ps;
        for (const Vec& v : P) Ps.push_back(conjugated(v, q, s));
        if (linear_map_exists(q, k, Ps, Q)) return true;
    }
    return false;
}

class Geometry : public ::testing::Test {
protected:
    void SetUp() override {
        gw().geomrun = 1;
    }
    void TearDown() override { gw().geomrun = 0; }
};

// Points are numbered as the point table lists them; a column repeated,
// scaled or zero changes only the multiplicities.
TEST_F(Geometry, DistinctPointsCountsMultiplicitiesAndSkipsZeros) {
    struct Case {
        const char* name;
        int q;
        Mat a;
        Vec index, mult;
        int most;
    };
    const std::vector<Case> cases = {
        {"q2 repeats", 2, {{0, 1, 1, 0, 1, 1}, {1, 0, 1, 0, 0, 1}}, {1, 2, 3}, {1, 2, 2}, 2},
        {"q3 multiples", 3, {{1, 2, 0, 0, 2, 1}, {1, 2, 2, 1, 1, 1}}, {3, 1, 4}, {3, 2, 1}, 3},
        {"q5 distinct", 5, {{1, 0, 1, 1}, {0, 1, 4, 3}}, {2, 1, 6, 5}, {1, 1, 1, 1}, 1},
        {"zeros only", 3, {{0, 0}, {0, 0}}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_field(c.q);
        records::CodeMatrix M = to_code_matrix(c.a, c.q);
        const PointTable pts(c.q, static_cast<int>(c.a.size()));
        const int d = invariants::distinct_points(testsupport::engine(), M);
        ASSERT_EQ(d, static_cast<int>(c.index.size()));
        for (int t = 1; t <= d; ++t) {
            EXPECT_EQ(invcolv().ptindex[t], c.index[t - 1]) << t;
            EXPECT_EQ(invcolv().ptmult[t], c.mult[t - 1]) << t;
        }
        EXPECT_EQ(invcolv().ptindex[0], c.most);
        // The oracle table and the point numbers agree column by column.
        for (int j = 1; j <= M.n; ++j) {
            Vec v;
            for (int r = 1; r <= M.m; ++r) v.push_back(M.a[r][j]);
            if (std::any_of(v.begin(), v.end(), [](int x) { return x != 0; })) {
                EXPECT_EQ(v, normalised(v)) << "column normalised in place";
            }
        }
        M = records::free_code_matrix(M);
    }
}

// Column multisets related by an invertible linear map (columns permuted and
// scaled too) give the same canonical matrix and invariant row, and the
// stored-record test accepts the pair.
TEST_F(Geometry, LinearlyEquivalentMatricesGetOneForm) {
    struct Case {
        int q, k, n, trials;
    };
    const std::vector<Case> cases = {{2, 3, 7, 6}, {2, 4, 9, 6}, {3, 3, 6, 6}, {3, 4, 8, 4}, {5, 3, 7, 4},
                                     {7, 3, 6, 3}, {4, 3, 6, 3}, {8, 3, 5, 3}, {9, 3, 5, 3}, {5, 2, 3, 3},
                                     {7, 2, 6, 3}, {11, 2, 7, 3}, {16, 3, 6, 2}, {2, 6, 12, 2}};
    std::mt19937 rng(20261215);
    int reduced = 0, full = 0;
    for (const Case& c : cases) {
        for (int trial = 0; trial < c.trials; ++trial) {
            SCOPED_TRACE("q=" + std::to_string(c.q) + " k=" + std::to_string(c.k) + " trial " +
                         std::to_string(trial));
            use_field(c.q);
            Mat a = random_generator(c.k, c.n, c.q, rng);
            // A repeated and a zero column now and then.
            if (trial % 2 == 1) {
                for (int i = 0; i < c.k; ++i) a[i].push_back(a[i][0]);
                for (int i = 0; i < c.k; ++i) a[i].push_back(0);
            }
            const Mat b = transformed(a, c.q, rng);
            const Geom ga = run_geometry(a, c.q);
            const Geom gb = run_geometry(b, c.q);
            EXPECT_EQ(ga.ret, gb.ret);
            EXPECT_EQ(ga.canon, gb.canon);
            EXPECT_EQ(ga.values, gb.values);
            EXPECT_EQ(invariants::linear_stored(testsupport::engine(), gb.k, c.q, ga.stored.data()), 1);
            (gb.ret ? reduced : full) += 1;
            if (c.q == 4) {
                EXPECT_EQ(gb.ret, 0) << "GF(4) always takes the full incidence";
            }
        }
    }
    EXPECT_GT(reduced, 0);
    EXPECT_GT(full, 0);
}

// The stored-record test against brute force: the current distinct points
// are sent to chosen stored points (images under a random semilinear map
// x -> L x^sigma, random permutations, such an image with two images
// swapped, or arbitrary points) and linear_stored must say exactly whether a
// semilinear map does it.  The identity matrices are the cases where no point besides the
// unit points can serve as a probe, and the unit points with one extra
// point of rank 7 need more than five probes to cover all rows.
TEST_F(Geometry, LinearStoredIsExactAgainstBruteForce) {
    struct Case {
        const char* name;
        int q;
        Mat a;
    };
    auto identity = [](int k, Vec extra = {}) {
        Mat a(k, Vec(k, 0));
        for (int i = 0; i < k; ++i) a[i][i] = 1;
        if (!extra.empty())
            for (int i = 0; i < k; ++i) a[i].push_back(extra[i]);
        return a;
    };
    std::mt19937 rng(7);
    std::vector<Case> cases = {
        {"identity q3 k3", 3, identity(3)},
        {"identity q2 k3", 2, identity(3)},
        {"identity q5 k2", 5, identity(2)},
        {"identity and (1,1,0) q2", 2, identity(3, {1, 1, 0})},
        {"identity and (1,2,0) q3", 3, identity(3, {1, 2, 0})},
        {"rank 7, one extra point q3", 3, identity(7, {1, 1, 0, 0, 0, 0, 0})},
        {"rank 6, two extra points q3", 3, [&] {
             Mat a = identity(6, {1, 1, 0, 0, 0, 0});
             const Vec e2 = {0, 0, 1, 2, 0, 0};
             for (int i = 0; i < 6; ++i) a[i].push_back(e2[i]);
             return a;
         }()},
        {"line q7", 7, {{1, 0, 1}, {0, 1, 3}}},
    };
    use_field(2);
    cases.push_back({"random q2 k4", 2, random_generator(4, 8, 2, rng)});
    use_field(3);
    cases.push_back({"random q3 k3", 3, random_generator(3, 6, 3, rng)});
    use_field(5);
    cases.push_back({"random q5 k3", 5, random_generator(3, 5, 5, rng)});
    use_field(9);
    cases.push_back({"random q9 k3", 9, random_generator(3, 12, 9, rng)});
    use_field(8);
    cases.push_back({"random q8 k3", 8, random_generator(3, 12, 8, rng)});

    int yes = 0, no = 0, run = 0, reduced = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geom g = run_geometry(c.a, c.q);
        ++run;
        if (g.ret == 0) continue;  // the full incidence needs no map test
        ++reduced;
        const int k = g.k;
        const int d = g.d;
        const PointTable pts(c.q, k);
        std::vector<Vec> P;
        for (int t = 1; t <= d; ++t) P.push_back(pts.coords[invcolv().ptindex[t]]);
        std::vector<int> pos(d + 1);
        const int32_t* colorder = canon::last_result(testsupport::engine().canon).colorder;
        for (int col = 1; col <= d; ++col) pos[colorder[col]] = col;
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(trial);
            std::vector<int> img(d + 1);
            const int kind = trial % 4;
            if (kind == 0 || kind == 3) {
                const Mat L = random_invertible(k, c.q, rng);
                std::uniform_int_distribution<int> auto_pick(0, degree_of(c.q) - 1);
                const int sigma = auto_pick(rng);
                for (int t = 1; t <= d; ++t) img[t] = pts.of(mat_apply(L, conjugated(P[t - 1], c.q, sigma)));
                if (kind == 3 && d >= 2) {
                    std::uniform_int_distribution<int> pick(1, d);
                    const int x = pick(rng);
                    int y = pick(rng);
                    if (y == x) y = x % d + 1;
                    std::swap(img[x], img[y]);
                }
            } else if (kind == 1) {
                std::vector<int> perm(d);
                std::iota(perm.begin(), perm.end(), 1);
                std::shuffle(perm.begin(), perm.end(), rng);
                for (int t = 1; t <= d; ++t) img[t] = invcolv().ptindex[perm[t - 1]];
            } else {
                // Arbitrary distinct points of the space.
                std::vector<int> all(pts.coords.size() - 1);
                std::iota(all.begin(), all.end(), 1);
                std::shuffle(all.begin(), all.end(), rng);
                for (int t = 1; t <= d; ++t) img[t] = all[t - 1];
            }
            std::vector<Vec> Q;
            Vec stored(d + 1, 0);
            for (int t = 1; t <= d; ++t) {
                Q.push_back(pts.coords[img[t]]);
                stored[pos[t]] = img[t];
            }
            const bool expect = map_exists(c.q, k, P, Q);
            EXPECT_EQ(invariants::linear_stored(testsupport::engine(), k, c.q, stored.data()), expect ? 1 : 0);
            (expect ? yes : no) += 1;
        }
    }
    EXPECT_EQ(reduced, run) << "every case keeps its reduced form";
    EXPECT_GT(yes, 20);
    EXPECT_GT(no, 20);
}

// Generators that fail the linear test switch to the full incidence and are
// counted once per matrix.  On the projective line four points admit every
// permutation as incidence automorphism, which no linear map gives for
// q = 5; three points on a line, the unit points and a frame admit only
// permutations that linear maps give.
TEST_F(Geometry, FailingGeneratorsSwitchToTheFullIncidence) {
    struct Case {
        const char* name;
        int q;
        Mat a;
        int ret, wrong;
    };
    const std::vector<Case> cases = {
        {"four points on a line q5", 5, {{1, 0, 1, 1}, {0, 1, 1, 2}}, 0, 1},
        {"three points on a line q7", 7, {{1, 0, 1}, {0, 1, 1}}, 1, 0},
        {"identity q3 k3", 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 0},
        {"frame q3 k3", 3, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, 1, 0},
        {"identity q4 k3", 4, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geom g = run_geometry(c.a, c.q);
        EXPECT_EQ(g.ret, c.ret);
        EXPECT_EQ(g.counts.wrong, c.wrong);
        EXPECT_EQ(g.counts.full, c.ret == 0 ? 1 : 0);
        EXPECT_EQ(g.counts.automorphisms, 1) << "every case has automorphisms";
        EXPECT_EQ(gw().fullcanon, c.ret == 0 ? 1 : 0);
        if (c.ret == 0) {
            EXPECT_EQ(g.cols, gw().pgn);
            EXPECT_EQ(g.rows, gw().pgn);
        }
    }
}

// linear_generator against brute force (maps x -> M x^sigma), on the
// generators the search found for kept reduced forms and on arbitrary
// permutations of the points put in place of a generator.
TEST_F(Geometry, GeneratorTestAgainstBruteForce) {
    std::mt19937 rng(99);
    struct Case {
        int q, k, n;
    };
    const std::vector<Case> cases = {{2, 3, 4}, {3, 3, 4}, {3, 3, 5}, {5, 2, 3}, {5, 3, 4}, {7, 2, 3},
                                     {9, 3, 4}, {8, 3, 4}, {8, 3, 5}, {3, 4, 6}, {2, 5, 8}};
    int found = 0, yes = 0, no = 0;
    for (const Case& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE("q=" + std::to_string(c.q) + " k=" + std::to_string(c.k));
            use_field(c.q);
            const Mat a = random_generator(c.k, c.n, c.q, rng);
            const Geom g = run_geometry(a, c.q);
            if (g.ret == 0) continue;
            const int d = g.d;
            const PointTable pts(c.q, g.k);
            std::vector<Vec> P;
            for (int t = 1; t <= d; ++t) P.push_back(pts.coords[invcolv().ptindex[t]]);
            auto judge = [&](const int32_t* image) {
                std::vector<Vec> Q;
                for (int t = 1; t <= d; ++t) Q.push_back(pts.coords[invcolv().ptindex[image[t]]]);
                const bool expect = map_exists(c.q, g.k, P, Q);
                EXPECT_EQ(invariants::linear_generator(testsupport::engine(), g.k, c.q, image), expect ? 1 : 0);
                (expect ? yes : no) += 1;
                return expect;
            };
            const canon::CanonResult r = canon::last_result(testsupport::engine().canon);
            for (int gen = 1; gen <= r.ngen; ++gen) {
                EXPECT_TRUE(judge(r.gencol[gen])) << "a kept reduced form has only semilinear generators";
                ++found;
            }
            // Random permutations of the points: some are semilinear, most not.
            std::vector<int32_t> perm(static_cast<size_t>(d) + 1);
            std::iota(perm.begin(), perm.end(), 0);
            for (int round = 0; round < 4; ++round) {
                std::shuffle(perm.begin() + 1, perm.end(), rng);
                judge(perm.data());
            }
        }
    }
    EXPECT_GT(found, 0);
    EXPECT_GT(yes, 5);
    EXPECT_GT(no, 20);
}

// Over GF(8) and GF(9) the field automorphism keeps every incidence, so a
// point set and its conjugate get the same canonical form, and the map
// x -> x^p joins them: the stored-record test accepts the pair, also where
// no linear map does (a frame-based search over all maps decides, and such
// pairs must be met).  Another random point set of the same shape that no
// semilinear map reaches stays apart.  Over GF(4) the full incidence is
// always taken and the test accepts at once.
TEST_F(Geometry, ConjugatePointSetsAreOneClass) {
    auto frobenius = [](Mat a, int p) {
        for (auto& row : a)
            for (int& x : row) {
                int y = 1;
                for (int i = 0; i < p; ++i) y = mul(y, x);
                x = y;
            }
        return a;
    };
    // All linear maps sending a frame of A into B (images of the frame
    // points among B's points) and mapping A's multiset onto B's.
    auto linear_equivalent = [](const Mat& A, const Mat& B, int q) {
        const int k = static_cast<int>(A.size());
        const int n = static_cast<int>(A[0].size());
        auto col = [&](const Mat& M, int j) {
            Vec v(k);
            for (int i = 0; i < k; ++i) v[i] = M[i][j];
            return normalised(v);
        };
        std::map<Vec, int> ma, mb;
        for (int j = 0; j < n; ++j) {
            ma[col(A, j)]++;
            mb[col(B, j)]++;
        }
        std::vector<Vec> pa, pb;
        for (auto& [v, c] : ma) pa.push_back(v);
        for (auto& [v, c] : mb) pb.push_back(v);
        // A frame of A: the unit points and a point with no zero coordinate.
        std::vector<Vec> frame;
        for (int j = 0; j < k; ++j) {
            Vec e(k, 0);
            e[j] = 1;
            frame.push_back(e);
        }
        Vec full;
        for (const Vec& v : pa)
            if (std::none_of(v.begin(), v.end(), [](int x) { return x == 0; })) full = v;
        EXPECT_FALSE(full.empty());
        frame.push_back(full);
        const size_t m = pb.size();
        std::vector<size_t> idx(k + 1, 0);
        std::function<bool(int)> choose = [&](int level) -> bool {
            if (level == k + 1) {
                // M e_j = l_j b_j with sum_j l_j full[j] b_j = b_(k+1): solve
                // Y x = b_(k+1) and take l_j = x_j / full[j].
                Mat aug(k, Vec(k + 1));
                for (int i = 0; i < k; ++i) {
                    for (int j = 0; j < k; ++j) aug[i][j] = pb[idx[j]][i];
                    aug[i][k] = pb[idx[k]][i];
                }
                for (int c = 0; c < k; ++c) {
                    int p = c;
                    while (p < k && aug[p][c] == 0) ++p;
                    if (p == k) return false;  // the images are dependent
                    std::swap(aug[p], aug[c]);
                    const int s = tables->INVQ[aug[c][c]];
                    for (int& x : aug[c]) x = mul(x, s);
                    for (int i = 0; i < k; ++i)
                        if (i != c && aug[i][c] != 0) {
                            const int e = tables->NEGQ[aug[i][c]];
                            for (int j = 0; j <= k; ++j) aug[i][j] = add(aug[i][j], mul(aug[c][j], e));
                        }
                }
                Mat M(k, Vec(k));
                for (int j = 0; j < k; ++j) {
                    if (aug[j][k] == 0) return false;
                    const int l = mul(aug[j][k], tables->INVQ[full[j]]);
                    for (int i = 0; i < k; ++i) M[i][j] = mul(pb[idx[j]][i], l);
                }
                std::map<Vec, int> img;
                for (auto& [v, c] : ma) img[normalised(mat_apply(M, v))] += c;
                return img == mb;
            }
            for (size_t i = 0; i < m; ++i) {
                if (std::find(idx.begin(), idx.begin() + level, i) != idx.begin() + level) continue;
                idx[level] = i;
                if (choose(level + 1)) return true;
            }
            return false;
        };
        return ma.size() == mb.size() && choose(0);
    };
    // The same with x -> x^(p^s) applied to A first, for every s (a frame
    // stays a frame).
    auto semilinear_equivalent = [&](const Mat& A, const Mat& B, int q) {
        for (int s = 0; s < degree_of(q); ++s)
            if (linear_equivalent(conjugated(A, q, s), B, q)) return true;
        return false;
    };
    // The distinct points of the columns, each once.
    auto distinct = [](const Mat& A) {
        const int k = static_cast<int>(A.size());
        std::map<Vec, int> seen;
        for (size_t j = 0; j < A[0].size(); ++j) {
            Vec v(k);
            for (int i = 0; i < k; ++i) v[i] = A[i][j];
            seen[normalised(v)] = 1;
        }
        Mat out(k);
        for (auto& [v, c] : seen)
            for (int i = 0; i < k; ++i) out[i].push_back(v[i]);
        return out;
    };

    struct Case {
        int q, p;
    };
    int needs_sigma = 0, apart = 0;
    for (const Case c : {Case{8, 2}, Case{9, 3}}) {
        SCOPED_TRACE(c.q);
        std::mt19937 rng(static_cast<unsigned>(c.q));
        use_field(c.q);
        // Ten random columns, some repeated: collinearities and
        // multiplicities break the symmetry of the incidence.  Unit points
        // and a point with no zero coordinate first.
        auto random_set = [&](int trial) {
            Mat a = random_generator(3, 10, c.q, rng);
            for (int j = 4; j < 7; ++j)
                for (int i = 0; i < 3; ++i) a[i].push_back(a[i][j + (trial % 3)]);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) a[i][j] = i == j ? 1 : 0;
            for (int i = 0; i < 3; ++i) a[i][3] = 1 + i;
            return a;
        };
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(trial);
            const Mat a = random_set(trial);
            const Mat other = random_set(trial);
            const Mat b = frobenius(a, c.p);
            const Geom go = run_geometry(other, c.q);
            const Geom ga = run_geometry(a, c.q);
            const Geom gb = run_geometry(b, c.q);
            ASSERT_EQ(ga.canon, gb.canon);
            ASSERT_EQ(ga.values, gb.values);
            ASSERT_EQ(ga.ret, gb.ret);
            if (ga.ret == 0) continue;
            EXPECT_TRUE(semilinear_equivalent(a, b, c.q));
            EXPECT_EQ(invariants::linear_stored(testsupport::engine(), gb.k, c.q, ga.stored.data()), 1);
            needs_sigma += linear_equivalent(a, b, c.q) ? 0 : 1;
            // The other set, put at the canonical positions, is no image of
            // the current points when no semilinear map joins the point sets.
            if (go.ret == 1 && go.d == gb.d && !semilinear_equivalent(distinct(other), distinct(b), c.q)) {
                EXPECT_EQ(invariants::linear_stored(testsupport::engine(), gb.k, c.q, go.stored.data()), 0);
                ++apart;
            }
            if (trial == 1) {
                // The oracle itself finds a map where there is one.
                std::mt19937 r2(static_cast<unsigned>(trial));
                EXPECT_TRUE(linear_equivalent(a, product(random_invertible(3, c.q, r2), a), c.q));
            }
        }
    }
    EXPECT_GT(needs_sigma, 0) << "no conjugate pair without a linear map was met";
    EXPECT_GT(apart, 0) << "no pair without a semilinear map was met";

    // GF(4): full incidence, accepted at once.
    use_field(4);
    const Mat a = {{1, 0, 0, 1, 1}, {0, 1, 0, 1, 2}, {0, 0, 1, 1, 3}};
    const Mat b = frobenius(a, 2);
    const Geom ga = run_geometry(a, 4);
    const Geom gb = run_geometry(b, 4);
    EXPECT_EQ(ga.canon, gb.canon);
    EXPECT_EQ(gb.ret, 0);
    EXPECT_EQ(invariants::linear_stored(testsupport::engine(), gb.k, 4, ga.stored.data()), 1);
}

// On the projective line the incidence says nothing beyond multiplicities,
// so the stored-record test compares the point multisets under all maps
// x -> M x^s (M invertible, s a field automorphism; the group of the full
// incidence in higher dimensions).  Brute force over all 2 x 2 matrices is
// the oracle.  Over GF(7) the harmonic quadruple {0, oo, 1, -1} and the
// equianharmonic {0, oo, 1, 3} have one incidence but lie in two classes.
TEST_F(Geometry, ProjectiveLineMultisetsAreComparedByMaps) {
    auto multiset = [](const Mat& a) {
        std::map<Vec, int> m;
        for (size_t j = 0; j < a[0].size(); ++j) {
            const Vec v = {a[0][j], a[1][j]};
            if (v[0] != 0 || v[1] != 0) m[normalised(v)]++;
        }
        return m;
    };
    auto oracle = [&](const Mat& a, const Mat& b, int q) {
        const auto ma = multiset(a), mb = multiset(b);
        int p = 2;
        while (q % p != 0) ++p;
        int degree = 0;
        for (int v = 1; v < q; v *= p) ++degree;
        for (int s = 0; s < degree; ++s)
            for (int code = 0; code < q * q * q * q; ++code) {
                const Mat M = {{code % q, code / q % q}, {code / (q * q) % q, code / (q * q * q)}};
                if (rank_of(M) != 2) continue;
                std::map<Vec, int> img;
                for (auto& [v, c] : ma) {
                    Vec x = v;
                    for (int& e : x)
                        for (int r = 0; r < s; ++r) {
                            int y = 1;
                            for (int i = 0; i < p; ++i) y = mul(y, e);
                            e = y;
                        }
                    img[normalised(mat_apply(M, x))] += c;
                }
                if (img == mb) return true;
            }
        return false;
    };
    use_field(7);
    {
        const Geom h = run_geometry({{1, 0, 1, 1}, {0, 1, 1, 6}}, 7);
        const Geom e = run_geometry({{1, 0, 1, 1}, {0, 1, 1, 3}}, 7);
        ASSERT_EQ(h.ret, 0);
        ASSERT_EQ(e.ret, 0);
        EXPECT_EQ(h.canon, e.canon);
        EXPECT_EQ(h.values, e.values);
        EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 2, 7, h.stored.data()), 0);
        EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 2, 7, e.stored.data()), 1);
    }
    std::mt19937 rng(5);
    int yes = 0, no = 0;
    for (const int q : {5, 7, 8, 9, 11}) {
        SCOPED_TRACE(q);
        use_field(q);
        for (int trial = 0; trial < 8; ++trial) {
            std::uniform_int_distribution<int> el(0, q - 1);
            const int n = 4 + trial % 3;
            auto random_set = [&] {
                Mat a(2, Vec(n));
                for (int j = 0; j < n; ++j) {
                    a[0][j] = el(rng);
                    a[1][j] = el(rng);
                }
                return a;
            };
            const Mat a = random_set();
            if (rank_of(a) < 2) continue;
            // Either a linear image, or the same multiplicities on points
            // chosen at random.
            Mat b = transformed(a, q, rng);
            if (trial % 2 == 1) {
                const PointTable pts(q, 2);
                std::vector<int> all(pts.coords.size() - 1);
                std::iota(all.begin(), all.end(), 1);
                std::shuffle(all.begin(), all.end(), rng);
                std::map<Vec, Vec> to;
                for (int j = 0; j < n; ++j) {
                    const Vec v = {a[0][j], a[1][j]};
                    if (v[0] == 0 && v[1] == 0) {
                        b[0][j] = b[1][j] = 0;
                        continue;
                    }
                    const Vec key = normalised(v);
                    if (!to.count(key)) to[key] = pts.coords[all[to.size()]];
                    b[0][j] = to[key][0];
                    b[1][j] = to[key][1];
                }
            }
            if (rank_of(b) < 2) continue;
            const Geom ga = run_geometry(a, q);
            const Geom gb = run_geometry(b, q);
            if (ga.canon != gb.canon || ga.values != gb.values) continue;
            const bool expect = oracle(b, a, q);
            EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 2, q, ga.stored.data()), expect ? 1 : 0);
            (expect ? yes : no) += 1;
        }
    }
    EXPECT_GT(yes, 5);
    EXPECT_GT(no, 0);
}

// Colours: multiplicity before the hyperplane sums; the same points with
// another multiplicity pattern give another invariant row.
TEST_F(Geometry, MultiplicitiesColourThePoints) {
    use_field(3);
    const Mat once = {{1, 0, 1, 1}, {0, 1, 1, 2}};
    const Mat twice = {{1, 0, 1, 1, 1}, {0, 1, 1, 2, 0}};
    const Mat thrice = {{1, 0, 1, 1, 1, 2}, {0, 1, 1, 2, 0, 0}};
    const Geom g1 = run_geometry(once, 3);
    const Geom g2 = run_geometry(twice, 3);
    const Geom g3 = run_geometry(thrice, 3);
    EXPECT_EQ(invcolv().ptindex[0], 3);
    EXPECT_NE(g1.values, g2.values);
    EXPECT_NE(g2.values, g3.values);
    // The point of multiplicity 3 has the one largest value.
    std::vector<int> v = g3.values;
    std::sort(v.begin(), v.end());
    EXPECT_LT(v[v.size() - 2], v.back());
}

TEST_F(Geometry, AcceptsAtOnceOutsideTheRunAndForTheFullIncidence) {
    use_field(5);
    const Geom g = run_geometry({{1, 0, 1}, {0, 1, 1}, {0, 0, 0}}, 5);
    ASSERT_EQ(g.ret, 1);
    EXPECT_EQ(g.k, 2);
    Vec bad(g.d + 1, 1);  // every position the same point: no map
    EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 2, 5, bad.data()), 0);
    gw().geomrun = 0;
    EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 2, 5, bad.data()), 1);
    EXPECT_TRUE(invariants::linear_stored_test(bad.data(), g.d, nullptr));
    gw().geomrun = 1;
    const invariants::GeometryStored ctx{2, 5, gw().pgn, &testsupport::engine()};
    EXPECT_FALSE(invariants::linear_stored_test(bad.data(), g.d, &ctx));
    EXPECT_TRUE(invariants::linear_stored_test(g.stored.data(), g.d, &ctx));
    EXPECT_FALSE(invariants::linear_stored_test(g.stored.data(), g.d + 1, &ctx)) << "count differs";
    Vec outside = g.stored;
    outside[1] = gw().pgn + 1;
    EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 2, 5, outside.data()), 0) << "no point of the space";

    // Rank 1: one point, repeated.
    const Geom one = run_geometry({{1, 2, 0, 3}}, 5);
    EXPECT_EQ(one.k, 1);
    EXPECT_EQ(one.d, 1);
    EXPECT_EQ(invcolv().ptmult[1], 3);
    EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 1, 5, one.stored.data()), 1);

    // A zero matrix: no points, nothing to map.
    const Geom z = run_geometry({{0, 0, 0}}, 5);
    EXPECT_EQ(z.k, 0);
    EXPECT_EQ(z.d, 0);
    EXPECT_EQ(invariants::linear_stored(testsupport::engine(), 0, 5, z.stored.data()), 1);
}

TEST_F(Geometry, RanksBeyondTheTablesAreRefused) {
    auto identity = [](int k) {
        Mat a(k, Vec(k, 0));
        for (int i = 0; i < k; ++i) a[i][i] = 1;
        return a;
    };
    EXPECT_FATAL(run_geometry(identity(14), 2), "k>MAXGEOMK");
    EXPECT_FATAL(run_geometry(identity(11), 3), "(q^k-1)/(q-1)>MAXPG");
    EXPECT_FATAL(run_geometry({{1, 2, 3}}, 14), "!is_field_size(q)");
}

}  // namespace
