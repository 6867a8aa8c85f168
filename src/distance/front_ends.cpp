#include "distance/front_ends.h"

#include <algorithm>

#include "distance/engine.h"
#include "linalg/information_sets.h"

namespace distance {

namespace {

// A code of rank 0 gets no cover and infosets leaves the record as it was;
// the counting front ends still clear and read Aspec[0..n], so the record
// must hold n columns.
void ensure_record(records::CodeRecord& infsettv, int32_t n) {
    if (infsettv.mem != 1 || infsettv.capn < n || infsettv.Aspec == nullptr)
        infsettv = records::make_code_record(infsettv, 1, n, 0);
    infsettv.n = n;
}

// The dimension reached by the cover: the rank of the systematic matrix of
// set 1 (0 when the code has no information set).
int32_t cover_dimension(const linalg::Workspace& lin) { return lin.infsettv.b == 0 ? 0 : lin.arrays.mata[1].k; }

void clear_counts(records::CodeRecord& infsettv, int32_t n) {
    for (int32_t w = 0; w <= n; ++w) infsettv.Aspec[w] = 0;
}

void clear_levels(records::CodeRecord& infsettv) {
    for (int32_t i = 1; i <= infsettv.b; ++i) infsettv.lcv[i] = 0;
}

// Row counts of both stores = ncw.  The store not in use may hold fewer rows
// than that (or none): its count stays within the rows it has, so that no
// reader of it walks past its end.
void set_store_rows(linalg::Workspace& lin) {
    const uint64_t ncw = lin.infsettv.ncw;
    auto within = [ncw](int32_t mem, int32_t capk) {
        if (mem != 1 || capk < 0) return int32_t{0};
        return static_cast<int32_t>(std::min<uint64_t>(ncw, static_cast<uint64_t>(capk)));
    };
    linalg::CodewordStore& st = lin.store;
    st.dmatq.m = within(st.dmatq.mem, st.dmatq.capk);
    st.cwstorew.m = within(st.cwstorew.mem, st.cwstorew.capk);
}

bool weight_admitted(const records::CodeMatrix& filter, int32_t w) {
    if (filter.mem == 0) return true;
    if (filter.mem != 1 || filter.a == nullptr || w > filter.capn) return false;
    return filter.a[0][w] == 1;
}

// Class invariants of the new weight class first+1..end of cwstorew.
void classify_class(linalg::Workspace& lin, ClassInvariantsFn classify, uint64_t first, uint64_t end) {
    if (classify != nullptr) {
        classify(lin, first, end);
        return;
    }
    for (uint64_t r = first + 1; r <= end; ++r) {
        lin.store.cwstorew.a[r][-1] = 0;
        lin.store.cwstorew.b[r][0] = 1;
    }
}

}  // namespace

int32_t mindist(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    const int32_t n = genmat.n;
    // Nothing is stored: with keepcw off the cover leaves the stores alone.
    infsettv.keepcw = 0;
    linalg::infosets(ws.lin, genmat, opt.packed, false);
    infsettv.dlower = 0;
    infsettv.keepcw = 0;
    infsettv.specmode = 0;
    infsettv.stop = 0;
    infsettv.dupper = n;
    clear_levels(infsettv);
    mindist_schedule(ws, opt.packed);
    return infsettv.dupper;
}

int32_t gencw(Workspace& ws, records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis,
              const records::CodeMatrix& genmat, int32_t /*d*/, const records::CodeMatrix& filter, const Options& opt) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    const int32_t n = genmat.n;
    infsettv.wbound = 0;
    infsettv.dlower = 0;
    infsettv.keepcw = 1;
    infsettv.exactw = 1;
    infsettv.dupper = n;
    infsettv.stop = 0;
    infsettv.specmode = 1;
    infsettv.ncw = 0;
    infsettv.ncwold = 0;
    linalg::infosets(ws.lin, genmat, opt.packed, true);
    ensure_record(infsettv, n);
    clear_levels(infsettv);
    clear_counts(infsettv, n);
    const int32_t dim = cover_dimension(ws.lin);
    int32_t rank = 0;
    while (rank != dim && infsettv.wbound < n) {
        ++infsettv.wbound;
        if (!weight_admitted(filter, infsettv.wbound)) continue;
        count_weight(ws, opt.packed);
        if (infsettv.ncw == infsettv.ncwold) continue;
        rank = linalg::cw_rank(ws.lin, bytebasis, packedbasis, infsettv.ncwold + 1, genmat.q, opt.packed, opt.classes);
        infsettv.ncwold = infsettv.ncw;
    }
    set_store_rows(ws.lin);
    return rank;
}

int32_t gencw_packed(Workspace& ws, records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis,
                     const records::CodeMatrix& genmat, int32_t d, const Options& opt, ClassInvariantsFn classify) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    const int32_t n = genmat.n;
    infsettv.keepcw = 1;
    infsettv.dlower = 0;
    infsettv.dupper = d;
    linalg::infosets(ws.lin, genmat, opt.packed, true);
    ensure_record(infsettv, n);
    infsettv.exactw = 0;
    infsettv.wbound = d - 1;
    infsettv.stop = 0;
    infsettv.specmode = 1;
    infsettv.ncw = 0;
    infsettv.ncwold = 0;
    clear_levels(infsettv);
    clear_counts(infsettv, n);
    const bool packedstore = opt.packed && genmat.q <= 4 && ws.lin.store.cwstorew.mem == 1;
    const int32_t dim = cover_dimension(ws.lin);
    int32_t rank = 0;
    while (rank != dim && infsettv.wbound < n) {
        infsettv.exactw = 1;
        ++infsettv.wbound;
        count_weight(ws, opt.packed);
        set_store_rows(ws.lin);
        if (infsettv.ncw == infsettv.ncwold) continue;
        if (packedstore) {
            ws.lin.store.cwstorew.b[0][0] = 0;
            if (opt.classes) classify_class(ws.lin, classify, infsettv.ncwold, infsettv.ncw);
        }
        rank = linalg::cw_rank(ws.lin, bytebasis, packedbasis, infsettv.ncwold + 1, genmat.q, opt.packed, opt.classes);
        infsettv.ncwold = infsettv.ncw;
    }
    set_store_rows(ws.lin);
    return rank;
}

void allcw(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    const int32_t n = genmat.n;
    infsettv.dlower = 0;
    infsettv.keepcw = 1;
    infsettv.stop = 0;
    infsettv.exactw = 0;
    infsettv.specmode = 1;
    infsettv.wbound = n;
    infsettv.ncw = 0;
    linalg::infosets_single(ws.lin, genmat, opt.packed, true);
    clear_counts(infsettv, n);
    ws.lin.arrays.mata[0].n = n;
    enum_single(ws, opt.packed);
    set_store_rows(ws.lin);
}

}  // namespace distance
