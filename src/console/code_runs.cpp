/*
 * Runs a file of codes through a read, compute, commit and report pipeline in four variants:
 * classification with a full report, batch classification, an LCD filter and a canonical listing.
 * Each run opens its files, fills a `Stages` with lambdas that capture the run's local counters,
 * and hands it to `run_stages` or `run_stages_without_store`, which choose between this process's
 * workers and the MPI job. Work on one record stays in its `Slot`, while the kept count, capacity
 * trail and kept maps are shared by the records. These are changed without locks in the read and
 * commit steps, so the code depends on those steps taking records one at a time and in input
 * order.
 */
#include "console/code_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "canon/group_order.h"
#include "canon/search.h"
#include "console/cluster.h"
#include "console/console.h"
#include "console/console_input.h"
#include "console/file_names.h"
#include "console/print_menus.h"
#include "console/progress.h"
#include "console/report.h"
#include "console/workers.h"
#include "invariants/canon_input.h"
#include "invariants/code_maps.h"
#include "invariants/code_setup.h"
#include "invariants/engine.h"
#include "invariants/reduction.h"
#include "linalg/echelon_bases.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "store/store.h"

namespace console {

// Both arguments describe the same matrix: the store of a single process compares the encoded
// form, while a job sends the plain form to the rank owning its hash. `form` points into the
// slot's context, so the context must stay unchanged until the answer is back.
cluster::Verdict query(const store::EncodedForm& enc, const store::Form& form, int32_t num, store::Store& s) {
    if (cluster::on()) return cluster::ask(form, num);
    return store::query(s, enc, form);
}

// The returned stages hold `settings` by reference and must not outlive it. The run's own `begin`
// is copied into the lambda, because `st.begin` is being replaced, and it runs after `dumps` is
// set, so it may still override that value.
Stages with_settings(const RunSettings& settings, const Stages& stages) {
    Stages st = stages;
    st.begin = [&settings, begin = stages.begin](invariants::Engine& e) {
        e.dist.lin.dumps = settings.dumps;
        if (begin) begin(e);
    };
    return st;
}

// Only the job writes `*kept` here. In a single process the count is left to the commit lambda,
// which has to increment the caller's variable itself.
int32_t run_stages(const RunSettings& settings, const Stages& stages, std::FILE* out, store::Store& s, int32_t* kept) {
    const int32_t workers = worker_count(settings.jobs);
    const Stages st = with_settings(settings, stages);
    if (cluster::on()) return cluster::run(st, out, workers, s, kept);
    return run_workers(st, out, workers);
}

int32_t run_stages_without_store(const RunSettings& settings, const Stages& stages, std::FILE* out) {
    const int32_t workers = worker_count(settings.jobs);
    const Stages st = with_settings(settings, stages);
    if (cluster::on()) return cluster::run_without_store(st, out, workers);
    return run_workers(st, out, workers);
}

// Opens the input; a missing file is reported, one word is read and null
// returned.  A directory, or a file that cannot be read, is reported with a
// line of its own and null returned.
std::FILE* open_input(const char* path, RunEnd* end, bool interactive) {
    // This test has to come first: on Linux `fopen` can open a directory for reading, and the
    // failure would only show at the first read.
    if (is_directory(path)) {
        tell_problem(end, "%s is a directory, not a file of codes; nothing was written", path);
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        // `errno` is saved at once, since the library calls made by the existence check may
        // overwrite it. Only a file that exists but did not open gets the "cannot be read"
        // message; the rest is reported as missing.
        const int err = errno;
        if (err != ENOENT && file_id(path).exists) {
            tell_problem(end, "The input file %s cannot be read (%s); nothing was written", path, std::strerror(err));
            return nullptr;
        }
        std::printf("File with name %s do not exist", path);
        if (end != nullptr) end->why = std::string("the input file ") + path + " does not exist";
        char word[160];
        if (interactive) (void)read_word(word, sizeof word);
    }
    return f;
}

// Both name checks come before anything is opened for writing, so a refused name leaves the input
// or the hash file as it was. They also come before the `quiet()` branch, so that every rank tests
// the real name and not /dev/null.
bool open_output(const char* inpath, const char* outpath, OutputFile& out, RunEnd* end) {
    if (same_file(outpath, inpath)) {
        tell_problem(end, "The output file %s is the input file; nothing was written (choose another output name)",
                     outpath);
        return false;
    }
    if (is_hash_file_name(outpath)) {
        tell_problem(end,
                     "the output file %s is the place of a hash file; nothing was written (choose another output"
                     " name)",
                     outpath);
        return false;
    }
    // Across a cluster rank 0 alone writes the file, and holds its lock.
    if (cluster::quiet()) return open_output_file(out, "/dev/null", false, end);
    return open_output_file(out, outpath, true, end);
}

// The input is opened first, so a missing input never touches the output file. On failure the
// caller owns nothing: `*in` is null, either from `open_input` or after being closed here.
// `end.started` becomes true only when both files are open.
bool open_run_files(const RunSettings& settings, const char* inpath, const char* outpath, std::FILE** in,
                    OutputFile& out, RunEnd& end) {
    *in = open_input(inpath, &end, settings.interactive);
    if (*in == nullptr) return false;
    if (open_output(inpath, outpath, out, &end)) {
        end.started = true;
        return true;
    }
    std::fclose(*in);
    *in = nullptr;
    return false;
}

void hash_files_unusable(RunEnd& end, const store::Store& s) {
    end.why = std::string("the hash files cannot be made in ") + store::resdir + " (" + s.problem +
              "); start the program in a writable folder";
}

// The store comes first, so when the hash files cannot be made neither the input nor the output
// has been opened.
bool open_store_run(store::Store& forms, const RunSettings& settings, const char* inpath, const char* outpath,
                    std::FILE** in, OutputFile& out, RunEnd& end) {
    if (!store::store_open(forms, settings.sizes)) {
        hash_files_unusable(end, forms);
        return false;
    }
    return open_run_files(settings, inpath, outpath, in, out, end);
}

records::CodeReader run_reader(std::FILE* in, const char* inpath) {
    records::CodeReader reader{in, inpath};
    reader.quiet = cluster::quiet();
    return reader;
}

// The order is fixed: `begin_code` ties the context to the record, `canonise_code` fills the
// canonical result, and the encoding reads that result through `current_form`. Encoding here, in
// the compute step, leaves only the query to the commit.
void canonise_for_store(Slot& slot, const invariants::CodeSetup& setup) {
    invariants::begin_code(slot.ctx, slot.rec);
    invariants::canonise_code(slot.ctx, setup, *slot.engine);
    store::encode_form(current_form(slot.ctx, slot.rec.q), slot.form, false);
}

// Needs a context that `canonise_code` has finished. It fills the slot's map and canonical matrix
// anew for each record, which matters because `keep_map` moves the matrix away.
void note_map(Slot& slot) {
    invariants::CodeForm f = invariants::code_form(slot.ctx);
    slot.map = std::move(f.to_form);
    slot.canonical = std::move(f.form);
}

// Entry i of both vectors belongs to kept code i + 1, so this must be called exactly once for each
// new class and in the order of the ordinals. The matrix is moved out of the slot, so nothing may
// read `slot.canonical` afterwards for this record.
void keep_map(KeptMaps& kept, Slot& slot) {
    kept.forms.push_back(std::move(slot.canonical));
    kept.maps.push_back(slot.map);
}

// Goes from the record to the canonical matrix by the slot's map, then back to the kept code by
// the inverse of that code's map. Ordinals count from 1 and the vectors from 0, so kept code 3 is
// found at index 2.
void write_map_to_kept(std::FILE* out, const KeptMaps& kept, const Slot& slot, int32_t ordinal) {
    const linalg::Rows& form = slot.canonical;
    const records::Field& f = records::field(slot.rec.q);
    const linalg::Rows& target = kept.forms[static_cast<std::size_t>(ordinal) - 1];
    // Equal 0/1 forms mean equal canonical generator matrices: the map onto
    // the kept code goes through them.
    FATAL_IF_TEXT(!(form == target), "equivalence map fails");
    const linalg::MonomialMap m =
        linalg::compose(f, linalg::inverse(f, kept.maps[static_cast<std::size_t>(ordinal) - 1]), slot.map);
    std::fprintf(out, " MAP COORD\n");
    records::write_coordinate_map(out, m.perm.data(), m.scale.data(), m.frobenius, static_cast<int32_t>(m.perm.size()),
                                  slot.rec.q);
}

void write_generator_maps(std::FILE* out, const invariants::CodeContext& ctx) {
    const std::vector<linalg::MonomialMap> gens = invariants::automorphism_maps(ctx);
    std::fprintf(out, " MAP GENERATORS %d\n", static_cast<int32_t>(gens.size()));
    for (const linalg::MonomialMap& g : gens)
        records::write_coordinate_map(out, g.perm.data(), g.scale.data(), g.frobenius,
                                      static_cast<int32_t>(g.perm.size()), ctx.code->q);
}

void report_no_records(const char* path) {
    std::printf(" No record found in %s: a record starts with a line \"? m n q\"\n", path);
}

void print_time(const char* format) {
    char text[64];
    // `strftime` leaves the buffer unspecified when the result does not fit, so a format must
    // expand to at most 63 characters; the "== Start:" one gives 29.
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, format, std::localtime(&now));
    std::printf("%s\n", text);
}

