// Pieces shared by the enumeration kernels: the working copy of the search
// state, the counting step with its store, and the cover test on byte
// vectors and on packed supports.
#pragma once

#include <cstdint>
#include <vector>

namespace distance::detail {

// Search state copied out of infsettv for the duration of one enumeration
// (kept in registers by the kernels) and written back afterwards.
struct SearchState {
    int32_t dupper = 0;
    int32_t dlower = 0;
    bool stop = false;
};
extern SearchState ss;

void load_state();

// Codewords evaluated so far (distance::enumerated).
extern uint64_t evaluated;
void save_state();

// Min-distance evaluation of a vector of weight w.
inline void eval_mindist(int32_t w) {
    if (w < ss.dupper) ss.dupper = w;
    if (w <= ss.dlower) ss.stop = true;
}

// Cover test on a byte vector v0 (coordinate c at v0[c-1]).
bool first_cover_bytes(int32_t i, const uint8_t* v0);

// Counting step for a byte vector of weight w met in set i (the generic
// rules: weight test, cover test, count, store).  `cover` = false skips the
// tests (single set).  curw takes w for every vector evaluated, or with
// `curw_counted` only for the counted ones (byte-sliced kernels).
void count_bytes(const uint8_t* v0, int32_t w, int32_t i, bool cover, bool curw_counted = false);

// Packed support masks of the sets 1..b (words 1..W per set).
extern std::vector<uint64_t> setmasks;
void build_set_masks(int32_t W);

// Counting step for a packed vector (planes A, B; words 0..W-1) whose
// support is `sup`.
void count_packed(const uint64_t* A, const uint64_t* B, const uint64_t* sup, int32_t w, int32_t i,
                  int32_t q, int32_t W);

}  // namespace distance::detail
