// Tests of the store of canonical forms: record layout, hash placement,
// chaining, equality rules, a random round trip against an in-memory oracle,
// start-up sizes and the failures of unusable hash files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "records/code_matrix.h"
#include "records/fatal.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

// A canonical 0/1 matrix C together with a matrix M = C with rows and
// columns scattered by the permutations `rowperm` and `colperm`, so that the
// canonical orders of M are exactly those permutations and the form handed
// to the store is C.
struct TestForm {
    std::vector<std::vector<int>> c;  // c[i][j], 1-based, 0/1
    std::vector<int32_t> roworder;    // [1..m]
    std::vector<int32_t> colorder;    // [1..n]
    std::vector<int32_t> colvalue;    // by original column [1..n], empty = no colours
    std::vector<int32_t> ptindex;     // by original column [1..n], empty = none
    uint32_t canhash = 0;
    int32_t transposed = 0;
    int32_t field = 2;
    records::CodeMatrix mat;
    store::Form form;

    TestForm() = default;
    // A copy has its own matrix M, built when the original was built.
    TestForm(const TestForm& o)
        : c(o.c), roworder(o.roworder), colorder(o.colorder), colvalue(o.colvalue), ptindex(o.ptindex),
          canhash(o.canhash), transposed(o.transposed), field(o.field) {
        if (o.mat.mem != 0) build();
    }
    TestForm& operator=(const TestForm&) = delete;
    ~TestForm() { mat = records::free_code_matrix(mat); }

    int m() const { return static_cast<int>(c.size()) - 1; }
    int n() const { return c.empty() ? 0 : static_cast<int>(c[0].size()) - 1; }

    // Builds M and the form; entries of M that are not ones get `filler`
    // (0 or any value other than 1, which the store must read as zero).
    void build(int filler = 0) {
        const int m_ = m(), n_ = n();
        mat = records::make_code_matrix(mat, std::max(m_, 1), std::max(n_, 1), 2);
        mat.m = m_;
        mat.n = n_;
        for (int i = 1; i <= m_; ++i)
            for (int j = 1; j <= n_; ++j)
                mat.a[roworder[i]][colorder[j]] = static_cast<uint8_t>(c[i][j] == 1 ? 1 : filler);
        form = store::Form{};
        form.mat = &mat;
        form.roworder = roworder.data();
        form.colorder = colorder.data();
        form.canhash = canhash;
        form.transposed = transposed;
        form.field = field;
        form.colvalue = colvalue.empty() ? nullptr : colvalue.data();
        form.ptindex = ptindex.empty() ? nullptr : ptindex.data();
    }
};

std::vector<std::vector<int>> matrix_from(const std::vector<std::string>& rows) {
    std::vector<std::vector<int>> c(1, std::vector<int>(rows.empty() ? 1 : rows[0].size() + 1, 0));
    for (const std::string& r : rows) {
        std::vector<int> row(1, 0);
        for (char ch : r) row.push_back(ch == '1' ? 1 : 0);
        c.push_back(row);
    }
    return c;
}

std::vector<int32_t> identity(int k) {
    std::vector<int32_t> p(static_cast<size_t>(k) + 1);
    for (int i = 0; i <= k; ++i) p[static_cast<size_t>(i)] = i;
    return p;
}

std::vector<int32_t> shuffled(int k, std::mt19937& rng) {
    std::vector<int32_t> p = identity(k);
    std::shuffle(p.begin() + 1, p.end(), rng);
    return p;
}

TestForm simple_form(const std::vector<std::string>& rows, uint32_t canhash = 0, int transposed = 0) {
    TestForm t;
    t.c = matrix_from(rows);
    t.roworder = identity(t.m());
    t.colorder = identity(t.n());
    t.canhash = canhash;
    t.transposed = transposed;
    t.build();
    return t;
}

std::string hash_file(int i) { return std::string(store::hashdir()) + "comp_file" + std::to_string(i); }

uint64_t le_bytes(const std::string& s, size_t at, int len) {
    uint64_t v = 0;
    for (int b = len - 1; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(b)]);
    return v;
}

// Record size of an m x n form.
size_t record_size(int m, int n) {
    return 28 + 8 * static_cast<size_t>(m + n) + static_cast<size_t>(m) * static_cast<size_t>((n + 7) / 8);
}