// Returns false at the end of the input. The record's number is replaced by the slot's, so later
// steps number records by their place in the run.
bool read_slot(records::CodeReader& reader, Slot& slot, records::CapacityTrail* trail) {
    if (!records::next_record(reader)) return false;
    records::read_code(reader, slot.rec);
    slot.rec.num = slot.num;
    if (trail != nullptr) {
        // The trail runs on with each record read, and the slot is reported later, so the slot
        // keeps a copy of the capacities as they stood at its own record.
        records::follow_capacities(*trail, slot.rec.m, slot.rec.n);
        slot.caps = *trail;
    }
    return true;
}

// Fills `corr[c]` with the coordinate of the kept code that matches coordinate c of this record,
// by pairing the two coordinates placed at the same canonical position. With `colorder` 3, 1, 2
// and `stored` 2, 3, 1, the result is corr[3] = 2, corr[1] = 3, corr[2] = 1. Entry 0 is unused and
// stays 0; the return value is the number of coordinates.
int32_t correspondence(std::vector<int32_t>& corr, const int32_t* stored, const invariants::CodeContext& ctx) {
    const canon::CanonResult& r = ctx.canon;
    const int32_t count = ctx.transposed == 0 ? r.n : r.m;
    corr.assign(static_cast<size_t>(count) + 1, 0);
    if (ctx.transposed == 0) {
        for (int32_t i = 1; i <= r.n; ++i) corr[static_cast<size_t>(r.colorder[i])] = stored[i];
    } else {
        // In a transposed matrix the coordinates are the rows. The stored order row lists the n
        // columns first and the rows after them, so with n = 5 the first row is at `stored[6]`.
        for (int32_t i = 1; i <= r.m; ++i) corr[static_cast<size_t>(r.roworder[i])] = stored[r.n + i];
    }
    return count;
}

