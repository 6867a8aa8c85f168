// Generators of the 0/1 matrices on which canonical-form searches are known
// to struggle: Cai-Fuerer-Immerman graphs (Miyazaki's among them), Latin square graphs, Steiner
// triple systems, random regular graphs, random sparse matrices and the
// matrices of Hadamard equivalence.  The
// canonical-form benchmark times them beside nauty, Traces and bliss; the
// canonical-form tests take small ones with known groups.  Every generator
// is a function of its arguments alone (a seed where it draws), so that a
// family is the same matrices on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace families {

// A 0/1 matrix by the columns of its ones: ones[r] lists the columns
// (0-based, increasing) holding a 1 in row r.
struct Sparse {
    int rows = 0, cols = 0;
    std::vector<std::vector<int>> ones;
};

// A simple graph as an edge list over vertices 0..v-1.
struct Graph {
    int v = 0;
    std::vector<std::array<int, 2>> edges;
};

// The rows of a as 0/1 entries (T is the entry type of the caller's dense
// matrices).
template <typename T>
std::vector<std::vector<T>> dense(const Sparse& a) {
    std::vector<std::vector<T>> out(a.rows, std::vector<T>(a.cols, 0));
    for (int r = 0; r < a.rows; ++r)
        for (int c : a.ones[r]) out[r][c] = 1;
    return out;
}

// Edge-vertex incidence (one row per edge, two ones); with rows and columns
// as two classes its automorphism group is the graph's when every vertex
// has degree three or more.
Sparse incidence(const Graph& g);

// Adjacency matrix (v x v, symmetric, zero diagonal).
Sparse adjacency(const Graph& g);

// The prism C_k x K_2: outer cycle 0..k-1, inner cycle k..2k-1, spokes i - k+i.
Graph prism(int k);

// The Petersen graph: outer cycle 0..4, inner pentagram 5..9 (i+5 joined
// to (i+2) mod 5 + 5), spokes i - i+5.  Its group has order 120.
Graph petersen();

// The k x k torus grid C_k x C_k (4-regular for k >= 3), vertex (i, j) = i k + j.
Graph torus_grid(int k);

// A connected simple d-regular graph on v vertices (v d even) from the
// pairing model: d half-edges per vertex, shuffled with std::mt19937(seed)
// and paired, drawn again until the result has no loop, no multiple edge
// and one component.
Graph random_regular(int v, int d, uint32_t seed);

// The Cai-Fuerer-Immerman graph over g, as its edge-vertex incidence
// matrix.  A base vertex x with incident edges e_0 < ... < e_{d-1} becomes
// 2^(d-1) middle vertices m(S), S an even subset of {0..d-1} in increasing
// order, and end vertices a(t, 0), a(t, 1) for each t; m(S) is joined to
// a(t, 1) when t is in S and to a(t, 0) otherwise.  A base edge joins the
// end vertices a(., b) of its two ends with the same b; with `twisted`, the
// first base edge joins b to 1 - b instead.  Over a connected base graph the
// twisted and the untwisted graph are not isomorphic, and the untwisted
// one's group has order |Aut(g)| 2^(|E| - |V| + 1).
Sparse cfi(const Graph& g, bool twisted);

// The same construction in its compact form, as the two-coloured graph of
// middles and ends: the two ends a(e, 0), a(e, 1) of base edge e are shared
// by the gadgets of its two base vertices (the graph of cfi() with every
// base edge's joins contracted).  Rows are the ends, 2e + b; columns the
// middles, from base vertex 0 on in cfi()'s order; m(S) at x has a 1 in row
// 2e + b when b is whether e's slot at x is in S, and with `twisted` the
// first base edge's b is flipped at its second vertex.  Over the prism
// C_k x K_2 (a ladder of k rungs closed into a ring) this is Miyazaki's
// family, built to make searches that branch on the first non-singleton
// cell take exponential time.  Its group holds cfi()'s of order
// |Aut(g)| 2^(|E| - |V| + 1), and is that group over the prisms, the
// Petersen graph and the tori (over K4 it is three times larger: 576).
Sparse cfi_compact(const Graph& g, bool twisted);

// Latin squares of order n: entry [r][c] in 0..n-1.
using Square = std::vector<std::vector<int>>;

// The Cayley table of the cyclic group: [r][c] = (r + c) mod n.
Square cyclic_square(int n);

// A Latin square drawn by Jacobson and Matthews' random walk on the
// (improper) squares of order n, started from the cyclic square and run for
// n^3 steps (then on to the next proper square).
Square random_square(int n, uint32_t seed);

// The Latin square graph: the n^2 cells, two adjacent when they share a
// row, a column or a symbol.  Strongly regular, with parameters
// (n^2, 3(n-1), n, 6).
Graph latin_square_graph(const Square& l);

// Steiner triple systems on v points as block-point incidence matrices (one
// row per block, three ones).  Bose's construction for v = 3 mod 6, over the
// quasigroup x o y = (x + y) / 2 of odd order v / 3.
Sparse steiner_bose(int v);

// A Steiner triple system on v points (v = 1 or 3 mod 6) by Stinson's hill
// climbing, drawing with std::mt19937(seed).  Random systems of 19 points
// and more are almost always rigid.
Sparse steiner_random(int v, uint32_t seed);

// An m x n matrix with `per_row` ones in each row, at columns drawn without
// repetition by std::mt19937(seed).
Sparse random_sparse(int m, int n, int per_row, uint32_t seed);

// a with its rows and its columns renumbered by random permutations drawn
// with std::mt19937(seed): an isomorphic copy without the construction's
// order, which a search may otherwise profit from or suffer by.
Sparse relabel(const Sparse& a, uint32_t seed);

// Hadamard matrices: entries +1 and -1, rows pairwise orthogonal.
using Signs = std::vector<std::vector<int>>;

// Paley's first construction for a prime p = 3 mod 4, of order p + 1: I + S,
// where S is the skew matrix with first row (0, 1, ..., 1), first column
// (0, -1, ..., -1) and S[i][j] = chi(j - i) for i, j >= 1 (chi the quadratic
// character mod p).
Signs paley_hadamard(int p);

// Sylvester's matrix of order 2^k: [i][j] = (-1)^(number of bits of i & j).
Signs sylvester_hadamard(int k);

// The Kronecker product: [i na + k][j nb + l] = a[i][j] b[k][l] (nb the
// order of b).
Signs kronecker(const Signs& a, const Signs& b);

// The 0/1 matrix of Hadamard equivalence (signed permutations of rows and of
// columns) of h of order n: rows (i, s) at 2i (s = +1) and 2i + 1 (s = -1),
// columns (j, t) likewise, entry 1 when s t h[i][j] = 1.  Its automorphisms,
// rows and columns kept apart, are the pairs of signed permutations (P, Q)
// with P h Q^T = h.
Sparse hadamard_incidence(const Signs& h);

}  // namespace families
