#include "distance/shared_search.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include "distance/engine.h"
#include "distance/front_ends.h"
#include "distance/workspace.h"
#include "records/fatal.h"

namespace distance {

namespace {

using Clock = std::chrono::steady_clock;

// Tasks a member meets between two looks at the cancel (and the watcher's
// at the clock), and how often the watcher reports.
constexpr uint64_t kTicksPerLook = 64;
constexpr auto kReportEvery = std::chrono::milliseconds(200);

struct Search;

// The end of a step: what the barrier runs once every member of the
// process has arrived, before any leaves.
struct StepEnd {
    Search* search;
    void operator()() noexcept;
};

struct Search {
    SearchShare share;
    const StepSync* sync = nullptr;
    const SearchWatch* watch = nullptr;
    int32_t members = 1;
    std::barrier<StepEnd> meet;
    // The bounds every member takes at the end of a step: written by the
    // completion, read by all before any can reach the next completion.
    int32_t step_upper = 0;
    bool step_stop = false;
    // The watcher's estimates (vectors, distance/engine.h step_vectors):
    // the steps done, the current step, the whole search with the least
    // weight found so far; and its clock.
    double steps_done = 0.0, step_size = 0.0, total = 0.0;
    uint64_t step_start = 0;
    Clock::time_point due{};

