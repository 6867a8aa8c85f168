#include "invariants/reduction.h"

#include "distance/front_ends.h"
#include "invariants/canmat_builds.h"
#include "invariants/canon_input.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "invariants/generating_sets.h"
#include "invariants/reduction_switches.h"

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
    if (engine().distance_options.classes && code.q <= 4)
        generatingset_fromall_inv(code);
    else
        generating_set_all(code);
    build_canmat();
    invariants::canmat.k = invariants::canmat.m;
}

void reduce_bydistance(const records::CodeMatrix& code, records::CodeMatrix& bytebasis,
                       linalg::PackedBasis& packedbasis) {
    distance::Workspace& ws = engine().dist;
    const distance::Options& opt = engine().distance_options;
    const int32_t d = distance::mindist(ws, code, opt);
    if (opt.packed && code.q <= 4) {
        distance::gencw_packed(ws, bytebasis, packedbasis, code, d, opt, &class_invariants);
    } else {
        const int32_t rank = distance::gencw(ws, bytebasis, packedbasis, code, d, weightmask, opt);
        // Codewords that do not span the code would make every code with the
        // same collected words look alike: collect again without the filter.
        if (weightmask.mem != 0 && rank < ws.lin.arrays.mata[1].k) {
            const records::CodeMatrix nofilter;
            distance::gencw(ws, bytebasis, packedbasis, code, d, nofilter, opt);
        }
        ws.lin.store.dmatq.q = code.q;
        ws.lin.store.dmatq.k = ws.lin.store.dmatq.m;
    }
    build_canmat();
    invariants::canmat.k = invariants::canmat.m;
}

void build_canmat() {
    const records::CodeMatrix& set1 = engine().dist.lin.arrays.mata[1];
    const int32_t n = set1.n;
    const int32_t q = set1.q;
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
