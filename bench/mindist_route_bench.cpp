// The minimum distance of random low-dimension long codes by both routes of
// distance::mindist, each forced, and by the route it picks itself: the
// information-set search and the enumeration of every codeword up to
// multiples.  Families over GF(2), GF(3), GF(4), GF(5), GF(7), GF(8) and
// GF(9), several lengths and seeds each.  Counters: the minimum distance,
// the vectors evaluated, their rate, the estimated vectors of the search
// (its schedule played with the true d) and the route taken (0 = search,
// 1 = full enumeration), on processor time; the full enumeration shared
// by 1 and 2 workers (MinDistTeam), and the information-set search of
// random codes of rate 1/2 shared by 1 and 2 workers (SharedSearch), on
// wall-clock time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

#include "bench_codes.h"
#include "distance/engine.h"
#include "distance/front_ends.h"
#include "distance/workspace.h"
#include "linalg/information_sets.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"

namespace {

using benchcodes::cpu_seconds;
using benchcodes::random_code;

// route: 0 = information sets, 1 = full enumeration, 2 = automatic.
void BM_Route(benchmark::State& state) {
    const int q = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1)),
              k = static_cast<int>(state.range(2)), seed = static_cast<int>(state.range(3)),
              route = static_cast<int>(state.range(4));
    records::field(q);
    distance::Workspace ws;
    records::CodeMatrix c = random_code(q, k, n, 7000 + static_cast<unsigned>(seed));
    const distance::DistanceRoute routes[] = {distance::DistanceRoute::information_sets,
                                              distance::DistanceRoute::full_enumeration,
                                              distance::DistanceRoute::automatic};
    const distance::Options opt{q <= 4, false, routes[route]};
    double vectors = 0, secs = 0;
    int d = 0;
    for (auto _ : state) {
        distance::reset_enumerated(ws);
        const double t0 = cpu_seconds();
        d = distance::mindist(ws, c, opt);
        secs += cpu_seconds() - t0;
        vectors += static_cast<double>(distance::enumerated(ws));
    }
    state.counters["d"] = d;
    state.counters["took"] = ws.route == distance::DistanceRoute::full_enumeration ? 1 : 0;
    state.counters["vectors"] = vectors / static_cast<double>(state.iterations());
    state.counters["per_s"] = vectors / secs;
    // The estimate of the search with the true d.
    linalg::infosets(ws.lin, c, q <= 4, false);
    state.counters["est_search"] = distance::infoset_vectors(ws, d, 1e30);
    state.counters["full_words"] = distance::full_words(k, q);
    c = records::free_code_matrix(c);
}

// mindist on `workers` threads, each with its own workspace, wall-clock
// time, by the route forced (0 = the information-set search, 1 = the full
// enumeration).
void BM_Workers(benchmark::State& state) {
    const int q = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1)),
              k = static_cast<int>(state.range(2)), seed = static_cast<int>(state.range(3)),
              workers = static_cast<int>(state.range(4));
    const bool full = state.range(5) == 1;
    records::field(q);
    distance::Workspace w0, w1;
    distance::Workspace* team[2] = {&w0, &w1};
    records::CodeMatrix c = random_code(q, k, n, (full ? 7000 : 9000) + static_cast<unsigned>(seed));
    const distance::Options opt{q <= 4, false,
                                full ? distance::DistanceRoute::full_enumeration : distance::DistanceRoute::information_sets};
    int d = 0;
    for (auto _ : state) d = distance::mindist(team, workers, c, opt);
    state.counters["d"] = d;
    if (full)
        state.counters["words_per_s"] = benchmark::Counter(
            distance::full_words(k, q) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    c = records::free_code_matrix(c);
}

void register_all() {
    struct Long { int q, n, k; };
    const Long searched[] = {{2, 136, 68}, {2, 140, 70}, {3, 86, 43}, {4, 70, 35},
                             {5, 54, 27},  {7, 44, 22},  {8, 46, 23}, {9, 38, 19}};
    for (const Long& f : searched)
        for (int seed : {1, 2})
            for (int workers : {1, 2})
                // Random codes of rate 1/2 whose search takes 0.1 to 5 s on
                // one thread.
                benchmark::RegisterBenchmark("SharedSearch", BM_Workers)
                    ->Args({f.q, f.n, f.k, seed, workers, 0})
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
    struct Sized { int q, n, k; };
    const Sized shared[] = {{2, 200, 28}, {2, 290, 29}, {3, 120, 17}, {4, 140, 14}, {5, 100, 11}, {7, 80, 9}};
    for (const Sized& f : shared)
        for (int seed : {1, 2})
            for (int workers : {1, 2})
                benchmark::RegisterBenchmark("MinDistTeam", BM_Workers)
                    ->Args({f.q, f.n, f.k, seed, workers, 1})
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
    struct Family { int q, n, k; };
    const Family families[] = {{2, 120, 20}, {2, 200, 24}, {2, 290, 26}, {2, 160, 28},
                               {3, 90, 13},  {3, 150, 15}, {4, 80, 11},  {4, 140, 12},
                               {5, 60, 9},   {5, 110, 10}, {7, 50, 8},   {7, 90, 9},
                               {8, 50, 8},   {8, 90, 8},   {9, 50, 7},   {9, 90, 8}};
    for (const Family& f : families)
        for (int seed : {1, 2})
            for (int route : {0, 1, 2})
                benchmark::RegisterBenchmark("MinDistRoute", BM_Route)
                    ->Args({f.q, f.n, f.k, seed, route})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
}

const int registered = (register_all(), 0);

}  // namespace
