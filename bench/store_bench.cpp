// Throughput of the store's query on a million random 12 x 24 forms with the
// default sizes (11 files of 30000 slots): first every form is new (append
// path), then the same forms are asked again (every one found stored).  The
// hash files are written under a temporary directory that is removed after.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "records/code_matrix.h"
#include "store/store.h"

namespace {

constexpr int ROWS = 12;
constexpr int COLS = 24;
constexpr int64_t FORMS = 1000000;

struct Forms {
    records::CodeMatrix mat;
    int32_t roworder[ROWS + 1];
    int32_t colorder[COLS + 1];
    store::Form form;
    uint64_t state = 0;

    Forms() {
        mat = records::make_code_matrix(mat, ROWS, COLS, 2);
        for (int i = 0; i <= ROWS; ++i) roworder[i] = i;
        for (int j = 0; j <= COLS; ++j) colorder[j] = j;
        form.mat = &mat;
        form.roworder = roworder;
        form.colorder = colorder;
    }
    uint64_t next() {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // The next random form of the sequence (rows of 24 random bits, a random
    // invariant hash); the same start state gives the same forms.
    void fill() {
        for (int i = 1; i <= ROWS; ++i) {
            uint64_t bits = next();
            for (int j = 1; j <= COLS; ++j, bits >>= 1) mat.a[i][j] = static_cast<uint8_t>(bits & 1);
        }
        form.canhash = static_cast<uint32_t>(next());
    }
};

std::string workdir;

// The benchmarks' store, opened with the default sizes in a temporary
// directory at the first call.
store::Store& setup_store() {
    static store::Store s;
    if (!workdir.empty()) return s;
    char pattern[] = "/tmp/eqbench_store_XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    workdir = pattern;
    const store::Sizes sizes = store::store_init(11, 30000);
    if (!store::store_open(s, sizes)) std::abort();
    std::atexit([] {
        store::store_close(setup_store());
        std::error_code ec;
        std::filesystem::remove_all(workdir, ec);
    });
    return s;
}

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A million new forms: every query appends.
void BM_IsNewAppend(benchmark::State& state) {
    store::Store& s = setup_store();
    static Forms forms;
    for (auto _ : state) {
        state.PauseTiming();
        store::store_reset(s);
        forms.state = 0x1234567ULL;
        state.ResumeTiming();
        for (int64_t t = 0; t < FORMS; ++t) {
            forms.fill();
            benchmark::DoNotOptimize(store::query(s, forms.form));
        }
    }
    state.SetItemsProcessed(state.iterations() * FORMS);
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_IsNewAppend)->Iterations(1)->Unit(benchmark::kSecond);

// The same million forms asked again: every query walks its chain and
// finds the form.

void BM_IsNewLookup(benchmark::State& state) {
    store::Store& s = setup_store();
    static Forms forms;
    store::store_reset(s);
    forms.state = 0x7654321ULL;
    for (int64_t t = 0; t < FORMS; ++t) {
        forms.fill();
        (void)store::query(s, forms.form);
    }
    for (auto _ : state) {
        forms.state = 0x7654321ULL;
        for (int64_t t = 0; t < FORMS; ++t) {
            forms.fill();
            benchmark::DoNotOptimize(store::query(s, forms.form));
        }
    }
    state.SetItemsProcessed(state.iterations() * FORMS);
    state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_IsNewLookup)->Iterations(1)->Unit(benchmark::kSecond);

// Generating the forms alone, to subtract from the figures above.
void BM_GenerateOnly(benchmark::State& state) {
    static Forms forms;
    for (auto _ : state) {
        forms.state = 0x1234567ULL;
        for (int64_t t = 0; t < FORMS; ++t) {
            forms.fill();
            benchmark::DoNotOptimize(forms.mat.a[1][1]);
        }
    }
    state.SetItemsProcessed(state.iterations() * FORMS);
}
BENCHMARK(BM_GenerateOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
