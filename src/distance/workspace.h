// The work records of the distance engine of one worker: the linear-algebra
// workspace (the cover of information sets, the systematic matrices, the
// codeword stores) and the scratch and search state of the enumeration
// kernels.  Every operation of distance takes it by reference; nothing of it
// is shared, so two workspaces run side by side on two threads.  Storage
// grows to the largest code seen and is kept for the next one.
//
// After an entry operation of distance/front_ends.h its results stay here:
// lin.infsettv.dupper (least weight seen, the minimum distance after
// mindist), lin.infsettv.ncw and lin.infsettv.Aspec[0..n] (codewords counted,
// by weight), lin.store (the stored codewords) and lin.arrays.mata[1]
// (systematic matrix of set 1; k = dimension), `route`, the way mindist
// took (a full enumeration fills no counts), and `word`, a codeword of
// weight d that mindist met.  weight_distribution
// (distance/weight_distribution.h) leaves its counts in `spectrum` instead.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/bitplane_kernels.h"
#include "distance/byte_sliced.h"
#include "distance/engine.h"
#include "distance/shared_search.h"
#include "distance/weight_distribution.h"
#include "linalg/workspace.h"

namespace distance {

// The bounds of one enumeration, copied out of the record for the duration
// of one kernel run (kept in registers by the kernels) and written back
// afterwards; and, in a shared search (distance/shared_search.h), what this
// member shares and which task it holds.
struct SearchState {
    int32_t dupper = 0;
    int32_t dlower = 0;
    bool stop = false;
    SearchShare* share = nullptr;  // null: the search is this workspace's alone
    uint64_t seq = 0;              // tasks met in this step
    uint64_t mine = 0;             // the task this member has claimed
    bool claimed = false;          // whether `mine` is still to come
    uint32_t looks = 0;            // tasks met since the search began (for the clock and the cancel)
};

struct Workspace {
    linalg::Workspace lin;
    SearchState ss;
    uint64_t evaluated = 0;           // vectors evaluated (enumerated())
    std::vector<uint64_t> setmasks;   // packed supports of the sets 1..b
    ByteWork bw;                      // generic byte kernels
    BsWork bs;                        // byte-sliced kernels
    PackedWork pw;                    // bit-plane kernels
    SpectrumWork spectrum;            // weight distribution by counting
    DistanceRoute route = DistanceRoute::automatic;  // the route the last mindist took
    // After mindist: a codeword of weight d, word[c - 1] = coordinate c
    // (c = 1..n, the code's own order) as a field element; empty for a code
    // of dimension 0.  The kernels keep it where the least weight goes down.
    std::vector<uint8_t> word;
};

}  // namespace distance
