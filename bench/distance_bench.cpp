// Minimum distance of fixed random codes [n, n/2] by the information-set
// enumeration: binary n = 64..128 (160 with EQ_BENCH_LONG set), ternary
// n = 48..72 and quaternary n = 48..60 (84 and 72 with EQ_BENCH_LONG), and q = 5, 7, 8, 16 at sizes of about a second.
// Counters: the minimum distance, codewords enumerated per second (from the
// final levels of the sets: each set is enumerated at every level up to its
// last one), the rate of a bare loop that only XORs and popcounts the same
// number of 64-bit words (one plane, or two for q = 3, 4), and their ratio,
// all on processor time.
#include <benchmark/benchmark.h>

#include <bit>
#include <ctime>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_codes.h"
#include "distance/bitplane_kernels.h"
#include "distance/engine.h"
#include "distance/workspace.h"
#include "linalg/information_sets.h"
#include "records/code_matrix.h"
#include "records/code_record.h"
#include "records/field_tables.h"
#include "records/global_tables.h"

namespace {

using benchcodes::cpu_seconds;
using benchcodes::random_code;

// XOR and popcount of `count` vectors of WT words against rows of a table
// of k rows, keeping the least weight: the innermost step of the
// enumeration with nothing around it.
template <int WT>
double bare_rate(double count, int k) {
    std::vector<uint64_t> rows(static_cast<size_t>(k) * WT);
    std::mt19937_64 g(1);
    for (auto& x : rows) x = g();
    uint64_t p[WT];
    for (auto& x : p) x = g();
    const long long n = static_cast<long long>(count);
    int best = 1 << 30;
    long long done = 0;
    const double t0 = cpu_seconds();
    while (done < n) {
        for (int j = 0; j < k; ++j) {
            int w = 0;
            for (int u = 0; u < WT; ++u) w += std::popcount(p[u] ^ rows[static_cast<size_t>(j) * WT + u]);
            if (w < best) best = w;
        }
        done += k;
        p[0] += 0x9e3779b97f4a7c15ULL;  // the level above moves on
        benchmark::DoNotOptimize(p[0]);
    }
    benchmark::DoNotOptimize(best);
    return static_cast<double>(done) / (cpu_seconds() - t0);
}

double bare_rate(double count, int words, int k) {
    switch (words) {
        case 1: return bare_rate<1>(count, k);
        case 2: return bare_rate<2>(count, k);
        case 3: return bare_rate<3>(count, k);
        case 4: return bare_rate<4>(count, k);
        default: return bare_rate<6>(count, k);
    }
}

void run_mindist(benchmark::State& state, int q, int n, int k) {
    records::field(q);
    const bool packed = q <= 4;
    distance::Workspace ws;
    records::CodeRecord& infsettv = ws.lin.infsettv;
    records::CodeMatrix c = random_code(q, k, n, 1000 + static_cast<unsigned>(n));
    double cw = 0, secs = 0;
    int d = 0;
    for (auto _ : state) {
        infsettv.keepcw = 0;
        linalg::infosets(ws.lin, c, packed, false);
        infsettv.dlower = 0;
        infsettv.specmode = 0;
        infsettv.stop = 0;
        infsettv.dupper = n;
        for (int i = 1; i <= infsettv.b; ++i) infsettv.lcv[i] = 0;
        distance::reset_enumerated(ws);
        distance::bp_invalidate_tables(ws);  // every run builds its tables, as a fresh code does
        const double t0 = cpu_seconds();
        distance::mindist_schedule(ws, packed);
        secs += cpu_seconds() - t0;
        cw += static_cast<double>(distance::enumerated(ws));
        d = infsettv.dupper;
    }
    const double rate = cw / secs;
    state.counters["d"] = d;
    state.counters["cw_per_s"] = rate;
    if (q <= 4) {
        const int words = ((n - 1) / 64 + 1) * (q == 2 ? 1 : 2);
        const double per = cw / static_cast<double>(state.iterations());
        const double bare = bare_rate(per > 3e8 ? 3e8 : (per < 1e7 ? 1e7 : per), words, k);
        state.counters["bare_per_s"] = bare;
        state.counters["ratio"] = rate / bare;
    }
    c = records::free_code_matrix(c);
}

void BM_MinDist(benchmark::State& state) {
    run_mindist(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<int>(state.range(2)));
}

void register_all() {
    const bool longrun = std::getenv("EQ_BENCH_LONG") != nullptr;
    for (int n : {64, 96, 128}) benchmark::RegisterBenchmark("MinDist/q2", BM_MinDist)->Args({2, n, n / 2});
    if (longrun) benchmark::RegisterBenchmark("MinDist/q2", BM_MinDist)->Args({2, 160, 80});
    for (int n : {48, 60, 72}) benchmark::RegisterBenchmark("MinDist/q3", BM_MinDist)->Args({3, n, n / 2});
    for (int n : {48, 60}) benchmark::RegisterBenchmark("MinDist/q4", BM_MinDist)->Args({4, n, n / 2});
    if (longrun) {
        benchmark::RegisterBenchmark("MinDist/q3", BM_MinDist)->Args({3, 84, 42});
        benchmark::RegisterBenchmark("MinDist/q4", BM_MinDist)->Args({4, 72, 36});
    }
    for (int n : {40, 56}) benchmark::RegisterBenchmark("MinDist/q5", BM_MinDist)->Args({5, n, n / 2});
    for (int n : {32, 44}) benchmark::RegisterBenchmark("MinDist/q7", BM_MinDist)->Args({7, n, n / 2});
    for (int n : {32, 44}) benchmark::RegisterBenchmark("MinDist/q8", BM_MinDist)->Args({8, n, n / 2});
    for (int n : {24, 32}) benchmark::RegisterBenchmark("MinDist/q16", BM_MinDist)->Args({16, n, n / 2});
}

const int registered = (register_all(), 0);

}  // namespace
