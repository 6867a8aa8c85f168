// The canonical form of the reduction's matrix: the 0/1 matrix of a code's
// context with the colours of its columns, handed to a canoniser as
// arguments.
//
//  canonise_input(ctx, canoniser)  canonises ctx.canmat, with the colours of
//                            ctx.colourtab when ctx.havecolours is 1; the
//                            result goes to ctx.canon and points into
//                            `canoniser` until its next canonisation.
#pragma once

#include "canon/search.h"
#include "canon/workspace.h"
#include "invariants/code_context.h"

namespace invariants {

canon::CanonResult canonise_input(CodeContext& ctx, canon::Canoniser& canoniser);

}  // namespace invariants
