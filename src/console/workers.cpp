#include "console/workers.h"

#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define EQ_HAVE_FPURGE 1
#else
#define EQ_HAVE_FPURGE 0
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/interrupt.h"
#include "invariants/engine.h"
#include "records/fatal.h"

namespace console {

namespace {

// The threads that work beside the calling thread, and the engines of all
// workers (engine 0 for the calling thread, engine i for pool thread i).
// Both live as long as the process, so a worker's engine, whose storage
// grows to the largest code it met, is made once and reused by every later
// run.  A thread is made when a job first needs it, and each sleeps on a
// condition of its own, so that a job that uses few of many threads wakes
// only those.  The pool is never destroyed: at exit its threads may still
// wait on it.  It is the process's because its threads are: one console or
// command line starts one run at a time.
struct Pool {
    struct Seat {
        std::thread thread;
        std::condition_variable wake;
        int64_t seen = 0;  // the last job this thread took part in
    };
    std::mutex mu;
    std::condition_variable done;
    std::vector<std::unique_ptr<Seat>> seats;
    const std::function<void(int32_t)>* job = nullptr;
    std::vector<std::unique_ptr<invariants::Engine>> engines;  // guarded by mu
    int32_t wanted = 0;     // threads that take part in the current job
    int32_t most = 0;       // threads the current job may have
    int64_t generation = 0; // counts the jobs started
    int32_t running = 0;    // threads still in the current job

    void loop(int32_t index, Seat& seat) {
        for (;;) {
            const std::function<void(int32_t)>* j = nullptr;
            {
                std::unique_lock<std::mutex> lk(mu);
                seat.wake.wait(lk, [&] { return generation != seat.seen && index < wanted; });
                seat.seen = generation;
                j = job;
            }
            (*j)(index + 1);
            std::lock_guard<std::mutex> lk(mu);
            if (--running == 0) done.notify_all();
        }
    }

    // With mu held: thread number `wanted` joins the current job.
    void seat_one() {
        const int32_t index = wanted;
        if (static_cast<int32_t>(seats.size()) == index) {
            seats.push_back(std::make_unique<Seat>());
            Seat* seat = seats.back().get();
            seat->thread = std::thread([this, index, seat] { loop(index, *seat); });
        }
        ++wanted;
        ++running;
        seats[static_cast<size_t>(index)]->wake.notify_one();
    }

    // Runs `fn` on `first` pool threads and on the calling thread, and on
    // up to `extra` pool threads in all as more() asks for them; returns
    // when all have finished.
    void run(int32_t first, int32_t extra, const std::function<void(int32_t)>& fn) {
        {
            std::lock_guard<std::mutex> lk(mu);
            job = &fn;
            wanted = 0;
            most = extra;
            running = 0;
            ++generation;
            while (wanted < first) seat_one();
        }
        fn(0);
        std::unique_lock<std::mutex> lk(mu);
        done.wait(lk, [&] { return running == 0; });
        job = nullptr;
        wanted = 0;
    }

    // The engine of worker `index`, made when first asked for.
    invariants::Engine& engine(int32_t index) {
        std::lock_guard<std::mutex> lk(mu);
        if (engines.size() <= static_cast<size_t>(index)) engines.resize(static_cast<size_t>(index) + 1);
        auto& e = engines[static_cast<size_t>(index)];
        if (!e) e = std::make_unique<invariants::Engine>();
        return *e;
    }

