/*
 * Turns small combinatorial objects into sparse 0/1 matrices. Graphs pass through incidence,
 * adjacency, cfi or cfi_compact to become matrices; Latin squares first become graphs through
 * latin_square_graph, and sign matrices end in hadamard_incidence. The triple systems and
 * random_sparse build their matrices directly, and relabel can scramble the result of either path.
 * No state is kept between calls: a seeded function starts its own std::mt19937, so the number and
 * order of its draws decide what comes out, and an added or removed draw changes the later ones.
 */
#include "families.h"

#include <algorithm>
#include <random>
#include <utility>

namespace families {

Sparse incidence(const Graph& g) {
    Sparse a;
    a.rows = static_cast<int>(g.edges.size());
    a.cols = g.v;
    // Smaller endpoint first, since an edge may be stored as {4, 0} and a row of Sparse must be
    // increasing.
    for (const auto& e : g.edges) a.ones.push_back({std::min(e[0], e[1]), std::max(e[0], e[1])});
    return a;
}

Sparse adjacency(const Graph& g) {
    Sparse a;
    a.rows = a.cols = g.v;
    a.ones.assign(g.v, {});
    for (const auto& e : g.edges) {
        a.ones[e[0]].push_back(e[1]);
        a.ones[e[1]].push_back(e[0]);
    }
    // Neighbours arrive in edge-list order, so the rows are sorted only once all edges are in.
    for (auto& r : a.ones) std::sort(r.begin(), r.end());
    return a;
}

Graph prism(int k) {
    Graph g;
    g.v = 2 * k;
    // Needs k >= 3: with k = 2 the steps i = 0 and i = 1 would add {0, 1} and {1, 0}, the same
    // edge twice.
    for (int i = 0; i < k; ++i) {
        g.edges.push_back({i, (i + 1) % k});
        g.edges.push_back({k + i, k + (i + 1) % k});
        g.edges.push_back({i, k + i});
    }
    return g;
}

Graph petersen() {
    Graph g;
    g.v = 10;
    for (int i = 0; i < 5; ++i) {
        g.edges.push_back({i, (i + 1) % 5});
        g.edges.push_back({5 + i, 5 + (i + 2) % 5});
        g.edges.push_back({i, 5 + i});
    }
    return g;
}

Graph torus_grid(int k) {
    Graph g;
    g.v = k * k;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            // Each vertex adds only its right and lower neighbour, so an edge is listed once, 2
            // k^2 in total. With k = 3, vertex 2 wraps to 0 on the right and goes down to 5.
            g.edges.push_back({i * k + j, i * k + (j + 1) % k});
            g.edges.push_back({i * k + j, ((i + 1) % k) * k + j});
        }
    return g;
}

Graph random_regular(int v, int d, uint32_t seed) {
    std::mt19937 rng(seed);
    const int halves = v * d;
    // Each failed attempt continues the same rng stream, so the next pairing differs. The loop
    // ends only if a fitting graph exists; v = 4, d = 1 has no connected one and would never
    // return.
    for (;;) {
        std::vector<int> half(halves);
        for (int i = 0; i < halves; ++i) half[i] = i / d;
        // Fisher-Yates written out on raw rng() output, which the standard fixes for mt19937, so
        // the shuffled order depends on the seed alone.
        for (int i = halves - 1; i > 0; --i) std::swap(half[i], half[rng() % static_cast<unsigned>(i + 1)]);
        Graph g;
        g.v = v;
        std::vector<std::vector<int>> adj(v);
        bool simple = true;
        for (int i = 0; i + 1 < halves && simple; i += 2) {
            const int x = half[i], y = half[i + 1];
            // The lookup must precede the two pushes below, or each edge would be found as its own
            // duplicate. A bad pair is still stored, but the whole attempt is then dropped.
            if (x == y || std::find(adj[x].begin(), adj[x].end(), y) != adj[x].end()) simple = false;
            adj[x].push_back(y);
            adj[y].push_back(x);
            g.edges.push_back({x, y});
        }
        if (!simple) continue;
        // Depth-first search from vertex 0; marking a vertex when it is pushed keeps it from being
        // counted twice.
        std::vector<int> stack{0}, seen(v, 0);
        seen[0] = 1;
        int reached = 1;
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            for (int y : adj[x])
                if (seen[y] == 0) {
                    seen[y] = 1;
                    ++reached;
                    stack.push_back(y);
                }
        }
        if (reached == v) return g;
    }
}

