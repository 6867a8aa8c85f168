// The minimum distance, and on request the weight distribution, of every
// code of a file, without classification and without hash files.  One line
// per record, in input order:
//
//   <record> n=<length> k=<dimension> q=<field> d=<minimum distance>
//
// followed, with the distribution, by " A:" and " <w>^<A_w>" for every
// weight w with A_w > 0, from 0 up (A_0 = 1), counted exactly
// (distance/weight_distribution.h: no codeword is kept, so any code whose
// words, or whose dual's words, can be enumerated gets its distribution).  The dimension is the rank of
// the generator matrix (dependent rows are allowed).  A code of dimension 0
// has no minimum distance: "d=-".
//
// In the JSON format each line is one object instead:
//
//   {"record":1,"n":7,"k":4,"q":2,"d":3,"word":[1,1,1,0,0,0,0]}
//
// with "word" a codeword of weight d (entries 0..q-1, the field elements as
// the code files write them), "d":null,"word":null for dimension 0, and
// with the distribution "spectrum":{"0":1,"3":7,...} (the weights w with
// A_w > 0 as keys, the exact counts as JSON numbers, beyond 2^64 too).  An
// interruption's line becomes {"interrupted":"<the text line>"}.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/progress.h"

namespace console {

struct DistanceEnd {
    bool started = false;   // false: the input could not be opened
    bool interrupted = false;  // SIGINT or SIGTERM ended it (interrupt.h)
};

// Reads `inpath` record by record and writes the lines into `out`
// (flushed after every line).  A malformed record ends the program through
// the reader's fatal check.  `progress`, when not null, shows the records
// read and how many distances each route found (distance::mindist: the
// information-set search or the enumeration of every codeword).
// `format` chooses the lines: text or JSON objects.
// `workers` threads (>= 1) share the search of a code long enough to
// repay them, or the enumeration of all its codewords, and with `spectrum`
// the counting of the distribution; the lines are the same whatever their
// number (the JSON word may be another of the same weight).  While a long
// search runs, the progress lines show its bounds and the time it has left.
// `across`: every rank of the MPI job (console/cluster.h) runs this; rank 0
// reads the input and hands each record to the others, and each code's
// search is shared by all of them.  The lines are the same; the other
// ranks' `out` is a sink.
enum class DistanceFormat { text, json };

DistanceEnd run_distances(const char* inpath, std::FILE* out, bool spectrum, int32_t workers, ProgressMeter* progress,
                          DistanceFormat format = DistanceFormat::text, bool across = false);

}  // namespace console
