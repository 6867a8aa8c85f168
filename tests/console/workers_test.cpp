// Runs with several workers: the ordered stages in process, and every run of
// the program with 1, 2 and 4 workers writing the same output file (times
// masked) on files that mix fields and hold planted equivalent copies.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/mixed_codes.h"
#include "console/workers.h"
#include "records/field_tables.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

// ---------------------------------------------------------------- in process

// Synthetic stages over `count` records: compute takes a random short
// while, and every 50th record a long one (so that workers waiting for its
// turn let idle workers use their cores), so the workers finish out of
// order; commit must still see the records in order, and the output holds
// the reports in input order.
TEST(Workers, StagesKeepInputOrderWhateverTheWorkers) {
    constexpr int32_t count = 300;
    for (int32_t workers : {1, 2, 4, 8, 64}) {
        SCOPED_TRACE(workers);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        int32_t next = 0;
        std::vector<int32_t> committed;
        std::atomic<int32_t> inflight{0}, most{0};
        console::Stages st;
        st.read = [&](console::Slot& slot) {
            if (next == count) return false;
            ++next;
            EXPECT_EQ(slot.num, next);
            const int32_t now = ++inflight;
            int32_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            return true;
        };
        st.compute = [&](console::Slot& slot) {
            std::this_thread::sleep_for(std::chrono::microseconds(slot.num % 50 == 0 ? 8000 : (slot.num * 7919) % 300));
            slot.flag = slot.num * 3;
        };
        st.commit = [&](console::Slot& slot) {
            committed.push_back(slot.num);
            if (slot.num % 5 == 0) std::fprintf(slot.out, "copy %d\n", slot.num);
        };
        st.report = [&](console::Slot& slot) {
            if (slot.num % 5 != 0) std::fprintf(slot.out, "kept %d %d\n", slot.num, slot.flag);
            --inflight;
        };
        EXPECT_EQ(console::run_workers(st, out, workers), count);
        std::vector<int32_t> order(count);
        std::iota(order.begin(), order.end(), 1);
        EXPECT_EQ(committed, order);
        EXPECT_LE(most.load(), workers);  // one record a worker at most
        std::string expected;
        for (int32_t i = 1; i <= count; ++i)
            expected += (i % 5 == 0 ? "copy " + std::to_string(i) : "kept " + std::to_string(i) + " " +
                                                                       std::to_string(3 * i)) +
                        "\n";
        std::rewind(out);
        std::string got;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
        std::fclose(out);
        EXPECT_EQ(got, expected);
    }
}

// Records whose reports run from a few bytes to a few kilobytes: `count`
// of them make several megabytes, so the output reaches the file in
// several hand-overs.
std::string long_report(int32_t num) {
    std::string text = "? record " + std::to_string(num) + "\n";
    const size_t rows = static_cast<size_t>((num * 7919) % 61);
    for (size_t i = 0; i < rows; ++i) text += std::string(40 + (num + i) % 23, static_cast<char>('a' + i % 26)) + "\n";
    return text;
}

// Stages writing long_report(num) for records 1..count, half of it at
// commit and half at report; `at_commit` is called at each commit.
console::Stages long_stages(int32_t count, int32_t* next, std::function<void(int32_t)> at_commit = {}) {
    console::Stages st;
    st.read = [count, next](console::Slot&) {
        if (*next == count) return false;
        ++*next;
        return true;
    };
    st.commit = [at_commit](console::Slot& slot) {
        if (at_commit) at_commit(slot.num);
        const std::string text = long_report(slot.num);
        std::fputs(text.substr(0, text.size() / 2).c_str(), slot.out);
    };
    st.report = [](console::Slot& slot) {
        const std::string text = long_report(slot.num);
        std::fputs(text.substr(text.size() / 2).c_str(), slot.out);
    };
    return st;
}

// The reports of records 1..count one after the other; `ends` gets the
// offset where each record ends (0 first), the places a file may be cut.
std::string long_reports(int32_t count, std::vector<size_t>& ends) {
    std::string text;
    ends.assign(1, 0);
    for (int32_t i = 1; i <= count; ++i) {
        text += long_report(i);
        ends.push_back(text.size());
    }
    return text;
}