// A store of each test, opened with the default sizes; the folder of hash
// files is the test process's, made once.
class Store : public ::testing::Test {
protected:
    store::Store s;
    void SetUp() override {
        store::store_init(11, 30000);
        ASSERT_TRUE(store::store_open(s, store::Sizes{}));
    }
    void resize(int files, int size) { ASSERT_TRUE(store::store_open(s, store::Sizes{files, size})); }
    // The query's answer for `t`: 1 when new, else 0; the answer in `last`.
    int ask(const TestForm& t) {
        last = store::query(s, t.form);
        return last.isnew;
    }
    store::Answer last;
};

TEST_F(Store, RecordBytesAreLittleEndianFieldsBackToBack) {
    resize(11, 30000);
    TestForm t;
    t.c = matrix_from({"1010000001", "0100000010"});
    t.roworder = {0, 2, 1};
    t.colorder = {0, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    t.colvalue = {0, -2, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    t.canhash = 0x89ABCDEFu;
    t.transposed = 1;
    t.field = 3;
    t.build();
    ASSERT_EQ(ask(t), 1);
    // The placement computed by hand from the packed words 0x0205 and 0x0102.
    EXPECT_EQ(s.curfile, 5);
    EXPECT_EQ(s.curslot, 345);
    const std::string expected = std::string(
        "\x01\x00\x00\x00\x00\x00\x00\x00"  // next: end of chain
        "\x02\x00\x00\x00"                  // m
        "\x0a\x00\x00\x00"                  // n
        "\x01\x00\x00\x00"                  // ordinal
        "\x01\x00\x00\x00"                  // transposition flag
        "\x03\x00\x00\x00"                  // field size
        // invariant row: values of columns 10, 9, ..., 1, then m zeros
        "\x6e\x00\x00\x00\x6d\x00\x00\x00\x6c\x00\x00\x00\x6b\x00\x00\x00\x6a\x00\x00\x00"
        "\x69\x00\x00\x00\x68\x00\x00\x00\x67\x00\x00\x00\x66\x00\x00\x00\xfe\xff\xff\xff"
        "\x00\x00\x00\x00\x00\x00\x00\x00"
        // order row: column order, then row order
        "\x0a\x00\x00\x00\x09\x00\x00\x00\x08\x00\x00\x00\x07\x00\x00\x00\x06\x00\x00\x00"
        "\x05\x00\x00\x00\x04\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00"
        "\x02\x00\x00\x00\x01\x00\x00\x00"
        // rows: columns 1, 3, 10 and columns 2, 9
        "\x05\x02\x02\x01",
        128);
    EXPECT_EQ(testsupport::read_file(hash_file(5)), expected);
    for (int i = 0; i < 11; ++i)
        if (i != 5) {
            EXPECT_EQ(testsupport::read_file(hash_file(i)), "") << i;
        }
}

TEST_F(Store, PlacementOfAWideFormFollowsTheHash) {
    // Three rows of 70 columns: two words a row, the second mixed with the
    // lower half of the hash value.  Expected places computed independently.
    std::vector<std::string> rows;
    for (int i = 1; i <= 3; ++i) {
        std::string r;
        for (int j = 1; j <= 70; ++j) r += ((i + 2 * j) % 3 == 0 || j == 70) ? '1' : '0';
        rows.push_back(r);
    }
    const struct {
        int files, size, file, slot;
    } cases[] = {{11, 30000, 5, 19344}, {7, 1000, 2, 305}};
    for (const auto& c : cases) {
        resize(c.files, c.size);
        TestForm t = simple_form(rows, 0x89ABCDEFu);
        EXPECT_EQ(ask(t), 1);
        EXPECT_EQ(s.curfile, c.file);
        EXPECT_EQ(s.curslot, c.slot);
        EXPECT_EQ(testsupport::read_file(hash_file(c.file)).size(), record_size(3, 70));
    }
}

TEST_F(Store, OneSlotChainsRecordsAndFindsEach) {
    resize(1, 1);
    TestForm a = simple_form({"110", "011"});
    TestForm b = simple_form({"101", "011"});
    TestForm c = simple_form({"1"});
    EXPECT_EQ(ask(a), 1);
    EXPECT_EQ(s.storedcount, 1);
    std::string file = testsupport::read_file(hash_file(0));
    ASSERT_EQ(file.size(), record_size(2, 3));
    EXPECT_EQ(le_bytes(file, 0, 8), 1u);   // end of chain
    EXPECT_EQ(le_bytes(file, 16, 4), 1u);  // ordinal 1
    EXPECT_EQ(ask(b), 1);
    EXPECT_EQ(ask(c), 1);
    EXPECT_EQ(s.storedcount, 3);
    file = testsupport::read_file(hash_file(0));
    const size_t second = record_size(2, 3), third = 2 * record_size(2, 3);
    ASSERT_EQ(file.size(), third + record_size(1, 1));
    EXPECT_EQ(le_bytes(file, 0, 8), second);
    EXPECT_EQ(le_bytes(file, second, 8), third);
    EXPECT_EQ(le_bytes(file, third, 8), 1u);
    EXPECT_EQ(le_bytes(file, second + 16, 4), 2u);
    EXPECT_EQ(le_bytes(file, third + 16, 4), 3u);

    const struct {
        TestForm* form;
        int ordinal;
    } again[] = {{&b, 2}, {&c, 3}, {&a, 1}, {&b, 2}};
    for (const auto& q : again) {
        EXPECT_EQ(ask(*q.form), 0);
        EXPECT_EQ(last.ordinal, q.ordinal);
    }
    EXPECT_EQ(s.storedcount, 3);
    EXPECT_EQ(testsupport::read_file(hash_file(0)).size(), third + record_size(1, 1));

    // A reset truncates the file and forgets every form.
    store::store_reset(s);
    EXPECT_EQ(testsupport::read_file(hash_file(0)), "");
    EXPECT_EQ(ask(b), 1);
    EXPECT_EQ(s.storedcount, 1);
    EXPECT_EQ(testsupport::read_file(hash_file(0)).size(), record_size(2, 3));
}

TEST_F(Store, WhatMakesTwoFormsDifferent) {
    // All forms fall into one slot, so only the record comparison decides.
    resize(1, 1);
    TestForm base = simple_form({"1100", "0110", "0011"}, 77, 0);
    ASSERT_EQ(ask(base), 1);

    const struct {
        const char* what;
        std::vector<std::string> rows;
        uint32_t canhash;
        int transposed;
        std::vector<int32_t> colvalue;
        int filler;
        int field;
        int expected_new;
    } cases[] = {
        {"same matrix, same flag", {"1100", "0110", "0011"}, 77, 0, {}, 0, 2, 0},
        {"same matrix, other canhash", {"1100", "0110", "0011"}, 78, 0, {}, 0, 2, 0},
        {"entries other than 1 count as 0", {"1100", "0110", "0011"}, 77, 0, {}, 2, 2, 0},
        {"zero invariant values equal no colours", {"1100", "0110", "0011"}, 77, 0, {0, 0, 0, 0, 0}, 0, 2, 0},
        {"other transposition flag", {"1100", "0110", "0011"}, 77, 1, {}, 0, 2, 1},
        {"other field size", {"1100", "0110", "0011"}, 77, 0, {}, 0, 3, 1},
        {"no field (a plain 0/1 matrix)", {"1100", "0110", "0011"}, 77, 0, {}, 0, 0, 1},
        {"invariant values", {"1100", "0110", "0011"}, 77, 0, {0, 1, 1, 1, 2}, 0, 2, 1},
        {"one entry differs", {"1100", "0110", "0111"}, 77, 0, {}, 0, 2, 1},
        {"transposed shape", {"100", "110", "011", "001"}, 77, 0, {}, 0, 2, 1},
        {"a column fewer", {"110", "011", "001"}, 77, 0, {}, 0, 2, 1},
    };
    int stored = 1;
    for (const auto& c : cases) {
        TestForm t;
        t.c = matrix_from(c.rows);
        t.roworder = identity(t.m());
        t.colorder = identity(t.n());
        t.colvalue = c.colvalue;
        t.canhash = c.canhash;
        t.transposed = c.transposed;
        t.field = c.field;
        t.build(c.filler);
        EXPECT_EQ(ask(t), c.expected_new) << c.what;
        if (c.expected_new) {
            ++stored;
            EXPECT_EQ(ask(t), 0) << c.what << " (asked again)";
            EXPECT_EQ(last.ordinal, stored) << c.what;
        } else {
            EXPECT_EQ(last.ordinal, 1) << c.what;
        }
        EXPECT_EQ(s.storedcount, stored) << c.what;
    }
}

TEST_F(Store, StoredOrderRowBelongsToTheMatchedRecord) {
    resize(11, 30000);
    std::mt19937 rng(5);
    TestForm first;
    first.c = matrix_from({"11010", "01101", "10110"});
    first.roworder = shuffled(3, rng);
    first.colorder = shuffled(5, rng);
    first.build();
    TestForm second;
    second.c = first.c;
    second.roworder = shuffled(3, rng);
    second.colorder = shuffled(5, rng);
    second.build();
    ASSERT_EQ(ask(first), 1);
    ASSERT_EQ(ask(second), 0);
    EXPECT_EQ(last.ordinal, 1);
    const int32_t* stored = last.stored;
    ASSERT_NE(stored, nullptr);
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(stored[j], first.colorder[static_cast<size_t>(j)]);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(stored[5 + i], first.roworder[static_cast<size_t>(i)]);
}

// Geometry mode: the order row holds point numbers and the geometry test
// decides between records with equal matrices.
struct GeometryCalls {
    int calls = 0;
    bool accept = false;
    std::vector<int32_t> seen;
};

bool geometry_test(const int32_t* stored, int32_t n, const void* context) {
    auto* g = static_cast<GeometryCalls*>(const_cast<void*>(context));
    ++g->calls;
    g->seen.assign(stored + 1, stored + 1 + n);
    return g->accept;
}

TEST_F(Store, GeometryModeStoresPointNumbersAndAsksTheTest) {
    s.geometry = true;
    s.geometry_test = geometry_test;
    GeometryCalls calls;
    TestForm t;
    t.c = matrix_from({"110", "011"});
    t.roworder = {0, 2, 1};
    t.colorder = {0, 3, 1, 2};
    t.ptindex = {0, 40, 50, 60};
    t.build();
    t.form.geometry_context = &calls;
    ASSERT_EQ(ask(t), 1);
    EXPECT_EQ(calls.calls, 0);
    const std::string file = testsupport::read_file(hash_file(s.curfile));
    const size_t order = 28 + 4 * 5;
    EXPECT_EQ(le_bytes(file, order, 4), 60u);
    EXPECT_EQ(le_bytes(file, order + 4, 4), 40u);
    EXPECT_EQ(le_bytes(file, order + 8, 4), 50u);
    EXPECT_EQ(le_bytes(file, order + 12, 4), 2u);

    calls.accept = false;
    EXPECT_EQ(ask(t), 1);  // rejected: a second record
    EXPECT_EQ(calls.calls, 1);
    EXPECT_EQ(calls.seen, (std::vector<int32_t>{60, 40, 50}));
    calls.accept = true;
    EXPECT_EQ(ask(t), 0);
    EXPECT_EQ(last.ordinal, 1);
    EXPECT_EQ(s.storedcount, 2);
}

// Many random forms, each asked several times under other row and column
// orders, in random order.  The oracle is a map from the canonical content
// (sizes, flag, invariant row, matrix) to the ordinal of its first occurrence.
TEST_F(Store, RandomRoundTripFindsEveryRepeat) {
    const struct {
        int files, size;
    } sizes[] = {{11, 30000}, {3, 7}};
    for (const auto& sz : sizes) {
        resize(sz.files, sz.size);
        std::mt19937 rng(20 + sz.size);
        const int distinct = 1500;
        std::vector<TestForm> forms(distinct);
        std::vector<int> asks;
        for (int d = 0; d < distinct; ++d) {
            TestForm& t = forms[static_cast<size_t>(d)];
            // Small shapes repeat by chance; the oracle copes with that.
            const int m = 1 + static_cast<int>(rng() % 5);
            const int n = (d % 3 == 0) ? 1 + static_cast<int>(rng() % 4) : 1 + static_cast<int>(rng() % 140);
            t.c.assign(static_cast<size_t>(m) + 1, std::vector<int>(static_cast<size_t>(n) + 1, 0));
            for (int i = 1; i <= m; ++i)
                for (int j = 1; j <= n; ++j) t.c[static_cast<size_t>(i)][static_cast<size_t>(j)] = (rng() >> 7) & 1;
            t.transposed = static_cast<int>(rng() % 2);
            if (rng() % 2) {
                t.colvalue.assign(static_cast<size_t>(n) + 1, 0);
                for (int j = 1; j <= n; ++j) t.colvalue[static_cast<size_t>(j)] = static_cast<int32_t>(rng() % 3) - 1;
            }
            t.canhash = static_cast<uint32_t>(m * 1000 + n);  // equal forms have equal invariants
            const int times = 1 + static_cast<int>(rng() % 3);
            for (int r = 0; r < times; ++r) asks.push_back(d);
        }
        std::shuffle(asks.begin(), asks.end(), rng);

        using Key = std::tuple<int, std::vector<std::vector<int>>, std::vector<int32_t>>;
        std::map<Key, int> oracle;
        std::vector<std::vector<int32_t>> firstorders;  // by ordinal
        int expected_count = 0;
        for (int d : asks) {
            TestForm& t = forms[static_cast<size_t>(d)];
            // Scatter the canonical matrix anew: other orders, same form.
            const std::vector<int32_t> rowperm = shuffled(t.m(), rng);
            const std::vector<int32_t> colperm = shuffled(t.n(), rng);
            std::vector<int32_t> canonical_values(static_cast<size_t>(t.n()) + 1, 0);
            TestForm q;
            q.c = t.c;
            q.roworder = rowperm;
            q.colorder = colperm;
            if (!t.colvalue.empty()) {
                q.colvalue.assign(static_cast<size_t>(t.n()) + 1, 0);
                for (int j = 1; j <= t.n(); ++j) {
                    q.colvalue[static_cast<size_t>(colperm[static_cast<size_t>(j)])] = t.colvalue[static_cast<size_t>(j)];
                    canonical_values[static_cast<size_t>(j)] = t.colvalue[static_cast<size_t>(j)];
                }
            }
            q.canhash = t.canhash;
            q.transposed = t.transposed;
            q.build(static_cast<int>(rng() % 3) == 0 ? 5 : 0);

            const Key key{t.transposed, t.c, canonical_values};
            auto found = oracle.find(key);
            const int answer = ask(q);
            if (found == oracle.end()) {
                ASSERT_EQ(answer, 1);
                ++expected_count;
                ASSERT_EQ(s.storedcount, expected_count);
                oracle.emplace(key, expected_count);
                std::vector<int32_t> orders(colperm.begin() + 1, colperm.end());
                orders.insert(orders.end(), rowperm.begin() + 1, rowperm.end());
                firstorders.push_back(orders);
            } else {
                ASSERT_EQ(answer, 0);
                ASSERT_EQ(last.ordinal, found->second);
                const std::vector<int32_t>& orders = firstorders[static_cast<size_t>(found->second - 1)];
                const int32_t* stored = last.stored;
                ASSERT_NE(stored, nullptr);
                ASSERT_TRUE(std::equal(orders.begin(), orders.end(), stored + 1));
            }
        }
        EXPECT_EQ(s.storedcount, expected_count);
        EXPECT_GT(asks.size(), static_cast<size_t>(expected_count) + 500);
        // Every byte of the files is one record: the sizes add up.
        size_t total = 0;
        for (const auto& [key, ordinal] : oracle) {
            const auto& c = std::get<1>(key);
            total += record_size(static_cast<int>(c.size()) - 1, static_cast<int>(c[0].size()) - 1);
        }
        size_t ondisk = 0;
        for (int i = 0; i < sz.files; ++i) ondisk += testsupport::read_file(hash_file(i)).size();
        EXPECT_EQ(ondisk, total);
    }
}

// The query in two steps, as runs with several workers use it: forms
// encoded on other threads, all at once, then asked in order, give the same
// answers, ordinals and file bytes as the one-step query.
TEST_F(Store, FormsEncodedOnOtherThreadsAnswerAsTheOneStepQuery) {
    resize(3, 7);
    std::mt19937 rng(77);
    std::vector<TestForm> forms(120);
    for (size_t d = 0; d < forms.size(); ++d) {
        TestForm& t = forms[d];
        const int m = 1 + static_cast<int>(rng() % 4), n = 1 + static_cast<int>(rng() % 70);
        t.c.assign(static_cast<size_t>(m) + 1, std::vector<int>(static_cast<size_t>(n) + 1, 0));
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j) t.c[static_cast<size_t>(i)][static_cast<size_t>(j)] = (rng() >> 5) & 1;
        // Every third form repeats an earlier one with other orders.
        if (d % 3 == 2) t.c = forms[rng() % d].c;
        t.roworder = shuffled(t.m(), rng);
        t.colorder = shuffled(t.n(), rng);
        t.canhash = static_cast<uint32_t>(t.m() * 1000 + t.n());
        t.build();
    }
    auto files = [] {
        std::string all;
        for (int i = 0; i < 3; ++i) all += testsupport::read_file(hash_file(i)) + "|";
        return all;
    };
    std::vector<int> one;
    for (TestForm& t : forms) one.push_back(ask(t) == 1 ? 0 : last.ordinal);
    const std::string onefiles = files();

    store::store_reset(s);
    std::vector<store::EncodedForm> enc(forms.size());
    std::vector<std::thread> threads;
    for (size_t w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            for (size_t d = w; d < forms.size(); d += 3) store::encode_form(forms[d].form, enc[d], false);
        });
    for (auto& th : threads) th.join();
    std::vector<int> two;
    for (size_t d = 0; d < forms.size(); ++d) {
        const store::Answer a = store::query(s, enc[d], forms[d].form);
        two.push_back(a.isnew == 1 ? 0 : a.ordinal);
    }
    EXPECT_EQ(two, one);
    EXPECT_EQ(files(), onefiles);
    EXPECT_GT(std::count(one.begin(), one.end(), 0), 60);
}

