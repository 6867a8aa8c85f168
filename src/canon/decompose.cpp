#include "canon/decompose.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/packed.h"
#include "canon/refine.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "records/code_matrix.h"

namespace canon {

namespace {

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

// The hash of the packed columns (twin_classes) is a walk over the words w
// of a column: h := (h ^ word) K + w.  On lists the words are not there;
// a run of L zero words from word a on takes h to h K^L + a G(L) + H(L),
// with G(L) = sum of K^j (j < L) and H(L) = sum of i K^(L-1-i) (i < L), so
// the same hash costs a step per word that holds a 1-entry.
constexpr uint64_t COLUMN_HASH_K = 0xff51afd7ed558ccdull;

struct ZeroRuns {
    std::vector<uint64_t> pow, geo, ramp;  // K^L, G(L), H(L) for L = 0..words
};

void zero_runs(ZeroRuns& z, int32_t words) {
    z.pow.assign(static_cast<std::size_t>(words) + 1, 1);
    z.geo.assign(static_cast<std::size_t>(words) + 1, 0);
    z.ramp.assign(static_cast<std::size_t>(words) + 1, 0);
    for (int32_t l = 0; l < words; ++l) {
        z.pow[l + 1] = z.pow[l] * COLUMN_HASH_K;
        z.geo[l + 1] = z.geo[l] * COLUMN_HASH_K + 1;
        z.ramp[l + 1] = z.ramp[l] * COLUMN_HASH_K + static_cast<uint64_t>(l);
    }
}

// The hash of the packed column whose rows are rows[0..d) (increasing),
// over `words` words, from h.
uint64_t hash_of_rows(const ZeroRuns& z, uint64_t h, const int32_t* rows, int32_t d, int32_t words) {
    int32_t w = 0;
    for (int32_t i = 0; i < d;) {
        const int32_t at = (rows[i] - 1) >> 6;
        uint64_t word = 0;
        for (; i < d && ((rows[i] - 1) >> 6) == at; ++i) word |= uint64_t{1} << ((rows[i] - 1) & 63);
        const int32_t l = at - w;
        h = h * z.pow[l] + static_cast<uint64_t>(w) * z.geo[l] + z.ramp[l];
        h = (h ^ word) * COLUMN_HASH_K + static_cast<uint64_t>(at);
        w = at + 1;
    }
    const int32_t l = words - w;
    return h * z.pow[l] + static_cast<uint64_t>(w) * z.geo[l] + z.ramp[l];
}

// What memcmp says of the two packed columns with rows a[0..da) and
// b[0..db): its bytes are compared in memory order, and a little-endian
// word holds rows 8 t + 1 .. 8 t + 8 of its 64 in its byte t.
int compare_as_bytes(const int32_t* a, int32_t da, const int32_t* b, int32_t db) {
    static_assert(std::endian::native == std::endian::little, "packed columns compared as little-endian bytes");
    int32_t i = 0;
    while (i < da && i < db && a[i] == b[i]) ++i;
    if (i == da && i == db) return 0;
    const int32_t first = i == da ? b[i] : (i == db ? a[i] : std::min(a[i], b[i]));
    const int32_t byte = (first - 1) >> 3;
    auto value = [byte](const int32_t* x, int32_t dx, int32_t from) {
        uint32_t v = 0;
        for (int32_t k = from; k < dx && ((x[k] - 1) >> 3) == byte; ++k) v |= 1u << ((x[k] - 1) & 7);
        return v;
    };
    // Rows of the byte before `first` are equal in both; go back to them.
    int32_t ia = i, ib = i;
    while (ia > 0 && ((a[ia - 1] - 1) >> 3) == byte) --ia;
    while (ib > 0 && ((b[ib - 1] - 1) >> 3) == byte) --ib;
    const uint32_t va = value(a, da, ia), vb = value(b, db, ib);
    return va < vb ? -1 : (va > vb ? 1 : 0);
}

// The twin classes of the columns: equal colour and equal entries, found
// by sorting the columns by colour and a hash of their packed entries
// (the same hash and order from the lists of a matrix given as lists).
// ws.mat is packed, or the lists are taken.
void twin_classes(Canoniser& ws, const int32_t* colour_of, int32_t& nk) {
    const int32_t n = ws.ncol;
    const bool lists = ws.lists != nullptr;
    const int32_t words = lists ? (ws.nrow + 63) / 64 : ws.nrowwords;
    auto col = [&](int32_t c) { return packed_col(ws, c); };
    auto rows_of = [&](int32_t c) { return ws.coladj + ws.coladjat[c]; };
    auto degree = [&](int32_t c) { return ws.coladjat[c + 1] - ws.coladjat[c]; };
    auto colour = [&](int32_t c) { return colour_of != nullptr ? colour_of[c] : 1; };
    ZeroRuns z;
    if (lists) zero_runs(z, words);
    ws.sc.keyed.resize(static_cast<std::size_t>(n));
    for (int32_t c = 1; c <= n; ++c) {
        uint64_t h = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(static_cast<uint32_t>(colour(c)));
        if (lists) {
            h = hash_of_rows(z, h, rows_of(c), degree(c), words);
        } else {
            const uint64_t* b = col(c);
            for (int32_t w = 0; w < words; ++w) h = (h ^ b[w]) * COLUMN_HASH_K + static_cast<uint64_t>(w);
        }
        ws.sc.keyed[c - 1] = {h ^ (h >> 29), c};
    }
    auto entries_cmp = [&](int32_t a, int32_t b) {
        if (lists) return compare_as_bytes(rows_of(a), degree(a), rows_of(b), degree(b));
        return std::memcmp(col(a), col(b), sizeof(uint64_t) * static_cast<std::size_t>(words));
    };
    auto same = [&](int32_t a, int32_t b) { return colour(a) == colour(b) && entries_cmp(a, b) == 0; };
    std::sort(ws.sc.keyed.begin(), ws.sc.keyed.end());
    ws.sc.order.resize(static_cast<std::size_t>(n));
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        ws.sc.order[i] = ws.sc.keyed[i].second;
        any = any ||
              (i > 0 && ws.sc.keyed[i].first == ws.sc.keyed[i - 1].first && same(ws.sc.order[i], ws.sc.order[i - 1]));
    }
    ws.sc.cls.assign(static_cast<std::size_t>(n) + 1, 0);
    ws.sc.mstart.clear();
    ws.sc.members.clear();
    nk = 0;
    if (!any) {
        // No twins (the common case): every column its own class.
        for (int32_t c = 1; c <= n; ++c) {
            ws.sc.mstart.push_back(c - 1);
            ws.sc.members.push_back(c);
            ws.sc.cls[c] = c - 1;
        }
        ws.sc.mstart.push_back(n);
        nk = n;
        return;
    }
    // Columns of equal hash in a run: sort the run by colour and entries,
    // then cut it into classes, each listing its columns in increasing order.
    for (int32_t i = 0; i < n;) {
        int32_t e = i + 1;
        while (e < n && ws.sc.keyed[e].first == ws.sc.keyed[i].first) ++e;
        std::sort(ws.sc.order.begin() + i, ws.sc.order.begin() + e, [&](int32_t a, int32_t b) {
            if (colour(a) != colour(b)) return colour(a) < colour(b);
            const int d = entries_cmp(a, b);
            return d != 0 ? d < 0 : a < b;
        });
        for (int32_t j = i; j < e; ++j) {
            const int32_t c = ws.sc.order[j];
            if (j == i || !same(c, ws.sc.order[j - 1])) {
                ws.sc.mstart.push_back(j);
                ++nk;
            }
            ws.sc.cls[c] = nk - 1;
            ws.sc.members.push_back(c);
        }
        i = e;
    }
    ws.sc.mstart.push_back(n);
}

inline int32_t rep(Canoniser& ws, int32_t k) { return ws.sc.members[ws.sc.mstart[k]]; }
inline int32_t twins(Canoniser& ws, int32_t k) { return ws.sc.mstart[k + 1] - ws.sc.mstart[k]; }

// The pieces: connected parts of the rows and columns joined by their
// 1-entries, found by a breadth-first walk over the packed rows and
// columns.  Twins always lie in one piece.  pieceof[] gets the piece of
// every row (nodes 0..m-1) and class (nodes m..m+nk-1).  Returns the number
// of pieces that hold a column.
int32_t find_pieces(Canoniser& ws, int32_t nk, int32_t& npieces) {
    const int32_t m = ws.nrow;
    const int32_t n = ws.ncol;
    const int32_t cw = ws.ncolwords;
    const int32_t rw = ws.nrowwords;
    ws.sc.seenrows.assign(static_cast<std::size_t>((m + 63) / 64) + 1, 0);
    ws.sc.seencols.assign(static_cast<std::size_t>((n + 63) / 64) + 1, 0);
    ws.sc.rowpiece.assign(static_cast<std::size_t>(m) + 1, -1);
    ws.sc.colpiece.assign(static_cast<std::size_t>(n) + 1, -1);
    ws.sc.walk.resize(static_cast<std::size_t>(m + n));
    npieces = 0;
    int32_t withcols = 0;
    auto visit_row = [&](int32_t r, int32_t& qlen) {
        ws.sc.seenrows[(r - 1) >> 6] |= uint64_t{1} << ((r - 1) & 63);
        ws.sc.rowpiece[r] = npieces;
        ws.sc.walk[qlen++] = r;
    };
    auto visit_col = [&](int32_t c, int32_t& qlen) {
        ws.sc.seencols[(c - 1) >> 6] |= uint64_t{1} << ((c - 1) & 63);
        ws.sc.colpiece[c] = npieces;
        ws.sc.walk[qlen++] = -c;
    };
    for (int32_t start = 1; start <= m + n; ++start) {
        const bool isrow = start <= m;
        const int32_t x = isrow ? start : start - m;
        if ((isrow ? ws.sc.rowpiece[x] : ws.sc.colpiece[x]) >= 0) continue;
        int32_t qlen = 0;
        if (isrow)
            visit_row(x, qlen);
        else
            visit_col(x, qlen);
        bool cols = !isrow;
        for (int32_t head = 0; head < qlen; ++head) {
            const int32_t y = ws.sc.walk[head];
            if (ws.lists != nullptr) {
                // The same walk on the lists, in the same increasing order.
                if (y > 0) {
                    for (int32_t k = ws.rowadjat[y]; k < ws.rowadjat[y + 1]; ++k)
                        if (ws.sc.colpiece[ws.rowadj[k]] < 0) {
                            visit_col(ws.rowadj[k], qlen);
                            cols = true;
                        }
                } else {
                    for (int32_t k = ws.coladjat[-y]; k < ws.coladjat[-y + 1]; ++k)
                        if (ws.sc.rowpiece[ws.coladj[k]] < 0) visit_row(ws.coladj[k], qlen);
                }
            } else if (y > 0) {
                const uint64_t* b = packed_row(ws, y);
                for (int32_t w = 0; w < cw; ++w) {
                    uint64_t fresh = b[w] & ~ws.sc.seencols[w];
                    while (fresh != 0) {
                        visit_col(w * 64 + __builtin_ctzll(fresh) + 1, qlen);
                        fresh &= fresh - 1;
                        cols = true;
                    }
                }
            } else {
                const uint64_t* b = packed_col(ws, -y);
                for (int32_t w = 0; w < rw; ++w) {
                    uint64_t fresh = b[w] & ~ws.sc.seenrows[w];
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
    ws.sc.pieceof.resize(static_cast<std::size_t>(m + nk));
    for (int32_t r = 1; r <= m; ++r) ws.sc.pieceof[r - 1] = ws.sc.rowpiece[r];
    for (int32_t k = 0; k < nk; ++k) ws.sc.pieceof[m + k] = ws.sc.colpiece[rep(ws, k)];
    return withcols;
}

// Calls f(position, entry) for the non-zero entries of a row of the matrix
// (src = its bytes) whose column is its class's representative, for the
// classes that have a position (at[class] = 1 + the position, else 0).  The
// row is read eight bytes at a time and only its non-zero bytes are looked
// at: a sparse row costs about a byte per eight columns, not a gather per
// column of the piece.
// On lists the row's list is read instead (entries 1).
template <typename F>
void for_entries(Canoniser& ws, int32_t row, const std::vector<int32_t>& at, F&& f) {
    const int32_t n = ws.ncol;
    const int32_t* const cls = ws.sc.cls.data();
    if (ws.lists != nullptr) {
        const SparseMatrix& a = *ws.lists;
        for (int32_t i = a.rowstart[row - 1]; i < a.rowstart[row]; ++i) {
            const int32_t c = a.cols[i];
            const int32_t k = cls[c];
            if (at[k] != 0 && rep(ws, k) == c) f(at[k] - 1, uint8_t{1});
        }
        return;
    }
    const uint8_t* const src = ws.mat->a[row];
    auto take = [&](int32_t c) {
        const int32_t k = cls[c];
        if (at[k] != 0 && rep(ws, k) == c) f(at[k] - 1, src[c]);
    };
    int32_t c = 1;
    for (; c + 7 <= n; c += 8) {
        uint64_t w;
        std::memcpy(&w, src + c, sizeof w);
        if (w == 0) continue;
        for (int32_t t = 0; t < 8; ++t)
            if (src[c + t] != 0) take(c + t);
    }
    for (; c <= n; ++c)
        if (src[c] != 0) take(c);
}

// The piece's matrix: for each of its rows (0-based), the entries of its
// classes' representatives.
void copy_piece(Canoniser& ws, const int32_t* rows, int32_t nr, const int32_t* classes, int32_t nc,
                records::CodeMatrix& piecemat) {
    const int32_t m = ws.nrow;
    std::vector<int32_t>& at = ws.sc.classpos;
    at.resize(ws.sc.mstart.size(), 0);
    for (int32_t j = 0; j < nc; ++j) at[classes[j] - m] = j + 1;
    for (int32_t i = 0; i < nr; ++i) {
        uint8_t* dst = piecemat.a[i + 1];
        std::memset(dst + 1, 0, static_cast<std::size_t>(nc));
        for_entries(ws, rows[i] + 1, at, [&](int32_t j, uint8_t v) { dst[j + 1] = v; });
    }
    for (int32_t j = 0; j < nc; ++j) at[classes[j] - m] = 0;
}

// The same piece as lists.
void copy_piece_lists(Canoniser& ws, const int32_t* rows, int32_t nr, const int32_t* classes, int32_t nc,
                      SparseMatrix& piece) {
    const int32_t m = ws.nrow;
    std::vector<int32_t>& at = ws.sc.classpos;
    at.resize(ws.sc.mstart.size(), 0);
    for (int32_t j = 0; j < nc; ++j) at[classes[j] - m] = j + 1;
    piece.m = nr;
    piece.n = nc;
    piece.rowstart.assign(1, 0);
    piece.cols.clear();
    for (int32_t i = 0; i < nr; ++i) {
        const std::size_t from = piece.cols.size();
        for_entries(ws, rows[i] + 1, at, [&](int32_t j, uint8_t) { piece.cols.push_back(j + 1); });
        std::sort(piece.cols.begin() + static_cast<std::ptrdiff_t>(from), piece.cols.end());
        piece.rowstart.push_back(static_cast<int32_t>(piece.cols.size()));
    }
    for (int32_t j = 0; j < nc; ++j) at[classes[j] - m] = 0;
}

// Canonises piece p, whose rows and classes (increasing) are
// nodes[pstart[p] .. pstart[p+1]) (rows first, then classes), with the
// search; appends its canonical classes and rows, generators, factors and
// key.
void canonise_piece(Canoniser& ws, Piece& pc, const int32_t* nodes, int32_t count, const int32_t* colour_of) {
    const int32_t m = ws.nrow;
    int32_t nr = 0;
    while (nr < count && nodes[nr] < m) ++nr;
    const int32_t nc = count - nr;
    const int32_t* rows = nodes;        // 0-based rows
    const int32_t* classes = nodes + nr;  // m + class
    pc.ncol = nc;
    pc.nrow = nr;
    pc.col0 = static_cast<int32_t>(ws.sc.pcols.size());
    pc.row0 = static_cast<int32_t>(ws.sc.prows.size());
    pc.gen0 = static_cast<int32_t>(ws.sc.gens.size());
    pc.fac0 = static_cast<int32_t>(ws.sc.facs.size());
    pc.ngen = 0;
    pc.nfac = 0;

    auto colour = [&](int32_t k) -> int64_t { return colour_of != nullptr ? colour_of[rep(ws, k)] : 1; };
    if (nc <= 1) {
        // No search needed: a piece of one column (all its rows meet it) or
        // a row without entries.
        for (int32_t j = 0; j < nc; ++j) ws.sc.pcols.push_back(classes[j] - m);
        for (int32_t i = 0; i < nr; ++i) ws.sc.prows.push_back(rows[i] + 1);
        pc.hash = static_cast<uint32_t>(1 + 3 * nc + 7 * nr);
    } else {
        const SparseMatrix* wholelists = ws.lists;
        if (wholelists != nullptr) {
            copy_piece_lists(ws, rows, nr, classes, nc, ws.sc.piecelists);
        } else {
            records::CodeMatrix& piecemat = ws.sc.piecemat;
            piecemat = records::make_code_matrix(piecemat, nr, nc, 2);
            copy_piece(ws, rows, nr, classes, nc, piecemat);
        }
        // The colour of a class inside the piece: the rank of (colour,
        // twins) among the piece's classes.
        ws.sc.pairs.clear();
        for (int32_t j = 0; j < nc; ++j) {
            const int32_t k = classes[j] - m;
            ws.sc.pairs.push_back((colour(k) << 32) | twins(ws, k));
        }
        std::vector<int64_t>& ranks = ws.sc.ranks;
        ranks.assign(ws.sc.pairs.begin(), ws.sc.pairs.end());
        std::sort(ranks.begin(), ranks.end());
        ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
        ws.sc.colours.resize(static_cast<std::size_t>(nc) + 1);
        for (int32_t j = 0; j < nc; ++j)
            ws.sc.colours[j + 1] =
                1 + static_cast<int32_t>(std::lower_bound(ranks.begin(), ranks.end(), ws.sc.pairs[j]) - ranks.begin());
        if (wholelists != nullptr) {
            search_form_lists(ws, ws.sc.piecelists, 1, ws.sc.colours.data());
            set_lists(ws, *wholelists);
        } else {
            const records::CodeMatrix* whole = ws.mat;
            search_form(ws, ws.sc.piecemat, 1, ws.sc.colours.data());
            set_dense(ws, *whole);
        }
        for (int32_t j = 1; j <= nc; ++j) ws.sc.pcols.push_back(classes[ws.bestcol.elem[j] - 1] - m);
        for (int32_t i = 1; i <= nr; ++i) ws.sc.prows.push_back(rows[ws.bestrow.elem[i] - 1] + 1);
        for (int32_t g = 1; g <= ws.ngen; ++g) {
            for (int32_t j = 1; j <= nc; ++j) ws.sc.gens.push_back(classes[ws.gencol[g][j] - 1] - m);
            for (int32_t i = 1; i <= nr; ++i) ws.sc.gens.push_back(rows[ws.genrow[g][i] - 1] + 1);
        }
        pc.ngen = ws.ngen;
        for (int32_t i = 1; i <= ws.nautfac; ++i) ws.sc.facs.push_back(ws.autfac[i]);
        pc.nfac = ws.nautfac;
        pc.hash = ws.canhash;
    }

    // The key: sizes, then (colour, twins) of each canonical column, then
    // the canonical matrix, 32 entries a word.  Two pieces are isomorphic
    // exactly when their keys are equal.
    pc.key0 = static_cast<int32_t>(ws.sc.keys.size());
    ws.sc.keys.push_back(nc);
    ws.sc.keys.push_back(nr);
    for (int32_t j = 0; j < nc; ++j) {
        const int32_t k = ws.sc.pcols[pc.col0 + j];
        ws.sc.keys.push_back(static_cast<int32_t>(colour(k)));
        ws.sc.keys.push_back(twins(ws, k));
    }
    // Entry b of the canonical matrix read row by row is bit 31 - b mod 32
    // of word b / 32, or in a last word of f < 32 entries bit f - 1 - b mod 32
    // (as if the entries were shifted in one by one).
    const int64_t entries = static_cast<int64_t>(nr) * nc;
    const std::size_t words0 = ws.sc.keys.size();
    const int64_t full = entries / 32;
    const int32_t last = static_cast<int32_t>(entries % 32);
    pc.keywords = static_cast<int64_t>(words0 - static_cast<std::size_t>(pc.key0)) + full + (last > 0 ? 1 : 0);
    std::vector<int32_t>& at = ws.sc.classpos;
    at.resize(ws.sc.mstart.size(), 0);
    for (int32_t j = 0; j < nc; ++j) at[ws.sc.pcols[pc.col0 + j]] = j + 1;
    if (ws.lists != nullptr) {
        // On lists the words of the matrix would take nr nc / 32 integers:
        // the key holds each canonical row as its number of 1-entries and
        // their positions (0-based, increasing) instead, and compare_keys
        // orders such keys as it orders the words.
        for (int32_t i = 0; i < nr; ++i) {
            const std::size_t head = ws.sc.keys.size();
            ws.sc.keys.push_back(0);
            for_entries(ws, ws.sc.prows[pc.row0 + i], at, [&](int32_t j, uint8_t) { ws.sc.keys.push_back(j); });
            std::sort(ws.sc.keys.begin() + static_cast<std::ptrdiff_t>(head) + 1, ws.sc.keys.end());
            ws.sc.keys[head] = static_cast<int32_t>(ws.sc.keys.size() - head - 1);
        }
        for (int32_t j = 0; j < nc; ++j) at[ws.sc.pcols[pc.col0 + j]] = 0;
        pc.keylen = static_cast<int32_t>(ws.sc.keys.size()) - pc.key0;
        return;
    }
    ws.sc.keys.resize(words0 + static_cast<std::size_t>(full) + (last > 0 ? 1 : 0), 0);
    for (int32_t i = 0; i < nr; ++i)
        for_entries(ws, ws.sc.prows[pc.row0 + i], at, [&](int32_t j, uint8_t v) {
            const int64_t b = static_cast<int64_t>(i) * nc + j;
            const int64_t w = b / 32;
            const int32_t f = static_cast<int32_t>(b % 32);
            const int32_t bit = w < full ? 31 - f : last - 1 - f;
            uint32_t& word = reinterpret_cast<uint32_t&>(ws.sc.keys[words0 + static_cast<std::size_t>(w)]);
            word |= static_cast<uint32_t>(v) << bit;
        });
    for (int32_t j = 0; j < nc; ++j) at[ws.sc.pcols[pc.col0 + j]] = 0;
    pc.keylen = static_cast<int32_t>(ws.sc.keys.size()) - pc.key0;
}

// Keys of pieces of a matrix given as lists (canonise_piece), compared as
// their words would be: the first entry in which the canonical matrices
// differ (row by row) decides, the matrix holding a 1 there being the
// greater, except where that entry is the sign bit of its word (bit 31 of
// a full word), which makes the word the smaller.
int compare_list_keys(Canoniser& ws, const Piece& a, const Piece& b) {
    if (a.keywords != b.keywords) return a.keywords < b.keywords ? -1 : 1;
    const int32_t* ka = ws.sc.keys.data() + a.key0;
    const int32_t* kb = ws.sc.keys.data() + b.key0;
    // Sizes first, so that the (colour, twins) pairs line up.
    for (int32_t i = 0; i < 2 + 2 * a.ncol; ++i)
        if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
    const int32_t nc = a.ncol, nr = a.nrow;
    const int64_t full = static_cast<int64_t>(nr) * nc / 32;
    ka += 2 + 2 * nc;
    kb += 2 + 2 * nc;
    for (int32_t i = 0; i < nr; ++i) {
        const int32_t da = *ka++, db = *kb++;
        int32_t t = 0;
        while (t < da && t < db && ka[t] == kb[t]) ++t;
        if (t < da || t < db) {
            const int32_t j = t == da ? kb[t] : (t == db ? ka[t] : std::min(ka[t], kb[t]));
            const bool aone = t < da && ka[t] == j;
            const int64_t e = static_cast<int64_t>(i) * nc + j;
            const bool sign = e / 32 < full && e % 32 == 0;
            return aone != sign ? 1 : -1;
        }
        ka += da;
        kb += db;
    }
    return 0;
}

int compare_keys(Canoniser& ws, const Piece& a, const Piece& b) {
    if (ws.lists != nullptr) return compare_list_keys(ws, a, b);
    if (a.keylen != b.keylen) return a.keylen < b.keylen ? -1 : 1;
    for (int32_t i = 0; i < a.keylen; ++i) {
        const int32_t x = ws.sc.keys[a.key0 + i];
        const int32_t y = ws.sc.keys[b.key0 + i];
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Generator g of the workspace made the identity.
void identity_generator(Canoniser& ws, int32_t g, int32_t n, int32_t m) {
    for (int32_t c = 1; c <= n; ++c) ws.gencol[g][c] = c;
    for (int32_t r = 1; r <= m; ++r) ws.genrow[g][r] = r;
}

// In generator g: class a goes onto class b (equally many twins), member by
// member in increasing order; the column orbits' union-find (ws.sc.parent)
// joins each member with its image.
void map_class(Canoniser& ws, int32_t g, int32_t a, int32_t b) {
    const int32_t t = twins(ws, a);
    for (int32_t i = 0; i < t; ++i) {
        const int32_t from = ws.sc.members[ws.sc.mstart[a] + i], to = ws.sc.members[ws.sc.mstart[b] + i];
        ws.gencol[g][from] = to;
        unite(ws.sc.parent, from, to);
    }
}

}  // namespace

bool canonise_by_parts(Canoniser& ws, const int32_t* colour_of) {
    const int32_t n = ws.ncol;
    const int32_t m = ws.nrow;
    if (n < 1) return false;
    prepare_matrix(ws);
    if (ws.canbinary != 1) return false;
    int32_t nk = 0;
    twin_classes(ws, colour_of, nk);
    int32_t npieces = 0;
    const int32_t withcols = find_pieces(ws, nk, npieces);
    if (nk == n && withcols <= 1) return false;

    // The nodes of each piece, rows first, each part increasing.
    ws.sc.pstart.assign(static_cast<std::size_t>(npieces) + 1, 0);
    for (int32_t x = 0; x < m + nk; ++x) ++ws.sc.pstart[ws.sc.pieceof[x] + 1];
    for (int32_t p = 0; p < npieces; ++p) ws.sc.pstart[p + 1] += ws.sc.pstart[p];
    ws.sc.nodes.resize(static_cast<std::size_t>(m + nk));
    {
        std::vector<int32_t>& next = ws.sc.local;
        next.assign(ws.sc.pstart.begin(), ws.sc.pstart.end() - 1);
        for (int32_t x = 0; x < m + nk; ++x) ws.sc.nodes[next[ws.sc.pieceof[x]]++] = x;
    }

    ws.sc.pcols.clear();
    ws.sc.prows.clear();
    ws.sc.gens.clear();
    ws.sc.facs.clear();
    ws.sc.keys.clear();
    ws.sc.pieces.assign(static_cast<std::size_t>(npieces), Piece{});
    for (int32_t p = 0; p < npieces; ++p)
        canonise_piece(ws, ws.sc.pieces[p], ws.sc.nodes.data() + ws.sc.pstart[p], ws.sc.pstart[p + 1] - ws.sc.pstart[p],
                       colour_of);

    ws.sc.sorted.resize(static_cast<std::size_t>(npieces));
    for (int32_t p = 0; p < npieces; ++p) ws.sc.sorted[p] = p;
    std::stable_sort(ws.sc.sorted.begin(), ws.sc.sorted.end(),
                     [&](int32_t a, int32_t b) { return compare_keys(ws, ws.sc.pieces[a], ws.sc.pieces[b]) < 0; });

    // The generators: each twin class's symmetric group (a transposition and
    // a cycle), each piece's own group (on the first of its isomorphic
    // copies; the copies' exchanges carry it to the others), and the
    // exchanges of isomorphic pieces (a transposition and a cycle).  The
    // factors of the order go alongside: 2, 3, .., t for t twins; a piece's
    // factors for every copy; 2, 3, .., c for c copies with columns.  Two
    // passes: the first counts the generators (and notes the factors), so
    // that the workspace has room for them; the second writes them where
    // the search leaves its own, each a whole permutation of the columns
    // and the rows, without a copy of them all on the side.
    ws.sc.allfacs.clear();
    auto assemble = [&](bool write) {
        int32_t g = 0;
        auto fresh = [&]() {
            ++g;
            if (write) identity_generator(ws, g, n, m);
            return g;
        };
        for (int32_t s = 0; s < npieces; ++s) {
            const Piece& pc = ws.sc.pieces[ws.sc.sorted[s]];
            for (int32_t j = 0; j < pc.ncol; ++j) {
                const int32_t k = ws.sc.pcols[pc.col0 + j];
                const int32_t t = twins(ws, k);
                if (t < 2) continue;
                const int32_t* e = ws.sc.members.data() + ws.sc.mstart[k];
                int32_t x = fresh();
                if (write) {
                    std::swap(ws.gencol[x][e[0]], ws.gencol[x][e[1]]);
                    unite(ws.sc.parent, e[0], e[1]);
                }
                if (t > 2) {
                    x = fresh();
                    if (write)
                        for (int32_t i = 0; i < t; ++i) {
                            ws.gencol[x][e[i]] = e[(i + 1) % t];
                            unite(ws.sc.parent, e[i], e[(i + 1) % t]);
                        }
                }
                if (!write)
                    for (int32_t f = 2; f <= t; ++f) ws.sc.allfacs.push_back(f);
            }
        }
        for (int32_t s = 0; s < npieces;) {
            int32_t e = s + 1;
            while (e < npieces && compare_keys(ws, ws.sc.pieces[ws.sc.sorted[s]], ws.sc.pieces[ws.sc.sorted[e]]) == 0)
                ++e;
            const Piece& first = ws.sc.pieces[ws.sc.sorted[s]];
            const int32_t stride = first.ncol + first.nrow;
            // The piece's generators were found on its own column and row
            // order; the columns are classes, mapped twin by twin.
            const int32_t* pn = ws.sc.nodes.data() + ws.sc.pstart[ws.sc.sorted[s]];
            for (int32_t gi = 0; gi < first.ngen; ++gi) {
                const int32_t* img = ws.sc.gens.data() + first.gen0 + static_cast<std::size_t>(gi) * stride;
                const int32_t x = fresh();
                if (!write) continue;
                for (int32_t j = 0; j < first.ncol; ++j) map_class(ws, x, pn[first.nrow + j] - m, img[j]);
                for (int32_t i = 0; i < first.nrow; ++i) ws.genrow[x][pn[i] + 1] = img[first.ncol + i];
            }
            if (!write)
                for (int32_t copy = s; copy < e; ++copy) {
                    const Piece& pc = ws.sc.pieces[ws.sc.sorted[copy]];
                    for (int32_t f = 0; f < pc.nfac; ++f) ws.sc.allfacs.push_back(ws.sc.facs[pc.fac0 + f]);
                }
            const int32_t copies = e - s;
            if (copies >= 2 && first.ncol >= 1) {
                // Copy a onto copy b, position by position of their canonical
                // orders.
                auto exchange = [&](int32_t x, const Piece& a, const Piece& b) {
                    if (!write) return;
                    for (int32_t j = 0; j < a.ncol; ++j)
                        map_class(ws, x, ws.sc.pcols[a.col0 + j], ws.sc.pcols[b.col0 + j]);
                    for (int32_t i = 0; i < a.nrow; ++i) ws.genrow[x][ws.sc.prows[a.row0 + i]] = ws.sc.prows[b.row0 + i];
                };
                const Piece& p0 = ws.sc.pieces[ws.sc.sorted[s]];
                const Piece& p1 = ws.sc.pieces[ws.sc.sorted[s + 1]];
                int32_t x = fresh();
                exchange(x, p0, p1);
                exchange(x, p1, p0);
                if (copies > 2) {
                    x = fresh();
                    for (int32_t c = s; c < e; ++c)
                        exchange(x, ws.sc.pieces[ws.sc.sorted[c]], ws.sc.pieces[ws.sc.sorted[c + 1 < e ? c + 1 : s]]);
                }
                if (!write)
                    for (int32_t f = 2; f <= copies; ++f) ws.sc.allfacs.push_back(f);
            }
            s = e;
        }
        return g;
    };
    const int32_t total = assemble(false);
    const int32_t nf = static_cast<int32_t>(ws.sc.allfacs.size());

    // Room for the results, then the results where the search leaves them.
    if (ws.levcap <= nf + 1 || ws.gencap < total + 2)
        canon_set_caps(ws, std::max(ws.levcap, nf + 2), std::max(ws.gencap, total + 2));
    ws.canstatus = CANON_COMPLETE;
    ws.canrun = 1;

    int32_t pos = 0;
    int32_t rpos = 0;
    uint32_t h = 1;
    for (int32_t s = 0; s < npieces; ++s) {
        const Piece& pc = ws.sc.pieces[ws.sc.sorted[s]];
        int32_t width = 0;
        for (int32_t j = 0; j < pc.ncol; ++j) {
            const int32_t k = ws.sc.pcols[pc.col0 + j];
            for (int32_t i = ws.sc.mstart[k]; i < ws.sc.mstart[k + 1]; ++i) ws.bestcol.elem[++pos] = ws.sc.members[i];
            width += twins(ws, k);
        }
        for (int32_t i = 0; i < pc.nrow; ++i) ws.bestrow.elem[++rpos] = ws.sc.prows[pc.row0 + i];
        const uint32_t part = (pc.hash + 7u * static_cast<uint32_t>(width) + 13u * static_cast<uint32_t>(pc.nrow)) % 1111111u;
        h = static_cast<uint32_t>((h + static_cast<uint64_t>(s + 1) * part) % 1111111u);
    }
    ws.canhash = h;
    // Columns of one colour stay together, in the order of the colours, as
    // in the search.
    if (colour_of != nullptr)
        std::stable_sort(ws.bestcol.elem + 1, ws.bestcol.elem + 1 + n,
                         [colour_of](int32_t a, int32_t b) { return colour_of[a] < colour_of[b]; });
    discrete_cells(ws.bestcol, n);
    discrete_cells(ws.bestrow, m);

    ws.ngen = total;
    reach_generator(ws, total);
    // The column orbits are joined as the generators are written: a pass
    // over every generator's whole permutation would cost generators x
    // columns, where the generators of many small pieces move few columns.
    std::vector<int32_t>& up = ws.sc.parent;
    up.resize(static_cast<std::size_t>(n) + 1);
    for (int32_t c = 0; c <= n; ++c) up[c] = c;
    assemble(true);
    ws.nautfac = nf;
    ws.autord = 1;
    for (int32_t i = 1; i <= nf; ++i) {
        ws.autfac[i] = ws.sc.allfacs[i - 1];
        ws.autord *= static_cast<uint64_t>(ws.autfac[i]);
    }
    set_autord_text(ws, ws.autfac, ws.nautfac);

    // The column orbits: cells in the order of their least columns, each
    // listing its columns in increasing order.
    std::vector<int32_t>& cell = ws.sc.local;
    cell.assign(static_cast<std::size_t>(n) + 1, 0);
    int32_t ncell = 0;
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t root = find(up, c);
        if (root == c) {
            cell[c] = ++ncell;
            ws.orbits.size[ncell] = 0;
        }
    }
    for (int32_t c = 1; c <= n; ++c) ++ws.orbits.size[cell[find(up, c)]];
    ws.orbits.start[1] = 1;
    for (int32_t i = 2; i <= ncell; ++i) ws.orbits.start[i] = ws.orbits.start[i - 1] + ws.orbits.size[i - 1];
    for (int32_t i = 1; i <= ncell; ++i) ws.orbits.size[i] = 0;
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t i = cell[find(up, c)];
        ws.orbits.elem[ws.orbits.start[i] + ws.orbits.size[i]++] = c;
        ws.orbitrep[c] = find(up, c) == c ? 1 : 0;
    }
    ws.orbits.n = n;
    ws.orbits.ncell = ncell;
    orbit_index(ws);
    // The packed copies (or lists) serve the row labelling after the search.
    prepare_matrix(ws);
    return true;
}

}  // namespace canon
