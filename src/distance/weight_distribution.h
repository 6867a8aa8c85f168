// The weight distribution of a code, counted, never stored: the codewords
// are enumerated in Gray-code order (one row operation per word) and
// counted by weight; when the dual is the smaller code (n - k < k) its
// distribution is counted instead and turned into the code's by the
// MacWilliams identities over GF(q), in exact integer arithmetic.  Counts
// are exact whatever their size (a code of dimension 70 over GF(2) has
// counts above 2^64).
//
//  weight_distribution(ws, genmat, route)  distribution of the row space
//                       of genmat (rows 1..m, dependent rows allowed);
//                       returns its dimension k and leaves the counts in
//                       ws.spectrum.  `route` forces the direct or the dual
//                       enumeration (both give the same counts); automatic
//                       takes the dual when n - k < k.
//  weight_distribution(team, workers, genmat, route, sync)  the same, the
//                       enumeration shared out among `workers` threads
//                       (at most kMaxTeam of distance/front_ends.h; only
//                       from 4 million words on), each with the scratch
//                       of its own workspace team[w]; results in
//                       team[0]->spectrum, identical whatever the number of
//                       workers.  One worker: the function above.  With
//                       `sync` (distance/shared_search.h) every process of
//                       the job calls it for the same code and they share
//                       the enumeration (from 4 million words on).
//  spectrum_count_zero(sw, w)  whether A_w = 0.
//  append_spectrum_count(text, sw, w)  appends A_w in decimal.
//  spectrum_count_u128(sw, w, value)  A_w when it fits in 128 bits (true),
//                       else false.
// Only ws.spectrum and the scratch of the generator operations
// (ws.lin.gencopy) are used (with a team: those of team[0], and the
// spectrum scratch of the others); the words enumerated are added to the
// count of evaluated vectors of ws (team[0]) (distance/engine.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/code_matrix.h"

namespace distance {

struct Workspace;
struct StepSync;

enum class SpectrumRoute { automatic, direct, dual };

// Results and scratch of the counting.  Storage grows to the largest code
// seen and is kept for the next one.
struct SpectrumWork {
    // Results of the last weight_distribution.
    int32_t n = 0, k = 0, q = 0;
    int32_t d = 0;          // least nonzero weight (0 for k = 0)
    bool dual = false;      // the counts came through the dual code
    uint64_t enumerated = 0;  // words enumerated (one per line through 0)
    int32_t limbs = 0;      // 64-bit words per count, least significant first
    std::vector<uint64_t> counts;  // A_w at counts[w * limbs ...], w = 0..n

    // The code's echelon form, the generator of its dual, and the rows
    // enumerated (m rows of n bytes).
    records::CodeMatrix echelon, dualgen;
    std::vector<uint8_t> rows;
    // Enumeration: the generators over the prime field packed (gens), the
    // table of all combinations of the lowest rows (table), the word being
    // moved along the Gray code (word), its digits (digits), the counters
    // by weight (hist: four interleaved copies) and their sums (proj), a
    // scaled row (scaled).
    std::vector<uint64_t> gens, table, word, hist, proj;
    // The table in blocks of eight entries (least_weight over GF(2^e)).
    std::vector<uint64_t> table8;
    std::vector<uint8_t> scaled, digits;
    // MacWilliams: three Krawtchouk values and the sums by weight.
    std::vector<uint64_t> kraw, sums;
    // least_weight: a word of the least weight found (n field elements,
    // lightest[c - 1] = coordinate c), its weight (0 with no word), and a
    // packed word of scratch.
    std::vector<uint8_t> lightest;
    int32_t lightest_weight = 0;
    std::vector<uint64_t> sum;

