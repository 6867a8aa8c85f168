// The information-set search shared by several threads, and by several
// processes through the step synchronisation (simulated here by groups of
// threads that meet at a rendezvous): the brute-force distance whatever the
// number of members, on every kind of kernel (bit planes up to four words
// and beyond, byte-sliced vectors up to 128 bytes and beyond, the generic
// byte kernels, deficient sets), with a word of weight d that every
// process holds at the end; and the reports of a watched search.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "distance/engine.h"
#include "distance/front_ends.h"
#include "distance/shared_search.h"
#include "distance/weight_distribution.h"
#include "distance/workspace.h"
#include "linalg/code_oracle.h"
#include "records/code_matrix.h"
#include "support/galois_field.h"

namespace {

using distance::DistanceRoute;

struct Team {
    std::vector<std::unique_ptr<distance::Workspace>> spaces;
    std::vector<distance::Workspace*> members;
    explicit Team(int size) {
        for (int i = 0; i < size; ++i) {
            spaces.push_back(std::make_unique<distance::Workspace>());
            members.push_back(spaces.back().get());
        }
    }
};

// The shared search on `members` threads of this process, as mindist starts
// it.
int shared_distance(Team& team, int members, const records::CodeMatrix& m, const distance::Options& opt) {
    distance::prepare_mindist(*team.members[0], m, opt);
    return distance::mindist_shared(team.members.data(), members, m, opt);
}

// Whether `word` is a codeword of `rows` of weight d (field arithmetic of
// the tests' own).
bool word_of_weight(const std::vector<uint8_t>& word, const oracle::Rows& rows, int q, int d) {
    const std::vector<int> w(word.begin(), word.end());
    int weight = 0;
    for (int x : w) weight += x != 0;
    return weight == d && testsupport::in_row_space(rows, w, testsupport::Gf(q));
}

struct Case {
    int q, k, n;
};

// Lengths across the kernels' limits: bit planes of five 64-bit words
// (257..320 columns) and beyond (n > 320), q >= 5 beyond 128 bytes; k not
// dividing n gives deficient sets.
const Case kCases[] = {{2, 9, 23},  {2, 12, 70}, {2, 10, 300}, {2, 8, 330}, {3, 8, 30}, {3, 7, 150},
                       {3, 5, 300}, {4, 7, 29},  {4, 6, 140},  {4, 5, 270}, {5, 5, 27}, {5, 4, 140},
                       {7, 4, 21},  {8, 4, 19},  {8, 3, 133},  {9, 4, 22}};

TEST(SharedSearch, OneTwoThreeFourMembersGiveTheBruteForceDistance) {
    Team team(4);
    std::mt19937 rng(777);
    for (const Case& cs : kCases) {
        oracle::use_field(cs.q);
        for (int trial = 0; trial < 3; ++trial) {
            const oracle::Rows rows = oracle::random_rows(rng, cs.q, cs.k, cs.n, trial == 2);
            if (oracle::rank(cs.q, rows) == 0) continue;
            const int expect = oracle::min_distance(cs.q, rows, cs.n);
            records::CodeMatrix m = oracle::matrix(cs.q, rows);
            for (bool packed : {false, true}) {
                if (packed && cs.q > 4) continue;
                for (int members : {1, 2, 3, 4}) {
                    SCOPED_TRACE(testing::Message() << "q=" << cs.q << " k=" << cs.k << " n=" << cs.n << " trial="
                                                    << trial << " packed=" << packed << " members=" << members);
                    const distance::Options opt{packed, false, DistanceRoute::information_sets};
                    EXPECT_EQ(shared_distance(team, members, m, opt), expect);
                    EXPECT_EQ(team.members[0]->lin.infsettv.dupper, expect);
                    EXPECT_TRUE(word_of_weight(team.members[0]->word, rows, cs.q, expect));
                    EXPECT_EQ(team.members[0]->ss.share, nullptr) << "the share is gone after the search";
                }
            }
            oracle::release({&m});
        }
    }
}

// A stand-in for the processes of a job: each group of threads is one
// process; combine() lays the bounds of every process side by side and
// hands each the least weight and the or of the stops.
struct Rendezvous {
    explicit Rendezvous(int processes)
        : meet(processes), upper(processes), stop(processes), words(processes), counts(processes) {}
    std::barrier<> meet;
    std::vector<int32_t> upper;
    std::vector<char> stop;
    std::vector<std::vector<uint8_t>> words;
    std::vector<std::vector<uint64_t>> counts;
};

struct Process {
    Rendezvous* rv;
    int rank;
};

void combine(void* ctx, int32_t& upper, bool& stop) {
    Process& p = *static_cast<Process*>(ctx);
    Rendezvous& rv = *p.rv;
    rv.upper[p.rank] = upper;
    rv.stop[p.rank] = stop ? 1 : 0;
    rv.meet.arrive_and_wait();
    for (size_t r = 0; r < rv.upper.size(); ++r) {
        upper = std::min(upper, rv.upper[r]);
        stop = stop || rv.stop[r] != 0;
    }
    // No process writes its next bounds before every one has read these.
    rv.meet.arrive_and_wait();
}

// Every process leaves with the lightest word of all (the first process's
// among equals).
void lightest(void* ctx, std::vector<uint8_t>& word, int32_t /*weight*/) {
    Process& p = *static_cast<Process*>(ctx);
    Rendezvous& rv = *p.rv;
    rv.words[p.rank] = word;
    rv.meet.arrive_and_wait();
    auto weight = [](const std::vector<uint8_t>& w) {
        int n = 0;
        for (uint8_t x : w) n += x != 0;
        return n;
    };
    for (const std::vector<uint8_t>& w : rv.words)
        if (weight(w) < weight(word)) word = w;
    rv.meet.arrive_and_wait();
}

void sum(void* ctx, uint64_t* values, int32_t count) {
    Process& p = *static_cast<Process*>(ctx);
    Rendezvous& rv = *p.rv;
    rv.counts[p.rank].assign(values, values + count);
    rv.meet.arrive_and_wait();
    for (int32_t i = 0; i < count; ++i) {
        values[i] = 0;
        for (const std::vector<uint64_t>& c : rv.counts) values[i] += c[i];
    }
    rv.meet.arrive_and_wait();
}

// The processes of a job, each with `threads` threads, all running
// `work(rank, sync)`.
template <class Work>
void as_job(int processes, const Work& work) {
    Rendezvous rv(processes);
    std::vector<Process> procs;
    for (int r = 0; r < processes; ++r) procs.push_back({&rv, r});
    std::vector<distance::StepSync> syncs;
    for (int r = 0; r < processes; ++r)
        syncs.push_back(distance::StepSync{r, processes, combine, nullptr, lightest, sum, &procs[r]});
    std::vector<std::thread> running;
    for (int r = 0; r < processes; ++r) running.emplace_back([&, r] { work(r, &syncs[r]); });
    for (std::thread& t : running) t.join();
}

TEST(SharedSearch, ProcessesOfAJobGiveTheBruteForceDistance) {
    std::mt19937 rng(4242);
    for (const Case& cs : kCases) {
        oracle::use_field(cs.q);
        const oracle::Rows rows = oracle::random_rows(rng, cs.q, cs.k, cs.n, false);
        if (oracle::rank(cs.q, rows) == 0) continue;
        const int expect = oracle::min_distance(cs.q, rows, cs.n);
        records::CodeMatrix m = oracle::matrix(cs.q, rows);
        for (int processes : {2, 3})
            for (int threads : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "q=" << cs.q << " k=" << cs.k << " n=" << cs.n
                                                << " processes=" << processes << " threads=" << threads);
                Rendezvous rv(processes);
                std::vector<Process> procs;
                std::vector<distance::StepSync> syncs(static_cast<size_t>(processes));
                for (int r = 0; r < processes; ++r) procs.push_back({&rv, r});
                std::vector<std::unique_ptr<Team>> teams;
                std::vector<int> found(static_cast<size_t>(processes), -1);
                std::vector<std::vector<uint8_t>> words(static_cast<size_t>(processes));
                for (int r = 0; r < processes; ++r) {
                    teams.push_back(std::make_unique<Team>(threads));
                    syncs[r] = distance::StepSync{r, processes, combine, nullptr, lightest, sum, &procs[r]};
                }
                std::vector<std::thread> running;
                for (int r = 0; r < processes; ++r)
                    running.emplace_back([&, r] {
                        distance::Options opt{cs.q <= 4, false, DistanceRoute::information_sets};
                        opt.sync = &syncs[r];
                        found[r] = shared_distance(*teams[r], threads, m, opt);
                        words[r] = teams[r]->members[0]->word;
                    });
                for (std::thread& t : running) t.join();
                for (int r = 0; r < processes; ++r) {
                    EXPECT_EQ(found[r], expect) << "rank " << r;
                    EXPECT_TRUE(word_of_weight(words[r], rows, cs.q, expect)) << "rank " << r;
                }
            }
        oracle::release({&m});
    }
}

