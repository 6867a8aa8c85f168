#include "console/geometry_run.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "canon/group_order.h"
#include "canon/projective_points.h"
#include "canon/search.h"
#include "console/code_runs.h"
#include "console/console.h"
#include "console/progress.h"
#include "console/workers.h"
#include "invariants/canon_input.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "invariants/geometry.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "store/store.h"

namespace console {

namespace {

// Leaves the geometry path, so that the runs after this one classify codes
// as usual.
void leave_geometry(invariants::Engine& e) { e.geometry.geomrun = 0; }

// The switch of the geometry path, on each worker.  The columns of the
// incidence are points, never codewords: each record's context starts with
// transposed 0 (begin_code).
void enter_geometry(invariants::Engine& e) { e.geometry.geomrun = 1; }

// The store's view of the worker's last geometry canonisation of `w` into
// `ctx`: the form with the column invariants, the point numbers and what the
// geometry test reads (`geostored`, which must outlive the use of the form).
store::Form geometry_form(invariants::Engine& e, const records::CodeMatrix& w, const invariants::CodeContext& ctx,
                          invariants::GeometryStored& geostored) {
    invariants::GeometryWork& g = e.geometry;
    geostored.k = w.k;
    geostored.q = w.q;
    geostored.pgn = g.pgn;
    geostored.engine = &e;
    store::Form form = current_form(ctx, w.q);
    const invariants::ColumnInvariants& cols = e.columns.get();
    form.colvalue = cols.INPinvcolval;
    form.ptindex = cols.ptindex;
    form.geometry_context = &geostored;
    return form;
}

}  // namespace

RunEnd run_geometry(const RunSettings& settings, const char* inpath, const char* outpath) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();
    // The store in geometry mode: point numbers in the order rows, and a
    // matrix equal to a stored one must also pass the linear-map test.
    store::Store geoforms;
    geoforms.geometry = true;
    geoforms.geometry_test = &invariants::linear_stored_test;

    RunEnd end;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_store_run(geoforms, settings, inpath, outpath, &in, out, end)) return end;

    records::CodeReader reader{in, inpath};
    int32_t kept = 0;
    // The counts of the final line, summed over the workers: each adds the
    // counts of its matrices as it goes.
    std::atomic<int32_t> wrong{0}, full{0}, automorphisms{0};
    // The correspondence of a matrix with the kept one it equals (commit
    // runs one worker at a time).
    std::vector<int32_t> geocorr;
    // The stages: reading in input order, the canonisation side by side,
    // the store query and the equivalence lines in input order, the report
    // of each kept matrix.
    Stages st;
    st.begin = enter_geometry;
    // The echelon form is made with the size of the record.
    records::CapacityTrail trail;
    st.read = [&](Slot& slot) { return read_slot(reader, slot, &trail); };
    // Each worker brings its record to echelon form (dependent rows
    // dropped), refuses a rank or a projective space beyond the geometry
    // path before anything is built, and canonises the multiset of points
    // of the columns into the record's context with its own engine.
    st.compute = [&](Slot& slot) {
        const records::CodeMatrix& rec = slot.rec;
        records::CodeMatrix& w = slot.work;
        const int32_t r = linalg::echelon_copy(w, rec);
        if (!invariants::geometry_fits(r, rec.q)) {
            // Said before anything is built, with the record that is too
            // large: the point tables of a larger rank or of a larger
            // projective space are beyond the path's limits.
            const records::CodeReader place{nullptr, inpath, 0, slot.num, 0};
            records::print_record_place(place, rec.label);
            std::printf(": rank %d over GF(%d) is beyond the geometry run (rank at most %d and at most %lld points "
                        "in the projective space)\n",
                        r, rec.q, invariants::MAXGEOMK, static_cast<long long>(canon::MAXPG));
            std::fflush(stdout);
            // The condition that fails, as the check names it.
            const char* condition = r > invariants::MAXGEOMK ? "k>MAXGEOMK" : "(q^k-1)/(q-1)>MAXPG";
            records::fatal_explained(condition, __FILE__, __LINE__);
        }
        invariants::Engine& e = *slot.engine;
        e.geometry.geomrun = 1;
        w.m = w.k = r;
        // The record's context: no real mode, columns for points.
        invariants::begin_code(slot.ctx, w);
        slot.ctx.realmode = 0;
        invariants::GeometryCounts counts;
        slot.ctx.distance = distance::Options{true, true};
        invariants::geometry_canon(e, w, slot.ctx, counts);
        wrong.fetch_add(counts.wrong, std::memory_order_relaxed);
        full.fetch_add(counts.full, std::memory_order_relaxed);
        automorphisms.fetch_add(counts.automorphisms, std::memory_order_relaxed);
        invariants::GeometryStored geostored;
        store::encode_form(geometry_form(e, w, slot.ctx, geostored), slot.form, true);
    };
    st.commit = [&](Slot& slot) {
        store::progress(progress, slot.num, kept);
        invariants::GeometryStored geostored;
        const store::Form form = geometry_form(*slot.engine, slot.work, slot.ctx, geostored);
        const store::Answer a = store::query(geoforms, slot.form, form);
        progress_record(settings.progress, slot.num, kept + a.isnew, in);
        if (a.isnew) {
            slot.flag = ++kept;
            return;
        }
        slot.flag = 0;
        // The order row of the matching record holds its point numbers:
        // column c of the incidence corresponds to the stored point at the
        // canonical position of c.
        const int32_t n = correspondence(geocorr, a.stored, slot.ctx);
        records::write_equivalence(slot.out, slot.num, a.ordinal, slot.ctx.transposed, geocorr.data(), n);
    };
    st.report = [&](Slot& slot) {
        if (slot.flag > 0)
            records::write_code_aut(slot.out, slot.work, slot.work.m, slot.flag, slot.ctx.canon.order_text, slot.caps);
    };
    st.end = leave_geometry;
    const int32_t read = run_workers(with_settings(settings, st), out.f, worker_count(settings.jobs));
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    std::printf("%d  ne=%d\n", read, kept);
    store::store_close(geoforms);
    close_output_file(out, end);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs  WRONg %d alllpg %d numpr %d  allaut %d\n",
                static_cast<double>(wall_clock_ms() - start) / 1000.0, wrong.load(), full.load(), 0,
                automorphisms.load());  // numpr: no step counts it
    return end;
}

}  // namespace console
