#include "console/cluster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifdef EQ_HAVE_MPI
#include <mpi.h>
#endif

#include "records/code_matrix.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace console::cluster {

#ifndef EQ_HAVE_MPI

bool available() { return false; }
bool start(int*, char***) { return false; }
bool on() { return false; }
int32_t rank() { return 0; }
int32_t size() { return 1; }
bool quiet() { return false; }
void finish(int) {}
int32_t run(const Stages& stages, std::FILE* out, int32_t workers, store::Store&, int32_t* kept) {
    *kept = 0;
    return run_workers(stages, out, workers);
}
int32_t run_without_store(const Stages& stages, std::FILE* out, int32_t workers) {
    return run_workers(stages, out, workers);
}
Verdict ask(const store::Form&, int32_t) { return {}; }
Shared share(const int32_t*) { return {}; }
int32_t kept_so_far() { return 0; }
distance::StepSync search_sync() { return {}; }
bool pass_record(bool have, records::CodeMatrix&) { return have; }

#else

namespace {

// The job: set once by start().  MPI is started once per process and a
// process is one rank of one job, so what it says of the job (this rank, the
// number of ranks) and how the process leaves MPI belong to the process.
bool started = false;
int32_t me = 0, ranks = 1;
// How this process leaves: through finish() or a stop that every rank
// shares (the ranks leave MPI together), or otherwise (a failure of this
// rank alone, which ends the whole job).
bool leaving_together = false;

void at_exit() {
    int done = 0;
    MPI_Finalized(&done);
    if (done) return;
    if (leaving_together)
        MPI_Finalize();
    else
        MPI_Abort(MPI_COMM_WORLD, records::leaving_status() != 0 ? records::leaving_status()
                                                                 : records::FATAL_EXIT_STATUS);
}

// Layout of a form as sent to its owner, in 32-bit words: the header, the
// column order (n), the row order (m), then the canonical matrix, m*n bits
// row by row, 32 to a word.
enum { F_NUM, F_FIELD, F_M, F_N, F_TRANSPOSED, F_HASH, F_HEADER };
// An answer to a holder: the header, then (not new) the order row, m+n.
enum { A_NEW, A_ORDINAL, A_COUNT, A_HEADER };
// What every rank learns of a round, summed over the ranks (each entry has
// one writer): in a run with a store, entries 0..P-1 say which records are
// new (written by their owners); in a run without, entries P.. hold, by
// holder, whether it has a record in the round and the SHARED_WORDS numbers
// of that record (written by the holder); the last entry says that rank 0
// could not write the output file.
constexpr size_t HOLDER_WORDS = 1 + SHARED_WORDS;

// One run across the job.
struct Run {
    std::FILE* out = nullptr;  // rank 0: the output file
    int64_t outend = -1;       // rank 0: offset after the last whole record in it
    bool outfailed = false;    // rank 0: a write to it failed; nothing more is written
    int32_t workers = 1;       // the most workers of any rank
    // Once a failed write is known to every rank, the records after this
    // one are not read (0: read to the end).  Every rank learns of it in the
    // same round and derives the same number, far enough ahead of what any
    // rank has read.
    std::atomic<int32_t> stopat{0};
    std::FILE* local = nullptr;
    char* localbuf = nullptr;
    size_t locallen = 0;
    store::Store* store = nullptr;  // null: the run asks no store
    int32_t readnum = 0;  // number of the record being read (every record of the input)
    int32_t rounds = 0;   // rounds taken part in
    int32_t kept = 0;     // new classes of the whole run so far
    // Number of each kept code by the ordinal its form has in this rank's
    // hash files (index 0 unused).
    std::vector<int32_t> globalord{0};
    // Scratch of the rounds, reused.
    std::vector<int32_t> send, recv, flags, ordinals, verdicts, answer, shared;
    std::vector<int> scount, rcount, sdispl, rdispl, lengths, offsets;
    std::vector<char> bytes;
    std::vector<std::vector<int32_t>> rows;  // by sender: the order row of the kept code it equals
    records::CodeMatrix orig;
    // The worker thread reading a record now (one reads at a time), so that
    // a fatal check can tell a record that cannot be read from a failure of
    // this rank's own.
    std::atomic<std::thread::id> reader{};
};

// The run the ranks take part in now.  The ranks go through one run at a
// time, round by round, so the job's run is the process's; the runs' stages
// ask and share through it (ask, share, kept_so_far).
Run* active = nullptr;

// Owner of a canonical form: a hash of what equal forms share, their
// field, sizes, transposition and canonical bits (not the orders, which
// belong to the record).
int32_t owner(const int32_t* form, size_t words) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](int32_t w) { h = (h ^ static_cast<uint32_t>(w)) * 1099511628211ull; };
    for (size_t i = F_FIELD; i <= F_TRANSPOSED; ++i) mix(form[i]);
    for (size_t i = F_HEADER + static_cast<size_t>(form[F_M]) + static_cast<size_t>(form[F_N]); i < words; ++i)
        mix(form[i]);
    h ^= h >> 29;
    return static_cast<int32_t>(h % static_cast<uint64_t>(ranks));
}

