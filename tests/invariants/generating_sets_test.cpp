// g++ 12 warns wrongly about the byte comparison inside std::set<Word>.
#pragma GCC diagnostic ignored "-Wstringop-overread"

#include "invariants/generating_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "distance/front_ends.h"
#include "invariants/engine.h"
#include "linalg/code_oracle.h"
#include "linalg/information_sets.h"
#include "linalg/workspace.h"
#include "records/code_record.h"
#include "records/matrix_arrays.h"
#include "support/test_support.h"

namespace {

using oracle::Rows;
using oracle::Word;

// The functions under test work on the calling thread's engine.
linalg::Workspace& lin() { return testsupport::engine().dist.lin; }

int weight(const Word& v) {
    int w = 0;
    for (uint8_t x : v) w += x != 0;
    return w;
}

// Every non-zero codeword of the code of `gen`, one per one-dimensional
// subspace, first non-zero entry 1, in a fixed order.
std::vector<Word> projective_codewords(int q, const Rows& gen) {
    oracle::use_field(q);
    std::set<Word> s;
    for (const Word& v : oracle::codewords(q, gen))
        if (weight(v) > 0) s.insert(oracle::normalise(q, v));
    return {s.begin(), s.end()};
}

int rank_of(int q, const std::vector<Word>& ws) {
    Rows r;
    for (const Word& w : ws) r.emplace_back(w.begin(), w.end());
    return r.empty() ? 0 : oracle::rank(q, r);
}

// Element of column c (1-based) of a packed row by plain arithmetic.
int packed_entry(int q, const uint64_t* A, const uint64_t* B, int c) {
    const uint64_t bit = uint64_t{1} << ((c - 1) % 64);
    const int w = (c - 1) / 64 + 1;
    const bool a = A[w] & bit, b = q != 2 && (B[w] & bit);
    if (q == 3) return a && b ? 0 : a ? 1 : b ? 2 : 9;
    return a + 2 * b;
}

// Makes the code of `gen` current (field, switches, information set 1, the
// store sized) and stores `cws` (each times a random non-zero scalar, in the
// given order) as the all-codewords enumeration leaves them.  Bookkeeping
// words get rubbish that the functions must overwrite.
void store_code(int q, const Rows& gen, const std::vector<Word>& cws, bool packed, std::mt19937& g) {
    oracle::use_field(q);
    records::CodeMatrix genmat = oracle::matrix(q, gen);
    linalg::infosets_single(lin(), genmat, packed, true);
    genmat = records::free_code_matrix(genmat);
    const int n = static_cast<int>(gen[0].size());
    // The enumeration grows the store as it goes; here it is sized at once.
    linalg::size_codeword_store(lin().store, static_cast<int32_t>(cws.size()), n, q, packed);
    records::CodeRecord& rec = lin().infsettv;
    std::fill(rec.Aspec, rec.Aspec + n + 1, 0);
    std::uniform_int_distribution<int> scal(1, q - 1);
    int r = 0;
    for (const Word& v0 : cws) {
        Word v = v0;
        const int s = scal(g);
        for (auto& x : v) x = static_cast<uint8_t>(oracle::mul(x, s));
        const int w = weight(v);
        ++rec.Aspec[w];
        ++r;
        if (packed) {
            const int W = lin().store.cwstorew.n;
            uint64_t* A = lin().store.cwstorew.a[r];
            uint64_t* B = lin().store.cwstorew.b[r];
            std::fill(A + 1, A + W + 1, 0);
            std::fill(B + 1, B + W + 1, 0);
            for (int c = 1; c <= n; ++c) {
                const int e = v[c - 1];
                const bool a = q == 3 ? e != 2 : (e & 1), b = q == 3 ? e != 1 : (e & 2);
                const uint64_t bit = uint64_t{1} << ((c - 1) % 64);
                if (a) A[(c - 1) / 64 + 1] |= bit;
                if (b) B[(c - 1) / 64 + 1] |= bit;
            }
            A[0] = static_cast<uint64_t>(w);
            A[-1] = 77;
            B[0] = 9;
            B[-1] = 5;
        } else {
            for (int c = 1; c <= n; ++c) lin().store.dmatq.a[r][c] = v[c - 1];
            lin().store.dmatq.a[r][0] = static_cast<uint8_t>(w & 255);
            lin().store.dmatq.a[r][-1] = static_cast<uint8_t>(w >> 8);
        }
    }
    rec.ncw = static_cast<uint64_t>(r);
}

Word packed_row(int q, int r, int n) {
    Word v(n);
    for (int c = 1; c <= n; ++c) v[c - 1] = static_cast<uint8_t>(packed_entry(q, lin().store.cwstorew.a[r], lin().store.cwstorew.b[r], c));
    return v;
}

// Class invariant of v in its weight class `cls` (normalised codewords):
// sum over the other members u of the weights of v + l*u, l != 0, mod 101;
// 0 for classes of 300 or more.
uint64_t oracle_invariant(int q, const Word& v, const std::vector<Word>& cls) {
    if (cls.size() >= 300) return 0;
    uint64_t d = 0;
    for (const Word& u : cls) {
        if (u == v) continue;
        for (int l = 1; l < q; ++l) {
            int w = 0;
            for (size_t c = 0; c < v.size(); ++c) w += oracle::add(v[c], oracle::mul(l, u[c])) != 0;
            d += static_cast<uint64_t>(w);
        }
    }
    return d % 101;
}

Rows random_gen(std::mt19937& g, int q, int k, int n) {
    for (;;) {
        Rows r = oracle::random_rows(g, q, k, n, true);
        if (oracle::rank(q, r) >= 1) return r;
    }
}

// What a packed run leaves per store row.
struct RowFacts {
    int w;
    uint64_t inv, number, mark;
    bool operator==(const RowFacts&) const = default;
};

// Checks the packed generating set of the code of `gen` against brute force;
// returns the facts of the store rows.  `seen` counts unmarked classes
// before and after the rank is complete.
std::vector<RowFacts> check_packed(int q, const Rows& gen, std::mt19937& g, int seen[2]) {
    const int n = static_cast<int>(gen[0].size());
    const int k = oracle::rank(q, gen);
    std::vector<Word> cws = projective_codewords(q, gen);
    std::shuffle(cws.begin(), cws.end(), g);
    std::map<Word, size_t> order;  // order of collection
    for (size_t i = 0; i < cws.size(); ++i) order[cws[i]] = i;
    store_code(q, gen, cws, true, g);

    const int32_t rank = invariants::generatingset_fromall_inv_stored(lin());
    EXPECT_EQ(rank, k);
    const int wb = lin().infsettv.wbound;
    // The least weight whose codewords up to it span the code.
    std::vector<Word> upto, below;
    for (const Word& v : cws) {
        if (weight(v) <= wb) upto.push_back(v);
        if (weight(v) < wb) below.push_back(v);
    }
    EXPECT_EQ(rank_of(q, upto), k);
    EXPECT_LT(rank_of(q, below), k) << "stops at the first weight that completes the rank";
    EXPECT_EQ(lin().store.cwstorew.m, static_cast<int32_t>(upto.size()));

    std::map<int, std::vector<Word>> byweight;
    for (const Word& v : upto) byweight[weight(v)].push_back(v);
    std::vector<RowFacts> facts;
    std::vector<Word> rows, marked;
    for (int r = 1; r <= lin().store.cwstorew.m; ++r) {
        const Word v = oracle::normalise(q, packed_row(q, r, n));
        rows.push_back(v);
        const int w = weight(v);
        EXPECT_EQ(static_cast<int>(lin().store.cwstorew.a[r][0]), w);
        const uint64_t inv = oracle_invariant(q, v, byweight[w]);
        EXPECT_EQ(lin().store.cwstorew.a[r][-1], inv) << "row " << r;
        std::set<uint64_t> smaller;
        for (const Word& u : byweight[w])
            if (oracle_invariant(q, u, byweight[w]) < inv) smaller.insert(oracle_invariant(q, u, byweight[w]));
        EXPECT_EQ(lin().store.cwstorew.b[r][0], smaller.size() + 1);
        facts.push_back({w, lin().store.cwstorew.a[r][-1], lin().store.cwstorew.b[r][0], lin().store.cwstorew.b[r][-1]});
        if (lin().store.cwstorew.b[r][-1] != 0) marked.push_back(v);
        if (r > 1) {
            const RowFacts& p = facts[facts.size() - 2];
            const bool sorted = p.w < w || (p.w == w && p.inv < inv) ||
                                (p.w == w && p.inv == inv && order[rows[r - 2]] < order[v]);
            EXPECT_TRUE(sorted) << "row " << r << " out of order";
        }
    }
    EXPECT_EQ(std::set<Word>(rows.begin(), rows.end()), std::set<Word>(upto.begin(), upto.end()));
    EXPECT_EQ(rank_of(q, marked), k) << "the marked codewords span the code";

    // Whole classes are marked, exactly those that raise the rank of the
    // classes before them while the code is not yet spanned.
    std::vector<Word> before;
    for (size_t s = 0; s < facts.size();) {
        size_t e = s;
        while (e < facts.size() && facts[e].w == facts[s].w && facts[e].inv == facts[s].inv) ++e;
        std::vector<Word> with = before;
        with.insert(with.end(), rows.begin() + static_cast<long>(s), rows.begin() + static_cast<long>(e));
        const int rb = rank_of(q, before);
        const bool raises = rb < k && rank_of(q, with) > rb;
        for (size_t t = s; t < e; ++t)
            EXPECT_EQ(facts[t].mark, raises ? facts[t].number : 0u) << "row " << t + 1;
        if (!raises) ++seen[rb < k ? 0 : 1];
        before = with;
        s = e;
    }
    return facts;
}

// A monomial transform of the code (coordinates permuted and scaled; over
// GF(4) also the field automorphism).
Rows transform(int q, const Rows& gen, std::mt19937& g) {
    const int n = static_cast<int>(gen[0].size());
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), g);
    std::uniform_int_distribution<int> scal(1, q - 1);
    const bool frob = q == 4 && g() % 2;
    Rows out = gen;
    for (int j = 0; j < n; ++j) {
        const int s = scal(g);
        for (size_t i = 0; i < gen.size(); ++i) {
            int x = oracle::mul(gen[i][perm[j]], s);
            if (frob) x = oracle::mul(x, x);
            out[i][j] = x;
        }
    }
    return out;
}

