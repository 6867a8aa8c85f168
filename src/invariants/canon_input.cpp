/*
 * Checks that the column colours cover the matrix, then canonises it and stores the result in the
 * context.
 */
#include "invariants/canon_input.h"

#include "records/fatal.h"

namespace invariants {

canon::CanonResult canonise_input(CodeContext& ctx, canon::Canoniser& canoniser) {
    const records::CodeMatrix& canmat = ctx.canmat;
    const records::IntMatrix& colourtab = ctx.colourtab;
    const int32_t* colours = nullptr;
    if (ctx.havecolours == 1) {
        // A colouring must cover every column of the matrix.
        if (canmat.n > 0) FATAL_IF(colourtab.mem != 1 || colourtab.capn < canmat.n);
        // With zero columns colourtab goes unchecked, so its row 0 is not read, yet `colours`
        // still becomes non-null.
        static const int32_t none[1] = {0};
        colours = canmat.n > 0 ? colourtab.a[0] : none;
    }
    ctx.canon = canon::canonise(canoniser, canmat, colours);
    return ctx.canon;
}

}  // namespace invariants
