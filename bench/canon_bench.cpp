// Time of the canonical form (with automorphism group) for a fixed set of
// 0/1 matrices: random sparse and dense ones, incidence matrices of
// projective planes and of symmetric 2-(16,6,2) designs, Hadamard-type
// matrices, matrices with huge groups (rows of ones, identities, direct sums
// of Fano planes) and Cai-Fuerer-Immerman graphs over cubic graphs.
//
// Cases marked large run only with CANON_BENCH_LARGE=1 in the environment:
// the hard families of families.h (CFI graphs over random cubic graphs,
// circular ladders and tori, Miyazaki's graphs, Latin square graphs, Steiner
// triple systems, random cubic graphs and random sparse matrices, several
// sizes and seeds each) and the matrices of Hadamard equivalence, on which a
// search may take minutes; every mode below takes the same selection.  With
// CANON_GRAPH_DIR set, the program writes every selected matrix as a
// bipartite graph (rows and columns as the two coloured vertex classes)
// into that directory, as a dreadnaut input NAME.dre and a DIMACS file
// NAME.dimacs for bliss, and exits; see canon_nauty.sh for the reference
// timing.  With CANON_FINGERPRINT set, it
// prints one line of results per matrix instead (to compare two builds).
// CANON_SEARCH_RULES=0 runs the search under the rules of the earlier
// canonical forms (canon/workspace.h), to compare the two; CANON_CLIQUES=0
// leaves out the root's vertex invariant, CANON_KEEP_LEAVES=0 the leaves
// kept to be met again, CANON_PRUNERS=0 the automorphisms kept only to
// prune, CANON_FIRST_ONLY=k sets first_only_limit (0: follow every node
// that matches only the first path) and CANON_DIVES=k the paths followed
// in search of automorphisms (the canoniser's settings of those names).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/search.h"
#include "canon/sparse_matrix.h"
#include "families.h"
#include "records/code_matrix.h"

namespace {

// The benchmark's canoniser and the matrix it canonises.
canon::Canoniser& canoniser() {
    static canon::Canoniser c;
    return c;
}
records::CodeMatrix& input() {
    static records::CodeMatrix m;
    return m;
}

using Matrix = std::vector<std::vector<uint8_t>>;

// Every case is kept by the columns of its ones: the sparse families reach
// sizes at which a byte per entry of every case at once would not fit.
families::Sparse sparse(const Matrix& a) {
    families::Sparse s;
    s.rows = static_cast<int>(a.size());
    s.cols = a.empty() ? 0 : static_cast<int>(a[0].size());
    s.ones.assign(s.rows, {});
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.cols; ++c)
            if (a[r][c] == 1) s.ones[r].push_back(c);
    return s;
}

struct Case {
    Case(std::string name_, const Matrix& a_, bool large_ = false)
        : name(std::move(name_)), a(sparse(a_)), large(large_) {}
    Case(std::string name_, families::Sparse a_, bool large_ = false, bool lists_ = false)
        : name(std::move(name_)), a(std::move(a_)), large(large_), lists(lists_) {}
    std::string name;
    families::Sparse a;
    bool large = false;  // run only with CANON_BENCH_LARGE=1
    bool lists = false;  // handed as its 1-entries (canonise_lists)
};

Matrix random_matrix(int m, int n, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution bit(density);
    Matrix a(m, std::vector<uint8_t>(n));
    for (auto& row : a)
        for (auto& v : row) v = bit(rng) ? 1 : 0;
    return a;
}

// GF(q) for q = p^k by polynomials over GF(p) modulo a fixed irreducible
// polynomial; elements are numbers 0..q-1 in base p.
struct Field {
    int p = 2, k = 1, q = 2;
    std::vector<int> add, mul;
};

