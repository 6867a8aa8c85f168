// The path-stabiliser marks against a literal version of the walk rules,
// for random generators (some fixing the path, some not) on random columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "canon/orbits.h"
#include "canon_fixture.h"

using namespace canontest;

namespace {

// Returns 1 at each column that starts a walk and 0 elsewhere. Columns are 1-based, so index 0 is
// unused. A generator takes part only if it fixes every path column; an empty path admits them
// all.
std::vector<int> literal_reps(int n, const std::vector<std::vector<int>>& gens, const std::vector<int>& path) {
    std::vector<int> counting;
    for (size_t g = 0; g < gens.size(); ++g) {
        bool fixes = true;
        for (int x : path) fixes = fixes && gens[g][x] == x;
        if (fixes) counting.push_back(static_cast<int>(g));
    }
    std::vector<int> unseen(n + 1, 1), rep(n + 1, 0);
    for (int c = 1; c <= n; ++c) {
        if (unseen[c] != 1) continue;
        rep[c] = 1;
        std::vector<int> queue = {c};
        // The queue grows while it is read. The root c keeps unseen 1, so a walk that comes back
        // to it queues it once more before clearing the flag.
        for (size_t head = 0; head < queue.size(); ++head) {
            const int x = queue[head];
            // cur carries over from one generator to the next: a later walk starts where the
            // previous one stopped, not at x again.
            int cur = x;
            for (int gi : counting) {
                const auto& g = gens[gi];
                int y = g[cur];
                if (y == x) continue;
                int examined = 0;
                for (;;) {
                    if (unseen[y] == 1) {
                        queue.push_back(y);
                        unseen[y] = 0;
                    }
                    ++examined;
                    // The bound is needed because x may not lie on the cycle of g through cur.
                    // With n = 3, x = 1, first swap 1,2 and then swap 2,3, the second walk starts
                    // at 2 and visits 3, 2, 3, 2, stopping at the fourth.
                    if (g[y] == x || examined == n + 1) {
                        cur = y;
                        break;
                    }
                    y = g[y];
                }
            }
        }
    }
    return rep;
}

}  // namespace

TEST(Orbits, StabiliserMarksFollowTheWalkRules) {
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 30);
        load({std::vector<int>(n, 1)}, n);
        canon::canon_alloc(cz(), 30, 30);
        canon::init_orbits(cz());  // a new search: no marks to reuse
        // At most 7 generators, and possibly none; n = 2 gives 0 or 1.
        const int ngen = static_cast<int>(rng() % std::min(n, 8));
        // The path: a few distinct columns.
        auto order = shuffled(rng, n);
        const int plen = static_cast<int>(rng() % 4);
        std::vector<int> path;
        for (int i = 0; i < plen && i < n; ++i) path.push_back(order[i] + 1);
        std::vector<std::vector<int>> gens;
        for (int g = 0; g < ngen; ++g) {
            std::vector<int> perm(n + 1, 0);
            auto p = shuffled(rng, n);
            for (int c = 1; c <= n; ++c) perm[c] = p[c - 1] + 1;
            if (rng() % 2 == 0) {  // fix the path: move the path's columns back
                std::vector<int> movers;
                for (int c = 1; c <= n; ++c)
                    if (std::find(path.begin(), path.end(), c) == path.end()) movers.push_back(c);
                auto q = movers;
                std::shuffle(q.begin(), q.end(), rng);
                // Starting from the identity leaves the path columns fixed, while the other
                // columns are permuted only among themselves.
                std::iota(perm.begin(), perm.end(), 0);
                for (size_t i = 0; i < movers.size(); ++i) perm[movers[i]] = q[i];
            }
            gens.push_back(perm);
        }
        cz().ngen = ngen;
        // Called before the gencol rows are written, since generators get their memory when
        // reached.
        canon::reach_generator(cz(), ngen);
        for (int g = 0; g < ngen; ++g)
            for (int c = 1; c <= n; ++c) cz().gencol[g + 1][c] = gens[g][c];
        cz().path.len = static_cast<int>(path.size());
        for (size_t i = 0; i < path.size(); ++i) cz().path.elem[i + 1] = path[i];
        // Computed once, so both calls below must give the same marks.
        const auto want = literal_reps(n, gens, path);
        for (int repeat = 0; repeat < 2; ++repeat) {  // the second call may reuse the marks
            canon::stabiliser_reps(cz());
            for (int c = 1; c <= n; ++c) ASSERT_EQ(cz().stabrep[c], want[c]) << trial << " column " << c;
        }
    }
}

