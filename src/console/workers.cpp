#include "console/workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "records/fatal.h"

namespace console {

namespace {

// The threads that work beside the calling thread.  They live as long as the
// process, so the workspaces each keeps in its thread_local records are
// allocated once and reused by every later run, as the calling thread's are.
// The pool is never destroyed: at exit its threads may still wait on it.
struct Pool {
    std::mutex mu;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    const std::function<void()>* job = nullptr;
    int32_t wanted = 0;     // threads that take part in the current job
    int64_t generation = 0; // counts the jobs started
    int32_t running = 0;    // threads still in the current job

    void loop(int32_t index) {
        int64_t seen = 0;
        for (;;) {
            const std::function<void()>* j = nullptr;
            {
                std::unique_lock<std::mutex> lk(mu);
                wake.wait(lk, [&] { return generation != seen && index < wanted; });
                seen = generation;
                j = job;
            }
            (*j)();
            std::lock_guard<std::mutex> lk(mu);
            if (--running == 0) done.notify_all();
        }
    }

    // Runs `fn` on `extra` pool threads and on the calling thread; returns
    // when all have finished.
    void run(int32_t extra, const std::function<void()>& fn) {
        {
            std::lock_guard<std::mutex> lk(mu);
            while (static_cast<int32_t>(threads.size()) < extra) {
                const int32_t index = static_cast<int32_t>(threads.size());
                threads.emplace_back([this, index] { loop(index); });
            }
            job = &fn;
            wanted = extra;
            running = extra;
            ++generation;
        }
        wake.notify_all();
        fn();
        std::unique_lock<std::mutex> lk(mu);
        done.wait(lk, [&] { return running == 0; });
        job = nullptr;
    }
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Waits a short while without sleeping: a handover between workers usually
// comes within microseconds, and putting a thread to sleep and waking it
// costs more than that.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The order of one run: which record is next to be read, committed and
// written.
struct Order {
    std::mutex readmu;          // held by the worker that reads
    int32_t readcount = 0;      // records read (guarded by readmu)
    bool ended = false;         // the input has ended (guarded by readmu)
    std::atomic<bool> stopping{false};  // a fatal check is ending the program

    std::atomic<int32_t> committed{0};  // records 1..committed are committed
    std::atomic<int32_t> written{0};    // records 1..written are in the output file
    std::FILE* out = nullptr;

    // Workers that wait for a counter spin first, then sleep on cv.
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int32_t> sleepers{0};
    const Stages* stages = nullptr;

    std::mutex endmu;  // the end stages, one at a time

    void wait_for(const std::atomic<int32_t>& counter, int32_t value) {
        for (int32_t i = 0; i < 2000; ++i) {
            if (counter.load() >= value) return;
            pause_briefly();
        }
        std::unique_lock<std::mutex> lk(mu);
        ++sleepers;
        cv.wait(lk, [&] { return counter.load() >= value; });
        --sleepers;
    }
    // Sequentially consistent with the waiters' count: either the waiter
    // sees the new value before it sleeps, or this sees the waiter and wakes
    // it.
    void advance(std::atomic<int32_t>& counter, int32_t value) {
        counter.store(value);
        if (sleepers.load() > 0) {
            std::lock_guard<std::mutex> lk(mu);
            cv.notify_all();
        }
    }
};

// The run with workers now going (one at a time: the console starts runs one
// after the other) and the record this thread holds (0: none).
std::atomic<Order*> active{nullptr};
thread_local int32_t inflight = 0;

// Before a fatal check in a worker: no new records are taken, and the check
// waits until every record before its own is in the output file, so that the
// file ends where a single worker's would.  A second failing worker with a
// later record waits here for ever while the first ends the program.
void before_fatal() {
    Order* o = active.load();
    if (o == nullptr || inflight == 0) return;
    o->stopping = true;
    o->wait_for(o->written, inflight - 1);
    std::fflush(o->out);
    if (o->stages->stop) o->stages->stop();
}

void work(const Stages& st, Order& o, bool direct) {
    if (st.begin) st.begin();
    Slot slot;
    char* buf = nullptr;
    size_t len = 0;
    slot.out = direct ? o.out : open_memstream(&buf, &len);
    records::check(slot.out == nullptr, "open_memstream()==NULL");
    for (;;) {
        int32_t num = 0;
        {
            std::lock_guard<std::mutex> rl(o.readmu);
            if (o.ended || o.stopping) break;
            num = o.readcount + 1;
            inflight = num;
            slot.num = num;
            if (!st.read(slot)) {
                o.ended = true;
                inflight = 0;
                break;
            }
            o.readcount = num;
        }
        slot.started = thread_clock_ms();
        if (st.compute) st.compute(slot);
        o.wait_for(o.committed, num - 1);
        if (st.commit_after_write) o.wait_for(o.written, num - 1);
        if (st.commit) st.commit(slot);
        o.advance(o.committed, num);
        if (st.report) st.report(slot);
        o.wait_for(o.written, num - 1);
        if (!direct) {
            std::fflush(slot.out);
            const long size = std::ftell(slot.out);
            if (size > 0) std::fwrite(buf, 1, static_cast<size_t>(size), o.out);
            std::fseek(slot.out, 0, SEEK_SET);
        }
        // Everything up to this record is in the file before a later one can
        // fail.
        std::fflush(o.out);
        o.advance(o.written, num);
        inflight = 0;
    }
    if (st.end) {
        std::lock_guard<std::mutex> lk(o.endmu);
        st.end();
    }
    if (!direct) std::fclose(slot.out);
    std::free(buf);
    slot.rec = records::free_code_matrix(slot.rec);
    slot.work = records::free_code_matrix(slot.work);
}

}  // namespace

int32_t worker_count(int32_t jobs) {
    if (jobs > 0) return jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int32_t>(cores) : 1;
}

int32_t run_workers(const Stages& stages, std::FILE* out, int32_t workers) {
    Order order;
    order.out = out;
    order.stages = &stages;
    active = &order;
    records::set_fatal_prelude(before_fatal);
    if (workers <= 1) {
        work(stages, order, true);
    } else {
        const std::function<void()> job = [&] { work(stages, order, false); };
        pool().run(workers - 1, job);
    }
    records::set_fatal_prelude(nullptr);
    active = nullptr;
    return order.readcount;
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
