#include "distance/front_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "invariants/generating_sets.h"
#include "linalg/codeword_store.h"
#include "records/code_matrix.h"
#include "records/code_record.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "records/matrix_arrays.h"

namespace {

using Word = std::vector<uint8_t>;
using Gen = std::vector<Word>;

// Ordering of words element by element (keys of the sets of codewords).
struct WordLess {
    bool operator()(const Word& x, const Word& y) const {
        for (size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (x[i] != y[i]) return x[i] < y[i];
        return x.size() < y.size();
    }
};
using WordSet = std::set<Word, WordLess>;

const int kFields[] = {2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27,
                       29, 31, 32, 37, 41, 43, 47, 49, 53, 59, 61, 64};

// Field arithmetic of the checks: residues computed here for prime q; the
// prime powers use the field tables (checked to be fields by their own
// tests), which also fix the element numbering the code reads.
struct Gf {
    int q = 2, p = 2, e = 1;
    bool prime = true;
    // Element c0 + c1 p + ...: addition digit by digit mod p; products of
    // prime powers from the tables.
    int add(int a, int b) const {
        if (prime) return (a + b) % q;
        int r = 0;
        for (int t = 1; t < q; t *= p) r += ((a / t % p + b / t % p) % p) * t;
        return r;
    }
    int neg(int a) const {
        if (prime) return (q - a) % q;
        int r = 0;
        for (int t = 1; t < q; t *= p) r += ((p - a / t % p) % p) * t;
        return r;
    }
    int mul(int a, int b) const { return prime ? (a * b) % q : records::field(q).MULQ[a][b]; }
    int inv(int a) const {
        for (int b = 1; b < q; ++b)
            if (mul(a, b) == 1) return b;
        return 0;
    }
    // x -> x^p, the generator of the field automorphisms.
    int frob(int x) const {
        int y = 1;
        for (int t = 0; t < p; ++t) y = mul(y, x);
        return y;
    }
};

Gf use_field(int q) {
    records::field(q);
    Gf f;
    f.q = q;
    f.p = q;
    for (int d = 2; d <= q; ++d)
        if (q % d == 0) {
            f.p = d;
            break;
        }
    f.prime = f.p == q;
    for (int t = f.p; t < q; t *= f.p) ++f.e;
    return f;
}

// Packed kernels and class bookkeeping for q <= 4 when `packed`.
distance::Options set_mode(int q, bool packed, bool classes) {
    return distance::Options{packed && q <= 4, packed && classes && q <= 4};
}

int weight(const Word& v) {
    int w = 0;
    for (uint8_t x : v) w += x != 0;
    return w;
}

Word normalise(const Gf& f, Word v) {
    for (uint8_t x : v)
        if (x != 0) {
            const int s = f.inv(x);
            for (uint8_t& y : v) y = static_cast<uint8_t>(f.mul(y, s));
            break;
        }
    return v;
}

// Incremental rank by Gaussian elimination on the reduced rows kept here.
struct Basis {
    const Gf* f;
    std::vector<std::pair<int, Word>> rows;  // pivot, row with 1 at the pivot
    bool insert(Word v) {
        for (const auto& [p, r] : rows)
            if (v[p] != 0) {
                const int s = f->neg(v[p]);
                for (size_t c = 0; c < v.size(); ++c) v[c] = static_cast<uint8_t>(f->add(v[c], f->mul(s, r[c])));
            }
        for (size_t c = 0; c < v.size(); ++c)
            if (v[c] != 0) {
                const int s = f->inv(v[c]);
                for (uint8_t& y : v) y = static_cast<uint8_t>(f->mul(y, s));
                rows.push_back({static_cast<int>(c), v});
                return true;
            }
        return false;
    }
};

// Everything about a small code by enumeration of all q^k combinations.
struct Brute {
    int n = 0, rank = 0, d = 0;
    WordSet proj;           // non-zero codewords up to scalars (normalised)
    std::vector<uint64_t> byweight;  // counts of proj by weight
    std::vector<uint64_t> full;    // every non-zero codeword by weight
    std::vector<int> rank_upto;    // rank of the codewords of weight <= w
};

Brute brute(const Gf& f, const Gen& g, int n) {
    Brute b;
    b.n = n;
    const int k = static_cast<int>(g.size());
    WordSet all;
    std::vector<int> coef(k, 0);
    for (;;) {
        Word v(n, 0);
        for (int r = 0; r < k; ++r)
            if (coef[r])
                for (int c = 0; c < n; ++c) v[c] = static_cast<uint8_t>(f.add(v[c], f.mul(coef[r], g[r][c])));
        if (weight(v) > 0) all.insert(v);
        int r = 0;
        while (r < k && ++coef[r] == f.q) coef[r++] = 0;
        if (r == k) break;
    }
    b.byweight.assign(n + 1, 0);
    b.full.assign(n + 1, 0);
    for (const Word& v : all) {
        ++b.full[weight(v)];
        b.proj.insert(normalise(f, v));
    }
    for (const Word& v : b.proj) ++b.byweight[weight(v)];
    uint64_t size = all.size() + 1;
    while (size > 1) {
        size /= f.q;
        ++b.rank;
    }
    b.d = n;
    for (int w = n; w >= 1; --w)
        if (b.byweight[w]) b.d = w;
    Basis bs{&f, {}};
    b.rank_upto.assign(n + 1, 0);
    std::vector<Word> sorted(b.proj.begin(), b.proj.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const Word& x, const Word& y) { return weight(x) < weight(y); });
    size_t at = 0;
    for (int w = 1; w <= n; ++w) {
        for (; at < sorted.size() && weight(sorted[at]) == w; ++at) bs.insert(sorted[at]);
        b.rank_upto[w] = static_cast<int>(bs.rows.size());
    }
    return b;
}

// Least weight whose codewords up to it span the code.
int span_weight(const Brute& b) {
    for (int w = 1; w <= b.n; ++w)
        if (b.rank_upto[w] == b.rank) return w;
    return 0;
}

// Random generator matrix with a zero column, a scaled repeated column and,
// when `dependent`, a last row that is a combination of the first two.
Gen random_gen(const Gf& f, int k, int n, bool dependent, std::mt19937& rng) {
    std::uniform_int_distribution<int> el(0, f.q - 1), nz(1, f.q - 1), col(0, n - 1);
    Gen g(k, Word(n, 0));
    for (auto& row : g)
        for (auto& x : row) x = static_cast<uint8_t>(el(rng));
    if (n >= 6) {
        const int z = col(rng), a = col(rng), c = col(rng), s = nz(rng);
        for (int r = 0; r < k; ++r) g[r][z] = 0;
        if (a != z && c != z && a != c)
            for (int r = 0; r < k; ++r) g[r][a] = static_cast<uint8_t>(f.mul(s, g[r][c]));
    }
    if (dependent && k >= 3) {
        const int s = nz(rng);
        for (int c = 0; c < n; ++c) g[k - 1][c] = static_cast<uint8_t>(f.add(g[0][c], f.mul(s, g[1][c])));
    }
    return g;
}

records::CodeMatrix matrix(int q, const Gen& g, int n) {
    records::CodeMatrix c;
    const int k = static_cast<int>(g.size());
    c = records::make_code_matrix(c, k, n, q);
    for (int r = 0; r < k; ++r)
        for (int j = 0; j < n; ++j) c.a[r + 1][j + 1] = g[r][j];
    c.k = k;
    return c;
}

// Stored codeword r of the store in use, decoded here from its bit planes
// or bytes, and the weight stored with it.
Word stored(const distance::Workspace& ws, const distance::Options& opt, int q, int n, uint64_t r, int& w) {
    const records::WordMatrix& cwstorew = ws.lin.store.cwstorew;
    const records::CodeMatrix& dmatq = ws.lin.store.dmatq;
    Word v(n, 0);
    if (opt.packed && q <= 4) {
        const uint64_t* A = cwstorew.a[r];
        const uint64_t* B = cwstorew.b[r];
        for (int c = 1; c <= n; ++c) {
            const int a = (A[(c - 1) / 64 + 1] >> ((c - 1) % 64)) & 1;
            const int b = q == 2 ? 0 : (B[(c - 1) / 64 + 1] >> ((c - 1) % 64)) & 1;
            v[c - 1] = static_cast<uint8_t>(q == 2 ? a : q == 4 ? a + 2 * b : (a && b ? 0 : a ? 1 : 2));
        }
        w = static_cast<int>(static_cast<uint32_t>(A[0]));
    } else {
        const uint8_t* row = dmatq.a[r];
        for (int c = 1; c <= n; ++c) v[c - 1] = row[c];
        w = row[0] + 256 * row[-1];
    }
    return v;
}

std::vector<Word> stored_all(const distance::Workspace& ws, const distance::Options& opt, int q, int n) {
    const records::CodeRecord& infsettv = ws.lin.infsettv;
    std::vector<Word> out;
    for (uint64_t r = 1; r <= infsettv.ncw; ++r) {
        int w = -1;
        Word v = stored(ws, opt, q, n, r, w);
        EXPECT_EQ(w, weight(v)) << "stored weight of row " << r;
        out.push_back(v);
    }
    return out;
}

// The store holds exactly the codewords (up to scalars) of the admitted
// weights lo..hi, each once, and Aspec counts them.
void check_store(const distance::Workspace& ws, const distance::Options& opt, const Gf& f, const Brute& b, int lo,
                 int hi, const std::vector<bool>& admitted) {
    const records::CodeRecord& infsettv = ws.lin.infsettv;
    const records::WordMatrix& cwstorew = ws.lin.store.cwstorew;
    const records::CodeMatrix& dmatq = ws.lin.store.dmatq;
    const int n = b.n;
    uint64_t total = 0;
    for (int w = 0; w <= n; ++w) {
        const bool in = w >= lo && w <= hi && admitted[w];
        EXPECT_EQ(infsettv.Aspec[w], in ? b.byweight[w] : 0) << "weight " << w;
        if (in) total += b.byweight[w];
    }
    ASSERT_EQ(infsettv.ncw, total);
    const bool packed = opt.packed && f.q <= 4;
    EXPECT_EQ(static_cast<uint64_t>(packed ? cwstorew.m : dmatq.m), total);
    WordSet seen;
    for (const Word& v : stored_all(ws, opt, f.q, n)) {
        const Word nv = normalise(f, v);
        EXPECT_TRUE(b.proj.count(nv)) << "a stored word is not a codeword";
        EXPECT_TRUE(seen.insert(nv).second) << "a codeword stored twice";
    }
}

bool byte_sliced(const Gf& f) { return f.q >= 5 && (f.prime || f.p == 2); }

int dimension_for(int q, int limit) {
    int k = 1;
    uint64_t s = static_cast<uint64_t>(q) * q;
    while (s <= static_cast<uint64_t>(limit)) {
        ++k;
        s *= q;
    }
    return k;
}

struct Bases {
    records::CodeMatrix bytebasis;
    linalg::PackedBasis packedbasis;
    ~Bases() {
        bytebasis = records::free_code_matrix(bytebasis);
        linalg::free_packed_basis(packedbasis);
    }
};

const records::CodeMatrix kNoFilter;

// Every field, byte and packed kernels: allcw keeps every codeword once up to
// scalars, (q^k - 1)/(q - 1) of them, and (q - 1) Aspec[w] is the number of
// codewords of weight w; mindist is the brute-force minimum distance.  Long
// codes cross the 64-bit word boundary of the packed store; dependent rows
// lower the rank.
TEST(FrontEnds, AllCodewordsAndMinimumDistanceAgainstBruteForce) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    std::mt19937 rng(4711);
    for (int q : kFields) {
        const Gf f = use_field(q);
        struct Case { int k, n; bool dependent; };
        std::vector<Case> cases = {{dimension_for(q, 3000), 7 + static_cast<int>(rng() % 14), false},
                                   {dimension_for(q, 3000), 12, true},
                                   {1, 5, false}};
        if (q == 2) cases.push_back({9, 130, true});
        if (q == 3) cases.push_back({6, 100, false});
        if (q == 4) cases.push_back({5, 70, false});
        for (const Case& cs : cases)
            for (bool packed : {false, true}) {
                if (packed && q > 4) continue;
                SCOPED_TRACE(testing::Message() << "q=" << q << " k=" << cs.k << " n=" << cs.n << " packed=" << packed);
                const Gen g = random_gen(f, cs.k, cs.n, cs.dependent, rng);
                const Brute b = brute(f, g, cs.n);
                records::CodeMatrix m = matrix(q, g, cs.n);
                opt = set_mode(q, packed, packed);

                distance::mindist(ws, m, opt);
                EXPECT_EQ(infsettv.dupper, b.d) << "minimum distance";

                distance::allcw(ws, m, opt);
                uint64_t expect = 0;
                for (int t = 0, pw = 1; t < b.rank; ++t, pw *= q) expect += static_cast<uint64_t>(pw);
                EXPECT_EQ(infsettv.ncw, expect);
                for (int w = 1; w <= cs.n; ++w)
                    EXPECT_EQ((q - 1) * infsettv.Aspec[w], b.full[w]) << "weight " << w;
                check_store(ws, opt, f, b, 1, cs.n, std::vector<bool>(cs.n + 1, true));
                m = records::free_code_matrix(m);
            }
    }
    opt = set_mode(2, false, false);
}

