#include "canon/decompose.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "canon/canmat.h"
#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/packed.h"
#include "canon/refine.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "records/code_matrix.h"

namespace canon {

namespace {

// One piece: a connected set of rows and merged columns (twin classes).
struct Piece {
    int32_t ncol = 0, nrow = 0;    // merged columns and rows
    int32_t col0 = 0, row0 = 0;    // pcols[col0..col0+ncol): its classes, prows[row0..row0+nrow): its rows
    int32_t key0 = 0, keylen = 0;  // keys[key0..key0+keylen): what decides isomorphism (below)
    int32_t gen0 = 0, ngen = 0;    // its generators, gens[gen0 + g * (ncol + nrow) ..], g < ngen
    int32_t fac0 = 0, nfac = 0;    // its group order factors, facs[fac0..fac0+nfac)
    uint32_t hash = 0;             // the search's hash of its canonical form
};

// Scratch of one canonisation, kept (and only ever grown) per thread.
struct Scratch {
    std::vector<int32_t> order;     // columns sorted by colour and entries
    std::vector<int32_t> cls;       // cls[c]: twin class of column c, 0-based
    std::vector<int32_t> mstart;    // members of class k: members[mstart[k] .. mstart[k+1])
    std::vector<int32_t> members;   // increasing within a class
    std::vector<std::pair<uint64_t, int32_t>> keyed;  // (hash of colour and entries, column)
    std::vector<uint64_t> seenrows, seencols;         // rows and columns the walk has reached
    std::vector<int32_t> rowpiece, colpiece;          // piece of every row and column
    std::vector<int32_t> walk;                        // the walk's queue: rows r > 0, columns -c
    std::vector<int32_t> parent;    // union-find over the columns (orbits)
    std::vector<int32_t> pieceof;   // piece of every row (0..m-1) and class (m..m+nk-1)
    std::vector<int32_t> pstart;    // nodes of piece p: nodes[pstart[p] .. pstart[p+1])
    std::vector<int32_t> nodes;
    std::vector<int32_t> local;     // scratch: next free place of each piece, orbit of each column
    std::vector<int32_t> pcols, prows, gens, facs, keys;
    std::vector<Piece> pieces;
    std::vector<int32_t> sorted;    // pieces in canonical order
    std::vector<int32_t> colours;   // piece colours for the search, 1-based
    std::vector<int64_t> pairs;     // (colour, twins) of a piece's classes
    std::vector<int64_t> ranks;     // the distinct pairs, increasing
    std::vector<int32_t> allgens;   // the group's generators, columns then rows, n + m each
    std::vector<int32_t> allfacs;
};
thread_local Scratch sc;
thread_local records::CodeMatrix piecemat;  // the matrix of one piece, searched in place of canmat

int32_t find(std::vector<int32_t>& parent, int32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

void unite(std::vector<int32_t>& parent, int32_t a, int32_t b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    parent[a] = b;  // the least node is the root
}

// The twin classes of the columns: equal colour and equal entries, found
// by sorting the columns by colour and a hash of their packed entries.
// canmat is packed.
void twin_classes(const int32_t* colour_of, int32_t& nk) {
    const int32_t n = canmat.n;
    const int32_t words = nrowwords;
    auto col = [](int32_t c) { return packed_col(c); };
    auto colour = [&](int32_t c) { return colour_of != nullptr ? colour_of[c] : 1; };
    sc.keyed.resize(static_cast<std::size_t>(n));
    for (int32_t c = 1; c <= n; ++c) {
        const uint64_t* b = col(c);
        uint64_t h = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(static_cast<uint32_t>(colour(c)));
        for (int32_t w = 0; w < words; ++w) h = (h ^ b[w]) * 0xff51afd7ed558ccdull + static_cast<uint64_t>(w);
        sc.keyed[c - 1] = {h ^ (h >> 29), c};
    }
    auto same = [&](int32_t a, int32_t b) {
        return colour(a) == colour(b) &&
               std::memcmp(col(a), col(b), sizeof(uint64_t) * static_cast<std::size_t>(words)) == 0;
    };
    std::sort(sc.keyed.begin(), sc.keyed.end());
    sc.order.resize(static_cast<std::size_t>(n));
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        sc.order[i] = sc.keyed[i].second;
        any = any || (i > 0 && sc.keyed[i].first == sc.keyed[i - 1].first && same(sc.order[i], sc.order[i - 1]));
    }
    sc.cls.assign(static_cast<std::size_t>(n) + 1, 0);
    sc.mstart.clear();
    sc.members.clear();
    nk = 0;
    if (!any) {
        // No twins (the common case): every column its own class.
        for (int32_t c = 1; c <= n; ++c) {
            sc.mstart.push_back(c - 1);
            sc.members.push_back(c);
            sc.cls[c] = c - 1;
        }
        sc.mstart.push_back(n);
        nk = n;
        return;
    }
    // Columns of equal hash in a run: sort the run by colour and entries,
    // then cut it into classes, each listing its columns in increasing order.
    for (int32_t i = 0; i < n;) {
        int32_t e = i + 1;
        while (e < n && sc.keyed[e].first == sc.keyed[i].first) ++e;
        std::sort(sc.order.begin() + i, sc.order.begin() + e, [&](int32_t a, int32_t b) {
            if (colour(a) != colour(b)) return colour(a) < colour(b);
            const int d = std::memcmp(col(a), col(b), sizeof(uint64_t) * static_cast<std::size_t>(words));
            return d != 0 ? d < 0 : a < b;
        });
        for (int32_t j = i; j < e; ++j) {
            const int32_t c = sc.order[j];
            if (j == i || !same(c, sc.order[j - 1])) {
                sc.mstart.push_back(j);
                ++nk;
            }
            sc.cls[c] = nk - 1;
            sc.members.push_back(c);
        }
        i = e;
    }
    sc.mstart.push_back(n);
}

inline int32_t rep(int32_t k) { return sc.members[sc.mstart[k]]; }
inline int32_t twins(int32_t k) { return sc.mstart[k + 1] - sc.mstart[k]; }

// The pieces: connected parts of the rows and columns joined by their
// 1-entries, found by a breadth-first walk over the packed rows and
// columns.  Twins always lie in one piece.  pieceof[] gets the piece of
// every row (nodes 0..m-1) and class (nodes m..m+nk-1).  Returns the number
// of pieces that hold a column.
int32_t find_pieces(int32_t nk, int32_t& npieces) {
    const int32_t m = canmat.m;
    const int32_t n = canmat.n;
    const int32_t cw = ncolwords;
    const int32_t rw = nrowwords;
    sc.seenrows.assign(static_cast<std::size_t>(rw) + 1, 0);
    sc.seencols.assign(static_cast<std::size_t>(cw) + 1, 0);
    sc.rowpiece.assign(static_cast<std::size_t>(m) + 1, -1);
    sc.colpiece.assign(static_cast<std::size_t>(n) + 1, -1);
    sc.walk.resize(static_cast<std::size_t>(m + n));
    npieces = 0;
    int32_t withcols = 0;
    auto visit_row = [&](int32_t r, int32_t& qlen) {
        sc.seenrows[(r - 1) >> 6] |= uint64_t{1} << ((r - 1) & 63);
        sc.rowpiece[r] = npieces;
        sc.walk[qlen++] = r;
    };
    auto visit_col = [&](int32_t c, int32_t& qlen) {
        sc.seencols[(c - 1) >> 6] |= uint64_t{1} << ((c - 1) & 63);
        sc.colpiece[c] = npieces;
        sc.walk[qlen++] = -c;
    };
    for (int32_t start = 1; start <= m + n; ++start) {
        const bool isrow = start <= m;
        const int32_t x = isrow ? start : start - m;
        if ((isrow ? sc.rowpiece[x] : sc.colpiece[x]) >= 0) continue;
        int32_t qlen = 0;
        if (isrow)
            visit_row(x, qlen);
        else
            visit_col(x, qlen);
        bool cols = !isrow;
        for (int32_t head = 0; head < qlen; ++head) {
            const int32_t y = sc.walk[head];
            if (y > 0) {
                const uint64_t* b = packed_row(y);
                for (int32_t w = 0; w < cw; ++w) {
                    uint64_t fresh = b[w] & ~sc.seencols[w];
                    while (fresh != 0) {
                        visit_col(w * 64 + __builtin_ctzll(fresh) + 1, qlen);
                        fresh &= fresh - 1;
                        cols = true;
                    }
                }
            } else {
                const uint64_t* b = packed_col(-y);
                for (int32_t w = 0; w < rw; ++w) {
                    uint64_t fresh = b[w] & ~sc.seenrows[w];
                    while (fresh != 0) {
                        visit_row(w * 64 + __builtin_ctzll(fresh) + 1, qlen);
                        fresh &= fresh - 1;
                    }
                }
            }
        }
        if (cols) ++withcols;
        ++npieces;
    }
    sc.pieceof.resize(static_cast<std::size_t>(m + nk));
    for (int32_t r = 1; r <= m; ++r) sc.pieceof[r - 1] = sc.rowpiece[r];
    for (int32_t k = 0; k < nk; ++k) sc.pieceof[m + k] = sc.colpiece[rep(k)];
    return withcols;
}

// Canonises piece p, whose rows and classes (increasing) are
// nodes[pstart[p] .. pstart[p+1]) (rows first, then classes), with the
// search; appends its canonical classes and rows, generators, factors and
// key.
void canonise_piece(Piece& pc, const int32_t* nodes, int32_t count, const int32_t* colour_of) {
    const int32_t m = canmat.m;
    int32_t nr = 0;
    while (nr < count && nodes[nr] < m) ++nr;
    const int32_t nc = count - nr;
    const int32_t* rows = nodes;        // 0-based rows
    const int32_t* classes = nodes + nr;  // m + class
    pc.ncol = nc;
    pc.nrow = nr;
    pc.col0 = static_cast<int32_t>(sc.pcols.size());
    pc.row0 = static_cast<int32_t>(sc.prows.size());
    pc.gen0 = static_cast<int32_t>(sc.gens.size());
    pc.fac0 = static_cast<int32_t>(sc.facs.size());
    pc.ngen = 0;
    pc.nfac = 0;

    auto colour = [&](int32_t k) -> int64_t { return colour_of != nullptr ? colour_of[rep(k)] : 1; };
    if (nc <= 1) {
        // No search needed: a piece of one column (all its rows meet it) or
        // a row without entries.
        for (int32_t j = 0; j < nc; ++j) sc.pcols.push_back(classes[j] - m);
        for (int32_t i = 0; i < nr; ++i) sc.prows.push_back(rows[i] + 1);
        pc.hash = static_cast<uint32_t>(1 + 3 * nc + 7 * nr);
    } else {
        piecemat = records::make_code_matrix(piecemat, nr, nc, 2);
        for (int32_t i = 0; i < nr; ++i) {
            const uint8_t* src = canmat.a[rows[i] + 1];
            uint8_t* dst = piecemat.a[i + 1];
            for (int32_t j = 0; j < nc; ++j) dst[j + 1] = src[rep(classes[j] - m)];
        }
        // The colour of a class inside the piece: the rank of (colour,
        // twins) among the piece's classes.
        sc.pairs.clear();
        for (int32_t j = 0; j < nc; ++j) {
            const int32_t k = classes[j] - m;
            sc.pairs.push_back((colour(k) << 32) | twins(k));
        }
        std::vector<int64_t>& ranks = sc.ranks;
        ranks.assign(sc.pairs.begin(), sc.pairs.end());
        std::sort(ranks.begin(), ranks.end());
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
        sc.colours.resize(static_cast<std::size_t>(nc) + 1);
        for (int32_t j = 0; j < nc; ++j)
            sc.colours[j + 1] = 1 + static_cast<int32_t>(std::lower_bound(ranks.begin(), ranks.end(), sc.pairs[j]) - ranks.begin());
        const records::CodeMatrix whole = canmat;
        canmat = piecemat;
        search_form(1, sc.colours.data());
        piecemat = canmat;
        canmat = whole;
        for (int32_t j = 1; j <= nc; ++j) sc.pcols.push_back(classes[bestcol.elem[j] - 1] - m);
        for (int32_t i = 1; i <= nr; ++i) sc.prows.push_back(rows[bestrow.elem[i] - 1] + 1);
        for (int32_t g = 1; g <= ngen; ++g) {
            for (int32_t j = 1; j <= nc; ++j) sc.gens.push_back(classes[gencol[g][j] - 1] - m);
            for (int32_t i = 1; i <= nr; ++i) sc.gens.push_back(rows[genrow[g][i] - 1] + 1);
        }
        pc.ngen = ngen;
        for (int32_t i = 1; i <= nautfac; ++i) sc.facs.push_back(autfac[i]);
        pc.nfac = nautfac;
        pc.hash = canhash;
    }

    // The key: sizes, then (colour, twins) of each canonical column, then
    // the canonical matrix, 32 entries a word.  Two pieces are isomorphic
    // exactly when their keys are equal.
    pc.key0 = static_cast<int32_t>(sc.keys.size());
    sc.keys.push_back(nc);
    sc.keys.push_back(nr);
    for (int32_t j = 0; j < nc; ++j) {
        const int32_t k = sc.pcols[pc.col0 + j];
        sc.keys.push_back(static_cast<int32_t>(colour(k)));
        sc.keys.push_back(twins(k));
    }
    uint32_t word = 0;
    int32_t fill = 0;
    for (int32_t i = 0; i < nr; ++i) {
        const uint8_t* row = canmat.a[sc.prows[pc.row0 + i]];
        for (int32_t j = 0; j < nc; ++j) {
            word = (word << 1) | row[rep(sc.pcols[pc.col0 + j])];
            if (++fill == 32) {
                sc.keys.push_back(static_cast<int32_t>(word));
                word = 0;
                fill = 0;
            }
        }
    }
    if (fill > 0) sc.keys.push_back(static_cast<int32_t>(word));
    pc.keylen = static_cast<int32_t>(sc.keys.size()) - pc.key0;
}

int compare_keys(const Piece& a, const Piece& b) {
    if (a.keylen != b.keylen) return a.keylen < b.keylen ? -1 : 1;
    for (int32_t i = 0; i < a.keylen; ++i) {
        const int32_t x = sc.keys[a.key0 + i];
        const int32_t y = sc.keys[b.key0 + i];
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// A fresh generator (the identity) at the end of allgens; returns its start.
std::size_t new_generator(int32_t n, int32_t m) {
    const std::size_t g = sc.allgens.size();
    sc.allgens.resize(g + static_cast<std::size_t>(n) + static_cast<std::size_t>(m));
    for (int32_t c = 1; c <= n; ++c) sc.allgens[g + c - 1] = c;
    for (int32_t r = 1; r <= m; ++r) sc.allgens[g + n + r - 1] = r;
    return g;
}

// In generator g: class a goes onto class b (equally many twins), member by
// member in increasing order.
void map_class(std::size_t g, int32_t a, int32_t b) {
    const int32_t t = twins(a);
    for (int32_t i = 0; i < t; ++i) sc.allgens[g + sc.members[sc.mstart[a] + i] - 1] = sc.members[sc.mstart[b] + i];
}

}  // namespace

bool canonise_by_parts(const int32_t* colour_of) {
    const int32_t n = canmat.n;
    const int32_t m = canmat.m;
    if (n < 1) return false;
    pack_canmat();
    if (canbinary != 1) return false;
    int32_t nk = 0;
    twin_classes(colour_of, nk);
    int32_t npieces = 0;
    const int32_t withcols = find_pieces(nk, npieces);
    if (nk == n && withcols <= 1) return false;

    // The nodes of each piece, rows first, each part increasing.
    sc.pstart.assign(static_cast<std::size_t>(npieces) + 1, 0);
    for (int32_t x = 0; x < m + nk; ++x) ++sc.pstart[sc.pieceof[x] + 1];
    for (int32_t p = 0; p < npieces; ++p) sc.pstart[p + 1] += sc.pstart[p];
    sc.nodes.resize(static_cast<std::size_t>(m + nk));
    {
        std::vector<int32_t>& next = sc.local;
        next.assign(sc.pstart.begin(), sc.pstart.end() - 1);
        for (int32_t x = 0; x < m + nk; ++x) sc.nodes[next[sc.pieceof[x]]++] = x;
    }

    sc.pcols.clear();
    sc.prows.clear();
    sc.gens.clear();
    sc.facs.clear();
    sc.keys.clear();
    sc.pieces.assign(static_cast<std::size_t>(npieces), Piece{});
    for (int32_t p = 0; p < npieces; ++p)
        canonise_piece(sc.pieces[p], sc.nodes.data() + sc.pstart[p], sc.pstart[p + 1] - sc.pstart[p], colour_of);

    sc.sorted.resize(static_cast<std::size_t>(npieces));
    for (int32_t p = 0; p < npieces; ++p) sc.sorted[p] = p;
    std::stable_sort(sc.sorted.begin(), sc.sorted.end(),
                     [](int32_t a, int32_t b) { return compare_keys(sc.pieces[a], sc.pieces[b]) < 0; });

    // The generators: each twin class's symmetric group (a transposition and
    // a cycle), each piece's own group (on the first of its isomorphic
    // copies; the copies' exchanges carry it to the others), and the
    // exchanges of isomorphic pieces (a transposition and a cycle).  The
    // factors of the order go alongside: 2, 3, .., t for t twins; a piece's
    // factors for every copy; 2, 3, .., c for c copies with columns.
    sc.allgens.clear();
    sc.allfacs.clear();
    for (int32_t s = 0; s < npieces; ++s) {
        const Piece& pc = sc.pieces[sc.sorted[s]];
        for (int32_t j = 0; j < pc.ncol; ++j) {
            const int32_t k = sc.pcols[pc.col0 + j];
            const int32_t t = twins(k);
            if (t < 2) continue;
            const int32_t* e = sc.members.data() + sc.mstart[k];
            std::size_t g = new_generator(n, m);
            std::swap(sc.allgens[g + e[0] - 1], sc.allgens[g + e[1] - 1]);
            if (t > 2) {
                g = new_generator(n, m);
                for (int32_t i = 0; i < t; ++i) sc.allgens[g + e[i] - 1] = e[(i + 1) % t];
            }
            for (int32_t f = 2; f <= t; ++f) sc.allfacs.push_back(f);
        }
    }
    for (int32_t s = 0; s < npieces;) {
        int32_t e = s + 1;
        while (e < npieces && compare_keys(sc.pieces[sc.sorted[s]], sc.pieces[sc.sorted[e]]) == 0) ++e;
        const Piece& first = sc.pieces[sc.sorted[s]];
        const int32_t stride = first.ncol + first.nrow;
        // The piece's generators were found on its own column and row order;
        // the columns are classes, mapped twin by twin.
        const int32_t* pn = sc.nodes.data() + sc.pstart[sc.sorted[s]];
        for (int32_t gi = 0; gi < first.ngen; ++gi) {
            const int32_t* img = sc.gens.data() + first.gen0 + static_cast<std::size_t>(gi) * stride;
            const std::size_t g = new_generator(n, m);
            for (int32_t j = 0; j < first.ncol; ++j) map_class(g, pn[first.nrow + j] - m, img[j]);
            for (int32_t i = 0; i < first.nrow; ++i) sc.allgens[g + n + pn[i]] = img[first.ncol + i];
        }
        for (int32_t copy = s; copy < e; ++copy) {
            const Piece& pc = sc.pieces[sc.sorted[copy]];
            for (int32_t f = 0; f < pc.nfac; ++f) sc.allfacs.push_back(sc.facs[pc.fac0 + f]);
        }
        const int32_t copies = e - s;
        if (copies >= 2 && first.ncol >= 1) {
            // Copy a onto copy b, position by position of their canonical
            // orders.
            auto exchange = [&](std::size_t g, const Piece& a, const Piece& b) {
                for (int32_t j = 0; j < a.ncol; ++j) map_class(g, sc.pcols[a.col0 + j], sc.pcols[b.col0 + j]);
                for (int32_t i = 0; i < a.nrow; ++i) sc.allgens[g + n + sc.prows[a.row0 + i] - 1] = sc.prows[b.row0 + i];
            };
            const Piece& p0 = sc.pieces[sc.sorted[s]];
            const Piece& p1 = sc.pieces[sc.sorted[s + 1]];
            std::size_t g = new_generator(n, m);
            exchange(g, p0, p1);
            exchange(g, p1, p0);
            if (copies > 2) {
                g = new_generator(n, m);
                for (int32_t c = s; c < e; ++c)
                    exchange(g, sc.pieces[sc.sorted[c]], sc.pieces[sc.sorted[c + 1 < e ? c + 1 : s]]);
            }
            for (int32_t f = 2; f <= copies; ++f) sc.allfacs.push_back(f);
        }
        s = e;
    }
    const int32_t total = static_cast<int32_t>(sc.allgens.size() / (static_cast<std::size_t>(n) + m));
    const int32_t nf = static_cast<int32_t>(sc.allfacs.size());

    // Room for the results, then the results where the search leaves them.
    if (levcap <= nf + 1 || gencap < total + 2) canon_set_caps(std::max(levcap, nf + 2), std::max(gencap, total + 2));
    canstatus = CANON_COMPLETE;
    canrun = 1;

    int32_t pos = 0;
    int32_t rpos = 0;
    uint32_t h = 1;
    for (int32_t s = 0; s < npieces; ++s) {
        const Piece& pc = sc.pieces[sc.sorted[s]];
        int32_t width = 0;
        for (int32_t j = 0; j < pc.ncol; ++j) {
            const int32_t k = sc.pcols[pc.col0 + j];
            for (int32_t i = sc.mstart[k]; i < sc.mstart[k + 1]; ++i) bestcol.elem[++pos] = sc.members[i];
            width += twins(k);
        }
        for (int32_t i = 0; i < pc.nrow; ++i) bestrow.elem[++rpos] = sc.prows[pc.row0 + i];
        const uint32_t part = (pc.hash + 7u * static_cast<uint32_t>(width) + 13u * static_cast<uint32_t>(pc.nrow)) % 1111111u;
        h = static_cast<uint32_t>((h + static_cast<uint64_t>(s + 1) * part) % 1111111u);
    }
    canhash = h;
    // Columns of one colour stay together, in the order of the colours, as
    // in the search.
    if (colour_of != nullptr)
        std::stable_sort(bestcol.elem + 1, bestcol.elem + 1 + n,
                         [colour_of](int32_t a, int32_t b) { return colour_of[a] < colour_of[b]; });
    discrete_cells(bestcol, n);
    discrete_cells(bestrow, m);

    ngen = total;
    for (int32_t g = 1; g <= total; ++g) {
        const int32_t* src = sc.allgens.data() + static_cast<std::size_t>(g - 1) * (static_cast<std::size_t>(n) + m);
        std::memcpy(gencol[g] + 1, src, sizeof(int32_t) * static_cast<std::size_t>(n));
        if (m > 0) std::memcpy(genrow[g] + 1, src + n, sizeof(int32_t) * static_cast<std::size_t>(m));
    }
    nautfac = nf;
    autord = 1;
    for (int32_t i = 1; i <= nf; ++i) {
        autfac[i] = sc.allfacs[i - 1];
        autord *= static_cast<uint64_t>(autfac[i]);
    }
    set_autord_text(autfac, nautfac);

    // The column orbits: cells in the order of their least columns, each
    // listing its columns in increasing order.
    std::vector<int32_t>& up = sc.parent;
    up.resize(static_cast<std::size_t>(n) + 1);
    for (int32_t c = 0; c <= n; ++c) up[c] = c;
    for (int32_t g = 1; g <= total; ++g)
        for (int32_t c = 1; c <= n; ++c) unite(up, c, gencol[g][c]);
    std::vector<int32_t>& cell = sc.local;
    cell.assign(static_cast<std::size_t>(n) + 1, 0);
    int32_t ncell = 0;
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t root = find(up, c);
        if (root == c) {
            cell[c] = ++ncell;
            orbits.size[ncell] = 0;
        }
    }
    for (int32_t c = 1; c <= n; ++c) ++orbits.size[cell[find(up, c)]];
    orbits.start[1] = 1;
    for (int32_t i = 2; i <= ncell; ++i) orbits.start[i] = orbits.start[i - 1] + orbits.size[i - 1];
    for (int32_t i = 1; i <= ncell; ++i) orbits.size[i] = 0;
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t i = cell[find(up, c)];
        orbits.elem[orbits.start[i] + orbits.size[i]++] = c;
        orbitrep[c] = find(up, c) == c ? 1 : 0;
    }
    orbits.n = n;
    orbits.ncell = ncell;
    orbit_index();
    // The packed copies serve the row labelling after the search.
    pack_canmat();
    return true;
}

}  // namespace canon