void exchange(Run& r, std::vector<int32_t>& send, std::vector<int32_t>& recv) {
    MPI_Alltoall(r.scount.data(), 1, MPI_INT, r.rcount.data(), 1, MPI_INT, MPI_COMM_WORLD);
    int total = 0, sent = 0;
    for (int32_t s = 0; s < ranks; ++s) {
        r.rdispl[s] = total;
        total += r.rcount[s];
        r.sdispl[s] = sent;
        sent += r.scount[s];
    }
    recv.resize(static_cast<size_t>(total) + 1);
    if (send.empty()) send.resize(1);
    MPI_Alltoallv(send.data(), r.scount.data(), r.sdispl.data(), MPI_INT, recv.data(), r.rcount.data(),
                  r.rdispl.data(), MPI_INT, MPI_COMM_WORLD);
}

// The part of a round that asks the store: the form to its owner, and the
// owners ask their stores in input order.  The verdicts wait in r.verdicts
// and r.rows for the answers.
void ask_owners(Run& r, const store::Form* form, int32_t num) {
    for (int32_t s = 0; s < ranks; ++s) r.scount[s] = 0;
    r.send.clear();
    if (form != nullptr) {
        const records::CodeMatrix& mat = *form->mat;
        const int32_t m = mat.m, n = mat.n;
        r.send.assign(F_HEADER, 0);
        r.send[F_NUM] = num;
        r.send[F_FIELD] = form->field;
        r.send[F_M] = m;
        r.send[F_N] = n;
        r.send[F_TRANSPOSED] = form->transposed;
        r.send[F_HASH] = static_cast<int32_t>(form->canhash);
        for (int32_t j = 1; j <= n; ++j) r.send.push_back(form->colorder[j]);
        for (int32_t i = 1; i <= m; ++i) r.send.push_back(form->roworder[i]);
        const size_t bits = F_HEADER + static_cast<size_t>(m) + static_cast<size_t>(n);
        r.send.resize(bits + (static_cast<size_t>(m) * static_cast<size_t>(n) + 31) / 32, 0);
        size_t b = 0;
        for (int32_t i = 1; i <= m; ++i) {
            const uint8_t* row = mat.a[form->roworder[i]];
            for (int32_t j = 1; j <= n; ++j, ++b)
                if (row[form->colorder[j]] == 1) r.send[bits + b / 32] |= static_cast<int32_t>(1u << (b % 32));
        }
        r.scount[owner(r.send.data(), r.send.size())] = static_cast<int>(r.send.size());
    }
    exchange(r, r.send, r.recv);

    // The owner asks its store, senders in rank order (input order).
    r.verdicts.assign(static_cast<size_t>(ranks) * 2, 0);
    std::vector<std::vector<int32_t>>& rows = r.rows;
    for (int32_t s = 0; s < ranks; ++s) {
        rows[static_cast<size_t>(s)].clear();
        if (r.rcount[s] == 0) continue;
        const int32_t* f = r.recv.data() + r.rdispl[s];
        const int32_t m = f[F_M], n = f[F_N];
        const int32_t* colorder = f + F_HEADER - 1;  // [1..n]
        const int32_t* roworder = f + F_HEADER + n - 1;  // [1..m]
        const int32_t* bits = f + F_HEADER + n + m;
        r.orig = records::make_code_matrix(r.orig, m, n, 2);
        size_t b = 0;
        for (int32_t i = 1; i <= m; ++i)
            for (int32_t j = 1; j <= n; ++j, ++b)
                r.orig.a[roworder[i]][colorder[j]] =
                    static_cast<uint8_t>((static_cast<uint32_t>(bits[b / 32]) >> (b % 32)) & 1u);
        store::Form g;
        g.mat = &r.orig;
        g.colorder = colorder;
        g.roworder = roworder;
        g.canhash = static_cast<uint32_t>(f[F_HASH]);
        g.transposed = f[F_TRANSPOSED];
        g.field = f[F_FIELD];
        const store::Answer a = store::query(*r.store, g);
        r.verdicts[2 * static_cast<size_t>(s)] = a.isnew;
        r.verdicts[2 * static_cast<size_t>(s) + 1] = a.ordinal;
        if (a.isnew)
            r.flags[s] = 1;
        else
            rows[static_cast<size_t>(s)].assign(a.stored + 1, a.stored + 1 + m + n);
    }
}