// gencw (byte store) and gencw_packed (bit planes, with and without class
// bookkeeping) collect whole weight classes from weight 1, respectively d,
// and stop at the first weight whose codewords complete the rank: the store
// then holds exactly the codewords of weight <= that weight, they span the
// code, and the rank is returned.
TEST(FrontEnds, GeneratingCodewordsStopAtTheWeightThatCompletesTheRank) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    std::mt19937 rng(99);
    Bases bases;
    for (int q : kFields) {
        const Gf f = use_field(q);
        for (int trial = 0; trial < 3; ++trial) {
            const int k = std::max(1, dimension_for(q, 2500) - (trial == 2 ? 1 : 0));
            const int n = trial == 1 && q <= 4 ? 67 + static_cast<int>(rng() % 30) : k + 3 + static_cast<int>(rng() % 12);
            const Gen g = random_gen(f, k, n, trial == 2, rng);
            const Brute b = brute(f, g, n);
            const int wspan = span_weight(b);
            records::CodeMatrix m = matrix(q, g, n);
            struct Path { bool packed, classes; };
            std::vector<Path> paths = {{false, false}};
            if (q <= 4) paths.push_back({true, false}), paths.push_back({true, true});
            for (const Path& path : paths) {
                SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n << " k=" << k << " packed=" << path.packed
                                                << " classes=" << path.classes);
                opt = set_mode(q, path.packed, path.classes);
                distance::mindist(ws, m, opt);
                const int d = infsettv.dupper;
                ASSERT_EQ(d, b.d);
                int rank;
                if (path.packed) {
                    rank = distance::gencw_packed(ws, bases.bytebasis, bases.packedbasis, m, d, opt, invariants::class_invariants);
                    EXPECT_EQ(infsettv.dupper, d);
                } else {
                    rank = distance::gencw(ws, bases.bytebasis, bases.packedbasis, m, d, kNoFilter, opt);
                    if (!byte_sliced(f)) {
                        EXPECT_EQ(infsettv.dupper, n);
                    }
                }
                EXPECT_EQ(rank, b.rank);
                EXPECT_EQ(infsettv.wbound, wspan);
                check_store(ws, opt, f, b, 1, wspan, std::vector<bool>(n + 1, true));
                Basis span{&f, {}};
                for (const Word& v : stored_all(ws, opt, q, n)) span.insert(v);
                EXPECT_EQ(static_cast<int>(span.rows.size()), b.rank) << "the stored codewords span the code";
            }
            m = records::free_code_matrix(m);
        }
    }
    opt = set_mode(2, false, false);
}