// The enumeration of every codeword shared by the processes of a job, in
// chunks of a few steps so that every process gets some: the least weight
// and a word of it on every process, and the counts of one process.
TEST(SharedSearch, ProcessesOfAJobShareTheFullEnumeration) {
    std::mt19937 rng(99);
    for (int q : {2, 3, 4, 5, 7, 8, 9}) {
        oracle::use_field(q);
        const int n = 40, k = q == 2 ? 12 : q <= 4 ? 7 : 5;
        const oracle::Rows rows = oracle::random_rows(rng, q, k, n, false);
        const int expect = oracle::min_distance(q, rows, n);
        std::vector<uint8_t> flat;
        for (const auto& r : rows)
            for (int x : r) flat.push_back(static_cast<uint8_t>(x));
        distance::SpectrumWork alone;
        distance::count_projective(alone, flat.data(), k, n, q);
        const std::vector<uint64_t> counts(alone.proj.begin(), alone.proj.begin() + n + 1);
        for (int processes : {2, 3})
            for (int threads : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "q=" << q << " processes=" << processes << " threads=" << threads);
                as_job(processes, [&](int rank, const distance::StepSync* sync) {
                    distance::SpectrumWork s0, s1;
                    distance::SpectrumWork* team[2] = {&s0, &s1};
                    int least = 0;
                    distance::least_weight_team(team, threads, flat.data(), k, n, q, 0, least, 1, sync);
                    EXPECT_EQ(least, expect) << "rank " << rank;
                    EXPECT_TRUE(word_of_weight(s0.lightest, rows, q, expect)) << "rank " << rank;
                    distance::count_projective_team(team, threads, flat.data(), k, n, q, 1, sync);
                    EXPECT_EQ(std::vector<uint64_t>(s0.proj.begin(), s0.proj.begin() + n + 1), counts)
                        << "rank " << rank;
                });
            }
    }
}

