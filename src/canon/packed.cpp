#include "canon/packed.h"

#include <cstring>

#include "canon/canmat.h"

namespace canon {

int32_t ncolwords = 0;
int32_t nrowwords = 0;
int32_t canbinary = 1;

void pack_canmat() {
    const int32_t n = canmat.n;
    const int32_t m = canmat.m;
    ncolwords = (n + 63) / 64;
    nrowwords = (m + 63) / 64;
    std::memset(rowbits, 0, sizeof(uint64_t) * (static_cast<std::size_t>(m) + 1) * colwords);
    std::memset(colbits, 0, sizeof(uint64_t) * (static_cast<std::size_t>(n) + 1) * rowwords);
    uint8_t other = 0;
    for (int32_t r = 1; r <= m; ++r) {
        const uint8_t* a = canmat.a[r];
        uint64_t* rb = packed_row(r);
        const uint64_t rbit = uint64_t{1} << ((r - 1) & 63);
        const int32_t rw = (r - 1) >> 6;
        for (int32_t c = 1; c <= n; ++c) {
            const uint8_t v = a[c];
            other |= static_cast<uint8_t>(v & 0xFE);
            if (v == 1) {
                rb[(c - 1) >> 6] |= uint64_t{1} << ((c - 1) & 63);
                packed_col(c)[rw] |= rbit;
            }
        }
    }
    canbinary = other == 0 ? 1 : 0;
}

}  // namespace canon