// Known codes: the extended binary Hamming code is spanned by its 14 words of
// weight 4, so both collectors stop there; a code whose lightest words span
// only part of it needs the next weight too.
TEST(FrontEnds, KnownCodesStopWhereTheirWeightClassesSpan) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    use_field(2);
    struct Case { Gen g; int d, last; uint64_t ncw; };
    const std::vector<Case> cases = {
        {{{1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 0, 1, 1, 1, 1, 0}}, 4, 4, 14},
        {{{1, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1}}, 2, 3, 3},
    };
    Bases bases;
    for (const Case& cs : cases)
        for (bool packed : {false, true}) {
            const int n = static_cast<int>(cs.g[0].size());
            records::CodeMatrix m = matrix(2, cs.g, n);
            opt = set_mode(2, packed, packed);
            distance::mindist(ws, m, opt);
            EXPECT_EQ(infsettv.dupper, cs.d);
            const int rank = packed ? distance::gencw_packed(ws, bases.bytebasis, bases.packedbasis, m, infsettv.dupper, opt, invariants::class_invariants)
                                    : distance::gencw(ws, bases.bytebasis, bases.packedbasis, m, 0, kNoFilter, opt);
            EXPECT_EQ(rank, static_cast<int>(cs.g.size()));
            EXPECT_EQ(infsettv.wbound, cs.last);
            EXPECT_EQ(infsettv.ncw, cs.ncw);
            m = records::free_code_matrix(m);
        }
    opt = set_mode(2, false, false);
}

