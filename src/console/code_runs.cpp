#include "console/code_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "canon/canmat.h"
#include "canon/group_order.h"
#include "canon/search.h"
#include "canon/workspace.h"
#include "console/console.h"
#include "console/console_input.h"
#include "console/file_names.h"
#include "console/global_init.h"
#include "console/print_menus.h"
#include "console/progress.h"
#include "console/report.h"
#include "invariants/reduction.h"
#include "invariants/reduction_switches.h"
#include "linalg/echelon_bases.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/run_switches.h"
#include "store/store.h"

namespace console {

int32_t doublyeven = 0;

namespace {

// The record of items 1 and 101, reused from code to code.
records::CodeMatrix coderec;
// Work records of the weight-by-weight reduction.
records::CodeMatrix distbasis;
linalg::PackedBasis distpacked;
// Work records of the dual test.
records::CodeMatrix lcd1, lcd2, lcd3;
// Correspondence of the current code with an equal kept one.
std::vector<int32_t> corr;
// Kept codes of the current run of item 1.
int32_t keptcount = 0;
// Output file of the current run of item 1.
std::FILE* runout = nullptr;

}  // namespace

int64_t clock_ms() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

// Opens the input; a missing file is reported, one word is read and null
// returned.  A directory, or a file that cannot be read, is reported with a
// line of its own and null returned.
std::FILE* open_input(const char* path) {
    if (is_directory(path)) {
        std::printf(" %s is a directory, not a file of codes; nothing was written\n", path);
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        const int err = errno;
        if (err != ENOENT && file_id(path).exists) {
            std::printf(" The input file %s cannot be read (%s); nothing was written\n", path, std::strerror(err));
            return nullptr;
        }
        std::printf("File with name %s do not exist", path);
        char word[160];
        if (cmdline == 0) (void)read_word(word, sizeof word);
    }
    return f;
}

std::FILE* open_output(const char* inpath, const char* outpath) {
    if (same_file(outpath, inpath)) {
        std::printf(" The output file %s is the input file; nothing was written (choose another output"
                    " name)\n",
                    outpath);
        return nullptr;
    }
    if (is_hash_file_name(outpath)) {
        std::printf(" The output file %s is the place of a hash file; nothing was written (choose another"
                    " output name)\n",
                    outpath);
        return nullptr;
    }
    std::FILE* f = std::fopen(outpath, "w");
    if (f == nullptr)
        std::printf(" The output file %s cannot be written (%s); nothing was written\n", outpath,
                    std::strerror(errno));
    return f;
}

void report_no_records(const char* path) {
    std::printf(" No record found in %s: a record starts with a line \"? m n q\"\n", path);
}

void print_time(const char* format) {
    char text[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, format, std::localtime(&now));
    std::printf("%s\n", text);
}

// q^k as a floating-point number (1 when k <= 0).
double field_power(int32_t q, int32_t k) {
    double x = 1.0;
    for (int32_t i = 1; i <= k; ++i) x *= q;
    return x;
}

store::Form current_form(int32_t field) {
    store::Form f;
    f.field = field;
    f.mat = &canon::canmat;
    f.colorder = canon::bestcol.elem;
    f.roworder = canon::bestrow.elem;
    f.canhash = canon::canhash;
    f.transposed = invariants::transposed;
    f.colvalue = nullptr;  // the colours are cleared before the query
    return f;
}

namespace {

void set_packed(bool on) {
    records::packedmode = records::classmode = canon::havecolours = on ? 1 : 0;
}

}  // namespace

void code_step(records::CodeMatrix& rec) {
    const int64_t start = clock_ms();
    global_init();
    store::store_init(11, 30000);
    records::set_field(rec.q);
    invariants::realmode = realaut == 1 ? 1 : 0;
    set_packed(rec.q <= 4);
    const double x = field_power(rec.q, rec.k);
    if (1000.0 * rec.q > x)
        invariants::reduce_fromall(rec);
    else if (rec.m > 0 && rec.n / rec.m <= 5)
        invariants::reduce_bydistance(rec, distbasis, distpacked);
    else
        invariants::reduce_fromall(rec);
    canon::canonical_form(canon::havecolours);
    canon::havecolours = 0;
    const int32_t isnew = store::is_new(current_form(rec.q));
    codetime = static_cast<double>(clock_ms() - start) / 1000.0;
    store::progress(rec.num, keptcount);
    if (isnew) {
        rec.num = store::storedcount;
        write_report(runout, rec);
        ++keptcount;
        return;
    }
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
    if (printopt[41] == 1)
        records::write_equivalence(runout, rec.num, store::matchedord, invariants::transposed, corr.data(),
                                   count);
}

bool run_codes(const char* inpath) {
    const int64_t start = clock_ms();
    keptcount = 0;
    if (!store::store_reset()) return false;
    std::FILE* in = open_input(inpath);
    if (in == nullptr) return false;
    runout = open_output(inpath, outname);
    if (runout == nullptr) {
        std::fclose(in);
        return false;
    }
    records::CodeReader reader{in, inpath};
    int32_t count = 0;
    for (;;) {
        // Everything kept so far is in the file before a record can fail.
        std::fflush(runout);
        if (!records::next_record(reader)) break;
        ++count;
        records::read_code(reader, coderec);
        coderec.num = count;
        code_step(coderec);
        progress_record(count, keptcount, in);
    }
    std::fclose(in);
    if (count == 0) report_no_records(inpath);
    store::store_finish(runout, keptcount);
    runout = nullptr;
    std::printf("==  Elapsed EQU time: %.2fs     \n", static_cast<double>(clock_ms() - start) / 1000.0);
    return true;
}

bool run_codes_batch(const char* inpath, const char* outpath) {
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = clock_ms();
    records::packedmode = records::classmode = 1;
    // The group orders written are those of the codes: the reduction keeps
    // the coordinates as columns, whatever mode the last run left.
    invariants::realmode = 1;
    store::progress_start();
    global_init();
    store::store_init(11, 30000);
    static store::HashFiles own;
    if (!store::open_hash_files(own) || !store::store_reset(own)) return false;
    std::FILE* in = open_input(inpath);
    if (in == nullptr) {
        store::close_hash_files(own);
        return false;
    }
    std::FILE* out = open_output(inpath, outpath);
    if (out == nullptr) {
        std::fclose(in);
        store::close_hash_files(own);
        return false;
    }
    records::CodeMatrix rec;
    records::CodeReader reader{in, inpath};
    int32_t read = 0, kept = 0;
    for (;;) {
        std::fflush(out);
        if (!records::next_record(reader)) break;
        ++read;
        store::progress(read, kept);
        records::read_code(reader, rec);
        set_packed(rec.q < 5);
        const double x = field_power(rec.q, rec.k);
        if (3000.0 * rec.q <= x)
            invariants::reduce_bydistance(rec, distbasis, distpacked);
        else
            invariants::reduce_fromall(rec);
        canon::canonical_form(canon::havecolours);
        canon::havecolours = 0;
        if (store::is_new(current_form(rec.q), own)) {
            ++kept;
            records::write_code_aut(out, rec, rec.m, kept, canon::autord_text());
        }
        progress_record(read, kept, in);
    }
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    rec = records::free_code_matrix(rec);
    std::printf("%d  ne=%d\n", read, kept);
    store::close_hash_files(own);
    std::fclose(out);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs     \n", static_cast<double>(clock_ms() - start) / 1000.0);
    return true;
}

int32_t lcd_test(records::CodeMatrix& rec, records::CodeMatrix& w1, records::CodeMatrix& w2,
                 records::CodeMatrix& w3) {
    const int32_t k = rec.k, n = rec.n;
    std::vector<int32_t> nonzero;
    nonzero.reserve(static_cast<size_t>(n));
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
    for (int32_t i = 1; i <= k; ++i)
        for (int32_t c = 1; c <= np; ++c)
            w1.a[k - i + 1][np - c + 1] = rec.a[i][nonzero[static_cast<size_t>(c - 1)]];
    if (np == 0) return 1;  // only the zero word: it meets its dual trivially
    linalg::dual_generator(w2, w1);
    const int32_t dual = w2.k;
    for (int32_t r = 1; r <= dual; ++r)
        for (int32_t c = 1; c <= np; ++c) w1.a[k + r][c] = w2.a[r][c];
    w1.m = w1.k = k + dual;
    const int32_t r = linalg::echelon_copy(w3, w1);
    return r >= np ? 1 : 0;
}

bool run_lcd(const char* inpath) {
    const int64_t start = clock_ms();
    keptcount = 0;
    // This run asks the store nothing, so it needs no hash files.
    std::FILE* in = open_input(inpath);
    if (in == nullptr) return false;
    std::FILE* out = open_output(inpath, outname);
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    records::CodeReader reader{in, inpath};
    int32_t count = 0, written = 0;
    for (;;) {
        std::fflush(out);
        if (!records::next_record(reader)) break;
        ++count;
        records::read_code(reader, coderec);
        coderec.num = count;
        if (lcd_test(coderec, lcd1, lcd2, lcd3) == 1) {
            records::write_code(out, coderec, coderec.k, count);
            ++written;
        }
        progress_record(count, written, in);
    }
    std::fclose(in);
    if (count == 0) report_no_records(inpath);
    // The end line counts the codes written.
    store::store_finish(out, written);
    std::printf("==  Elapsed EQU time: %.2fs     \n", static_cast<double>(clock_ms() - start) / 1000.0);
    return true;
}

int32_t self_orthogonal(const records::CodeMatrix& rec) {
    const int32_t k = rec.k, n = rec.n, q = rec.q;
    doublyeven = 0;
    // Inner product of rows a and b: Hermitian for GF(4) (row b conjugated,
    // conjugation exchanging the elements 2 and 3), Euclidean for every
    // other field, by the field's own tables.
    static const int32_t conj4[4] = {0, 1, 3, 2};
    auto product = [&](int32_t a, int32_t b) {
        int32_t s = 0;
        for (int32_t t = 1; t <= n; ++t) {
            const int32_t y = q == 4 ? conj4[rec.a[b][t] & 3] : rec.a[b][t];
            s = records::ADDQ[s][records::MULQ[rec.a[a][t]][y]];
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
        doublyeven = 1;
        for (int32_t i = 1; i <= k && doublyeven; ++i) {
            int32_t w = 0;
            for (int32_t t = 1; t <= n; ++t) w += rec.a[i][t] != 0 ? 1 : 0;
            if (w % 4 != 0) doublyeven = 0;
        }
    }
    return 1;
}

void set_weight_mask(const records::CodeMatrix& rec) {
    records::CodeMatrix& mask = invariants::weightmask;
    const int32_t n = rec.n, q = rec.q;
    mask = records::make_code_matrix(mask, 0, n, q);
    mask.a[0][0] = 0;
    // A self-orthogonal code has only even weights over GF(2) (weights
    // divisible by 4 when it is doubly even), weights divisible by 3 over
    // GF(3) and even weights over GF(4) (Hermitian).  Over the other fields
    // no such rule follows, and a code that is not self-orthogonal may have
    // any weight: every weight is admitted then.
    int32_t step = 1;
    if (q <= 4 && self_orthogonal(rec) == 1) step = q == 2 ? (doublyeven ? 4 : 2) : (q == 3 ? 3 : 2);
    for (int32_t w = 1; w <= n; ++w) mask.a[0][w] = w % step == 0 ? 1 : 0;
}

bool run_canonical(const char* inpath, const char* outpath) {
    invariants::realmode = 1;
    print_time("== Start: %Y-%m-%d %H:%M:%S");
    const int64_t start = clock_ms();
    records::packedmode = records::classmode = 1;
    store::progress_start();
    global_init();
    std::FILE* in = open_input(inpath);
    if (in == nullptr) return false;
    std::FILE* out = open_output(inpath, outpath);
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    records::CodeMatrix rec;
    static records::CodeMatrix canonical;
    records::CodeReader reader{in, inpath};
    int32_t read = 0, written = 0;
    for (;;) {
        std::fflush(out);
        if (!records::next_record(reader)) break;
        ++read;
        store::progress(read, written);
        records::read_code(reader, rec);
        set_weight_mask(rec);
        records::packedmode = records::classmode = rec.q > 4 ? 0 : 1;
        canon::havecolours = 0;
        const double x = field_power(rec.q, rec.k);
        if (1000.0 * rec.q <= x)
            invariants::reduce_bydistance(rec, distbasis, distpacked);
        else
            invariants::reduce_fromall(rec);
        canon::canonical_form(canon::havecolours);
        canon::havecolours = 0;
        canonical = records::make_code_matrix(canonical, canon::canmat.m, canon::canmat.n,
                                                 canon::canmat.q > 0 ? canon::canmat.q : 2);
        store::canonical_matrix(canonical, canon::canmat, canon::bestrow.elem, canon::bestcol.elem);
        ++written;
        records::write_code_aut(out, canonical, canonical.m, written, canon::autord_text());
        progress_record(read, written, in);
    }
    std::fclose(in);
    if (read == 0) report_no_records(inpath);
    rec = records::free_code_matrix(rec);
    // The mask belongs to this run: the runs after it collect every weight.
    invariants::weightmask = records::free_code_matrix(invariants::weightmask);
    std::fclose(out);
    print_time("== End: %Y-%m-%d %H:%M:%S");
    std::printf("==  Elapsed time: %.2fs\n", static_cast<double>(clock_ms() - start) / 1000.0);
    return true;
}

}  // namespace console