    // From a thread of the current job: one more thread joins it, unless it
    // has all it may have.
    void more() {
        std::lock_guard<std::mutex> lk(mu);
        if (wanted < most) seat_one();
    }
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// When the records gathered for the output are handed to the file: at this
// many bytes, or this many wall-clock milliseconds after the last hand-over
// (by the worker that adds a record, or, when no record comes, say while
// the input waits on a pipe, by the run's timer).
constexpr size_t CHUNK_BYTES = size_t{1} << 20;
constexpr int64_t CHUNK_MS = 2000;

// How long a worker waits for its turn before it lets a worker without a
// permit use its core: a wait of this order costs less than waking (or
// starting) another worker, whose workspaces are cold; it outlasts the time
// slice a busy machine's scheduler gives another program, so that a worker
// held up by that keeps its permit; and a record that holds up the order
// longer than this is a long one.
constexpr std::chrono::microseconds PERMIT_WAIT{5000};

// The order of one run: which record is next to be read, committed and
// written, and the output gathered so far.
struct Order {
    std::mutex readmu;          // held by the worker that reads
    int32_t readcount = 0;      // records read (guarded by readmu)
    bool ended = false;         // the input has ended (guarded by readmu)
    std::atomic<bool> stopping{false};  // no new records: a fatal check or a failed write

    // Records 1..committed are committed, records 1..written are in the
    // output (both guarded by mu).  A worker waits for its turn on the
    // condition of its record: records in flight lie in written+1 ..
    // written+workers, so their numbers modulo `workers` differ, and moving
    // a counter to N wakes the holder of record N+1 alone.
    std::mutex mu;
    int32_t committed = 0;
    int32_t written = 0;
    int32_t workers = 1;
    std::unique_ptr<std::condition_variable[]> turn;
    // Workers that may read and compute at once (guarded by mu): one per
    // core.  A worker keeps its permit from record to record and gives it
    // up only when it has waited for a turn for a while (PERMIT_WAIT), so
    // that another worker keeps the core busy while a long record holds
    // up the order; the workers without a permit sleep on `idle`.  So with
    // more workers than cores, the few that hold the permits go on from
    // record to record as they would alone, instead of every worker taking
    // records in turn and waking for each.  Workers beyond the first
    // `permits` start only when a permit is handed over and no started
    // worker sleeps on `idle`.
    int32_t permits = 1;
    bool spare = false;    // more workers than permits
    int32_t started = 1;   // workers started
    int32_t idlers = 0;    // workers waiting for a permit
    std::condition_variable idle;

    // The output (guarded by outmu): whole records not yet handed to `out`.
    std::mutex outmu;
    std::FILE* out = nullptr;
    std::vector<char> chunk;
    int64_t handed = 0;   // wall-clock milliseconds of the last hand-over
    int64_t end = -1;     // offset of `out` after the last whole record, -1 unknown
    bool failed = false;  // a write to `out` failed: nothing more is written
    bool through = false; // every record is handed over at once
    bool finished = false;  // the workers are done: the timer ends
    std::condition_variable timer;  // wakes the timer when records are gathered again

    const Stages* stages = nullptr;
    std::mutex endmu;  // the end stages, one at a time

    // The record each worker thread holds (none: no entry, or 0), for a
    // fatal check on that thread (guarded by heldmu).
    std::mutex heldmu;
    std::vector<std::pair<std::thread::id, int32_t>> held;
    void hold(int32_t num) {
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard<std::mutex> lk(heldmu);
        for (auto& h : held)
            if (h.first == me) {
                h.second = num;
                return;
            }
        held.emplace_back(me, num);
    }
    int32_t holding() {
        const std::thread::id me = std::this_thread::get_id();
        std::lock_guard<std::mutex> lk(heldmu);
        for (const auto& h : held)
            if (h.first == me) return h.second;
        return 0;
    }

    std::condition_variable& turn_of(int32_t num) { return turn[static_cast<size_t>(num % workers)]; }

