// Memory and time of the canonical form for matrices with huge groups: rows
// of ones 1 x n (group n!), identities n x n (group n!) and identities joined
// by a row of ones, which go to the search whole and follow a path of n
// levels (group n!).
//
// Every case runs in a child process of its own, so that its peak memory is
// its own: the child builds the matrix, notes its resident memory, resets
// the peak, canonises, and reports the time, the peak above the matrix
// ("canon_MB": what the canoniser took), the matrix itself ("input_MB", one
// byte an entry) and whether the group order is exactly n! ("order_ok":
// number of digits, and residues modulo 2^64 and a prime).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "canon/group_order.h"
#include "canon/search.h"
#include "records/code_matrix.h"

namespace {

enum class Shape { ones_row, identity, joined_identity };

// Resident and peak resident memory of this process, in kB.
long status_kb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    const std::size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, key, len) == 0) kb = std::strtol(line + len, nullptr, 10);
    std::fclose(f);
    return kb;
}

// The peak from here on: writing 5 to clear_refs resets VmHWM to VmRSS.
void reset_peak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return;
    std::fputs("5", f);
    std::fclose(f);
}

// Whether text is n! written out: its number of digits and its residues.
bool is_factorial(const char* text, int n) {
    const double log10 = std::lgamma(static_cast<double>(n) + 1) / std::log(10.0);
    const std::size_t digits = static_cast<std::size_t>(std::floor(log10)) + 1;
    if (std::strlen(text) != digits) return false;
    const uint64_t prime = 1000000007;
    uint64_t wrap = 1, mod = 1;
    for (int i = 2; i <= n; ++i) {
        wrap *= static_cast<uint64_t>(i);
        mod = mod * static_cast<uint64_t>(i) % prime;
    }
    uint64_t w = 0, r = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        w = w * 10 + d;
        r = (r * 10 + d) % prime;
    }
    return w == wrap && r == mod;
}

struct Report {
    double seconds = 0;
    double canon_mb = 0;
    double input_mb = 0;
    int order_ok = 0;
};

Report canonise_in_child(Shape shape, int n) {
    int fds[2];
    Report rep;
    if (pipe(fds) != 0) return rep;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long before = status_kb("VmRSS:");
        const int m = shape == Shape::ones_row ? 1 : shape == Shape::identity ? n : n + 1;
        records::CodeMatrix a = records::make_code_matrix(records::CodeMatrix{}, m, n, 2);
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j)
                a.a[i][j] = shape == Shape::ones_row || i == j || (shape == Shape::joined_identity && i == m) ? 1 : 0;
        const long with_input = status_kb("VmRSS:");
        reset_peak();
        const auto t0 = std::chrono::steady_clock::now();
        {
            canon::Canoniser c;
            const canon::CanonResult r = canon::canonise(c, a, nullptr);
            rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            rep.order_ok = r.status == 0 && is_factorial(r.order_text, n) ? 1 : 0;
            rep.canon_mb = static_cast<double>(status_kb("VmHWM:") - with_input) / 1024.0;
        }
        rep.input_mb = static_cast<double>(with_input - before) / 1024.0;
        const ssize_t w = write(fds[1], &rep, sizeof rep);
        _exit(w == static_cast<ssize_t>(sizeof rep) ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &rep, sizeof rep) != static_cast<ssize_t>(sizeof rep)) rep = Report{};
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return rep;
}

void run(benchmark::State& state, Shape shape) {
    const int n = static_cast<int>(state.range(0));
    Report rep;
    for (auto _ : state) {
        rep = canonise_in_child(shape, n);
        state.SetIterationTime(rep.seconds);
    }
    state.counters["canon_MB"] = rep.canon_mb;
    state.counters["input_MB"] = rep.input_mb;
    state.counters["order_ok"] = rep.order_ok;
    if (rep.order_ok != 1) state.SkipWithError("the group order is not n!");
}

void BM_OnesRow(benchmark::State& state) { run(state, Shape::ones_row); }
void BM_Identity(benchmark::State& state) { run(state, Shape::identity); }
void BM_JoinedIdentity(benchmark::State& state) { run(state, Shape::joined_identity); }

}  // namespace

BENCHMARK(BM_OnesRow)->Arg(20000)->Arg(40000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Identity)->Arg(5000)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_JoinedIdentity)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
