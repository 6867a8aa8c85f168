#include "distance/front_ends.h"

#include <algorithm>

#include "distance/engine.h"
#include "linalg/codeword_store.h"
#include "linalg/information_sets.h"
#include "records/code_record.h"
#include "records/matrix_arrays.h"
#include "records/run_switches.h"

namespace distance {

ClassInvariantsFn class_invariants_hook = nullptr;

namespace {

using records::infsettv;

// A code of rank 0 gets no cover and infosets leaves the record as it was;
// the counting front ends still clear and read Aspec[0..n], so the record
// must hold n columns.
void ensure_record(int32_t n) {
    if (infsettv.mem != 1 || infsettv.capn < n || infsettv.Aspec == nullptr)
        infsettv = records::make_code_record(infsettv, 1, n, 0);
    infsettv.n = n;
}

// The dimension reached by the cover: the rank of the systematic matrix of
// set 1 (0 when the code has no information set).
int32_t cover_dimension() { return infsettv.b == 0 ? 0 : records::mata[1].k; }

void clear_counts(int32_t n) {
    for (int32_t w = 0; w <= n; ++w) infsettv.Aspec[w] = 0;
}

void clear_levels() {
    for (int32_t i = 1; i <= infsettv.b; ++i) infsettv.lcv[i] = 0;
}

// Row counts of both stores = ncw.  The store not in use may hold fewer rows
// than that (or none): its count stays within the rows it has, so that no
// reader of it walks past its end.
void set_store_rows() {
    const uint64_t ncw = infsettv.ncw;
    auto within = [ncw](int32_t mem, int32_t capk) {
        if (mem != 1 || capk < 0) return int32_t{0};
        return static_cast<int32_t>(std::min<uint64_t>(ncw, static_cast<uint64_t>(capk)));
    };
    linalg::dmatq.m = within(linalg::dmatq.mem, linalg::dmatq.capk);
    linalg::cwstorew.m = within(linalg::cwstorew.mem, linalg::cwstorew.capk);
}

bool weight_admitted(const records::CodeMatrix& filter, int32_t w) {
    if (filter.mem == 0) return true;
    if (filter.mem != 1 || filter.a == nullptr || w > filter.capn) return false;
    return filter.a[0][w] == 1;
}

// Class invariants of the new weight class first+1..end of cwstorew.
void classify(uint64_t first, uint64_t end) {
    if (class_invariants_hook != nullptr) {
        class_invariants_hook(first, end);
        return;
    }
    for (uint64_t r = first + 1; r <= end; ++r) {
        linalg::cwstorew.a[r][-1] = 0;
        linalg::cwstorew.b[r][0] = 1;
    }
}

}  // namespace

void mindist(const records::CodeMatrix& genmat) {
    const int32_t n = genmat.n;
    // Nothing is stored: with keepcw off the cover leaves the stores alone.
    infsettv.keepcw = 0;
    linalg::infosets(genmat);
    infsettv.dlower = 0;
    infsettv.keepcw = 0;
    infsettv.specmode = 0;
    infsettv.stop = 0;
    infsettv.dupper = n;
    clear_levels();
    mindist_schedule();
}

int32_t gencw(records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis, const records::CodeMatrix& genmat,
              int32_t /*d*/, const records::CodeMatrix& filter) {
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
    linalg::infosets(genmat);
    ensure_record(n);
    clear_levels();
    clear_counts(n);
    const int32_t dim = cover_dimension();
    int32_t rank = 0;
    while (rank != dim && infsettv.wbound < n) {
        ++infsettv.wbound;
        if (!weight_admitted(filter, infsettv.wbound)) continue;
        count_weight();
        if (infsettv.ncw == infsettv.ncwold) continue;
        rank = linalg::cw_rank(bytebasis, packedbasis, infsettv.ncwold + 1, genmat.q);
        infsettv.ncwold = infsettv.ncw;
    }
    set_store_rows();
    return rank;
}

int32_t gencw_packed(records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis,
                     const records::CodeMatrix& genmat, int32_t d) {
    const int32_t n = genmat.n;
    infsettv.keepcw = 1;
    infsettv.dlower = 0;
    infsettv.dupper = d;
    linalg::infosets(genmat);
    ensure_record(n);
    infsettv.exactw = 0;
    infsettv.wbound = d - 1;
    infsettv.stop = 0;
    infsettv.specmode = 1;
    infsettv.ncw = 0;
    infsettv.ncwold = 0;
    clear_levels();
    clear_counts(n);
    const bool packedstore = records::packedmode != 0 && genmat.q <= 4 && linalg::cwstorew.mem == 1;
    const int32_t dim = cover_dimension();
    int32_t rank = 0;
    while (rank != dim && infsettv.wbound < n) {
        infsettv.exactw = 1;
        ++infsettv.wbound;
        count_weight();
        set_store_rows();
        if (infsettv.ncw == infsettv.ncwold) continue;
        if (packedstore) {
            linalg::cwstorew.b[0][0] = 0;
            if (records::classmode != 0) classify(infsettv.ncwold, infsettv.ncw);
        }
        rank = linalg::cw_rank(bytebasis, packedbasis, infsettv.ncwold + 1, genmat.q);
        infsettv.ncwold = infsettv.ncw;
    }
    set_store_rows();
    return rank;
}

void allcw(const records::CodeMatrix& genmat) {
    const int32_t n = genmat.n;
    infsettv.dlower = 0;
    infsettv.keepcw = 1;
    infsettv.stop = 0;
    infsettv.exactw = 0;
    infsettv.specmode = 1;
    infsettv.wbound = n;
    infsettv.ncw = 0;
    linalg::infosets_single(genmat);
    clear_counts(n);
    records::mata[0].n = n;
    enum_single();
    set_store_rows();
}

}  // namespace distance