    Search(int32_t m) : members(m), meet(m, StepEnd{this}) {}
};

void StepEnd::operator()() noexcept {
    Search& s = *search;
    int32_t upper = s.share.upper.load(std::memory_order_relaxed);
    bool stop = s.share.stop.load(std::memory_order_relaxed);
    if (s.sync != nullptr && s.sync->ranks > 1 && s.sync->combine != nullptr)
        s.sync->combine(s.sync->ctx, upper, stop);
    s.step_upper = upper;
    s.step_stop = stop;
    s.share.upper.store(upper, std::memory_order_relaxed);
    s.share.stop.store(stop, std::memory_order_relaxed);
    s.share.next.store(0, std::memory_order_relaxed);
}

// The watcher's report: the bounds, and the part done, from the estimated
// vectors of the steps done, of this one so far (the watcher's own vectors
// times the members of the job: they share the tasks evenly) and of the
// whole search.
void report(Search& s, const Workspace& ws0) {
    const records::CodeRecord& r = ws0.lin.infsettv;
    SearchProgress p;
    p.lower = r.dlower;
    p.upper = std::min(r.dupper, s.share.upper.load(std::memory_order_relaxed));
    const double members = static_cast<double>(s.members) * s.share.ranks;
    const double in_step = std::min(s.step_size, static_cast<double>(ws0.evaluated - s.step_start) * members);
    p.done = s.total > 0 ? std::min(1.0, (s.steps_done + in_step) / s.total) : -1.0;
    s.watch->report(s.watch->ctx, p);
    s.due = Clock::now() + kReportEvery;
}

struct Member {
    Search* search;
    int32_t index;
};

void before_step(void* ctx, Workspace& ws, int32_t set) {
    const Member& m = *static_cast<Member*>(ctx);
    Search& s = *m.search;
    ws.ss.seq = 0;
    ws.ss.claimed = false;
    if (m.index != 0 || s.watch == nullptr) return;
    // The search ends once the levels pass the least weight found: its
    // estimate shrinks with that weight.
    s.total = infoset_vectors(ws, ws.lin.infsettv.dupper, 1e300);
    s.step_size = step_vectors(ws, set);
    s.step_start = ws.evaluated;
    report(s, ws);
}

void after_step(void* ctx, Workspace& ws) {
    const Member& m = *static_cast<Member*>(ctx);
    Search& s = *m.search;
    records::CodeRecord& r = ws.lin.infsettv;
    lower_shared(s.share.upper, r.dupper);
    if (r.stop != 0) s.share.stop.store(true, std::memory_order_relaxed);
    s.meet.arrive_and_wait();
    r.dupper = s.step_upper;
    r.stop = s.step_stop ? 1 : 0;
    if (m.index == 0) s.steps_done += s.step_size;
}

// One member's search on its own workspace; member 0's cover is built
// before the others start, theirs by themselves, and must be the same.
void run_member(Search& s, Workspace& ws, int32_t index, const Workspace& ws0, const records::CodeMatrix& genmat,
                const Options& opt) {
    if (index > 0) {
        prepare_mindist(ws, genmat, opt);
        const records::CodeRecord& r = ws.lin.infsettv;
        const records::CodeRecord& r0 = ws0.lin.infsettv;
        bool same = r.b == r0.b && r.nfull == r0.nfull;
        for (int32_t i = 1; same && i <= r.b; ++i) same = r.k[i] == r0.k[i];
        records::check(!same, "the threads of a search built different information sets");
    }
    ws.ss.share = &s.share;
    ws.ss.looks = 0;
    Member m{&s, index};
    mindist_schedule(ws, opt.packed, StepHook{before_step, after_step, &m});
    ws.ss.share = nullptr;
}

}  // namespace

bool claim_task(Workspace& ws) {
    SearchState& ss = ws.ss;
    SearchShare& sh = *ss.share;
    // The least weight of all members, both ways.
    const int32_t all = sh.upper.load(std::memory_order_relaxed);
    if (ss.dupper < all)
        lower_shared(sh.upper, ss.dupper);
    else
        ss.dupper = all;
    if (sh.stop.load(std::memory_order_relaxed)) {
        ss.stop = true;
        return false;
    }
    if (++ss.looks % kTicksPerLook == 0) {
        if (sh.cancelled != nullptr && sh.cancelled()) {
            sh.stop.store(true, std::memory_order_relaxed);
            ss.stop = true;
            return false;
        }
        if (&ws == sh.watcher) {
            Search& s = *static_cast<Search*>(sh.search);
            if (Clock::now() >= s.due) report(s, ws);
        }
    }
    if (!ss.claimed) {
        // Claimed after the member's last task (or at the step's first), so
        // the counter is past every task this member has met: nothing it
        // claims is ever behind it.
        // Across processes the tasks go out in a snake order (0, 1, ..., P-1,
        // P-1, ..., 0, 0, 1, ...): the tasks of a level shrink from the
        // first row on, and the snake evens out the processes' shares.
        const uint64_t l = sh.next.fetch_add(1, std::memory_order_relaxed);
        const uint64_t P = static_cast<uint64_t>(sh.ranks), r = static_cast<uint64_t>(sh.rank);
        ss.mine = P == 1 ? l : l / 2 * 2 * P + (l % 2 == 0 ? r : 2 * P - 1 - r);
        ss.claimed = true;
    }
    const bool take = ss.seq == ss.mine;
    ++ss.seq;
    if (take) ss.claimed = false;
    return take;
}

bool shared_search_worth(Workspace& ws, int32_t n, int32_t k, int32_t q) {
    // About ten milliseconds of one thread.
    constexpr double kWorth = 2.0e7;
    return infoset_vectors(ws, estimated_distance(n, k, q), kWorth) > kWorth;
}

int32_t mindist_shared(Workspace* const* team, int32_t workers, const records::CodeMatrix& genmat,
                       const Options& opt) {
    Workspace& ws0 = *team[0];
    Search s(workers);
    s.sync = opt.sync;
    s.watch = opt.watch != nullptr && opt.watch->report != nullptr ? opt.watch : nullptr;
    s.share.upper.store(ws0.lin.infsettv.dupper, std::memory_order_relaxed);
    if (opt.sync != nullptr && opt.sync->ranks > 1) {
        s.share.rank = opt.sync->rank;
        s.share.ranks = opt.sync->ranks;
    }
    s.share.watcher = s.watch != nullptr ? &ws0 : nullptr;
    s.share.cancelled = opt.cancelled;
    s.share.search = &s;
    s.due = Clock::now() + kReportEvery;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers - 1));
    for (int32_t w = 1; w < workers; ++w)
        threads.emplace_back(run_member, std::ref(s), std::ref(*team[w]), w, std::cref(ws0), std::cref(genmat),
                             std::cref(opt));
    run_member(s, ws0, 0, ws0, genmat, opt);
    for (std::thread& t : threads) t.join();
    // The word of weight d is with the member that found it first (the
    // others took the bound without a word); across a job, with one of
    // the processes.
    const int32_t d = ws0.lin.infsettv.dupper;
    auto weight = [](const std::vector<uint8_t>& word) {
        return static_cast<int32_t>(word.size() - static_cast<size_t>(std::count(word.begin(), word.end(), 0)));
    };
    int32_t best = weight(ws0.word);
    for (int32_t w = 1; w < workers && best != d; ++w)
        if (!team[w]->word.empty() && weight(team[w]->word) < best) {
            ws0.word = team[w]->word;
            best = weight(ws0.word);
        }
    if (s.share.ranks > 1 && opt.sync->lightest != nullptr && !ws0.word.empty())
        opt.sync->lightest(opt.sync->ctx, ws0.word, best);
    return d;
}

}  // namespace distance