// The weight filter of gencw: with only even weights admitted no odd weight
// is counted and the collection goes on through the even weights (up to n
// when the even-weight codewords do not span); a filter in any other
// allocation state skips every weight.
TEST(FrontEnds, WeightFilterOfTheByteCollector) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    std::mt19937 rng(5);
    Bases bases;
    for (int q : {2, 3, 5, 8}) {
        const Gf f = use_field(q);
        opt = set_mode(q, false, false);
        const int n = 14, k = dimension_for(q, 2000);
        const Gen g = random_gen(f, k, n, false, rng);
        const Brute b = brute(f, g, n);
        records::CodeMatrix m = matrix(q, g, n);
        records::CodeMatrix filter;
        filter = records::make_code_matrix(filter, 1, n, q);
        std::vector<bool> even(n + 1, false);
        for (int w = 0; w <= n; w += 2) {
            filter.a[0][w] = 1;
            even[w] = true;
        }
        // Oracle: rank of the even-weight codewords up to each weight.
        Basis bs{&f, {}};
        int last = n, reached = 0;
        for (int w = 2; w <= n && reached < b.rank; w += 2) {
            for (const Word& v : b.proj)
                if (weight(v) == w) bs.insert(v);
            reached = static_cast<int>(bs.rows.size());
            if (reached == b.rank) last = w;
        }
        SCOPED_TRACE(testing::Message() << "q=" << q);
        const int rank = distance::gencw(ws, bases.bytebasis, bases.packedbasis, m, 0, filter, opt);
        EXPECT_EQ(rank, reached);
        EXPECT_EQ(infsettv.wbound, last);
        check_store(ws, opt, f, b, 1, last, even);

        filter.mem = 2;
        EXPECT_EQ(distance::gencw(ws, bases.bytebasis, bases.packedbasis, m, 0, filter, opt), 0);
        EXPECT_EQ(infsettv.ncw, 0u);
        EXPECT_EQ(infsettv.wbound, n);
        filter.mem = 1;
        filter = records::free_code_matrix(filter);
        m = records::free_code_matrix(m);
    }
}

