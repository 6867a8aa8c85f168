#include "invariants/canon_input.h"

#include "invariants/engine.h"
#include "records/fatal.h"

namespace invariants {

constinit thread_local records::CodeMatrix canmat;
constinit thread_local records::IntMatrix colourtab;
constinit thread_local int32_t havecolours = 0;

canon::Canoniser& canoniser() { return engine().canon; }

canon::CanonResult canonise_canmat(int32_t coloured) {
    const int32_t* colours = nullptr;
    if (coloured == 1) {
        // A colouring must cover every column of the matrix.
        if (canmat.n > 0) FATAL_IF(colourtab.mem != 1 || colourtab.capn < canmat.n);
        static const int32_t none[1] = {0};
        colours = canmat.n > 0 ? colourtab.a[0] : none;
    }
    return canon::canonise(canoniser(), canmat, colours);
}

canon::CanonResult last_canon() { return canon::last_result(canoniser()); }

}  // namespace invariants
