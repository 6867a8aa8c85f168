// Time from a generator matrix to its finished canonical form, the way the
// classification of codes treats each code: field tables made current,
// packed and class mode (with column colours) for q <= 4, the whole-code
// enumeration or the weight-by-weight reduction chosen by the size of q^k,
// then the canonical form.  The codes are fixed random systematic codes
// [I | R] (fixed seeds, so every run sees the same codes), each timed with
// the reduction respecting the real automorphisms (real=1) and without
// (real=0).  The counters reduce_ms and canon_ms split the time of one
// iteration between the reduction and the canonical form; rows, cols and
// transposed describe the 0/1 matrix handed to the canonical form, autord
// and canhash its result (to compare two builds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "canon/search.h"
#include "invariants/canon_input.h"
#include "invariants/code_context.h"
#include "invariants/code_setup.h"
#include "invariants/engine.h"
#include "invariants/reduction.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"

namespace {

struct CodeCase {
    const char* name;
    int32_t q, n, k;
    uint32_t seed;
};

constexpr CodeCase cases[] = {
    {"GF2_24_12", 2, 24, 12, 2401},  {"GF2_32_16", 2, 32, 16, 3201}, {"GF2_48_24", 2, 48, 24, 4801},
    {"GF3_20_10", 3, 20, 10, 2001},  {"GF4_16_8", 4, 16, 8, 1601},   {"GF5_12_6", 5, 12, 6, 1205},
    {"GF7_12_6", 7, 12, 6, 1207},    {"GF8_12_6", 8, 12, 6, 1208},
};

// The systematic generator matrix [I | R] with R uniform over GF(q).
records::CodeMatrix make_code(const CodeCase& c) {
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int> elem(0, c.q - 1);
    records::CodeMatrix rec;
    rec = records::make_code_matrix(rec, c.k, c.n, c.q);
    rec.k = rec.m = c.k;
    for (int32_t i = 1; i <= c.k; ++i) {
        for (int32_t j = 1; j <= c.k; ++j) rec.a[i][j] = i == j ? 1 : 0;
        for (int32_t j = c.k + 1; j <= c.n; ++j) rec.a[i][j] = static_cast<uint8_t>(elem(rng));
    }
    return rec;
}

// The reduction step of the classification run (item 1) for one code, into
// `ctx`, on the benchmark's engine.
void reduce(invariants::Engine& engine, invariants::CodeContext& ctx, const records::CodeMatrix& rec, int32_t real) {
    const invariants::CodeSetup setup{real, true, invariants::CLASSIFY_RULE};
    invariants::begin_code(ctx, rec);
    invariants::set_up_code(ctx, setup);
    if (invariants::reduce_by_distance(rec, setup.rule))
        invariants::reduce_bydistance(ctx, engine.dist, engine.reduction, engine.columns.get());
    else
        invariants::reduce_fromall(ctx, engine.dist, engine.columns.get());
}

void BM_code_to_form(benchmark::State& state, CodeCase c, int32_t real) {
    records::field(c.q);
    records::CodeMatrix rec = make_code(c);
    using clock = std::chrono::steady_clock;
    double reducesec = 0.0, canonsec = 0.0;
    bool first = true;
    uint32_t firsthash = 0;
    canon::CanonResult r;
    invariants::CodeContext ctx;
    invariants::Engine engine;
    for (auto _ : state) {
        const auto t0 = clock::now();
        reduce(engine, ctx, rec, real);
        const auto t1 = clock::now();
        r = invariants::canonise_input(ctx, engine.canon);
        const auto t2 = clock::now();
        reducesec += std::chrono::duration<double>(t1 - t0).count();
        canonsec += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(r.hash);
        // The same code must give the same form every time: work records
        // carried over from the previous iteration must not change it.
        if (first) {
            firsthash = r.hash;
            first = false;
        } else if (r.hash != firsthash) {
            state.SkipWithError("canonical form changed between iterations");
            break;
        }
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["reduce_ms"] = 1000.0 * reducesec / iters;
    state.counters["canon_ms"] = 1000.0 * canonsec / iters;
    state.counters["autord"] = static_cast<double>(r.order);
    state.counters["rows"] = ctx.canmat.m;
    state.counters["cols"] = ctx.canmat.n;
    state.counters["transposed"] = ctx.transposed;
    state.counters["canhash"] = static_cast<double>(r.hash);
    rec = records::free_code_matrix(rec);
}

const bool registered = [] {
    for (const CodeCase& c : cases)
        for (int32_t real : {1, 0}) {
            const std::string name = std::string("code_to_form/") + c.name + "/real" + std::to_string(real);
            benchmark::RegisterBenchmark(name.c_str(), BM_code_to_form, c, real)
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

}  // namespace
