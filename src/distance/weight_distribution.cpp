#include "distance/weight_distribution.h"

#include <cstdio>
#include <cstring>

#include "distance/front_ends.h"
#include "distance/shared_search.h"
#include "distance/workspace.h"
#include "linalg/gauss_jordan.h"
#include "records/fatal.h"

namespace distance {

SpectrumWork::~SpectrumWork() {
    echelon = records::free_code_matrix(echelon);
    dualgen = records::free_code_matrix(dualgen);
}

namespace {

using u128 = unsigned __int128;

// Fixed-width integers of L 64-bit limbs, least significant first, in two's
// complement: sums, differences and products by small numbers are exact as
// long as the true values fit, which the caller's choice of L ensures.

void set_int(uint64_t* a, int32_t L, int64_t x) {
    a[0] = static_cast<uint64_t>(x);
    const uint64_t ext = x < 0 ? ~uint64_t{0} : 0;
    for (int32_t i = 1; i < L; ++i) a[i] = ext;
}

bool negative(const uint64_t* a, int32_t L) { return (a[L - 1] >> 63) != 0; }

void negate(uint64_t* a, int32_t L) {
    uint64_t carry = 1;
    for (int32_t i = 0; i < L; ++i) {
        const u128 s = static_cast<u128>(~a[i]) + carry;
        a[i] = static_cast<uint64_t>(s);
        carry = static_cast<uint64_t>(s >> 64);
    }
}

// dst = a * m.
void mul_small(uint64_t* dst, const uint64_t* a, int32_t L, int64_t m) {
    const uint64_t mm = m < 0 ? static_cast<uint64_t>(-m) : static_cast<uint64_t>(m);
    uint64_t carry = 0;
    for (int32_t i = 0; i < L; ++i) {
        const u128 t = static_cast<u128>(a[i]) * mm + carry;
        dst[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
    if (m < 0) negate(dst, L);
}

// a -= b.
void subtract(uint64_t* a, const uint64_t* b, int32_t L) {
    uint64_t borrow = 0;
    for (int32_t i = 0; i < L; ++i) {
        const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
        a[i] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
}

// acc += a * b.
void add_product(uint64_t* acc, const uint64_t* a, int32_t L, uint64_t b) {
    uint64_t carry = 0;
    for (int32_t i = 0; i < L; ++i) {
        const u128 t = static_cast<u128>(a[i]) * b + acc[i] + carry;
        acc[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
}

// a /= d for a nonnegative a; returns the remainder.
uint64_t divide_unsigned(uint64_t* a, int32_t L, uint64_t d) {
    uint64_t rem = 0;
    for (int32_t i = L - 1; i >= 0; --i) {
        const u128 cur = (static_cast<u128>(rem) << 64) | a[i];
        a[i] = static_cast<uint64_t>(cur / d);
        rem = static_cast<uint64_t>(cur % d);
    }
    return rem;
}

// a /= d, signed; returns the remainder of |a|.
uint64_t divide(uint64_t* a, int32_t L, uint64_t d) {
    const bool neg = negative(a, L);
    if (neg) negate(a, L);
    const uint64_t rem = divide_unsigned(a, L, d);
    if (neg) negate(a, L);
    return rem;
}

// The code's distribution A from the dual's B (B_0 = 1, B_j = (q-1) proj[j])
// by the MacWilliams identities: q^r A_w = sum_j B_j K_w(j), with the
// Krawtchouk values K_w(j) of length n over GF(q) from their three-term
// recurrence in w,
//   (w+1) K_{w+1}(j) = (w + (q-1)(n-w) - q j) K_w(j) - (q-1)(n-w+1) K_{w-1}(j),
// K_0 = 1, K_1(j) = (q-1)(n-j) - j.  |K_w(j)| < q^n, and the sums are at
// most q^r q^n: the limbs hold (n + r) log2 q bits, the products of the
// recurrence (at most 64 n q^n) and a sign.
void macwilliams(SpectrumWork& sw, int32_t n, int32_t q, int32_t r) {
    int32_t bitsq = 0;
    while ((1 << bitsq) < q) ++bitsq;
    const int32_t L = static_cast<int32_t>((static_cast<int64_t>(n + r) * bitsq + 64 + 40) / 64 + 1);
    const size_t Ls = static_cast<size_t>(L);
    sw.sums.assign(static_cast<size_t>(n + 1) * Ls, 0);
    sw.kraw.assign(4 * Ls, 0);
    uint64_t* prev = sw.kraw.data();
    uint64_t* cur = prev + Ls;
    uint64_t* next = cur + Ls;
    uint64_t* tmp = next + Ls;
    uint64_t* const S = sw.sums.data();
    const int64_t q1 = q - 1;
    for (int32_t j = 0; j <= n; ++j) {
        uint64_t B = 1;
        if (j > 0) {
            const u128 b = static_cast<u128>(sw.proj[j]) * static_cast<uint64_t>(q1);
            FATAL_IF_TEXT((b >> 64) != 0, "dual count beyond 64 bits");
            B = static_cast<uint64_t>(b);
        }
        if (B == 0) continue;
        set_int(prev, L, 1);
        add_product(S, prev, L, B);
        if (n == 0) continue;
        set_int(cur, L, q1 * (n - j) - j);
        add_product(S + Ls, cur, L, B);
        for (int32_t w = 1; w < n; ++w) {
            mul_small(next, cur, L, w + q1 * (n - w) - static_cast<int64_t>(q) * j);
            mul_small(tmp, prev, L, q1 * (n - w + 1));
            subtract(next, tmp, L);
            const uint64_t rem = divide(next, L, static_cast<uint64_t>(w + 1));
            FATAL_IF_TEXT(rem != 0, "Krawtchouk recurrence not exact");
            add_product(S + static_cast<size_t>(w + 1) * Ls, next, L, B);
            uint64_t* const old = prev;
            prev = cur;
            cur = next;
            next = old;
        }
    }
    // Divide by q^r, a power of q at a time that fits in 62 bits.
    int32_t chunk = 0;
    uint64_t qc = 1;
    while (chunk < r && qc <= (uint64_t{1} << 62) / static_cast<uint64_t>(q)) {
        qc *= static_cast<uint64_t>(q);
        ++chunk;
    }
    for (int32_t w = 0; w <= n; ++w) {
        uint64_t* s = S + static_cast<size_t>(w) * Ls;
        FATAL_IF_TEXT(negative(s, L), "MacWilliams sum negative");
        for (int32_t left = r; left > 0;) {
            uint64_t d = qc;
            int32_t used = chunk;
            if (left < chunk) {
                d = 1;
                for (int32_t t = 0; t < left; ++t) d *= static_cast<uint64_t>(q);
                used = left;
            }
            const uint64_t rem = divide_unsigned(s, L, d);
            FATAL_IF_TEXT(rem != 0, "MacWilliams sum not divisible by the dual's size");
            left -= used;
        }
    }
    sw.limbs = L;
    sw.counts.swap(sw.sums);
}

}  // namespace

int32_t weight_distribution(Workspace& ws, const records::CodeMatrix& genmat, SpectrumRoute route) {
    Workspace* team[1] = {&ws};
    return weight_distribution(team, 1, genmat, route);
}

int32_t weight_distribution(Workspace* const* team, int32_t workers, const records::CodeMatrix& genmat,
                            SpectrumRoute route, const StepSync* sync) {
    Workspace& ws = *team[0];
    SpectrumWork& sw = ws.spectrum;
    const int32_t n = genmat.n, q = genmat.q;
    const int32_t k = linalg::echelon_copy(sw.echelon, genmat);
    sw.n = n;
    sw.k = k;
    sw.q = q;
    sw.dual = route == SpectrumRoute::dual || (route == SpectrumRoute::automatic && n - k < k);
    // The rows enumerated, one after the other, n bytes each.
    int32_t m = k;
    const records::CodeMatrix* src = &sw.echelon;
    if (sw.dual) {
        records::CodeMatrix view = sw.echelon;
        view.m = k;
        linalg::dual_generator(ws.lin, sw.dualgen, view);
        m = n - k;
        src = &sw.dualgen;
    }
    sw.rows.resize(static_cast<size_t>(m) * n + 1);
    for (int32_t i = 0; i < m; ++i)
        std::memcpy(&sw.rows[static_cast<size_t>(i) * n], src->a[i + 1] + 1, static_cast<size_t>(n));
    // Several workers when the words are enough to repay starting threads.
    double words = 1.0;
    for (int32_t j = 0; j < m; ++j) words *= q;
    // (The processes of a job all take the same decision: it depends on
    // the code alone.)
    const bool job = sync != nullptr && sync->ranks > 1;
    if ((workers > 1 || job) && words >= 4.0e6) {
        SpectrumWork* scratch[kMaxTeam];
        const int32_t w = workers < kMaxTeam ? workers : kMaxTeam;
        for (int32_t t = 0; t < w; ++t) scratch[t] = &team[t]->spectrum;
        sw.enumerated = count_projective_team(scratch, w, sw.rows.data(), m, n, q, uint64_t{1} << 22, sync);
    } else {
        sw.enumerated = count_projective(sw, sw.rows.data(), m, n, q);
    }
    ws.evaluated += sw.enumerated;

    if (sw.dual) {
        macwilliams(sw, n, q, n - k);
    } else {
        sw.limbs = 2;
        sw.counts.assign(static_cast<size_t>(n + 1) * 2, 0);
        sw.counts[0] = 1;
        for (int32_t w = 1; w <= n; ++w) {
            const u128 a = static_cast<u128>(sw.proj[w]) * static_cast<uint64_t>(q - 1);
            sw.counts[2 * w] = static_cast<uint64_t>(a);
            sw.counts[2 * w + 1] = static_cast<uint64_t>(a >> 64);
        }
    }
    sw.d = 0;
    for (int32_t w = 1; w <= n; ++w)
        if (!spectrum_count_zero(sw, w)) {
            sw.d = w;
            break;
        }
    return k;
}

bool spectrum_count_zero(const SpectrumWork& sw, int32_t w) {
    const uint64_t* a = &sw.counts[static_cast<size_t>(w) * sw.limbs];
    for (int32_t i = 0; i < sw.limbs; ++i)
        if (a[i] != 0) return false;
    return true;
}

bool spectrum_count_u128(const SpectrumWork& sw, int32_t w, unsigned __int128& value) {
    const uint64_t* a = &sw.counts[static_cast<size_t>(w) * sw.limbs];
    for (int32_t i = 2; i < sw.limbs; ++i)
        if (a[i] != 0) return false;
    value = a[0];
    if (sw.limbs > 1) value |= static_cast<u128>(a[1]) << 64;
    return true;
}

void append_spectrum_count(std::string& text, const SpectrumWork& sw, int32_t w) {
    const uint64_t* a = &sw.counts[static_cast<size_t>(w) * sw.limbs];
    int32_t top = sw.limbs;
    while (top > 1 && a[top - 1] == 0) --top;
    char piece[24];
    if (top == 1) {
        const int len = std::snprintf(piece, sizeof piece, "%llu", static_cast<unsigned long long>(a[0]));
        text.append(piece, static_cast<size_t>(len));
        return;
    }
    // Groups of 19 decimal digits, least significant first.
    constexpr uint64_t GROUP = 10000000000000000000ULL;
    std::vector<uint64_t> x(a, a + top), groups;
    for (;;) {
        groups.push_back(divide_unsigned(x.data(), top, GROUP));
        while (top > 0 && x[static_cast<size_t>(top) - 1] == 0) --top;
        if (top == 0) break;
    }
    int len = std::snprintf(piece, sizeof piece, "%llu", static_cast<unsigned long long>(groups.back()));
    text.append(piece, static_cast<size_t>(len));
    for (size_t g = groups.size() - 1; g-- > 0;) {
        len = std::snprintf(piece, sizeof piece, "%019llu", static_cast<unsigned long long>(groups[g]));
        text.append(piece, static_cast<size_t>(len));
    }
}

}  // namespace distance