    SpectrumWork() = default;
    SpectrumWork(const SpectrumWork&) = delete;
    SpectrumWork& operator=(const SpectrumWork&) = delete;
    ~SpectrumWork();
};

int32_t weight_distribution(Workspace& ws, const records::CodeMatrix& genmat,
                            SpectrumRoute route = SpectrumRoute::automatic);
int32_t weight_distribution(Workspace* const* team, int32_t workers, const records::CodeMatrix& genmat,
                            SpectrumRoute route = SpectrumRoute::automatic, const StepSync* sync = nullptr);
bool spectrum_count_zero(const SpectrumWork& sw, int32_t w);
void append_spectrum_count(std::string& text, const SpectrumWork& sw, int32_t w);
bool spectrum_count_u128(const SpectrumWork& sw, int32_t w, unsigned __int128& value);

// The counting kernel alone (distance/gray_count.cpp): every codeword of
// the row space of rows[0..m-1] (n bytes each, linearly independent, over
// GF(q); sw.rows or the caller's own, not other scratch of sw) whose last
// nonzero coefficient is 1 is counted by weight into sw.proj[0..n].
// Returns the words enumerated, (q^m - 1)/(q - 1).  With stop_at > 0 the
// enumeration ends after the first table scan that counted a word of weight
// 1..stop_at (a lower bound of the minimum distance reached): the counts are
// then partial, but their least nonzero weight is the minimum distance, and
// the return value says how many words were enumerated.
uint64_t count_projective(SpectrumWork& sw, const uint8_t* rows, int32_t m, int32_t n, int32_t q,
                          int32_t stop_at = 0);

// The same on `workers` threads (this one and workers - 1 started here):
// the walk is cut into chunks of about chunk_words words (at least one step
// of the walk, one table scan) that the workers take in turn, each with the
// word, digits and counters of its own scratch team[w]; the generators and
// the table are built once in team[0] and only read.  The counters of the
// workers are summed into team[0]->proj: the counts of count_projective,
// whatever the number of workers.  One worker: count_projective.  With
// `sync` the processes of a job share the chunks (process r takes chunk
// c when c mod ranks = r), and every one gets the sums of all (the words
// enumerated returned are the process's own).
uint64_t count_projective_team(SpectrumWork* const* team, int32_t workers, const uint8_t* rows, int32_t m, int32_t n,
                               int32_t q, uint64_t chunk_words = uint64_t{1} << 22, const StepSync* sync = nullptr);

// The least weight of a nonzero codeword of the same row space, by the same
// enumeration with the weights compared instead of counted (over GF(2^e)
// eight table entries side by side; over odd characteristic the counting
// above): `least` receives it, and sw.lightest a word of that weight (a
// scan that lowers the least weight is gone through again for the word).
// The enumeration ends at the first table scan whose least weight is
// <= stop_at (a lower bound reached).  Returns the words enumerated.  Uses
// the scratch of sw; its counts are left undefined.
uint64_t least_weight(SpectrumWork& sw, const uint8_t* rows, int32_t m, int32_t n, int32_t q, int32_t stop_at,
                      int32_t& least);

// The same on `workers` threads (this one and workers - 1 started here):
// the walk is cut into chunks of about chunk_words words (at least one
// step of the walk, one table scan) that the workers take in
// turn, each with the word, digits and counters of its own scratch
// team[w]; the generators and the table are built once in team[0] and only
// read.  The least weight is shared: a worker that finds a lighter word
// lowers it for all, and all stop once it reaches stop_at.  `least` is the
// one of least_weight whatever the number of workers; the words enumerated
// may differ when the bound stops the walk.  team[0]->lightest receives the
// word of the worker whose least weight won.  One worker: least_weight.
// With `sync` the processes of a job share the chunks as above; each stops
// at stop_at on its own, and at the end every one gets the least weight of
// all and the word of the process that found it.
uint64_t least_weight_team(SpectrumWork* const* team, int32_t workers, const uint8_t* rows, int32_t m, int32_t n,
                           int32_t q, int32_t stop_at, int32_t& least, uint64_t chunk_words = uint64_t{1} << 22,
                           const StepSync* sync = nullptr);

}  // namespace distance