TEST(GeneratingSets, PackedRandomCodesAgainstBruteForce) {
    std::mt19937 g(2024);
    int seen[2] = {0, 0};
    struct Shape {
        int q, k, n;
    };
    const Shape shapes[] = {{2, 3, 7},  {2, 5, 12}, {2, 8, 17}, {2, 9, 70}, {3, 3, 8},
                            {3, 4, 10}, {3, 5, 67}, {4, 3, 7},  {4, 4, 9},  {4, 3, 66}};
    for (const Shape& s : shapes) {
        for (int rep = 0; rep < 4; ++rep) {
            SCOPED_TRACE(testing::Message() << "q " << s.q << " k " << s.k << " n " << s.n << " rep " << rep);
            oracle::use_field(s.q);
            const Rows gen = random_gen(g, s.q, s.k, s.n);
            const std::vector<RowFacts> a = check_packed(s.q, gen, g, seen);
            // Equivalent codes (and another order of collection) give the
            // same classes, numbers and marks row by row.
            oracle::use_field(s.q);
            const Rows other = transform(s.q, gen, g);
            const std::vector<RowFacts> b = check_packed(s.q, other, g, seen);
            EXPECT_TRUE(a == b) << "equivalent codes differ";
            if (testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(seen[0], 0) << "no class wholly in the span of lighter ones was met";
    EXPECT_GT(seen[1], 0) << "no class after the completing one was met";
}

TEST(GeneratingSets, BytePathRandomCodesAgainstBruteForce) {
    std::mt19937 g(99);
    struct Shape {
        int q, k, n;
    };
    const Shape shapes[] = {{5, 3, 6}, {7, 2, 9}, {8, 3, 5}, {9, 2, 7}, {5, 4, 5}, {2, 6, 11}, {3, 4, 9}};
    for (const Shape& s : shapes) {
        for (int rep = 0; rep < 4; ++rep) {
            SCOPED_TRACE(testing::Message() << "q " << s.q << " k " << s.k << " n " << s.n << " rep " << rep);
            oracle::use_field(s.q);
            const Rows gen = random_gen(g, s.q, s.k, s.n);
            const int k = oracle::rank(s.q, gen);
            std::vector<Word> cws = projective_codewords(s.q, gen);
            std::shuffle(cws.begin(), cws.end(), g);
            store_code(s.q, gen, cws, false, g);
            EXPECT_EQ(invariants::generating_set_all_stored(lin()), k);
            int w = 0;
            while (w <= s.n) {
                std::vector<Word> upto;
                for (const Word& v : cws)
                    if (weight(v) <= w) upto.push_back(v);
                if (rank_of(s.q, upto) == k) break;
                ++w;
            }
            EXPECT_EQ(lin().store.curw, w);
            // Expected store: the codewords of weight <= w, by weight, each
            // weight in its order of collection.
            std::vector<Word> expect;
            for (int x = 1; x <= w; ++x)
                for (const Word& v : cws)
                    if (weight(v) == x) expect.push_back(v);
            ASSERT_EQ(lin().store.dmatq.m, static_cast<int32_t>(expect.size()));
            EXPECT_EQ(lin().store.dmatq.k, lin().store.dmatq.m);
            for (int r = 1; r <= lin().store.dmatq.m; ++r) {
                const Word v(lin().store.dmatq.a[r] + 1, lin().store.dmatq.a[r] + s.n + 1);
                EXPECT_EQ(oracle::normalise(s.q, v), expect[r - 1]) << "row " << r;
                EXPECT_EQ(lin().store.dmatq.a[r][0] + 256 * lin().store.dmatq.a[r][-1], weight(v));
            }
        }
    }
}

// Weights 2 (a, b), 4 (a + l*b: in the span of the weight-2 class), 5 (c,
// completes the rank), then 7 and 9.  Over GF(2) in packed form, over GF(5)
// in byte form.
TEST(GeneratingSets, ClassInTheSpanOfLighterOnes) {
    const Rows gen = {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}};
    std::mt19937 g(5);
    {
        std::vector<Word> cws = projective_codewords(2, gen);
        std::reverse(cws.begin(), cws.end());
        store_code(2, gen, cws, true, g);
        EXPECT_EQ(invariants::generatingset_fromall_inv_stored(lin()), 3);
        EXPECT_EQ(lin().infsettv.wbound, 5);
        ASSERT_EQ(lin().store.cwstorew.m, 4);
        const int weights[] = {2, 2, 4, 5};
        const uint64_t marks[] = {1, 1, 0, 1};
        for (int r = 1; r <= 4; ++r) {
            EXPECT_EQ(lin().store.cwstorew.a[r][0], static_cast<uint64_t>(weights[r - 1]));
            EXPECT_EQ(lin().store.cwstorew.b[r][-1], marks[r - 1]) << "row " << r;
        }
        EXPECT_EQ(lin().store.cwstorew.a[1][-1], 4u) << "a and b are at distance 4";
    }
    {
        std::vector<Word> cws = projective_codewords(5, gen);
        store_code(5, gen, cws, false, g);
        EXPECT_EQ(invariants::generating_set_all_stored(lin()), 3);
        EXPECT_EQ(lin().store.curw, 5);
        EXPECT_EQ(lin().store.dmatq.m, 2 + 4 + 1);
    }
    {
        // Spanned by its minimum-weight codewords: exactly those are kept.
        const Rows two = {{1, 1, 0, 0, 0}, {0, 0, 0, 1, 1}};
        store_code(5, two, projective_codewords(5, two), false, g);
        EXPECT_EQ(invariants::generating_set_all_stored(lin()), 2);
        EXPECT_EQ(lin().store.curw, 2);
        EXPECT_EQ(lin().store.dmatq.m, 2);
    }
}

// A class of 300 codewords gets no pairwise invariant (one class, order
// kept); one of 299 gets the pairwise sums.
TEST(GeneratingSets, ClassInvariantsAtThePairLimit) {
    const int n = 40;
    std::mt19937 g(300);
    oracle::use_field(2);
    linalg::size_codeword_store(lin().store, 310, n, 2, true);
    std::set<Word> distinct;
    std::vector<Word> vs;
    while (vs.size() < 300) {
        Word v(n, 0);
        std::vector<int> pos(n);
        std::iota(pos.begin(), pos.end(), 0);
        std::shuffle(pos.begin(), pos.end(), g);
        for (int t = 0; t < 6; ++t) v[pos[t]] = 1;
        if (distinct.insert(v).second) vs.push_back(v);
    }
    for (size_t size : {size_t{300}, size_t{299}}) {
        SCOPED_TRACE(size);
        const uint64_t first = 3;  // the class follows three lighter rows
        for (size_t t = 0; t < size; ++t) {
            const uint64_t r = first + 1 + t;
            std::fill(lin().store.cwstorew.a[r] - 1, lin().store.cwstorew.a[r] + lin().store.cwstorew.n + 1, 0);
            std::fill(lin().store.cwstorew.b[r] - 1, lin().store.cwstorew.b[r] + lin().store.cwstorew.n + 1, 0);
            for (int c = 1; c <= n; ++c)
                if (vs[t][c - 1]) lin().store.cwstorew.a[r][(c - 1) / 64 + 1] |= uint64_t{1} << ((c - 1) % 64);
            lin().store.cwstorew.a[r][0] = 6;
            lin().store.cwstorew.a[r][-1] = 50;
            lin().store.cwstorew.b[r][0] = 60;
        }
        const std::vector<Word> cls(vs.begin(), vs.begin() + static_cast<long>(size));
        std::vector<uint64_t*> before(lin().store.cwstorew.a + first + 1, lin().store.cwstorew.a + first + 1 + size);
        invariants::class_invariants(lin(), first, first + size);
        std::vector<std::pair<uint64_t, size_t>> expect;  // (invariant, collection order)
        for (size_t t = 0; t < size; ++t) expect.push_back({oracle_invariant(2, cls[t], cls), t});
        std::stable_sort(expect.begin(), expect.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        std::set<uint64_t> values;
        for (size_t t = 0; t < size; ++t) {
            const uint64_t r = first + 1 + t;
            EXPECT_EQ(lin().store.cwstorew.a[r], before[expect[t].second]) << "position " << t;
            EXPECT_EQ(lin().store.cwstorew.a[r][-1], expect[t].first);
            values.insert(expect[t].first);
            EXPECT_EQ(lin().store.cwstorew.b[r][0], static_cast<uint64_t>(std::distance(values.begin(), values.find(expect[t].first)) + 1));
        }
        if (size == 300) {
            EXPECT_EQ(values, std::set<uint64_t>{0});
        } else {
            EXPECT_GT(values.size(), 5u) << "the pairwise sums separate the class";
        }
    }
}

}  // namespace

namespace {

// Facts and normalised codewords of the packed store rows 1..m.
std::vector<RowFacts> store_facts(int q, int n, std::set<Word>* marked) {
    std::vector<RowFacts> f;
    for (int r = 1; r <= lin().store.cwstorew.m; ++r) {
        f.push_back({static_cast<int>(lin().store.cwstorew.a[r][0]), lin().store.cwstorew.a[r][-1], lin().store.cwstorew.b[r][0], lin().store.cwstorew.b[r][-1]});
        if (lin().store.cwstorew.b[r][-1] != 0) marked->insert(oracle::normalise(q, packed_row(q, r, n)));
    }
    return f;
}

// The whole road on a code: every codeword enumerated by the engine, then the
// generating set, compared with the brute-force store of the same code; in
// packed mode also the weight-by-weight collection from the minimum distance,
// which must reach the same classes, numbers, marks and marked codewords.
TEST(GeneratingSets, AfterTheEngineEnumeration) {
    std::mt19937 g(77);
    for (int q : {2, 3, 4, 5, 7}) {
        for (int rep = 0; rep < 4; ++rep) {
            SCOPED_TRACE(testing::Message() << "q " << q << " rep " << rep);
            const int n = rep < 2 ? 9 : 70;
            oracle::use_field(q);
            const Rows gen = random_gen(g, q, 3 + rep % 2, n);
            const int k = oracle::rank(q, gen);
            const std::vector<Word> cws = projective_codewords(q, gen);
            const distance::Options opts{q <= 4, q <= 4};
            records::CodeMatrix genmat = oracle::matrix(q, gen);
            if (q <= 4) {
                EXPECT_EQ(invariants::generatingset_fromall_inv(testsupport::engine().dist, opts, genmat), k);
                std::set<Word> fromall, bydistance;
                const std::vector<RowFacts> engine = store_facts(q, n, &fromall);
                int seen[2] = {0, 0};
                EXPECT_TRUE(engine == check_packed(q, gen, g, seen));

                distance::mindist(testsupport::engine().dist, genmat, opts);
                records::CodeMatrix bytebasis;
                linalg::PackedBasis packedbasis;
                EXPECT_EQ(distance::gencw_packed(testsupport::engine().dist, bytebasis, packedbasis, genmat, lin().infsettv.dupper,
                                                 opts, invariants::class_invariants), k);
                linalg::free_packed_basis(packedbasis);
                bytebasis = records::free_code_matrix(bytebasis);
                EXPECT_TRUE(store_facts(q, n, &bydistance) == engine) << "collection by weight differs";
                EXPECT_EQ(bydistance, fromall);
            } else {
                EXPECT_EQ(invariants::generating_set_all(testsupport::engine().dist, opts, genmat), k);
                EXPECT_EQ(lin().infsettv.ncw, cws.size());
                int w = 0;
                std::vector<Word> upto;
                for (; rank_of(q, upto) < k; ++w) {
                    upto.clear();
                    for (const Word& v : cws)
                        if (weight(v) <= w) upto.push_back(v);
                }
                EXPECT_EQ(lin().store.curw, w - 1);
                EXPECT_EQ(lin().store.dmatq.m, static_cast<int32_t>(upto.size()));
            }
            genmat = records::free_code_matrix(genmat);
        }
    }
}

}  // namespace