// A run's own store serves the query with files of its own, and closing it
// leaves none of them open.
TEST_F(Store, RunsOwnStoreServesTheQuery) {
    resize(4, 1000);
    store::Store own;
    ASSERT_TRUE(store::store_open(own, store::Sizes{4, 1000}));
    TestForm t = simple_form({"111", "100"});
    const store::Answer first = store::query(own, t.form);
    EXPECT_EQ(first.isnew, 1);
    EXPECT_EQ(first.ordinal, 1);
    EXPECT_EQ(first.stored, nullptr);
    const store::Answer again = store::query(own, t.form);
    EXPECT_EQ(again.isnew, 0);
    EXPECT_EQ(again.ordinal, 1);
    EXPECT_EQ(testsupport::read_file(hash_file(own.curfile)).size(), record_size(2, 3));
    EXPECT_EQ(own.storedcount, 1);
    EXPECT_EQ(s.storedcount, 0);
    for (int i = 0; i < 4; ++i) EXPECT_NE(own.files.f[i], s.files.f[i]) << i;
    store::store_close(own);
    for (int i = 0; i < store::MAXHASHFILES; ++i) EXPECT_EQ(own.files.f[i], nullptr);
}

TEST_F(Store, OpeningReplacesSizesTheStoreCannotUse) {
    const struct {
        int files, size, want_files, want_size;
    } cases[] = {{3, 5, 3, 5}, {0, 1000, 11, 1000}, {12, 2000, 11, 2000}, {2, 0, 2, 555555}, {1, 1, 1, 1}};
    for (const auto& c : cases) {
        resize(c.files, c.size);
        EXPECT_EQ(s.nhashfiles, c.want_files);
        EXPECT_EQ(s.hashsize, c.want_size);
        TestForm t = simple_form({"10", "01"}, static_cast<uint32_t>(c.size));
        EXPECT_EQ(ask(t), 1);
        EXPECT_LT(s.curfile, c.want_files);
        EXPECT_LT(s.curslot, c.want_size);
        EXPECT_EQ(ask(t), 0);
        // Opened again, the store has forgotten the form: it is record 1
        // once more, in files emptied.
        resize(c.files, c.size);
        EXPECT_EQ(ask(t), 1);
        EXPECT_EQ(last.ordinal, 1);
        EXPECT_EQ(ask(t), 0);
        EXPECT_EQ(last.ordinal, 1);
        EXPECT_EQ(testsupport::read_file(hash_file(s.curfile)).size(), record_size(2, 2));
    }
}