Field make_field(int q) {
    Field f;
    f.q = q;
    int p = 2;
    while (q % p != 0) ++p;
    f.p = p;
    f.k = 0;
    for (int t = q; t > 1; t /= p) ++f.k;
    // Low coefficients of the monic irreducible polynomial x^k + ...
    std::vector<int> low(f.k, 0);
    if (q == 4) low = {1, 1};          // x^2 + x + 1
    if (q == 8) low = {1, 1, 0};       // x^3 + x + 1
    if (q == 9) low = {1, 0};          // x^2 + 1
    if (q == 16) low = {1, 1, 0, 0};   // x^4 + x + 1
    auto digits = [&](int x) {
        std::vector<int> d(f.k);
        for (int i = 0; i < f.k; ++i, x /= p) d[i] = x % p;
        return d;
    };
    auto number = [&](const std::vector<int>& d) {
        int x = 0;
        for (int i = f.k - 1; i >= 0; --i) x = x * p + d[i];
        return x;
    };
    f.add.assign(q * q, 0);
    f.mul.assign(q * q, 0);
    for (int x = 0; x < q; ++x)
        for (int y = 0; y < q; ++y) {
            auto a = digits(x), b = digits(y);
            std::vector<int> s(f.k);
            for (int i = 0; i < f.k; ++i) s[i] = (a[i] + b[i]) % p;
            f.add[x * q + y] = number(s);
            std::vector<int> prod(2 * f.k, 0);
            for (int i = 0; i < f.k; ++i)
                for (int j = 0; j < f.k; ++j) prod[i + j] = (prod[i + j] + a[i] * b[j]) % p;
            for (int d = 2 * f.k - 1; d >= f.k; --d) {  // x^k = -(low)
                const int c = prod[d];
                if (c == 0) continue;
                prod[d] = 0;
                for (int i = 0; i < f.k; ++i)
                    prod[d - f.k + i] = ((prod[d - f.k + i] - c * low[i]) % p + p) % p;
            }
            prod.resize(f.k);
            f.mul[x * q + y] = number(prod);
        }
    return f;
}

// Points (= lines) of PG(2, q) as normalised vectors; incidence when the
// dot product vanishes.
Matrix projective_plane(int q) {
    const Field f = make_field(q);
    std::vector<std::array<int, 3>> pts;
    for (int x = 0; x < q; ++x)
        for (int y = 0; y < q; ++y) pts.push_back({x, y, 1});
    for (int x = 0; x < q; ++x) pts.push_back({x, 1, 0});
    pts.push_back({1, 0, 0});
    const int v = static_cast<int>(pts.size());
    Matrix a(v, std::vector<uint8_t>(v));
    for (int l = 0; l < v; ++l)
        for (int t = 0; t < v; ++t) {
            int d = 0;
            for (int i = 0; i < 3; ++i) d = f.add[d * q + f.mul[pts[l][i] * q + pts[t][i]]];
            a[l][t] = d == 0 ? 1 : 0;
        }
    return a;
}

// Development of a difference set D in a group of order 16 given by its
// addition table.
Matrix develop(const std::vector<int>& addtab, int order, const std::vector<int>& d) {
    Matrix a(order, std::vector<uint8_t>(order, 0));
    for (int g = 0; g < order; ++g)
        for (int x : d) a[g][addtab[g * order + x]] = 1;
    return a;
}

std::vector<Matrix> designs_16_6_2() {
    std::vector<Matrix> out;
    // Z4 x Z4, element 4a + b.
    std::vector<int> z4(256), z2(256);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            z4[x * 16 + y] = 4 * ((x / 4 + y / 4) % 4) + (x % 4 + y % 4) % 4;
            z2[x * 16 + y] = x ^ y;
        }
    // (A\0) x 0 together with 0 x (A\0).
    out.push_back(develop(z4, 16, {1, 2, 3, 4, 8, 12}));
    out.push_back(develop(z2, 16, {1, 2, 3, 4, 8, 12}));
    // Z2^4: the support of the bent function x1 x2 + x3 x4.
    std::vector<int> bent;
    for (int x = 0; x < 16; ++x)
        if ((((x & 1) & ((x >> 1) & 1)) ^ (((x >> 2) & 1) & ((x >> 3) & 1))) == 1) bent.push_back(x);
    out.push_back(develop(z2, 16, bent));
    return out;
}

// Sylvester Hadamard matrix of order 2^k with entries 1 -> 1, -1 -> 0.
Matrix sylvester(int order) {
    Matrix a(order, std::vector<uint8_t>(order));
    for (int i = 0; i < order; ++i)
        for (int j = 0; j < order; ++j) a[i][j] = __builtin_popcount(i & j) % 2 == 0 ? 1 : 0;
    return a;
}

