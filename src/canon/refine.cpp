#include "canon/refine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "canon/canmat.h"
#include "canon/packed.h"
#include "canon/workspace.h"
#include "records/fatal.h"

namespace canon {

constinit thread_local uint64_t refhash = 0;
constinit thread_local int32_t allsplit = 0;
constinit thread_local int32_t refine_path = 0;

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

// Splits every cell of w (rows when Rows, else columns) by cell s of the
// other partition, stably and in place, and updates refhash for every cell
// of two or more elements, in cell order.  bigcells[1..nbig] lists the cells
// of w with two or more elements and is kept up to date, and so are
// `totalbig` (their number of elements) and the cell positions cellat and
// idxat.  Cells keep their positions in elem; when a cell splits, the cell
// table is rebuilt into tmp and exchanged with w's.
//
// The counts come one of two ways, with the same result: by reading every
// element of the cells of two or more elements against the splitter, or by
// walking the splitter's own entries, which reaches only the elements that
// meet it.  A cell that no entry reaches does not split; its hash step is
// taken for all such cells at once (the steps are additions modulo the
// hash's modulus, in any order).  The cheaper way is chosen by an estimate.
template <bool Rows>
void split_by(Partition& w, Partition& tmp, const Partition& other, int32_t s, int32_t& nbig, int64_t& totalbig) {
    const int32_t* ys = other.elem + other.start[s];
    const int32_t z = other.size[s];
    const int32_t words = Rows ? ncolwords : nrowwords;
    const int32_t ywords = Rows ? nrowwords : ncolwords;
    const bool usemask = z > 2 * words;
    // The workspace pointers and the hash, read once: the loops below store
    // 32-bit integers, which the compiler must otherwise assume may change
    // the workspace's variables, and reload them at every step.
    uint64_t* const mask = splitmask;
    const uint64_t* const bits0 = Rows ? rowbits : colbits;
    const int64_t stride = Rows ? colwords : rowwords;
    int32_t* const count = cnt;
    int32_t* const histo = hist;
    int32_t* const sstart = substart;
    int32_t* const ssize = subsize;
    int32_t* const sslot = slot;
    int32_t* const selem = subelem;
    int32_t* const psizes = splitsizes;
    int32_t* const pcell = splitcell;
    int32_t* const pn = splitn;
    int32_t* const bigs = bigcells;
    int32_t* const tl = tally;
    int32_t* const reached = touched;
    int32_t* const cat = Rows ? rowcellat : colcellat;
    int32_t* const iat = Rows ? rowidxat : colidxat;
    uint64_t hash = refhash;
    const uint64_t factor = Rows ? 3 : 5;
    const uint64_t modulus = Rows ? 11 : 33;
    const int32_t both = colcap + rowcap;
    int32_t* const wstart = w.start;
    int32_t* const wsize = w.size;

    bool walk;
    if (refine_path != 0) {
        walk = refine_path == 2;
    } else {
        const int64_t elems = Rows ? canmat.n : canmat.m;  // the splitter's elements are of the other kind
        const int64_t degree = elems > 0 ? canones / elems : 0;
        const int64_t walk_cost = static_cast<int64_t>(z) * (ywords + 2 * degree) + 32;
        const int64_t read_cost = totalbig * (usemask ? words : z);
        walk = walk_cost < read_cost;
    }

    // The cells to split: all cells of two or more elements, or those the
    // splitter's entries reach.
    const int32_t* cells = bigs;
    int32_t ncells = nbig;
    int32_t nreached = 0;
    if (walk) {
        const uint64_t* const ybits0 = Rows ? colbits : rowbits;
        const int64_t ystride = Rows ? rowwords : colwords;
        for (int32_t j = 0; j < z; ++j) {
            const uint64_t* b = ybits0 + static_cast<int64_t>(ys[j]) * ystride;
            for (int32_t wd = 0; wd < ywords; ++wd) {
                uint64_t x = b[wd];
                while (x != 0) {
                    const int32_t e = wd * 64 + __builtin_ctzll(x) + 1;
                    if (tl[e]++ == 0) reached[++nreached] = e;
                    x &= x - 1;
                }
            }
        }
        int32_t* const tc = touchedcells;
        int32_t nt = 0;
        for (int32_t t = 1; t <= nreached; ++t) {
            const int32_t i = iat[cat[reached[t]]];
            if (wsize[i] >= 2) tc[++nt] = i;
        }
        std::sort(tc + 1, tc + 1 + nt);
        nt = static_cast<int32_t>(std::unique(tc + 1, tc + 1 + nt) - (tc + 1));
        int64_t rest = totalbig;
        for (int32_t t = 1; t <= nt; ++t) rest -= wsize[tc[t]];
        hash = (hash + factor * (static_cast<uint64_t>(rest) % modulus)) % modulus;
        cells = tc;
        ncells = nt;
    } else if (usemask) {
        std::memset(mask, 0, sizeof(uint64_t) * static_cast<std::size_t>(words));
        for (int32_t j = 0; j < z; ++j) {
            const int32_t y = ys[j];
            mask[(y - 1) >> 6] |= uint64_t{1} << ((y - 1) & 63);
        }
    }

    int32_t nsplit = 0, nsizes = 0;
    for (int32_t t = 1; t <= ncells; ++t) {
        const int32_t i = cells[t];
        const int32_t k = wsize[i];
        int32_t* xs = w.elem + wstart[i];  // xs[0..k-1]
        int32_t mn = 0x7fffffff, mx = -1;
        for (int32_t p = 1; p <= k; ++p) {
            const int32_t v = walk ? tl[xs[p - 1]] : count_in<Rows>(bits0, stride, words, mask, xs[p - 1], ys, z, usemask);
            count[p] = v;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        if (mn == mx) {  // no split: one sub-cell, the hash still moves
            hash = (hash + factor * static_cast<uint64_t>(k)) % modulus;
            continue;
        }
        const int32_t range = mx - mn;
        int32_t nsub = 0;
        if (range < both && range <= 4 * k) {
            // Counting over the values mn..mx.
            for (int32_t v = 0; v <= range; ++v) histo[v] = 0;
            for (int32_t p = 1; p <= k; ++p) ++histo[count[p] - mn];
            int32_t rel = 1;
            for (int32_t v = 0; v <= range; ++v) {
                if (histo[v] == 0) continue;
                ++nsub;
                sstart[nsub] = rel;
                ssize[nsub] = histo[v];
                sslot[v] = rel;
                rel += histo[v];
            }
            for (int32_t p = 1; p <= k; ++p) selem[sslot[count[p] - mn]++] = xs[p - 1];
        } else {
            // Few elements with widely spread values: sort the distinct values.
            int32_t* vals = histo + 1;
            for (int32_t p = 1; p <= k; ++p) vals[p - 1] = count[p];
            std::sort(vals, vals + k);
            const int32_t d = static_cast<int32_t>(std::unique(vals, vals + k) - vals);
            for (int32_t j = 0; j < d; ++j) ssize[j + 1] = 0;
            for (int32_t p = 1; p <= k; ++p) {
                const int32_t j = static_cast<int32_t>(std::lower_bound(vals, vals + d, count[p]) - vals);
                count[p] = j;  // from now on the index of the sub-cell, 0-based
                ++ssize[j + 1];
            }
            int32_t rel = 1;
            for (int32_t j = 1; j <= d; ++j) {
                sstart[j] = rel;
                sslot[j] = rel;
                rel += ssize[j];
            }
            nsub = d;
            for (int32_t p = 1; p <= k; ++p) selem[sslot[count[p] + 1]++] = xs[p - 1];
        }
        for (int32_t j = 1; j <= nsub; ++j) {
            hash = (hash + factor * static_cast<uint64_t>(sstart[j]) * static_cast<uint64_t>(ssize[j])) % modulus;
            psizes[++nsizes] = ssize[j];
        }
        pcell[++nsplit] = i;
        pn[nsplit] = nsub;
        std::memcpy(xs, selem + 1, sizeof(int32_t) * static_cast<std::size_t>(k));
    }
    for (int32_t t = 1; t <= nreached; ++t) tl[reached[t]] = 0;
    refhash = hash;
    if (nsplit == 0) return;

    // Rebuild the cell table with the pieces in place of the split cells;
    // the pieces' elements get their new cell positions.
    int32_t ncell = 0, next = 1, sz = 0;
    nbig = 0;
    totalbig = 0;
    for (int32_t i = 1; i <= w.ncell; ++i) {
        if (next <= nsplit && pcell[next] == i) {
            int32_t pos = wstart[i];
            for (int32_t j = 0; j < pn[next]; ++j) {
                const int32_t size = psizes[++sz];
                ++ncell;
                tmp.start[ncell] = pos;
                tmp.size[ncell] = size;
                iat[pos] = ncell;
                for (int32_t q = pos; q < pos + size; ++q) cat[w.elem[q]] = pos;
                if (size >= 2) {
                    bigs[++nbig] = ncell;
                    totalbig += size;
                }
                pos += size;
            }
            ++next;
        } else {
            ++ncell;
            tmp.start[ncell] = wstart[i];
            tmp.size[ncell] = wsize[i];
            if (wsize[i] > 0) iat[wstart[i]] = ncell;
            if (wsize[i] >= 2) {
                bigs[++nbig] = ncell;
                totalbig += wsize[i];
            }
        }
    }
    std::swap(w.start, tmp.start);
    std::swap(w.size, tmp.size);
    w.ncell = ncell;
}

// One step: splits the cells of `part` (rows when Rows) by the cells of
// `other` listed in `insplit`; records the new splitters in `outsplit`.
// The splitting works on `part` itself (the work partition only keeps the
// old cell sizes): the splits are stable and keep every cell in its place,
// so this is the same as splitting a copy and copying it back.
template <bool Rows>
void refine_step(Partition& part, const Partition& other) {
    IntList& insplit = Rows ? colsplit : rowsplit;
    IntList& outsplit = Rows ? rowsplit : colsplit;
    IntList& big = Rows ? rowbig : colbig;
    Partition& work = Rows ? rowwork : colwork;
    Partition& tmp = Rows ? rowtmp : coltmp;

    outsplit.len = 0;
    big.len = 0;
    const int32_t oldncell = part.ncell;
    int32_t* oldsize = work.size;
    copy_ints(oldsize, part.size, oldncell);
    // Only cells of two or more elements are split; a cell of one element,
    // and the empty row cell of a matrix without rows, stays as it is and
    // leaves the hash alone.
    int32_t nbig = 0;
    int64_t totalbig = 0;
    int32_t* const cat = Rows ? rowcellat : colcellat;
    int32_t* const iat = Rows ? rowidxat : colidxat;
    for (int32_t i = 1; i <= part.ncell; ++i) {
        const int32_t st = part.start[i];
        const int32_t sz = part.size[i];
        if (sz > 0) iat[st] = i;
        for (int32_t q = st; q < st + sz; ++q) cat[part.elem[q]] = st;
        if (sz >= 2) {
            bigcells[++nbig] = i;
            totalbig += sz;
        }
    }
    for (int32_t e = 1; e <= insplit.len && nbig > 0; ++e)
        split_by<Rows>(part, tmp, other, insplit.elem[e], nbig, totalbig);
    if (allsplit == 1) {
        allsplit = 0;
        for (int32_t i = 1; i <= part.ncell; ++i) outsplit.elem[i] = i;
        outsplit.len = part.ncell;
        return;
    }
    if (part.ncell == oldncell) return;
    // The new cells of each old cell are consecutive; the largest piece of
    // each (the first of equal ones for rows, the last for columns) is not a
    // splitter.
    int32_t j = 1;
    for (int32_t i = 1; i <= oldncell; ++i) {
        const int32_t want = oldsize[i];
        int32_t sum = 0, bigidx = j, bigsize = -1;
        do {
            const int32_t sz = part.size[j];
            if (Rows ? sz > bigsize : sz >= bigsize) {
                bigsize = sz;
                bigidx = j;
            }
            sum += sz;
            ++j;
        } while (sum < want && j <= part.ncell);
        big.elem[++big.len] = bigidx;
    }
    int32_t b = 1;
    for (int32_t i = 1; i <= part.ncell; ++i) {
        if (b <= big.len && big.elem[b] == i) {
            ++b;
            continue;
        }
        outsplit.elem[++outsplit.len] = i;
    }
}

}  // namespace

void initial_partitions() {
    const int32_t n = canmat.n;
    const int32_t m = canmat.m;
    Partition& p = colpart[1];
    p.n = n;
    // No columns: the partition is already discrete (no cell at all); a
    // single empty cell would never become discrete.
    p.ncell = n > 0 ? 1 : 0;
    p.start[1] = 1;
    p.size[1] = n;
    for (int32_t i = 1; i <= n; ++i) p.elem[i] = i;
    Partition& r = rowpart[1];
    r.n = m;
    r.ncell = 1;
    r.start[1] = 1;
    r.size[1] = m;
    for (int32_t i = 1; i <= m; ++i) r.elem[i] = i;
}

void colour_partition() {
    const int32_t n = canmat.n;
    Partition& p = colpart[1];
    p.n = n;
    if (n == 0) {
        p.ncell = 0;
        return;
    }
    // Colours are expected to be 1..cmax with every value present.  Any other
    // set of values is ranked first (keeping their order), so that no cell is
    // ever empty: an empty cell could never become discrete.
    int32_t cmin = colours[1], cmax = colours[1];
    for (int32_t c = 2; c <= n; ++c) {
        cmin = std::min(cmin, colours[c]);
        cmax = std::max(cmax, colours[c]);
    }
    int32_t* rank = cnt;  // rank[c] = cell of column c
    int32_t ncell = 0;
    bool plain = cmin >= 1 && cmax <= n;
    if (plain) {
        for (int32_t v = 1; v <= cmax; ++v) hist[v] = 0;
        for (int32_t c = 1; c <= n; ++c) hist[colours[c]] = 1;
        for (int32_t v = 1; v <= cmax; ++v) plain = plain && hist[v] == 1;
    }
    if (plain) {
        ncell = cmax;
        for (int32_t c = 1; c <= n; ++c) rank[c] = colours[c];
    } else {
        int32_t* vals = hist + 1;
        for (int32_t c = 1; c <= n; ++c) vals[c - 1] = colours[c];
        std::sort(vals, vals + n);
        ncell = static_cast<int32_t>(std::unique(vals, vals + n) - vals);
        for (int32_t c = 1; c <= n; ++c)
            rank[c] = 1 + static_cast<int32_t>(std::lower_bound(vals, vals + ncell, colours[c]) - vals);
    }
    for (int32_t i = 1; i <= ncell; ++i) p.size[i] = 0;
    for (int32_t c = 1; c <= n; ++c) ++p.size[rank[c]];
    p.start[1] = 1;
    for (int32_t i = 2; i <= ncell; ++i) p.start[i] = p.start[i - 1] + p.size[i - 1];
    for (int32_t i = 1; i <= ncell; ++i) slot[i] = p.start[i];
    for (int32_t c = 1; c <= n; ++c) p.elem[slot[rank[c]]++] = c;
    p.ncell = ncell;
}

void copy_partition(Partition& d, const Partition& s) {
    d.ncell = s.ncell;
    d.n = s.n;
    copy_ints(d.start, s.start, s.ncell);
    copy_ints(d.size, s.size, s.ncell);
    copy_ints(d.elem, s.elem, s.n);
}

void cell_maps(const Partition& p, const Partition& r) {
    for (int32_t i = 1; i <= p.ncell; ++i) {
        const int32_t* e = p.elem + p.start[i];
        for (int32_t j = 0; j < p.size[i]; ++j) colcell[e[j]] = i;
    }
    for (int32_t i = 1; i <= r.ncell; ++i) {
        const int32_t* e = r.elem + r.start[i];
        for (int32_t j = 0; j < r.size[i]; ++j) rowcell[e[j]] = i;
    }
}

void choose_target(Partition& p) {
    int32_t best = 0, bestsize = 0;
    for (int32_t i = 1; i <= p.ncell; ++i) {
        if (p.size[i] > bestsize) {
            bestsize = p.size[i];
            best = i;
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

void split_target(const Partition& p, Partition& out) {
    const int32_t t = p.target;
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
    colsplit.elem[1] = t;
    colsplit.len = 1;
}

}  // namespace

int32_t individualize_first(const Partition& p, Partition& out) {
    split_target(p, out);
    return p.elem[p.start[p.target]];
}

void individualize(const Partition& p, int32_t x, Partition& out) {
    split_target(p, out);
    const int32_t s = p.start[p.target];
    const int32_t f = p.elem[s];
    if (f == x) return;
    for (int32_t i = s + 1; i < s + p.size[p.target]; ++i) {
        if (p.elem[i] == x) {
            out.elem[i] = f;
            break;
        }
    }
    out.elem[s] = x;
}

void refine(Partition& p, Partition& r, int32_t mode) {
    refhash = 0;
    if (mode == 0) {
        for (int32_t i = 1; i <= p.ncell; ++i) colsplit.elem[i] = i;
        colsplit.len = p.ncell;
        allsplit = 1;
        refine_step<true>(r, p);
        allsplit = 1;
        refine_step<false>(p, r);
    } else {
        allsplit = 0;
        refine_step<true>(r, p);
        refine_step<false>(p, r);
    }
    if (colsplit.len == 0) return;
    for (;;) {
        const int32_t nr = r.ncell;
        refine_step<true>(r, p);
        if (r.ncell == nr) return;
        if (rowsplit.len == 0) return;
        const int32_t nc = p.ncell;
        refine_step<false>(p, r);
        if (p.ncell == nc) return;
        if (colsplit.len == 0) return;
    }
}

}  // namespace canon
