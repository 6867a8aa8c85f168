#include "canon/orbits.h"

#include <algorithm>
#include <cstring>

#include "canon/packed.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "records/fatal.h"

namespace canon {

void init_orbits(Canoniser& ws) {
    const int32_t n = ws.ncol;
    ws.orbits.n = n;
    ws.orbits.ncell = n;
    for (int32_t i = 1; i <= n; ++i) {
        ws.orbits.elem[i] = i;
        ws.orbits.start[i] = i;
        ws.orbits.size[i] = 1;
        ws.orbitrep[i] = 1;
    }
    ws.stabvalid = 0;
    // Room for 256 pruners, within about 16 MB (taken when the first one is
    // kept).  Fewer leave CFI graphs over random cubic graphs, whose
    // subtrees hold hundreds of automorphisms that merge no orbits, far
    // larger searches.
    const std::size_t per = static_cast<std::size_t>(ws.colcap) + 1;
    const std::size_t room = std::clamp<std::size_t>((std::size_t{1} << 22) / per, 1, 256);
    ws.pruner_cap = ws.keep_pruners == 0 ? 0 : static_cast<int32_t>(room);
    ws.npruners = 0;
    ws.pruner_next = 0;
}

void orbit_index(Canoniser& ws) {
    for (int32_t i = 1; i <= ws.orbits.ncell; ++i) {
        const int32_t* e = ws.orbits.elem + ws.orbits.start[i];
        for (int32_t j = 0; j < ws.orbits.size[i]; ++j) ws.orbitof[e[j]] = i;
    }
}

int32_t update_orbits(Canoniser& ws) {
    const int32_t n = ws.orbits.n;
    const int32_t* g = ws.colmap;
    orbit_index(ws);
    for (int32_t c = 1; c <= n; ++c) {
        ws.queue[c] = 1;
        ws.orbitrep[c] = 0;
    }
    int32_t placed = 0, ncell = 0;
    auto append_orbit = [&](int32_t x) {
        const int32_t o = ws.orbitof[x];
        const int32_t* e = ws.orbits.elem + ws.orbits.start[o];
        for (int32_t j = 0; j < ws.orbits.size[o]; ++j) {
            ws.orbitsnew.elem[++placed] = e[j];
            ws.queue[e[j]] = 0;
        }
    };
    for (int32_t c = 1; c <= n; ++c) {
        if (ws.queue[c] == 0) continue;
        ws.orbitrep[c] = 1;
        ++ncell;
        const int32_t first = placed + 1;
        ws.orbitsnew.start[ncell] = first;
        append_orbit(c);
        for (int32_t pos = first; pos <= placed; ++pos) {
            const int32_t y = g[ws.orbitsnew.elem[pos]];
            if (ws.queue[y] == 1) append_orbit(y);
        }
        ws.orbitsnew.size[ncell] = placed - first + 1;
    }
    ws.orbitsnew.n = n;
    ws.orbitsnew.ncell = ncell;
    if (ncell < ws.orbits.ncell) {
        std::memcpy(ws.orbits.elem + 1, ws.orbitsnew.elem + 1, sizeof(int32_t) * static_cast<std::size_t>(n));
        std::memcpy(ws.orbits.start + 1, ws.orbitsnew.start + 1, sizeof(int32_t) * static_cast<std::size_t>(ncell));
        std::memcpy(ws.orbits.size + 1, ws.orbitsnew.size + 1, sizeof(int32_t) * static_cast<std::size_t>(ncell));
        ws.orbits.ncell = ncell;
        orbit_index(ws);
        return 1;
    }
    return 0;
}

void store_generator(Canoniser& ws) {
    ++ws.ngen;
    if (ws.ngen >= ws.gencap - 1) {
        ws.canrun = 0;
        ws.canstatus = CANON_GENERATORS_FULL;
        return;
    }
    reach_generator(ws, ws.ngen);
    std::memcpy(ws.gencol[ws.ngen] + 1, ws.colmap + 1, sizeof(int32_t) * static_cast<std::size_t>(ws.ncol));
    std::memcpy(ws.genrow[ws.ngen] + 1, ws.rowmap + 1, sizeof(int32_t) * static_cast<std::size_t>(ws.nrow));
}

void keep_pruner(Canoniser& ws) {
    if (ws.pruner_cap == 0) return;
    const std::size_t per = static_cast<std::size_t>(ws.colcap) + 1;
    const std::size_t want = per * static_cast<std::size_t>(ws.pruner_cap);
    if (ws.pruners.size() < want) ws.pruners.resize(want);
    int32_t* slot = ws.pruners.data() + per * static_cast<std::size_t>(ws.pruner_next);
    std::memcpy(slot + 1, ws.colmap + 1, sizeof(int32_t) * static_cast<std::size_t>(ws.ncol));
    ws.pruner_next = (ws.pruner_next + 1) % ws.pruner_cap;
    ws.npruners = std::min(ws.npruners + 1, ws.pruner_cap);
    ws.stabvalid = 0;  // a slot's permutation changed under its address
}

namespace {

// The generators, then the pruners, that fix path[1..path.len] pointwise,
// into ws.counting.  Returns their number.
int32_t counting_perms(Canoniser& ws) {
    ws.counting.clear();
    auto fixes_path = [&](const int32_t* p) {
        for (int32_t i = 1; i <= ws.path.len; ++i)
            if (p[ws.path.elem[i]] != ws.path.elem[i]) return false;
        return true;
    };
    for (int32_t g = 1; g <= ws.ngen; ++g)
        if (fixes_path(ws.gencol[g])) ws.counting.push_back(ws.gencol[g]);
    const std::size_t per = static_cast<std::size_t>(ws.colcap) + 1;
    for (int32_t k = 0; k < ws.npruners; ++k) {
        const int32_t* p = ws.pruners.data() + per * static_cast<std::size_t>(k);
        if (fixes_path(p)) ws.counting.push_back(p);
    }
    return static_cast<int32_t>(ws.counting.size());
}

// Marks the representatives among the columns cols[1..count] (increasing),
// walking the ncount permutations in ws.counting.  unseen[] must be 1 and
// stabrep[] 0 on these columns.  The columns must be a union of orbits of
// those permutations (the whole set, or a cell of a search node's
// partition, which every automorphism fixing the node's path maps onto
// itself), so that no walk leaves them.  A walk need not reach its whole
// orbit: what it reaches lies in its representative's orbit.
void mark_reps(Canoniser& ws, const int32_t* cols, int32_t count, int32_t ncount) {
    const int32_t n = ws.ncol;
    const int32_t* const* counting = ws.counting.data();
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t c = cols[i];
        if (ws.unseen[c] != 1) continue;
        ws.stabrep[c] = 1;
        if (ncount == 0) continue;
        int32_t qlen = 1, head = 0;
        ws.queue[1] = c;  // c stays marked unseen
        while (head < qlen) {
            const int32_t x = ws.queue[++head];
            int32_t cur = x;
            for (int32_t k = 0; k < ncount; ++k) {
                const int32_t* g = counting[k];
                int32_t y = g[cur];
                if (y == x) continue;
                // Walk along g from y until the image is x, or until n + 1
                // elements have been examined.
                const int32_t y1 = y;
                int32_t examined = 0;
                for (;;) {
                    if (ws.unseen[y] == 1) {
                        ws.queue[++qlen] = y;
                        ws.unseen[y] = 0;
                    }
                    ++examined;
                    const int32_t gy = g[y];
                    if (gy == x || examined >= n + 1) break;
                    if (gy == y1) {
                        // A whole cycle without x: the rest of the walk goes
                        // round it again, marking nothing new, and stops
                        // after n + 1 elements.
                        int32_t steps = (n + 1 - examined) % examined;
                        while (steps-- > 0) y = g[y];
                        break;
                    }
                    y = gy;
                }
                cur = y;
            }
        }
    }
}

}  // namespace