// Paley: for a prime p = 3 mod 4, entry 1 when j - i is a non-zero square.
Matrix paley(int p) {
    std::vector<int> square(p, 0);
    for (int x = 1; x < p; ++x) square[x * x % p] = 1;
    Matrix a(p, std::vector<uint8_t>(p));
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) a[i][j] = static_cast<uint8_t>(square[((j - i) % p + p) % p]);
    return a;
}

// The 759 octads of the extended binary Golay code (cyclic code of length 23
// with generator x^11+x^10+x^6+x^5+x^4+x^2+1, extended by a parity bit) as
// rows over the 24 coordinates: the Steiner system S(5,8,24).
Matrix golay_octads() {
    const uint32_t gen = (1u << 11) | (1u << 10) | (1u << 6) | (1u << 5) | (1u << 4) | (1u << 2) | 1u;
    Matrix a;
    for (uint32_t msg = 0; msg < 4096; ++msg) {
        uint32_t word = 0;
        for (int i = 0; i < 12; ++i)
            if ((msg >> i) & 1u) word ^= gen << i;
        const int w = __builtin_popcount(word);
        const uint32_t ext = word | (static_cast<uint32_t>(w & 1) << 23);
        if (__builtin_popcount(ext) != 8) continue;
        std::vector<uint8_t> row(24);
        for (int c = 0; c < 24; ++c) row[c] = (ext >> c) & 1u;
        a.push_back(row);
    }
    return a;
}

// All k-subsets of n points as rows.
Matrix subsets(int n, int k) {
    Matrix a;
    for (uint32_t s = 0; s < (1u << n); ++s)
        if (__builtin_popcount(s) == k) {
            std::vector<uint8_t> row(n);
            for (int c = 0; c < n; ++c) row[c] = (s >> c) & 1u;
            a.push_back(row);
        }
    return a;
}

// Matrices with huge groups: a row of n ones (the symmetric group on the
// columns), the n x n identity, and the direct sum of k copies of the Fano
// plane's incidence matrix (group order 168^k k!).
Matrix all_ones(int m, int n) { return Matrix(m, std::vector<uint8_t>(n, 1)); }

Matrix identity(int n) {
    Matrix a(n, std::vector<uint8_t>(n, 0));
    for (int i = 0; i < n; ++i) a[i][i] = 1;
    return a;
}

// Rows of ones and identities with more columns than this are large cases.
constexpr int LARGE_N = 1000;

// a with a row of ones added: one piece without equal columns, so that the
// search itself meets the group of a (the identity's: the symmetric group).
Matrix joined(Matrix a) {
    a.emplace_back(a[0].size(), 1);
    return a;
}

Matrix fano_sum(int k) {
    const Matrix f = projective_plane(2);
    Matrix a(7 * k, std::vector<uint8_t>(7 * k, 0));
    for (int b = 0; b < k; ++b)
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) a[7 * b + i][7 * b + j] = f[i][j];
    return a;
}