// A code and a random monomial transform of it (permutation, non-zero scalar
// per coordinate, and a field automorphism on all coordinates for prime
// powers) give corresponding stores: on the all-codewords path and on the
// distance path the stored codewords of the image are the images of the
// stored codewords, so their weights agree as multisets.
TEST(FrontEnds, MonomialTransformsGiveCorrespondingStores) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    std::mt19937 rng(314);
    Bases bases;
    for (int q : {2, 3, 4, 5, 7, 8, 9, 16, 25, 27, 64}) {
        const Gf f = use_field(q);
        for (int trial = 0; trial < 2; ++trial) {
            const int k = dimension_for(q, 2000), n = k + 4 + static_cast<int>(rng() % 10);
            const Gen g = random_gen(f, k, n, false, rng);
            std::vector<int> perm(n);
            std::iota(perm.begin(), perm.end(), 0);
            std::shuffle(perm.begin(), perm.end(), rng);
            std::vector<int> scal(n);
            for (int& s : scal) s = 1 + static_cast<int>(rng() % (q - 1));
            const int frobs = f.e > 1 ? 1 + static_cast<int>(rng() % (f.e - 1)) : 0;
            auto image = [&](const Word& v) {
                Word u(n, 0);
                for (int c = 0; c < n; ++c) {
                    int x = v[c];
                    for (int t = 0; t < frobs; ++t) x = f.frob(x);
                    u[perm[c]] = static_cast<uint8_t>(f.mul(scal[c], x));
                }
                return u;
            };
            Gen h;
            for (const Word& r : g) h.push_back(image(r));
            records::CodeMatrix mg = matrix(q, g, n), mh = matrix(q, h, n);

            struct Path { const char* name; bool packed; int kind; };  // 0 allcw, 1 gencw, 2 gencw_packed
            std::vector<Path> paths = {{"allcw", false, 0}, {"gencw", false, 1}};
            if (q <= 4) paths.push_back({"allcw packed", true, 0}), paths.push_back({"gencw_packed", true, 2});
            for (const Path& path : paths) {
                SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n << " frob=" << frobs << " " << path.name);
                opt = set_mode(q, path.packed, path.packed);
                std::vector<std::vector<Word>> got;
                std::vector<int> bound;
                for (const records::CodeMatrix* m : {&mg, &mh}) {
                    if (path.kind == 0) {
                        distance::allcw(ws, *m, opt);
                    } else {
                        distance::mindist(ws, *m, opt);
                        if (path.kind == 1)
                            distance::gencw(ws, bases.bytebasis, bases.packedbasis, *m, infsettv.dupper, kNoFilter, opt);
                        else
                            distance::gencw_packed(ws, bases.bytebasis, bases.packedbasis, *m, infsettv.dupper, opt, invariants::class_invariants);
                        bound.push_back(infsettv.wbound);
                    }
                    got.push_back(stored_all(ws, opt, q, n));
                }
                if (path.kind != 0) {
                    EXPECT_EQ(bound[0], bound[1]);
                }
                std::multiset<int> wg, wh;
                WordSet ig, sh;
                for (const Word& v : got[0]) wg.insert(weight(v)), ig.insert(normalise(f, image(v)));
                for (const Word& v : got[1]) wh.insert(weight(v)), sh.insert(normalise(f, v));
                EXPECT_EQ(wg, wh) << "weights of the stored codewords";
                EXPECT_EQ(ig, sh) << "stored codewords of the image = images of the stored codewords";
            }
            mg = records::free_code_matrix(mg);
            mh = records::free_code_matrix(mh);
        }
    }
    opt = set_mode(2, false, false);
}

