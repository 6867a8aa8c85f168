#include "canon/group_order.h"

#include <cstdio>
#include <vector>

#include "canon/workspace.h"

namespace canon {

namespace {

constexpr uint32_t LIMB = 1000000000u;  // nine decimal digits a limb

void put_text(Canoniser& ws, unsigned long long v) {
    std::vector<char>& text = ws.ordtext;
    if (text.size() < 24) text.resize(24);
    std::snprintf(text.data(), text.size(), "%llu", v);
}

}  // namespace

const char* autord_text(Canoniser& ws) {
    // No text yet: no search has ended.
    if (ws.ordtext.empty()) put_text(ws, 1);
    return ws.ordtext.data();
}

void set_autord_text(Canoniser& ws, const int32_t* factors, int32_t count) {
    // While the product fits in 64 bits it is exactly what autord holds.
    unsigned long long small = 1;
    int32_t i = 1;
    for (; i <= count; ++i) {
        const unsigned long long f = factors[i] > 0 ? static_cast<unsigned long long>(factors[i]) : 0;
        if (f != 0 && small > ~0ull / f) break;
        small *= f;
    }
    if (i > count) {
        put_text(ws, small);
        return;
    }
    // Otherwise the whole product in base 10^9.  Consecutive factors are
    // multiplied together first as long as the group stays at most
    // (2^64 - 1) / 10^9, so that limb * group + carry fits in 64 bits: a
    // group order of a hundred thousand factors takes half the passes.
    constexpr uint64_t GROUP_MAX = ~0ull / LIMB;
    std::vector<uint32_t>& limbs = ws.ordlimbs;
    std::vector<char>& text = ws.ordtext;
    limbs.clear();
    limbs.push_back(1);
    bool zero = false;
    for (int32_t j = 1; j <= count; ++j) zero = zero || factors[j] <= 0;
    for (int32_t j = 1; j <= count && !zero;) {
        uint64_t f = static_cast<uint64_t>(factors[j++]);
        while (j <= count && f <= GROUP_MAX / static_cast<uint64_t>(factors[j])) f *= static_cast<uint64_t>(factors[j++]);
        uint64_t carry = 0;
        for (uint32_t& l : limbs) {
            const uint64_t cur = static_cast<uint64_t>(l) * f + carry;
            l = static_cast<uint32_t>(cur % LIMB);
            carry = cur / LIMB;
        }
        while (carry != 0) {
            limbs.push_back(static_cast<uint32_t>(carry % LIMB));
            carry /= LIMB;
        }
    }
    if (zero) limbs.assign(1, 0);
    const size_t need = 9 * limbs.size() + 1;
    if (text.size() < need) text.resize(need);
    char* p = text.data();
    p += std::snprintf(p, 10, "%u", limbs.back());
    for (size_t k = limbs.size() - 1; k-- > 0;) p += std::snprintf(p, 10, "%09u", limbs[k]);
}

}  // namespace canon