// CANON_SEEDS=k draws the random members of the hard families from seeds
// k+1, k+2, ... instead of 1, 2, ...: fresh members, to check that a gain is
// not one of the benchmark's seeds.
uint32_t seed_base() {
    const char* s = std::getenv("CANON_SEEDS");
    return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : 0u;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    const uint32_t b = seed_base();
    for (int n : {20, 50, 100, 200, 400}) {
        out.push_back({"random_sparse_" + std::to_string(n), random_matrix(n, n, 0.1, 11u + n)});
        out.push_back({"random_dense_" + std::to_string(n), random_matrix(n, n, 0.5, 17u + n)});
    }
    for (int q : {2, 3, 4, 5, 7, 8, 9, 11, 13, 16}) out.push_back({"plane_" + std::to_string(q), projective_plane(q)});
    const auto d = designs_16_6_2();
    for (size_t i = 0; i < d.size(); ++i) out.push_back({"design_16_6_2_" + std::to_string(i + 1), d[i]});
    for (int n : {16, 32, 64, 128}) out.push_back({"sylvester_" + std::to_string(n), sylvester(n)});
    for (int p : {43, 103, 199}) out.push_back({"paley_" + std::to_string(p), paley(p)});
    out.push_back({"had_paley_44", families::hadamard_incidence(families::paley_hadamard(43))});
    out.push_back({"had_sylvester_32", families::hadamard_incidence(families::sylvester_hadamard(5))});
    out.push_back({"golay_octads", golay_octads()});
    out.push_back({"subsets_16_3", subsets(16, 3)});
    for (int k : {3, 10, 30}) out.push_back({"fano_sum_" + std::to_string(k), fano_sum(k)});
    for (int n : {50, 100, 200, 400, 1000}) {
        out.push_back({"ones_1x" + std::to_string(n), all_ones(1, n), n > LARGE_N});
        out.push_back({"identity_" + std::to_string(n), identity(n), n > LARGE_N});
    }
    for (int n : {200, 1000}) out.push_back({"identity_joined_" + std::to_string(n), joined(identity(n))});
    out.push_back({"fano_sum_30_joined", joined(fano_sum(30))});
    for (int v : {20, 40, 60, 80}) {
        out.push_back({"cfi_prism_" + std::to_string(v), families::cfi(families::prism(v / 2), false)});
        out.push_back(
            {"cfi_cubic_" + std::to_string(v), families::cfi(families::random_regular(v, 3, 23u + v), false)});
    }
    // Families on which searches are known to struggle, at several sizes
    // and seeds (families.h); large, since ours may still take minutes.
    for (int v : {120, 160, 200})
        for (uint32_t seed : {b + 1u, b + 2u, b + 3u})
            out.push_back({"cfi_cubic_" + std::to_string(v) + "_s" + std::to_string(seed),
                           families::cfi(families::random_regular(v, 3, 1000u * seed + v), false), true});
    for (int v : {200, 400})
        out.push_back({"cfi_prism_" + std::to_string(v), families::cfi(families::prism(v / 2), false), true});
    for (int k : {4, 6, 8, 10, 14})
        out.push_back({"cfi_torus_" + std::to_string(k), families::cfi(families::torus_grid(k), false), true});
    // Miyazaki's graphs (the compact CFI graph over a ring of k rungs), in
    // their construction's order and renumbered at random.
    for (int k : {10, 20, 40, 80, 160}) {
        const families::Sparse a = families::cfi_compact(families::prism(k), false);
        out.push_back({"miyazaki_" + std::to_string(k), a, true});
        for (uint32_t seed : {b + 1u, b + 2u})
            out.push_back({"miyazaki_" + std::to_string(k) + "_s" + std::to_string(seed), families::relabel(a, seed),
                           true});
    }
    for (int n : {10, 15, 20, 25, 30, 40})
        for (uint32_t seed : {b + 1u, b + 2u})
            out.push_back({"latin_" + std::to_string(n) + "_s" + std::to_string(seed),
                           families::adjacency(families::latin_square_graph(families::random_square(n, seed))),
                           true});
    for (int n : {11, 23})
        out.push_back({"latin_cyclic_" + std::to_string(n),
                       families::adjacency(families::latin_square_graph(families::cyclic_square(n))), true});
    for (int v : {31, 63, 127})
        for (uint32_t seed : {b + 1u, b + 2u})
            out.push_back({"sts_random_" + std::to_string(v) + "_s" + std::to_string(seed),
                           families::steiner_random(v, seed), true});
    for (int v : {63, 129, 243}) out.push_back({"sts_bose_" + std::to_string(v), families::steiner_bose(v), true});
    // Hadamard equivalence (rows and columns with their negatives): Paley's
    // and Sylvester's matrices, and Kronecker products of Paley's with
    // Paley's and Sylvester's, whose refinement splits little for several
    // levels; the products renumbered at random (the order of their
    // construction changes the search's course).
    for (int p : {103, 199, 251})
        out.push_back({"had_paley_" + std::to_string(p + 1),
                       families::hadamard_incidence(families::paley_hadamard(p)), true});
    out.push_back({"had_sylvester_128", families::hadamard_incidence(families::sylvester_hadamard(7)), true});
    const families::Signs h24 = families::paley_hadamard(23), h12 = families::paley_hadamard(11);
    const std::vector<std::pair<std::string, families::Signs>> products = {
        {"24x4", families::kronecker(h24, families::sylvester_hadamard(2))},
        {"24x8", families::kronecker(h24, families::sylvester_hadamard(3))},
        {"12x12", families::kronecker(h12, h12)},
        {"24x12", families::kronecker(h24, h12)},
        {"24x24", families::kronecker(h24, h24)},
    };
    for (const auto& [name, h] : products) {
        const families::Sparse a = families::hadamard_incidence(h);
        for (uint32_t seed : {b + 1u, b + 2u})
            out.push_back({"had_" + name + "_s" + std::to_string(seed), families::relabel(a, seed), true});
    }
    // The rigid sparse families by their 1-entries, from 1,000 to 100,000
    // vertices of one class: at the largest sizes a table of every entry
    // would take gigabytes.
    for (int v : {1000, 3000, 10000, 30000, 100000})
        for (uint32_t seed : {b + 1u, b + 2u})
            out.push_back({"regular3_" + std::to_string(v) + "_s" + std::to_string(seed),
                           families::incidence(families::random_regular(v, 3, seed)), true, true});
    for (int n : {1000, 3000, 10000, 30000, 100000})
        for (uint32_t seed : {b + 1u, b + 2u})
            out.push_back({"sparse3_" + std::to_string(n) + "_s" + std::to_string(seed),
                           families::random_sparse(n, n, 3, seed), true, true});
    return out;
}

