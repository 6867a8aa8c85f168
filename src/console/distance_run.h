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
// `workers` threads (>= 1) share the enumeration of all codewords of a
// code whose distance takes that route, and with `spectrum` the counting
// of the distribution; the lines are the same whatever their number.
DistanceEnd run_distances(const char* inpath, std::FILE* out, bool spectrum, int32_t workers, ProgressMeter* progress);

}  // namespace console
