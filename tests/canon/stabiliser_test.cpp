// The path-stabiliser marks against a literal version of the walk rules,
// for random generators (some fixing the path, some not) on random columns.
#include <gtest/gtest.h>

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
