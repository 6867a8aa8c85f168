// Several workers on one run, with the output of one.
//
// A run is cut into stages per record.  The workers take records from the
// input one at a time (`read`, one worker at a time, in file order), work on
// them side by side (`compute`: the reduction and the canonical form), ask
// the store in input order (`commit`, one at a time, record 1 first), write
// their reports side by side into a buffer of their own (`report`), and the
// buffers reach the output file in input order, each flushed before the next
// record can be committed.  So the output file holds the same bytes, in the
// same order, whatever the number of workers; only measured times differ.
// Every worker holds at most one record, so memory does not grow with the
// length of the input.
//
// The pipeline state of each worker is its thread's own (thread_local
// records of every layer), so a stage may use the records of its layer as a
// single-threaded run does.  With one worker everything runs on the calling
// thread, in today's order, writing straight into the output file.
//
// A fatal check in a worker first lets every record before its own reach the
// output file, and stops the other workers from taking new records; then it
// ends the program as usual.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "records/code_matrix.h"
#include "store/store.h"

namespace console {

// Workers for the setting `jobs`: `jobs` itself when positive, otherwise one
// per core of the machine (at least 1).
int32_t worker_count(int32_t jobs);

// One record in flight, owned by one worker from `read` to the end of
// `report`.
struct Slot {
    int32_t num = 0;              // record number in the input, 1 for the first
    records::CodeMatrix rec;      // the record as read
    records::CodeMatrix work;     // a second matrix for the run's own use
    int32_t flag = 0;             // what commit decided (kept, its number, ...)
    int64_t started = 0;          // thread CPU milliseconds when compute began
    records::CapacityTrail caps;  // capacities a single reused record would have
    store::EncodedForm form;      // the canonical form, encoded for the store query
    std::FILE* out = nullptr;     // where commit and report write
};

// The stages of a run; empty functions are skipped.
struct Stages {
    // On each worker's thread before its first record: the run's switches.
    std::function<void()> begin;
    // One worker at a time, in input order: reads the next record into
    // slot.rec; false at the end of the input.
    std::function<bool(Slot&)> read;
    std::function<void(Slot&)> compute;
    // One worker at a time, in input order.
    std::function<void(Slot&)> commit;
    std::function<void(Slot&)> report;
    // On each worker's thread after its last record, one worker at a time:
    // adds what the worker counted to the run's totals.
    std::function<void()> end;
    // When set, the commit of a record waits until every record before it
    // is in the output file (a run that ships the file's bytes away at each
    // commit, across a cluster, needs them there).
    bool commit_after_write = false;
    // Called by a worker whose record ends the program through a fatal
    // check, once every record before it is in the output file, before the
    // check says anything.
    std::function<void()> stop;
};

// Runs `stages` with `workers` workers over the input, writing to `out`.
// Returns the number of records read.
int32_t run_workers(const Stages& stages, std::FILE* out, int32_t workers);

// Processor time of the calling thread in milliseconds: the time a code
// took, whatever the other workers do meanwhile.
int64_t thread_clock_ms();

// Wall-clock milliseconds since an arbitrary start: the elapsed time of a
// whole run.
int64_t wall_clock_ms();

}  // namespace console
