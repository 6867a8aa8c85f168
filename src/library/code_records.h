// The library's codes and maps against the engine's records: checking a
// Code as the reader checks a record, copying it into a record, and
// converting rows and maps both ways.
#pragma once

#include <string>

#include "equivalence/equivalence.h"
#include "linalg/monomial.h"
#include "records/code_matrix.h"

namespace equivalence::detail {

// The line the command line gives for a code it would refuse (a field size
// that is not supported, a size beyond the limits, an entry that is no
// field element), or "" for a code the engine takes.
std::string refusal(const Code& code);

// Copies a checked code into `rec` (made to its size; rec.num = 0); the
// field's tables are built without a word on the console.
void to_record(const Code& code, records::CodeMatrix& rec);

Code from_rows(const linalg::Rows& rows);
linalg::Rows to_rows(const Code& code);
MonomialMap from_linalg(const linalg::MonomialMap& m);
linalg::MonomialMap to_linalg(const MonomialMap& m);

}  // namespace equivalence::detail
