// One classification run across the processes (ranks) of an MPI job, with
// the output file of a single process.
//
// Every rank reads the whole input and keeps the records of its share: the
// records 1 + r, 1 + r + P, 1 + r + 2P, ... for rank r of P.  It canonises
// them with its own workers.  The store is split by the hash of the
// canonical matrix: the rank that owns a hash keeps those forms in its own
// hash files.  The ranks go in rounds; round j holds the j-th record of
// every rank, records (j-1)P+1 .. jP, so rounds are in input order.  In a
// round each rank sends its form to the owner, the owners ask their stores
// in record order, every rank learns which records of the round are new
// (and so the number each kept code gets), and the owners answer each
// holder: new, or equal to kept code c with the order row stored for c.
// The holder writes its report (or the equivalence lines) with its own
// records, as a single run does, and rank 0 collects the bytes of each round
// and writes them, in input order, into the one output file.
//
// A run that asks no store (a listing, a filter) goes through the same
// rounds without the forms: each record tells every rank a few numbers of
// its own (share()), so that what a record writes may depend on the records
// before it, as in one run (the capacities of a listing, a count).
//
// Ranks other than 0 print nothing on standard output; their runs write no
// file.  Without an MPI build, `available()` is false and nothing here does
// anything.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/workers.h"
#include "distance/shared_search.h"
#include "records/code_matrix.h"
#include "store/store.h"

namespace console::cluster {

// True when the program was built with MPI.
bool available();

// Starts the MPI job for this process (from the command line's `--mpi`):
// ranks other than 0 send standard output to /dev/null.  False, with a
// line on standard error, when MPI cannot be started.
bool start(int* argc, char*** argv);
// True between start() and the end of the program.
bool on();
int32_t rank();
int32_t size();
// True on a rank other than 0 of a job: it leaves the job's lines to rank 0.
bool quiet();
// Ends the job for this process at the end of the command with `status`:
// the ranks leave MPI together when every one ends with 0; any other status
// ends the whole job with it.
void finish(int status);

// The store's answer for a record, as the single run's store query gives it:
// new or not, the number the kept code gets or the kept code it equals, and
// (not new) the kept code's order row, entries 1..m+n.
using Verdict = store::Answer;

// Runs `stages` across the job (see above) with `workers` workers per rank.
// `out` is the output file on rank 0 (any stream on the others); `s` the
// store of this rank's part of the forms.  The stages read every
// record of the input (the run keeps the rank's own) and call ask() from
// their commit.  Returns the number of records read; `kept` gets the
// number of new classes of the whole run.
int32_t run(const Stages& stages, std::FILE* out, int32_t workers, store::Store& s, int32_t* kept);
// The same for a run that asks no store: the stages call share() from
// their commit instead of ask().  Returns the number of records read.
int32_t run_without_store(const Stages& stages, std::FILE* out, int32_t workers);

// From the commit of a record inside run(): the verdict for the form the
// calling worker has just computed for record `num`.  The answer's order
// row lives until the next ask().
Verdict ask(const store::Form& form, int32_t num);

// What every rank learns of the records of a round that asks no store:
// SHARED_WORDS numbers per record, in input order.
enum { SHARED_WORDS = 3 };
struct Shared {
    int32_t count = 0;                // records in the round
    int32_t mine = 0;                 // index of the calling rank's record among them
    const int32_t* values = nullptr;  // values[SHARED_WORDS * i + w]: number w of record i
};

// From the commit of a record inside run_without_store(): `mine`
// (SHARED_WORDS numbers) goes to every rank, and the answer holds the
// numbers of every record of the round, this one included.  The answer
// lives until the next share().
Shared share(const int32_t* mine);

// Kept classes of the run so far (all ranks), for the progress lines.
int32_t kept_so_far();

// For the distance of one code searched by every rank together
// (distance/shared_search.h): the least weight and the stop combined over
// the ranks, rank 0's decisions taken by all.  Outside a job: one process
// (ranks = 1, nothing to call).
distance::StepSync search_sync();

// For a run in which rank 0 alone reads the input and every rank works on
// every record (distance): rank 0 hands the record it has read in `rec`
// (`have`: there is one) to the others, which receive it into their `rec`
// (its rows, m, n, q; the field tables of q built).  Returns whether there
// is a record, on every rank.  Outside a job: `have`.
bool pass_record(bool have, records::CodeMatrix& rec);

}  // namespace console::cluster
