#include "canon/vertex_invariant.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "canon/packed.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

namespace canon {

namespace {

// Work limits (in 64-bit word operations and words held) for one cell:
// the pairs' meetings, the graph, and the triangles and cliques counted
// in it.  Every limit is a function of the cell's counts alone, so that
// equivalent matrices split alike.
constexpr int64_t CLIQUE_PAIR_BUDGET = int64_t{1} << 28;
constexpr int64_t CLIQUE_HELD_WORDS = int64_t{1} << 24;
constexpr int64_t CLIQUE_COUNT_BUDGET = int64_t{1} << 30;

using Value = CliqueValue;

// The bits of x at the set places of m, packed into the low bits in their
// order (BMI2's parallel extract where the machine has it).
inline uint64_t compress(uint64_t x, uint64_t m) {
#if defined(__BMI2__)
    return _pext_u64(x, m);
#else
    uint64_t out = 0;
    int32_t k = 0;
    for (; m != 0; m &= m - 1, ++k)
        if (x & m & (0 - m)) out |= uint64_t{1} << k;
    return out;
#endif
}

struct SideView {
    const int32_t* adj;     // the other side's elements of element x:
    const int32_t* adjat;   // adj[adjat[x] .. adjat[x+1])
    const int32_t* oadj;    // this side's elements of the other side's y:
    const int32_t* oadjat;  // oadj[oadjat[y] .. oadjat[y+1])
    int32_t n;              // this side's size
    int32_t other;          // the other side's size
};

// Every pair i < j of the cell's elements (positions in the cell) that
// meet, with the size of the meeting, by one of two ways that give the
// same: bit sets of the elements' entries (every pair, 0 included) or
// walks through the other side's lists (only the pairs that meet in 1 or
// more).  The calls come in no fixed order.
template <typename F>
void meeting_pairs(CliqueWork& cw, const int32_t* elem, int32_t s, const SideView& v, bool lists, F f) {
    if (!lists) {
        const int64_t w = (static_cast<int64_t>(v.other) + 63) / 64;
        cw.bits.assign(static_cast<std::size_t>(s * w), 0);
        for (int32_t i = 0; i < s; ++i) {
            uint64_t* b = cw.bits.data() + i * w;
            const int32_t x = elem[i];
            for (int32_t e = v.adjat[x]; e < v.adjat[x + 1]; ++e) {
                const int32_t y = v.adj[e] - 1;
                b[y >> 6] |= uint64_t{1} << (y & 63);
            }
        }
        for (int32_t i = 0; i < s; ++i) {
            const uint64_t* a = cw.bits.data() + i * w;
            for (int32_t j = i + 1; j < s; ++j) {
                const uint64_t* b = cw.bits.data() + j * w;
                int32_t c = 0;
                for (int64_t k = 0; k < w; ++k) c += __builtin_popcountll(a[k] & b[k]);
                f(i, j, c);
            }
        }
        return;
    }
    if (static_cast<int32_t>(cw.local.size()) < v.n + 1) cw.local.resize(static_cast<std::size_t>(v.n) + 1, -1);
    for (int32_t i = 0; i < s; ++i) cw.local[static_cast<std::size_t>(elem[i])] = i;
    cw.meets.assign(static_cast<std::size_t>(s), 0);
    cw.reached.clear();
    for (int32_t i = 0; i < s; ++i) {
        const int32_t x = elem[i];
        for (int32_t e = v.adjat[x]; e < v.adjat[x + 1]; ++e) {
            const int32_t y = v.adj[e];
            for (int32_t g = v.oadjat[y]; g < v.oadjat[y + 1]; ++g) {
                const int32_t j = cw.local[static_cast<std::size_t>(v.oadj[g])];
                if (j <= i) continue;
                if (cw.meets[static_cast<std::size_t>(j)]++ == 0) cw.reached.push_back(j);
            }
        }
        for (const int32_t j : cw.reached) {
            f(i, j, cw.meets[static_cast<std::size_t>(j)]);
            cw.meets[static_cast<std::size_t>(j)] = 0;
        }
        cw.reached.clear();
    }
    for (int32_t i = 0; i < s; ++i) cw.local[static_cast<std::size_t>(elem[i])] = -1;
}

// The triangles k < k2 < k3 of a graph of d vertices given by bit rows of
// dw words (row k read beyond k only), and its edges: for each edge
// k < k2, the common neighbours beyond k2.  DW > 0 fixes the row length
// (dw = DW) so that the loops over a row unroll.
template <int DW>
int64_t triangles(const uint64_t* sub, int32_t d, int64_t dw, int64_t& edges) {
    const int64_t w = DW > 0 ? DW : dw;
    int64_t count = 0;
    edges = 0;
    for (int32_t k = 0; k < d; ++k) {
        const uint64_t* sk = sub + k * w;
        for (int64_t l = k >> 6; l < w; ++l) {
            uint64_t bb = sk[l];
            if (l == (k >> 6)) bb &= (k & 63) == 63 ? 0 : ~uint64_t{0} << ((k & 63) + 1);
            edges += __builtin_popcountll(bb);
            for (; bb != 0; bb &= bb - 1) {
                const int32_t k2 = static_cast<int32_t>(l * 64 + __builtin_ctzll(bb));
                const uint64_t* s2 = sub + k2 * w;
                const int64_t l2 = k2 >> 6;
                // Beyond k2: its own word from the next bit on (two shifts,
                // as one of 64 would be undefined), then whole words.
                const uint64_t head = (~uint64_t{0} << (k2 & 63)) << 1;
                uint64_t acc = __builtin_popcountll(sk[l2] & s2[l2] & head);
                for (int64_t m = 0; m < w; ++m)
                    if (m > l2) acc += __builtin_popcountll(sk[m] & s2[m]);
                count += static_cast<int64_t>(acc);
            }
        }
    }
    return count;
}

// What the meetings of a cell's pairs cost either way: bit sets a row of
// words a pair, the lists a step for every two entries that share an
// element of the other side; and the cell's largest degree.
struct MeetingCost {
    int64_t walks = 0, bits = 0;
    int32_t maxdeg = 0;
    // The cheaper of the two (a walk step, a scattered update, counted as
    // four words): the order in which cells are valued.
    int64_t least() const { return std::min(4 * walks, bits); }
};
MeetingCost meeting_cost(const int32_t* elem, int32_t s, const SideView& v) {
    MeetingCost c;
    for (int32_t i = 0; i < s; ++i) {
        const int32_t x = elem[i];
        c.maxdeg = std::max(c.maxdeg, v.adjat[x + 1] - v.adjat[x]);
        for (int32_t e = v.adjat[x]; e < v.adjat[x + 1]; ++e) c.walks += v.oadjat[v.adj[e] + 1] - v.oadjat[v.adj[e]];
    }
    c.bits = static_cast<int64_t>(s) * (s - 1) / 2 * ((static_cast<int64_t>(v.other) + 63) / 64);
    return c;
}

// The values of the elements of cell [st, st + s) of p; false when a limit
// or a graph without information (every pair alike) leaves the cell as it
// is.  meet_alike: every pair of the cell meets in the same number, one or
// more.
bool clique_values(CliqueWork& cw, const Partition& p, int32_t st, int32_t s, const SideView& v,
                   std::vector<Value>& out, bool& meet_alike) {
    meet_alike = false;
    const int64_t w = (static_cast<int64_t>(v.other) + 63) / 64;
    const int64_t gw = (static_cast<int64_t>(s) + 63) / 64;
    const int32_t* elem = p.elem + st;
    // The cheaper way to the meetings (a walk step counted as four words).
    const MeetingCost mc = meeting_cost(elem, s, v);
    const int64_t walks = mc.walks, bitcost = mc.bits;
    const int32_t maxdeg = mc.maxdeg;
    const bool lists = 4 * walks < bitcost || static_cast<int64_t>(s) * w > CLIQUE_HELD_WORDS;
    if (std::min(walks, bitcost) > CLIQUE_PAIR_BUDGET || static_cast<int64_t>(s) * gw > CLIQUE_HELD_WORDS) return false;
    if (lists && walks > CLIQUE_PAIR_BUDGET) return false;
    cw.pairs.assign(static_cast<std::size_t>(maxdeg) + 1, 0);
    int64_t meeting = 0;
    meeting_pairs(cw, elem, s, v, lists, [&](int32_t, int32_t, int32_t c) {
        ++cw.pairs[static_cast<std::size_t>(c)];
        meeting += c > 0 ? 1 : 0;
    });
    cw.pairs[0] = static_cast<int64_t>(s) * (s - 1) / 2 - meeting;
    int32_t t = -1, distinct = 0;
    for (int32_t val = 0; val <= maxdeg; ++val) {
        const int64_t c = cw.pairs[static_cast<std::size_t>(val)];
        if (c == 0) continue;
        ++distinct;
        if (t < 0 || c <= cw.pairs[static_cast<std::size_t>(t)]) t = val;
    }
    if (distinct < 2) {
        meet_alike = t >= 1;
        return false;
    }
    // The graph of the pairs that meet in t, as bit rows over the cell: for
    // t = 0 every pair less those that meet.
    cw.graph.assign(static_cast<std::size_t>(s * gw), 0);
    auto flip = [&](int32_t i, int32_t j) {
        cw.graph[static_cast<std::size_t>(i * gw + (j >> 6))] ^= uint64_t{1} << (j & 63);
        cw.graph[static_cast<std::size_t>(j * gw + (i >> 6))] ^= uint64_t{1} << (i & 63);
    };
    if (t == 0) {
        for (int32_t i = 0; i < s; ++i)
            for (int32_t j = i + 1; j < s; ++j) flip(i, j);
    }
    meeting_pairs(cw, elem, s, v, lists, [&](int32_t i, int32_t j, int32_t c) {
        if (t == 0 ? c > 0 : c == t) flip(i, j);
    });
    const uint64_t* g = cw.graph.data();
    auto row = [&](int32_t i) { return g + i * gw; };
    // The neighbourhood of each element as a graph of its own (bit rows over
    // the neighbours, numbered by their place in it): its edges are the
    // triangles at the element, its triangles the cliques of four.  The
    // work, bounded by the degrees alone: a row of the cell's words for
    // every neighbour, and a row of the neighbourhood's words for each of
    // its at most d^2 / 2 edges.
    int64_t cost = 0;
    for (int32_t i = 0; i < s; ++i) {
        int64_t d = 0;
        for (int64_t k = 0; k < gw; ++k) d += __builtin_popcountll(row(i)[k]);
        out[static_cast<std::size_t>(i)][0] = d;
        cost += d * gw + d * d / 2 * ((d + 63) / 64);
    }
    if (cost > CLIQUE_COUNT_BUDGET) return false;
    for (int32_t i = 0; i < s; ++i) {
        const uint64_t* ri = row(i);
        cw.around.clear();
        for (int64_t k = 0; k < gw; ++k)
            for (uint64_t b = ri[k]; b != 0; b &= b - 1) cw.around.push_back(static_cast<int32_t>(k * 64 + __builtin_ctzll(b)));
        const int32_t d = static_cast<int32_t>(cw.around.size());
        const int64_t dw = (static_cast<int64_t>(d) + 63) / 64;
        cw.common.assign(static_cast<std::size_t>(d * dw), 0);
        uint64_t* sub = cw.common.data();
        int64_t edges = 0;
        // Row k: the bits of neighbour k's row at the places of i's
        // neighbours, packed in their order (a neighbour's place is its rank
        // among them), built in a register from the words where i has
        // neighbours and stored word by word.  Only the places beyond k are
        // read (the edges k < k2 and what lies beyond k2), so row k starts
        // at the word of i's row that holds k.
        cw.words.clear();
        cw.first.clear();
        int32_t placed = 0;
        for (int64_t l = 0; l < gw; ++l)
            if (ri[l] != 0) {
                cw.words.push_back(l);
                cw.first.push_back(placed);
                placed += __builtin_popcountll(ri[l]);
            }
        std::size_t from = 0;
        for (int32_t k = 0; k < d; ++k) {
            while (from + 1 < cw.words.size() && cw.first[from + 1] <= k) ++from;
            const uint64_t* ra = row(cw.around[static_cast<std::size_t>(k)]);
            uint64_t* sk = sub + k * dw + (cw.first[from] >> 6);
            uint64_t cur = 0;
            int32_t fill = cw.first[from] & 63;
            for (std::size_t wi = from; wi < cw.words.size(); ++wi) {
                const int64_t l = cw.words[wi];
                const uint64_t m = ri[l];
                const uint64_t bits = compress(ra[l], m);
                const int32_t used = __builtin_popcountll(m);
                cur |= bits << fill;
                if (fill + used >= 64) {
                    *sk++ = cur;
                    cur = fill == 0 ? 0 : bits >> (64 - fill);
                    fill = fill + used - 64;
                } else {
                    fill += used;
                }
            }
            if (fill > 0) *sk = cur;
        }
        int64_t k4 = 0;
        switch (dw) {
            case 1: k4 = triangles<1>(sub, d, 1, edges); break;
            case 2: k4 = triangles<2>(sub, d, 2, edges); break;
            case 3: k4 = triangles<3>(sub, d, 3, edges); break;
            case 4: k4 = triangles<4>(sub, d, 4, edges); break;
            default: k4 = triangles<0>(sub, d, dw, edges); break;
        }
        out[static_cast<std::size_t>(i)][1] = edges;
        out[static_cast<std::size_t>(i)][2] = k4;
    }
    return true;
}

// Splits cell c of p by the values in cw.values (one for each element, in
// cell order): the elements by increasing value, one new cell for each
// value, the later cells moved up.  A cell of one value stays as it is, its
// order too (the refinement's position tables still describe it); returns
// whether the cell split.
bool split_cell(CliqueWork& cw, Partition& p, int32_t c) {
    const std::vector<Value>& vals = cw.values;
    if (std::all_of(vals.begin(), vals.end(), [&](const Value& x) { return x == vals.front(); })) return false;
    const int32_t st = p.start[c], s = p.size[c];
    cw.order.resize(static_cast<std::size_t>(s));
    for (int32_t i = 0; i < s; ++i) cw.order[static_cast<std::size_t>(i)] = {vals[static_cast<std::size_t>(i)], p.elem[st + i]};
    std::sort(cw.order.begin(), cw.order.end());
    cw.start.clear();
    cw.size.clear();
    for (int32_t i = 0; i < s; ++i) {
        p.elem[st + i] = cw.order[static_cast<std::size_t>(i)].second;
        if (i == 0 || cw.order[static_cast<std::size_t>(i)].first != cw.order[static_cast<std::size_t>(i - 1)].first) {
            cw.start.push_back(st + i);
            cw.size.push_back(0);
        }
        ++cw.size.back();
    }
    const int32_t pieces = static_cast<int32_t>(cw.start.size());
    for (int32_t d = p.ncell; d > c; --d) {
        p.start[d + pieces - 1] = p.start[d];
        p.size[d + pieces - 1] = p.size[d];
    }
    for (int32_t k = 0; k < pieces; ++k) {
        p.start[c + k] = cw.start[static_cast<std::size_t>(k)];
        p.size[c + k] = cw.size[static_cast<std::size_t>(k)];
    }
    p.ncell += pieces - 1;
    return true;
}

// The spheres around each element of the cell in the bipartite graph of the
// matrix (rows and columns its vertices, 1-entries its edges): the number
// of vertices at distance 1, 2, ..., CLIQUE_BALL_DEPTH, the walk ending
// after the first distance at which more than CLIQUE_BALL_SIZE vertices
// have been met, or before one that would read more than four times as
// many entries (the further sizes stay -1).  Refinement sees none of this
// on a regular graph; the short cycles near a vertex change it.
// Only in sparse matrices, no row or column of more than CLIQUE_BALL_DEGREE
// entries (regular graphs, CFI graphs): in denser ones a few steps reach
// everything, and the matrices of codes would pay for nothing.
constexpr int64_t CLIQUE_BALL_SIZE = 512;
constexpr int32_t CLIQUE_BALL_DEGREE = 16;
// The largest number of entries of a row or a column of the matrix (at
// least 1), found at the first call and kept in maxdeg (0: not yet).
int32_t largest_degree(const SideView& v, int32_t& maxdeg) {
    if (maxdeg > 0) return maxdeg;
    maxdeg = 1;
    for (int32_t x = 1; x <= v.n; ++x) maxdeg = std::max(maxdeg, v.adjat[x + 1] - v.adjat[x]);
    for (int32_t y = 1; y <= v.other; ++y) maxdeg = std::max(maxdeg, v.oadjat[y + 1] - v.oadjat[y]);
    return maxdeg;
}

bool ball_values(CliqueWork& cw, const Partition& p, int32_t st, int32_t s, const SideView& v,
                 std::vector<Value>& out, int32_t& matrixdeg) {
    const int32_t maxdeg = largest_degree(v, matrixdeg);
    if (maxdeg > CLIQUE_BALL_DEGREE) return false;
    if (static_cast<int64_t>(s) * (CLIQUE_BALL_SIZE * 4 + maxdeg) > CLIQUE_PAIR_BUDGET) return false;
    cw.seenhere.assign(static_cast<std::size_t>(v.n) + 1, -1);
    cw.seenthere.assign(static_cast<std::size_t>(v.other) + 1, -1);
    const int32_t* elem = p.elem + st;
    for (int32_t i = 0; i < s; ++i) {
        const int32_t x = elem[i];
        Value& val = out[static_cast<std::size_t>(i)];
        for (int32_t d = 0; d < CLIQUE_BALL_DEPTH; ++d) val[3 + d] = -1;
        cw.frontier.assign(1, x);
        cw.seenhere[static_cast<std::size_t>(x)] = i;
        int64_t met = 1;
        bool here = true;  // the frontier's side
        for (int32_t d = 0; d < CLIQUE_BALL_DEPTH && met <= CLIQUE_BALL_SIZE; ++d) {
            cw.further.clear();
            const int32_t* adj = here ? v.adj : v.oadj;
            const int32_t* adjat = here ? v.adjat : v.oadjat;
            int64_t reach = 0;  // the entries the next sphere would read
            for (const int32_t u : cw.frontier) reach += adjat[u + 1] - adjat[u];
            if (reach > CLIQUE_BALL_SIZE * 4) break;
            std::vector<int32_t>& seen = here ? cw.seenthere : cw.seenhere;
            for (const int32_t u : cw.frontier)
                for (int32_t e = adjat[u]; e < adjat[u + 1]; ++e) {
                    const int32_t w = adj[e];
                    if (seen[static_cast<std::size_t>(w)] == i) continue;
                    seen[static_cast<std::size_t>(w)] = i;
                    cw.further.push_back(w);
                }
            val[3 + d] = static_cast<int64_t>(cw.further.size());
            met += static_cast<int64_t>(cw.further.size());
            cw.frontier.swap(cw.further);
            here = !here;
        }
    }
    return true;
}

// The values of the elements of cell [st, st + s) of p: the cliques, and
// where they do not split the cell (or exceed their budget) the spheres;
// false when neither could be taken.
bool cell_values(CliqueWork& cw, const Partition& p, int32_t st, int32_t s, const SideView& v,
                 std::vector<Value>& out, int32_t& matrixdeg) {
    out.assign(static_cast<std::size_t>(s), Value{});
    bool meet_alike = false;
    const bool cliques = clique_values(cw, p, st, s, v, out, meet_alike);
    if (cliques && std::any_of(out.begin(), out.end(), [&](const Value& x) { return x != out.front(); })) return true;
    // A whole side whose pairs all meet (alike) has the same spheres
    // everywhere: from any of its elements, one step reaches its own
    // entries (an equitable cell: as many for all), two every other element
    // of the side, three every element of the other side with an entry
    // that is not its own, and nothing is left (a 2-design, a projective
    // plane).  Such a cell is left without walking.
    if (meet_alike && s == v.n) return cliques;
    return ball_values(cw, p, st, s, v, out, matrixdeg) || cliques;
}

}  // namespace

bool split_by_cliques(Canoniser& ws, Partition& p, Partition& r) {
    if (p.ncell + r.ncell > CLIQUE_MAX_CELLS) return false;
    bool big = false;
    for (int32_t c = 1; c <= p.ncell; ++c) big = big || p.size[c] >= CLIQUE_MIN_CELL;
    for (int32_t c = 1; c <= r.ncell; ++c) big = big || r.size[c] >= CLIQUE_MIN_CELL;
    if (!big) return false;
    need_adjacency(ws);
    CliqueWork& cw = ws.cliques;
    const SideView views[2] = {SideView{ws.coladj, ws.coladjat, ws.rowadj, ws.rowadjat, ws.ncol, ws.nrow},
                               SideView{ws.rowadj, ws.rowadjat, ws.coladj, ws.coladjat, ws.nrow, ws.ncol}};
    Partition* parts[2] = {&p, &r};
    // The cells in the order of their cost (columns before rows, then by
    // place, on a tie): the first that its values split is split, and the
    // caller's refinement carries that to the others, often further than
    // their own values would, which are not taken.
    std::vector<std::array<int64_t, 3>>& queue = cw.queue;
    queue.clear();
    for (int32_t side = 0; side < 2; ++side) {
        const Partition& q = *parts[side];
        for (int32_t c = 1; c <= q.ncell; ++c)
            if (q.size[c] >= CLIQUE_MIN_CELL)
                queue.push_back({meeting_cost(q.elem + q.start[c], q.size[c], views[side]).least(), side, c});
    }
    std::sort(queue.begin(), queue.end());
    // No cell moves before the one split, so the queue's cell numbers hold.
    int32_t matrixdeg = 0;  // the spheres' condition, found when first needed
    for (const std::array<int64_t, 3>& cell : queue) {
        const int32_t side = static_cast<int32_t>(cell[1]), c = static_cast<int32_t>(cell[2]);
        Partition& q = *parts[side];
        if (!cell_values(cw, q, q.start[c], q.size[c], views[side], cw.values, matrixdeg)) continue;
        if (!split_cell(cw, q, c)) continue;
        ws.posof_col = nullptr;
        ws.posof_row = nullptr;
        return true;
    }
    return false;
}

}  // namespace canon