namespace {

// The report items that are the codewords the reduction counts: the
// spectrum (up to the weight at which the words span) and the generating
// set.  No other way has them.
bool reports_codewords(const PrintOptions& print) {
    return print.on[PRINT_SPECTRUM] >= 1 || print.on[PRINT_GENERATING_SET] >= 1;
}

// The facts of the other report items, which the projection's way makes
// beside it.
invariants::ReportFacts reported_facts(const PrintOptions& print) {
    invariants::ReportFacts facts;
    for (const int option : {PRINT_RANK, PRINT_INFORMATION_SETS, PRINT_SET_MATRICES})
        if (print.on[option] >= 1) facts.cover = true;
    facts.distance = print.on[PRINT_MIN_DISTANCE] >= 1;
    return facts;
}

}  // namespace

// The result points into `ctx` and owns nothing, so it is valid only while the context holds this
// code. Packing the family above the low eight bits makes equal matrices of different families
// carry different field values: field 4 with family 2 gives 4 + 512 = 516.
store::Form current_form(const invariants::CodeContext& ctx, int32_t field) {
    store::Form f;
    // The family of the matrix rides in the bits above the field size.
    f.field = field | (ctx.family << 8);
    const canon::CanonResult& r = ctx.canon;
    f.mat = &ctx.canmat;
    f.colorder = r.colorder;
    f.roworder = r.roworder;
    f.canhash = r.hash;
    f.transposed = ctx.transposed;
    f.colvalue = nullptr;  // the colours are cleared before the query
    return f;
}

