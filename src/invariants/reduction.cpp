#include "invariants/reduction.h"

#include "distance/front_ends.h"
#include "invariants/canmat_builds.h"
#include "invariants/column_invariants.h"
#include "invariants/generating_sets.h"

namespace invariants {

ReductionWork::~ReductionWork() {
    basis = records::free_code_matrix(basis);
    linalg::free_packed_basis(packed);
    weightmask = records::free_code_matrix(weightmask);
}

namespace {

bool is_prime(int32_t q) {
    for (int32_t d = 2; d * d <= q; ++d)
        if (q % d == 0) return false;
    return q >= 2;
}

}  // namespace

void reduce_fromall(CodeContext& ctx, distance::Workspace& ws, ColumnInvariants& cols) {
    const records::CodeMatrix& code = *ctx.code;
    if (ctx.distance.classes && code.q <= 4)
        generatingset_fromall_inv(ws, ctx.distance, code);
    else
        generating_set_all(ws, ctx.distance, code);
    build_canmat(ctx, ws.lin, cols);
    ctx.canmat.k = ctx.canmat.m;
}

void reduce_bydistance(CodeContext& ctx, distance::Workspace& ws, ReductionWork& work, ColumnInvariants& cols) {
    const records::CodeMatrix& code = *ctx.code;
    const distance::Options& opt = ctx.distance;
    // The distance by the cheaper of the search and the enumeration of
    // every word (the same d; the codeword front ends below build their
    // own information sets).
    distance::Options route = opt;
    route.route = distance::DistanceRoute::automatic;
    const int32_t d = distance::mindist(ws, code, route);
    if (opt.packed && code.q <= 4) {
        distance::gencw_packed(ws, work.basis, work.packed, code, d, opt, &class_invariants);
    } else {
        const int32_t rank = distance::gencw(ws, work.basis, work.packed, code, d, work.weightmask, opt);
        // Codewords that do not span the code would make every code with the
        // same collected words look alike: collect again without the filter.
        if (work.weightmask.mem != 0 && rank < ws.lin.arrays.mata[1].k) {
            const records::CodeMatrix nofilter;
            distance::gencw(ws, work.basis, work.packed, code, d, nofilter, opt);
        }
        ws.lin.store.dmatq.q = code.q;
        ws.lin.store.dmatq.k = ws.lin.store.dmatq.m;
    }
    build_canmat(ctx, ws.lin, cols);
    ctx.canmat.k = ctx.canmat.m;
}

void build_canmat(CodeContext& ctx, linalg::Workspace& lin, ColumnInvariants& cols) {
    const records::CodeMatrix& set1 = lin.arrays.mata[1];
    linalg::CodewordStore& store = lin.store;
    const int32_t n = set1.n;
    const int32_t q = set1.q;
    if (ctx.realmode) {
        if (q == 2) {
            build_direct_gf2(ctx, cols, store, n);
        } else if (q <= 4) {
            decode_marked(ctx, store, n, q);
            build_gadget(ctx, cols, store, n, q);
        } else {
            build_gadget(ctx, cols, store, n, q);
        }
    } else {
        if (q == 2)
            build_compact_gf2(ctx, cols, store, n);
        else if (q <= 4)
            build_compact_blocks(ctx, cols, store, n, q);
        else if (is_prime(q))
            build_compact_gadget(ctx, cols, store, n, q);
        else
            build_compact_half_gadget(ctx, cols, store, n, q);
    }
    // The colour table carries the field of information set 1 when its
    // matrices exist, else that of the built matrix.
    const records::MatrixArrays& arr = lin.arrays;
    const bool sets = arr.dinvar.matamem == 1 && arr.dinvar.matacap >= 2 && arr.mata != nullptr;
    finish_column_values(ctx, cols, sets ? arr.mata[1].q : ctx.canmat.q);
}

}  // namespace invariants