Sparse cfi(const Graph& g, bool twisted) {
    std::vector<std::vector<int>> inc(g.v);
    // Going through the edges by index leaves each inc[x] increasing, which fixes the slot numbers
    // t used below.
    for (int e = 0; e < static_cast<int>(g.edges.size()); ++e)
        for (int x : g.edges[e]) inc[x].push_back(e);
    // The vertices of base vertex x from first[x]: its middles, then its ends.
    std::vector<int> first(g.v + 1, 0);
    for (int x = 0; x < g.v; ++x) {
        const int d = static_cast<int>(inc[x].size());
        // 2^(d-1) middles plus 2d ends: a vertex of degree 3 takes 4 + 6 = 10 numbers. An isolated
        // vertex keeps one middle, for its empty set, and the guard avoids a shift by -1.
        first[x + 1] = first[x] + (1 << (d > 0 ? d - 1 : 0)) + 2 * d;
    }
    auto end = [&](int x, int t, int b) { return first[x] + (1 << (inc[x].size() - 1)) + 2 * t + b; };
    auto slot = [&](int x, int e) {
        return static_cast<int>(std::find(inc[x].begin(), inc[x].end(), e) - inc[x].begin());
    };
    Sparse a;
    a.cols = first[g.v];
    auto join = [&](int x, int y) { a.ones.push_back({std::min(x, y), std::max(x, y)}); };
    for (int x = 0; x < g.v; ++x) {
        const int d = static_cast<int>(inc[x].size());
        int s = 0;
        for (int set = 0; set < (1 << d); ++set) {
            // Odd subsets are skipped without advancing s, so middles stay densely numbered. For d
            // = 3 the sets 0, 3, 5, 6 become s = 0, 1, 2, 3.
            if (__builtin_popcount(static_cast<unsigned>(set)) % 2 != 0) continue;
            for (int t = 0; t < d; ++t) join(first[x] + s, end(x, t, (set >> t) & 1));
            ++s;
        }
    }
    for (int e = 0; e < static_cast<int>(g.edges.size()); ++e) {
        const int x = g.edges[e][0], y = g.edges[e][1];
        const int flip = twisted && e == 0 ? 1 : 0;
        // The same edge usually has different slots at x and y, hence two lookups. With flip = 1
        // the joins are 0 to 1 and 1 to 0.
        for (int b = 0; b < 2; ++b) join(end(x, slot(x, e), b), end(y, slot(y, e), b ^ flip));
    }
    a.rows = static_cast<int>(a.ones.size());
    return a;
}

Sparse cfi_compact(const Graph& g, bool twisted) {
    std::vector<std::vector<int>> inc(g.v);
    for (int e = 0; e < static_cast<int>(g.edges.size()); ++e)
        for (int x : g.edges[e]) inc[x].push_back(e);
    Sparse a;
    a.rows = 2 * static_cast<int>(g.edges.size());
    a.ones.assign(a.rows, {});
    int col = 0;
    for (int x = 0; x < g.v; ++x) {
        const int d = static_cast<int>(inc[x].size());
        for (int set = 0; set < (1 << d); ++set) {
            if (__builtin_popcount(static_cast<unsigned>(set)) % 2 != 0) continue;
            for (int t = 0; t < d; ++t) {
                const int e = inc[x][t];
                // The flip applies at one endpoint only; at both it would merely swap the two rows
                // of edge 0 and leave an untwisted matrix.
                const int flip = twisted && e == 0 && x == g.edges[0][1] ? 1 : 0;
                // Columns are visited in increasing order and a middle meets each edge once, so
                // rows come out sorted without duplicates.
                a.ones[2 * e + (((set >> t) & 1) ^ flip)].push_back(col);
            }
            ++col;
        }
    }
    a.cols = col;
    return a;
}