RunEnd run_codes(const RunSettings& settings, const char* inpath, const char* outpath) {
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();  // the progress lines count from the run's start
    RunEnd end;
    store::Store forms;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_store_run(forms, settings, inpath, outpath, &in, out, end)) return end;
    records::CodeReader reader = run_reader(in, inpath);
    invariants::CodeSetup setup{settings.realaut == 1 ? 1 : 0, true, invariants::CLASSIFY_RULE};
    // The projection is allowed only when no codeword item is to be printed, since it does not
    // produce the counted words those items need.
    setup.projection = !reports_codewords(settings.print);
    setup.facts = reported_facts(settings.print);
    int32_t kept = 0;
    KeptMaps keptmaps;
    Stages st;
    st.read = [&](Slot& slot) { return read_slot(reader, slot); };
    st.compute = [&](Slot& slot) {
        canonise_for_store(slot, setup);
        if (settings.print.maps) note_map(slot);
    };
    // `slot.flag` carries the verdict to the report step. A new class gets its report there, while
    // an equivalence is written here, where the stored order row from the query is still valid.
    st.commit = [&](Slot& slot) {
        records::CodeMatrix& rec = slot.rec;
        const cluster::Verdict v = query(slot.form, current_form(slot.ctx, rec.q), slot.num, forms);
        const int32_t isnew = v.isnew;
        // Taken before any report is written, so the time printed with a code covers the work on
        // it up to its verdict and not the output.
        slot.seconds = static_cast<double>(thread_clock_ms() - slot.started) / 1000.0;
        // The job's count already includes this record when it is new, so it is taken out to match
        // the single run, where `kept` still excludes it. If `kept_so_far()` gives 5 for a new
        // record, `kept` becomes 4, the progress record gets 4 + 1, and `++kept` restores 5.
        if (cluster::on()) kept = cluster::kept_so_far() - isnew;
        store::progress(progress, rec.num, kept);
        slot.flag = isnew;
        progress_record(settings.progress, slot.num, kept + (isnew ? 1 : 0), in);
        if (isnew) {
            // From here on a new code carries its class number, not its place in the input. The
            // progress calls above needed the old number, so this has to stay below them.
            rec.num = v.ordinal;
            ++kept;
            if (settings.print.maps) keep_map(keptmaps, slot);
            return;
        }
        const int32_t count = correspondence(slot.corr, v.stored, slot.ctx);
        if (settings.print.on[PRINT_EQUIVALENCES] == 1) {
            records::write_equivalence(slot.out, rec.num, v.ordinal, slot.ctx.transposed, slot.corr.data(), count);
            if (settings.print.maps) write_map_to_kept(slot.out, keptmaps, slot, v.ordinal);
        }
    };
    st.report = [&](Slot& slot) {
        if (slot.flag) write_report(slot.out, slot.rec, slot.ctx, *slot.engine, settings.print, slot.seconds);
    };
    // `in` is also read by the commit step for progress, so it may be closed only after the run
    // has returned.
    const int32_t count = run_stages(settings, st, out.f, forms, &kept);
    std::fclose(in);
    if (count == 0) report_no_records(inpath);
    finish_output_file(out, kept, end);
    std::printf("==  Elapsed EQU time: %.2fs     \n", static_cast<double>(wall_clock_ms() - start) / 1000.0);
    return end;
}

