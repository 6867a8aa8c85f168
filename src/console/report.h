// The report a classification run writes into its output file for each new
// code or matrix: the items switched on in the print options, in the
// fixed order of their indices 1..39.  It reads what the pipeline left for
// the code and changes nothing: from the worker's engine the information
// sets and spectrum (infsettv, mata) and the generating set (dmatq,
// cwstorew) of its distance workspace, from the code's context the
// automorphism group of the canonical form, and the time spent on the code,
// which the run measured.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/settings.h"
#include "invariants/code_context.h"
#include "invariants/engine.h"
#include "records/code_matrix.h"

namespace console {

// Writes the items on in `options` for `rec` into `out`; the group items
// come from the canonical form of the record's context `ctx`, the distance
// facts from `engine`, the worker's engine that took the code through the
// pipeline (its canoniser prints the generators), and `seconds` is the time
// spent on the code.
void write_report(std::FILE* out, const records::CodeMatrix& rec, const invariants::CodeContext& ctx,
                  invariants::Engine& engine, const PrintOptions& options, double seconds);

}  // namespace console