// A node's candidates filtered by the generators that fix its path, then
// again after more automorphisms were found (generators and pruners, the
// last pruner_cap of them): the first filter keeps the columns the walk
// rules mark; the second keeps a part of what the first left, in order,
// and with it the least column of every orbit of the target cell (orbits
// by union-find over the permutations that count, not by the walks), so
// that every column is equivalent to a candidate kept.
TEST(Orbits, FilterAgainKeepsAColumnOfEveryOrbit) {
    std::mt19937 rng(777);
    int dropped_again = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 3 + static_cast<int>(rng() % 40);
        load({std::vector<int>(n, 1)}, n);
        canon::canon_alloc(cz(), 30, 30);
        canon::init_orbits(cz());
        auto order = shuffled(rng, n);
        const int plen = static_cast<int>(rng() % 3);
        std::vector<int> path, cell;
        for (int i = 0; i < n; ++i) (i < plen ? path : cell).push_back(order[i] + 1);
        // The node: the path's columns as cells of one, then the target
        // cell, its columns in no order.
        canon::reach_level(cz(), 1);
        canon::Partition& p = cz().colpart[1];
        p.n = n;
        p.ncell = plen + 1;
        for (int i = 0; i < n; ++i) p.elem[i + 1] = order[i] + 1;
        for (int i = 1; i <= plen; ++i) {
            p.start[i] = i;
            p.size[i] = 1;
        }
        p.start[plen + 1] = plen + 1;
        p.size[plen + 1] = n - plen;
        p.target = plen + 1;
        std::vector<int> sorted = cell;
        std::sort(sorted.begin(), sorted.end());
        canon::IntList& cand = cz().cand[1];
        cand.len = static_cast<int>(sorted.size());
        for (int i = 0; i < cand.len; ++i) cand.elem[i + 1] = sorted[i];
        cz().path.len = plen;
        for (int i = 0; i < plen; ++i) cz().path.elem[i + 1] = path[i];

        // A permutation of the cell (the path fixed): one short cycle, so
        // that the orbits do not fill the cell at once; now and then one of
        // all columns, which must not count.
        auto random_perm = [&] {
            std::vector<int> perm(n + 1);
            std::iota(perm.begin(), perm.end(), 0);
            if (rng() % 5 == 0) {
                auto q = shuffled(rng, n);
                for (int c = 1; c <= n; ++c) perm[c] = q[c - 1] + 1;
                return perm;
            }
            // A cycle through a few columns of the cell.
            const int len = 2 + static_cast<int>(rng() % std::min<size_t>(6, cell.size()));
            std::vector<int> on = cell;
            std::shuffle(on.begin(), on.end(), rng);
            on.resize(std::min<size_t>(len, on.size()));
            for (size_t i = 0; i < on.size(); ++i) perm[on[i]] = on[(i + 1) % on.size()];
            return perm;
        };
        auto fixes_path = [&](const std::vector<int>& perm) {
            for (int x : path)
                if (perm[x] != x) return false;
            return true;
        };
        std::vector<std::vector<int>> gens(1), pruners;  // gens[0] unused
        cz().ngen = 0;
        auto add_generator = [&](const std::vector<int>& perm) {
            const int g = ++cz().ngen;
            canon::reach_generator(cz(), g);
            for (int c = 1; c <= n; ++c) cz().gencol[g][c] = perm[c];
            gens.push_back(perm);
        };
        auto add_pruner = [&](const std::vector<int>& perm) {
            for (int c = 1; c <= n; ++c) cz().colmap[c] = perm[c];
            canon::keep_pruner(cz());
            pruners.push_back(perm);
        };
        auto filter = [&] {
            canon::filter_candidates(cz(), 1);
            return std::vector<int>(cand.elem + 1, cand.elem + 1 + cand.len);
        };

        for (int g = static_cast<int>(rng() % 3); g > 0; --g) add_generator(random_perm());
        std::vector<int> left = filter();
        std::vector<int> want;
        const std::vector<std::vector<int>> listed(gens.begin() + 1, gens.end());
        const auto marks = literal_reps(n, listed, path);
        for (int x : sorted)
            if (marks[x] == 1) want.push_back(x);
        ASSERT_EQ(left, want) << "trial " << trial << ", the first filter";

        const int more = static_cast<int>(rng() % 300);  // past the ring's 256 now and then
        for (int k = 0; k < more; ++k) {
            if (rng() % 4 == 0 && cz().ngen < 25)  // within the generator capacity of 30
                add_generator(random_perm());
            else
                add_pruner(random_perm());
        }
        const std::vector<int> again = filter();
        ASSERT_TRUE(std::includes(left.begin(), left.end(), again.begin(), again.end())) << "trial " << trial;
        ASSERT_TRUE(std::is_sorted(again.begin(), again.end())) << "trial " << trial;
        dropped_again += again.size() < left.size();

        std::vector<int> parent(n + 1);
        std::iota(parent.begin(), parent.end(), 0);
        auto find = [&](int x) {
            while (parent[x] != x) x = parent[x] = parent[parent[x]];
            return x;
        };
        std::vector<std::vector<int>> counting;
        for (size_t g = 1; g < gens.size(); ++g)
            if (fixes_path(gens[g])) counting.push_back(gens[g]);
        const size_t ring = std::min(pruners.size(), static_cast<size_t>(cz().pruner_cap));
        for (size_t i = pruners.size() - ring; i < pruners.size(); ++i)
            if (fixes_path(pruners[i])) counting.push_back(pruners[i]);
        for (const auto& perm : counting)
            for (int x : cell) {
                const int a = find(x), b = find(perm[x]);
                parent[std::max(a, b)] = std::min(a, b);  // the least column is the root
            }
        for (int x : sorted)
            if (find(x) == x) {
                EXPECT_TRUE(std::binary_search(again.begin(), again.end(), x)) << "trial " << trial << ", column " << x;
            }
    }
    EXPECT_GT(dropped_again, 0);
}
