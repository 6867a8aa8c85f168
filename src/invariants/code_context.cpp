/*
 * Restarts a context for another code without releasing its matrices; the destructor does that.
 */
#include "invariants/code_context.h"

namespace invariants {

CodeContext::~CodeContext() {
    canmat = records::free_code_matrix(canmat);
    colourtab = records::free_int_matrix(colourtab);
}

void begin_code(CodeContext& ctx, const records::CodeMatrix& code) {
    // Only the address is kept, so `code` must outlive its use through ctx.
    ctx.code = &code;
    ctx.realmode = 1;
    ctx.transposed = 0;
    ctx.family = FAMILY_WORDS;
    ctx.havecolours = 0;
    ctx.canon = canon::CanonResult{};
}

}  // namespace invariants