// The cases to run: all of them with CANON_BENCH_LARGE=1, else those not
// marked large.
std::vector<Case> selected_cases() {
    const char* large = std::getenv("CANON_BENCH_LARGE");
    const bool all = large != nullptr && std::string(large) == "1";
    std::vector<Case> out;
    for (auto& c : cases())
        if (all || !c.large) out.push_back(std::move(c));
    return out;
}

canon::SparseMatrix& input_lists() {
    static canon::SparseMatrix a;
    return a;
}

void load_lists(const families::Sparse& a) { canon::assign_rows(input_lists(), a.cols, a.ones, 1); }

void load(const families::Sparse& a) {
    input() = records::make_code_matrix(input(), a.rows, a.cols, 2);
    for (int r = 1; r <= a.rows; ++r) {
        uint8_t* row = input().a[r];
        std::fill(row + 1, row + 1 + a.cols, uint8_t{0});
        for (int c : a.ones[r - 1]) row[c + 1] = 1;
    }
}

void canonise(benchmark::State& state, const Case* c) {
    if (c->lists)
        load_lists(c->a);
    else
        load(c->a);
    canon::CanonResult r;
    for (auto _ : state) {
        r = c->lists ? canon::canonise_lists(canoniser(), input_lists(), nullptr)
                     : canon::canonise(canoniser(), input(), nullptr);
        benchmark::DoNotOptimize(r.hash);
    }
    // From the exact decimal order: the 64-bit one wraps for large groups
    // (inf when the order is beyond a double).
    state.counters["autord"] = std::strtod(r.order_text, nullptr);
    state.counters["ngen"] = r.ngen;
}

// Bipartite graph: rows 0..m-1, columns m..m+n-1, one colour class each.
void write_dreadnaut(const std::string& dir, const Case& c) {
    const std::string path = dir + "/" + c.name + ".dre";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    const int m = c.a.rows;
    const int n = c.a.cols;
    std::fprintf(f, "n=%d $=0 g\n", m + n);
    for (int r = 0; r < m; ++r) {
        std::fprintf(f, "%d:", r);
        for (int j : c.a.ones[r]) std::fprintf(f, " %d", m + j);
        std::fprintf(f, ";\n");
    }
    std::fprintf(f, ".\nf=[0:%d|%d:%d] c -a -m\n", m - 1, m, m + n - 1);
    std::fclose(f);
}

// The same graph in DIMACS form for bliss: vertices 1..m are the rows
// (colour 0), m+1..m+n the columns (colour 1).  Every vertex has its colour
// line, so that canon_nauty.sh can give each vertex a colour of its own in a
// copy of the same length.
void write_dimacs(const std::string& dir, const Case& c) {
    const std::string path = dir + "/" + c.name + ".dimacs";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    const int m = c.a.rows;
    const int n = c.a.cols;
    int edges = 0;
    for (const auto& row : c.a.ones) edges += static_cast<int>(row.size());
    std::fprintf(f, "p edge %d %d\n", m + n, edges);
    for (int r = 0; r < m; ++r) std::fprintf(f, "n %d 0\n", r + 1);
    for (int j = 0; j < n; ++j) std::fprintf(f, "n %d 1\n", m + 1 + j);
    for (int r = 0; r < m; ++r)
        for (int j : c.a.ones[r]) std::fprintf(f, "e %d %d\n", r + 1, m + 1 + j);
    std::fclose(f);
}

}  // namespace

