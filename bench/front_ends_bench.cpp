// The codeword front ends on fixed random codes, packed mode with class
// bookkeeping (as the pipeline runs q <= 4): gencw_packed (after mindist,
// outside the timing) on binary [40,20] and [64,32], ternary [30,15],
// quaternary [24,12]; allcw on the same codes except binary [64,32], whose
// 2^32 - 1 codewords do not fit a store.  Counters: codewords stored and
// vectors evaluated by the kernels, each per second of processor time, and
// the stored count itself.  The store is allocated before the timing.  Without an installed class rule each weight
// class is one class, so the class invariants' own cost is not included.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_codes.h"
#include "distance/engine.h"
#include "distance/front_ends.h"
#include "distance/workspace.h"
#include "linalg/echelon_bases.h"
#include "records/code_matrix.h"
#include "records/code_record.h"
#include "records/field_tables.h"
#include "records/global_tables.h"

namespace {

using benchcodes::cpu_seconds;
using benchcodes::random_code;

// The field, and the packed and class modes of the runs.
distance::Options use_field(int q) {
    records::field(q);
    return distance::Options{true, true};
}

void report(benchmark::State& state, const records::CodeRecord& infsettv, uint64_t stored, uint64_t evaluated) {
    state.counters["stored/s"] = benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsRate);
    state.counters["evaluated/s"] = benchmark::Counter(static_cast<double>(evaluated), benchmark::Counter::kIsRate);
    state.counters["ncw"] = static_cast<double>(infsettv.ncw);
}

void BM_gencw_packed(benchmark::State& state) {
    const int q = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1)), k = static_cast<int>(state.range(2));
    const distance::Options opt = use_field(q);
    distance::Workspace ws;
    const records::CodeRecord& infsettv = ws.lin.infsettv;
    records::CodeMatrix g = random_code(q, k, n, 1000u + static_cast<unsigned>(n));
    records::CodeMatrix bytebasis;
    linalg::PackedBasis packedbasis;
    const int d = distance::mindist(ws, g, opt);
    uint64_t stored = 0, evaluated = 0;
    int rank = 0;
    for (auto _ : state) {
        distance::reset_enumerated(ws);
        rank = distance::gencw_packed(ws, bytebasis, packedbasis, g, d, opt, nullptr);
        stored += infsettv.ncw;
        evaluated += distance::enumerated(ws);
    }
    report(state, infsettv, stored, evaluated);
    state.counters["d"] = d;
    state.counters["last_weight"] = infsettv.wbound;
    state.counters["rank"] = rank;
    bytebasis = records::free_code_matrix(bytebasis);
    linalg::free_packed_basis(packedbasis);
    g = records::free_code_matrix(g);
}

void BM_allcw(benchmark::State& state) {
    const int q = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1)), k = static_cast<int>(state.range(2));
    const distance::Options opt = use_field(q);
    distance::Workspace ws;
    const records::CodeRecord& infsettv = ws.lin.infsettv;
    records::CodeMatrix g = random_code(q, k, n, 1000u + static_cast<unsigned>(n));
    distance::allcw(ws, g, opt);  // the store's first allocation is not timed
    uint64_t stored = 0, evaluated = 0;
    for (auto _ : state) {
        distance::reset_enumerated(ws);
        distance::allcw(ws, g, opt);
        stored += infsettv.ncw;
        evaluated += distance::enumerated(ws);
    }
    report(state, infsettv, stored, evaluated);
    g = records::free_code_matrix(g);
}

}  // namespace

BENCHMARK(BM_gencw_packed)
    ->Args({2, 40, 20})
    ->Args({2, 64, 32})
    ->Args({3, 30, 15})
    ->Args({4, 24, 12})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_allcw)->Args({2, 40, 20})->Args({3, 30, 15})->Args({4, 24, 12})->Unit(benchmark::kMillisecond);
