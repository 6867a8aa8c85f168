// Weight distribution by counting (distance/weight_distribution.h) of fixed
// random codes: binary [56,28] and [64,32], ternary [36,18], a few seeds
// each, with one worker and with two sharing the enumeration.  Counters:
// codewords enumerated per second (one per line through 0) on the
// processor time of the calling thread, the same on elapsed time
// (wall_cw_per_s: the one to compare between 1 and 2 workers), the rate of
// a bare loop measured in the same run that only XORs and popcounts as many
// 64-bit words (ceil(n/64) per codeword, two planes' worth for q = 3), in
// codewords per second, and the ratio of the first to it.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <memory>
#include <ctime>
#include <random>
#include <vector>

#include "bench_codes.h"
#include "distance/weight_distribution.h"
#include "distance/workspace.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"

namespace {

using benchcodes::cpu_seconds;
using benchcodes::random_code;

// XOR and popcount of `count` 64-bit words against a table of 4096 words,
// the weights summed: the innermost step of the counting with nothing
// around it, one word at a time as the counting goes (the compiler is kept
// from turning it into vector population counts, which no counting by
// weight could follow).  Returns words per second.
[[gnu::optimize("no-tree-vectorize")]] double bare_rate(double count) {
    std::vector<uint64_t> table(4096);
    std::mt19937_64 g(1);
    for (auto& x : table) x = g();
    uint64_t v = g(), s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    const long long n = static_cast<long long>(count);
    long long done = 0;
    const double t0 = cpu_seconds();
    while (done < n) {
        // Four sums, so that no addition waits for the one before.
        for (size_t e = 0; e < table.size(); e += 4) {
            s0 += static_cast<uint64_t>(std::popcount(v ^ table[e]));
            s1 += static_cast<uint64_t>(std::popcount(v ^ table[e + 1]));
            s2 += static_cast<uint64_t>(std::popcount(v ^ table[e + 2]));
            s3 += static_cast<uint64_t>(std::popcount(v ^ table[e + 3]));
        }
        done += static_cast<long long>(table.size());
        v += 0x9e3779b97f4a7c15ULL;  // the level above moves on
        benchmark::DoNotOptimize(v);
    }
    uint64_t sum = s0 + s1 + s2 + s3;
    benchmark::DoNotOptimize(sum);
    return static_cast<double>(done) / (cpu_seconds() - t0);
}

void BM_Spectrum(benchmark::State& state) {
    const int q = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const int k = static_cast<int>(state.range(2));
    const unsigned seed = static_cast<unsigned>(state.range(3));
    const int workers = static_cast<int>(state.range(4));
    records::field(q);
    std::vector<std::unique_ptr<distance::Workspace>> spaces;
    std::vector<distance::Workspace*> team;
    for (int w = 0; w < workers; ++w) {
        spaces.push_back(std::make_unique<distance::Workspace>());
        team.push_back(spaces.back().get());
    }
    distance::Workspace& ws = *team[0];
    records::CodeMatrix c = random_code(q, k, n, seed, true);
    double cw = 0, secs = 0, wall = 0;
    for (auto _ : state) {
        const double t0 = cpu_seconds();
        const auto w0 = std::chrono::steady_clock::now();
        distance::weight_distribution(team.data(), workers, c);
        secs += cpu_seconds() - t0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        cw += static_cast<double>(ws.spectrum.enumerated);
    }
    const double rate = cw / secs;
    state.counters["wall_cw_per_s"] = cw / wall;
    const double words = static_cast<double>((n + 63) / 64 * (q == 2 ? 1 : 2));
    const double bare = bare_rate(cw / static_cast<double>(state.iterations()) * words) / words;
    state.counters["d"] = ws.spectrum.d;
    state.counters["cw_per_s"] = rate;
    state.counters["bare_per_s"] = bare;
    state.counters["ratio"] = rate / bare;
    c = records::free_code_matrix(c);
}

void register_all() {
    for (int workers : {1, 2}) {
        for (int seed : {1, 2, 3}) {
            benchmark::RegisterBenchmark("Spectrum/q2", BM_Spectrum)
                ->Args({2, 56, 28, seed, workers})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("Spectrum/q3", BM_Spectrum)
                ->Args({3, 36, 18, seed, workers})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
        // About 2^32 words each: one run apiece.
        for (int seed : {1, 2})
            benchmark::RegisterBenchmark("Spectrum/q2", BM_Spectrum)
                ->Args({2, 64, 32, seed, workers})
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (register_all(), 0);

}  // namespace