// The rest of a round that asks the store, once every rank knows which
// records are new: the numbers of the kept codes, and the answers to the
// holders.
void answer_holders(Run& r) {
    std::vector<std::vector<int32_t>>& rows = r.rows;
    for (int32_t s = 0; s < ranks; ++s) r.ordinals[s] = r.flags[s] != 0 ? ++r.kept : 0;

    // The answers to the holders.
    r.send.clear();
    for (int32_t s = 0; s < ranks; ++s) {
        r.scount[s] = 0;
        if (r.rcount[s] == 0 || !r.verdicts[2 * static_cast<size_t>(s)]) continue;
        const size_t local = static_cast<size_t>(r.verdicts[2 * static_cast<size_t>(s) + 1]);
        if (r.globalord.size() <= local) r.globalord.resize(local + 1, 0);
        r.globalord[local] = r.ordinals[s];
    }
    for (int32_t s = 0; s < ranks; ++s) {
        if (r.rcount[s] == 0) continue;
        const size_t at = r.send.size();
        const int32_t isnew = r.verdicts[2 * static_cast<size_t>(s)];
        const size_t local = static_cast<size_t>(r.verdicts[2 * static_cast<size_t>(s) + 1]);
        records::check(!isnew && (local >= r.globalord.size() || r.globalord[local] == 0),
                       "stored form without the number of its kept code");
        r.send.push_back(isnew);
        r.send.push_back(isnew ? r.ordinals[s] : r.globalord[local]);
        const std::vector<int32_t>& row = rows[static_cast<size_t>(s)];
        r.send.push_back(static_cast<int32_t>(row.size()));
        r.send.insert(r.send.end(), row.begin(), row.end());
        r.scount[s] = static_cast<int>(r.send.size() - at);
    }
    exchange(r, r.send, r.answer);
}

// Once every rank knows that the output file failed (in the same round):
// the last record to read.  A rank holds at most r.workers records, each
// waiting for a round of its own, so no rank has read beyond the records of
// the next r.workers rounds; every rank stops reading at the same record
// past them, and so takes part in the same rounds to the end.
void stop_on_failure(Run& r) {
    if (r.flags.back() == 0 || r.stopat.load() != 0) return;
    r.stopat = (r.rounds + r.workers + 2) * ranks;
}

