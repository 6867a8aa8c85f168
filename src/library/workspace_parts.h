// What a library Workspace holds: one engine with its work records, the
// context of the code under way, and the records the code and its echelon
// form are copied into.
#pragma once

#include "equivalence/equivalence.h"
#include "invariants/code_context.h"
#include "invariants/engine.h"
#include "records/code_matrix.h"

namespace equivalence {

struct Workspace::Parts {
    invariants::Engine engine;
    invariants::CodeContext ctx;
    records::CodeMatrix rec;
    records::CodeMatrix echelon;
    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts();
};

}  // namespace equivalence
