// The report a classification run writes into its output file for each new
// code or matrix: the items switched on in printopt (print_menus.h), in the
// fixed order of their indices 1..39.  It reads what the pipeline left for
// the current code: the information sets and spectrum (infsettv, mata), the
// generating set (dmatq, cwstorew), the automorphism group of the canonical
// form and the time spent on the code.
#pragma once

#include <cstdint>
#include <cstdio>

#include "invariants/code_context.h"
#include "records/code_matrix.h"

namespace console {

// Seconds spent on the current code; the runs set it before the report.
extern thread_local constinit double codetime;

// Writes the chosen items for `rec` into `out`: those on in `options`
// (indexed as printopt), or in printopt itself when `options` is null.  The
// group items come from the canonical form of the record's context `ctx`.
void write_report(std::FILE* out, const records::CodeMatrix& rec, const invariants::CodeContext& ctx,
                  const int32_t* options = nullptr);

}  // namespace console
