#include "invariants/reduction.h"

#include "distance/front_ends.h"
#include "invariants/canmat_builds.h"
#include "invariants/canon_input.h"
#include "invariants/column_invariants.h"
#include "invariants/generating_sets.h"
#include "invariants/reduction_switches.h"
#include "linalg/codeword_store.h"
#include "records/code_record.h"
#include "records/matrix_arrays.h"
#include "records/run_switches.h"

namespace invariants {

constinit thread_local records::CodeMatrix weightmask;

namespace {

bool is_prime(int32_t q) {
    for (int32_t d = 2; d * d <= q; ++d)
        if (q % d == 0) return false;
    return q >= 2;
}

}  // namespace

void reduce_fromall(const records::CodeMatrix& code) {
    if (records::classmode)
        generatingset_fromall_inv(code);
    else
        generating_set_all(code);
    build_canmat();
    invariants::canmat.k = invariants::canmat.m;
}

void reduce_bydistance(const records::CodeMatrix& code, records::CodeMatrix& bytebasis,
                       linalg::PackedBasis& packedbasis) {
    install_class_rule();
    distance::mindist(code);
    const int32_t d = records::infsettv.dupper;
    if (records::packedmode) {
        distance::gencw_packed(bytebasis, packedbasis, code, d);
    } else {
        const int32_t rank = distance::gencw(bytebasis, packedbasis, code, d, weightmask);
        // Codewords that do not span the code would make every code with the
        // same collected words look alike: collect again without the filter.
        if (weightmask.mem != 0 && rank < records::mata[1].k) {
            const records::CodeMatrix nofilter;
            distance::gencw(bytebasis, packedbasis, code, d, nofilter);
        }
        linalg::dmatq.q = code.q;
        linalg::dmatq.k = linalg::dmatq.m;
    }
    build_canmat();
    invariants::canmat.k = invariants::canmat.m;
}

void build_canmat() {
    const int32_t n = records::mata[1].n;
    const int32_t q = records::mata[1].q;
    if (realmode) {
        if (q == 2) {
            build_direct_gf2(n);
        } else if (q <= 4) {
            decode_marked(n, q);
            build_gadget(n, q);
        } else {
            build_gadget(n, q);
        }
    } else {
        if (q == 2)
            build_compact_gf2(n);
        else if (q <= 4)
            build_compact_blocks(n, q);
        else if (is_prime(q))
            build_compact_gadget(n, q);
        else
            build_compact_half_gadget(n, q);
    }
    finish_column_values();
}

}  // namespace invariants
