#include "distance/front_ends.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "distance/engine.h"
#include "distance/weight_distribution.h"
#include "linalg/information_sets.h"
#include "records/global_tables.h"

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

// Time of one word of the full enumeration against one vector of the
// information-set kernels, measured on random codes of lengths 50 to 300
// (bench/mindist_route_bench.cpp).  Over GF(2^e) the enumeration compares
// eight words side by side (with the vector population count of AVX-512;
// without it word by word), over odd characteristic it counts them; the
// search's kernels fall behind beyond four words of 64 columns (GF(2)), and
// the generic byte kernels (GF(9), GF(25), GF(27), GF(49)) are slow.
double full_word_cost(int32_t n, int32_t q) {
    const int32_t p = records::CHARQ[q];
#if defined(__AVX512F__) && defined(__AVX512VPOPCNTDQ__)
    if (q == 2) return n <= 256 ? 0.3 : 0.05;
    if (q == 4) return 0.3;
    if (p == 2) return 0.1;
#else
    if (q == 2) return n <= 256 ? 1.4 : 0.25;
    if (q == 4) return 0.6;
    if (p == 2) return 0.3;
#endif
    if (q == 3) return 0.6;
    if (p == q) return 0.55;
    return 0.05;
}

// The least weight of a nonzero row of the systematic matrix of set 1: a
// codeword's weight, so an upper bound of the minimum distance.
int32_t least_row_weight(const linalg::Workspace& lin, int32_t n, int32_t k) {
    const records::CodeMatrix& M = lin.arrays.mata[1];
    int32_t best = n;
    for (int32_t j = 1; j <= k && j <= M.m; ++j) {
        int32_t w = 0;
        for (int32_t c = 1; c <= n; ++c) w += M.a[j][c] != 0;
        if (w > 0 && w < best) best = w;
    }
    return best;
}

// Minimum distance by enumerating every codeword up to multiples: the rows
// of the systematic matrix of set 1 go to the counting kernel, which stops
// once a word reaches the lower bound the full sets give (nfull: a nonzero
// word meets each of them).
// With several workers, or the processes of a job, the enumeration is
// shared out (least_weight_team) when it is long enough to repay starting
// threads (a decision the processes take alike: it depends on the code
// alone).
int32_t mindist_full(Workspace* const* team, int32_t workers, int32_t n, int32_t k, int32_t q, const StepSync* sync) {
    Workspace& ws = *team[0];
    const records::CodeMatrix& M = ws.lin.arrays.mata[1];
    SpectrumWork& sw = ws.spectrum;
    sw.rows.resize(static_cast<size_t>(k) * n);
    for (int32_t j = 0; j < k; ++j) std::memcpy(&sw.rows[static_cast<size_t>(j) * n], M.a[j + 1] + 1, static_cast<size_t>(n));
    const int32_t lower = std::max<int32_t>(1, ws.lin.infsettv.nfull);
    int32_t least = n;
    const bool job = sync != nullptr && sync->ranks > 1;
    if ((workers > 1 || job) && full_words(k, q) >= 4.0e6) {
        SpectrumWork* scratch[kMaxTeam];
        const int32_t w = std::min(workers, kMaxTeam);
        for (int32_t t = 0; t < w; ++t) scratch[t] = &team[t]->spectrum;
        ws.evaluated += least_weight_team(scratch, w, sw.rows.data(), k, n, q, lower, least, uint64_t{1} << 22, sync);
    } else {
        ws.evaluated += least_weight(sw, sw.rows.data(), k, n, q, lower, least);
    }
    ws.word = sw.lightest;
    return least;
}

}  // namespace

double full_words(int32_t k, int32_t q) {
    double f = 1.0;
    for (int32_t j = 0; j < k; ++j) f *= q;
    return (f - 1.0) / (q - 1);
}

int32_t estimated_distance(int32_t n, int32_t k, int32_t q) {
    // log of the expected number of words of weight w up to multiples:
    // C(n, w) (q-1)^(w-1) / q^(n-k); summed in the log domain.  The log of
    // the binomial goes up term by term (lgamma would write the process-wide
    // sign variable, and threads call this side by side).
    const double lq = std::log(static_cast<double>(q)), lq1 = std::log(static_cast<double>(q - 1));
    const double target = (n - k) * lq;
    double logsum = -1e300, logbinom = 0.0;
    for (int32_t w = 1; w <= n; ++w) {
        logbinom += std::log(static_cast<double>(n - w + 1)) - std::log(static_cast<double>(w));
        const double t = logbinom + (w - 1) * lq1;
        logsum = logsum > t ? logsum + std::log1p(std::exp(t - logsum)) : t + std::log1p(std::exp(logsum - t));
        if (logsum >= target) return std::min(w, n - k + 1);
    }
    return n - k + 1;
}