RunEnd run_codes_batch(const RunSettings& settings, const char* inpath, const char* outpath) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();
    store::Store own;
    RunEnd end;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_store_run(own, settings, inpath, outpath, &in, out, end)) return end;
    records::CodeReader reader = run_reader(in, inpath);
    // The group orders written are those of the codes: the reduction keeps
    // the coordinates as columns, whatever mode the last run left.
    const invariants::CodeSetup setup{1, true, invariants::BATCH_RULE};
    int32_t kept = 0;
    records::CapacityTrail trail;
    Stages st;
    // The trail can be followed while reading, even in a job, because every rank reads the whole
    // input and the sizes used are those of the input records.
    st.read = [&](Slot& slot) { return read_slot(reader, slot, &trail); };
    st.compute = [&](Slot& slot) { canonise_for_store(slot, setup); };
    st.commit = [&](Slot& slot) {
        store::progress(progress, slot.num, kept);
        if (cluster::on()) {
            const cluster::Verdict v = cluster::ask(current_form(slot.ctx, slot.rec.q), slot.num);
            // The flag is the class number to write, with 0 meaning an equivalent code that is
            // left out. A job must take the number from the verdict, since other ranks find
            // classes too; a single process counts them itself.
            slot.flag = v.isnew ? v.ordinal : 0;
            kept = cluster::kept_so_far();
        } else {
            slot.flag = store::query(own, slot.form, current_form(slot.ctx, slot.rec.q)).isnew ? ++kept : 0;
        }
        progress_record(settings.progress, slot.num, kept, in);
    };
    st.report = [&](Slot& slot) {
        if (slot.flag > 0)
            records::write_code_aut(slot.out, slot.rec, slot.rec.m, slot.flag, slot.ctx.canon.order_text, slot.caps);
    };
    const int32_t read = run_stages(settings, st, out.f, own, &kept);
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    std::printf("%d  ne=%d\n", read, kept);
    store::store_close(own);
    close_output_file(out, end);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs     \n", static_cast<double>(wall_clock_ms() - start) / 1000.0);
    return end;
}

// Tells whether the code meets its dual only in the zero word, by stacking a generator of the dual
// under the code's rows and comparing the rank with the length n' of the nonzero columns. The
// dimensions of code and dual add up to n', so the rank reaches n' exactly when they share nothing
// else. The binary row 1 1 0 has n' = 2 and dual 1 1, so the rank is 1 and the answer 0; the row 1
// 0 0 has n' = 1, an empty dual and rank 1, so the answer is 1.
int32_t lcd_test(linalg::Workspace& lin, records::CodeMatrix& rec, records::CodeMatrix& w1, records::CodeMatrix& w2,
                 records::CodeMatrix& w3) {
    const int32_t k = rec.k, n = rec.n;
    std::vector<int32_t> nonzero;
    nonzero.reserve(static_cast<size_t>(n));
    // Zero columns are marked in row 0 of `rec` and left out of the test. Such a column would add
    // one to the length and, through the dual, one to the rank, so the answer does not depend on
    // it.
    for (int32_t j = 1; j <= n; ++j) {
        int32_t zero = 1;
        for (int32_t i = 1; i <= k; ++i)
            if (rec.a[i][j] != 0) zero = 0;
        rec.a[0][j] = static_cast<uint8_t>(zero);
        if (!zero) nonzero.push_back(j);
    }
    const int32_t np = static_cast<int32_t>(nonzero.size());
    // Room for the code's rows and the dual's rows together: k + (n' - rank),
    // more than n' when the rows are dependent.
    w1 = records::make_code_matrix(w1, np > 0 ? k + np : 0, np, rec.q);
    w1.m = w1.k = k;
    // Rows and columns are copied in reverse order, which changes no rank. The dual is computed
    // from this reversed copy, so its columns already agree with `w1` and are appended below
    // without reversal.
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t c = 1; c <= np; ++c)
            w1.a[k - i + 1][np - c + 1] = rec.a[i][nonzero[static_cast<size_t>(c - 1)]];
    if (np == 0) return 1;  // only the zero word: it meets its dual trivially
    linalg::dual_generator(lin, w2, w1);
    const int32_t dual = w2.k;
    for (int32_t r = 1; r <= dual; ++r)
        for (int32_t c = 1; c <= np; ++c) w1.a[k + r][c] = w2.a[r][c];
    w1.m = w1.k = k + dual;
    // Elimination runs on the copy `w3`. The count of rows in `w1` must include the dual's rows by
    // now, or only the code itself would be ranked.
    const int32_t r = linalg::echelon_copy(w3, w1);
    return r >= np ? 1 : 0;
}