    // Waits until `counter` (committed or written) has reached num - 1;
    // a worker that waits long gives up its permit (`*held`).
    void wait_turn(const int32_t& counter, int32_t num, bool* held = nullptr) {
        std::unique_lock<std::mutex> lk(mu);
        const auto ready = [&] { return counter >= num - 1; };
        if (ready()) return;
        if (held != nullptr && *held && spare) {
            if (turn_of(num).wait_for(lk, PERMIT_WAIT, ready)) return;
            *held = false;
            ++permits;
            const bool start = idlers == 0 && started < workers;
            if (start) ++started;
            lk.unlock();
            if (start)
                pool().more();
            else
                idle.notify_one();
            lk.lock();
        }
        turn_of(num).wait(lk, ready);
    }
    // Takes a permit, waiting for one if need be.
    void take_permit() {
        std::unique_lock<std::mutex> lk(mu);
        if (permits == 0) {
            ++idlers;
            idle.wait(lk, [&] { return permits > 0; });
            --idlers;
        }
        --permits;
    }
    void give_permit() {
        {
            std::lock_guard<std::mutex> lk(mu);
            ++permits;
        }
        idle.notify_one();
    }
    // Moves `counter` to `num` and wakes the holder of record num + 1.
    void advance(int32_t& counter, int32_t num) {
        {
            std::lock_guard<std::mutex> lk(mu);
            counter = num;
        }
        turn_of(num + 1).notify_one();
    }