// Child of a death test: the first store_init of a fresh process, in the
// directory `dir`; exits 0 when the sizes and the files are as wanted.
void init_in(const std::string& dir, int files, int size, int want_files, int want_size) {
    if (chdir(dir.c_str()) != 0) std::exit(9);
    const store::Sizes sizes = store::store_init(files, size);
    const std::string hd = store::hashdir();
    // Later calls make nothing: the same folder, no other files.
    const store::Sizes later = store::store_init(5, 5000);
    // The hash files lie in a folder of this process's own in RES_DIR0.
    const std::string own = "RES_DIR0/hashes_" + std::to_string(getpid()) + "_";
    bool ok = sizes.files == want_files && sizes.slots == want_size && later.files == 5 && later.slots == 5000 &&
              hd == store::hashdir() && std::string(store::resdir) == "RES_DIR0/" && hd.rfind(own, 0) == 0 &&
              hd.size() == own.size() + 7 && hd.back() == '/';
    for (int i = 0; i < 12; ++i) {
        struct stat st;
        ok = ok && ((stat(hash_file(i).c_str(), &st) == 0) == (i < want_files));
    }
    std::exit(ok ? 0 : 1);
}

TEST(StoreInit, SizesAreTakenOrReplaced) {
    const struct {
        int files, size, want_files, want_size;
    } cases[] = {{0, 999, 11, 555555}, {10, 1000, 10, 1000}, {11, 30000, 11, 30000}, {1, 5000, 1, 5000},
                 {-3, -1, 11, 555555}};
    int index = 0;
    for (const auto& c : cases) {
        // A directory of its own, named the same in the child process.
        const std::string dir = "init_" + std::to_string(index++);
        mkdir(dir.c_str(), 0777);
        EXPECT_EXIT(init_in(dir, c.files, c.size, c.want_files, c.want_size), ::testing::ExitedWithCode(0), "")
            << c.files << " " << c.size;
    }
}

