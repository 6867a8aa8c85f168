#include "invariants/code_setup.h"

#include "canon/search.h"
#include "distance/front_ends.h"
#include "invariants/canon_input.h"
#include "invariants/engine.h"
#include "invariants/projection.h"
#include "invariants/reduction.h"
#include "records/field_tables.h"

namespace invariants {

namespace {

// q^k as a floating-point number (1 when k <= 0).
double field_power(int32_t q, int32_t k) {
    double x = 1.0;
    for (int32_t i = 1; i <= k; ++i) x *= q;
    return x;
}

}  // namespace

void set_up_code(CodeContext& ctx, const CodeSetup& setup) {
    const records::CodeMatrix& code = *ctx.code;
    records::field(code.q);  // builds the tables of q if no reader has
    ctx.realmode = setup.realmode;
    const int32_t packed = code.q <= PACKED_FIELD_LIMIT ? 1 : 0;
    ctx.distance = distance::Options{packed != 0, packed != 0};
    ctx.havecolours = setup.colours ? packed : 0;
}

bool reduce_by_distance(const records::CodeMatrix& code, const ReductionRule& rule) {
    if (rule.factor * code.q > field_power(code.q, code.k)) return false;
    if (rule.maxratio == 0) return true;
    return code.m > 0 && code.n / code.m <= rule.maxratio;
}

void canonise_code(CodeContext& ctx, const CodeSetup& setup, Engine& engine) {
    set_up_code(ctx, setup);
    ColumnInvariants& cols = engine.columns.get();
    if (setup.projection && reduce_by_projection(ctx, cols, engine.reduction.projection)) {
        // The graph of the projection is the whole input of the canonical
        // form; what the report reads is made beside it, no codeword counted.
        if (setup.facts.cover || setup.facts.distance)
            distance::cover_facts(engine.dist, *ctx.code, ctx.distance, setup.facts.distance,
                                  !reduce_by_distance(*ctx.code, setup.rule));
    } else if (reduce_by_distance(*ctx.code, setup.rule)) {
        reduce_bydistance(ctx, engine.dist, engine.reduction, cols);
    } else {
        reduce_fromall(ctx, engine.dist, cols);
    }
    // The matrix carries the record's number, for the line of a canonical
    // form the machine has no memory for.
    ctx.canmat.num = ctx.code->num;
    canonise_input(ctx, engine.canon);
}

}  // namespace invariants
