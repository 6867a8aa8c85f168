#include "console/distance_run.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/cluster.h"
#include "console/code_runs.h"
#include "console/interrupt.h"
#include "console/progress.h"
#include "distance/front_ends.h"
#include "distance/weight_distribution.h"
#include "invariants/engine.h"
#include "linalg/gauss_jordan.h"
#include "records/code_file.h"
#include "records/code_matrix.h"
#include "records/code_record.h"
#include "records/fatal.h"

namespace console {

namespace {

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
// `d` is the minimum distance; `counts`, when not null, the distribution.
void write_line(std::FILE* out, std::string& line, int32_t num, const records::CodeMatrix& rec, int32_t d,
                int32_t rank, const distance::SpectrumWork* counts) {
    line.clear();
    append(line, "%d n=%d k=%d q=%d d=", num, rec.n, rank, rec.q);
    if (rank == 0)
        append(line, "-");
    else
        append(line, "%d", d);
    if (counts != nullptr) {
        append(line, " A: 0^1");
        if (rank > 0)
            for (int32_t w = 1; w <= rec.n; ++w)
                if (!distance::spectrum_count_zero(*counts, w)) {
                    append(line, " %d^", w);
                    distance::append_spectrum_count(line, *counts, w);
                }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

// The JSON object of one code, as write_line: `word` (n field elements) is
// a codeword of weight d, not used for rank 0.
void write_json(std::FILE* out, std::string& line, int32_t num, const records::CodeMatrix& rec, int32_t d,
                int32_t rank, const std::vector<uint8_t>& word, const distance::SpectrumWork* counts) {
    line.clear();
    append(line, "{\"record\":%d,\"n\":%d,\"k\":%d,\"q\":%d,", num, rec.n, rank, rec.q);
    if (rank == 0) {
        append(line, "\"d\":null,\"word\":null");
    } else {
        append(line, "\"d\":%d,\"word\":[", d);
        for (int32_t c = 0; c < rec.n; ++c) append(line, c == 0 ? "%d" : ",%d", static_cast<int>(word[c]));
        line += ']';
    }
    if (counts != nullptr) {
        append(line, ",\"spectrum\":{\"0\":1");
        if (rank > 0)
            for (int32_t w = 1; w <= rec.n; ++w)
                if (!distance::spectrum_count_zero(*counts, w)) {
                    append(line, ",\"%d\":", w);
                    distance::append_spectrum_count(line, *counts, w);
                }
        line += '}';
    }
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

// The interruption's line as a JSON object: its text (without the line
// end) as a string, the characters JSON escapes escaped.
std::string json_interruption(const std::string& text) {
    std::string line = "{\"interrupted\":\"";
    for (const char ch : text) {
        if (ch == '\n') continue;
        if (ch == '"' || ch == '\\') line += '\\';
        line += ch;
    }
    line += "\"}\n";
    return line;
}

// The search of the record in hand reports to the progress meter: its
// bounds and the time it has left.
struct Watched {
    ProgressMeter* meter = nullptr;
    int32_t record = 0;
    std::chrono::steady_clock::time_point since{};
};

void show_search(void* ctx, const distance::SearchProgress& p) {
    const Watched& w = *static_cast<const Watched*>(ctx);
    char text[96];
    if (p.lower < p.upper)
        std::snprintf(text, sizeof text, "record %d: d %d..%d", w.record, p.lower, p.upper);
    else
        std::snprintf(text, sizeof text, "record %d: d %d", w.record, p.upper);
    progress_work(w.meter, text, p.done, w.since);
}

}  // namespace

DistanceEnd run_distances(const char* inpath, std::FILE* out, bool spectrum, int32_t workers, ProgressMeter* progress,
                          DistanceFormat format, bool across) {
    const bool json = format == DistanceFormat::json;
    DistanceEnd end;
    // Across a job rank 0 reads and hands every record to the others, so a
    // bad record is met, and said, by rank 0 alone.
    const distance::StepSync sync = cluster::search_sync();
    const bool reader_rank = !across || sync.rank == 0;
    std::FILE* in = reader_rank ? open_input(inpath, nullptr, false) : nullptr;
    if (reader_rank && in == nullptr) return end;
    end.started = true;
    records::CodeReader reader{in, inpath};
    // The record read and its echelon form (the rank rows first), reused
    // from code to code.
    records::CodeMatrix rec, w;
    // The run's own workspaces: one code at a time, on this thread; the
    // others lend their scratch to the threads of a full enumeration.
    const int32_t team_size = std::max<int32_t>(1, std::min<int32_t>(workers, distance::kMaxTeam));
    std::vector<std::unique_ptr<distance::Workspace>> spaces;
    std::vector<distance::Workspace*> team;
    for (int32_t t = 0; t < team_size; ++t) {
        spaces.push_back(std::make_unique<distance::Workspace>());
        team.push_back(spaces.back().get());
    }
    distance::Workspace& ws = *team[0];
    int32_t read = 0;
    std::string line;
    bool cut = false;  // an interruption came before the end of the input
    // Codes whose distance the information-set search found, and those whose
    // every codeword was enumerated: the progress lines say so.
    int32_t searched = 0, enumerated = 0;
    Watched watched;
    watched.meter = progress;
    const distance::SearchWatch watch{show_search, &watched};
    for (;;) {
        if ((cut = interrupted() != 0)) break;
        bool have = false;
        if (reader_rank && records::next_record(reader)) {
            records::read_code(reader, rec);
            have = true;
        }
        if (across) have = cluster::pass_record(have, rec);
        if (!have) break;
        ++read;
        // The rank rows of the echelon form span the same code.
        const int32_t rank = linalg::echelon_copy(w, rec);
        w.m = w.k = rank;
        // The distribution gives the minimum distance as its least nonzero
        // weight; without it the distance search alone runs, and for the
        // word of a JSON object (a codeword of weight d) it runs with it.
        int32_t d = 0;
        if (rank > 0) {
            if (!spectrum || json) {
                distance::Options opt{rec.q <= 4, false, distance::DistanceRoute::automatic};
                if (progress != nullptr && progress->on) {
                    watched.record = read;
                    watched.since = std::chrono::steady_clock::now();
                    opt.watch = &watch;
                }
                if (across)
                    opt.sync = &sync;
                else
                    opt.cancelled = [] { return interrupted() != 0; };
                d = distance::mindist(team.data(), team_size, w, opt);
                // An interrupted search has no distance: its record is not
                // written, and the last line says so.
                if (!across && interrupted() != 0) {
                    --read;
                    cut = true;
                    break;
                }
                ++(ws.route == distance::DistanceRoute::full_enumeration ? enumerated : searched);
                if (progress != nullptr && progress->on)
                    std::snprintf(progress->note, sizeof progress->note,
                                  "d: %d by information sets, %d by full enumeration", searched, enumerated);
            }
            if (spectrum) {
                distance::weight_distribution(team.data(), team_size, w, distance::SpectrumRoute::automatic,
                                              across ? &sync : nullptr);
                FATAL_IF_TEXT(json && ws.spectrum.d != d, "distance search and distribution disagree");
                d = ws.spectrum.d;
            }
        }
        if (json)
            write_json(out, line, read, rec, d, rank, ws.word, spectrum ? &ws.spectrum : nullptr);
        else
            write_line(out, line, read, rec, d, rank, spectrum ? &ws.spectrum : nullptr);
        progress_record(progress, read, read, in);
    }
    // An interruption ends the lines with one that says where.
    if (cut) {
        const std::string last = json ? json_interruption(interruption_line(read)) : interruption_line(read);
        std::fwrite(last.data(), 1, last.size(), out);
        std::fflush(out);
        end.interrupted = true;
        mark_cut();
    }
    if (in != nullptr) std::fclose(in);
    rec = records::free_code_matrix(rec);
    w = records::free_code_matrix(w);
    if (read == 0 && reader_rank) report_no_records(inpath);
    return end;
}

}  // namespace console