// Child of a death test: a store whose results folder cannot be written
// (RES_DIR0 is a regular file).  Start-up says so on one line and goes on;
// two runs' stores then fail to open with a line each instead of ending
// the program.  Exits 0 when all of that holds.
void unwritable_in(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) std::exit(9);
    ::testing::internal::CaptureStdout();
    const store::Sizes sizes = store::store_init(3, 1000);
    store::Store first;
    const bool reset = store::store_open(first, sizes);
    store::Store own;
    const bool opened = store::store_open(own, sizes);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string start =
        " The results folder RES_DIR0/ cannot be written (Not a directory): runs that classify need it;"
        " make it writable or start the program in another folder\n";
    const std::string refused =
        " The hash files cannot be made in RES_DIR0/ (Not a directory): make the folder writable or start"
        " the program in another folder; the run is not started\n";
    const bool ok = !reset && !opened && store::hashdir()[0] == '\0' && own.files.f[0] == nullptr &&
                    std::string(own.problem) == "Not a directory" &&
                    std::string(store::hashdir_problem()) == "Not a directory" && out == start + refused + refused;
    if (!ok) std::fprintf(stderr, "%s", out.c_str());
    std::exit(ok ? 0 : 1);
}

// Child of a death test: a run's hash file cannot be created (a directory
// stands at its place): the store is refused with a line and the reason and
// left with no file open.  Exits 0 when that holds.
void own_file_unusable_in(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) std::exit(9);
    const store::Sizes sizes = store::store_init(3, 1000);
    const std::string blocked = hash_file(2);
    std::remove(blocked.c_str());
    mkdir(blocked.c_str(), 0777);
    ::testing::internal::CaptureStdout();
    store::Store own;
    const bool opened = store::store_open(own, sizes);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string refused = std::string(" The hash files cannot be made in ") + store::hashdir() +
                                " (Is a directory): make the folder writable or start the program in another"
                                " folder; the run is not started\n";
    bool ok = !opened && out == refused && std::string(own.problem) == "Is a directory";
    for (int i = 0; i < store::MAXHASHFILES; ++i) ok = ok && own.files.f[i] == nullptr;
    rmdir(blocked.c_str());
    std::exit(ok ? 0 : 1);
}