RunEnd run_lcd(const RunSettings& settings, const char* inpath, const char* outpath) {
    const int64_t start = wall_clock_ms();
    // This run asks the store nothing, so it needs no hash files.
    RunEnd end;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_run_files(settings, inpath, outpath, &in, out, end)) return end;
    records::CodeReader reader = run_reader(in, inpath);
    int32_t written = 0;
    Stages st;
    st.read = [&](Slot& slot) { return read_slot(reader, slot); };
    st.compute = [&](Slot& slot) { slot.flag = lcd_test(slot.engine->dist.lin, slot.rec, slot.work, slot.spare[0], slot.spare[1]); };
    st.commit = [&](Slot& slot) {
        if (cluster::on()) {
            // Every rank counts the codes written by the whole job.
            const int32_t mine[cluster::SHARED_WORDS] = {slot.flag == 1 ? 1 : 0, 0, 0};
            // Called for each record, also one that is not written, because the round needs a
            // number from every rank. A round with flags 1, 0, 1 adds 2 to `written` on all three
            // ranks.
            const cluster::Shared round = cluster::share(mine);
            for (int32_t i = 0; i < round.count; ++i) written += round.values[cluster::SHARED_WORDS * i];
        } else {
            written += slot.flag == 1 ? 1 : 0;
        }
        progress_record(settings.progress, slot.num, written, in);
    };
    st.report = [&](Slot& slot) {
        // A code that passes keeps its input number, so the numbers in the output may have gaps.
        if (slot.flag == 1) records::write_code(slot.out, slot.rec, slot.rec.k, slot.num);
    };
    const int32_t count = run_stages_without_store(settings, st, out.f);
    std::fclose(in);
    if (count == 0) report_no_records(inpath);
    // The end line counts the codes written.
    finish_output_file(out, written, end);
    std::printf("==  Elapsed EQU time: %.2fs     \n", static_cast<double>(wall_clock_ms() - start) / 1000.0);
    return end;
}

// Returns 1 when all the row products vanish, which is also the case for a matrix without rows.
// `*doublyeven` is cleared first, so it is 0 on the early return and for every field other than
// GF(2).
int32_t self_orthogonal(const records::CodeMatrix& rec, int32_t* doublyeven) {
    const int32_t k = rec.k, n = rec.n, q = rec.q;
    int32_t doubly = 0;
    if (doublyeven != nullptr) *doublyeven = 0;
    // Inner product of rows a and b: Hermitian for GF(4) (row b conjugated,
    // conjugation exchanging the elements 2 and 3), Euclidean for every
    // other field, by the field's own tables.
    static const int32_t conj4[4] = {0, 1, 3, 2};
    const records::Field& F = records::field(q);
    const int32_t(*const add)[65] = F.ADDQ;
    const int32_t(*const mul)[65] = F.MULQ;
    // Sums through the field's tables, because elements are stored as indices and ordinary integer
    // arithmetic would be wrong for fields such as GF(4). Pairs with b < a need no test: swapping
    // the rows gives the same product or its conjugate, which is zero at the same time.
    auto product = [&](int32_t a, int32_t b) {
        int32_t s = 0;
        for (int32_t t = 1; t <= n; ++t) {
            const int32_t y = q == 4 ? conj4[rec.a[b][t] & 3] : rec.a[b][t];
            s = add[s][mul[rec.a[a][t]][y]];
        }
        return s;
    };
    // The code lies in its dual when every pair of rows, each row with
    // itself included, has inner product 0.
    for (int32_t a = 1; a <= k; ++a)
        for (int32_t b = a; b <= k; ++b)
            if (product(a, b) != 0) return 0;
    if (q == 2) {
        // A self-orthogonal binary code whose rows have weights divisible by
        // 4 is doubly even.
        doubly = 1;
        // Testing the rows is enough: a sum of two words has weight w1 + w2 - 2t, with t their
        // overlap, and self-orthogonality makes t even. Rows 11110000 and 00111100 overlap in 2
        // places, and their sum has weight 4 + 4 - 4 = 4.
        for (int32_t i = 1; i <= k && doubly; ++i) {
            int32_t w = 0;
            for (int32_t t = 1; t <= n; ++t) w += rec.a[i][t] != 0 ? 1 : 0;
            if (w % 4 != 0) doubly = 0;
        }
    }
    if (doublyeven != nullptr) *doublyeven = doubly;
    return 1;
}