void stabiliser_reps(Canoniser& ws) {
    const int32_t n = ws.ncol;
    const int32_t ncount = counting_perms(ws);
    // The marks depend only on the counting permutations: reuse them when
    // the same ones count as last time.
    if (ws.stabvalid == 1 && ws.stabprev == ws.counting) return;
    ws.stabprev = ws.counting;
    ws.stabvalid = 1;
    for (int32_t c = 1; c <= n; ++c) {
        ws.unseen[c] = 1;
        ws.stabrep[c] = 0;
        ws.candtmp.elem[c] = c;
    }
    mark_reps(ws, ws.candtmp.elem, n, ncount);
}

void filter_candidates(Canoniser& ws, int32_t level) {
    // The walks run over the node's whole target cell, which every counting
    // permutation maps onto itself, in increasing order, and mark what the
    // marking over all columns would mark.  The least column of an orbit is
    // always marked (no walk reaches it from a lesser column), so a filter
    // after more automorphisms were found keeps it too: every column of the
    // cell stays equivalent to a candidate kept, filter after filter.
    IntList& l = ws.cand[level];
    const int32_t ncount = counting_perms(ws);
    if (ncount == 0 || l.len == 0) return;
    const Partition& p = ws.colpart[level];
    const int32_t z = p.size[p.target];
    const int32_t* cell = l.elem;
    if (z != l.len) {
        std::memcpy(ws.candtmp.elem + 1, p.elem + p.start[p.target], sizeof(int32_t) * static_cast<std::size_t>(z));
        std::sort(ws.candtmp.elem + 1, ws.candtmp.elem + 1 + z);
        cell = ws.candtmp.elem;
    }
    for (int32_t i = 1; i <= z; ++i) {
        ws.unseen[cell[i]] = 1;
        ws.stabrep[cell[i]] = 0;
    }
    ws.stabvalid = 0;  // stabrep now holds marks for this cell only
    mark_reps(ws, cell, z, ncount);
    int32_t kept = 0;
    for (int32_t i = 1; i <= l.len; ++i)
        if (ws.stabrep[l.elem[i]] == 1) l.elem[++kept] = l.elem[i];
    l.len = kept;
}