// Class mode of gencw_packed: each new weight class is handed to the class
// rule once, as the rows ncwold+1..ncw of that weight; without an installed
// rule every class is one class (invariant 0, class number 1).  The classes
// that raised the rank carry their class number as mark, the others 0.
std::vector<std::pair<uint64_t, uint64_t>> handed;
void recording_rule(linalg::Workspace& lin, uint64_t first, uint64_t end) {
    records::WordMatrix& cwstorew = lin.store.cwstorew;
    handed.push_back({first, end});
    for (uint64_t r = first + 1; r <= end; ++r) {
        cwstorew.a[r][-1] = 7;
        cwstorew.b[r][0] = 2;
    }
}

TEST(FrontEnds, ClassModeHandsEachWeightClassToTheClassRule) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    records::WordMatrix& cwstorew = ws.lin.store.cwstorew;
    std::mt19937 rng(77);
    Bases bases;
    for (int q : {2, 3, 4}) {
        const Gf f = use_field(q);
        for (bool hook : {false, true}) {
            SCOPED_TRACE(testing::Message() << "q=" << q << " hook=" << hook);
            const int n = 70, k = dimension_for(q, 2000);
            const Gen g = random_gen(f, k, n, false, rng);
            const Brute b = brute(f, g, n);
            records::CodeMatrix m = matrix(q, g, n);
            opt = set_mode(q, true, true);
            handed.clear();
            const distance::ClassInvariantsFn classify = hook ? recording_rule : nullptr;
            // Stale class data in the rows about to be reused.
            for (int32_t r = 1; r <= cwstorew.capk; ++r) cwstorew.a[r][-1] = cwstorew.b[r][0] = 55;
            distance::mindist(ws, m, opt);
            distance::gencw_packed(ws, bases.bytebasis, bases.packedbasis, m, infsettv.dupper, opt, classify);
            const uint64_t inv = hook ? 7 : 0, num = hook ? 2 : 1;
            uint64_t prev = 0;
            if (hook) {
                ASSERT_FALSE(handed.empty());
                for (const auto& [first, end] : handed) {
                    EXPECT_EQ(first, prev);
                    EXPECT_GT(end, first);
                    prev = end;
                }
                EXPECT_EQ(prev, infsettv.ncw);
            }
            for (uint64_t r = 1; r <= infsettv.ncw; ++r) {
                const int w = static_cast<int>(cwstorew.a[r][0]);
                EXPECT_EQ(cwstorew.a[r][-1], inv);
                EXPECT_EQ(cwstorew.b[r][0], num);
                const bool raised = b.rank_upto[w] > (w > 1 ? b.rank_upto[w - 1] : 0);
                EXPECT_EQ(cwstorew.b[r][-1], raised ? num : 0) << "mark of row " << r << " weight " << w;
                if (r > 1) {
                    EXPECT_LE(static_cast<int>(cwstorew.a[r - 1][0]), w);
                }
            }
            m = records::free_code_matrix(m);
        }
    }
    opt = set_mode(2, false, false);
}

