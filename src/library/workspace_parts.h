// What a library Workspace holds: one engine with its work records, the
// context of the code under way, and the records the code and its echelon
// form are copied into.
#pragma once

#include "canon/sparse_matrix.h"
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
    canon::SparseMatrix lists;  // the 0/1 matrix of canonical_labelling
    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts();
};

}  // namespace equivalence