// One round: the bytes written since the last round reach rank 0's file;
// `form` (null for none) goes to its owner, and the answer for it is left in
// r.answer; `mine` (null for none) goes to every rank, and the numbers of
// the round's records are left in r.shared.
void round(Run& r, const store::Form* form, int32_t num, const int32_t* mine) {
    ++r.rounds;
    // The reports of the last round, in rank order, which is input order.
    std::fflush(r.local);
    const int len = static_cast<int>(std::ftell(r.local));
    MPI_Gather(&len, 1, MPI_INT, r.lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int all = 0;
    if (me == 0)
        for (int32_t s = 0; s < ranks; ++s) {
            r.offsets[s] = all;
            all += r.lengths[s];
        }
    r.bytes.resize(static_cast<size_t>(all) + 1);
    MPI_Gatherv(r.localbuf, len, MPI_CHAR, r.bytes.data(), r.lengths.data(), r.offsets.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    std::fseek(r.local, 0, SEEK_SET);
    // Whole records of the round, flushed at once: the file ends between two
    // records whenever the job is stopped.
    if (me == 0 && !r.outfailed && all > 0 && !write_whole(r.out, r.bytes.data(), static_cast<size_t>(all), &r.outend))
        r.outfailed = true;

    // This rank's part of what every rank learns of the round: with a store
    // which records are new, without one what each record tells; and
    // whether the output file failed.
    std::fill(r.flags.begin(), r.flags.end(), 0);
    if (me == 0 && r.outfailed) r.flags.back() = 1;
    if (r.store != nullptr) {
        ask_owners(r, form, num);
        MPI_Allreduce(MPI_IN_PLACE, r.flags.data(), static_cast<int>(r.flags.size()), MPI_INT, MPI_SUM,
                      MPI_COMM_WORLD);
        stop_on_failure(r);
        answer_holders(r);
        return;
    }
    if (mine != nullptr) {
        int32_t* holder = r.flags.data() + ranks + HOLDER_WORDS * static_cast<size_t>(me);
        holder[0] = 1;
        for (size_t w = 0; w < SHARED_WORDS; ++w) holder[1 + w] = mine[w];
    }
    MPI_Allreduce(MPI_IN_PLACE, r.flags.data(), static_cast<int>(r.flags.size()), MPI_INT, MPI_SUM,
                  MPI_COMM_WORLD);
    stop_on_failure(r);
    r.shared.clear();
    for (int32_t s = 0; s < ranks; ++s) {
        const int32_t* holder = r.flags.data() + ranks + HOLDER_WORDS * static_cast<size_t>(s);
        if (holder[0] != 0) r.shared.insert(r.shared.end(), holder + 1, holder + HOLDER_WORDS);
    }
}

// Takes part in the rounds until the records 1..last and the bytes written
// for them have gone through: ceil(last/P) rounds of records and one that
// only carries the last bytes.
void finish_rounds(Run& r, int32_t last) {
    const int32_t needed = (last + ranks - 1) / ranks + 1;
    while (r.rounds < needed) round(r, nullptr, 0, nullptr);
}

}  // namespace

bool available() { return true; }

bool start(int* argc, char*** argv) {
    int provided = 0;
    if (MPI_Init_thread(argc, argv, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
        std::fprintf(stderr, "equivalence: MPI cannot be started; run the program under mpirun\n");
        return false;
    }
    std::atexit(at_exit);
    if (provided < MPI_THREAD_SERIALIZED) {
        std::fprintf(stderr, "equivalence: this MPI library does not let the workers of a rank take turns at MPI"
                             " calls; run with an MPI that offers MPI_THREAD_SERIALIZED\n");
        return false;
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &me);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    started = true;
    if (me != 0) {
        std::fflush(stdout);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) return false;
    }
    return true;
}

bool on() { return started; }
int32_t rank() { return me; }
int32_t size() { return ranks; }
bool quiet() { return started && me != 0; }

void finish(int status) {
    if (!started) return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (status == 0) {
        leaving_together = true;
        MPI_Finalize();
    } else {
        MPI_Abort(MPI_COMM_WORLD, status);
    }
}

namespace {

// run() and run_without_store(): `s` null for a run that asks no store.
int32_t run_rounds(const Stages& stages, std::FILE* out, int32_t workers, store::Store* s, int32_t* kept) {
    Run r;
    r.out = out;
    r.store = s;
    r.local = open_memstream(&r.localbuf, &r.locallen);
    records::check(r.local == nullptr, "open_memstream()==NULL");
    for (auto* v : {&r.scount, &r.rcount, &r.sdispl, &r.rdispl, &r.lengths, &r.offsets})
        v->assign(static_cast<size_t>(ranks), 0);
    r.flags.assign(static_cast<size_t>(ranks) * (1 + HOLDER_WORDS) + 1, 0);
    if (me == 0 && !flushed_end(out, &r.outend)) r.outfailed = true;
    r.workers = std::max(workers, 1);
    MPI_Allreduce(MPI_IN_PLACE, &r.workers, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    r.ordinals.assign(static_cast<size_t>(ranks), 0);
    r.rows.resize(static_cast<size_t>(ranks));
    active = &r;

    Stages st = stages;
    // Every record is read (so every rank meets a bad one at the same
    // place); the rank keeps its share.
    st.read = [&](Slot& slot) {
        for (;;) {
            slot.num = ++r.readnum;
            const int32_t last = r.stopat.load();
            if (last != 0 && slot.num > last) return false;
            r.reader = std::this_thread::get_id();
            const bool got = stages.read(slot);
            r.reader = std::thread::id{};
            if (!got) return false;
            if ((slot.num - 1) % ranks == me) return true;
        }
    };
    st.commit_after_write = true;
    st.stop = [&] {
        if (r.reader.load() != std::this_thread::get_id()) return;  // this rank's own failure: the exit ends the job
        // A record that cannot be read: every rank stops at it.  The records
        // before it reach the file first; rank 0 then says what is wrong.
        // The ranks leave MPI together at exit, after the handlers that
        // remove their hash files (registered later, so run first), and only
        // once rank 0, the last to get there, has printed its lines.
        finish_rounds(r, r.readnum - 1);
        leaving_together = true;
        if (me != 0) std::exit(records::FATAL_EXIT_STATUS);
    };
    run_workers(st, r.local, workers);
    const int32_t total = r.readnum - 1;
    finish_rounds(r, total);
    std::fclose(r.local);
    std::free(r.localbuf);
    r.orig = records::free_code_matrix(r.orig);
    active = nullptr;
    *kept = r.kept;
    return total;
}

}  // namespace

int32_t run(const Stages& stages, std::FILE* out, int32_t workers, store::Store& s, int32_t* kept) {
    return run_rounds(stages, out, workers, &s, kept);
}

int32_t run_without_store(const Stages& stages, std::FILE* out, int32_t workers) {
    int32_t kept = 0;
    return run_rounds(stages, out, workers, nullptr, &kept);
}

Verdict ask(const store::Form& form, int32_t num) {
    Run& r = *active;
    records::check(r.store == nullptr, "store query in a run without store");
    round(r, &form, num, nullptr);
    Verdict v;
    v.isnew = r.answer[A_NEW];
    v.ordinal = r.answer[A_ORDINAL];
    v.stored = r.answer.data() + A_HEADER - 1;  // [1..m+n]
    return v;
}

Shared share(const int32_t* mine) {
    Run& r = *active;
    records::check(r.store != nullptr, "numbers shared in a run with a store");
    round(r, nullptr, 0, mine);
    Shared sh;
    sh.count = static_cast<int32_t>(r.shared.size() / SHARED_WORDS);
    sh.mine = me;  // the round's records are those of ranks 0, 1, ..., in input order
    sh.values = r.shared.data();
    return sh;
}

int32_t kept_so_far() { return active != nullptr ? active->kept : 0; }

namespace {

// The least weight over the ranks, and whether any reached its lower bound
// (the stop as -1, so that one minimum gives both).
void combine_bounds(void*, int32_t& upper, bool& stop) {
    int32_t v[2] = {upper, stop ? -1 : 0};
    MPI_Allreduce(MPI_IN_PLACE, v, 2, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    upper = v[0];
    stop = v[1] < 0;
}

void agree_with_rank0(void*, int32_t& value) { MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD); }

// The word of least weight goes from the lowest rank that holds one to all.
void lightest_word(void*, std::vector<uint8_t>& word, int32_t weight) {
    struct {
        int weight;
        int rank;
    } mine{weight, me}, least{0, 0};
    MPI_Allreduce(&mine, &least, 1, MPI_2INT, MPI_MINLOC, MPI_COMM_WORLD);
    MPI_Bcast(word.data(), static_cast<int>(word.size()), MPI_BYTE, least.rank, MPI_COMM_WORLD);
}

void sum_counts(void*, uint64_t* values, int32_t count) {
    MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
}

}  // namespace

distance::StepSync search_sync() {
    distance::StepSync sync;
    if (!started) return sync;
    sync.rank = me;
    sync.ranks = ranks;
    sync.combine = combine_bounds;
    sync.agree = agree_with_rank0;
    sync.lightest = lightest_word;
    sync.sum = sum_counts;
    return sync;
}

bool pass_record(bool have, records::CodeMatrix& rec) {
    if (!started) return have;
    int32_t head[4] = {have ? 1 : 0, rec.m, rec.n, rec.q};
    MPI_Bcast(head, 4, MPI_INT, 0, MPI_COMM_WORLD);
    if (head[0] == 0) return false;
    const int32_t m = head[1], n = head[2], q = head[3];
    std::vector<uint8_t> rows(static_cast<size_t>(m) * static_cast<size_t>(n));
    if (me == 0)
        for (int32_t i = 1; i <= m; ++i) std::memcpy(&rows[static_cast<size_t>(i - 1) * n], rec.a[i] + 1, static_cast<size_t>(n));
    if (!rows.empty()) MPI_Bcast(rows.data(), static_cast<int>(rows.size()), MPI_BYTE, 0, MPI_COMM_WORLD);
    if (me != 0) {
        records::field(q);
        rec = records::make_code_matrix(rec, m, n, q);
        rec.k = m;
        for (int32_t i = 1; i <= m; ++i) std::memcpy(rec.a[i] + 1, &rows[static_cast<size_t>(i - 1) * n], static_cast<size_t>(n));
    }
    return true;
}

#endif

}  // namespace console::cluster
