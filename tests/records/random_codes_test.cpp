// The random-code writers: the fixed parts of the text, the comma form, the
// block structure of the quasi-cyclic codes (checked by elimination over the
// prime fields and by row sets for every field) and reading back.
#include "records/random_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "records/code_file.h"
#include "records/code_matrix.h"
#include "records/fatal.h"
#include "records/global_tables.h"
#include "support/test_support.h"

namespace {

using Matrix = std::vector<std::vector<int>>;

// Both readers fill this type, so their results compare directly. Rows and columns are 0-based
// here. Only parse sets num; read_back leaves it 0, since it copies just the sizes, the field and
// the entries.
struct Parsed {
    int m = 0, n = 0, q = 0, num = 0;
    Matrix rows;
};

// An independent reader of what the writers produce: "? m n q num " headers
// and rows in digit form or comma form.
std::vector<Parsed> parse(const std::string& text, bool comma) {
    std::vector<Parsed> out;
    std::size_t pos = 0;
    while ((pos = text.find('?', pos)) != std::string::npos) {
        Parsed p;
        int used = 0;
        // The %n conversion is not counted in the return value of sscanf, so a complete header
        // gives exactly 4.
        EXPECT_EQ(std::sscanf(text.c_str() + pos, "? %d %d %d %d %n", &p.m, &p.n, &p.q, &p.num, &used), 4);
        std::size_t line = text.find('\n', pos) + 1;
        for (int i = 0; i < p.m; ++i) {
            const std::size_t end = text.find('\n', line);
            const std::string row = text.substr(line, end - line);
            line = end + 1;
            std::vector<int> v;
            if (comma) {
                std::size_t a = 0, b;
                // In comma form each entry, the last one too, ends in a comma. For "1,10,3," the
                // loop yields 1, 10 and 3 and leaves a at 7, the row length; text after the last
                // comma would leave a short of it and fail the check below.
                while ((b = row.find(',', a)) != std::string::npos) {
                    v.push_back(std::stoi(row.substr(a, b - a)));
                    a = b + 1;
                }
                EXPECT_EQ(a, row.size()) << row;
            } else {
                // Digit form has one character per entry and no separator, so it can only carry
                // values 0 to 9; the cases with q of 11 and more use the comma form.
                for (char c : row) v.push_back(c - '0');
            }
            EXPECT_EQ(static_cast<int>(v.size()), p.n) << row;
            p.rows.push_back(v);
        }
        out.push_back(p);
        pos = line;
    }
    return out;
}

// Every record of the file as read_code sees it.
std::vector<Parsed> read_back(const std::string& path) {
    std::vector<Parsed> out;
    FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return out;
    records::CodeMatrix c;
    int ch;
    // The stream stands just behind the '?' when read_code takes over. The same record c serves
    // every matrix of the file, so its entries are copied out before the next read, and it is
    // freed once after the loop.
    while ((ch = std::fgetc(f)) != EOF) {
        if (ch != '?') continue;
        records::read_code(f, c);
        Parsed p;
        p.m = c.m;
        p.n = c.n;
        p.q = c.q;
        for (int i = 1; i <= c.m; ++i) {
            std::vector<int> v;
            // CodeMatrix entries start at 1 in both directions, while push_back makes them 0-based
            // as in parse.
            for (int j = 1; j <= c.n; ++j) v.push_back(c.a[i][j]);
            p.rows.push_back(v);
        }
        out.push_back(p);
    }
    std::fclose(f);
    c = records::free_code_matrix(c);
    return out;
}

// Rank over the prime field GF(p).
int rank_mod_p(Matrix a, int p) {
    // Inverse by trial, which suffices for the small primes used here. The elimination only passes
    // nonzero residues, so with p prime the final return of 0 is not reached.
    auto inv = [p](int x) {
        for (int y = 1; y < p; ++y)
            if (x * y % p == 1) return y;
        return 0;
    };
    // Gauss-Jordan elimination on a by-value copy. rank counts the pivots found and is also the
    // row where the next pivot goes; a column without a pivot leaves it unchanged.
    int rank = 0;
    const int n = a.empty() ? 0 : static_cast<int>(a[0].size());
    for (int col = 0; col < n && rank < static_cast<int>(a.size()); ++col) {
        int piv = -1;
        for (int r = rank; r < static_cast<int>(a.size()); ++r)
            if (a[r][col] % p != 0) piv = r;
        if (piv < 0) continue;
        std::swap(a[piv], a[rank]);
        const int f = inv(a[rank][col] % p);
        for (int& x : a[rank]) x = x * f % p;
        for (int r = 0; r < static_cast<int>(a.size()); ++r)
            if (r != rank && a[r][col] != 0) {
                const int g = a[r][col];
                // The remainder of a negative number is negative or zero in C++, hence the added
                // p. With p = 5, entry 1, g = 3 and pivot row entry 4: 1 - 12 = -11, the remainder
                // is -1, and the stored value is 4.
                for (int j = 0; j < n; ++j) a[r][j] = ((a[r][j] - g * a[rank][j]) % p + p) % p;
            }
        ++rank;
    }
    return rank;
}

// The columns shifted right by one inside every block of k columns.
Matrix block_shift(const Matrix& g, int k) {
    // With k = 3 a block 100 becomes 010, and 001 wraps round to 100. Each row length must be a
    // multiple of k, otherwise the last block would reach past the end of the row.
    Matrix s = g;
    for (std::size_t r = 0; r < g.size(); ++r)
        for (std::size_t b = 0; b < g[r].size(); b += k)
            for (int i = 0; i < k; ++i) s[r][b + (i + 1) % k] = g[r][b + i];
    return s;
}

TEST(RandomCodes, SystematicFixedPositions) {
    records::random_systematic("sys", 4, 2, 2, 1);
    const std::string t = testsupport::read_file("sys");
    const std::string head = "\n? 2 4 2 1 \n";
    // The arguments give n before k, while the header shows k rows first. The body is two rows of
    // four digits with a line end each, so 10 characters.
    ASSERT_EQ(t.size(), head.size() + 10);
    EXPECT_EQ(t.substr(0, head.size()), head);
    // Row one is the identity part 10 followed by a fixed 1 in the first column after it. That
    // leaves one free digit per row, at offsets 3 and 8.
    EXPECT_EQ(t.substr(head.size(), 3), "101");
    EXPECT_EQ(t.substr(head.size() + 5, 3), "011");
    EXPECT_EQ(t[head.size() + 4], '\n');
    EXPECT_EQ(t[head.size() + 9], '\n');
    for (std::size_t at : {head.size() + 3, head.size() + 8})
        EXPECT_TRUE(t[at] == '0' || t[at] == '1') << t;
}

// The systematic and full writers put a line end before the first header, so they leave it even
// for zero codes; the quasi-cyclic writer leaves an empty file.
TEST(RandomCodes, NoCodesLeaveOnlyTheFirstLineEnd) {
    records::random_systematic("s0", 10, 3, 2, 0);
    records::random_full("f0", 10, 3, 2, 0);
    records::random_quasicyclic("q0", 10, 3, 2, 0);
    EXPECT_EQ(testsupport::read_file("s0"), "\n");
    EXPECT_EQ(testsupport::read_file("f0"), "\n");
    EXPECT_EQ(testsupport::read_file("q0"), "");
}

// Written files read back with read_code to the matrices in the text, and
// carry the structure of their writer.
TEST(RandomCodes, WritersReadBackWithTheirStructure) {
    struct Case {
        char kind;  // s systematic, f full, c quasi-cyclic
        int n, k, q, num;
        bool comma;
    };
    const Case cases[] = {
        {'s', 12, 4, 2, 3, false},  {'s', 9, 3, 7, 3, false},  {'s', 8, 3, 11, 3, true},
        {'s', 7, 2, 64, 2, true},   {'s', 5, 5, 3, 2, false},  {'f', 12, 4, 2, 3, false},
        {'f', 8, 3, 9, 3, false},   {'f', 8, 3, 11, 3, true},  {'f', 6, 6, 5, 2, false},
        {'c', 10, 3, 2, 4, false},  {'c', 10, 3, 3, 4, false}, {'c', 12, 4, 5, 3, false},
        {'c', 9, 3, 4, 3, false},   {'c', 10, 3, 9, 3, false}, {'c', 10, 3, 11, 3, true},
        {'c', 14, 7, 13, 2, true},  {'c', 5, 5, 2, 2, false},  {'c', 7, 1, 7, 2, false},
        // rows longer than the writers' output buffer
        {'s', 70000, 2, 11, 1, true}, {'f', 70000, 1, 2, 1, false}, {'c', 70000, 2, 17, 1, true},
    };
    int idx = 0;
    for (const Case& c : cases) {
        const std::string path = "codes" + std::to_string(idx++);
        if (c.kind == 's') records::random_systematic(path.c_str(), c.n, c.k, c.q, c.num);
        if (c.kind == 'f') records::random_full(path.c_str(), c.n, c.k, c.q, c.num);
        if (c.kind == 'c') records::random_quasicyclic(path.c_str(), c.n, c.k, c.q, c.num);
        const std::string what = path + " " + c.kind + " q=" + std::to_string(c.q);
        const auto text = parse(testsupport::read_file(path), c.comma);
        const auto back = read_back(path);
        ASSERT_EQ(text.size(), static_cast<std::size_t>(c.num)) << what;
        ASSERT_EQ(back.size(), text.size()) << what;
        // The quasi-cyclic writer keeps only whole blocks of k columns: n = 10 and k = 3 give 10 /
        // 3 * 3 = 9 columns.
        const int len = c.kind == 'c' ? c.n / c.k * c.k : c.n;
        for (int r = 0; r < c.num; ++r) {
            const Parsed& p = text[r];
            EXPECT_EQ(p.m, c.k) << what;
            EXPECT_EQ(p.n, len) << what;
            EXPECT_EQ(p.q, c.q) << what;
            EXPECT_EQ(p.num, r + 1) << what;
            EXPECT_EQ(back[r].m, p.m) << what;
            EXPECT_EQ(back[r].n, p.n) << what;
            EXPECT_EQ(back[r].q, p.q) << what;
            EXPECT_EQ(back[r].rows, p.rows) << what;
            for (int i = 0; i < p.m; ++i)
                for (int j = 0; j < p.n; ++j) {
                    const int v = p.rows[i][j];
                    EXPECT_TRUE(v >= 0 && v < c.q) << what;
                    if (c.kind != 'f' && j < c.k) {
                        EXPECT_EQ(v, i == j ? 1 : 0) << what;
                    }
                    // Systematic and full codes have a 1 throughout column k. When n equals k that
                    // column does not exist, and the condition is never met.
                    if (c.kind != 'c' && j == c.k) {
                        EXPECT_EQ(v, 1) << what;
                    }
                }
            if (c.kind == 'c') {
                // Shifting inside every block permutes the rows, so the code
                // spanned is invariant under the shift.
                const Matrix s = block_shift(p.rows, c.k);
                // The shift changes the order of the rows but not the rows themselves, so both
                // sides are sorted before comparing. This needs no field arithmetic and therefore
                // also covers q = 4 and q = 9.
                std::vector<std::vector<int>> a = p.rows, b = s;
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                EXPECT_EQ(a, b) << what;
                // rank_mod_p calculates with residues modulo q, which is field arithmetic only for
                // prime q. The wide case with q = 17 is not listed and gets the row comparison
                // alone.
                const bool prime = c.q == 2 || c.q == 3 || c.q == 5 || c.q == 7 || c.q == 11 || c.q == 13;
                if (prime) {
                    // If the rows and their shifted copies together still have rank k, the shifted
                    // rows add nothing to the span of the original ones.
                    Matrix stacked = p.rows;
                    stacked.insert(stacked.end(), s.begin(), s.end());
                    EXPECT_EQ(rank_mod_p(p.rows, c.q), c.k) << what;
                    EXPECT_EQ(rank_mod_p(stacked, c.q), c.k) << what;
                }
            }
        }
    }
}

TEST(RandomCodes, FullWriterHasNoIdentityPart) {
    records::random_full("full", 40, 20, 2, 1);
    const auto p = parse(testsupport::read_file("full"), false);
    ASSERT_EQ(p.size(), 1u);
    // The first 20 columns hold 20 * 19 = 380 entries off the diagonal. An identity part would
    // make the count 0, whereas random bits set about half of them, so the bound of 50 leaves a
    // wide margin.
    int off_diagonal = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) off_diagonal += i != j && p[0].rows[i][j] != 0;
    EXPECT_GT(off_diagonal, 50);  // about 190 expected
}

TEST(RandomCodes, UnwritableFileIsAFatalCheck) {
    EXPECT_FATAL(records::random_systematic("no_such_dir/x", 4, 2, 2, 1), "NULL==f");
    EXPECT_FATAL(records::random_quasicyclic("no_such_dir/x", 4, 2, 2, 1), "NULL==f");
}

}  // namespace