// Entry w of row 0 is 1 when weight w is admitted, and weight 0 never is. For a doubly even code
// of length 8 only entries 4 and 8 are set; with step 1 all entries from 1 to n are.
void set_weight_mask(records::CodeMatrix& mask, const records::CodeMatrix& rec) {
    const int32_t n = rec.n, q = rec.q;
    mask = records::make_code_matrix(mask, 0, n, q);
    mask.a[0][0] = 0;
    // A self-orthogonal code has only even weights over GF(2) (weights
    // divisible by 4 when it is doubly even), weights divisible by 3 over
    // GF(3) and even weights over GF(4) (Hermitian).  Over the other fields
    // no such rule follows, and a code that is not self-orthogonal may have
    // any weight: every weight is admitted then.
    int32_t step = 1;
    int32_t doublyeven = 0;
    if (q <= 4 && self_orthogonal(rec, &doublyeven) == 1) step = q == 2 ? (doublyeven ? 4 : 2) : (q == 3 ? 3 : 2);
    for (int32_t w = 1; w <= n; ++w) mask.a[0][w] = w % step == 0 ? 1 : 0;
}

RunEnd run_canonical(const RunSettings& settings, const char* inpath, const char* outpath) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = wall_clock_ms();
    store::Progress progress = store::progress_start();
    RunEnd end;
    std::FILE* in = nullptr;
    OutputFile out;
    if (!open_run_files(settings, inpath, outpath, &in, out, end)) return end;
    records::CodeReader reader = run_reader(in, inpath);
    const invariants::CodeSetup setup{1, false, invariants::CANONICAL_RULE};
    Stages st;
    st.read = [&](Slot& slot) { return read_slot(reader, slot); };
    st.compute = [&](Slot& slot) {
        invariants::Engine& e = *slot.engine;
        // The mask depends on the record, so it is rebuilt for each one, and before
        // `canonise_code`, whose reduction works with it.
        set_weight_mask(e.reduction.weightmask, slot.rec);
        invariants::CodeContext& ctx = slot.ctx;
        invariants::begin_code(ctx, slot.rec);
        invariants::canonise_code(ctx, setup, e);
        records::CodeMatrix& canonical = slot.work;
        canonical = records::make_code_matrix(canonical, ctx.canmat.m, ctx.canmat.n, ctx.canmat.q > 0 ? ctx.canmat.q : 2);
        // Writes the matrix with its rows and columns in canonical order into `slot.work`, which
        // the commit and report steps use in place of the input record.
        store::canonical_matrix(canonical, ctx.canmat, ctx.canon.roworder, ctx.canon.colorder);
    };
    records::CapacityTrail trail;
    st.commit = [&](Slot& slot) {
        // Nothing is dropped in this run, so the number of codes before this record is its own
        // number less one.
        store::progress(progress, slot.num, slot.num - 1);
        progress_record(settings.progress, slot.num, slot.num, in);
        if (cluster::on()) {
            // The trail follows the sizes of every record of the job in
            // input order; this record's capacities are those after its own.
            const int32_t mine[cluster::SHARED_WORDS] = {slot.work.m, slot.work.n, 0};
            const cluster::Shared round = cluster::share(mine);
            // The loop goes on past this rank's record, because the next round starts from the
            // trail as it stands after the whole round. With three ranks and `mine` = 1, the trail
            // follows records 0 and 1, is copied to the slot, and then follows record 2.
            for (int32_t i = 0; i < round.count; ++i) {
                const int32_t* v = round.values + cluster::SHARED_WORDS * i;
                records::follow_capacities(trail, v[0], v[1]);
                if (i == round.mine) slot.caps = trail;
            }
            return;
        }
        // The sizes are those of the canonical matrix, known only after the compute step, so the
        // trail is followed here and not in `read_slot`.
        records::follow_capacities(trail, slot.work.m, slot.work.n);
        slot.caps = trail;
    };
    st.report = [&](Slot& slot) {
        records::write_code_aut(slot.out, slot.work, slot.work.m, slot.num, slot.ctx.canon.order_text, slot.caps);
    };
    // The mask belongs to this run: the runs after it collect every weight.
    st.end = [](invariants::Engine& e) {
        records::CodeMatrix& mask = e.reduction.weightmask;
        mask = records::free_code_matrix(mask);
    };
    const int32_t read = run_stages_without_store(settings, st, out.f);
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    close_output_file(out, end);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs\n", static_cast<double>(wall_clock_ms() - start) / 1000.0);
    return end;
}

}  // namespace console
