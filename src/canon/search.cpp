#include "canon/search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "canon/decompose.h"
#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/packed.h"
#include "canon/vertex_invariant.h"
#include "canon/refine.h"
#include "canon/workspace.h"
#include "records/fatal.h"

namespace canon {

namespace {

enum Order { LESS = -1, EQUAL = 0, GREATER = 1 };

void note_level(Canoniser& ws, int32_t level) {
    if (ws.trace == nullptr) return;
    ++ws.trace->events;
    if (level >= 0 && static_cast<std::size_t>(level) < ws.trace->level_at.size() && ws.trace->level_at[level] == 0)
        ws.trace->level_at[level] = ws.trace->events;
}

void note_generator(Canoniser& ws) {
    if (ws.trace == nullptr) return;
    ++ws.trace->events;
    if (ws.ngen >= 0 && static_cast<std::size_t>(ws.ngen) < ws.trace->gen_at.size())
        ws.trace->gen_at[ws.ngen] = ws.trace->events;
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

// ---- the traces of the refinements (SEARCH_RULES_TRACE) ----

// The notes of the refinement at `level` of trace tr; false when tr does
// not reach the level.
bool notes_at(const PathTrace& tr, int32_t level, const uint64_t*& notes, int32_t& len) {
    notes = nullptr;
    len = 0;
    if (level > tr.len) return false;
    notes = tr.notes.data() + tr.at[level];
    len = tr.at[level + 1] - tr.at[level];
    return true;
}

// Starts a refinement at `level` of the current path under comparison with
// the best and the first path as far as the node still matches them
// (cmpbest and eqfirst of the level, after its node invariant).
void begin_trace(Canoniser& ws, int32_t level) {
    PathTrace& cur = ws.curtrace;
    if (static_cast<int32_t>(cur.at.size()) < level + 2) cur.at.resize(static_cast<std::size_t>(level) + 2, 0);
    if (level == 1) cur.at[1] = 0;
    cur.notes.resize(static_cast<std::size_t>(cur.at[level]));
    cur.len = level - 1;
    TraceCheck& t = ws.tcheck;
    t.on = true;
    t.out = &cur;
    t.level = level;
    t.len = 0;
    // A path beyond the best one's length is above it; one beyond the
    // first one's is not the first.
    t.cmp = ws.cmpbest[level];
    if (!notes_at(ws.besttrace, level, t.best, t.bestlen) && t.cmp == 0) t.cmp = 1;
    t.same = ws.eqfirst[level];
    if (!notes_at(ws.firsttrace, level, t.first, t.firstlen)) t.same = 0;
}

// Ends the refinement's notes (kept = its refinement ran to the end) and
// hands its comparison to the level.
void end_trace(Canoniser& ws, bool kept) {
    TraceCheck& t = ws.tcheck;
    t.on = false;
    PathTrace& cur = ws.curtrace;
    cur.at[t.level + 1] = static_cast<int32_t>(cur.notes.size());
    cur.len = t.level;
    if (!kept) {
        t.cmp = -1;
        t.same = 0;
    }
}

void copy_trace(PathTrace& d, const PathTrace& s) {
    d.len = s.len;
    d.at.assign(s.at.begin(), s.at.begin() + s.len + 2);
    d.notes.assign(s.notes.begin(), s.notes.begin() + s.at[s.len + 1]);
}

bool same_notes(const PathTrace& a, const PathTrace& b, int32_t level) {
    const uint64_t *na, *nb;
    int32_t la, lb;
    return notes_at(a, level, na, la) && notes_at(b, level, nb, lb) && la == lb && std::equal(na, na + la, nb);
}

// ---- invariants and comparisons of the current path ----

// ws.mapped_level: the level whose node colcell/rowcell describe (0: none).
// A node's candidates are evaluated one after another on the same
// partitions, which change only when the search descends to that level
// again.

// The index of the cell that starts at position pos in the partition the
// position arrays describe (idxat: colidxat or rowidxat).
inline int32_t cell_index(const int32_t* idxat, int32_t pos) { return idxat[pos]; }

int32_t node_invariant(Canoniser& ws, int32_t level) {
    if (level < 1) return 1;
    if (ws.nrow < 1) return 0;
    const Partition& cp = ws.colpart[level];
    const Partition& rp = ws.rowpart[level];
    // Right after the node's refinement its cells are known by position, and
    // when the path's columns have few entries their cell indices are read
    // from the positions (idxat).  Otherwise all cell indices are mapped.
    const bool placed = ws.posof_col == &cp && ws.posof_row == &rp && ws.mapped_level != level &&
                        16 * static_cast<int64_t>(level) * (ws.canones / ws.ncol + 1) < ws.ncol + ws.nrow;
    if (!placed && ws.mapped_level != level) {
        cell_maps(ws, cp, rp);
        ws.mapped_level = level;
    }
    // The rows of the path's columns from their lists where columns hold
    // fewer 1-entries than their packed bits have words (the bits would
    // cost m / 64 words a column at every level of the path), else from the
    // bits; on lists there are no bits.
    const bool fromlists = ws.lists != nullptr || ws.canones < static_cast<int64_t>(ws.ncol) * ws.nrowwords;
    if (fromlists) need_adjacency(ws);
    int64_t v = 0;
    for (int32_t j = 1; j <= level; ++j) {
        const int32_t c = ws.path.elem[j];
        int64_t s = 0;
        if (fromlists) {
            for (int32_t k = ws.coladjat[c]; k < ws.coladjat[c + 1]; ++k) {
                const int32_t r = ws.coladj[k];
                s += placed ? cell_index(ws.rowidxat, ws.rowcellat[r]) : ws.rowcell[r];
            }
        } else {
            const uint64_t* bits = packed_col(ws, c);
            for (int32_t w = 0; w < ws.nrowwords; ++w) {
                uint64_t b = bits[w];
                while (b != 0) {
                    const int32_t r = w * 64 + __builtin_ctzll(b) + 1;
                    s += placed ? cell_index(ws.rowidxat, ws.rowcellat[r]) : ws.rowcell[r];
                    b &= b - 1;
                }
            }
        }
        const int32_t cc = placed ? cell_index(ws.colidxat, ws.colcellat[c]) : ws.colcell[c];
        v = (v + static_cast<int64_t>(cc) * s) % 11111;
    }
    return static_cast<int32_t>(v);
}

bool compare_node(Canoniser& ws, int32_t level) {
    ws.curinv.node[level] = node_invariant(ws, level);
    ws.curinv.len = level;
    const bool samefirst = (level == 1 || ws.eqfirst[level - 1] == 1) && level <= ws.firstinv.len &&
                           ws.curinv.node[level] == ws.firstinv.node[level];
    ws.eqfirst[level] = samefirst ? 1 : 0;
    if (level > 1 && ws.cmpbest[level - 1] != 0)
        ws.cmpbest[level] = ws.cmpbest[level - 1];
    else if (level > ws.bestinv.len)
        ws.cmpbest[level] = 1;
    else
        ws.cmpbest[level] = sign(static_cast<int64_t>(ws.curinv.node[level]) - ws.bestinv.node[level]);
    ws.cmpnow = ws.cmpbest[level];
    ws.eqfirstnow = ws.eqfirst[level];
    return ws.cmpnow >= 0 || ws.eqfirstnow == 1;
}

bool compare_refined(Canoniser& ws, int32_t level) {
    if (ws.rules == SEARCH_RULES_TRACE) {
        ws.eqfirst[level] = ws.tcheck.same;
        if (ws.cmpbest[level] == 0) ws.cmpbest[level] = ws.tcheck.cmp;
        ws.cmpnow = ws.cmpbest[level];
        ws.eqfirstnow = ws.eqfirst[level];
        return ws.cmpnow >= 0 || ws.eqfirstnow == 1;
    }
    if (ws.eqfirst[level] == 1 && (level > ws.firstinv.len || ws.curinv.hash[level] != ws.firstinv.hash[level]))
        ws.eqfirst[level] = 0;
    if (ws.cmpbest[level] == 0) {
        if (level > ws.bestinv.len)
            ws.cmpbest[level] = 1;
        else
            ws.cmpbest[level] = sign(static_cast<int64_t>(ws.curinv.hash[level]) - ws.bestinv.hash[level]);
    }
    ws.cmpnow = ws.cmpbest[level];
    ws.eqfirstnow = ws.eqfirst[level];
    return ws.cmpnow >= 0 || ws.eqfirstnow == 1;
}

void adopt_best_flags(Canoniser& ws) {
    for (int32_t i = 1; i <= ws.curinv.len; ++i) ws.cmpbest[i] = 0;
    const int32_t lo = std::min(ws.curinv.len, ws.firstinv.len);
    const int32_t hi = std::max(ws.curinv.len, ws.firstinv.len);
    int32_t same = 1;
    for (int32_t i = 1; i <= lo; ++i) {
        same = same && ws.curinv.node[i] == ws.firstinv.node[i] && ws.curinv.hash[i] == ws.firstinv.hash[i];
        if (ws.rules == SEARCH_RULES_TRACE) same = same && same_notes(ws.curtrace, ws.firsttrace, i);
        ws.eqfirst[i] = same;
    }
    for (int32_t i = lo + 1; i <= hi; ++i) ws.eqfirst[i] = 0;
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

inline uint64_t* leaf_row(Canoniser& ws, uint64_t* buf, int32_t i) {
    return buf + static_cast<int64_t>(i) * ws.colwords;
}
inline int32_t* leaf_lists(uint64_t* buf) { return reinterpret_cast<int32_t*>(buf); }

// Sparse leaves when the lists (with their starts) take at most half the
// bit rows' words, counted in 32-bit integers.
bool choose_sparse_leaves(Canoniser& ws) {
    const int64_t m = ws.nrow;
    if (ws.canbinary != 1 || m < 1) return false;
    if (ws.lists != nullptr) return true;  // no bit rows
    if (ws.leaf_rows == 1) return false;
    if (ws.leaf_rows == 2) return ws.canones + m + 2 <= 2 * (m + 1) * static_cast<int64_t>(ws.colwords);
    return 2 * (ws.canones + m + 2) <= m * ws.ncolwords;
}

void build_leaf_row(Canoniser& ws, uint64_t* buf, const Partition& r, int32_t i) {
    // Read once: the stores below are of words the compiler cannot tell
    // apart from the workspace's variables.
    const int32_t* const pos = ws.leafpos;
    if (ws.sparse_leaves) {
        int32_t* const lists = leaf_lists(buf);
        const int32_t row = r.elem[i];
        const int32_t from = ws.rowadjat[row], to = ws.rowadjat[row + 1];
        const int32_t at = lists[i];
        int32_t* dst = lists + ws.nrow + 2 + at;
        const int32_t d = to - from;
        for (int32_t k = 0; k < d; ++k) {  // by insertion: rows are short
            const int32_t v = pos[ws.rowadj[from + k]];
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
    const int32_t words = ws.ncolwords;
    uint64_t* dst = leaf_row(ws, buf, i);
    for (int32_t w = 0; w < words; ++w) dst[w] = 0;
    const uint64_t* src = packed_row(ws, r.elem[i]);
    for (int32_t w = 0; w < words; ++w) {
        uint64_t b = src[w];
        while (b != 0) {
            const int32_t p = pos[w * 64 + __builtin_ctzll(b) + 1] - 1;
            dst[p >> 6] |= uint64_t{1} << (p & 63);
            b &= b - 1;
        }
    }
}

void set_positions(Canoniser& ws, const Partition& p) {
    for (int32_t j = 1; j <= p.n; ++j) ws.leafpos[p.elem[j]] = j;
}

// Starts the comparisons of a new leaf (p, r).
void begin_leaf(Canoniser& ws, const Partition& p, const Partition& r) {
    ws.curP = &p;
    ws.curR = &r;
    ws.curbuf = ws.leafcur;
    ws.curbuilt = 0;
    if (ws.canbinary == 1) set_positions(ws, p);
    if (ws.sparse_leaves) leaf_lists(ws.curbuf)[1] = 0;
}

void build_all_rows(Canoniser& ws, uint64_t* buf, const Partition& r) {
    if (ws.sparse_leaves) leaf_lists(buf)[1] = 0;
    for (int32_t i = 1; i <= r.n; ++i) build_leaf_row(ws, buf, r, i);
}

// Row i of two built sparse leaves, as the comparison of their entries.
inline int32_t compare_lists(Canoniser& ws, uint64_t* a, uint64_t* b, int32_t i) {
    const int32_t* la = leaf_lists(a);
    const int32_t* lb = leaf_lists(b);
    const int32_t* xa = la + ws.nrow + 2 + la[i];
    const int32_t* xb = lb + ws.nrow + 2 + lb[i];
    const int32_t na = la[i + 1] - la[i], nb = lb[i + 1] - lb[i];
    const int32_t k = na < nb ? na : nb;
    for (int32_t j = 0; j < k; ++j)
        if (xa[j] != xb[j]) return xa[j] < xb[j] ? GREATER : LESS;
    return na == nb ? EQUAL : (na > nb ? GREATER : LESS);
}

int32_t compare_leaf(Canoniser& ws, const Partition& refP, const Partition& refR, const uint64_t* refbuf) {
    const Partition& p = *ws.curP;
    const Partition& r = *ws.curR;
    if (ws.sparse_leaves) {
        uint64_t* ref = const_cast<uint64_t*>(refbuf);
        for (int32_t i = 1; i <= r.n; ++i) {
            if (i > ws.curbuilt) {
                build_leaf_row(ws, ws.curbuf, r, i);
                ws.curbuilt = i;
            }
            const int32_t c = compare_lists(ws, ws.curbuf, ref, i);
            if (c != EQUAL) return c;
        }
    } else if (ws.canbinary == 1) {
        for (int32_t i = 1; i <= r.n; ++i) {
            if (i > ws.curbuilt) {
                build_leaf_row(ws, ws.curbuf, r, i);
                ws.curbuilt = i;
            }
            const uint64_t* a = leaf_row(ws, ws.curbuf, i);
            const uint64_t* b = leaf_row(ws, const_cast<uint64_t*>(refbuf), i);
            for (int32_t w = 0; w < ws.ncolwords; ++w) {
                const uint64_t x = a[w] ^ b[w];
                if (x != 0) return ((a[w] >> __builtin_ctzll(x)) & 1u) ? GREATER : LESS;
            }
        }
    } else {
        for (int32_t i = 1; i <= r.n; ++i) {
            const uint8_t* ra = ws.mat->a[r.elem[i]];
            const uint8_t* rb = ws.mat->a[refR.elem[i]];
            for (int32_t j = 1; j <= p.n; ++j) {
                const uint8_t a = ra[p.elem[j]];
                const uint8_t b = rb[refP.elem[j]];
                if (a != b) return a > b ? GREATER : LESS;
            }
        }
    }
    for (int32_t j = 1; j <= p.n; ++j) ws.colmap[p.elem[j]] = refP.elem[j];
    for (int32_t i = 1; i <= r.n; ++i) ws.rowmap[r.elem[i]] = refR.elem[i];
    return EQUAL;
}

// The current leaf becomes the best leaf's packed matrix.
void adopt_leaf_matrix(Canoniser& ws) {
    if (ws.canbinary != 1) return;
    for (int32_t i = ws.curbuilt + 1; i <= ws.curR->n; ++i) build_leaf_row(ws, ws.curbuf, *ws.curR, i);
    ws.curbuilt = ws.curR->n;
    if (ws.curbuf == ws.leafcur) {
        std::swap(ws.leafcur, ws.leafbest);
        ws.curbuf = ws.leafbest;
    }
}

// ---- leaves kept to be met again ----
// A search compares each leaf with the first and the best leaf only.  A
// subtree whose refinements cannot be told from the best path's, yet
// holds no leaf equal to the best (a twisted part of a CFI graph, say),
// is then searched leaf by leaf, though its leaves are images of one
// another under automorphisms that fix its root.  So the last leaves that
// were neither equal to the first or the best nor made the best are kept:
// a leaf equal to a kept one is an automorphism (two labellings that give
// one matrix differ by one).  When it maps the current path onto the
// kept leaf's level by level, it is taken as one equal to the best leaf
// is: the current node at their first difference is the image of the kept
// leaf's node there, whose subtree was searched before (candidates go in
// increasing order), and the rest of it is left.  The slots are few and
// bounded in words, a function of the matrix's size alone; they are reused
// in turn.
constexpr int32_t LEAF_SLOTS = 16;
constexpr std::size_t LEAF_STORE_WORDS = std::size_t{1} << 21;

// The words of a built leaf: its bit rows, or its lists with their starts.
std::size_t built_leaf_words(const Canoniser& ws) {
    if (ws.canbinary != 1) return 0;
    if (ws.sparse_leaves) return (static_cast<std::size_t>(ws.canones) + ws.nrow + 3) / 2;
    return (static_cast<std::size_t>(ws.nrow) + 1) * ws.colwords;
}

// The store's slots for this search; its storage is taken at the first
// leaf kept (many searches keep none) and only grows.
void start_leaf_store(Canoniser& ws) {
    LeafStore& st = ws.leaves;
    st.count = st.next = st.met = 0;
    st.slots = 0;
    if (ws.keep_leaves == 0) return;
    st.words = built_leaf_words(ws);
    const std::size_t per = st.words + static_cast<std::size_t>(ws.ncol + ws.nrow + ws.levcap) + 4;
    st.slots = static_cast<int32_t>(std::min<std::size_t>(LEAF_SLOTS, LEAF_STORE_WORDS / per));
}

void size_leaf_store(Canoniser& ws) {
    LeafStore& st = ws.leaves;
    const std::size_t k = static_cast<std::size_t>(st.slots);
    auto grow = [](auto& v, std::size_t size) {
        if (v.size() < size) v.resize(size);
    };
    grow(st.cols, k * (static_cast<std::size_t>(ws.ncol) + 1));
    grow(st.rows, k * (static_cast<std::size_t>(ws.nrow) + 1));
    grow(st.paths, k * (static_cast<std::size_t>(ws.levcap) + 1));
    grow(st.pathlen, k);
    grow(st.bufs, k * st.words);
}

// The slot of a kept leaf equal to the current one (colmap and rowmap then
// map the current leaf onto it), or -1.
int32_t find_kept_leaf(Canoniser& ws) {
    LeafStore& st = ws.leaves;
    for (int32_t k = 0; k < st.count; ++k) {
        Partition p, r;
        p.elem = st.cols.data() + static_cast<std::size_t>(k) * (ws.ncol + 1);
        r.elem = st.rows.data() + static_cast<std::size_t>(k) * (ws.nrow + 1);
        p.n = ws.ncol;
        r.n = ws.nrow;
        if (compare_leaf(ws, p, r, st.bufs.data() + static_cast<std::size_t>(k) * st.words) == EQUAL) return k;
    }
    return -1;
}

void keep_leaf(Canoniser& ws, int32_t leaf) {
    LeafStore& st = ws.leaves;
    if (st.count == 0) size_leaf_store(ws);
    const std::size_t k = static_cast<std::size_t>(st.next);
    if (ws.canbinary == 1) {
        for (int32_t i = ws.curbuilt + 1; i <= ws.curR->n; ++i) build_leaf_row(ws, ws.curbuf, *ws.curR, i);
        ws.curbuilt = ws.curR->n;
        std::memcpy(st.bufs.data() + k * st.words, ws.curbuf, sizeof(uint64_t) * st.words);
    }
    std::memcpy(st.cols.data() + k * (ws.ncol + 1) + 1, ws.curP->elem + 1, sizeof(int32_t) * ws.ncol);
    std::memcpy(st.rows.data() + k * (ws.nrow + 1) + 1, ws.curR->elem + 1, sizeof(int32_t) * ws.nrow);
    int32_t* path = st.paths.data() + k * (ws.levcap + 1);
    for (int32_t i = 1; i < leaf; ++i) path[i] = ws.path.elem[i];
    st.pathlen[k] = leaf - 1;
    st.next = (st.next + 1) % st.slots;
    st.count = std::min(st.count + 1, st.slots);
}

// Whether the automorphism in colmap (the current leaf onto kept leaf k)
// maps the current path onto the kept leaf's, level by level: then the
// subtree of the current path's node at their first difference is the
// image of the kept leaf's node there.
bool maps_kept_path(const Canoniser& ws, int32_t k, int32_t len) {
    const LeafStore& st = ws.leaves;
    if (st.pathlen[static_cast<std::size_t>(k)] != len) return false;
    const int32_t* path = st.paths.data() + static_cast<std::size_t>(k) * (ws.levcap + 1);
    for (int32_t i = 1; i <= len; ++i)
        if (ws.colmap[ws.path.elem[i]] != path[i]) return false;
    return true;
}

// The first of the `len` levels (kept leaf k's path is as long, see
// maps_kept_path) at which the current path leaves kept leaf k's; 0 when
// it does not.
int32_t first_difference_kept(const Canoniser& ws, int32_t k, int32_t len) {
    const int32_t* path = ws.leaves.paths.data() + static_cast<std::size_t>(k) * (ws.levcap + 1);
    for (int32_t i = 1; i <= len; ++i)
        if (ws.path.elem[i] != path[i]) return i;
    return 0;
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
CellMatch map_cells(Canoniser& ws, const Partition& a, const Partition& b, int32_t* map, int32_t* mark,
                    const int32_t* keyb) {
    int32_t* const oa = ws.cnt + 1;  // the refinement's scratch, free here
    int32_t* const ob = ws.hist + 1;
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

inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// The hash of row r with column c moved to cm[c] (cm null: in place); never 0.
uint64_t row_hash(Canoniser& ws, int32_t r, const int32_t* cm) {
    uint64_t s = 0;
    if (ws.canbinary == 1) {
        for (int32_t k = ws.rowadjat[r]; k < ws.rowadjat[r + 1]; ++k) {
            const int32_t c = ws.rowadj[k];
            s += ws.colrand[cm != nullptr ? cm[c] : c];
        }
    } else {
        const uint8_t* a = ws.mat->a[r];
        for (int32_t c = 1; c <= ws.ncol; ++c)
            if (a[c] != 0) s += static_cast<uint64_t>(a[c]) * ws.colrand[cm != nullptr ? cm[c] : c];
    }
    return mix64(s) | 1u;
}

void prepare_row_hashes(Canoniser& ws) {
    if (ws.canbinary == 1) need_adjacency(ws);
    for (int32_t c = 1; c <= ws.ncol; ++c)
        ws.colrand[c] = mix64(0x9e3779b97f4a7c15ull * static_cast<uint64_t>(c) + 1);
    std::memset(ws.rowsigtab, 0, sizeof(uint64_t) * static_cast<std::size_t>(ws.rowsigmask + 1));
    for (int32_t r = 1; r <= ws.nrow; ++r) {
        const uint64_t h = row_hash(ws, r, nullptr);
        int64_t at = static_cast<int64_t>(h) & ws.rowsigmask;
        while (ws.rowsigtab[at] != 0 && ws.rowsigtab[at] != h) at = (at + 1) & ws.rowsigmask;
        ws.rowsigtab[at] = h;
    }
    ws.sigs_ready = true;
}

// Whether row r's image under colmap has the hash of a row.
bool image_is_a_row(Canoniser& ws, int32_t r) {
    const uint64_t h = row_hash(ws, r, ws.colmap);
    int64_t at = static_cast<int64_t>(h) & ws.rowsigmask;
    while (ws.rowsigtab[at] != h) {
        if (ws.rowsigtab[at] == 0) return false;
        at = (at + 1) & ws.rowsigmask;
    }
    return true;
}

// False when colmap maps some row onto no row (then it is no automorphism).
// Only rows with an entry in a column that moves can change.
bool rows_map_onto_rows(Canoniser& ws) {
    if (!ws.sigs_ready) prepare_row_hashes(ws);
    if (ws.canbinary != 1) {
        for (int32_t r = 1; r <= ws.nrow; ++r)
            if (!image_is_a_row(ws, r)) return false;
        return true;
    }
    int32_t* const seen = ws.guessmark + ws.colcap;  // zero on entry and on return
    int32_t* const list = ws.cnt + 1;
    int32_t nlist = 0;
    bool ok = true;
    for (int32_t c = 1; c <= ws.ncol && ok; ++c) {
        if (ws.colmap[c] == c) continue;
        for (int32_t k = ws.coladjat[c]; k < ws.coladjat[c + 1] && ok; ++k) {
            const int32_t r = ws.coladj[k];
            if (seen[r] != 0) continue;
            seen[r] = 1;
            list[nlist++] = r;
            ok = image_is_a_row(ws, r);
        }
    }
    for (int32_t k = 0; k < nlist; ++k) seen[list[k]] = 0;
    return ok;
}

// True when mat[rowmap[r]][colmap[c]] = mat[r][c] for all r, c.
bool maps_onto_itself(Canoniser& ws) {
    const int32_t m = ws.nrow;
    const int32_t n = ws.ncol;
    const int32_t* const cm = ws.colmap;
    const int32_t* const rm = ws.rowmap;
    if (ws.lists != nullptr) {
        // Row r's columns, moved, must be those of row rm[r]: as many, and
        // each found in that row's increasing list.
        for (int32_t r = 1; r <= m; ++r) {
            const int32_t* a = ws.rowadj + ws.rowadjat[r];
            const int32_t* b = ws.rowadj + ws.rowadjat[rm[r]];
            const int32_t d = ws.rowadjat[r + 1] - ws.rowadjat[r];
            if (ws.rowadjat[rm[r] + 1] - ws.rowadjat[rm[r]] != d) return false;
            for (int32_t i = 0; i < d; ++i)
                if (!std::binary_search(b, b + d, cm[a[i]])) return false;
        }
        return true;
    }
    if (ws.canbinary == 1) {
        const int32_t words = ws.ncolwords;
        for (int32_t r = 1; r <= m; ++r) {
            const uint64_t* a = packed_row(ws, r);
            const uint64_t* b = packed_row(ws, rm[r]);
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
        const uint8_t* a = ws.mat->a[r];
        const uint8_t* b = ws.mat->a[rm[r]];
        for (int32_t c = 1; c <= n; ++c)
            if (b[cm[c]] != a[c]) return false;
    }
    return true;
}

// With the column map in colmap: the row map by the cells of the row
// partitions fr (the first path's) and r, and true when the two make an
// automorphism.
bool rows_follow(Canoniser& ws, const Partition& fr, const Partition& r) {
    if (!rows_map_onto_rows(ws)) return false;
    map_cells(ws, fr, r, ws.rowmap, ws.guessmark + ws.colcap, nullptr);
    return maps_onto_itself(ws);
}

void sort_candidates(Canoniser& ws, IntList& l);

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

// Pairs (ac, ar) of the first path's side with (bc, br), using scratch
// levels from `scratch` on; true with the automorphism in colmap, rowmap.
bool pair_nodes(Canoniser& ws, const Partition& ac, const Partition& ar, const Partition& bc, const Partition& br,
                int32_t scratch, int32_t depth, int32_t& budget) {
    const int32_t first = map_cells(ws, ac, bc, ws.colmap, ws.guessmark, nullptr).first;
    if (first == 0) return rows_follow(ws, ar, br);
    if (depth >= 3 || scratch + 1 >= ws.levcap || budget <= 0) return false;
    reach_level(ws, scratch + 1);
    Partition& a1c = ws.colpart[scratch];
    Partition& a1r = ws.rowpart[scratch];
    Partition& b1c = ws.colpart[scratch + 1];
    Partition& b1r = ws.rowpart[scratch + 1];
    const int32_t* ea = ac.elem + ac.start[first];
    const int32_t k = ac.size[first];
    const int32_t a = *std::min_element(ea, ea + k);
    --budget;
    individualize_in(ws, ac, first, a, a1c);
    copy_partition(a1r, ar);
    refine(ws, a1c, a1r, 1);
    const uint64_t ha = ws.refhash;
    IntList& bs = ws.cand[scratch];
    std::memcpy(bs.elem + 1, bc.elem + bc.start[first], sizeof(int32_t) * static_cast<std::size_t>(k));
    bs.len = k;
    sort_candidates(ws, bs);
    for (int32_t j = 1; j <= k; ++j) {
        if (--budget < 0) return false;
        individualize_in(ws, bc, first, bs.elem[j], b1c);
        copy_partition(b1r, br);
        refine(ws, b1c, b1r, 1);
        if (ws.refhash != ha || !same_shape(a1c, b1c) || !same_shape(a1r, b1r)) continue;
        if (pair_nodes(ws, a1c, a1r, b1c, b1r, scratch + 2, depth + 1, budget)) return true;
    }
    return false;
}

// The guess for the node at `level`; true (with the automorphism in colmap,
// rowmap) when it holds.
bool guess_from_first_path(Canoniser& ws, int32_t level) {
    const Partition& p = ws.colpart[level];
    const Partition& r = ws.rowpart[level];
    const Partition& fp = ws.firstcolat[level];
    const Partition& fr = ws.firstrowat[level];
    if (!same_shape(fp, p) || !same_shape(fr, r)) return false;
    const CellMatch cm = map_cells(ws, fp, p, ws.colmap, ws.guessmark, ws.colkey);
    if (rows_follow(ws, fr, r)) return true;
    // The columns the node moved in by number: blocks exchanged whole, where
    // the order of the individualisations put one column out of place.
    if (cm.keyed) {
        map_cells(ws, fp, p, ws.colmap, ws.guessmark, nullptr);
        if (rows_follow(ws, fr, r)) return true;
    }
    if (ws.pairs_failed > 2 + ws.pairs_found) return false;
    if (cm.first == 0 || cm.moved > std::max(8, ws.ncol / 32)) return false;
    // Below a node near the leaves the search finds the automorphism about
    // as cheaply as a pairing would.
    if (ws.firstinv.len + 1 - level < 2 + cm.moved / 2) return false;
    int32_t budget = 2 * cm.moved + 4;
    const bool found = pair_nodes(ws, fp, fr, p, r, level + 1, 0, budget);
    // The scratch levels' partitions are gone.
    if (ws.mapped_level > level) ws.mapped_level = 0;
    if (found)
        ++ws.pairs_found;
    else
        ++ws.pairs_failed;
    return found;
}

// A new automorphism may prune the candidates still due at the nodes of
// the levels between the top level and the leaf it was found at: they are
// filtered again when the search comes back to them.
void refilter_below(Canoniser& ws, int32_t top, int32_t leaf) {
    for (int32_t l = top + 1; l < leaf; ++l) ws.unfiltered[l] = 1;
}

// An automorphism in colmap, rowmap between the current leaf (at `level`)
// and the best or a kept one: stored when it merges orbits, else kept as a
// pruner.  A stored one makes the search leave the top level's candidate
// (level = top) when it is no longer the least of its orbit, and counts it
// (count) when it joins the first path's orbit.  False when storing it
// overflowed the generator capacity.
bool take_leaf_automorphism(Canoniser& ws, int32_t top, int32_t& level, int32_t& count) {
    if (ws.keep_pruners == 1) refilter_below(ws, top, level);
    if (update_orbits(ws) != 1) {
        keep_pruner(ws);
        return true;
    }
    store_generator(ws);
    note_generator(ws);
    if (ws.canrun == 0) return false;
    const int32_t x = ws.path.elem[top];
    if (ws.orbitrep[x] == 0) level = top;
    if (ws.orbitof[x] == ws.orbitof[ws.firstpath.elem[top]]) ++count;
    return true;
}

// The automorphism in colmap, rowmap maps the first path onto the current
// one: stored when it merges orbits, and then counted as one more column
// in the orbit of the first path's choice at the top level; else kept as a
// pruner.  False when storing it overflowed the generator capacity.
bool take_first_path_automorphism(Canoniser& ws, int32_t& count) {
    if (update_orbits(ws) == 1) {
        store_generator(ws);
        note_generator(ws);
        if (ws.canrun == 0) return false;
        ++count;
    } else {
        keep_pruner(ws);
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

void start_keys(Canoniser& ws) {
    for (int32_t c = 1; c <= ws.ncol; ++c) ws.colkey[c] = c;
    ws.keydepth = 0;
}

void follow_keys(Canoniser& ws, int32_t level, int32_t x) {
    while (ws.keydepth >= level) {
        ws.colkey[ws.keyelem[ws.keydepth]] = ws.keyold[ws.keydepth];
        --ws.keydepth;
    }
    const Partition& p = ws.colpart[level];
    const int32_t* e = p.elem + p.start[p.target];
    int32_t f = e[0];
    for (int32_t i = 1; i < p.size[p.target]; ++i)
        if (ws.colkey[e[i]] < ws.colkey[f]) f = e[i];
    ws.keyelem[level] = f;
    ws.keyold[level] = ws.colkey[f];
    ws.colkey[f] = ws.colkey[x];
    ws.keydepth = level;
}

// The rows of a leaf's cells in increasing number: the order in which the
// leaf's rows are reported and paired with another leaf's (rows of one cell
// are equal rows).
void order_row_cells(Canoniser& ws, Partition& r) {
    for (int32_t i = 1; i <= r.ncell; ++i)
        if (r.size[i] >= 2) {
            std::sort(r.elem + r.start[i], r.elem + r.start[i] + r.size[i]);
            if (ws.posof_row == &r) ws.posof_row = nullptr;  // the positions no longer hold
        }
}

// The first path's node at `level` is kept for the guesses.
void keep_first_node(Canoniser& ws, int32_t level) {
    copy_partition(ws.firstcolat[level], ws.colpart[level]);
    copy_partition(ws.firstrowat[level], ws.rowpart[level]);
}

// ---- candidates ----

// Candidates in increasing number: a long list through a bit set of the
// columns, which costs what the list and the set's words hold.
void sort_candidates(Canoniser& ws, IntList& l) {
    int32_t* const e = l.elem + 1;
    const int32_t z = l.len;
    if (z < 32 || ws.lists != nullptr) {  // lists: no words for the set
        std::sort(e, e + z);
        return;
    }
    uint64_t* const bits = ws.splitmask;  // the refinement's scratch, free here
    const int32_t words = ws.ncolwords;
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
bool next_candidate(Canoniser& ws, int32_t level) {
    const IntList& l = ws.cand[level];
    const int32_t* e = std::upper_bound(l.elem + 1, l.elem + 1 + l.len, ws.path.elem[level]);
    if (e == l.elem + 1 + l.len) return false;
    ws.path.elem[level] = *e;
    return true;
}

int32_t first_difference(Canoniser& ws, int32_t level) {
    for (int32_t i = 1; i <= level; ++i)
        if (ws.path.elem[i] != ws.bestpath.elem[i]) return i;
    std::printf("ERROT GCD\n");
    std::fflush(stdout);
    FATAL_IF_TEXT(true, "1");
    return 0;
}

// The node at `level` from its parent and the parent's candidate
// path[level - 1]: the column individualised, the pair refined (its course
// noted under SEARCH_RULES_TRACE) and the node compared with the best and
// the first path.  The level must be reached (reach_level).  False when the
// node falls behind the best path without matching the first.
bool make_child(Canoniser& ws, int32_t level) {
    ++ws.made;
    const int32_t x = ws.path.elem[level - 1];
    copy_partition(ws.rowpart[level], ws.rowpart[level - 1]);
    follow_keys(ws, level - 1, x);
    if (ws.mapped_level == level) ws.mapped_level = 0;
    individualize(ws, ws.colpart[level - 1], x, ws.colpart[level]);
    if (ws.rules == SEARCH_RULES_TRACE) begin_trace(ws, level - 1);
    const bool kept =
        refine_child(ws, ws.colpart[level], ws.rowpart[level], ws.colpart[level - 1], ws.rowpart[level - 1]);
    if (ws.rules == SEARCH_RULES_TRACE) end_trace(ws, kept);
    ws.curinv.hash[level - 1] = static_cast<int32_t>(static_cast<uint32_t>(ws.refhash));
    return compare_refined(ws, level - 1);
}

// Whether the current node still matches the first or the best path.
bool matches_first_or_best(const Canoniser& ws) { return ws.eqfirstnow == 1 || ws.cmpnow == 0; }

// Whether the node just made, which matches the first path but lies below
// the best one, may be left (setting first_only_limit).  Such a node can
// only lead to a leaf equal to the first one, and so to an automorphism
// that maps the first path's column at the top level onto the current
// candidate there, x.  When the best path begins with the first path's
// columns down to the top level, such an automorphism also maps the first
// path's subtree there, which holds the best leaf and none better, onto x's
// subtree, which then holds a leaf equal to the best one: the search meets
// it, or an image of it, along the nodes that match the best path, which it
// follows in any case.  The nodes that match only the first path are then a
// second way to the same automorphisms, often the shorter one (the first
// path's guess), so x's subtree follows them until it has made a part of
// the top level's cell in children.  Where refinement cannot tell many of
// them apart (renumbered Hadamard products), they are most of the tree.
bool leave_first_only(const Canoniser& ws, int32_t top) {
    if (ws.first_only_limit <= 0 || ws.best_is_first || ws.bestpath.len < top) return false;
    const Partition& p = ws.colpart[top];
    if (ws.made - ws.made_at_top <= p.size[p.target] / ws.first_only_limit) return false;
    for (int32_t i = 1; i <= top; ++i)
        if (ws.bestpath.elem[i] != ws.firstpath.elem[i]) return false;
    return true;
}

// Paths from the node at level `from` (not discrete, its candidates
// listed), below a candidate of the top level, in search of a leaf equal
// to the first or the best one, or of a node the first path's guess maps
// (guess_from_first_path).  Either is an automorphism that maps the
// candidate's subtree onto one the search has finished (the first path's,
// or that of the top level's candidate the best path left from), so that
// the candidate is done.  A depth-first search meets that leaf only after
// every subtree before it in column order, and where refinement leaves
// many nodes that agree for several levels without being equivalent (CFI
// and Miyazaki graphs), those subtrees are large.  A path goes down as long
// as its refinements match the first or the best path's, and is abandoned
// at the first node that matches neither.  At each level the first of the
// paths takes the first path's column where the target cell holds it, else
// a random candidate, and the later ones take random candidates: an
// automorphism found so fixes the columns the two paths share, and only
// automorphisms that fix a node's path prune its candidates
// (filter_candidates), so one that moves more columns would leave the
// search below other nodes larger.  True when an automorphism was
// found (then stored, and counted in count as take_leaf_automorphism does);
// false when the paths found none, or storing one overflowed the generator
// capacity (canrun 0).  The paths leave the levels below `from` as
// scratch: the search lists their candidates again when it descends.
bool dive(Canoniser& ws, int32_t from, int32_t top, int32_t& count, uint64_t& rng) {
    for (int32_t d = 0; d < ws.dives; ++d) {
        int32_t level = from;
        for (;;) {
            const IntList& c = ws.cand[level];
            int32_t x = d == 0 && level <= ws.firstpath.len ? ws.firstpath.elem[level] : 0;
            if (x == 0 || std::find(c.elem + 1, c.elem + 1 + c.len, x) == c.elem + 1 + c.len) {
                rng = rng * 6364136223846793005ull + 1442695040888963407ull;
                x = c.elem[1 + static_cast<int32_t>((rng >> 33) % static_cast<uint64_t>(c.len))];
            }
            ws.path.elem[level] = x;
            ws.path.len = level;
            if (!compare_node(ws, level) || !matches_first_or_best(ws)) break;
            ++level;
            if (level >= ws.levcap - 1) break;
            reach_level(ws, level);
            if (!make_child(ws, level) || !matches_first_or_best(ws)) break;
            if (!is_discrete(ws.colpart[level])) {
                // A guess holds only where the two nodes' cells correspond
                // nearly one by one, which along a path comes near its leaf,
                // and each costs a pass over the columns: a path tries it at
                // its first node, then at nodes with at least nine cells for
                // every ten columns.
                const int64_t cells = ws.colpart[level].ncell;
                const bool guess = level == from + 1 || 10 * cells >= 9 * static_cast<int64_t>(ws.ncol);
                if (guess && ws.eqfirstnow == 1 && level <= ws.firstpath.len + 1 && guess_from_first_path(ws, level)) {
                    ++ws.dive_hits;
                    return take_first_path_automorphism(ws, count);
                }
                choose_target(ws, ws.colpart[level], ws.rowpart[level], ws.rules);
                target_list(ws.cand[level], ws.colpart[level]);
                continue;
            }
            order_row_cells(ws, ws.rowpart[level]);
            begin_leaf(ws, ws.colpart[level], ws.rowpart[level]);
            bool equal = ws.eqfirstnow == 1 && compare_leaf(ws, ws.firstcol, ws.firstrow, ws.leaffirst) == EQUAL;
            if (!equal && ws.cmpnow == 0 && !ws.best_is_first)
                equal = compare_leaf(ws, ws.bestcol, ws.bestrow, ws.leafbest) == EQUAL;
            if (!equal) break;
            ++ws.dive_hits;
            int32_t ignored = top;
            return take_leaf_automorphism(ws, top, ignored, count);
        }
    }
    return false;
}

// Follows the first candidate at every level down to the first leaf.
void first_path(Canoniser& ws) {
    int32_t level = 1;
    ws.mapped_level = 0;
    refine(ws, ws.colpart[1], ws.rowpart[1], 0);
    // Where refinement leaves a few large cells, the cliques of the cells'
    // graphs split them (under the rules of this version's forms).
    if (ws.rules == SEARCH_RULES_TRACE && ws.clique_invariant != 0 && split_by_cliques(ws, ws.colpart[1], ws.rowpart[1]))
        refine(ws, ws.colpart[1], ws.rowpart[1], 0);
    keep_first_node(ws, 1);
    while (!is_discrete(ws.colpart[level])) {
        choose_target(ws, ws.colpart[level], ws.rowpart[level], ws.rules);
        target_list(ws.cand[level], ws.colpart[level]);
        sort_candidates(ws, ws.cand[level]);
        reach_level(ws, level + 1);
        const int32_t x = individualize_first(ws, ws.colpart[level], ws.colpart[level + 1]);
        ws.path.elem[level] = x;
        ws.path.len = level;
        ws.curinv.node[level] = node_invariant(ws, level);
        copy_partition(ws.rowpart[level + 1], ws.rowpart[level]);
        if (ws.rules == SEARCH_RULES_TRACE) {
            // Noted, never compared: there is no other path yet.
            ws.cmpbest[level] = 1;
            ws.eqfirst[level] = 0;
            begin_trace(ws, level);
        }
        refine_child(ws, ws.colpart[level + 1], ws.rowpart[level + 1], ws.colpart[level], ws.rowpart[level]);
        if (ws.rules == SEARCH_RULES_TRACE) end_trace(ws, true);
        ws.curinv.hash[level] = static_cast<int32_t>(static_cast<uint32_t>(ws.refhash));
        ++level;
        keep_first_node(ws, level);
        note_level(ws, level);
        if (level >= ws.levcap - 1) {
            ws.canrun = 0;
            ws.canstatus = CANON_LEVELS_FULL;
            return;
        }
    }
    ws.path.len = level - 1;
    ws.curinv.len = level - 1;
}

// The results of a search (what last_result() and the printers read), kept
// across a reallocation of the workspace.
void keep_results(Canoniser& ws) {
    const int32_t n = ws.ncol;
    const int32_t m = ws.nrow;
    auto take = [](std::vector<int32_t>& v, const int32_t* a, int32_t count) {
        v.assign(a + 1, a + 1 + (count > 0 ? count : 0));
    };
    take(ws.kept.col, ws.bestcol.elem, n);
    take(ws.kept.row, ws.bestrow.elem, m);
    take(ws.kept.rowstart, ws.bestrow.start, ws.bestrow.ncell);
    take(ws.kept.rowsize, ws.bestrow.size, ws.bestrow.ncell);
    ws.kept.rowcells = ws.bestrow.ncell;
    ws.kept.gens.clear();
    for (int32_t g = 1; g <= ws.ngen; ++g) {
        ws.kept.gens.insert(ws.kept.gens.end(), ws.gencol[g] + 1, ws.gencol[g] + 1 + n);
        ws.kept.gens.insert(ws.kept.gens.end(), ws.genrow[g] + 1, ws.genrow[g] + 1 + m);
    }
    take(ws.kept.factors, ws.autfac, ws.nautfac);
    take(ws.kept.orbelem, ws.orbits.elem, n);
    take(ws.kept.orbstart, ws.orbits.start, ws.orbits.ncell);
    take(ws.kept.orbsize, ws.orbits.size, ws.orbits.ncell);
    ws.kept.orbcells = ws.orbits.ncell;
    take(ws.kept.orbof, ws.orbitof, n);
    take(ws.kept.orbrep, ws.orbitrep, n);
}

void restore_results(Canoniser& ws) {
    const int32_t n = ws.ncol;
    const int32_t m = ws.nrow;
    auto put = [](int32_t* a, const std::vector<int32_t>& v) {
        if (!v.empty()) std::memcpy(a + 1, v.data(), sizeof(int32_t) * v.size());
    };
    put(ws.bestcol.elem, ws.kept.col);
    discrete_cells(ws.bestcol, n);
    put(ws.bestrow.elem, ws.kept.row);
    put(ws.bestrow.start, ws.kept.rowstart);
    put(ws.bestrow.size, ws.kept.rowsize);
    ws.bestrow.n = m;
    ws.bestrow.ncell = ws.kept.rowcells;
    reach_generator(ws, ws.ngen);
    need_factors(ws, static_cast<int32_t>(ws.kept.factors.size()));
    for (int32_t g = 1; g <= ws.ngen; ++g) {
        const int32_t* src = ws.kept.gens.data() + static_cast<std::size_t>(g - 1) * (static_cast<std::size_t>(n) + m);
        if (n > 0) std::memcpy(ws.gencol[g] + 1, src, sizeof(int32_t) * static_cast<std::size_t>(n));
        if (m > 0) std::memcpy(ws.genrow[g] + 1, src + n, sizeof(int32_t) * static_cast<std::size_t>(m));
    }
    put(ws.autfac, ws.kept.factors);
    put(ws.orbits.elem, ws.kept.orbelem);
    put(ws.orbits.start, ws.kept.orbstart);
    put(ws.orbits.size, ws.kept.orbsize);
    ws.orbits.n = n;
    ws.orbits.ncell = ws.kept.orbcells;
    put(ws.orbitof, ws.kept.orbof);
    put(ws.orbitrep, ws.kept.orbrep);
    // The packed copies (or lists) serve the row labelling after the search.
    prepare_matrix(ws);
    ws.canstatus = CANON_COMPLETE;
}

void copy_colours(Canoniser& ws, const int32_t* colour_of) {
    if (colour_of == nullptr || ws.ncol <= 0) return;
    std::memcpy(ws.colours + 1, colour_of + 1, sizeof(int32_t) * static_cast<std::size_t>(ws.ncol));
}

}  // namespace

void set_first_request(Canoniser& ws, int32_t levreq, int32_t genreq) {
    ws.firstlevreq = levreq;
    ws.firstgenreq = genreq;
}

void canon_search(Canoniser& ws, int32_t coloured) {
    ws.canrun = 1;
    ws.nautfac = 0;
    ws.curinv.len = 0;
    ws.bestinv.len = 0;
    if (ws.packed_now == 0) prepare_matrix(ws);
    ws.packed_now = 0;
    initial_partitions(ws);
    if (coloured == 1) colour_partition(ws);
    init_orbits(ws);
    orbit_index(ws);
    ws.curtrace.at.assign(2, 0);
    ws.curtrace.notes.clear();
    ws.curtrace.len = 0;
    first_path(ws);
    if (ws.canrun == 0) return;
    const int32_t l1 = ws.path.len + 1;
    order_row_cells(ws, ws.rowpart[l1]);
    start_keys(ws);

    copy_inv(ws.bestinv, ws.curinv);
    copy_inv(ws.firstinv, ws.curinv);
    copy_trace(ws.besttrace, ws.curtrace);
    copy_trace(ws.firsttrace, ws.curtrace);
    for (int32_t i = 1; i <= ws.curinv.len; ++i) {
        ws.cmpbest[i] = 0;
        ws.eqfirst[i] = 1;
    }
    copy_list(ws.firstpath, ws.path);
    copy_list(ws.bestpath, ws.path);
    copy_partition(ws.bestrow, ws.rowpart[l1]);
    copy_partition(ws.firstrow, ws.rowpart[l1]);
    copy_partition(ws.bestcol, ws.colpart[l1]);
    copy_partition(ws.firstcol, ws.colpart[l1]);
    need_leaf_rows(ws);
    ws.sparse_leaves = choose_sparse_leaves(ws);
    if (ws.sparse_leaves) need_adjacency(ws);
    if (ws.canbinary == 1) {
        set_positions(ws, ws.firstcol);
        build_all_rows(ws, ws.leaffirst, ws.firstrow);
        std::size_t words = (static_cast<std::size_t>(ws.firstrow.n) + 1) * ws.colwords;
        if (ws.lists != nullptr) words = (static_cast<std::size_t>(ws.canones) + ws.firstrow.n + 3) / 2;
        std::memcpy(ws.leafbest, ws.leaffirst, sizeof(uint64_t) * words);
    }

    ws.best_is_first = true;
    start_leaf_store(ws);
    ws.sigs_ready = false;
    ws.pairs_found = ws.pairs_failed = 0;
    ws.ngen = 0;
    int32_t top = l1 - 1;
    for (int32_t i = 1; i <= top; ++i) ws.tried[i] = 1;
    int32_t count = 1;
    ws.autord = 1;

    for (int32_t i = 0; i < ws.levcap; ++i) ws.unfiltered[i] = 0;
    std::memset(ws.guessmark, 0, sizeof(int32_t) * (static_cast<std::size_t>(ws.colcap) + ws.rowcap + 1));
    int32_t level = top;
    ws.dive_hits = 0;
    ws.first_only_left = 0;
    ws.made = ws.made_at_top = 0;
    uint64_t rng = 0x9e3779b97f4a7c15ull;  // the dives' draws: the same for every search
    for (;;) {
        if (level == 0) break;
        // Below the top level a node's candidates are filtered by the orbits
        // of the automorphisms that fix its path only when its second
        // candidate is due: the first, the least column of the target cell,
        // is always kept, and a subtree that ends in an automorphism with the
        // first leaf never comes back for a second.  By then the filter also
        // knows the automorphisms found below the node; those found later
        // filter the candidates still due again (refilter_below).  A filter
        // keeps the current candidate or drops it; the candidates tried are
        // then those kept up to it.
        if (ws.unfiltered[level] == 1 && ws.tried[level] >= 1 && ws.tried[level] < ws.cand[level].len) {
            ws.unfiltered[level] = 0;
            ws.path.len = level - 1;
            filter_candidates(ws, level);
            const IntList& l = ws.cand[level];
            ws.tried[level] =
                static_cast<int32_t>(std::upper_bound(l.elem + 1, l.elem + 1 + l.len, ws.path.elem[level]) - (l.elem + 1));
        }
        if (ws.tried[level] >= ws.cand[level].len) {
            --level;
            if (level < top) {
                ws.autord *= static_cast<uint64_t>(count);
                ws.autfac[++ws.nautfac] = count;
                top = level;
                count = 1;
            }
            continue;
        }
        ++ws.tried[level];
        if (!next_candidate(ws, level)) {
            ws.tried[level] = ws.cand[level].len;
            continue;
        }
        ws.path.len = level;
        if (level == top) {
            ws.made_at_top = ws.made;
            const int32_t x = ws.path.elem[top];
            if (ws.orbitof[x] == ws.orbitof[ws.firstpath.elem[top]]) ++count;
            if (ws.orbitrep[x] != 1) continue;
        }
        if (!compare_node(ws, level)) continue;

        ++level;
        note_level(ws, level);
        if (level >= ws.levcap - 1) {
            ws.canstatus = CANON_LEVELS_FULL;
            ws.canrun = 0;
            return;
        }
        reach_level(ws, level);
        ws.tried[level] = 0;
        ws.unfiltered[level] = 0;
        ws.path.elem[level] = 0;
        ws.cand[level].len = 0;
        if (!make_child(ws, level)) {
            --level;
            continue;
        }
        if (ws.eqfirstnow == 1 && level <= l1 && !is_discrete(ws.colpart[level]) && guess_from_first_path(ws, level)) {
            if (!take_first_path_automorphism(ws, count)) return;
            level = top;
            continue;
        }
        if (ws.eqfirstnow == 1 && ws.cmpnow < 0 && !is_discrete(ws.colpart[level]) && leave_first_only(ws, top)) {
            ++ws.first_only_left;
            --level;
            continue;
        }
        if (!is_discrete(ws.colpart[level])) {
            choose_target(ws, ws.colpart[level], ws.rowpart[level], ws.rules);
            target_list(ws.cand[level], ws.colpart[level]);
            sort_candidates(ws, ws.cand[level]);
            ws.unfiltered[level] = 1;
            if (level == top + 1 && ws.dives > 0 && ws.rules == SEARCH_RULES_TRACE && matches_first_or_best(ws)) {
                if (dive(ws, level, top, count, rng)) {
                    level = top;
                    continue;
                }
                if (ws.canrun == 0) return;
                ws.path.elem[level] = 0;
            }
            continue;
        }

        // A leaf.
        ws.cand[level].len = 0;
        const int32_t leaf = level;
        order_row_cells(ws, ws.rowpart[leaf]);
        begin_leaf(ws, ws.colpart[leaf], ws.rowpart[leaf]);
        // While the best leaf is the first, the comparison with the first
        // leaf below is this one again.
        const bool best_was_first = ws.best_is_first;
        const int32_t r = compare_leaf(ws, ws.bestcol, ws.bestrow, ws.leafbest);
        if (r == EQUAL) {
            if (!take_leaf_automorphism(ws, top, level, count)) return;
            if (level != top) level = first_difference(ws, leaf - 1);
        }
        const bool becomes_best = (r == GREATER && ws.cmpnow == 0 && ws.curinv.len == ws.bestinv.len) || ws.cmpnow == 1;
        if (becomes_best) {
            copy_partition(ws.bestcol, ws.colpart[leaf]);
            copy_partition(ws.bestrow, ws.rowpart[leaf]);
            ws.bestpath.len = leaf - 1;
            for (int32_t i = 1; i < leaf; ++i) ws.bestpath.elem[i] = ws.path.elem[i];
            copy_inv(ws.bestinv, ws.curinv);
            if (ws.rules == SEARCH_RULES_TRACE) copy_trace(ws.besttrace, ws.curtrace);
            adopt_best_flags(ws);
            adopt_leaf_matrix(ws);
            ws.best_is_first = false;
        }
        const int32_t r2 = best_was_first ? r : compare_leaf(ws, ws.firstcol, ws.firstrow, ws.leaffirst);
        if (r2 == EQUAL) {
            if (!take_first_path_automorphism(ws, count)) return;
            level = top;
        }
        if (r != EQUAL && r2 != EQUAL && !becomes_best && ws.leaves.slots > 0 && ws.rules == SEARCH_RULES_TRACE) {
            // Only an automorphism that maps the one path onto the other
            // fixes the path's first levels, as the orbits of the top level
            // require (both paths begin with the first path's nodes above
            // the top level).
            const int32_t k = find_kept_leaf(ws);
            if (k < 0 || !maps_kept_path(ws, k, leaf - 1)) {
                keep_leaf(ws, leaf);
                continue;
            }
            ++ws.leaves.met;
            // As for a leaf equal to the best one.
            if (!take_leaf_automorphism(ws, top, level, count)) return;
            if (level != top) {
                const int32_t d = first_difference_kept(ws, k, leaf - 1);
                if (d > 0) level = d;
            }
        }
    }

    if (ws.bestinv.len > 0) {
        uint32_t h = 1;
        for (int32_t i = 1; i <= ws.bestinv.len; ++i)
            h = (h + static_cast<uint32_t>(i) * static_cast<uint32_t>(ws.bestinv.node[i])) % 1111111u;
        ws.canhash = h;
    } else {
        ws.canhash = static_cast<uint32_t>(ws.refhash % 1111111u);
    }
    set_autord_text(ws, ws.autfac, ws.nautfac);
}

CanonResult last_result(Canoniser& ws) {
    CanonResult r;
    r.status = ws.canstatus;
    r.n = ws.ncol;
    r.m = ws.nrow;
    r.colorder = ws.bestcol.elem;
    r.roworder = ws.bestrow.elem;
    r.hash = ws.canhash;
    r.order = ws.autord;
    r.order_text = autord_text(ws);
    r.factors = ws.autfac;
    r.nfactors = ws.nautfac;
    r.gencol = ws.gencol;
    r.genrow = ws.genrow;
    r.ngen = ws.ngen;
    r.orbits = &ws.orbits;
    return r;
}

void search_set(Canoniser& ws, int32_t coloured, const int32_t* colour_of);

namespace {

// The canonisation of the matrix set in ws (set_dense, set_lists).
CanonResult canonise_set(Canoniser& ws, const int32_t* colours) {
    canon_alloc(ws, ws.firstlevreq, ws.firstgenreq);
    const int32_t coloured = colours != nullptr ? 1 : 0;
    const int32_t* colour_of = coloured == 1 && ws.ncol > 0 ? colours : nullptr;
    if (!canonise_by_parts(ws, colour_of)) {
        // canonise_by_parts has just packed the matrix (or taken its lists)
        // into the workspace, which stays as it is until the first search.
        ws.packed_now = ws.ncol > 0 ? 1 : 0;
        search_set(ws, coloured, colour_of);
    }
    return last_result(ws);
}

}  // namespace

CanonResult canonise(Canoniser& ws, const records::CodeMatrix& m, const int32_t* colours) {
    set_dense(ws, m);
    return canonise_set(ws, colours);
}

CanonResult canonise_lists(Canoniser& ws, const SparseMatrix& a, const int32_t* colours) {
    FATAL_IF_TEXT(!valid_sparse_matrix(a), "valid_sparse_matrix(a)");
    set_lists(ws, a);
    return canonise_set(ws, colours);
}

void search_form(Canoniser& ws, const records::CodeMatrix& m, int32_t coloured, const int32_t* colour_of) {
    set_dense(ws, m);
    search_set(ws, coloured, colour_of);
}

void search_form_lists(Canoniser& ws, const SparseMatrix& a, int32_t coloured, const int32_t* colour_of) {
    set_lists(ws, a);
    search_set(ws, coloured, colour_of);
}

// The search over the matrix set in ws; searches again with a larger
// workspace until a search completes.
void search_set(Canoniser& ws, int32_t coloured, const int32_t* colour_of) {
    canon_alloc(ws, ws.firstlevreq, ws.firstgenreq);
    ws.canstatus = CANON_COMPLETE;
    copy_colours(ws, colour_of);
    canon_search(ws, coloured);
    if (ws.canstatus == CANON_COMPLETE) return;

    // An overflow.  Growing the capacities a few steps at a time and
    // searching again from scratch after each step costs one search per step,
    // and a path through n columns needs about n / 3 steps.  Instead search
    // once with room for any path (at most n choices, fewer than n
    // generators), work out from its course at which capacities the step by
    // step growth would have stopped, and settle on those.  The search does
    // not depend on the capacities otherwise, so the results are the same.
    const int32_t lc0 = ws.levcap;
    const int32_t gc0 = ws.gencap;
    const int32_t status0 = ws.canstatus;
    {
        const int32_t n = ws.ncol;
        Trace t;
        t.level_at.assign(static_cast<std::size_t>(n) + 4, 0);
        t.gen_at.assign(static_cast<std::size_t>(n) + 3, 0);
        canon_set_caps(ws, std::max(lc0, n + 3), std::max(gc0, n + 2));
        copy_colours(ws, colour_of);
        ws.canstatus = CANON_COMPLETE;
        ws.trace = &t;
        canon_search(ws, coloured);
        ws.trace = nullptr;
        if (ws.canstatus == CANON_COMPLETE && predicted_status(t, lc0, gc0) == status0) {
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
                if (lc == ws.levcap && gc == ws.gencap) return;
                // The search with those capacities would make the same
                // choices and find the same results: keep them across the
                // reallocation instead of searching again.
                keep_results(ws);
                canon_set_caps(ws, lc, gc);
                restore_results(ws);
                return;
            }
        }
    }

    // The trace could not settle it: grow step by step from where the first
    // search stopped.
    canon_set_caps(ws, lc0, gc0);
    ws.canstatus = status0;
    int32_t levreq = 30;
    int32_t genreq = 31;
    while (ws.canstatus != CANON_COMPLETE) {
        if (ws.canstatus == CANON_LEVELS_FULL)
            levreq += 10;
        else if (ws.canstatus == CANON_GENERATORS_FULL)
            genreq += 10;
        canon_alloc(ws, levreq, genreq);
        copy_colours(ws, colour_of);
        ws.canstatus = CANON_COMPLETE;
        canon_search(ws, coloured);
    }
}

}  // namespace canon