// The output file holds every record, in input order, with 1, 2, 4 and 64
// workers, after what the caller wrote before the run.  With one worker
// the file is looked at before every commit, between two hand-overs: it
// only ever holds whole records, although the output is far longer than a
// stream's buffer.  (With more workers a look could fall in the middle of
// a hand-over made by another worker.)
TEST(Workers, OutputReachesTheFileInWholeRecordsInInputOrder) {
    constexpr int32_t count = 3000;  // about 4 MB
    std::vector<size_t> ends;
    const std::string expected = long_reports(count, ends);
    for (int32_t workers : {1, 2, 4, 64}) {
        SCOPED_TRACE(workers);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        std::fputs("header\n", out);  // what the caller wrote before the run comes first
        int32_t next = 0, cut = 0;
        const auto look = [&](int32_t) {
            struct stat info {};
            ASSERT_EQ(fstat(fileno(out), &info), 0);
            const size_t size = static_cast<size_t>(info.st_size);
            if (size > 7 && !std::binary_search(ends.begin(), ends.end(), size - 7)) ++cut;
        };
        const console::Stages st =
            long_stages(count, &next, workers == 1 ? std::function<void(int32_t)>(look) : nullptr);
        EXPECT_EQ(console::run_workers(st, out, workers), count);
        EXPECT_EQ(cut, 0);
        EXPECT_FALSE(std::ferror(out));
        std::rewind(out);
        std::string got;
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
        std::fclose(out);
        EXPECT_TRUE(got == "header\n" + expected) << got.size() << " bytes";
    }
}

// A write that fails stops the run: no new record is taken, nothing is
// written after it, the stream's error flag stays set for the caller, and
// a regular file is cut back to the end of its last whole record.  The
// failures: a device that is always full, and a regular file that may not
// grow beyond 1.5 MB (the size limit of the process, with its signal
// ignored, so that the write fails with EFBIG).
TEST(Workers, FailedWriteStopsTheRunAndLeavesWholeRecords) {
    constexpr int32_t count = 8000;  // about 11 MB
    std::vector<size_t> ends;
    const std::string expected = long_reports(count, ends);
    const std::string dir = testsupport::make_temp_dir("workers_full");
    const struct {
        const char* what;
        std::string path;
        rlim_t limit;  // 0: none
    } cases[] = {
        {"/dev/full", "/dev/full", 0},
        {"file limited to 1.5 MB", dir + "/out.txt", 3 * (rlim_t{1} << 19)},
    };
    for (const auto& c : cases) {
        for (int32_t workers : {1, 4, 64}) {
            SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
            std::FILE* out = std::fopen(c.path.c_str(), "w");
            ASSERT_NE(out, nullptr);
            rlimit saved{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto oldsig = std::signal(SIGXFSZ, SIG_IGN);
            if (c.limit != 0) {
                rlimit lim = saved;
                lim.rlim_cur = c.limit;
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
            }
            int32_t next = 0;
            const int32_t read = console::run_workers(long_stages(count, &next), out, workers);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldsig);
            EXPECT_TRUE(std::ferror(out));
            // The first hand-over (about a megabyte, some 800 records) or
            // the second fails; the workers hold one record each then.
            EXPECT_LT(read, 2000 + workers);
            std::fclose(out);
            if (c.limit == 0) continue;
            const std::string got = read_file(c.path);
            EXPECT_GT(got.size(), 0u);
            EXPECT_LE(got.size(), c.limit);
            EXPECT_TRUE(std::binary_search(ends.begin(), ends.end(), got.size())) << got.size();
            EXPECT_TRUE(got == expected.substr(0, got.size()));
        }
    }
    std::remove((dir + "/out.txt").c_str());
    std::remove(dir.c_str());
}

// More workers than cores: while the first record takes long, the other
// workers go on computing the records after it (each worker that waits for
// its turn lets another take its core), as far as every worker holds one.
// Without that the first record would wait for ever; the guard gives up
// after a minute.
TEST(Workers, LongRecordLetsTheOtherWorkersGoOn) {
    const int32_t workers = 4 * console::worker_count(0);
    const int32_t count = 3 * workers;
    std::mutex mu;
    std::condition_variable cv;
    int32_t computed = 0;
    bool waited_out = false;
    int32_t next = 0;
    std::vector<int32_t> committed;
    console::Stages st;
    st.read = [&](console::Slot&) {
        if (next == count) return false;
        ++next;
        return true;
    };
    st.compute = [&](console::Slot& slot) {
        std::unique_lock<std::mutex> lk(mu);
        if (slot.num == 1) {
            waited_out = !cv.wait_for(lk, std::chrono::minutes(1), [&] { return computed == workers - 1; });
        } else {
            ++computed;
            cv.notify_all();
        }
    };
    st.commit = [&](console::Slot& slot) { committed.push_back(slot.num); };
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(console::run_workers(st, out, workers), count);
    std::fclose(out);
    EXPECT_FALSE(waited_out);
    std::vector<int32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 1);
    EXPECT_EQ(committed, order);
}