DistanceRoute mindist_route(Workspace& ws, int32_t n, int32_t k, int32_t q) {
    const records::CodeRecord& r = ws.lin.infsettv;
    if (r.b == 0 || k < 1) return DistanceRoute::information_sets;
    const double full = full_words(k, q) * full_word_cost(n, q);
    // Beyond 2^62 words neither route finishes; the search at least moves.
    if (full > 4.0e18) return DistanceRoute::information_sets;
    const int32_t d = std::min(estimated_distance(n, k, q), least_row_weight(ws.lin, n, k));
    const double search = infoset_vectors(ws, d, full);
    return full < search ? DistanceRoute::full_enumeration : DistanceRoute::information_sets;
}

int32_t mindist(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt) {
    Workspace* team[1] = {&ws};
    return mindist(team, 1, genmat, opt);
}

void prepare_mindist(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    // Nothing is stored: with keepcw off the cover leaves the stores alone.
    infsettv.keepcw = 0;
    linalg::infosets(ws.lin, genmat, opt.packed, false);
    infsettv.dlower = 0;
    infsettv.keepcw = 0;
    infsettv.specmode = 0;
    infsettv.stop = 0;
    infsettv.dupper = genmat.n;
    clear_levels(infsettv);
    // The word of weight d: the search keeps each word that lowers dupper;
    // until one does, the first row of the systematic matrix (when none
    // does, every nonzero word has weight n).
    if (cover_dimension(ws.lin) < 1)
        ws.word.clear();
    else
        ws.word.assign(ws.lin.arrays.mata[1].a[1] + 1, ws.lin.arrays.mata[1].a[1] + 1 + genmat.n);
}

int32_t mindist(Workspace* const* team, int32_t workers, const records::CodeMatrix& genmat, const Options& opt) {
    Workspace& ws = *team[0];
    records::CodeRecord& infsettv = ws.lin.infsettv;
    const int32_t n = genmat.n;
    prepare_mindist(ws, genmat, opt);
    const int32_t k = cover_dimension(ws.lin);
    DistanceRoute route = opt.route;
    if (route == DistanceRoute::automatic) route = mindist_route(ws, n, k, genmat.q);
    if (route == DistanceRoute::full_enumeration && (infsettv.b == 0 || k < 1)) route = DistanceRoute::information_sets;
    // The search is shared when it is long enough to repay threads, and
    // whenever it is watched.
    // (Asked only where it can matter: a search of one thread, unwatched
    // and not to be cancelled, runs alone whatever its length.)
    const bool job = opt.sync != nullptr && opt.sync->ranks > 1;
    const bool could_share = workers > 1 || job || opt.watch != nullptr || opt.cancelled != nullptr;
    bool worth = could_share && route == DistanceRoute::information_sets && infsettv.b > 0 && k >= 1 &&
                 shared_search_worth(ws, n, k, genmat.q);
    // The processes of a job take the decisions of process 0.
    if (job && opt.sync->agree != nullptr) {
        int32_t way = static_cast<int32_t>(route) * 2 + (worth ? 1 : 0);
        opt.sync->agree(opt.sync->ctx, way);
        route = static_cast<DistanceRoute>(way / 2);
        worth = (way & 1) != 0;
    }
    ws.route = route;
    if (route == DistanceRoute::full_enumeration) {
        infsettv.dupper = mindist_full(team, workers, n, k, genmat.q, job ? opt.sync : nullptr);
        return infsettv.dupper;
    }
    if (worth || (opt.watch != nullptr && infsettv.b > 0)) {
        // A search too short to share runs on one thread, every process's
        // own.
        Options own = opt;
        if (!worth) own.sync = nullptr;
        return mindist_shared(team, worth ? std::min(workers, kMaxTeam) : 1, genmat, own);
    }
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

int32_t cover_facts(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt, bool distance, bool single) {
    records::CodeRecord& infsettv = ws.lin.infsettv;
    const int32_t n = genmat.n;
    int32_t d = n;
    if (distance) {
        Options route = opt;
        route.route = DistanceRoute::automatic;
        d = mindist(ws, genmat, route);
    }
    // The cover of the codeword way's counting, built anew: the search may
    // have left the sets exchanged or their levels raised.
    infsettv.keepcw = 0;
    if (single)
        linalg::infosets_single(ws.lin, genmat, opt.packed, false);
    else
        linalg::infosets(ws.lin, genmat, opt.packed, false);
    ensure_record(infsettv, n);
    clear_levels(infsettv);
    clear_counts(infsettv, n);
    infsettv.ncw = 0;
    infsettv.ncwold = 0;
    infsettv.dupper = d;
    set_store_rows(ws.lin);
    return d;
}

}  // namespace distance