// Child of a death test: the disk fills while a run writes a hash file.
void disk_full_in(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) std::exit(9);
    store::store_init(3, 1000);
    const std::string file = hash_file(0);
    std::remove(file.c_str());
    if (symlink("/dev/full", file.c_str()) != 0) std::exit(8);
    store::Store s;
    if (!store::store_open(s, store::Sizes{1, 1000})) std::exit(7);
    TestForm t = simple_form({"1"});
    (void)store::query(s, t.form);
    std::exit(0);
}

TEST(StoreFailure, UnwritableFolderIsReportedAndTheRunRefused) {
    mkdir("unwritable", 0777);
    testsupport::write_file("unwritable/RES_DIR0", "not a directory");
    EXPECT_EXIT(unwritable_in("unwritable"), ::testing::ExitedWithCode(0), "");
    mkdir("own_unusable", 0777);
    EXPECT_EXIT(own_file_unusable_in("own_unusable"), ::testing::ExitedWithCode(0), "");
}

// A hash file that cannot be written while a run stores a form (a full disk)
// is no internal check: the program stops with the status of an unusable
// file and a line naming the file and the reason, and writes no ERRORq.txt.
TEST(StoreFailure, WriteFailureDuringARunStopsTheProgramAndNamesTheFile) {
    mkdir("diskfull", 0777);
    EXPECT_EXIT(
        {
            ::records::set_fatal_batch(true);
            disk_full_in("diskfull");
        },
        ::testing::ExitedWithCode(::records::UNUSABLE_EXIT_STATUS),
        "equivalence: no room for the hash files: writing RES_DIR0/hashes_[0-9]+_[^/]+/comp_file0 failed "
        "\\(No space left on device\\)\n");
    EXPECT_NE(access("diskfull/ERRORq.txt", F_OK), 0);
}