    // With outmu held: hands the gathered records to the file.  A failed
    // write stops the run.
    void hand_over() {
        if (failed) return;
        if (!write_whole(out, chunk.data(), chunk.size(), &end)) {
            failed = true;
            stopping = true;
        }
        chunk.clear();
        handed = wall_clock_ms();
    }
    // Adds the bytes of one record, in input order.
    void add(const char* bytes, size_t len) {
        std::unique_lock<std::mutex> lk(outmu);
        if (failed) return;
        const bool first = chunk.empty();
        chunk.insert(chunk.end(), bytes, bytes + len);
        if (through || chunk.size() >= CHUNK_BYTES || wall_clock_ms() - handed >= CHUNK_MS) {
            hand_over();
        } else if (first) {
            lk.unlock();
            timer.notify_one();
        }
    }
    // The run's timer, on a thread of its own: hands over the records that
    // have waited CHUNK_MS since the last hand-over.  It sleeps while
    // nothing is gathered.
    void time_hand_overs() {
        std::unique_lock<std::mutex> lk(outmu);
        while (!finished) {
            if (chunk.empty()) {
                timer.wait(lk);
                continue;
            }
            const int64_t wait = handed + CHUNK_MS - wall_clock_ms();
            if (wait <= 0)
                hand_over();
            else
                timer.wait_for(lk, std::chrono::milliseconds(wait));
        }
    }
    void hand_over_now() {
        std::lock_guard<std::mutex> lk(outmu);
        hand_over();
    }
};

// Before a fatal check in a worker: no new records are taken, and the check
// waits until every record before its own is in the output, then hands the
// output to the file, so that the file ends where a single worker's would.
// A second failing worker with a later record waits here for ever while the
// first ends the program.  A check outside a record hands over what is
// gathered.
void before_fatal(void* context) {
    Order* o = static_cast<Order*>(context);
    const int32_t inflight = o->holding();
    o->stopping = true;
    if (inflight != 0) o->wait_turn(o->written, inflight);
    o->hand_over_now();
    if (inflight != 0 && o->stages->stop) o->stages->stop();
}

void work(const Stages& st, Order& o, int32_t index) {
    Slot slot;
    slot.engine = &pool().engine(index);
    if (st.begin) st.begin(*slot.engine);
    char* buf = nullptr;
    size_t len = 0;
    slot.out = open_memstream(&buf, &len);
    records::check(slot.out == nullptr, "open_memstream()==NULL");
    bool held = false;  // this worker holds a permit
    for (;;) {
        if (!held) o.take_permit();
        held = true;
        int32_t num = 0;
        {
            std::lock_guard<std::mutex> rl(o.readmu);
            if (o.ended || o.stopping || interrupted() != 0) break;
            num = o.readcount + 1;
            o.hold(num);
            slot.num = num;
            if (!st.read(slot)) {
                o.ended = true;
                o.hold(0);
                break;
            }
            o.readcount = num;
        }
        slot.started = thread_clock_ms();
        if (st.compute) st.compute(slot);
        o.wait_turn(o.committed, num, &held);
        if (st.commit_after_write) o.wait_turn(o.written, num, &held);
        if (st.commit) st.commit(slot);
        o.advance(o.committed, num);
        if (st.report) st.report(slot);
        std::fflush(slot.out);
        const long size = std::ftell(slot.out);
        o.wait_turn(o.written, num, &held);
        if (size > 0) o.add(buf, static_cast<size_t>(size));
        std::fseek(slot.out, 0, SEEK_SET);
        o.advance(o.written, num);
        o.hold(0);
    }
    // The next worker without a permit takes this one, sees the end and
    // passes it on.
    if (held) o.give_permit();
    if (st.end) {
        std::lock_guard<std::mutex> lk(o.endmu);
        st.end(*slot.engine);
    }
    std::fclose(slot.out);
    std::free(buf);
    slot.rec = records::free_code_matrix(slot.rec);
    slot.work = records::free_code_matrix(slot.work);
    for (records::CodeMatrix& m : slot.spare) m = records::free_code_matrix(m);
}

}  // namespace

invariants::Engine& worker_engine(int32_t index) { return pool().engine(index); }

int32_t worker_count(int32_t jobs) {
    if (jobs > 0) return jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int32_t>(cores) : 1;
}

int32_t run_workers(const Stages& stages, std::FILE* out, int32_t workers) {
    Order order;
    order.out = out;
    order.stages = &stages;
    order.workers = workers > 1 ? workers : 1;
    order.turn = std::make_unique<std::condition_variable[]>(static_cast<size_t>(order.workers));
    order.permits = std::min(order.workers, worker_count(0));
    order.spare = order.workers > order.permits;
    order.through = stages.commit_after_write;
    order.handed = wall_clock_ms();
    // What the caller wrote before the run goes first; a stream that has
    // failed already takes no records.
    if (!flushed_end(out, &order.end)) {
        order.failed = true;
        order.stopping = true;
    }
    records::set_fatal_prelude(before_fatal, &order);
    std::thread timer;
    if (!order.through) timer = std::thread([&order] { order.time_hand_overs(); });
    if (order.workers == 1) {
        work(stages, order, 0);
    } else {
        const std::function<void(int32_t)> job = [&](int32_t index) { work(stages, order, index); };
        order.started = order.permits;
        pool().run(order.permits - 1, order.workers - 1, job);
    }
    if (timer.joinable()) {
        {
            std::lock_guard<std::mutex> lk(order.outmu);
            order.finished = true;
        }
        order.timer.notify_one();
        timer.join();
    }
    if (interrupted() != 0 && !order.ended) {
        // The run stopped before the end of the input: the records taken
        // are all written, and the file says where it ends.
        const std::string line = interruption_line(order.readcount);
        order.add(line.data(), line.size());
        mark_cut();
    }
    order.hand_over_now();
    records::set_fatal_prelude(nullptr, nullptr);
    return order.readcount;
}

bool flushed_end(std::FILE* out, int64_t* end) {
    *end = -1;
    if (std::fflush(out) != 0 || std::ferror(out)) return false;
    const int fd = fileno(out);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ftello(out);
        if (at >= 0) *end = static_cast<int64_t>(at);
    }
    return true;
}

bool write_whole(std::FILE* out, const char* bytes, size_t len, int64_t* end) {
    if (len > 0) (void)std::fwrite(bytes, 1, len, out);
    if (std::fflush(out) == 0 && !std::ferror(out)) {
        if (*end >= 0) *end += static_cast<int64_t>(len);
        return true;
    }
#if EQ_HAVE_FPURGE
    // Bytes the stream still holds would reach the file at the next flush
    // or at the close, after the failed ones.
    __fpurge(out);
#endif
    // The stream's position goes back too, so that nothing written later
    // could leave a hole.
    if (*end >= 0) {
        const int fd = fileno(out);
        (void)fseeko(out, static_cast<off_t>(*end), SEEK_SET);
        if (fd >= 0) (void)ftruncate(fd, static_cast<off_t>(*end));
    }
    return false;
}

int64_t thread_clock_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace console
