// From a code to the input of the canonical form.  A generating set of
// codewords (whole classes taken until they span the code) is cut from the
// code of a context, and build_canmat() turns it into the context's 0/1
// matrix ctx.canmat, whose row-and-column-permutation class is the code's
// equivalence class, with a colouring of its columns where one is cheap
// (ctx.colourtab, ctx.havecolours) and ctx.transposed saying what its
// columns stand for.  The column values are made in the worker's column
// arrays `cols`.
//
//  reduce_fromall(ctx, ws, cols)  every codeword of *ctx.code enumerated;
//                              generating set cut from them (class rule in
//                              class mode).
//  reduce_bydistance(ctx, ws, work, cols)
//                              minimum distance, then whole weight classes
//                              from it upwards (packed mode) or from weight 1
//                              upwards through work.weightmask (byte mode)
//                              until they span.  The echelon bases of `work`
//                              are the caller's work records.
//  build_canmat(ctx, lin, cols)  the matrix by ctx.realmode and q (see
//                              canmat_builds.h); ends with the column values.
// Both entries leave canmat.k = canmat.m.
//
// The weight mask: optional weight filter of the byte-mode collection (row
// 0, entry w = 1 admits weight w; mem = 0 admits every weight), set by the
// caller for a code.  A filter that keeps the collected codewords from
// spanning the code is not trusted: the collection is then repeated without
// it, so a mask can never cost the generating set its spanning property.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/workspace.h"
#include "invariants/code_context.h"
#include "invariants/column_invariants.h"
#include "invariants/projection.h"
#include "linalg/echelon_bases.h"
#include "records/code_matrix.h"

namespace invariants {

// The work records of the weight-by-weight reduction, one set per worker;
// kept for its later codes.
struct ReductionWork {
    records::CodeMatrix basis;
    linalg::PackedBasis packed;
    records::CodeMatrix weightmask;
    ProjectionWork projection;  // the projection's way (projection.h)

    ReductionWork() = default;
    ReductionWork(const ReductionWork&) = delete;
    ReductionWork& operator=(const ReductionWork&) = delete;
    ~ReductionWork();
};

// `ws` is the worker's distance workspace, whose codeword stores and
// information sets the reduction fills and the matrix build reads (`lin`);
// `cols` its column arrays.
void reduce_fromall(CodeContext& ctx, distance::Workspace& ws, ColumnInvariants& cols);
void reduce_bydistance(CodeContext& ctx, distance::Workspace& ws, ReductionWork& work, ColumnInvariants& cols);
void build_canmat(CodeContext& ctx, linalg::Workspace& lin, ColumnInvariants& cols);

}  // namespace invariants
