#include "console/matrix_runs.h"

#include <cstdio>
#include <vector>

#include "canon/group_order.h"
#include "canon/printers.h"
#include "canon/search.h"
#include "console/code_runs.h"
#include "console/console.h"
#include "console/print_menus.h"
#include "console/progress.h"
#include "console/report.h"
#include "console/workers.h"
#include "invariants/canon_input.h"
#include "invariants/code_setup.h"
#include "invariants/engine.h"
#include "invariants/reduction.h"
#include "linalg/echelon_bases.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "store/store.h"

namespace console {

namespace {

// Each worker's correspondence of a matrix or code with the equal kept one.

// Report items that describe a code (its rank, information sets and their
// matrices, minimum distance, spectrum, generating set).  The codes menu may
// have left them on, but for a matrix they would repeat what the last code
// run computed, so the matrix report leaves them out.
constexpr int CODE_ONLY_ITEMS[] = {PRINT_RANK,         PRINT_INFORMATION_SETS, PRINT_SET_MATRICES,
                                     PRINT_MIN_DISTANCE, PRINT_SPECTRUM,         PRINT_GENERATING_SET};

// Entries other than 0 and 1 become 0, so that the matrix that is canonised,
// compared and stored is the one the refinement sees (it counts only the
// entries equal to 1).  True when an entry was changed.
bool to_zero_one(records::CodeMatrix& mat) {
    bool changed = false;
    for (int32_t i = 1; i <= mat.m; ++i)
        for (int32_t j = 1; j <= mat.n; ++j)
            if (mat.a[i][j] > 1) {
                mat.a[i][j] = 0;
                changed = true;
            }
    return changed;
}

// The report of a kept matrix: the chosen items without those of codes.
void matrix_report(std::FILE* out, const records::CodeMatrix& mat, const invariants::CodeContext& ctx,
                   invariants::Engine& engine, const PrintOptions& chosen, double seconds) {
    PrintOptions options = chosen;
    for (int i : CODE_ONLY_ITEMS) options.on[i] = 0;
    write_report(out, mat, ctx, engine, options, seconds);
}

// The canonical form of the matrix in ctx.canmat, uncoloured.  The columns
// of a matrix are its own columns: the report, the store records and the
// correspondence of the equivalence lines speak of columns.
void canonise_matrix(invariants::CodeContext& ctx, canon::Canoniser& canoniser) {
    ctx.code = nullptr;
    ctx.realmode = 1;
    ctx.transposed = 0;
    ctx.havecolours = 0;
    invariants::canonise_input(ctx, canoniser);
}

}  // namespace

RunEnd run_matrices(const RunSettings& settings, const char* inpath, const char* outpath) {
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();  // the progress lines count from the run's start
    RunEnd end;
    store::Store forms;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_store_run(forms, settings, inpath, outpath, &in, out, end)) return end;
    records::CodeReader reader = run_reader(in, inpath);
    int32_t kept = 0;
    Stages st;
    // The record is read straight into the matrix of the slot's context,
    // which the canonisation works on and the report prints.
    st.read = [&](Slot& slot) {
        if (!records::next_record(reader)) return false;
        records::CodeMatrix& mat = slot.ctx.canmat;
        records::read_code(reader, mat);
        mat.num = slot.num;
        if (to_zero_one(mat))
            std::printf(" Matrix %d: entries other than 0 and 1 are taken as 0\n", slot.num);
        return true;
    };
    st.compute = [&](Slot& slot) {
        canonise_matrix(slot.ctx, slot.engine->canon);
        store::encode_form(current_form(slot.ctx, 0), slot.form, false);
    };
    st.commit = [&](Slot& slot) {
        // A 0/1 matrix belongs to no field: the field size in its header
        // takes no part in the comparison.
        const cluster::Verdict v = query(slot.form, current_form(slot.ctx, 0), slot.num, forms);
        slot.flag = v.isnew;
        slot.seconds = static_cast<double>(thread_clock_ms() - slot.started) / 1000.0;
        if (cluster::on()) kept = cluster::kept_so_far() - v.isnew;
        if (slot.flag) {
            slot.ctx.canmat.num = v.ordinal;
            ++kept;
        } else {
            const int32_t count = correspondence(slot.corr, v.stored, slot.ctx);
            records::write_equivalence(slot.out, slot.ctx.canmat.num, v.ordinal, slot.ctx.transposed, slot.corr.data(),
                                       count);
        }
        if (settings.print.on[PRINT_EQUIVALENCES] == 1) store::progress(progress, slot.num, kept);
        progress_record(settings.progress, slot.num, kept, in);
    };
    st.report = [&](Slot& slot) {
        if (slot.flag) matrix_report(slot.out, slot.ctx.canmat, slot.ctx, *slot.engine, settings.print, slot.seconds);
    };
    const int32_t count = run_stages(settings, st, out.f, forms, &kept);
    std::fclose(in);
    if (count == 0) report_no_records(inpath);
    finish_output_file(out, kept, end);
    std::printf("==  Elapsed EQU time: %.2fs     \n", static_cast<double>(wall_clock_ms() - start) / 1000.0);
    return end;
}

RunEnd run_codes_gens(const RunSettings& settings, const char* inpath, const char* outpath, int32_t gens) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();
    RunEnd end;
    store::Store forms;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_store_run(forms, settings, inpath, outpath, &in, out, end)) return end;
    records::CodeReader reader = run_reader(in, inpath);
    const invariants::CodeSetup setup{1, true, invariants::GENERATORS_RULE};
    int32_t kept = 0;
    records::CapacityTrail trail;
    Stages st;
    st.read = [&](Slot& slot) { return read_slot(reader, slot, &trail); };
    KeptMaps keptmaps;
    st.compute = [&](Slot& slot) {
        canonise_for_store(slot, setup);
        if (settings.print.maps) note_map(slot);
    };
    st.commit = [&](Slot& slot) {
        store::progress(progress, slot.num, kept);
        const cluster::Verdict v = query(slot.form, current_form(slot.ctx, slot.rec.q), slot.num, forms);
        if (v.isnew) {
            slot.flag = v.ordinal;
            ++kept;
            FATAL_IF_TEXT(!cluster::on() && kept != forms.storedcount, "numne!=NUMEQU");
            if (settings.print.maps) keep_map(keptmaps, slot);
        } else {
            slot.flag = 0;
            const int32_t count = correspondence(slot.corr, v.stored, slot.ctx);
            records::write_equivalence(slot.out, slot.num, v.ordinal, slot.ctx.transposed, slot.corr.data(), count);
            if (settings.print.maps) write_map_to_kept(slot.out, keptmaps, slot, v.ordinal);
        }
        if (cluster::on()) kept = cluster::kept_so_far();
        progress_record(settings.progress, slot.num, kept, in);
    };
    st.report = [&](Slot& slot) {
        if (slot.flag == 0) return;
        const canon::CanonResult& r = slot.ctx.canon;
        records::write_code_aut(slot.out, slot.rec, slot.rec.m, slot.flag, r.order_text, slot.caps);
        if (gens == 1) canon::print_col_gens(slot.engine->canon, slot.out, r.gencol, r.ngen, r.n);
        if (gens == 1 && settings.print.maps) write_generator_maps(slot.out, slot.ctx);
    };
    const int32_t read = run_stages(settings, st, out.f, forms, &kept);
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    std::printf("%d  ne=%d\n", read, kept);
    close_output_file(out, end);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs     \n", static_cast<double>(wall_clock_ms() - start) / 1000.0);
    std::printf("okb");
    std::printf("okend");
    return end;
}

}  // namespace console
