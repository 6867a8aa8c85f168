// Several workers on one run, with the output of one.
//
// A run is cut into stages per record.  The workers take records from the
// input one at a time (`read`, one worker at a time, in file order), work on
// them side by side (`compute`: the reduction and the canonical form), ask
// the store in input order (`commit`, one at a time, record 1 first), write
// their reports side by side into a buffer of their own (`report`), and the
// buffers are added to the run's output in input order.  So the output file
// holds the same bytes, in the same order, whatever the number of workers;
// only measured times differ.  Every worker holds at most one record, so
// memory does not grow with the length of the input.
//
// A worker that must wait for its turn (to commit, or to add its bytes)
// sleeps until the worker before it hands the turn over; the turn goes to
// the worker holding the next record alone.  At most one worker per core
// reads and computes at a time; a worker beyond them sleeps until one that
// waits long for its turn lets it take its core.  So more workers than
// cores cost little.
//
// The output reaches the file in whole records: the bytes of the records
// are gathered in the run's own buffer and handed to the file, then
// flushed, once the buffer holds about a megabyte, two seconds after the
// last hand-over (also while no record comes, say while the input waits on
// a pipe: a timer thread of the run sees to it), before a fatal check ends
// the program and at the end of the run.  A run killed at any moment
// leaves a file that ends between two records, as far as the system
// writes a hand-over at once.  After each hand-over the stream's error flag
// is read: when a write failed, no record is taken any more, nothing more is
// written, and a regular file is cut back to the end of the last record
// that reached it whole; the run then ends with the records it holds, and
// the caller learns of the failure from std::ferror.
//
// Each worker has an engine of its own (invariants/engine.h), which its
// slot hands to the stages: the work records of every stage, kept from
// record to record and from run to run.  With one worker every stage runs on
// the calling thread.
//
// A fatal check in a worker first lets every record before its own reach the
// output file, and stops the other workers from taking new records; then it
// ends the program as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "invariants/code_context.h"
#include "invariants/engine.h"
#include "linalg/monomial.h"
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
    records::CodeMatrix work;     // more matrices for the run's own use
    records::CodeMatrix spare[2];
    std::vector<int32_t> corr;    // the correspondence of a record with an equal kept one
    invariants::CodeContext ctx;  // what the pipeline makes of the record
    // With --maps: the record's canonical generator matrix and its map onto it.
    linalg::Rows canonical;
    linalg::MonomialMap map;
    int32_t flag = 0;             // what commit decided (kept, its number, ...)
    int64_t started = 0;          // thread CPU milliseconds when compute began
    double seconds = 0.0;         // processor time spent on the record, for its report
    records::CapacityTrail caps;  // capacities a single reused record would have
    store::EncodedForm form;      // the canonical form, encoded for the store query
    std::FILE* out = nullptr;     // where commit and report write
    invariants::Engine* engine = nullptr;  // the worker's engine
};

// The stages of a run; empty functions are skipped.
struct Stages {
    // On each worker's thread before its first record, with the worker's
    // engine: the run's switches.
    std::function<void(invariants::Engine&)> begin;
    // One worker at a time, in input order: reads the next record into
    // slot.rec; false at the end of the input.
    std::function<bool(Slot&)> read;
    std::function<void(Slot&)> compute;
    // One worker at a time, in input order.
    std::function<void(Slot&)> commit;
    std::function<void(Slot&)> report;
    // On each worker's thread after its last record, one worker at a time,
    // with the worker's engine: adds what the worker counted to the run's
    // totals, puts back what the run set.
    std::function<void(invariants::Engine&)> end;
    // When set, the commit of a record waits until every record before it
    // is in the output file, and every record is handed over (and flushed)
    // as soon as it is written (a run that ships the file's bytes away at
    // each commit, across a cluster, needs them there).
    bool commit_after_write = false;
    // Called by a worker whose record ends the program through a fatal
    // check, once every record before it is in the output file, before the
    // check says anything.
    std::function<void()> stop;
};

// The engine of worker `index` (0: the calling thread's), kept for the
// process and made when first asked for.
invariants::Engine& worker_engine(int32_t index);

// Runs `stages` with `workers` workers over the input, writing to `out`.
// Returns the number of records read.
int32_t run_workers(const Stages& stages, std::FILE* out, int32_t workers);

// Hands `len` bytes of whole records to `out` and flushes it.  `*end` is
// the offset in `out` after the last record that reached it whole (-1 when
// unknown or not a regular file), moved on when the write succeeds.  When the
// stream's error flag is set afterwards, what the stream still holds is
// dropped and a regular file is cut back to `*end`, so that it ends between
// two records as far as the system allows; returns false then.
bool write_whole(std::FILE* out, const char* bytes, size_t len, int64_t* end);

// The offset of `out` for write_whole after the bytes it holds are flushed:
// its position when it is a regular file, -1 otherwise.  False when the
// flush fails (the stream's error flag is then set).
bool flushed_end(std::FILE* out, int64_t* end);

// Processor time of the calling thread in milliseconds: the time a code
// took, whatever the other workers do meanwhile.
int64_t thread_clock_ms();

// Wall-clock milliseconds since an arbitrary start: the elapsed time of a
// whole run.
int64_t wall_clock_ms();

}  // namespace console
