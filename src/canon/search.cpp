#include "canon/search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "canon/canmat.h"
#include "canon/decompose.h"
#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/packed.h"
#include "canon/refine.h"
#include "canon/workspace.h"
#include "records/fatal.h"

namespace canon {

constinit thread_local uint64_t autord = 1;
constinit thread_local int32_t nautfac = 0;
constinit thread_local uint32_t canhash = 0;
constinit thread_local int32_t canstatus = CANON_COMPLETE;
constinit thread_local int32_t canrun = 0;
constinit thread_local int32_t cmpnow = 0;
constinit thread_local int32_t eqfirstnow = 0;
constinit thread_local int32_t leaf_rows = 0;

namespace {

thread_local int32_t firstlevreq = 30;
// 1 when canmat was packed right before the search, which need not pack it
// again (cleared by every search).
constinit thread_local int32_t packed_now = 0;
thread_local int32_t firstgenreq = 30;

enum Order { LESS = -1, EQUAL = 0, GREATER = 1 };

// The course of a search that runs with room for any path: the number of
// the event (descents and stored generators, counted together from 1) at
// which each level was first reached and at which each generator was stored.
// From it follows where a search with smaller capacities would have stopped.
struct Trace {
    std::vector<uint64_t> level_at;  // level_at[v]: first event at level v; 0: never
    std::vector<uint64_t> gen_at;    // gen_at[k]: event storing generator k; 0: never
    uint64_t events = 0;
};
thread_local Trace* trace = nullptr;  // set only while such a search runs

void note_level(int32_t level) {
    if (trace == nullptr) return;
    ++trace->events;
    if (level >= 0 && static_cast<std::size_t>(level) < trace->level_at.size() && trace->level_at[level] == 0)
        trace->level_at[level] = trace->events;
}

void note_generator() {
    if (trace == nullptr) return;
    ++trace->events;
    if (ngen >= 0 && static_cast<std::size_t>(ngen) < trace->gen_at.size()) trace->gen_at[ngen] = trace->events;
}

// The status with which a search with level capacity lc and generator
// capacity gc stops: 3 (a descent reaches level lc - 1), 1 (generator
// gc - 1 is stored) or 0, whichever comes first in the trace; -1 for
// capacities below any the search uses.
int32_t predicted_status(const Trace& t, int32_t lc, int32_t gc) {
    const int32_t v = lc - 1;
    const int32_t k = gc - 1;
    if (v < 2 || k < 1) return -1;
    // The traced search had room for any path: levels and generators beyond
    // the trace were never reached.
    const uint64_t tl = static_cast<std::size_t>(v) < t.level_at.size() ? t.level_at[v] : 0;
    const uint64_t tg = static_cast<std::size_t>(k) < t.gen_at.size() ? t.gen_at[k] : 0;
    if (tl == 0 && tg == 0) return CANON_COMPLETE;
    if (tg == 0 || (tl != 0 && tl < tg)) return CANON_LEVELS_FULL;
    return CANON_GENERATORS_FULL;
}

int32_t sign(int64_t d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// ---- invariants and comparisons of the current path ----

// The level whose node colcell/rowcell describe (0: none).  A node's
// candidates are evaluated one after another on the same partitions, which
// change only when the search descends to that level again.
thread_local int32_t mapped_level = 0;

// The index of the cell of p that starts at position pos.
inline int32_t cell_index(const Partition& p, int32_t pos) {
    return static_cast<int32_t>(std::lower_bound(p.start + 1, p.start + 1 + p.ncell, pos) - p.start);
}

int32_t node_invariant(int32_t level) {
    if (level < 1) return 1;
    if (canmat.m < 1) return 0;
    const Partition& cp = colpart[level];
    const Partition& rp = rowpart[level];
    // Right after the node's refinement its cells are known by position, and
    // when the path's columns have few entries their cell indices are found
    // from the positions (a search each).  Otherwise all cell indices are
    // mapped.
    const bool placed = posof_col == &cp && posof_row == &rp && mapped_level != level &&
                        16 * static_cast<int64_t>(level) * (canones / canmat.n + 1) < canmat.n + canmat.m;
    if (!placed && mapped_level != level) {
        cell_maps(cp, rp);
        mapped_level = level;
    }
    int64_t v = 0;
    for (int32_t j = 1; j <= level; ++j) {
        const int32_t c = path.elem[j];
        const uint64_t* bits = packed_col(c);
        int64_t s = 0;
        for (int32_t w = 0; w < nrowwords; ++w) {
            uint64_t b = bits[w];
            while (b != 0) {
                const int32_t r = w * 64 + __builtin_ctzll(b) + 1;
                s += placed ? cell_index(rp, rowcellat[r]) : rowcell[r];
                b &= b - 1;
            }
        }
        const int32_t cc = placed ? cell_index(cp, colcellat[c]) : colcell[c];
        v = (v + static_cast<int64_t>(cc) * s) % 11111;
    }
    return static_cast<int32_t>(v);
}

bool compare_node(int32_t level) {
    curinv.node[level] = node_invariant(level);
    curinv.len = level;
    eqfirst[level] = ((level == 1 || eqfirst[level - 1] == 1) && level <= firstinv.len &&
                      curinv.node[level] == firstinv.node[level]) ? 1 : 0;
    if (level > 1 && cmpbest[level - 1] != 0)
        cmpbest[level] = cmpbest[level - 1];
    else if (level > bestinv.len)
        cmpbest[level] = 1;
    else
        cmpbest[level] = sign(static_cast<int64_t>(curinv.node[level]) - bestinv.node[level]);
    cmpnow = cmpbest[level];
    eqfirstnow = eqfirst[level];
    return cmpnow >= 0 || eqfirstnow == 1;
}

bool compare_refined(int32_t level) {
    if (eqfirst[level] == 1 && (level > firstinv.len || curinv.hash[level] != firstinv.hash[level]))
        eqfirst[level] = 0;
    if (cmpbest[level] == 0) {
        if (level > bestinv.len)
            cmpbest[level] = 1;
        else
            cmpbest[level] = sign(static_cast<int64_t>(curinv.hash[level]) - bestinv.hash[level]);
    }
    cmpnow = cmpbest[level];
    eqfirstnow = eqfirst[level];
    return cmpnow >= 0 || eqfirstnow == 1;
}

void adopt_best_flags() {
    for (int32_t i = 1; i <= curinv.len; ++i) cmpbest[i] = 0;
    const int32_t lo = std::min(curinv.len, firstinv.len);
    const int32_t hi = std::max(curinv.len, firstinv.len);
    int32_t same = 1;
    for (int32_t i = 1; i <= lo; ++i) {
        same = same && curinv.node[i] == firstinv.node[i] && curinv.hash[i] == firstinv.hash[i];
        eqfirst[i] = same;
    }
    for (int32_t i = lo + 1; i <= hi; ++i) eqfirst[i] = 0;
}

void copy_inv(InvSeq& d, const InvSeq& s) {
    d.len = s.len;
    for (int32_t i = 1; i <= s.len; ++i) {
        d.node[i] = s.node[i];
        d.hash[i] = s.hash[i];
    }
}

void copy_list(IntList& d, const IntList& s) {
    d.len = s.len;
    if (s.len > 0) std::memcpy(d.elem + 1, s.elem + 1, sizeof(int32_t) * static_cast<std::size_t>(s.len));
}

// ---- leaf matrices ----
// With a 0/1 matrix, leaf rows are built as bit sets (bit j-1 = entry at
// canonical position j) and compared word by word: the lowest differing bit
// is the first differing entry.  When rows hold few 1-entries for their
// length, a leaf row is instead the increasing list of the canonical
// positions of its 1-entries (sparse leaves): the first difference between
// two such lists is the first differing entry, or the shorter list lacks
// the longer one's next entry.  Otherwise bytes are compared directly.
//
// A sparse leaf buffer holds, as 32-bit integers, the start of row i's list
// at [i] (i = 1..m+1; [1] = 0) and the lists from [m + 2] on.  It fits in
// the space of the bit rows: the condition for sparse leaves bounds the
// number of 1-entries.

thread_local uint64_t* curbuf = nullptr;  // packed rows of the current leaf
thread_local int32_t curbuilt = 0;        // rows 1..curbuilt of curbuf are built
thread_local const Partition* curP = nullptr;
thread_local const Partition* curR = nullptr;
thread_local bool best_is_first = true;  // the best leaf is still the first leaf
thread_local bool sparse_leaves = false;

inline uint64_t* leaf_row(uint64_t* buf, int32_t i) { return buf + static_cast<int64_t>(i) * colwords; }
inline int32_t* leaf_lists(uint64_t* buf) { return reinterpret_cast<int32_t*>(buf); }

// Sparse leaves when the lists (with their starts) take at most half the
// bit rows' words, counted in 32-bit integers.
bool choose_sparse_leaves() {
    const int64_t m = canmat.m;
    if (canbinary != 1 || m < 1) return false;
    if (leaf_rows == 1) return false;
    if (leaf_rows == 2) return canones + m + 2 <= 2 * (m + 1) * static_cast<int64_t>(colwords);
    return 2 * (canones + m + 2) <= m * ncolwords;
}

void build_leaf_row(uint64_t* buf, const Partition& r, int32_t i) {
    // Read once: the stores below are of words the compiler cannot tell
    // apart from the workspace's variables.
    const int32_t* const pos = leafpos;
    if (sparse_leaves) {
        int32_t* const lists = leaf_lists(buf);
        const int32_t row = r.elem[i];
        const int32_t from = rowadjat[row], to = rowadjat[row + 1];
        const int32_t at = lists[i];
        int32_t* dst = lists + canmat.m + 2 + at;
        const int32_t d = to - from;
        for (int32_t k = 0; k < d; ++k) {  // by insertion: rows are short
            const int32_t v = pos[rowadj[from + k]];
            int32_t q = k;
            while (q > 0 && dst[q - 1] > v) {
                dst[q] = dst[q - 1];
                --q;
            }
            dst[q] = v;
        }
        lists[i + 1] = at + (to - from);
        return;
    }
    const int32_t words = ncolwords;
    uint64_t* dst = leaf_row(buf, i);
    for (int32_t w = 0; w < words; ++w) dst[w] = 0;
    const uint64_t* src = packed_row(r.elem[i]);
    for (int32_t w = 0; w < words; ++w) {
        uint64_t b = src[w];
        while (b != 0) {
            const int32_t p = pos[w * 64 + __builtin_ctzll(b) + 1] - 1;
            dst[p >> 6] |= uint64_t{1} << (p & 63);
            b &= b - 1;
        }
    }
}

void set_positions(const Partition& p) {
    for (int32_t j = 1; j <= p.n; ++j) leafpos[p.elem[j]] = j;
}

// Starts the comparisons of a new leaf (p, r).
void begin_leaf(const Partition& p, const Partition& r) {
    curP = &p;
    curR = &r;
    curbuf = leafcur;
    curbuilt = 0;
    if (canbinary == 1) set_positions(p);
    if (sparse_leaves) leaf_lists(curbuf)[1] = 0;
}

void build_all_rows(uint64_t* buf, const Partition& r) {
    if (sparse_leaves) leaf_lists(buf)[1] = 0;
    for (int32_t i = 1; i <= r.n; ++i) build_leaf_row(buf, r, i);
}

// Row i of two built sparse leaves, as the comparison of their entries.
inline int32_t compare_lists(uint64_t* a, uint64_t* b, int32_t i) {
    const int32_t* la = leaf_lists(a);
    const int32_t* lb = leaf_lists(b);
    const int32_t* xa = la + canmat.m + 2 + la[i];
    const int32_t* xb = lb + canmat.m + 2 + lb[i];
    const int32_t na = la[i + 1] - la[i], nb = lb[i + 1] - lb[i];
    const int32_t k = na < nb ? na : nb;
    for (int32_t j = 0; j < k; ++j)
        if (xa[j] != xb[j]) return xa[j] < xb[j] ? GREATER : LESS;
    return na == nb ? EQUAL : (na > nb ? GREATER : LESS);
}

int32_t compare_leaf(const Partition& refP, const Partition& refR, const uint64_t* refbuf) {
    const Partition& p = *curP;
    const Partition& r = *curR;
    if (sparse_leaves) {
        uint64_t* ref = const_cast<uint64_t*>(refbuf);
        for (int32_t i = 1; i <= r.n; ++i) {
            if (i > curbuilt) {
                build_leaf_row(curbuf, r, i);
                curbuilt = i;
            }
            const int32_t c = compare_lists(curbuf, ref, i);
            if (c != EQUAL) return c;
        }
    } else if (canbinary == 1) {
        for (int32_t i = 1; i <= r.n; ++i) {
            if (i > curbuilt) {
                build_leaf_row(curbuf, r, i);
                curbuilt = i;
            }
            const uint64_t* a = leaf_row(curbuf, i);
            const uint64_t* b = leaf_row(const_cast<uint64_t*>(refbuf), i);
            for (int32_t w = 0; w < ncolwords; ++w) {
                const uint64_t x = a[w] ^ b[w];
                if (x != 0) return ((a[w] >> __builtin_ctzll(x)) & 1u) ? GREATER : LESS;
            }
        }
    } else {
        for (int32_t i = 1; i <= r.n; ++i) {
            const uint8_t* ra = canmat.a[r.elem[i]];
            const uint8_t* rb = canmat.a[refR.elem[i]];
            for (int32_t j = 1; j <= p.n; ++j) {
                const uint8_t a = ra[p.elem[j]];
                const uint8_t b = rb[refP.elem[j]];
                if (a != b) return a > b ? GREATER : LESS;
            }
        }
    }
    for (int32_t j = 1; j <= p.n; ++j) colmap[p.elem[j]] = refP.elem[j];
    for (int32_t i = 1; i <= r.n; ++i) rowmap[r.elem[i]] = refR.elem[i];
    return EQUAL;
}

// The current leaf becomes the best leaf's packed matrix.
void adopt_leaf_matrix() {
    if (canbinary != 1) return;
    for (int32_t i = curbuilt + 1; i <= curR->n; ++i) build_leaf_row(curbuf, *curR, i);
    curbuilt = curR->n;
    if (curbuf == leafcur) {
        std::swap(leafcur, leafbest);
        curbuf = leafbest;
    }
}

// ---- an automorphism guessed from the first path ----
// Below the top level T of a phase every node is searched to find a leaf
// equal to the first leaf, that is an automorphism mapping the first path's
// node of the same level onto the node; with n interchangeable blocks of
// columns that costs n phases of up to n levels each.  When the two nodes
// have the same shape (the same cell sizes, for columns and for rows), the
// map that sends every cell of the first path's node onto the same cell of
// the node, elements lying in both cells onto themselves and the others in
// order (below), is often such an automorphism: for blocks that are
// interchangeable as wholes at once, and in general once the node has fixed
// enough.  It is checked on the matrix; when it holds, the node's subtree is
// the image of the first path's and need not be searched.

bool same_shape(const Partition& a, const Partition& b) {
    if (a.ncell != b.ncell) return false;
    for (int32_t i = 1; i <= a.ncell; ++i)
        if (a.size[i] != b.size[i]) return false;
    return true;
}

// How two nodes of the same shape differ, as map_cells finds it.
struct CellMatch {
    bool keyed = false;  // the order by the keys differs from the order by number somewhere
    int32_t moved = 0;   // elements of a in cells that do not hold the same elements in b
    int32_t first = 0;   // the first such cell of two or more elements (0: none)
};

// map[e] for every element of a (a node of the first path): its image in b,
// cell by cell.  Elements lying in both cells stay fixed; the others are
// matched in order: a's by number, b's by keyb (by number when null).
// mark[] is zero on entry and on return.
CellMatch map_cells(const Partition& a, const Partition& b, int32_t* map, int32_t* mark, const int32_t* keyb) {
    int32_t* const oa = cnt + 1;  // the refinement's scratch, free here
    int32_t* const ob = hist + 1;
    CellMatch cm;
    for (int32_t i = 1; i <= a.ncell; ++i) {
        const int32_t* ea = a.elem + a.start[i];
        const int32_t* eb = b.elem + b.start[i];
        const int32_t k = a.size[i];
        if (k == 1) {
            map[ea[0]] = eb[0];
            cm.moved += ea[0] != eb[0] ? 1 : 0;
            continue;
        }
        for (int32_t j = 0; j < k; ++j) mark[eb[j]] = 1;
        int32_t na = 0, nb = 0;
        for (int32_t j = 0; j < k; ++j) {
            const int32_t x = ea[j];
            if (mark[x] == 1) {
                map[x] = x;
                mark[x] = 2;
            } else {
                oa[na++] = x;
            }
        }
        if (na > 0) {
            cm.moved += k;
            if (cm.first == 0) cm.first = i;
            for (int32_t j = 0; j < k; ++j)
                if (mark[eb[j]] == 1) ob[nb++] = eb[j];
        }
        if (na > 1) {
            std::sort(oa, oa + na);
            if (keyb == nullptr) {
                std::sort(ob, ob + nb);
            } else {
                std::sort(ob, ob + nb, [keyb](int32_t x, int32_t y) { return keyb[x] < keyb[y]; });
                cm.keyed = cm.keyed || !std::is_sorted(ob, ob + nb);
            }
        }
        for (int32_t j = 0; j < na; ++j) map[oa[j]] = ob[j];
        for (int32_t j = 0; j < k; ++j) mark[eb[j]] = 0;
    }
    return cm;
}

// ---- a quick test of a guessed column map ----
// A column map can only be an automorphism when it maps every row onto a
// row.  Rows are hashed by the sum of a random word per column (each word
// weighted by the entry); the hashes of the rows are kept in a table, built
// at the first test of a search.  The test needs no row map and stops at
// the first row whose image is not a row, so a wrong guess costs little
// even where rows are many.

thread_local bool sigs_ready = false;  // the table belongs to this search

inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// The hash of row r with column c moved to cm[c] (cm null: in place); never 0.
uint64_t row_hash(int32_t r, const int32_t* cm) {
    uint64_t s = 0;
    if (canbinary == 1) {
        for (int32_t k = rowadjat[r]; k < rowadjat[r + 1]; ++k) {
            const int32_t c = rowadj[k];
            s += colrand[cm != nullptr ? cm[c] : c];
        }
    } else {
        const uint8_t* a = canmat.a[r];
        for (int32_t c = 1; c <= canmat.n; ++c)
            if (a[c] != 0) s += static_cast<uint64_t>(a[c]) * colrand[cm != nullptr ? cm[c] : c];
    }
    return mix64(s) | 1u;
}

void prepare_row_hashes() {
    if (canbinary == 1) need_adjacency();
    for (int32_t c = 1; c <= canmat.n; ++c) colrand[c] = mix64(0x9e3779b97f4a7c15ull * static_cast<uint64_t>(c) + 1);
    std::memset(rowsigtab, 0, sizeof(uint64_t) * static_cast<std::size_t>(rowsigmask + 1));
    for (int32_t r = 1; r <= canmat.m; ++r) {
        const uint64_t h = row_hash(r, nullptr);
        int64_t at = static_cast<int64_t>(h) & rowsigmask;
        while (rowsigtab[at] != 0 && rowsigtab[at] != h) at = (at + 1) & rowsigmask;
        rowsigtab[at] = h;
    }
    sigs_ready = true;
}

// Whether row r's image under colmap has the hash of a row.
bool image_is_a_row(int32_t r) {
    const uint64_t h = row_hash(r, colmap);
    int64_t at = static_cast<int64_t>(h) & rowsigmask;
    while (rowsigtab[at] != h) {
        if (rowsigtab[at] == 0) return false;
        at = (at + 1) & rowsigmask;
    }
    return true;
}

// False when colmap maps some row onto no row (then it is no automorphism).
// Only rows with an entry in a column that moves can change.
bool rows_map_onto_rows() {
    if (!sigs_ready) prepare_row_hashes();
    if (canbinary != 1) {
        for (int32_t r = 1; r <= canmat.m; ++r)
            if (!image_is_a_row(r)) return false;
        return true;
    }
    int32_t* const seen = guessmark + colcap;  // zero on entry and on return
    int32_t* const list = cnt + 1;
    int32_t nlist = 0;
    bool ok = true;
    for (int32_t c = 1; c <= canmat.n && ok; ++c) {
        if (colmap[c] == c) continue;
        for (int32_t k = coladjat[c]; k < coladjat[c + 1] && ok; ++k) {
            const int32_t r = coladj[k];
            if (seen[r] != 0) continue;
            seen[r] = 1;
            list[nlist++] = r;
            ok = image_is_a_row(r);
        }
    }
    for (int32_t k = 0; k < nlist; ++k) seen[list[k]] = 0;
    return ok;
}

// True when canmat[rowmap[r]][colmap[c]] = canmat[r][c] for all r, c.
bool maps_onto_itself() {
    const int32_t m = canmat.m;
    const int32_t n = canmat.n;
    const int32_t* const cm = colmap;
    const int32_t* const rm = rowmap;
    if (canbinary == 1) {
        const int32_t words = ncolwords;
        for (int32_t r = 1; r <= m; ++r) {
            const uint64_t* a = packed_row(r);
            const uint64_t* b = packed_row(rm[r]);
            int32_t ca = 0, cb = 0;
            for (int32_t w = 0; w < words; ++w) {
                ca += __builtin_popcountll(a[w]);
                cb += __builtin_popcountll(b[w]);
            }
            if (ca != cb) return false;
            for (int32_t w = 0; w < words; ++w) {
                uint64_t x = a[w];
                while (x != 0) {
                    if (!bit_at(b, cm[w * 64 + __builtin_ctzll(x) + 1])) return false;
                    x &= x - 1;
                }
            }
        }
        return true;
    }
    for (int32_t r = 1; r <= m; ++r) {
        const uint8_t* a = canmat.a[r];
        const uint8_t* b = canmat.a[rm[r]];
        for (int32_t c = 1; c <= n; ++c)
            if (b[cm[c]] != a[c]) return false;
    }
    return true;
}

// With the column map in colmap: the row map by the cells of the row
// partitions fr (the first path's) and r, and true when the two make an
// automorphism.
bool rows_follow(const Partition& fr, const Partition& r) {
    if (!rows_map_onto_rows()) return false;
    map_cells(fr, r, rowmap, guessmark + colcap, nullptr);
    return maps_onto_itself();
}

void sort_candidates(IntList& l);

// ---- pairing the first path's node with a node ----
// When the guess fails because the two nodes differ inside a few cells (a
// block of the matrix moved within itself, say col 1 of a Fano plane to col
// 2, while the rest stayed), an automorphism may still be found cheaply:
// individualise the least element of the first such cell on the first
// path's side and, in turn, each element of the same cell on the node's
// side, refine both, and go on while the two stay alike (same hash and
// shape), until the nodes differ in single elements only; then the cell map
// is checked on the matrix.  Scratch partitions are those of the levels
// above the node, which the search has not yet reached.  Every pairing
// costs refinements, so it is tried only where the nodes differ in few
// columns and the first path goes on well below the node, with a budget,
// and no more in a search where it keeps failing.

thread_local int32_t pairs_found = 0;   // per search
thread_local int32_t pairs_failed = 0;

// Pairs (ac, ar) of the first path's side with (bc, br), using scratch
// levels from `scratch` on; true with the automorphism in colmap, rowmap.
bool pair_nodes(const Partition& ac, const Partition& ar, const Partition& bc, const Partition& br, int32_t scratch,
                int32_t depth, int32_t& budget) {
    const int32_t first = map_cells(ac, bc, colmap, guessmark, nullptr).first;
    if (first == 0) return rows_follow(ar, br);
    if (depth >= 3 || scratch + 1 >= levcap || budget <= 0) return false;
    Partition& a1c = colpart[scratch];
    Partition& a1r = rowpart[scratch];
    Partition& b1c = colpart[scratch + 1];
    Partition& b1r = rowpart[scratch + 1];
    const int32_t* ea = ac.elem + ac.start[first];
    const int32_t k = ac.size[first];
    const int32_t a = *std::min_element(ea, ea + k);
    --budget;
    individualize_in(ac, first, a, a1c);
    copy_partition(a1r, ar);
    refine(a1c, a1r, 1);
    const uint64_t ha = refhash;
    IntList& bs = cand[scratch];
    std::memcpy(bs.elem + 1, bc.elem + bc.start[first], sizeof(int32_t) * static_cast<std::size_t>(k));
    bs.len = k;
    sort_candidates(bs);
    for (int32_t j = 1; j <= k; ++j) {
        if (--budget < 0) return false;
        individualize_in(bc, first, bs.elem[j], b1c);
        copy_partition(b1r, br);
        refine(b1c, b1r, 1);
        if (refhash != ha || !same_shape(a1c, b1c) || !same_shape(a1r, b1r)) continue;
        if (pair_nodes(a1c, a1r, b1c, b1r, scratch + 2, depth + 1, budget)) return true;
    }
    return false;
}

// The guess for the node at `level`; true (with the automorphism in colmap,
// rowmap) when it holds.
bool guess_from_first_path(int32_t level) {
    const Partition& p = colpart[level];
    const Partition& r = rowpart[level];
    const Partition& fp = firstcolat[level];
    const Partition& fr = firstrowat[level];
    if (!same_shape(fp, p) || !same_shape(fr, r)) return false;
    const CellMatch cm = map_cells(fp, p, colmap, guessmark, colkey);
    if (rows_follow(fr, r)) return true;
    // The columns the node moved in by number: blocks exchanged whole, where
    // the order of the individualisations put one column out of place.
    if (cm.keyed) {
        map_cells(fp, p, colmap, guessmark, nullptr);
        if (rows_follow(fr, r)) return true;
    }
    if (pairs_failed > 2 + pairs_found) return false;
    if (cm.first == 0 || cm.moved > std::max(8, canmat.n / 32)) return false;
    // Below a node near the leaves the search finds the automorphism about
    // as cheaply as a pairing would.
    if (firstinv.len + 1 - level < 2 + cm.moved / 2) return false;
    int32_t budget = 2 * cm.moved + 4;
    const bool found = pair_nodes(fp, fr, p, r, level + 1, 0, budget);
    // The scratch levels' partitions are gone.
    if (mapped_level > level) mapped_level = 0;
    if (found)
        ++pairs_found;
    else
        ++pairs_failed;
    return found;
}

// The automorphism in colmap, rowmap maps the first path onto the current
// one: stored when it merges orbits, and then counted as one more column
// in the orbit of the first path's choice at the top level.  False when
// storing it overflowed the generator capacity.
bool take_first_path_automorphism(int32_t& count) {
    if (update_orbits() == 1) {
        store_generator();
        note_generator();
        if (canrun == 0) return false;
        ++count;
    }
    return true;
}

// The order in which a guess matches a node's columns (colkey): a cell's
// columns in increasing number, except that an individualisation moves the
// chosen column x to the front of its cell and the column f that was
// first (least in this order) into x's place, so f takes x's key.  keyelem
// and keyold record each level's change for the current path, applied up
// to level keydepth; a descent from a level first undoes the changes of
// that level and below it.
thread_local int32_t keydepth = 0;

void start_keys() {
    for (int32_t c = 1; c <= canmat.n; ++c) colkey[c] = c;
    keydepth = 0;
}

void follow_keys(int32_t level, int32_t x) {
    while (keydepth >= level) {
        colkey[keyelem[keydepth]] = keyold[keydepth];
        --keydepth;
    }
    const Partition& p = colpart[level];
    const int32_t* e = p.elem + p.start[p.target];
    int32_t f = e[0];
    for (int32_t i = 1; i < p.size[p.target]; ++i)
        if (colkey[e[i]] < colkey[f]) f = e[i];
    keyelem[level] = f;
    keyold[level] = colkey[f];
    colkey[f] = colkey[x];
    keydepth = level;
}

// The rows of a leaf's cells in increasing number: the order in which the
// leaf's rows are reported and paired with another leaf's (rows of one cell
// are equal rows).
void order_row_cells(Partition& r) {
    for (int32_t i = 1; i <= r.ncell; ++i)
        if (r.size[i] >= 2) {
            std::sort(r.elem + r.start[i], r.elem + r.start[i] + r.size[i]);
            if (posof_row == &r) posof_row = nullptr;  // the positions no longer hold
        }
}

// The first path's node at `level` is kept for the guesses.
void keep_first_node(int32_t level) {
    copy_partition(firstcolat[level], colpart[level]);
    copy_partition(firstrowat[level], rowpart[level]);
}

// ---- candidates ----

// Candidates in increasing number: a long list through a bit set of the
// columns, which costs what the list and the set's words hold.
void sort_candidates(IntList& l) {
    int32_t* const e = l.elem + 1;
    const int32_t z = l.len;
    if (z < 32) {
        std::sort(e, e + z);
        return;
    }
    uint64_t* const bits = splitmask;  // the refinement's scratch, free here
    const int32_t words = ncolwords;
    std::memset(bits, 0, sizeof(uint64_t) * static_cast<std::size_t>(words));
    for (int32_t j = 0; j < z; ++j) bits[(e[j] - 1) >> 6] |= uint64_t{1} << ((e[j] - 1) & 63);
    int32_t at = 0;
    for (int32_t w = 0; w < words; ++w) {
        uint64_t b = bits[w];
        while (b != 0) {
            e[at++] = w * 64 + __builtin_ctzll(b) + 1;
            b &= b - 1;
        }
    }
}

// path[level] = least candidate greater than path[level]; false when none.
bool next_candidate(int32_t level) {
    const IntList& l = cand[level];
    const int32_t* e = std::upper_bound(l.elem + 1, l.elem + 1 + l.len, path.elem[level]);
    if (e == l.elem + 1 + l.len) return false;
    path.elem[level] = *e;
    return true;
}

int32_t first_difference(int32_t level) {
    for (int32_t i = 1; i <= level; ++i)
        if (path.elem[i] != bestpath.elem[i]) return i;
    std::printf("ERROT GCD\n");
    std::fflush(stdout);
    FATAL_IF_TEXT(true, "1");
    return 0;
}

// Follows the first candidate at every level down to the first leaf.
void first_path() {
    int32_t level = 1;
    mapped_level = 0;
    refine(colpart[1], rowpart[1], 0);
    keep_first_node(1);
    while (!is_discrete(colpart[level])) {
        choose_target(colpart[level]);
        target_list(cand[level], colpart[level]);
        sort_candidates(cand[level]);
        const int32_t x = individualize_first(colpart[level], colpart[level + 1]);
        path.elem[level] = x;
        path.len = level;
        curinv.node[level] = node_invariant(level);
        copy_partition(rowpart[level + 1], rowpart[level]);
        refine_child(colpart[level + 1], rowpart[level + 1], colpart[level], rowpart[level]);
        curinv.hash[level] = static_cast<int32_t>(static_cast<uint32_t>(refhash));
        ++level;
        keep_first_node(level);
        note_level(level);
        if (level >= levcap - 1) {
            canrun = 0;
            canstatus = CANON_LEVELS_FULL;
            return;
        }
    }
    path.len = level - 1;
    curinv.len = level - 1;
}

// The results of a search (what last_result() and the printers read), kept
// across a reallocation of the workspace.
struct KeptResults {
    std::vector<int32_t> col, row, rowstart, rowsize, gens, factors, orbelem, orbstart, orbsize, orbof, orbrep;
    int32_t rowcells = 0, orbcells = 0;
};
thread_local KeptResults kept;

void keep_results() {
    const int32_t n = canmat.n;
    const int32_t m = canmat.m;
    auto take = [](std::vector<int32_t>& v, const int32_t* a, int32_t count) {
        v.assign(a + 1, a + 1 + (count > 0 ? count : 0));
    };
    take(kept.col, bestcol.elem, n);
    take(kept.row, bestrow.elem, m);
    take(kept.rowstart, bestrow.start, bestrow.ncell);
    take(kept.rowsize, bestrow.size, bestrow.ncell);
    kept.rowcells = bestrow.ncell;
    kept.gens.clear();
    for (int32_t g = 1; g <= ngen; ++g) {
        kept.gens.insert(kept.gens.end(), gencol[g] + 1, gencol[g] + 1 + n);
        kept.gens.insert(kept.gens.end(), genrow[g] + 1, genrow[g] + 1 + m);
    }
    take(kept.factors, autfac, nautfac);
    take(kept.orbelem, orbits.elem, n);
    take(kept.orbstart, orbits.start, orbits.ncell);
    take(kept.orbsize, orbits.size, orbits.ncell);
    kept.orbcells = orbits.ncell;
    take(kept.orbof, orbitof, n);
    take(kept.orbrep, orbitrep, n);
}

void restore_results() {
    const int32_t n = canmat.n;
    const int32_t m = canmat.m;
    auto put = [](int32_t* a, const std::vector<int32_t>& v) {
        if (!v.empty()) std::memcpy(a + 1, v.data(), sizeof(int32_t) * v.size());
    };
    put(bestcol.elem, kept.col);
    discrete_cells(bestcol, n);
    put(bestrow.elem, kept.row);
    put(bestrow.start, kept.rowstart);
    put(bestrow.size, kept.rowsize);
    bestrow.n = m;
    bestrow.ncell = kept.rowcells;
    for (int32_t g = 1; g <= ngen; ++g) {
        const int32_t* src = kept.gens.data() + static_cast<std::size_t>(g - 1) * (static_cast<std::size_t>(n) + m);
        if (n > 0) std::memcpy(gencol[g] + 1, src, sizeof(int32_t) * static_cast<std::size_t>(n));
        if (m > 0) std::memcpy(genrow[g] + 1, src + n, sizeof(int32_t) * static_cast<std::size_t>(m));
    }
    put(autfac, kept.factors);
    put(orbits.elem, kept.orbelem);
    put(orbits.start, kept.orbstart);
    put(orbits.size, kept.orbsize);
    orbits.n = n;
    orbits.ncell = kept.orbcells;
    put(orbitof, kept.orbof);
    put(orbitrep, kept.orbrep);
    // The packed copies serve the row labelling after the search.
    pack_canmat();
    canstatus = CANON_COMPLETE;
}

void copy_colours(const int32_t* colour_of) {
    if (colour_of == nullptr || canmat.n <= 0) return;
    std::memcpy(colours + 1, colour_of + 1, sizeof(int32_t) * static_cast<std::size_t>(canmat.n));
}

}  // namespace

void set_first_request(int32_t levreq, int32_t genreq) {
    firstlevreq = levreq;
    firstgenreq = genreq;
}

void canon_search(int32_t coloured) {
    canrun = 1;
    nautfac = 0;
    curinv.len = 0;
    bestinv.len = 0;
    if (packed_now == 0) pack_canmat();
    packed_now = 0;
    initial_partitions();
    if (coloured == 1) colour_partition();
    init_orbits();
    orbit_index();
    first_path();
    if (canrun == 0) return;
    const int32_t l1 = path.len + 1;
    order_row_cells(rowpart[l1]);
    start_keys();

    copy_inv(bestinv, curinv);
    copy_inv(firstinv, curinv);
    for (int32_t i = 1; i <= curinv.len; ++i) {
        cmpbest[i] = 0;
        eqfirst[i] = 1;
    }
    copy_list(firstpath, path);
    copy_list(bestpath, path);
    copy_partition(bestrow, rowpart[l1]);
    copy_partition(firstrow, rowpart[l1]);
    copy_partition(bestcol, colpart[l1]);
    copy_partition(firstcol, colpart[l1]);
    sparse_leaves = choose_sparse_leaves();
    if (sparse_leaves) need_adjacency();
    if (canbinary == 1) {
        set_positions(firstcol);
        build_all_rows(leaffirst, firstrow);
        std::memcpy(leafbest, leaffirst,
                    sizeof(uint64_t) * (static_cast<std::size_t>(firstrow.n) + 1) * colwords);
    }

    best_is_first = true;
    sigs_ready = false;
    pairs_found = pairs_failed = 0;
    ngen = 0;
    int32_t top = l1 - 1;
    for (int32_t i = 1; i <= top; ++i) tried[i] = 1;
    int32_t count = 1;
    autord = 1;

    for (int32_t i = 0; i < levcap; ++i) unfiltered[i] = 0;
    std::memset(guessmark, 0, sizeof(int32_t) * (static_cast<std::size_t>(colcap) + rowcap + 1));
    int32_t level = top;
    for (;;) {
        if (level == 0) break;
        // Below the top level a node's candidates are filtered by the orbits
        // of the automorphisms that fix its path only when its second
        // candidate is due: the first, the least column of the target cell,
        // is always kept, and a subtree that ends in an automorphism with the
        // first leaf never comes back for a second.  By then the filter also
        // knows the automorphisms found below the node.
        if (unfiltered[level] == 1 && tried[level] >= 1 && tried[level] < cand[level].len) {
            unfiltered[level] = 0;
            path.len = level - 1;
            filter_candidates(level);
        }
        if (tried[level] >= cand[level].len) {
            --level;
            if (level < top) {
                autord *= static_cast<uint64_t>(count);
                autfac[++nautfac] = count;
                top = level;
                count = 1;
            }
            continue;
        }
        ++tried[level];
        if (!next_candidate(level)) {
            tried[level] = cand[level].len;
            continue;
        }
        path.len = level;
        if (level == top) {
            const int32_t x = path.elem[top];
            if (orbitof[x] == orbitof[firstpath.elem[top]]) ++count;
            if (orbitrep[x] != 1) continue;
        }
        if (!compare_node(level)) continue;

        ++level;
        note_level(level);
        if (level >= levcap - 1) {
            canstatus = CANON_LEVELS_FULL;
            canrun = 0;
            return;
        }
        tried[level] = 0;
        unfiltered[level] = 0;
        path.elem[level] = 0;
        cand[level].len = 0;
        copy_partition(rowpart[level], rowpart[level - 1]);
        follow_keys(level - 1, path.elem[level - 1]);
        if (mapped_level == level) mapped_level = 0;
        individualize(colpart[level - 1], path.elem[level - 1], colpart[level]);
        refine_child(colpart[level], rowpart[level], colpart[level - 1], rowpart[level - 1]);
        curinv.hash[level - 1] = static_cast<int32_t>(static_cast<uint32_t>(refhash));
        if (!compare_refined(level - 1)) {
            --level;
            continue;
        }
        if (eqfirstnow == 1 && level <= l1 && !is_discrete(colpart[level]) && guess_from_first_path(level)) {
            if (!take_first_path_automorphism(count)) return;
            level = top;
            continue;
        }
        if (!is_discrete(colpart[level])) {
            choose_target(colpart[level]);
            target_list(cand[level], colpart[level]);
            sort_candidates(cand[level]);
            unfiltered[level] = 1;
            continue;
        }

        // A leaf.
        cand[level].len = 0;
        const int32_t leaf = level;
        order_row_cells(rowpart[leaf]);
        begin_leaf(colpart[leaf], rowpart[leaf]);
        // While the best leaf is the first, the comparison with the first
        // leaf below is this one again.
        const bool best_was_first = best_is_first;
        const int32_t r = compare_leaf(bestcol, bestrow, leafbest);
        if (r == EQUAL) {
            if (update_orbits() == 1) {
                store_generator();
                note_generator();
                if (canrun == 0) return;
                const int32_t x = path.elem[top];
                if (orbitrep[x] == 0) level = top;
                if (orbitof[x] == orbitof[firstpath.elem[top]]) ++count;
            }
            if (level != top) level = first_difference(leaf - 1);
        }
        if ((r == GREATER && cmpnow == 0 && curinv.len == bestinv.len) || cmpnow == 1) {
            copy_partition(bestcol, colpart[leaf]);
            copy_partition(bestrow, rowpart[leaf]);
            bestpath.len = leaf - 1;
            for (int32_t i = 1; i < leaf; ++i) bestpath.elem[i] = path.elem[i];
            copy_inv(bestinv, curinv);
            adopt_best_flags();
            adopt_leaf_matrix();
            best_is_first = false;
        }
        const int32_t r2 = best_was_first ? r : compare_leaf(firstcol, firstrow, leaffirst);
        if (r2 == EQUAL) {
            if (!take_first_path_automorphism(count)) return;
            level = top;
        }
    }

    if (bestinv.len > 0) {
        uint32_t h = 1;
        for (int32_t i = 1; i <= bestinv.len; ++i)
            h = (h + static_cast<uint32_t>(i) * static_cast<uint32_t>(bestinv.node[i])) % 1111111u;
        canhash = h;
    } else {
        canhash = static_cast<uint32_t>(refhash % 1111111u);
    }
    set_autord_text(autfac, nautfac);
}

CanonResult last_result() {
    CanonResult r;
    r.status = canstatus;
    r.n = canmat.n;
    r.m = canmat.m;
    r.colorder = bestcol.elem;
    r.roworder = bestrow.elem;
    r.hash = canhash;
    r.order = autord;
    r.order_text = autord_text();
    r.factors = autfac;
    r.nfactors = nautfac;
    r.gencol = gencol;
    r.genrow = genrow;
    r.ngen = ngen;
    r.orbits = &orbits;
    return r;
}

CanonResult canonical_form(int32_t coloured) {
    canon_alloc(firstlevreq, firstgenreq);
    const int32_t* colour_of = nullptr;
    if (coloured == 1 && canmat.n > 0) {
        // A colouring must cover every column of the matrix.
        FATAL_IF(colourtab.mem != 1 || colourtab.capn < canmat.n);
        colour_of = colourtab.a[0];
    }
    if (!canonise_by_parts(colour_of)) {
        // canonise_by_parts has just packed canmat into the workspace, which
        // stays as it is until the first search.
        packed_now = canmat.n > 0 ? 1 : 0;
        search_form(coloured, colour_of);
    }
    return last_result();
}

// Searches again with a larger workspace until a search completes.
void search_form(int32_t coloured, const int32_t* colour_of) {
    canon_alloc(firstlevreq, firstgenreq);
    canstatus = CANON_COMPLETE;
    copy_colours(colour_of);
    canon_search(coloured);
    if (canstatus == CANON_COMPLETE) return;

    // An overflow.  Growing the capacities a few steps at a time and
    // searching again from scratch after each step costs one search per step,
    // and a path through n columns needs about n / 3 steps.  Instead search
    // once with room for any path (at most n choices, fewer than n
    // generators), work out from its course at which capacities the step by
    // step growth would have stopped, and settle on those.  The search does
    // not depend on the capacities otherwise, so the results are the same.
    const int32_t lc0 = levcap;
    const int32_t gc0 = gencap;
    const int32_t status0 = canstatus;
    {
        const int32_t n = canmat.n;
        Trace t;
        t.level_at.assign(static_cast<std::size_t>(n) + 4, 0);
        t.gen_at.assign(static_cast<std::size_t>(n) + 3, 0);
        canon_set_caps(std::max(lc0, n + 3), std::max(gc0, n + 2));
        copy_colours(colour_of);
        canstatus = CANON_COMPLETE;
        trace = &t;
        canon_search(coloured);
        trace = nullptr;
        if (canstatus == CANON_COMPLETE && predicted_status(t, lc0, gc0) == status0) {
            int32_t lc = lc0, gc = gc0, st = status0;
            int32_t levreq = 30, genreq = 31;
            for (int32_t step = 0; st != CANON_COMPLETE && step < 4 * n + 100; ++step) {
                if (st == CANON_LEVELS_FULL)
                    levreq += 10;
                else
                    genreq += 10;
                lc = grown_capacity(levreq, lc);
                gc = grown_capacity(genreq, gc);
                st = predicted_status(t, lc, gc);
            }
            if (st == CANON_COMPLETE) {
                if (lc == levcap && gc == gencap) return;
                // The search with those capacities would make the same
                // choices and find the same results: keep them across the
                // reallocation instead of searching again.
                keep_results();
                canon_set_caps(lc, gc);
                restore_results();
                return;
            }
        }
    }

    // The trace could not settle it: grow step by step from where the first
    // search stopped.
    canon_set_caps(lc0, gc0);
    canstatus = status0;
    int32_t levreq = 30;
    int32_t genreq = 31;
    while (canstatus != CANON_COMPLETE) {
        if (canstatus == CANON_LEVELS_FULL)
            levreq += 10;
        else if (canstatus == CANON_GENERATORS_FULL)
            genreq += 10;
        canon_alloc(levreq, genreq);
        copy_colours(colour_of);
        canstatus = CANON_COMPLETE;
        canon_search(coloured);
    }
}

}  // namespace canon