TEST(StoreSupport, CanonicalMatrixReordersRowsAndColumns) {
    records::CodeMatrix src, dest;
    src = records::make_code_matrix(src, 3, 4, 3);
    dest = records::make_code_matrix(dest, 3, 4, 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) src.a[i][j] = static_cast<uint8_t>(10 * i + j);
    const int32_t roworder[] = {0, 3, 1, 2};
    const int32_t colorder[] = {0, 2, 4, 1, 3};
    store::canonical_matrix(dest, src, roworder, colorder);
    const int expected[3][4] = {{32, 34, 31, 33}, {12, 14, 11, 13}, {22, 24, 21, 23}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(dest.a[i][j], expected[i - 1][j - 1]) << i << "," << j;
    src = records::free_code_matrix(src);
    dest = records::free_code_matrix(dest);
}

TEST(StoreSupport, ProgressPrintsAtMostEveryThreeSeconds) {
    store::Progress p = store::progress_start();
    ::testing::internal::CaptureStdout();
    store::progress(p, 10, 4);
    store::progress(p, 11, 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    p.last -= 3001;
    ::testing::internal::CaptureStdout();
    store::progress(p, 12, 5);
    store::progress(p, 13, 5);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ALL 12   nonequ=5\n");
}

TEST(StoreSupport, FinishWritesTheEndLineAndClosesTheFile) {
    std::FILE* out = std::fopen("finish_out", "w");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "first\n");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(store::store_finish(out, 7));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "END; ALL NONEQU 7\n");
    EXPECT_EQ(testsupport::read_file("finish_out"), "first\nEND; ALL NONEQU 7\n");
}

// A file whose writes fail, before the END line or with it, is not complete:
// neither it nor the console gets the END line, and the caller learns it.
TEST(StoreSupport, FinishGivesNoEndLineForAFileThatLostAWrite) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "a write failed before" : "the END line fails");
        std::FILE* out = std::fopen("/dev/full", "w");
        ASSERT_NE(out, nullptr);
        if (before) {
            std::fprintf(out, "first\n");
            EXPECT_NE(std::fflush(out), 0);
        }
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(store::store_finish(out, 7));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
