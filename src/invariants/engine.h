// The engine of one worker: the reusable work records of every stage that
// takes a code to its facts and its canonical form.  A worker owns one and
// hands it, or the part a stage needs, to each call; nothing of it is shared
// between workers, so workers run side by side without locks.  Its storage
// grows to the largest code seen and is kept for the next one.  What belongs
// to one code travels in its CodeContext (code_context.h), not here.
#pragma once

#include "canon/workspace.h"
#include "distance/front_ends.h"
#include "distance/workspace.h"
#include "invariants/column_invariants.h"
#include "invariants/geometry.h"
#include "invariants/reduction.h"

namespace invariants {

struct Engine {
    canon::Canoniser canon;    // the canonical form
    distance::Workspace dist;  // minimum distance, codewords, information sets
    GeometryWork geometry;     // the geometry path
    ColumnWork columns;        // column values, colours and point tables of the 0/1 matrix
    ReductionWork reduction;   // echelon bases and weight filter of the weight-by-weight reduction
};

}  // namespace invariants
