// The entry operations through which the rest of the system asks for weights:
// the minimum distance of a code, the codewords of the smallest weights up to
// the weight at which they span the code, and every codeword with the weight
// distribution.  Each takes the workspace it runs on and the options of the
// run, sets the engine's mode in the workspace's record, builds the
// information sets, runs the engine (distance/engine.h) and leaves its
// results in the workspace (see distance/workspace.h):
//
//  mindist(ws, genmat, opt)   minimum distance (exact): returned, and left in
//                       ws.lin.infsettv.dupper; the route taken (opt.route,
//                       or with automatic the one mindist_route picks) is
//                       left in ws.route.  Both routes give the same d; the
//                       full enumeration leaves no cover levels (lcv[] = 0).
//                       The default route is the search, which the
//                       reduction's later counting front ends build on.
//                       ws.word receives a codeword of weight d (empty
//                       for dimension 0), kept where the search or the
//                       enumeration lowered its least weight.
//  mindist(team, workers, genmat, opt)  the same on team[0] (results there),
//                       shared out among `workers` threads (at most
//                       kMaxTeam), each with its own workspace team[w]: the
//                       full enumeration, and the search when it is long
//                       enough (distance/shared_search.h).  The same d as
//                       with one worker; the word of the worker whose least
//                       weight won.  With opt.watch the search reports
//                       its progress; with opt.sync every process of the
//                       job calls it for the same code and they share the
//                       search.  With opt.cancelled a long search is
//                       shared (on one thread at least) so that it can be
//                       ended.
//  prepare_mindist(ws, genmat, opt)  the start of mindist: the cover of
//                       genmat in ws, the record's flags for a distance
//                       search (dupper = n, lcv[] = 0) and the first word
//                       (row 1 of the systematic matrix).
//  mindist_route(ws, n, k, q)  with the cover of the code built in ws: the
//                       route of lower estimated cost, from n, k, q, the
//                       ranks of the sets and the weights of the rows of the
//                       systematic matrices (an upper bound of d) alone.
//  estimated_distance(n, k, q)  the minimum distance a random [n, k] code
//                       over GF(q) is expected to have: the least w at which
//                       the expected number of words (up to multiples) of
//                       weight 1..w reaches 1.
//  full_words(k, q)     (q^k - 1)/(q - 1), the words of a full enumeration.
//  gencw(ws, bytebasis, packedbasis, genmat, d, filter, opt)
//                       every codeword of weight 1, 2, ... (weights the
//                       filter admits) until they span the code; d is not
//                       used.  dupper = n at the start (only the byte-sliced
//                       kernels lower it to the least weight counted).
//  gencw_packed(ws, bytebasis, packedbasis, genmat, d, opt, classify)
//                       with opt.packed (q <= 4): every codeword of weight d,
//                       d+1, ... until they span the code, d the minimum
//                       distance; with opt.classes each new weight class gets
//                       its class invariants from `classify`.
//  allcw(ws, genmat, opt)  every codeword once up to scalar multiples, one
//                       set on all columns.
//  cover_facts(ws, genmat, opt, distance, single)
//                       what a report reads of a code when none of its
//                       codewords is to be counted: the cover of genmat as
//                       gencw builds it (with `single` the one set on all
//                       columns of allcw), so the rank in mata[1].k, and
//                       with `distance` the minimum distance (mindist,
//                       automatic route) in dupper, else dupper = n.  No
//                       codeword is stored or counted (ncw = 0, Aspec[0..n]
//                       = 0), so the least weight counted is dupper's.
//                       Returns dupper.
// The counting operations leave ws.lin.infsettv.ncw stored codewords (dmatq,
// or cwstorew in packed mode, each with its weight), their counts by weight
// in ws.lin.infsettv.Aspec[0..n], and the stores' row counts m = ncw.  gencw
// and gencw_packed return the rank their codewords reach.
//
// Weight filter of gencw: its allocation state mem selects the use: 0 = no
// filter (every weight), 1 = weight w is collected when row 0 entry w is 1,
// any other state = every weight is skipped.
#pragma once

#include <cstdint>

#include "distance/shared_search.h"
#include "distance/workspace.h"
#include "linalg/echelon_bases.h"
#include "records/code_matrix.h"

namespace distance {

// The options of an entry operation.
struct Options {
    bool packed = false;   // codewords in bit planes and the packed kernels (q <= 4)
    bool classes = false;  // class bookkeeping of the generating codewords (with packed)
    // mindist: the route; automatic = the one of lower estimated cost.
    DistanceRoute route = DistanceRoute::information_sets;
    // mindist: who hears of the progress of the search (null: nobody), and
    // the processes that search each code together (null: this one alone).
    const SearchWatch* watch = nullptr;
    const StepSync* sync = nullptr;
    // mindist: asked now and then during a long search; once it says true
    // the search ends early and its result means nothing (an interrupted
    // run).  Null: never.
    bool (*cancelled)() = nullptr;
};

// Class invariants, reordering by class and class numbers of the stored
// codewords first+1..end of the packed store (one new weight class),
// supplied by the layer that defines the class rule.  Without one (nullptr)
// each new weight class is one class: invariant 0 and class number 1 for all
// its members.
using ClassInvariantsFn = void (*)(linalg::Workspace& ws, uint64_t first, uint64_t end);

int32_t mindist(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt);
constexpr int32_t kMaxTeam = 64;
int32_t mindist(Workspace* const* team, int32_t workers, const records::CodeMatrix& genmat, const Options& opt);
void prepare_mindist(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt);
DistanceRoute mindist_route(Workspace& ws, int32_t n, int32_t k, int32_t q);
int32_t estimated_distance(int32_t n, int32_t k, int32_t q);
double full_words(int32_t k, int32_t q);
int32_t gencw(Workspace& ws, records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis,
              const records::CodeMatrix& genmat, int32_t d, const records::CodeMatrix& filter, const Options& opt);
int32_t gencw_packed(Workspace& ws, records::CodeMatrix& bytebasis, linalg::PackedBasis& packedbasis,
                     const records::CodeMatrix& genmat, int32_t d, const Options& opt, ClassInvariantsFn classify);
void allcw(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt);
int32_t cover_facts(Workspace& ws, const records::CodeMatrix& genmat, const Options& opt, bool distance, bool single);

}  // namespace distance
