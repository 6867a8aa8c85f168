// The refinement against a plain, literal version of its rules (copies of
// partitions, counts by reading bytes, a histogram over all values 0..z):
// the same cells (as sets: the order inside a cell is free), the same order
// of cells and the same hash for random matrices and random
// individualisations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "canon/packed.h"
#include "canon/refine.h"
#include "canon_fixture.h"

using namespace canontest;

namespace {

// Cells are numbered from 1, and cell i holds elem[start[i]] up to elem[start[i] + size[i] - 1].
// Index 0 of each vector is a filler, which keeps the numbering equal to that of canon::Partition.
struct Part {
    std::vector<int> elem, start, size;  // 1-based, cells consecutive
    int ncell = 0;
};

// Holds the state that passes between steps: each step reads the splitter list of one side and
// writes that of the other, while the hash runs on through both.
struct Ref {
    const Matrix* a = nullptr;
    uint64_t hash = 0;
    bool allsplit = false;
    std::vector<int> colsplit, rowsplit;

    // Takes 1-based indices. Only the value 1 counts as an entry; any other value reads as 0.
    int entry(int r, int c) const { return (*a)[r - 1][c - 1] == 1 ? 1 : 0; }

    // Splits every cell of w by cell s of `other`; rows when `rows`.
    void split_by(Part& w, const Part& other, int s, bool rows) {
        // The result is built in t, so w keeps its old cells until all of them have been read.
        Part t;
        t.elem.assign(w.elem.size(), 0);
        t.start.assign(1, 0);
        t.size.assign(1, 0);
        int placed = 0;
        for (int i = 1; i <= w.ncell; ++i) {
            const int k = w.size[i], st = w.start[i];
            auto append = [&](int size) {
                t.start.push_back(placed + 1);
                t.size.push_back(size);
                ++t.ncell;
            };
            // A cell of one element cannot split; it is copied and adds nothing to the hash.
            if (k <= 1) {
                append(k);
                for (int p = 0; p < k; ++p) t.elem[++placed] = w.elem[st + p];
                continue;
            }
            const int z = other.size[s];
            // A count lies between 0 and z, the size of the splitter, so hist needs z + 1 places.
            std::vector<int> cnt(k + 1), hist(z + 1, 0);
            for (int p = 1; p <= k; ++p) {
                const int x = w.elem[st + p - 1];
                for (int j = 0; j < z; ++j) {
                    const int y = other.elem[other.start[s] + j];
                    cnt[p] += rows ? entry(x, y) : entry(y, x);
                }
                ++hist[cnt[p]];
            }
            std::vector<int> slot(z + 1);
            int rel = 1;
            const int base = placed;
            // Fragments are laid out by ascending count. Counts 2, 0, 2, 1 give sizes 1, 1, 2 at
            // relative starts 1, 2, 3.
            for (int v = 0; v <= z; ++v) {
                if (hist[v] == 0) continue;
                // A cell that stays whole is hashed too, with rel = 1. For the sizes 1, 1, 2
                // above, a row hash of 0 becomes 3, then 9, then 27 % 11 = 5. The modulus differs
                // by side, so the hash depends on the order of the steps.
                hash = (hash + (rows ? 3u : 5u) * static_cast<uint64_t>(rel) * hist[v]) % (rows ? 11u : 33u);
                slot[v] = rel;
                t.start.push_back(base + rel);
                t.size.push_back(hist[v]);
                ++t.ncell;
                rel += hist[v];
            }
            // The slot moves on after each element, so elements with equal counts keep their old
            // order.
            for (int p = 1; p <= k; ++p) t.elem[base + slot[cnt[p]]++] = w.elem[st + p - 1];
            placed += k;
        }
        w = t;
    }

    // Refines `part` by the listed cells of `other`, then lists the cells of `part` that the next
    // step on the opposite side must use.
    void step(Part& part, const Part& other, bool rows) {
        std::vector<int>& in = rows ? colsplit : rowsplit;
        std::vector<int>& out = rows ? rowsplit : colsplit;
        out.clear();
        // Splitting a copy keeps the old cells in `part`, which are needed below to group the
        // fragments.
        Part work = part;
        for (int s : in) split_by(work, other, s, rows);
        // The flag serves one step only: every cell is listed, split or not, and the flag is
        // cleared.
        if (allsplit) {
            allsplit = false;
            for (int i = 1; i <= work.ncell; ++i) out.push_back(i);
            part = work;
            return;
        }
        // With no new cell, `out` stays empty.
        if (work.ncell == part.ncell) return;
        std::vector<int> big;
        int j = 1;
        for (int i = 1; i <= part.ncell; ++i) {
            int sum = 0, bi = j, bs = -1;
            // Fragments stay within the range of their old cell, so consecutive sizes are added
            // until they reach the old size.
            while (sum < part.size[i]) {
                const int sz = work.size[j];
                // On equal sizes rows take the first largest fragment and columns the last. For
                // sizes 2, 2, 1 that is the first for rows and the second for columns.
                if (rows ? sz > bs : sz >= bs) {
                    bs = sz;
                    bi = j;
                }
                sum += sz;
                ++j;
            }
            big.push_back(bi);
        }
        // The largest fragment is left out because its counts follow from those of the whole old
        // cell and the other fragments. A cell that did not split is its own largest fragment and
        // is left out too.
        for (int i = 1; i <= work.ncell; ++i)
            if (std::find(big.begin(), big.end(), i) == big.end()) out.push_back(i);
        part = work;
    }

