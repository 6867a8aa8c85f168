#include "console/report.h"

#include <cstdint>
#include <vector>

#include "canon/group_order.h"
#include "canon/printers.h"
#include "canon/search.h"
#include "console/code_runs.h"
#include "console/print_menus.h"
#include "invariants/canon_input.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "linalg/codeword_store.h"
#include "records/code_file.h"

namespace console {


namespace {

void information_sets(std::FILE* out, const linalg::Workspace& lin) {
    const records::CodeRecord& infsettv = lin.infsettv;
    std::fprintf(out, " Information sets:\n ");
    for (int32_t i = 1; i <= infsettv.b; ++i) {
        std::fprintf(out, " %d:", i);
        for (int32_t j = 1; j <= infsettv.k[i]; ++j) std::fprintf(out, " %d", infsettv.a[i][j]);
        std::fprintf(out, "\n");
    }
}

void set_matrices(std::FILE* out, const linalg::Workspace& lin) {
    const records::CodeRecord& infsettv = lin.infsettv;
    const records::CodeMatrix* const mata = lin.arrays.mata;
    std::fprintf(out, " Generetor matrices with different information sets:\n ");
    for (int32_t i = 1; i <= infsettv.b; ++i) {
        records::CodeMatrix m = mata[i];  // a view with its own label and number
        std::snprintf(m.label, sizeof m.label, "matrix No %d", i);
        m.num = i;
        records::write_code_labelled(out, m);
    }
}

// The least weight w >= 1 counted in the spectrum (the least weight seen
// when none is counted).  A code of dimension 0 has no nonzero codeword and so no minimum distance:
// it gets "-", as the distance command writes, never a value left by the
// code this worker handled before.
void min_distance(std::FILE* out, const linalg::Workspace& lin) {
    const records::CodeRecord& infsettv = lin.infsettv;
    const records::CodeMatrix* const mata = lin.arrays.mata;
    std::fprintf(out, " d= ");
    if (mata[1].k == 0) {
        std::fprintf(out, " -  \n");
        return;
    }
    int32_t d = infsettv.dupper;
    for (int32_t w = 1; w <= infsettv.n; ++w) {
        if (infsettv.Aspec[w] >= 1) {
            d = w;
            break;
        }
    }
    std::fprintf(out, " %d  \n", d);
}

// The items that may follow the spectrum, in the order of the report, and
// whether each starts with its own line end.
struct NextItem {
    int option;
    bool opens_line;
};
constexpr NextItem AFTER_SPECTRUM[] = {
    {PRINT_GENERATING_SET, true},  {PRINT_GROUP_ORDER, false}, {PRINT_COLUMN_GENERATORS, false},
    {PRINT_ROW_GENERATORS, false}, {PRINT_COLUMN_ORBITS, true}, {PRINT_ROW_ORBITS, true},
    {PRINT_ELAPSED_TIME, true}};

// The spectrum line has no line end of its own: it gets one unless the next
// item written starts a line itself, so that neither " |AUT|= " nor the
// generators nor the END line of the file go on at its end.
void spectrum(std::FILE* out, const int32_t* opt, const linalg::Workspace& lin) {
    const records::CodeRecord& infsettv = lin.infsettv;
    const records::CodeMatrix* const mata = lin.arrays.mata;
    std::fprintf(out, "  \n");
    std::fprintf(out, " Weight spectrum: \n");
    const unsigned long long q1 = static_cast<unsigned long long>(mata[1].q - 1);
    for (int32_t w = 0; w <= infsettv.n; ++w)
        if (infsettv.Aspec[w] != 0)
            std::fprintf(out, "  %d^%lld ", w, static_cast<long long>(q1 * infsettv.Aspec[w]));
    bool opens = false;
    for (const NextItem& next : AFTER_SPECTRUM)
        if (opt[next.option] >= 1) {
            opens = next.opens_line;
            break;
        }
    if (!opens) std::fprintf(out, "\n");
}

void generating_set(std::FILE* out, const linalg::Workspace& lin) {
    const records::CodeMatrix* const mata = lin.arrays.mata;
    const linalg::CodewordStore& store = lin.store;
    std::fprintf(out, "\n ==  Generating set of codewords:   \n");
    const int32_t q = mata[1].q;
    if (q > 4) {
        records::write_code_labelled(out, store.dmatq);
    } else if (store.cwstorew.mem != 0) {
        invariants::write_packed_list(out, store.cwstorew, store.cwstorew.m, mata[1].n, q, 1);
    }
}

void group_order(std::FILE* out, const invariants::CodeContext& ctx) {
    std::fprintf(out, " |AUT|= ");
    const canon::CanonResult& r = ctx.canon;
    std::fprintf(out, " %s   TRANS %d \n", r.order_text, ctx.transposed);
    const int32_t nf = r.nfactors;
    if (nf >= 2) {
        for (int32_t i = 1; i < nf; ++i) std::fprintf(out, "%d*", r.factors[i]);
        std::fprintf(out, "%d \n ", r.factors[nf]);
    }
}

}  // namespace

void write_report(std::FILE* out, const records::CodeMatrix& rec, const invariants::CodeContext& ctx,
                  invariants::Engine& engine, const PrintOptions& options, double seconds) {
    const linalg::Workspace& lin = engine.dist.lin;
    const records::CodeRecord& infsettv = lin.infsettv;
    const records::CodeMatrix* const mata = lin.arrays.mata;
    const int32_t* opt = options.on;
    const bool sets = infsettv.mem != 0 && infsettv.b >= 2;
    if (opt[PRINT_MATRIX] >= 1) records::write_code_labelled(out, rec);
    if (opt[PRINT_RANK] >= 1) std::fprintf(out, " k= "), std::fprintf(out, " %d \n", mata[1].k);
    if (opt[PRINT_INFORMATION_SETS] >= 1 && sets) information_sets(out, lin);
    if (opt[PRINT_SET_MATRICES] >= 1 && sets) set_matrices(out, lin);
    if (opt[PRINT_MIN_DISTANCE] >= 1 && infsettv.mem != 0) min_distance(out, lin);
    if (opt[PRINT_SPECTRUM] >= 1 && infsettv.mem != 0) spectrum(out, opt, lin);
    if (opt[PRINT_GENERATING_SET] >= 1) generating_set(out, lin);
    if (opt[PRINT_GROUP_ORDER] >= 1) group_order(out, ctx);
    const canon::CanonResult& r = ctx.canon;
    canon::Canoniser& canoniser = engine.canon;
    if (opt[PRINT_COLUMN_GENERATORS] >= 1) canon::print_col_gens(canoniser, out, r.gencol, r.ngen, r.n);
    // The group of the 0/1 matrix acts on the coordinates only when they are
    // its columns ("Real automorphism" YES); else no maps follow.
    if (opt[PRINT_COLUMN_GENERATORS] >= 1 && options.maps && ctx.realmode == 1) write_generator_maps(out, ctx);
    if (opt[PRINT_ROW_GENERATORS] >= 1) {
        std::vector<int32_t> inv(static_cast<size_t>(r.m) + 2, 0);
        canon::print_row_gens(canoniser, out, r.genrow, inv.data(), r.ngen, r.m);
    }
    if (opt[PRINT_COLUMN_ORBITS] >= 1) canon::print_col_orbits(out, *r.orbits);
    if (opt[PRINT_ROW_ORBITS] >= 1) canon::print_row_orbits(canoniser, out);
    if (opt[PRINT_ELAPSED_TIME] >= 1) std::fprintf(out, "\n ==  Elapsed time: %.2fs     \n", seconds);
}

}  // namespace console