// With the class rule of the generating sets installed, a code and a random
// monomial transform of it (with the Frobenius map for q = 4) end with
// corresponding packed stores: the image of every stored codeword is stored
// for the image code with the same weight, class number and mark, so the
// marked generating sets correspond.
TEST(FrontEnds, ClassesAndMarksCorrespondUnderMonomialTransforms) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    records::WordMatrix& cwstorew = ws.lin.store.cwstorew;
    std::mt19937 rng(2718);
    Bases bases;
    int split = 0, unmarked = 0;  // the rule splits weight classes; some classes stay unmarked
    for (int q : {2, 3, 4}) {
        const Gf f = use_field(q);
        for (int trial = 0; trial < 3; ++trial) {
            const int n = 16 + static_cast<int>(rng() % 50), k = q == 2 ? 9 : q == 3 ? 6 : 5;
            SCOPED_TRACE(testing::Message() << "q=" << q << " n=" << n);
            const Gen g = random_gen(f, k, n, false, rng);
            std::vector<int> perm(n);
            std::iota(perm.begin(), perm.end(), 0);
            std::shuffle(perm.begin(), perm.end(), rng);
            std::vector<int> scal(n);
            for (int& x : scal) x = 1 + static_cast<int>(rng() % (q - 1));
            const bool frob = q == 4 && trial != 0;
            auto image = [&](const Word& v) {
                Word u(n, 0);
                for (int c = 0; c < n; ++c) u[perm[c]] = static_cast<uint8_t>(f.mul(scal[c], frob ? f.frob(v[c]) : v[c]));
                return u;
            };
            Gen h;
            for (const Word& r : g) h.push_back(image(r));
            opt = set_mode(q, true, true);
            std::vector<std::map<Word, std::vector<uint64_t>, WordLess>> got(2);
            for (int side = 0; side < 2; ++side) {
                records::CodeMatrix m = matrix(q, side == 0 ? g : h, n);
                distance::mindist(ws, m, opt);
                distance::gencw_packed(ws, bases.bytebasis, bases.packedbasis, m, infsettv.dupper, opt, invariants::class_invariants);
                const std::vector<Word> words = stored_all(ws, opt, q, n);
                for (uint64_t r = 1; r <= infsettv.ncw; ++r) {
                    const Word key = normalise(f, side == 0 ? image(words[r - 1]) : words[r - 1]);
                    got[side][key] = {cwstorew.a[r][0], cwstorew.a[r][-1], cwstorew.b[r][0],
                                      cwstorew.b[r][-1]};
                }
                m = records::free_code_matrix(m);
            }
            EXPECT_EQ(got[0], got[1]);
            for (const auto& [word, data] : got[0]) {
                split += data[2] >= 2;
                unmarked += data[3] == 0;
            }
        }
    }
    EXPECT_GT(split, 0);
    EXPECT_GT(unmarked, 0);
    opt = set_mode(2, false, false);
}