    // Mode 0 starts from all column cells; any other mode expects the caller to have filled
    // colsplit. Rows go first, and the sides alternate until one of them gains no cell.
    void refine(Part& p, Part& r, int mode) {
        hash = 0;
        if (mode == 0) {
            colsplit.clear();
            for (int i = 1; i <= p.ncell; ++i) colsplit.push_back(i);
            allsplit = true;
            step(r, p, true);
            // Set again because the row step has just cleared it.
            allsplit = true;
            step(p, r, false);
        } else {
            allsplit = false;
            step(r, p, true);
            step(p, r, false);
        }
        if (colsplit.empty()) return;
        for (;;) {
            int nr = r.ncell;
            step(r, p, true);
            if (r.ncell == nr || rowsplit.empty()) return;
            int nc = p.ncell;
            step(p, r, false);
            if (p.ncell == nc || colsplit.empty()) return;
        }
    }
};

Part from(const canon::Partition& p) {
    Part q;
    q.ncell = p.ncell;
    q.elem.assign(p.elem, p.elem + p.n + 1);
    q.start.assign(p.start, p.start + p.ncell + 1);
    q.size.assign(p.size, p.size + p.ncell + 1);
    return q;
}

// Starts and sizes must match cell by cell, which fixes the order of the cells; the elements are
// sorted first, so their order within a cell is ignored.
bool same(const Part& a, const canon::Partition& b) {
    if (a.ncell != b.ncell) return false;
    for (int i = 1; i <= a.ncell; ++i)
        if (a.start[i] != b.start[i] || a.size[i] != b.size[i]) return false;
    if (static_cast<int>(a.elem.size()) != b.n + 1) return false;
    for (int i = 1; i <= a.ncell; ++i) {
        std::vector<int> x(a.elem.begin() + a.start[i], a.elem.begin() + a.start[i] + a.size[i]);
        std::vector<int> y(b.elem + b.start[i], b.elem + b.start[i] + b.size[i]);
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Every way of counting (chosen by cost, reading the cells, walking the
// splitter's entries) against the literal rules.
TEST(Refinement, AgreesWithTheLiteralRules) {
    for (const int way : {0, 1, 2}) {
    SCOPED_TRACE("refine_path " + std::to_string(way));
    cz().refine_path = way;
    // The fixed seed gives each way of counting the same sequence of random numbers from the
    // start.
    std::mt19937 rng(31337);
    for (int trial = 0; trial < 400; ++trial) {
        const int m = 1 + static_cast<int>(rng() % 40), n = 2 + static_cast<int>(rng() % 90);
        Matrix a = random_matrix(rng, m, n, trial % 3 == 0 ? 0.08 : (trial % 3 == 1 ? 0.5 : 0.9));
        if (trial % 4 == 0)  // repeated rows and columns keep cells large
            for (int r = 1; r < m; r += 2) a[r] = a[r - 1];
        load(a, n);
        canon::canon_alloc(cz(), 30, 30);
        canon::pack_canmat(cz());
        canon::initial_partitions(cz());
        Ref ref;
        ref.a = &a;
        // Copied before the call below, since canon::refine changes both partitions in place.
        Part rp = from(cz().colpart[1]), rr = from(cz().rowpart[1]);
        canon::refine(cz(), cz().colpart[1], cz().rowpart[1], 0);
        ref.refine(rp, rr, 0);
        ASSERT_TRUE(same(rp, cz().colpart[1]) && same(rr, cz().rowpart[1])) << trial;
        ASSERT_EQ(cz().refhash, ref.hash) << trial;
        // Individualise random elements of the target cell down to a leaf.
        for (int level = 1; !canon::is_discrete(cz().colpart[level]) && level < 25; ++level) {
            canon::choose_target(cz(), cz().colpart[level], cz().rowpart[level], cz().rules);
            const auto& p = cz().colpart[level];
            // Any position of the target cell may be drawn, not just its first.
            const int x = p.elem[p.start[p.target] + static_cast<int>(rng() % p.size[p.target])];
            canon::reach_level(cz(), level + 1);
            canon::individualize(cz(), p, x, cz().colpart[level + 1]);
            canon::copy_partition(cz().rowpart[level + 1], cz().rowpart[level]);
            // Taken after the individualisation but before the refinement, so both versions start
            // from the same child.
            rp = from(cz().colpart[level + 1]);
            rr = from(cz().rowpart[level + 1]);
            // The only splitter to start with is the cell at the target's index in the child's
            // column partition.
            ref.colsplit = {p.target};
            // Half the trials refine the child from the positions its
            // parent's refinement left.
            if (trial % 2 == 0)
                canon::refine_child(cz(), cz().colpart[level + 1], cz().rowpart[level + 1], cz().colpart[level],
                                    cz().rowpart[level]);
            else
                canon::refine(cz(), cz().colpart[level + 1], cz().rowpart[level + 1], 1);
            ref.refine(rp, rr, 1);
            ASSERT_TRUE(same(rp, cz().colpart[level + 1]) && same(rr, cz().rowpart[level + 1]))
                << trial << " level " << level;
            ASSERT_EQ(cz().refhash, ref.hash) << trial << " level " << level;
        }
    }
    }
    // Puts back the choice by cost, as cz() is shared with other tests.
    cz().refine_path = 0;
}
