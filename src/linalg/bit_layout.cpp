/*
 * Fills per-thread tables of the word and bit of each coordinate, and builds them anew only when a
 * longer length is asked for.
 */
#include "linalg/bit_layout.h"

#include "records/vectors.h"

namespace linalg {

constinit thread_local int32_t* coordword = nullptr;
constinit thread_local int32_t* coordbit = nullptr;
constinit thread_local int32_t bitlayout_size = 0;

void ensure_bit_layout(int32_t ncoord) {
    if (ncoord <= bitlayout_size && coordword != nullptr) return;
    if (coordword != nullptr) records::free_int_vector(coordword);
    if (coordbit != nullptr) records::free_int_vector(coordbit);
    coordword = records::alloc_int_vector(ncoord);
    coordbit = records::alloc_int_vector(ncoord);
    for (int32_t c = 1; c <= ncoord; ++c) {
        // Coordinate 64 gives word 1, bit 64; coordinate 65 gives word 2, bit 1.
        coordword[c] = (c - 1) / 64 + 1;
        coordbit[c] = (c - 1) % 64 + 1;
    }
    bitlayout_size = ncoord;
}

}  // namespace linalg