Square cyclic_square(int n) {
    Square l(n, std::vector<int>(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) l[r][c] = (r + c) % n;
    return l;
}

Square random_square(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    // The incidence cube: at(r, c, s) is 1 where cell (r, c) holds symbol
    // s; an improper square has one entry -1 and lines with two 1s.
    std::vector<int8_t> cube(static_cast<size_t>(n) * n * n, 0);
    auto at = [&](int r, int c, int s) -> int8_t& { return cube[(static_cast<size_t>(r) * n + c) * n + s]; };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) at(r, c, (r + c) % n) = 1;
    auto pick = [&](int count) { return static_cast<int>(rng() % static_cast<unsigned>(count)); };
    // One of the (one or two) positions along a line that hold a 1.
    auto one_of = [&](auto&& value) {
        // The rng is drawn from only when the line holds two 1s, so a forced choice uses up no
        // random number.
        int found[2] = {-1, -1}, k = 0;
        for (int i = 0; i < n && k < 2; ++i)
            if (value(i) == 1) found[k++] = i;
        return k == 2 ? found[pick(2)] : found[0];
    };
    bool proper = true;
    int ir = 0, ic = 0, is = 0;  // the -1 of an improper square
    const long steps = static_cast<long>(n) * n * n;
    // The second condition carries the walk past n^3 steps until no -1 is left, so that each cell
    // has exactly one symbol when the square is read out.
    for (long step = 0; step < steps || !proper; ++step) {
        int r, c, s;
        if (proper) {
            // Needs n >= 2: for n = 1 the single entry is 1 and no zero could be drawn.
            do {
                r = pick(n);
                c = pick(n);
                s = pick(n);
            } while (at(r, c, s) != 0);
        } else {
            r = ir;
            c = ic;
            s = is;
        }
        const int r1 = one_of([&](int i) { return at(i, c, s); });
        const int c1 = one_of([&](int i) { return at(r, i, s); });
        const int s1 = one_of([&](int i) { return at(r, c, i); });
        // Each line touched gains one and loses one, so its sum stays 1. Only (r1, c1, s1) can
        // drop to -1. From the cyclic square with n = 3, raising (0, 0, 1) gives r1 = 1, c1 = 1,
        // s1 = 0; cell (1, 1) holds 2, so entry (1, 1, 0) goes from 0 to -1 and the next step
        // starts there.
        ++at(r, c, s);
        ++at(r, c1, s1);
        ++at(r1, c, s1);
        ++at(r1, c1, s);
        --at(r, c, s1);
        --at(r, c1, s);
        --at(r1, c, s);
        --at(r1, c1, s1);
        proper = at(r1, c1, s1) != -1;
        if (!proper) {
            ir = r1;
            ic = c1;
            is = s1;
        }
    }
    Square l(n, std::vector<int>(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int s = 0; s < n; ++s)
                if (at(r, c, s) == 1) l[r][c] = s;
    return l;
}

Graph latin_square_graph(const Square& l) {
    const int n = static_cast<int>(l.size());
    Graph g;
    g.v = n * n;
    for (int a = 0; a < n * n; ++a)
        for (int b = a + 1; b < n * n; ++b) {
            const int ra = a / n, ca = a % n, rb = b / n, cb = b % n;
            if (ra == rb || ca == cb || l[ra][ca] == l[rb][cb]) g.edges.push_back({a, b});
        }
    return g;
}

Sparse steiner_bose(int v) {
    const int m = v / 3;  // odd
    // For m = 5 this is 3, and 2 * 3 = 6 = 1 mod 5; x = 1, y = 2 then give 3 * 3 % 5 = 4, whose
    // double is 3 = x + y mod 5.
    const int half = (m + 1) / 2;  // the inverse of 2 modulo m
    auto point = [&](int x, int i) { return x + m * i; };
    Sparse a;
    a.cols = v;
    auto block = [&](int x, int y, int z) {
        std::vector<int> b{x, y, z};
        std::sort(b.begin(), b.end());
        a.ones.push_back(b);
    };
    for (int x = 0; x < m; ++x) block(point(x, 0), point(x, 1), point(x, 2));
    // Pairs within one level i get their third point in the next level. For v = 9 this adds 9
    // blocks to the 3 above, the 12 that 9 * 8 / 6 requires.
    for (int x = 0; x < m; ++x)
        for (int y = x + 1; y < m; ++y)
            for (int i = 0; i < 3; ++i) block(point(x, i), point(y, i), point((x + y) * half % m, (i + 1) % 3));
    a.rows = static_cast<int>(a.ones.size());
    return a;
}

Sparse steiner_random(int v, uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int count) { return static_cast<int>(rng() % static_cast<unsigned>(count)); };
    // third[x * v + y]: the third point of the block on {x, y}, -1 if none.
    std::vector<int> third(static_cast<size_t>(v) * v, -1);
    std::vector<int> missing(v, v - 1);  // pairs of each point not yet in a block
    auto set = [&](int x, int y, int z) {
        third[x * v + y] = third[y * v + x] = z;
    };
    auto add = [&](int x, int y, int z, int sign) {
        if (sign > 0) {
            set(x, y, z);
            set(x, z, y);
            set(y, z, x);
        } else {
            set(x, y, -1);
            set(x, z, -1);
            set(y, z, -1);
        }
        // A block covers two pairs at each of its points. As v - 1 is even, missing stays even, so
        // a nonzero count means at least two live partners to draw from.
        missing[x] -= 2 * sign;
        missing[y] -= 2 * sign;
        missing[z] -= 2 * sign;
    };
    const long blocks = static_cast<long>(v) * (v - 1) / 6;
    long have = 0;
    std::vector<int> live;
    while (have < blocks) {
        // A point with a pair not yet in a block, and two such pairs of it.
        int x;
        do x = pick(v);
        while (missing[x] == 0);
        live.clear();
        for (int y = 0; y < v; ++y)
            if (y != x && third[x * v + y] < 0) live.push_back(y);
        const int i = pick(static_cast<int>(live.size()));
        int j = pick(static_cast<int>(live.size()) - 1);
        // Skips over i so that y and z differ: with four live points and i = 1, draws 0, 1, 2
        // become 0, 2, 3.
        if (j >= i) ++j;
        const int y = live[i], z = live[j];
        const int w = third[y * v + z];
        if (w < 0) {
            ++have;
        } else {
            // Must come before the add below, since removal clears the entry of {y, z} that the
            // new block fills. One block replaces another here, so have is unchanged.
            add(y, z, w, -1);  // the block on {y, z} gives way
        }
        add(x, y, z, 1);
    }
    Sparse a;
    a.cols = v;
    for (int x = 0; x < v; ++x)
        for (int y = x + 1; y < v; ++y) {
            const int z = third[x * v + y];
            // Each block is met from its three pairs; z > y keeps only the pair of its two
            // smallest points, so it is listed once and in order.
            if (z > y) a.ones.push_back({x, y, z});
        }
    a.rows = static_cast<int>(a.ones.size());
    return a;
}

