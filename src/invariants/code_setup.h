// Taking one code to its canonical form: the switches a code needs, the
// choice of the reduction, and the canonisation, in one place for every run.
//
//  set_up_code(ctx, setup)    has the tables of the field of *ctx.code built
//                             and sets the switches of the pipeline for it:
//                             packed and class modes for q <= 4 (cleared
//                             above), ctx.realmode, the column colours
//                             (ctx.havecolours; the matrix build decides them
//                             anew).
//  reduce_by_distance(code, rule)
//                             true when `rule` takes the code through the
//                             weight-by-weight reduction, false when every
//                             codeword is enumerated.
//  canonise_code(ctx, setup, engine)
//                             all three on the code of ctx (begin_code has
//                             set it), with the worker's engine, then the
//                             canonical form of ctx.canmat into ctx.canon;
//                             the projection's way (projection.h) first
//                             when setup.projection allows it, with the
//                             setup.facts its report reads made beside it.
//
// A rule depends only on q, k, n and the number of rows, which equivalent
// codes share, so within a run equivalent codes always take the same path.
#pragma once

#include <cstdint>

#include "invariants/code_context.h"
#include "invariants/engine.h"
#include "records/code_matrix.h"

namespace invariants {

// The weight-by-weight reduction is chosen when factor * q <= q^k and, with
// maxratio > 0, the code has rows and n / rows <= maxratio; every codeword is
// enumerated otherwise.
struct ReductionRule {
    double factor;
    int32_t maxratio;
};

// The rules of the runs: item 1 classifies, 333 writes the group orders of
// the kept codes, 34 the canonical forms, 111 the generators.
inline constexpr ReductionRule CLASSIFY_RULE{1000.0, 5};
inline constexpr ReductionRule BATCH_RULE{3000.0, 0};
inline constexpr ReductionRule CANONICAL_RULE{1000.0, 0};
inline constexpr ReductionRule GENERATORS_RULE{3000.0, 5};

// Fields up to this size are handled in packed and class modes.
inline constexpr int32_t PACKED_FIELD_LIMIT = 4;

// What a run's report reads of a code besides its canonical form and group.
struct ReportFacts {
    bool cover = false;     // the rank, the information sets and their matrices
    bool distance = false;  // the minimum distance
};

struct CodeSetup {
    int32_t realmode;   // 1: the coordinates stay the columns (real automorphisms)
    bool colours;       // canonise with the column colours of the packed modes
    ReductionRule rule;
    // Long codes over GF(2), GF(3) and GF(4) of small hull may be canonised
    // by their projection (projection.h), which enumerates no codeword; a
    // run that reports the reduction's codewords themselves (the spectrum,
    // the generating set) clears it.
    bool projection = true;
    // The facts made beside the projection's way for the report, as the
    // codeword way leaves them in the worker's distance workspace: the
    // cover of the code (one set on all columns where `rule` enumerates
    // every codeword) and its minimum distance.
    ReportFacts facts{};
};

void set_up_code(CodeContext& ctx, const CodeSetup& setup);
bool reduce_by_distance(const records::CodeMatrix& code, const ReductionRule& rule);
void canonise_code(CodeContext& ctx, const CodeSetup& setup, Engine& engine);

}  // namespace invariants