namespace {

bool rows_equal(Canoniser& ws, int32_t i, int32_t j) {
    const int32_t n = ws.ncol;
    if (ws.lists != nullptr) {
        const int32_t d = ws.rowadjat[i + 1] - ws.rowadjat[i];
        return ws.rowadjat[j + 1] - ws.rowadjat[j] == d &&
               std::equal(ws.rowadj + ws.rowadjat[i], ws.rowadj + ws.rowadjat[i] + d, ws.rowadj + ws.rowadjat[j]);
    }
    if (ws.canbinary == 1) {
        const uint64_t* a = packed_row(ws, i);
        const uint64_t* b = packed_row(ws, j);
        for (int32_t w = 0; w < ws.ncolwords; ++w)
            if (a[w] != b[w]) return false;
        return true;
    }
    return std::memcmp(ws.mat->a[i] + 1, ws.mat->a[j] + 1, static_cast<std::size_t>(n)) == 0;
}

}  // namespace

void row_orbit_labels(Canoniser& ws) {
    const int32_t m = ws.nrow;
    int32_t* lab = ws.genrow[0];
    int32_t* num = ws.rowmap;
    for (int32_t r = 1; r <= m; ++r) {
        lab[r] = 0;
        num[r] = 0;
    }
    auto relabel = [&](int32_t from1, int32_t from2, int32_t to) {
        for (int32_t r = 1; r <= m; ++r)
            if (lab[r] == from1 || lab[r] == from2) lab[r] = to;
    };
    auto least_free = [&]() {
        int32_t k = 1;
        while (k <= m && num[k] != 0) ++k;
        return k;
    };
    if (ws.ngen < 1) {
        for (int32_t r = 1; r <= m; ++r) lab[r] = r;
    } else {
        for (int32_t r = 1; r <= m; ++r) {
            bool fresh = true;
            int32_t e = lab[r];
            for (int32_t g = 1; g <= ws.ngen; ++g) {
                const int32_t gr = ws.genrow[g][r];
                const int32_t ah = lab[r];
                const int32_t bh = lab[gr];
                if (ah == 0 && bh == 0) {
                    if (fresh) {
                        e = least_free();
                        num[e] = 1;
                        lab[r] = e;
                        lab[gr] = e;
                        fresh = false;
                    }
                } else if (ah == 0) {
                    lab[r] = bh;
                } else if (bh == 0) {
                    lab[gr] = ah;
                } else if (ah != bh) {
                    if (fresh) {
                        FATAL_IF_TEXT(num[ah] == 0, "0==num.a[ah]");
                        num[ah] = 0;
                        FATAL_IF_TEXT(num[bh] == 0, "0==num.a[bh]");
                        num[bh] = 0;
                        e = least_free();
                        num[e] = 1;
                        relabel(ah, bh, e);
                        fresh = false;
                    } else {
                        relabel(ah, bh, e);
                        if (ah != e) num[ah] = 0;
                        if (bh != e) num[bh] = 0;
                    }
                }
            }
        }
    }
    // Identical rows share a label: the larger of two labels gives way.
    for (int32_t i = 1; i <= m; ++i) {
        for (int32_t j = i + 1; j <= m; ++j) {
            if (lab[i] == lab[j] || !rows_equal(ws, i, j)) continue;
            const int32_t lo = lab[i] < lab[j] ? lab[i] : lab[j];
            const int32_t hi = lab[i] < lab[j] ? lab[j] : lab[i];
            for (int32_t r = 1; r <= m; ++r)
                if (lab[r] == hi) lab[r] = lo;
        }
    }
}

}  // namespace canon