Sparse random_sparse(int m, int n, int per_row, uint32_t seed) {
    std::mt19937 rng(seed);
    Sparse a;
    a.rows = m;
    a.cols = n;
    a.ones.assign(m, {});
    for (auto& row : a.ones) {
        // Repeated columns are redrawn, so per_row must not exceed n or the loop cannot end.
        while (static_cast<int>(row.size()) < per_row) {
            const int c = static_cast<int>(rng() % static_cast<unsigned>(n));
            if (std::find(row.begin(), row.end(), c) == row.end()) row.push_back(c);
        }
        std::sort(row.begin(), row.end());
    }
    return a;
}

Sparse relabel(const Sparse& a, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int> row(a.rows), col(a.cols);
    for (int i = 0; i < a.rows; ++i) row[i] = i;
    for (int j = 0; j < a.cols; ++j) col[j] = j;
    std::shuffle(row.begin(), row.end(), rng);
    std::shuffle(col.begin(), col.end(), rng);
    Sparse b;
    b.rows = a.rows;
    b.cols = a.cols;
    b.ones.assign(a.rows, {});
    for (int i = 0; i < a.rows; ++i) {
        // Row i moves to row[i] and column c to col[c]; renaming breaks the increasing order,
        // hence the sort.
        std::vector<int>& r = b.ones[row[i]];
        for (int c : a.ones[i]) r.push_back(col[c]);
        std::sort(r.begin(), r.end());
    }
    return b;
}

Signs paley_hadamard(int p) {
    std::vector<int> chi(p, -1);
    chi[0] = 0;
    // Marks the nonzero squares; the rest keep -1. For p = 7 these are 1, 2 and 4.
    for (int x = 1; x < p; ++x) chi[x * x % p] = 1;
    const int n = p + 1;
    Signs h(n, std::vector<int>(n, 0));
    for (int j = 1; j < n; ++j) {
        h[0][j] = 1;
        h[j][0] = -1;
    }
    // % keeps the sign of a negative difference, so p is added: i = 3, j = 1, p = 7 gives -2, then
    // 5.
    for (int i = 1; i < n; ++i)
        for (int j = 1; j < n; ++j) h[i][j] = chi[((j - i) % p + p) % p];
    // The diagonal is still 0 here, from the initial fill and chi[0], so adding 1 makes it +1 and
    // leaves no zero entry.
    for (int i = 0; i < n; ++i) h[i][i] += 1;
    return h;
}

Signs sylvester_hadamard(int k) {
    const int n = 1 << k;
    Signs h(n, std::vector<int>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) h[i][j] = __builtin_popcount(static_cast<unsigned>(i & j)) % 2 == 0 ? 1 : -1;
    return h;
}

Signs kronecker(const Signs& a, const Signs& b) {
    const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    Signs h(na * nb, std::vector<int>(na * nb));
    // Entry (i, j) of a scales a whole copy of b. With nb = 2, i = 1, k = 0 lands in row 2.
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < na; ++j)
            for (int k = 0; k < nb; ++k)
                for (int l = 0; l < nb; ++l) h[i * nb + k][j * nb + l] = a[i][j] * b[k][l];
    return h;
}

Sparse hadamard_incidence(const Signs& h) {
    const int n = static_cast<int>(h.size());
    Sparse a;
    a.rows = a.cols = 2 * n;
    a.ones.assign(2 * n, {});
    // Index 0 stands for sign +1 and 1 for -1, so s ^ t is 0 when the signs agree. For each j
    // exactly one t matches, giving n ones per row in increasing order; an entry -1 with s = 0
    // picks t = 1.
    for (int i = 0; i < n; ++i)
        for (int s = 0; s < 2; ++s)
            for (int j = 0; j < n; ++j)
                for (int t = 0; t < 2; ++t)
                    if (((s ^ t) == 0 ? h[i][j] : -h[i][j]) == 1) a.ones[2 * i + s].push_back(2 * j + t);
    return a;
}

}  // namespace families