// A code of rank 0 (after a shorter code left smaller records) ends every
// front end at once with nothing stored; the row count of the store not in
// use never exceeds its rows.
TEST(FrontEnds, RankZeroCodesAndTheUnusedStore) {
    distance::Workspace ws;
    distance::Options opt;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    records::WordMatrix& cwstorew = ws.lin.store.cwstorew;
    records::CodeMatrix& dmatq = ws.lin.store.dmatq;
    Bases bases;
    for (int q : {2, 5}) {
        const Gf f = use_field(q);
        std::mt19937 rng(1);
        const Gen small = random_gen(f, 2, 4, false, rng);
        records::CodeMatrix s = matrix(q, small, 4);
        opt = set_mode(q, false, false);
        distance::allcw(ws, s, opt);
        const int n = 150;
        records::CodeMatrix z = matrix(q, Gen(3, Word(n, 0)), n);
        for (bool packed : {false, true}) {
            opt = set_mode(q, packed, packed);
            distance::mindist(ws, z, opt);
            EXPECT_EQ(infsettv.dupper, n);
            EXPECT_EQ(distance::gencw(ws, bases.bytebasis, bases.packedbasis, z, n, kNoFilter, opt), 0);
            EXPECT_EQ(infsettv.ncw, 0u);
            EXPECT_EQ(distance::gencw_packed(ws, bases.bytebasis, bases.packedbasis, z, n, opt, nullptr), 0);
            EXPECT_EQ(infsettv.ncw, 0u);
            distance::allcw(ws, z, opt);
            EXPECT_EQ(infsettv.ncw, 0u);
            for (int w = 0; w <= n; ++w) EXPECT_EQ(infsettv.Aspec[w], 0u);
        }
        z = records::free_code_matrix(z);
        s = records::free_code_matrix(s);
    }
    // Many packed codewords after a byte store of few rows.
    const Gf f = use_field(2);
    std::mt19937 rng(3);
    opt = set_mode(2, false, false);
    dmatq = records::free_code_matrix(dmatq);
    records::CodeMatrix tiny = matrix(2, random_gen(f, 2, 6, false, rng), 6);
    distance::mindist(ws, tiny, opt);
    distance::gencw(ws, bases.bytebasis, bases.packedbasis, tiny, 0, kNoFilter, opt);
    opt = set_mode(2, true, true);
    records::CodeMatrix big = matrix(2, random_gen(f, 14, 40, false, rng), 40);
    distance::allcw(ws, big, opt);
    EXPECT_EQ(infsettv.ncw, 16383u);
    EXPECT_EQ(cwstorew.m, 16383);
    EXPECT_LT(dmatq.capk, 16383);
    EXPECT_LE(dmatq.m, std::max(dmatq.mem == 1 ? dmatq.capk : 0, 0));
    tiny = records::free_code_matrix(tiny);
    big = records::free_code_matrix(big);
    opt = set_mode(2, false, false);
}

}  // namespace