TEST(Workers, WorkerCount) {
    EXPECT_EQ(console::worker_count(3), 3);
    EXPECT_EQ(console::worker_count(1), 1);
    EXPECT_GE(console::worker_count(0), 1);
}

// Field tables asked for from several threads at once: every thread sees
// the same, complete tables.
TEST(Workers, FieldTablesAreSharedReadOnly) {
    const int32_t sizes[] = {2, 3, 4, 5, 7, 8, 9, 16, 25, 27, 32, 49, 64, 61};
    std::vector<std::thread> threads;
    std::atomic<int32_t> bad{0};
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int32_t round = 0; round < 20; ++round)
                for (size_t i = 0; i < std::size(sizes); ++i) {
                    const int32_t q = sizes[(i + static_cast<size_t>(t) * 3) % std::size(sizes)];
                    const records::Field& F = records::field(q);
                    // a * a^-1 = 1 and a + (-a) = 0 for every non-zero a.
                    for (int32_t a = 1; a < q; ++a)
                        if (F.MULQ[a][F.INVQ[a]] != 1 || F.ADDQ[a][F.NEGQ[a]] != 0 || F.q != q) ++bad;
                    // One set of tables per q, whichever thread asks.
                    if (&records::field(q) != &F) ++bad;
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

// ---------------------------------------------------------------- end to end

using mixedcodes::mixed_file;

using testsupport::mask_times;

class WorkerRuns : public testsupport::ProgramFolder {
protected:
    // Runs `answers` with `workers` workers; returns the output file, times
    // masked.
    std::string with_workers(int workers, const std::string& answers) {
        std::remove((dir + "/RES_DIR0/EXAM_r").c_str());
        const auto res = run("55\n" + std::to_string(workers) + "\n" + answers + "10\n");
        EXPECT_EQ(res.status, 0) << res.output;
        return mask_times(output());
    }
    // The run gives the same file with 1, 2 and 4 workers; returns it.
    std::string same_for_all(const std::string& answers) {
        const std::string one = with_workers(1, answers);
        EXPECT_NE(one.find("\n?"), std::string::npos) << one;
        for (int w : {2, 4}) EXPECT_EQ(with_workers(w, answers), one) << w << " workers";
        return one;
    }
};

TEST_F(WorkerRuns, EveryCodeRunWritesTheSameFileWithOneTwoFourWorkers) {
    input(mixed_file(7, 45, {2, 3, 4, 7, 8}));
    const struct {
        const char* what;
        const char* answers;
    } runs[] = {
        {"item 1, every print option, Real automorphism NO", "3\n14\n15\n"},
        {"item 1, every print option, Real automorphism YES", "9\n3\n14\n15\n"},
        {"333", "333\n"},
        {"34", "34\n"},
        {"101", "101\n"},
        {"111", "111\n"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        same_for_all(r.answers);
    }
    // The copies were found: a third of the codes are equivalent to kept ones.
    const std::string kept = with_workers(2, "3\n14\n15\n");
    EXPECT_NE(kept.find("equivalent to ->>"), std::string::npos) << kept;
}

TEST_F(WorkerRuns, MatrixAndGeometryRunsWriteTheSameFile) {
    // 0/1 matrices: random ones and row-and-column permutations of them.
    std::mt19937 g(11);
    std::string matrices;
    std::vector<std::vector<std::string>> made;
    for (int i = 0; i < 30; ++i) {
        std::vector<std::string> rows;
        if (i % 3 == 2) {
            rows = made[g() % made.size()];
            std::shuffle(rows.begin(), rows.end(), g);
            std::vector<size_t> perm(rows[0].size());
            std::iota(perm.begin(), perm.end(), 0);
            std::shuffle(perm.begin(), perm.end(), g);
            for (auto& r : rows) {
                std::string s = r;
                for (size_t j = 0; j < r.size(); ++j) s[perm[j]] = r[j];
                r = s;
            }
        } else {
            const size_t m = 3 + g() % 4, n = 4 + g() % 5;
            rows.assign(m, std::string(n, '0'));
            for (auto& r : rows)
                for (auto& ch : r) ch = g() % 3 == 0 ? '1' : '0';
        }
        made.push_back(rows);
        matrices += "? " + std::to_string(rows.size()) + " " + std::to_string(rows[0].size()) + " 2 m" +
                    std::to_string(i + 1) + "\n";
        for (const auto& r : rows) matrices += r + "\n";
    }
    input(matrices);
    same_for_all("4\n10\n11\n12\n");  // every option, start, leave the menu
    // Geometry: small codes over GF(2), GF(3), GF(4) with copies.
    input(mixed_file(13, 30, {2, 3, 4}));
    same_for_all("33\n");
}

// Many small codes of different fields interleaved, run several times with 4
// workers: a shared record that two workers wrote would show as a
// difference sooner or later.
TEST_F(WorkerRuns, ManySmallCodesOfMixedFieldsGiveTheSameFileEveryTime) {
    input(mixed_file(17, 240, {2, 3, 4, 5, 7, 8, 9}));
    const std::string one = with_workers(1, "3\n14\n15\n");
    for (int round = 0; round < 4; ++round) EXPECT_EQ(with_workers(4, "3\n14\n15\n"), one) << round;
}

// The classifying commands write the same file with 1, 2, 4 and 64
// workers: with far more workers than codes in flight, and than cores.
TEST_F(WorkerRuns, CommandsWriteTheSameFileWithUpToSixtyFourWorkers) {
    write_file(dir + "/in.txt", mixed_file(29, 150, {2, 3, 4, 7}));
    for (const char* command : {"codes --print 1,2,3,4,5,6,7,8,9,10,11,12", "batch", "generators"}) {
        SCOPED_TRACE(command);
        std::string one;
        for (int workers : {1, 2, 4, 64}) {
            const auto res = testsupport::run_shell(dir, "'" EQ_PROGRAM "' " + std::string(command) +
                                                             " in.txt -o out.txt --jobs " + std::to_string(workers));
            EXPECT_EQ(res.status, 0) << res.out << res.err;
            const std::string got = mask_times(read_file(dir + "/out.txt"));
            if (workers == 1) {
                one = got;
                EXPECT_NE(one.find("\n?"), std::string::npos) << one;
            } else {
                EXPECT_TRUE(got == one) << workers << " workers";
            }
        }
    }
}

// A bad record in the middle: with 4 workers the run ends as with one, the
// codes before it in the output file and the record named on the console.
TEST_F(WorkerRuns, BadRecordEndsTheRunAsOneWorkerWould) {
    std::string text = mixed_file(19, 40, {2, 3, 4, 7});
    const std::string bad = "? 2 4 2 broken\n1021\n0110\n";
    // Put the bad record in place of record 25.
    size_t at = 0;
    for (int i = 0; i < 24; ++i) at = text.find("\n?", at + 1);
    text.insert(at + 1, bad);
    input(text);
    std::string files[2];
    int idx = 0;
    for (int workers : {1, 4}) {
        std::remove((dir + "/RES_DIR0/EXAM_r").c_str());
        const auto res = run("55\n" + std::to_string(workers) + "\n1\n10\n");
        EXPECT_EQ(res.status, 3) << res.output;
        EXPECT_NE(res.output.find("In RES_DIR0/EXAM, record 25 \"broken\""), std::string::npos) << res.output;
        files[idx++] = mask_times(output());
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_NE(files[0].find("c23"), std::string::npos);
    EXPECT_EQ(files[0].find("END"), std::string::npos);
}

TEST_F(WorkerRuns, ChoosingTheNumberOfWorkers) {
    input(mixed_file(23, 6, {2}));
    const auto res = run("55\n3\n55\n-1\n55\nx\n10\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_NE(res.output.find(" Workers of a run: 3\n"), std::string::npos) << res.output;
    EXPECT_NE(res.output.find(" The number of workers must lie in 0..1024; it stays 3\n"), std::string::npos);
}

}  // namespace
