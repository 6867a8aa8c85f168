#include "console/geometry_run.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "canon/group_order.h"
#include "canon/projective_points.h"
#include "canon/search.h"
#include "console/code_runs.h"
#include "console/console.h"
#include "console/global_init.h"
#include "console/progress.h"
#include "console/workers.h"
#include "invariants/canon_input.h"
#include "invariants/column_invariants.h"
#include "invariants/engine.h"
#include "invariants/geometry.h"
#include "invariants/reduction_switches.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "store/store.h"

namespace console {

namespace {

// Each worker's echelon form record, what the store's geometry test reads
// and the correspondence of a matrix with the kept one it equals.
thread_local invariants::GeometryStored geostored;
thread_local std::vector<int32_t> geocorr;

// Leaves the geometry path, so that the runs after this one classify codes
// as usual.
void leave_geometry() { invariants::geomrun = 0; }

// The switches of the geometry path, on each worker: the columns of the
// incidence are points, never codewords.
void enter_geometry() {
    invariants::geomrun = 1;
    invariants::wrongcount = 0;
    invariants::fullcount = 0;
    invariants::autcount = 0;
    invariants::engine().distance_options = distance::Options{true, true};
    invariants::realmode = 0;
    invariants::transposed = 0;
}

// The store's view of the worker's last geometry canonisation of `w`: the
// form with the column invariants, the point numbers and what the geometry
// test reads.
store::Form geometry_form(const records::CodeMatrix& w) {
    geostored.k = w.k;
    geostored.q = w.q;
    geostored.pgn = invariants::pgn;
    store::Form form = current_form(w.q);
    form.colvalue = invariants::invcolv().INPinvcolval;
    form.ptindex = invariants::invcolv().ptindex;
    form.geometry_context = &geostored;
    return form;
}

}  // namespace

RunEnd run_geometry(const char* inpath, const char* outpath, store::Sizes sizes) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();
    global_init();
    enter_geometry();
    // The store in geometry mode: point numbers in the order rows, and a
    // matrix equal to a stored one must also pass the linear-map test.
    store::Store geoforms;
    geoforms.geometry = true;
    geoforms.geometry_test = &invariants::linear_stored_test;

    RunEnd end;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_store_run(geoforms, sizes, inpath, outpath, &in, out, end)) {
        leave_geometry();
        return end;
    }

    records::CodeReader reader{in, inpath};
    int32_t kept = 0;
    // The counts of the final line, summed over the workers.
    int32_t wrong = 0, full = 0, automorphisms = 0;
    Stages st;
    st.begin = enter_geometry;
    // The echelon form is made with the size of the record.
    records::CapacityTrail trail;
    st.read = [&](Slot& slot) { return read_slot(reader, slot, &trail); };
    st.compute = [&](Slot& slot) {
        const records::CodeMatrix& rec = slot.rec;
        records::CodeMatrix& w = slot.work;
        const int32_t r = linalg::echelon_copy(w, rec);
        if (!invariants::geometry_fits(r, rec.q)) {
            // Said before anything is built, with the record that is too large.
            const records::CodeReader place{nullptr, inpath, 0, slot.num, 0};
            records::print_record_place(place, rec.label);
            std::printf(": rank %d over GF(%d) is beyond the geometry run (rank at most %d and at most %lld points "
                        "in the projective space)\n",
                        r, rec.q, invariants::MAXGEOMK, static_cast<long long>(canon::MAXPG));
            std::fflush(stdout);
            records::fatal_explained(r > invariants::MAXGEOMK ? "k>MAXGEOMK" : "(q^k-1)/(q-1)>MAXPG", __FILE__,
                                     __LINE__);
        }
        invariants::geomrun = 1;
        w.m = w.k = r;
        invariants::geometry_canon(w);
        invariants::havecolours = 1;
        invariants::realmode = 0;
        store::encode_form(geometry_form(w), slot.form, true);
    };
    st.commit = [&](Slot& slot) {
        store::progress(progress, slot.num, kept);
        const store::Form form = geometry_form(slot.work);
        const store::Answer a = store::query(geoforms, slot.form, form);
        progress_record(slot.num, kept + a.isnew, in);
        if (a.isnew) {
            slot.flag = ++kept;
            return;
        }
        slot.flag = 0;
        // The order row of the matching record holds its point numbers:
        // column c of the incidence corresponds to the stored point at the
        // canonical position of c.
        const int32_t n = correspondence(geocorr, a.stored);
        records::write_equivalence(slot.out, slot.num, a.ordinal, invariants::transposed, geocorr.data(), n);
    };
    st.report = [&](Slot& slot) {
        if (slot.flag > 0)
            records::write_code_aut(slot.out, slot.work, slot.work.m, slot.flag, invariants::last_canon().order_text,
                                    slot.caps);
    };
    st.end = [&] {
        wrong += invariants::wrongcount;
        full += invariants::fullcount;
        automorphisms += invariants::autcount;
        invariants::havecolours = 0;
        invariants::geomrun = 0;
    };
    const int32_t read = run_workers(st, out.f, worker_count(jobs));
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    std::printf("%d  ne=%d\n", read, kept);
    store::store_close(geoforms);
    close_output_file(out, end);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs  WRONg %d alllpg %d numpr %d  allaut %d\n",
                static_cast<double>(wall_clock_ms() - start) / 1000.0, wrong, full, invariants::numpr,
                automorphisms);
    invariants::havecolours = 0;
    leave_geometry();
    return end;
}

}  // namespace console
