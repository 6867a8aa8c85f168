// Run switches of the reduction from a code to the canonical-form input.
//
// `realmode`: 1 when the reduction must respect the real automorphisms of
// the code (the console's "Real automorphism" setting decides it for the
// interactive classification of codes), 0 when a cheaper reduction will do.
// `transposed`: 1 when the columns of the matrix handed to the canonical form
// stand for codewords, 0 when they stand for coordinates.
// The global initialisation sets `realmode` to 1 and `transposed` to 0; the
// runs set them per code.
#pragma once

#include <cstdint>

namespace invariants {

extern thread_local constinit int32_t realmode;
extern thread_local constinit int32_t transposed;

// Puts both switches into their start-up state (realmode 1, transposed 0).
void reset_reduction_switches();

}  // namespace invariants
