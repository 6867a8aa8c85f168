#include "console/distance_run.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "console/code_runs.h"
#include "console/interrupt.h"
#include "console/machine.h"
#include "console/progress.h"
#include "distance/front_ends.h"
#include "invariants/engine.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/code_matrix.h"
#include "records/code_record.h"

namespace console {

namespace {

// Whether the distribution of a code of dimension k and length n over
// GF(q) fits: the enumeration keeps all (q^k - 1)/(q - 1) codewords (one per
// line through 0), which must fit in a codeword store (rows counted in 32
// bits) taking at most half of the physical memory.
bool distribution_fits(int32_t k, int32_t n, int32_t q) {
    const uint64_t limit = physical_memory() / 2;
    uint64_t words = 0, power = 1;
    for (int32_t t = 0; t < k; ++t) {
        words += power;
        if (words > static_cast<uint64_t>(INT32_MAX) - 20000) return false;
        power *= static_cast<uint64_t>(q);
    }
    // Bytes of one stored codeword with its row pointer and allocation:
    // two planes of 64-bit words in packed mode, a byte per coordinate else.
    const uint64_t row = q <= 4 ? 16 * (static_cast<uint64_t>(n) / 64 + 3) + 48
                                : static_cast<uint64_t>(n) + 16 + 26;
    return words <= limit / row;
}

// Appends printf-formatted text to `line`.
[[gnu::format(printf, 2, 3)]] void append(std::string& line, const char* format, ...) {
    char piece[96];
    va_list args;
    va_start(args, format);
    const int len = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (len > 0) line.append(piece, static_cast<size_t>(len) < sizeof piece ? static_cast<size_t>(len) : sizeof piece - 1);
}

// The line of one code, handed to the file in one piece, so that a failed
// write never leaves half a line behind.  `line` is the caller's buffer,
// reused from code to code.
void write_line(std::FILE* out, std::string& line, int32_t num, const records::CodeMatrix& rec,
                const records::CodeRecord& sets, int32_t rank,
                bool spectrum) {
    line.clear();
    append(line, "%d n=%d k=%d q=%d d=", num, rec.n, rank, rec.q);
    if (rank == 0)
        append(line, "-");
    else
        append(line, "%d", sets.dupper);
    if (spectrum) {
        append(line, " A: 0^1");
        if (rank > 0) {
            // The enumeration counts one codeword per line through 0.
            const unsigned long long scalars = static_cast<unsigned long long>(rec.q - 1);
            for (int32_t w = 1; w <= rec.n; ++w)
                if (sets.Aspec[w] != 0)
                    append(line, " %d^%llu", w, scalars * static_cast<unsigned long long>(sets.Aspec[w]));
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

}  // namespace

DistanceEnd run_distances(const char* inpath, std::FILE* out, bool spectrum, ProgressMeter* progress) {
    DistanceEnd end;
    std::FILE* in = open_input(inpath, nullptr, false);
    if (in == nullptr) return end;
    end.started = true;
    records::CodeReader reader{in, inpath};
    // The record read and its echelon form (the rank rows first), reused
    // from code to code.
    records::CodeMatrix rec, w;
    distance::Workspace ws;  // the run's own: one code at a time, on this thread
    int32_t read = 0;
    std::string line;
    bool cut = false;  // an interruption came before the end of the input
    while (!(cut = interrupted() != 0) && records::next_record(reader)) {
        ++read;
        records::read_code(reader, rec);
        // The rank rows of the echelon form span the same code.
        const int32_t rank = linalg::echelon_copy(w, rec);
        w.m = w.k = rank;
        if (rank > 0) {
            const distance::Options opt{rec.q <= 4, false};
            if (spectrum && !distribution_fits(rank, rec.n, rec.q)) {
                end.toolarge = read;
                end.k = rank;
                end.n = rec.n;
                end.q = rec.q;
                break;
            }
            // The distribution gives the minimum distance as its least
            // nonzero weight; without it the distance search alone runs.
            if (spectrum) {
                distance::allcw(ws, w, opt);
                for (int32_t x = 1; x <= rec.n; ++x)
                    if (ws.lin.infsettv.Aspec[x] != 0) {
                        ws.lin.infsettv.dupper = x;
                        break;
                    }
            } else {
                distance::mindist(ws, w, opt);
            }
        }
        write_line(out, line, read, rec, ws.lin.infsettv, rank, spectrum);
        progress_record(progress, read, read, in);
    }
    // An interruption ends the lines with one that says where.
    if (cut) {
        const std::string last = interruption_line(read);
        std::fwrite(last.data(), 1, last.size(), out);
        std::fflush(out);
        end.interrupted = true;
        mark_cut();
    }
    std::fclose(in);
    rec = records::free_code_matrix(rec);
    w = records::free_code_matrix(w);
    if (read == 0 && end.toolarge == 0) report_no_records(inpath);
    return end;
}

}  // namespace console
