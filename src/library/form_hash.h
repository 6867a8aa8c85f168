// The hash the library gives a canonical form: 64-bit FNV-1a over the
// form's sizes and entries, written as 16 hexadecimal digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace equivalence::detail {

struct FormHash {
    uint64_t h = 1469598103934665603ull;
    void byte(uint8_t x) { h = (h ^ x) * 1099511628211ull; }
    // The 8 bytes of v, least significant first.
    void word(uint64_t v) {
        for (int b = 0; b < 8; ++b) byte(static_cast<uint8_t>(v >> (8 * b)));
    }
    std::string text() const {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        return buf;
    }
};

}  // namespace equivalence::detail
