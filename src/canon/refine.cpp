#include "canon/refine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "canon/packed.h"
#include "canon/workspace.h"
#include "records/fatal.h"

namespace canon {

namespace {

void copy_ints(int32_t* d, const int32_t* s, int32_t count) {
    if (count > 0) std::memcpy(d + 1, s + 1, sizeof(int32_t) * static_cast<std::size_t>(count));
}

// Number of 1-entries of element e (a row when Rows, else a column) in the
// cell of `cells` that lists `ys`/`z`; `mask` holds that cell as a bit set
// when `usemask`.  `bits0` and `stride` locate the packed rows (columns):
// the caller reads them once, so that the loops keep them in registers.
template <bool Rows>
inline int32_t count_in(const uint64_t* bits0, int64_t stride, int32_t words, const uint64_t* mask, int32_t e,
                        const int32_t* ys, int32_t z, bool usemask) {
    const uint64_t* bits = bits0 + static_cast<int64_t>(e) * stride;
    if (usemask) {
        int32_t c = 0;
        for (int32_t w = 0; w < words; ++w) c += __builtin_popcountll(bits[w] & mask[w]);
        return c;
    }
    int32_t c = 0;
    for (int32_t j = 0; j < z; ++j) c += bit_at(bits, ys[j]) ? 1 : 0;
    return c;
}

// The trace's word for a piece of a cell: its side, start position and size.
inline uint64_t piece_word(bool rows, int32_t start, int32_t size) {
    uint64_t x = (static_cast<uint64_t>(static_cast<uint32_t>(start)) << 32) ^ static_cast<uint32_t>(size) ^
                 (rows ? uint64_t{1} << 63 : 0);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Notes the state after one split (the number of cells of both sides and
// the running sum) and compares it; false when the node can be dropped.
bool trace_note(Canoniser& ws, int32_t cells) {
    TraceCheck& t = ws.tcheck;
    const uint64_t note = (static_cast<uint64_t>(cells) << 40) | (ws.traceacc & ((uint64_t{1} << 40) - 1));
    t.out->notes.push_back(note);
    const int32_t k = t.len++;
    if (t.cmp == 0) {
        if (k >= t.bestlen)
            t.cmp = 1;
        else if (note != t.best[k])
            t.cmp = note > t.best[k] ? 1 : -1;
    }
    if (t.same == 1 && (k >= t.firstlen || note != t.first[k])) t.same = 0;
    return t.cmp >= 0 || t.same == 1;
}

// The comparison once the refinement is complete: a course that is a
// proper beginning of the best path's is below it.
bool trace_end(Canoniser& ws) {
    TraceCheck& t = ws.tcheck;
    if (t.cmp == 0 && t.len < t.bestlen) t.cmp = -1;
    if (t.same == 1 && t.len != t.firstlen) t.same = 0;
    return t.cmp >= 0 || t.same == 1;
}

// During one refine() the cells of each partition are known by their start
// positions in elem: a split writes its pieces in place and renumbers
// nothing, so that it costs what the split cell holds, not what the whole
// partition holds.  The cell table indexed by cell number is rebuilt once
// at the end.  Splitter lists hold start positions in this time; their
// order (increasing position) is the order of the cell numbers.
//
// Nothing the search computes depends on the order of the elements inside
// a cell: cells, their order and the hash are the same whatever it is (the
// search takes candidates by number, and puts rows of one cell in increasing
// number where the order is seen).  So a split by a splitter that reaches
// few elements of a big cell moves only those, and costs what it reaches.
struct Side {
    Partition* part = nullptr;
    int32_t* sizeat = nullptr;  // size of the cell starting at each position
    int32_t* cellat = nullptr;  // start position of the cell of each element
    int32_t* stamp = nullptr;   // step that made the cell starting here (steps count on across refinements)
    int32_t* posat = nullptr;   // position of each element
    int32_t* idxat = nullptr;   // index of the cell starting at each position
    int32_t n = 0;
    int32_t ncell = 0;
    int64_t totalbig = 0;       // elements in cells of two or more
    int64_t degree = 0;         // average number of 1-entries of an element
    int32_t firstsplit = 0;     // the least position of a cell that split (n + 1: none)
};

// The side of partition p (rows when `rows`) with its workspace arrays;
// nothing split yet.
void point_side(Canoniser& ws, Side& sd, Partition& p, bool rows) {
    sd.part = &p;
    sd.sizeat = rows ? ws.rowsizeat : ws.colsizeat;
    sd.cellat = rows ? ws.rowcellat : ws.colcellat;
    sd.stamp = rows ? ws.rowstamp : ws.colstamp;
    sd.posat = rows ? ws.rowposat : ws.colposat;
    sd.idxat = rows ? ws.rowidxat : ws.colidxat;
    sd.n = p.n;
    sd.firstsplit = p.n + 1;
    const int64_t elems = rows ? ws.nrow : ws.ncol;
    sd.degree = elems > 0 ? ws.canones / elems : 0;
}

void take_side(Canoniser& ws, Side& sd, Partition& p, bool rows) {
    point_side(ws, sd, p, rows);
    sd.ncell = p.ncell;
    sd.totalbig = 0;
    for (int32_t i = 1; i <= p.ncell; ++i) {
        const int32_t st = p.start[i];
        const int32_t sz = p.size[i];
        if (sz == 0) continue;  // the empty row cell of a matrix without rows
        sd.sizeat[st] = sz;
        sd.idxat[st] = i;
        for (int32_t q = st; q < st + sz; ++q) {
            sd.cellat[p.elem[q]] = st;
            sd.posat[p.elem[q]] = q;
        }
        if (sz >= 2) sd.totalbig += sz;
    }
}

// Writes the cell table of the side's partition from the positions.  The
// cells before the first one that split are as they were.
void give_back(Side& sd) {
    Partition& p = *sd.part;
    if (sd.firstsplit > sd.n) return;  // nothing split (or no elements): the cells stay as they were
    int32_t i = static_cast<int32_t>(std::lower_bound(p.start + 1, p.start + 1 + p.ncell, sd.firstsplit) - p.start);
    FATAL_IF(i > p.ncell || p.start[i] != sd.firstsplit);
    --i;
    const int32_t* const elem = p.elem;
    const int32_t* const cellat = sd.cellat;
    const int32_t* const sizeat = sd.sizeat;
    int32_t* const idxat = sd.idxat;
    int32_t* const start = p.start;
    int32_t* const size = p.size;
    if (4 * static_cast<int64_t>(sd.ncell) < sd.n - sd.firstsplit + 1) {
        // Few cells: from cell to cell by their sizes.
        for (int32_t pos = sd.firstsplit; pos <= sd.n; pos += sizeat[pos]) {
            ++i;
            start[i] = pos;
            size[i] = sizeat[pos];
            idxat[pos] = i;
        }
    } else {
        // Many cells: a cell starts where its element's cell position is its
        // own position.  A scan of the positions, whose reads do not wait on
        // one another as the walk's do.
        for (int32_t pos = sd.firstsplit; pos <= sd.n; ++pos) {
            if (cellat[elem[pos]] != pos) continue;
            ++i;
            start[i] = pos;
            size[i] = sizeat[pos];
            idxat[pos] = i;
        }
    }
    p.ncell = i;
}

// Every cell start of a side, in order.
void all_cells(const Side& sd, IntList& out) {
    out.len = 0;
    if (sd.n == 0) {
        // The empty row cell is a splitter that splits nothing.
        for (int32_t i = 1; i <= sd.ncell; ++i) out.elem[++out.len] = sd.part->start[i];
        return;
    }
    for (int32_t pos = 1; pos <= sd.n; pos += sd.sizeat[pos]) out.elem[++out.len] = pos;
}

// Splits every cell of w (rows when Rows, else columns) by the cell of the
// other side starting at position s, in place, and updates
// refhash for every cell of two or more elements, in cell order.  A cell
// that splits for the first time in this step is noted in dirtypos/dirtysize
// (splitcell, splitn) with its size, for the step's new splitters.
//
// The counts come one of two ways, with the same result: by reading every
// element of the cells of two or more elements against the splitter, or by
// walking the splitter's own entries, which reaches only the elements that
// meet it.  A cell that no entry reaches does not split; its hash step is
// taken for all such cells at once (the steps are additions modulo the
// hash's modulus, in any order).  The cheaper way is chosen by an estimate.
template <bool Rows>
void split_by(Canoniser& ws, Side& w, const Side& other, int32_t s, int32_t step, int32_t& ndirty) {
    const int32_t* ys = other.part->elem + s;
    const int32_t z = other.n == 0 ? 0 : other.sizeat[s];
    const int32_t words = Rows ? ws.ncolwords : ws.nrowwords;
    const bool usemask = z > 2 * words;
    // The workspace pointers and the hash, read once: the loops below store
    // 32-bit integers, which the compiler must otherwise assume may change
    // the workspace's variables, and reload them at every step.
    uint64_t* const mask = ws.splitmask;
    const uint64_t* const bits0 = Rows ? ws.rowbits : ws.colbits;
    const int64_t stride = Rows ? ws.colwords : ws.rowwords;
    int32_t* const count = ws.cnt;
    int32_t* const histo = ws.hist;
    int32_t* const sstart = ws.substart;
    int32_t* const ssize = ws.subsize;
    int32_t* const sslot = ws.slot;
    int32_t* const selem = ws.subelem;
    int32_t* const tl = ws.tally;
    int32_t* const reached = ws.touched;
    int32_t* const dpos = ws.splitcell;
    int32_t* const dsize = ws.splitn;
    int32_t* const sizeat = w.sizeat;
    int32_t* const cat = w.cellat;
    int32_t* const stamp = w.stamp;
    int32_t* const welem = w.part->elem;
    int32_t* const posat = w.posat;
    uint64_t hash = ws.refhash;
    // The trace's sum only matters to a refinement under comparison: the
    // mixing of its pieces is left out otherwise.
    const bool tracing = ws.tcheck.on;
    uint64_t tacc = ws.traceacc;
    const uint64_t factor = Rows ? 3 : 5;
    const uint64_t modulus = Rows ? 11 : 33;
    const int32_t both = ws.colcap + ws.rowcap;

    bool walk;
    if (ws.lists != nullptr) {
        walk = true;  // no packed copies to read
    } else if (ws.refine_path != 0) {
        walk = ws.refine_path == 2;
    } else {
        const int64_t walk_cost = static_cast<int64_t>(z) * (2 + 4 * other.degree) + 32;
        const int64_t read_cost = w.totalbig * (usemask ? words : z) + w.ncell;
        walk = walk_cost < read_cost;
    }

    // The pieces substart/subsize[1..nsub] of the cell at pos (k elements),
    // whose elements are in place: hash, sizes and cell positions.
    auto note_pieces = [&](int32_t pos, int32_t k, int32_t nsub) {
        if (stamp[pos] != step) {
            ++ndirty;
            dpos[ndirty] = pos;
            dsize[ndirty] = k;
        }
        w.totalbig -= k;
        if (pos < w.firstsplit) w.firstsplit = pos;
        for (int32_t j = 1; j <= nsub; ++j) {
            hash = (hash + factor * static_cast<uint64_t>(sstart[j]) * static_cast<uint64_t>(ssize[j])) % modulus;
            const int32_t ps = pos + sstart[j] - 1;
            if (tracing) tacc += piece_word(Rows, ps, ssize[j]);
            sizeat[ps] = ssize[j];
            stamp[ps] = step;
            // The first piece starts where the cell started: its elements
            // keep their cell position.
            if (j > 1)
                for (int32_t q = ps; q < ps + ssize[j]; ++q) cat[welem[q]] = ps;
            if (ssize[j] >= 2) w.totalbig += ssize[j];
        }
        w.ncell += nsub - 1;
    };

    // Orders the k elements xs[0..k-1] (at positions from pos0) by their
    // values count[1..k], increasing, and appends the groups of equal values
    // as pieces nsub+1, ... with relative starts from rel.  Returns the new
    // number of pieces; one group moves nothing.
    auto group = [&](int32_t* xs, int32_t k, int32_t pos0, int32_t rel, int32_t nsub) {
        int32_t mn = 0x7fffffff, mx = -1;
        for (int32_t p = 1; p <= k; ++p) {
            mn = std::min(mn, count[p]);
            mx = std::max(mx, count[p]);
        }
        if (mn == mx) {
            ++nsub;
            sstart[nsub] = rel;
            ssize[nsub] = k;
            return nsub;
        }
        const int32_t range = mx - mn;
        if (range == 1) {
            // Two values (the common case): the elements of the lower one
            // first, then those of the higher one.  In place: an element of
            // the higher value met from the front changes places with one of
            // the lower value met from the back, so only those move.
            int32_t lo = 0, hi = k - 1;
            for (;;) {
                while (lo <= hi && count[lo + 1] == mn) ++lo;
                while (lo <= hi && count[hi + 1] != mn) --hi;
                if (lo >= hi) break;
                const int32_t x = xs[lo], y = xs[hi];
                xs[lo] = y;
                posat[y] = pos0 + lo;
                xs[hi] = x;
                posat[x] = pos0 + hi;
                ++lo;
                --hi;
            }
            sstart[nsub + 1] = rel;
            ssize[nsub + 1] = lo;
            sstart[nsub + 2] = rel + lo;
            ssize[nsub + 2] = k - lo;
            return nsub + 2;
        }
        if (range < both && range <= 4 * k) {
            // Counting over the values mn..mx.
            for (int32_t v = 0; v <= range; ++v) histo[v] = 0;
            for (int32_t p = 1; p <= k; ++p) ++histo[count[p] - mn];
            int32_t at = 1;
            for (int32_t v = 0; v <= range; ++v) {
                if (histo[v] == 0) continue;
                ++nsub;
                sstart[nsub] = rel + at - 1;
                ssize[nsub] = histo[v];
                sslot[v] = at;
                at += histo[v];
            }
            for (int32_t p = 1; p <= k; ++p) selem[sslot[count[p] - mn]++] = xs[p - 1];
        } else {
            // Few elements with widely spread values: sort the distinct values.
            int32_t* vals = histo + 1;
            for (int32_t p = 1; p <= k; ++p) vals[p - 1] = count[p];
            std::sort(vals, vals + k);
            const int32_t d = static_cast<int32_t>(std::unique(vals, vals + k) - vals);
            for (int32_t j = 0; j < d; ++j) ssize[nsub + j + 1] = 0;
            for (int32_t p = 1; p <= k; ++p) {
                const int32_t j = static_cast<int32_t>(std::lower_bound(vals, vals + d, count[p]) - vals);
                count[p] = j;  // from now on the index of the group, 0-based
                ++ssize[nsub + j + 1];
            }
            int32_t at = 1;
            for (int32_t j = 1; j <= d; ++j) {
                sstart[nsub + j] = rel + at - 1;
                sslot[j] = at;
                at += ssize[nsub + j];
            }
            for (int32_t p = 1; p <= k; ++p) selem[sslot[count[p] + 1]++] = xs[p - 1];
            nsub += d;
        }
        for (int32_t q = 0; q < k; ++q) {
            xs[q] = selem[q + 1];
            posat[xs[q]] = pos0 + q;
        }
        return nsub;
    };

    if (walk) {
        need_adjacency(ws);
        const int32_t* const adj = Rows ? ws.coladj : ws.rowadj;
        const int32_t* const adjat = Rows ? ws.coladjat : ws.rowadjat;
        int32_t nreached = 0;
        for (int32_t j = 0; j < z; ++j) {
            const int32_t y = ys[j];
            for (int32_t i = adjat[y]; i < adjat[y + 1]; ++i) {
                const int32_t e = adj[i];
                if (tl[e]++ == 0) reached[++nreached] = e;
            }
        }
        // The cells of two or more elements that the entries reach, each
        // once (marked by a negative size while they are collected), with
        // the reached elements gathered at the end of their cell.  The order
        // of the cells does not matter: each splits on its own, and the step
        // orders the cells that split.
        int32_t* const tc = ws.touchedcells;
        int32_t* const tail = ws.tailat;
        int32_t nt = 0;
        for (int32_t t = 1; t <= nreached; ++t) {
            const int32_t e = reached[t];
            const int32_t st = cat[e];
            int32_t k = sizeat[st];
            if (k > 0) {
                if (k < 2) continue;
                tc[++nt] = st;
                tail[st] = 0;
                sizeat[st] = -k;
            } else {
                k = -k;
            }
            const int32_t dest = st + k - 1 - tail[st]++;
            const int32_t from = posat[e];
            const int32_t other = welem[dest];
            welem[from] = other;
            posat[other] = from;
            welem[dest] = e;
            posat[e] = dest;
        }
        int64_t rest = w.totalbig;
        for (int32_t t = 1; t <= nt; ++t) {
            sizeat[tc[t]] = -sizeat[tc[t]];
            rest -= sizeat[tc[t]];
        }
        hash = (hash + factor * (static_cast<uint64_t>(rest) % modulus)) % modulus;
        tacc += static_cast<uint64_t>(rest);
        for (int32_t t = 1; t <= nt; ++t) {
            // The elements not reached count 0 and come first, in place;
            // only the reached ones are ordered.
            const int32_t pos = tc[t];
            const int32_t k = sizeat[pos];
            const int32_t u = k - tail[pos];
            int32_t* const ts = welem + pos + u;
            for (int32_t p = 1; p <= k - u; ++p) count[p] = tl[ts[p - 1]];
            int32_t nsub = 0;
            if (u > 0) {
                sstart[1] = 1;
                ssize[1] = u;
                nsub = 1;
            }
            nsub = group(ts, k - u, pos + u, u + 1, nsub);
            if (nsub == 1) {
                hash = (hash + factor * static_cast<uint64_t>(k)) % modulus;  // no split: the hash still moves
                tacc += static_cast<uint64_t>(k);
            } else
                note_pieces(pos, k, nsub);
        }
        for (int32_t t = 1; t <= nreached; ++t) tl[reached[t]] = 0;
    } else {
        if (usemask) {
            std::memset(mask, 0, sizeof(uint64_t) * static_cast<std::size_t>(words));
            for (int32_t j = 0; j < z; ++j) {
                const int32_t y = ys[j];
                mask[(y - 1) >> 6] |= uint64_t{1} << ((y - 1) & 63);
            }
        }
        for (int32_t pos = 1; pos <= w.n;) {
            const int32_t k = sizeat[pos];
            if (k >= 2) {
                const int32_t* const xs = welem + pos;
                for (int32_t p = 1; p <= k; ++p)
                    count[p] = count_in<Rows>(bits0, stride, words, mask, xs[p - 1], ys, z, usemask);
                const int32_t nsub = group(welem + pos, k, pos, 1, 0);
                if (nsub == 1) {
                    hash = (hash + factor * static_cast<uint64_t>(k)) % modulus;  // no split: the hash still moves
                    tacc += static_cast<uint64_t>(k);
                } else
                    note_pieces(pos, k, nsub);
            }
            pos += k;
        }
    }
    ws.refhash = hash;
    ws.traceacc = tacc;
}

// One step: splits the cells of `me` (rows when Rows) by the cells of
// `other` listed in `insplit`; records the new splitters in `outsplit`:
// the pieces of every cell that split, except its largest piece (the first
// of equal ones for rows, the last for columns).  False when the trace's
// comparison drops the node (ws.tcheck).
template <bool Rows>
bool refine_step(Canoniser& ws, Side& me, const Side& other, int32_t step) {
    IntList& insplit = Rows ? ws.colsplit : ws.rowsplit;
    IntList& outsplit = Rows ? ws.rowsplit : ws.colsplit;
    outsplit.len = 0;
    const int32_t oldncell = me.ncell;
    int32_t ndirty = 0;
    for (int32_t e = 1; e <= insplit.len && me.totalbig > 0; ++e) {
        split_by<Rows>(ws, me, other, insplit.elem[e], step, ndirty);
        if (ws.tcheck.on && !trace_note(ws, me.ncell + other.ncell)) return false;
    }
    if (ws.allsplit == 1) {
        ws.allsplit = 0;
        all_cells(me, outsplit);
        return true;
    }
    if (me.ncell == oldncell) return true;
    // The cells that split, in order, and their pieces.
    int32_t* const dpos = ws.splitcell;
    int32_t* const dsize = ws.splitn;
    if (ndirty > 1) {
        // Order the noted cells by position (a sort of pairs by their first).
        int32_t* const idx = ws.splitsizes;
        for (int32_t d = 1; d <= ndirty; ++d) idx[d] = d;
        std::sort(idx + 1, idx + 1 + ndirty, [&](int32_t a, int32_t b) { return dpos[a] < dpos[b]; });
        for (int32_t d = 1; d <= ndirty; ++d) {
            ws.touchedcells[d] = dpos[idx[d]];
            ws.hist[d] = dsize[idx[d]];
        }
        for (int32_t d = 1; d <= ndirty; ++d) {
            dpos[d] = ws.touchedcells[d];
            dsize[d] = ws.hist[d];
        }
    }
    for (int32_t d = 1; d <= ndirty; ++d) {
        const int32_t first = dpos[d];
        const int32_t end = first + dsize[d];
        int32_t big = first, bigsize = -1;
        for (int32_t pos = first; pos < end; pos += me.sizeat[pos]) {
            const int32_t sz = me.sizeat[pos];
            if (Rows ? sz > bigsize : sz >= bigsize) {
                bigsize = sz;
                big = pos;
            }
        }
        for (int32_t pos = first; pos < end; pos += me.sizeat[pos])
            if (pos != big) outsplit.elem[++outsplit.len] = pos;
    }
    return true;
}

}  // namespace

void initial_partitions(Canoniser& ws) {
    const int32_t n = ws.ncol;
    const int32_t m = ws.nrow;
    Partition& p = ws.colpart[1];
    p.n = n;
    // No columns: the partition is already discrete (no cell at all); a
    // single empty cell would never become discrete.
    p.ncell = n > 0 ? 1 : 0;
    p.start[1] = 1;
    p.size[1] = n;
    for (int32_t i = 1; i <= n; ++i) p.elem[i] = i;
    Partition& r = ws.rowpart[1];
    r.n = m;
    r.ncell = 1;
    r.start[1] = 1;
    r.size[1] = m;
    for (int32_t i = 1; i <= m; ++i) r.elem[i] = i;
}

void colour_partition(Canoniser& ws) {
    const int32_t n = ws.ncol;
    Partition& p = ws.colpart[1];
    p.n = n;
    if (n == 0) {
        p.ncell = 0;
        return;
    }
    // Colours are expected to be 1..cmax with every value present.  Any other
    // set of values is ranked first (keeping their order), so that no cell is
    // ever empty: an empty cell could never become discrete.
    int32_t cmin = ws.colours[1], cmax = ws.colours[1];
    for (int32_t c = 2; c <= n; ++c) {
        cmin = std::min(cmin, ws.colours[c]);
        cmax = std::max(cmax, ws.colours[c]);
    }
    int32_t* rank = ws.cnt;  // rank[c] = cell of column c
    int32_t ncell = 0;
    bool plain = cmin >= 1 && cmax <= n;
    if (plain) {
        for (int32_t v = 1; v <= cmax; ++v) ws.hist[v] = 0;
        for (int32_t c = 1; c <= n; ++c) ws.hist[ws.colours[c]] = 1;
        for (int32_t v = 1; v <= cmax; ++v) plain = plain && ws.hist[v] == 1;
    }
    if (plain) {
        ncell = cmax;
        for (int32_t c = 1; c <= n; ++c) rank[c] = ws.colours[c];
    } else {
        int32_t* vals = ws.hist + 1;
        for (int32_t c = 1; c <= n; ++c) vals[c - 1] = ws.colours[c];
        std::sort(vals, vals + n);
        ncell = static_cast<int32_t>(std::unique(vals, vals + n) - vals);
        for (int32_t c = 1; c <= n; ++c)
            rank[c] = 1 + static_cast<int32_t>(std::lower_bound(vals, vals + ncell, ws.colours[c]) - vals);
    }
    for (int32_t i = 1; i <= ncell; ++i) p.size[i] = 0;
    for (int32_t c = 1; c <= n; ++c) ++p.size[rank[c]];
    p.start[1] = 1;
    for (int32_t i = 2; i <= ncell; ++i) p.start[i] = p.start[i - 1] + p.size[i - 1];
    for (int32_t i = 1; i <= ncell; ++i) ws.slot[i] = p.start[i];
    for (int32_t c = 1; c <= n; ++c) p.elem[ws.slot[rank[c]]++] = c;
    p.ncell = ncell;
}

void discrete_cells(Partition& p, int32_t n) {
    p.n = n;
    p.ncell = n;
    for (int32_t i = 1; i <= n; ++i) {
        p.start[i] = i;
        p.size[i] = 1;
    }
}

void copy_partition(Partition& d, const Partition& s) {
    d.ncell = s.ncell;
    d.n = s.n;
    copy_ints(d.start, s.start, s.ncell);
    copy_ints(d.size, s.size, s.ncell);
    copy_ints(d.elem, s.elem, s.n);
}

void cell_maps(Canoniser& ws, const Partition& p, const Partition& r) {
    for (int32_t i = 1; i <= p.ncell; ++i) {
        const int32_t* e = p.elem + p.start[i];
        for (int32_t j = 0; j < p.size[i]; ++j) ws.colcell[e[j]] = i;
    }
    for (int32_t i = 1; i <= r.ncell; ++i) {
        const int32_t* e = r.elem + r.start[i];
        for (int32_t j = 0; j < r.size[i]; ++j) ws.rowcell[e[j]] = i;
    }
}

namespace {

// How many row cells of r the columns of cell i of p are joined to in part
// (some of the cell's rows, not all: each column of an equitable cell has
// the same number of 1-entries in each row cell, so one column tells).
// Rows are known by the start position of their cell when the position
// arrays describe (p, r), else by their cell index (cell_maps); ws.tally
// counts and is left at zero.
int32_t joined_row_cells(Canoniser& ws, const Partition& p, const Partition& r, int32_t i, bool placed) {
    const int32_t c = p.elem[p.start[i]];
    int32_t* count = ws.tally;
    int32_t* seen = ws.touchedcells;
    int32_t nseen = 0;
    for (int32_t e = ws.coladjat[c]; e < ws.coladjat[c + 1]; ++e) {
        const int32_t row = ws.coladj[e];
        const int32_t cell = placed ? ws.rowcellat[row] : ws.rowcell[row];
        if (count[cell]++ == 0) seen[nseen++] = cell;
    }
    int32_t joined = 0;
    for (int32_t k = 0; k < nseen; ++k) {
        const int32_t cell = seen[k];
        const int32_t size = placed ? ws.rowsizeat[cell] : r.size[cell];
        if (count[cell] < size) ++joined;
        count[cell] = 0;
    }
    return joined;
}

}  // namespace

void choose_target(Canoniser& ws, Partition& p, const Partition& r, int32_t rules) {
    int32_t best = 0, bestsize = 0;
    if (rules == SEARCH_RULES_TRACE) {
        // A pair branches in two.  In structures built of small gadgets (CFI
        // graphs) the pairs are the orbits, and branching on a large cell
        // there can follow many subtrees that hide no automorphism.
        for (int32_t i = 1; i <= p.ncell; ++i) {
            if (p.size[i] == 2) {
                p.target = i;
                return;
            }
        }
        // Else the cell joined in part to the most row cells, the smallest
        // of those: individualising one of its columns splits the most
        // cells at once.  Where the group is large and transitive (planes)
        // that is the largest cell, as before; where refinement cannot tell
        // many nodes apart for several levels (Kronecker products of
        // Hadamard matrices), a small cell that reaches everything leads to
        // far fewer of them than the largest.
        need_adjacency(ws);
        const bool placed = ws.posof_col == &p && ws.posof_row == &r;
        if (!placed) {
            cell_maps(ws, p, r);
            ws.mapped_level = 0;
        }
        int32_t bestjoined = -1;
        for (int32_t i = 1; i <= p.ncell; ++i) {
            if (p.size[i] < 2) continue;
            const int32_t joined = joined_row_cells(ws, p, r, i, placed);
            if (joined > bestjoined || (joined == bestjoined && p.size[i] < bestsize)) {
                bestjoined = joined;
                bestsize = p.size[i];
                best = i;
            }
        }
    } else {
        for (int32_t i = 1; i <= p.ncell; ++i) {
            if (p.size[i] > bestsize) {
                bestsize = p.size[i];
                best = i;
            }
        }
    }
    if (best == 0) {
        std::printf("ERROR1\n");
        std::fflush(stdout);
        FATAL_IF_TEXT(true, "1");
    }
    p.target = best;
}

void target_list(IntList& l, const Partition& p) {
    const int32_t t = p.target;
    const int32_t z = p.size[t];
    std::memcpy(l.elem + 1, p.elem + p.start[t], sizeof(int32_t) * static_cast<std::size_t>(z));
    l.len = z;
}

namespace {

void split_cell(Canoniser& ws, const Partition& p, int32_t t, Partition& out) {
    const int32_t s = p.start[t];
    const int32_t z = p.size[t];
    out.n = p.n;
    out.ncell = p.ncell + 1;
    copy_ints(out.start, p.start, t - 1);
    copy_ints(out.size, p.size, t - 1);
    out.start[t] = s;
    out.size[t] = 1;
    out.start[t + 1] = s + 1;
    out.size[t + 1] = z - 1;
    const int32_t rest = p.ncell - t;
    if (rest > 0) {
        std::memcpy(out.start + t + 2, p.start + t + 1, sizeof(int32_t) * static_cast<std::size_t>(rest));
        std::memcpy(out.size + t + 2, p.size + t + 1, sizeof(int32_t) * static_cast<std::size_t>(rest));
    }
    copy_ints(out.elem, p.elem, p.n);
    ws.colsplit.elem[1] = t;
    ws.colsplit.len = 1;
}

}  // namespace

int32_t individualize_first(Canoniser& ws, const Partition& p, Partition& out) {
    const int32_t* e = p.elem + p.start[p.target];
    const int32_t x = *std::min_element(e, e + p.size[p.target]);
    individualize(ws, p, x, out);
    return x;
}

void individualize(Canoniser& ws, const Partition& p, int32_t x, Partition& out) {
    individualize_in(ws, p, p.target, x, out);
}

void individualize_in(Canoniser& ws, const Partition& p, int32_t t, int32_t x, Partition& out) {
    split_cell(ws, p, t, out);
    const int32_t s = p.start[t];
    const int32_t f = p.elem[s];
    if (f == x) return;
    for (int32_t i = s + 1; i < s + p.size[t]; ++i) {
        if (p.elem[i] == x) {
            out.elem[i] = f;
            break;
        }
    }
    out.elem[s] = x;
}

namespace {

// The sides' elements in cells of two or more as the last refinement left
// them, for a refinement of their child.

// Refines the pair whose sides are taken, to an equitable pair; false
// when the trace's comparison dropped the node (the partitions are then
// unfinished and the position arrays describe nothing).
bool run_refine(Canoniser& ws, Side& cs, Side& rs, int32_t mode) {
    // Steps are numbered on from one refinement to the next, so that the
    // stamps of earlier refinements, all below the current step, need no
    // clearing; before the numbers could overflow they start again.
    if (ws.stampstep > 0x3fffffff) clear_stamps(ws);
    int32_t step = ws.stampstep;
    ws.traceacc = 0;
    bool going = true;
    if (mode == 0) {
        all_cells(cs, ws.colsplit);
        ws.allsplit = 1;
        going = refine_step<true>(ws, rs, cs, ++step);
        ws.allsplit = 1;
        going = going && refine_step<false>(ws, cs, rs, ++step);
        ws.allsplit = 0;
    } else {
        // The splitter the individualisation left: its cell index, as a
        // position.
        for (int32_t i = 1; i <= ws.colsplit.len; ++i) ws.colsplit.elem[i] = cs.part->start[ws.colsplit.elem[i]];
        ws.allsplit = 0;
        going = refine_step<true>(ws, rs, cs, ++step) && refine_step<false>(ws, cs, rs, ++step);
    }
    if (going && ws.colsplit.len != 0) {
        for (;;) {
            const int32_t nr = rs.ncell;
            if (!refine_step<true>(ws, rs, cs, ++step)) {
                going = false;
                break;
            }
            if (rs.ncell == nr || ws.rowsplit.len == 0) break;
            const int32_t nc = cs.ncell;
            if (!refine_step<false>(ws, cs, rs, ++step)) {
                going = false;
                break;
            }
            if (cs.ncell == nc || ws.colsplit.len == 0) break;
        }
    }
    ws.stampstep = step;
    if (going && ws.tcheck.on) going = trace_end(ws);
    if (!going) {
        ws.posof_col = nullptr;
        ws.posof_row = nullptr;
        return false;
    }
    give_back(cs);
    give_back(rs);
    ws.posof_col = cs.part;
    ws.posof_row = rs.part;
    ws.keptbig[0] = cs.totalbig;
    ws.keptbig[1] = rs.totalbig;
    return true;
}

// A side whose position arrays describe its partition's parent, as the
// last refinement left them (p's cell table already holds the
// individualisation).
void keep_side(Canoniser& ws, Side& sd, Partition& p, bool rows) {
    point_side(ws, sd, p, rows);
    sd.ncell = p.ncell;
    sd.totalbig = ws.keptbig[rows ? 1 : 0];
}

}  // namespace

bool refine(Canoniser& ws, Partition& p, Partition& r, int32_t mode) {
    ws.refhash = 0;
    Side cs, rs;
    take_side(ws, cs, p, false);
    take_side(ws, rs, r, true);
    return run_refine(ws, cs, rs, mode);
}

bool refine_child(Canoniser& ws, Partition& p, Partition& r, const Partition& parentp, const Partition& parentr) {
    if (ws.posof_col != &parentp || ws.posof_row != &parentr) return refine(ws, p, r, 1);
    ws.refhash = 0;
    Side cs, rs;
    keep_side(ws, cs, p, false);
    keep_side(ws, rs, r, true);
    // The position arrays describe the parent: apply the individualisation
    // of x, which took the place of the target cell's first element f.
    const int32_t t = parentp.target;
    const int32_t s = parentp.start[t];
    const int32_t z = parentp.size[t];
    const int32_t x = p.elem[s];
    const int32_t f = parentp.elem[s];
    if (f != x) {
        ws.colposat[f] = ws.colposat[x];
        ws.colposat[x] = s;
    }
    ws.colsizeat[s] = 1;
    ws.colsizeat[s + 1] = z - 1;
    for (int32_t q = s + 1; q < s + z; ++q) ws.colcellat[p.elem[q]] = s + 1;
    // The cells from the target on moved up by one index.
    for (int32_t i = t; i <= p.ncell; ++i) ws.colidxat[p.start[i]] = i;
    cs.totalbig -= z == 2 ? 2 : 1;
    return run_refine(ws, cs, rs, 1);
}

}  // namespace canon
