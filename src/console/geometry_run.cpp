#include "console/geometry_run.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "canon/canmat.h"
#include "canon/group_order.h"
#include "canon/projective_points.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "console/code_runs.h"
#include "console/global_init.h"
#include "console/progress.h"
#include "invariants/column_invariants.h"
#include "invariants/geometry.h"
#include "invariants/reduction_switches.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "records/run_switches.h"
#include "store/store.h"

namespace console {

namespace {

// The record read, its echelon form, the run's own hash files, what the
// store's geometry test reads, and the correspondence of a matrix with the
// kept one it equals.
records::CodeMatrix georec;
records::CodeMatrix geoechelon;
store::HashFiles geofiles;
invariants::GeometryStored geostored;
std::vector<int32_t> geocorr;

// Leaves the geometry mode of the store and the geometry path, so that the
// runs after this one classify codes as usual.
void leave_geometry() {
    store::geommode = 0;
    invariants::geomrun = 0;
}

}  // namespace

bool run_geometry(const char* inpath, const char* outpath) {
    invariants::geomrun = 1;
    invariants::wrongcount = 0;
    invariants::fullcount = 0;
    // The final line counts the matrices of this run only.
    invariants::autcount = 0;
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = clock_ms();
    records::packedmode = records::classmode = 1;
    store::progress_start();
    global_init();
    store::store_init(11, 30000);
    invariants::realmode = 0;
    // The columns of the incidence are points, never codewords.
    invariants::transposed = 0;
    store::geommode = 1;

    if (!store::open_hash_files(geofiles) || !store::store_reset(geofiles)) {
        leave_geometry();
        return false;
    }
    std::FILE* in = open_input(inpath);
    if (in == nullptr) {
        store::close_hash_files(geofiles);
        leave_geometry();
        return false;
    }
    std::FILE* out = open_output(inpath, outpath);
    if (out == nullptr) {
        std::fclose(in);
        store::close_hash_files(geofiles);
        leave_geometry();
        return false;
    }

    records::CodeMatrix& rec = georec;
    records::CodeMatrix& w = geoechelon;
    records::CodeReader reader{in, inpath};
    int32_t read = 0, kept = 0;
    for (;;) {
        // Everything kept so far is in the file before a record can fail.
        std::fflush(out);
        if (!records::next_record(reader)) break;
        ++read;
        store::progress(read, kept);
        records::read_code(reader, rec);
        const int32_t r = linalg::echelon_copy(w, rec);
        if (!invariants::geometry_fits(r, rec.q)) {
            // Said before anything is built, with the record that is too large.
            records::print_record_place(reader, rec.label);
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
        canon::havecolours = 1;
        invariants::realmode = 0;
        geostored.k = w.k;
        geostored.q = w.q;
        geostored.pgn = invariants::pgn;

        store::Form form = current_form(w.q);
        form.colvalue = invariants::invcolv.INPinvcolval;
        form.ptindex = invariants::invcolv.ptindex;
        form.linear_stored = &invariants::linear_stored_test;
        form.geometry_context = &geostored;
        if (store::is_new(form, geofiles)) {
            ++kept;
            records::write_code_aut(out, w, w.m, kept, canon::autord_text());
        } else {
            // The order row of the matching record holds its point numbers:
            // column c of the incidence corresponds to the stored point at
            // the canonical position of c.
            const int32_t* stored = store::stored_order();
            const int32_t n = canon::canmat.n;
            geocorr.assign(static_cast<size_t>(n) + 1, 0);
            for (int32_t i = 1; i <= n; ++i) geocorr[static_cast<size_t>(canon::bestcol.elem[i])] = stored[i];
            records::write_equivalence(out, read, store::matchedord, invariants::transposed, geocorr.data(), n);
        }
        progress_record(read, kept, in);
    }
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    std::printf("%d  ne=%d\n", read, kept);
    store::close_hash_files(geofiles);
    std::fclose(out);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs  WRONg %d alllpg %d numpr %d  allaut %d\n",
                static_cast<double>(clock_ms() - start) / 1000.0, invariants::wrongcount, invariants::fullcount,
                invariants::numpr, invariants::autcount);
    canon::havecolours = 0;
    leave_geometry();
    return true;
}

}  // namespace console
