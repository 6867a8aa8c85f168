#include "console/matrix_runs.h"

#include <cstdio>
#include <vector>

#include "canon/canmat.h"
#include "canon/group_order.h"
#include "canon/orbits.h"
#include "canon/printers.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "console/code_runs.h"
#include "console/console.h"
#include "console/global_init.h"
#include "console/print_menus.h"
#include "console/progress.h"
#include "console/report.h"
#include "invariants/reduction.h"
#include "invariants/reduction_switches.h"
#include "linalg/echelon_bases.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "records/run_switches.h"
#include "store/store.h"

namespace console {

namespace {

// Kept matrices of the current matrix run and its output file.
int32_t matkept = 0;
std::FILE* matout = nullptr;

// The code record of the generators run and the work records of its
// weight-by-weight reduction.
records::CodeMatrix gensrec;
records::CodeMatrix gensbasis;
linalg::PackedBasis genspacked;

// Correspondence of the current matrix or code with the equal kept one.
std::vector<int32_t> corr;

// Report items that describe a code (its rank, information sets and their
// matrices, minimum distance, spectrum, generating set).  The codes menu may
// have left them on, but for a matrix they would repeat what the last code
// run computed, so the matrix report leaves them out.
constexpr int CODE_ONLY_ITEMS[] = {2, 4, 5, 11, 12, 13};

// Fills `corr` from the order row of the stored record that the last query
// found equal: with columns for coordinates (transposed 0), entry c is the
// column of the kept matrix that column c corresponds to; with columns for
// codewords, entry r is the stored row that row r corresponds to.  Returns
// the number of entries.
int32_t build_correspondence() {
    const int32_t* stored = store::stored_order();
    const int32_t n = canon::canmat.n;
    const int32_t m = canon::canmat.m;
    const int32_t count = invariants::transposed == 0 ? n : m;
    corr.assign(static_cast<size_t>(count) + 1, 0);
    if (invariants::transposed == 0) {
        for (int32_t i = 1; i <= n; ++i) corr[static_cast<size_t>(canon::bestcol.elem[i])] = stored[i];
    } else {
        for (int32_t i = 1; i <= m; ++i) corr[static_cast<size_t>(canon::bestrow.elem[i])] = stored[n + i];
    }
    return count;
}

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
void matrix_report(std::FILE* out, const records::CodeMatrix& mat) {
    int32_t saved[sizeof CODE_ONLY_ITEMS / sizeof CODE_ONLY_ITEMS[0]];
    int32_t s = 0;
    for (int i : CODE_ONLY_ITEMS) saved[s++] = printopt[i], printopt[i] = 0;
    write_report(out, mat);
    s = 0;
    for (int i : CODE_ONLY_ITEMS) printopt[i] = saved[s++];
}

}  // namespace

void matrix_step(records::CodeMatrix& mat) {
    const int64_t start = clock_ms();
    global_init();
    store::store_init(11, 30000);
    invariants::realmode = 1;
    // The columns of a matrix are its own columns, whatever the last code
    // run left in this switch: the report, the store records and the
    // correspondence of the equivalence lines speak of columns.
    invariants::transposed = 0;
    canon::havecolours = 0;
    canon::canonical_form(0);
    canon::havecolours = 0;
    // A 0/1 matrix belongs to no field: the field size in its header takes
    // no part in the comparison.
    const int32_t isnew = store::is_new(current_form(0));
    codetime = static_cast<double>(clock_ms() - start) / 1000.0;
    if (isnew) {
        mat.num = store::storedcount;
        matrix_report(matout, mat);
        ++matkept;
    } else {
        const int32_t count = build_correspondence();
        records::write_equivalence(matout, mat.num, store::matchedord, invariants::transposed, corr.data(),
                                   count);
    }
    if (printopt[41] == 1) store::progress(mat.num, matkept);
}

bool run_matrices(const char* inpath) {
    const int64_t start = clock_ms();
    matkept = 0;
    if (!store::store_reset()) return false;
    std::FILE* in = open_input(inpath);
    if (in == nullptr) return false;
    matout = open_output(inpath, outname);
    if (matout == nullptr) {
        std::fclose(in);
        return false;
    }
    records::CodeReader reader{in, inpath};
    int32_t count = 0;
    for (;;) {
        // Everything kept so far is in the file before a record can fail.
        std::fflush(matout);
        if (!records::next_record(reader)) break;
        ++count;
        records::read_code(reader, canon::canmat);
        canon::canmat.num = count;
        if (to_zero_one(canon::canmat))
            std::printf(" Matrix %d: entries other than 0 and 1 are taken as 0\n", count);
        matrix_step(canon::canmat);
        progress_record(count, matkept, in);
    }
    std::fclose(in);
    if (count == 0) report_no_records(inpath);
    store::store_finish(matout, matkept);
    matout = nullptr;
    std::printf("==  Elapsed EQU time: %.2fs     \n", static_cast<double>(clock_ms() - start) / 1000.0);
    return true;
}

bool run_codes_gens(const char* inpath, const char* outpath, int32_t gens) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = clock_ms();
    store::progress_start();
    global_init();
    store::store_init(11, 30000);
    if (!store::store_reset()) return false;
    records::packedmode = records::classmode = 1;
    int32_t read = 0, kept = 0;
    std::FILE* in = open_input(inpath);
    if (in == nullptr) return false;
    std::FILE* out = open_output(inpath, outpath);
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    invariants::realmode = 1;
    records::CodeMatrix& rec = gensrec;
    records::CodeReader reader{in, inpath};
    for (;;) {
        std::fflush(out);
        if (!records::next_record(reader)) break;
        ++read;
        store::progress(read, kept);
        records::read_code(reader, rec);
        records::packedmode = records::classmode = canon::havecolours = rec.q > 4 ? 0 : 1;
        const double x = field_power(rec.q, rec.k);
        // 3000 q <= q^k implies k >= 1.
        if (3000.0 * rec.q <= x) {
            if (rec.n / rec.k >= 6)
                invariants::reduce_fromall(rec);
            else
                invariants::reduce_bydistance(rec, gensbasis, genspacked);
        } else {
            invariants::reduce_fromall(rec);
        }
        canon::canonical_form(canon::havecolours);
        canon::havecolours = 0;
        if (store::is_new(current_form(rec.q))) {
            ++kept;
            records::write_code_aut(out, rec, rec.m, kept, canon::autord_text());
            FATAL_IF_TEXT(kept != store::storedcount, "numne!=NUMEQU");
            if (gens == 1) canon::print_col_gens(out, canon::gencol, canon::ngen, canon::canmat.n);
        } else {
            const int32_t count = build_correspondence();
            records::write_equivalence(out, read, store::matchedord, invariants::transposed, corr.data(), count);
        }
        progress_record(read, kept, in);
    }
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    std::printf("%d  ne=%d\n", read, kept);
    rec = records::free_code_matrix(rec);
    std::printf("%d  ne=%d\n", read, kept);
    std::fclose(out);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs     \n", static_cast<double>(clock_ms() - start) / 1000.0);
    std::printf("okb");
    std::printf("okend");
    return true;
}

}  // namespace console