struct Reports {
    std::vector<distance::SearchProgress> seen;
};

void keep(void* ctx, const distance::SearchProgress& p) { static_cast<Reports*>(ctx)->seen.push_back(p); }

// A watched search reports at the start of every step at least: bounds
// around the distance, the least weight never rising, the part done between
// 0 and 1 and never falling.  Watching changes nothing of the result.
TEST(SharedSearch, WatchedSearchReportsBoundsAroundTheDistance) {
    distance::Workspace w0, w1;
    distance::Workspace* team[2] = {&w0, &w1};
    std::mt19937 rng(31);
    for (const Case& cs : {Case{2, 14, 60}, Case{3, 9, 40}, Case{5, 6, 30}}) {
        oracle::use_field(cs.q);
        const oracle::Rows rows = oracle::random_rows(rng, cs.q, cs.k, cs.n, false);
        const int expect = oracle::min_distance(cs.q, rows, cs.n);
        records::CodeMatrix m = oracle::matrix(cs.q, rows);
        for (int workers : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "q=" << cs.q << " workers=" << workers);
            Reports reports;
            const distance::SearchWatch watch{keep, &reports};
            distance::Options opt{cs.q <= 4, false, DistanceRoute::information_sets};
            opt.watch = &watch;
            EXPECT_EQ(distance::mindist(team, workers, m, opt), expect);
            ASSERT_FALSE(reports.seen.empty());
            int upper = cs.n;
            double done = 0.0;
            for (const distance::SearchProgress& p : reports.seen) {
                EXPECT_LE(p.lower, expect);
                EXPECT_GE(p.upper, expect);
                EXPECT_LE(p.upper, upper);
                upper = p.upper;
                EXPECT_GE(p.done, done - 1e-9);
                EXPECT_LE(p.done, 1.0);
                done = p.done;
            }
        }
        oracle::release({&m});
    }
}

}  // namespace