// One line of results per matrix, to compare builds: canhash, the group order
// (as text), a checksum of the canonical matrix, of the canonical orders
// together with the order factors, and of the generators.
void print_fingerprints(const std::vector<Case>& all) {
    for (const auto& c : all) {
        canon::CanonResult r;
        uint64_t hm = 1469598103934665603ull, ho = hm, hg = hm;
        auto mix = [](uint64_t& h, int32_t v) { h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull; };
        if (c.lists) {
            // The canonical matrix by the sorted positions of each row's
            // 1-entries.
            load_lists(c.a);
            const canon::SparseMatrix& a = input_lists();
            r = canon::canonise_lists(canoniser(), a, nullptr);
            std::vector<int32_t> pos(static_cast<std::size_t>(a.n) + 1), row;
            for (int j = 1; j <= a.n; ++j) pos[r.colorder[j]] = j;
            for (int i = 1; i <= a.m; ++i) {
                row.clear();
                for (int k = a.rowstart[r.roworder[i] - 1]; k < a.rowstart[r.roworder[i]]; ++k)
                    row.push_back(pos[a.cols[k]]);
                std::sort(row.begin(), row.end());
                mix(hm, -1);
                for (int32_t p : row) mix(hm, p);
            }
        } else {
            load(c.a);
            r = canon::canonise(canoniser(), input(), nullptr);
            for (int i = 1; i <= input().m; ++i)
                for (int j = 1; j <= input().n; ++j) mix(hm, input().a[r.roworder[i]][r.colorder[j]]);
        }
        for (int g = 1; g <= r.ngen; ++g) {
            for (int j = 1; j <= r.n; ++j) mix(hg, r.gencol[g][j]);
            for (int i = 1; i <= r.m; ++i) mix(hg, r.genrow[g][i]);
        }
        for (int j = 1; j <= r.n; ++j) mix(ho, r.colorder[j]);
        for (int i = 1; i <= r.m; ++i) mix(ho, r.roworder[i]);
        for (int i = 1; i <= r.nfactors; ++i) mix(ho, r.factors[i]);
        std::printf("%-22s canhash %u order %s matrix %016llx orders %016llx ngen %d gens %016llx\n",
                    c.name.c_str(), r.hash, r.order_text, static_cast<unsigned long long>(hm),
                    static_cast<unsigned long long>(ho), r.ngen, static_cast<unsigned long long>(hg));
        std::fflush(stdout);
    }
}

int main(int argc, char** argv) {
    if (const char* rules = std::getenv("CANON_SEARCH_RULES")) canoniser().rules = std::atoi(rules);
    if (const char* cliques = std::getenv("CANON_CLIQUES")) canoniser().clique_invariant = std::atoi(cliques);
    if (const char* keep = std::getenv("CANON_KEEP_LEAVES")) canoniser().keep_leaves = std::atoi(keep);
    if (const char* dives = std::getenv("CANON_DIVES")) canoniser().dives = std::atoi(dives);
    if (const char* pruners = std::getenv("CANON_PRUNERS")) canoniser().keep_pruners = std::atoi(pruners);
    if (const char* first = std::getenv("CANON_FIRST_ONLY")) canoniser().first_only_limit = std::atoi(first);
    static const std::vector<Case> all = selected_cases();
    if (std::getenv("CANON_FINGERPRINT") != nullptr) {
        print_fingerprints(all);
        return 0;
    }
    if (const char* dir = std::getenv("CANON_GRAPH_DIR")) {
        for (const auto& c : all) {
            write_dreadnaut(dir, c);
            write_dimacs(dir, c);
        }
        return 0;
    }
    // A case slower than the minimum time runs once.
    for (const auto& c : all)
        benchmark::RegisterBenchmark(("canonical_form/" + c.name).c_str(), canonise, &c)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
