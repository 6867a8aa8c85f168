/*
 * Builds and caches the arithmetic tables of each supported GF(q). A request first looks in an
 * atomic array of finished tables; on a miss tables_for takes a mutex, looks again, fills a new
 * Field by one of three routes (binary, odd prime, prime power) and publishes it only when
 * complete. The prime-power route first builds the tables of its base field GF(p), then calculates
 * with polynomials over that field and overwrites them. A published Field is neither changed nor
 * freed here, so the references handed out stay valid.
 */
#include "records/field_tables.h"

#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>

#include "records/fatal.h"
#include "records/global_tables.h"

namespace records {

namespace {

// Primitive polynomials of the prime-power fields, coefficients of x^0..x^e.
struct PrimitivePolynomial {
    int32_t q, p, e;
    int32_t coef[7];
};
// The coefficient of x^e is 1 in each row, and the reduction in build_prime_power relies on it.
// The powers of x must reach every nonzero element, or some logarithms and inverses would never be
// filled in.
constexpr PrimitivePolynomial kPolynomials[] = {
    {4, 2, 2, {1, 1, 1}},          {8, 2, 3, {1, 1, 0, 1}},
    {16, 2, 4, {1, 1, 0, 0, 1}},   {32, 2, 5, {1, 0, 1, 0, 0, 1}},
    {64, 2, 6, {1, 1, 0, 0, 0, 0, 1}}, {9, 3, 2, {2, 1, 1}},
    {27, 3, 3, {1, 2, 0, 1}},      {25, 5, 2, {2, 1, 1}},
    {49, 7, 2, {3, 1, 1}},
};

constexpr int32_t kSupported[] = {2,  3,  4,  5,  7,  8,  9,  11, 13, 16, 17, 19, 23, 25,
                                  27, 29, 31, 32, 37, 41, 43, 47, 49, 53, 59, 61, 64};

void build_powers(Field& ft, int32_t q) {
    std::memset(ft.QPOW, 0, sizeof ft.QPOW);
    ft.QPOW[0] = 1;
    const uint64_t uq = static_cast<uint64_t>(q);
    for (int32_t i = 1; i <= 64; ++i) {
        // Dividing first avoids the very overflow being tested for. With q = 64, entry 10 is 2^60,
        // more than UINT64_MAX / 64, so entry 11 saturates; the later ones follow, as UINT64_MAX
        // also exceeds the quotient.
        if (ft.QPOW[i - 1] > UINT64_MAX / uq)
            ft.QPOW[i] = UINT64_MAX;  // q^i does not fit in 64 bits
        else
            ft.QPOW[i] = ft.QPOW[i - 1] * uq;
    }
}

void clear_tables(Field& ft) {
    std::memset(ft.ADDQ, 0, sizeof ft.ADDQ);
    std::memset(ft.MULQ, 0, sizeof ft.MULQ);
    std::memset(ft.INVQ, 0, sizeof ft.INVQ);
    std::memset(ft.NEGQ, 0, sizeof ft.NEGQ);
    std::memset(ft.LOGQ, 0, sizeof ft.LOGQ);
    std::memset(ft.GADGETQ, 0, sizeof ft.GADGETQ);
}

void build_gadget(Field& ft, int32_t q, const int32_t* shifts, int32_t nshifts) {
    std::memset(ft.GADGETQ, 0, sizeof ft.GADGETQ);
    for (int32_t c = 1; c <= q - 1; ++c) {
        ft.GADGETQ[2 * c - 1][c] = 1;
        ft.GADGETQ[2 * c][c] = 1;
    }
    for (int32_t t = 0; t <= q - 2; ++t) ft.GADGETQ[2 * t + 1][q + t] = 1;
    for (int32_t i = 0; i < nshifts; ++i)
        for (int32_t t = 0; t <= q - 2; ++t) {
            // The remainder wraps the offset back into columns q..2q-2. For q = 4 with shifts 1
            // and 2, t = 0 marks columns 5 and 6 in rows 1 and 2, while column 4 has its one in
            // row 1 only; t = 2 with shift 2 wraps to 4 + 4 % 3 = 5.
            const int32_t col = q + (t + shifts[i]) % (q - 1);
            ft.GADGETQ[2 * t + 1][col] = 1;
            ft.GADGETQ[2 * t + 2][col] = 1;
        }
}

// Steps shared by the prime fields and the base field of a prime power:
// addition, multiplication, inverses, negatives, logarithms to PRIMROOT[p].
void build_prime_tables(Field& ft, int32_t p) {
    ft.characteristic = static_cast<int8_t>(p);
    for (int32_t a = 0; a < p; ++a)
        for (int32_t b = a; b < p; ++b) {
            // Both operations commute, so b starts at a and each result is stored in both orders.
            ft.ADDQ[a][b] = ft.ADDQ[b][a] = (a + b) % p;
            ft.MULQ[a][b] = ft.MULQ[b][a] = (a * b) % p;
        }
    ft.INVQ[0] = ft.NEGQ[0] = 0;
    for (int32_t a = 1; a < p; ++a)
        for (int32_t b = 1; b < p; ++b) {
            if (ft.MULQ[a][b] == 1) ft.INVQ[a] = b;
            if (ft.ADDQ[a][b] == 0) ft.NEGQ[a] = b;
        }
    ft.LOGQ[0] = 0;
    const int32_t g = PRIMROOT[p];
    int32_t y = 1;
    for (int32_t t = 1; t <= p - 1; ++t) {
        y = ft.MULQ[y][g];
        // The last power, g^(p-1), is 1, and the remainder turns its exponent into 0. For p = 5
        // and g = 2, y takes the values 2, 4, 3, 1 and the entries stored for them are 2, 3, 4, 1.
        ft.LOGQ[y] = t % (p - 1) + 1;
    }
}

void build_binary(Field& ft) {
    ft.characteristic = 2;
    ft.ADDQ[0][0] = 0;
    ft.ADDQ[0][1] = ft.ADDQ[1][0] = 1;
    ft.ADDQ[1][1] = 0;
    ft.MULQ[0][0] = ft.MULQ[0][1] = ft.MULQ[1][0] = 0;
    ft.MULQ[1][1] = 1;
    ft.INVQ[0] = ft.NEGQ[0] = 0;
    ft.INVQ[1] = ft.NEGQ[1] = 1;
    ft.LOGQ[0] = 0;
    ft.LOGQ[1] = 1;
    const int32_t one = 1;
    // With q - 1 = 1 the shift wraps to offset 0, so column 2 gets ones in both rows 1 and 2.
    build_gadget(ft, 2, &one, 1);
}

// Polynomials over GF(p) of degree < e as coefficient arrays.
struct Poly {
    int32_t c[7] = {};
};

int32_t poly_number(const Poly& a, int32_t p, int32_t e) {
    int32_t num = 0;
    // Horner's rule from the top coefficient: 1 + 2x over GF(3) gives 2, then 2 * 3 + 1 = 7.
    // poly_of reverses this by repeated division.
    for (int32_t i = e - 1; i >= 0; --i) num = num * p + a.c[i];
    return num;
}

Poly poly_of(int32_t num, int32_t p, int32_t e) {
    Poly a;
    for (int32_t i = 0; i < e; ++i) {
        a.c[i] = num % p;
        num /= p;
    }
    return a;
}

// The zero polynomial also gets degree 0, which is why poly_is_one tests the constant term as
// well.
int32_t poly_degree(const Poly& a, int32_t e) {
    for (int32_t i = e - 1; i > 0; --i)
        if (a.c[i] != 0) return i;
    return 0;
}

bool poly_is_one(const Poly& a, int32_t e) { return poly_degree(a, e) == 0 && a.c[0] == 1; }

void print_poly(const Poly& a, int32_t p, int32_t e) {
    const int32_t deg = poly_degree(a, e);
    std::printf("\n st=%d ", deg);
    for (int32_t i = 0; i <= deg; ++i) std::printf(" %d ", a.c[i]);
    std::printf("  -- %d   \n", poly_number(a, p, e));
}

void consistency_failure() {
    std::printf("ERROR");
    std::fflush(stdout);
    int answer = 0;
    if (std::scanf("%d", &answer) < 1) answer = 0;
}

void build_prime_power(Field& ft, int32_t q, bool print) {
    const PrimitivePolynomial* f = nullptr;
    // A q without a row would leave f null, and f is used below without a test. The public entry
    // points check q, and tables_for sends only the non-prime sizes here.
    for (const auto& cand : kPolynomials)
        if (cand.q == q) f = &cand;
    const int32_t p = f->p;
    const int32_t e = f->e;

    build_prime_tables(ft, p);
    int32_t add[65][65], mul[65][65], neg[65];
    // The loops below overwrite ft with the tables of GF(q), while coefficient arithmetic still
    // needs those of GF(p), so it works on copies.
    std::memcpy(add, ft.ADDQ, sizeof add);
    std::memcpy(mul, ft.MULQ, sizeof mul);
    std::memcpy(neg, ft.NEGQ, sizeof neg);

    // Product of two polynomials reduced modulo the monic polynomial f.
    auto product = [&](const Poly& a, const Poly& b) {
        int32_t full[13] = {};
        for (int32_t i = 0; i < e; ++i)
            for (int32_t j = 0; j < e; ++j) full[i + j] = add[full[i + j]][mul[a.c[i]][b.c[j]]];
        // As f is monic, x^e equals minus its lower terms, so each top coefficient is folded e
        // places down. Going from high to low degree matters, because folding one term can fill
        // the next lower one. In GF(9), with f = 2 + x + x^2, x * x becomes 1 + 2x, element 7.
        for (int32_t d = 2 * e - 2; d >= e; --d) {
            const int32_t top = full[d];
            if (top == 0) continue;
            full[d] = 0;
            for (int32_t i = 0; i < e; ++i)
                full[d - e + i] = add[full[d - e + i]][neg[mul[top][f->coef[i]]]];
        }
        Poly r;
        for (int32_t i = 0; i < e; ++i) r.c[i] = full[i];
        return r;
    };

    int32_t power_number[65] = {};  // number of x^t
    Poly x;
    x.c[1] = 1;
    Poly y;
    y.c[0] = 1;
    power_number[0] = 1;
    ft.LOGQ[1] = 0;
    if (print) print_poly(y, p, e);
    for (int32_t t = 1; t <= q - 2; ++t) {
        y = product(y, x);
        power_number[t] = poly_number(y, p, e);
        ft.LOGQ[power_number[t]] = t;
        if (print) print_poly(y, p, e);
    }
    // y is x^(q-2) at this point, so one more factor x must give 1. The inverses below depend on
    // x^(q-1) = 1.
    if (!poly_is_one(product(y, x), e)) consistency_failure();

    for (int32_t a = 0; a < q; ++a)
        for (int32_t b = a; b < q; ++b) {
            const Poly pa = poly_of(a, p, e);
            const Poly pb = poly_of(b, p, e);
            ft.MULQ[a][b] = ft.MULQ[b][a] = poly_number(product(pa, pb), p, e);
            Poly s;
            // Coefficients are added separately, with no carry between them. In GF(9), 5 is 2 + x
            // and 7 is 1 + 2x, so 5 + 7 gives 0.
            for (int32_t i = 0; i < e; ++i) s.c[i] = add[pa.c[i]][pb.c[i]];
            ft.ADDQ[a][b] = ft.ADDQ[b][a] = poly_number(s, p, e);
        }

    ft.NEGQ[0] = 0;
    for (int32_t a = 1; a < q; ++a) {
        Poly pa = poly_of(a, p, e);
        for (int32_t i = 0; i < e; ++i) pa.c[i] = neg[pa.c[i]];
        ft.NEGQ[a] = poly_number(pa, p, e);
    }
    ft.INVQ[0] = 0;
    ft.INVQ[1] = 1;
    for (int32_t t = 1; t <= q - 2; ++t) {
        const int32_t a = power_number[t];
        // x^t times x^(q-1-t) is x^(q-1) = 1. In GF(4) the powers are numbered 1, 2, 3, so the
        // inverse of 2 is power_number[2] = 3.
        ft.INVQ[a] = power_number[(q - 1) - t];
        if (!poly_is_one(product(poly_of(a, p, e), poly_of(ft.INVQ[a], p, e)), e)) consistency_failure();
    }
    // Until here LOGQ held bare exponents. Adding 1 gives the element 1 the value 1 and leaves 0
    // to the zero element alone.
    for (int32_t a = 1; a < q; ++a) ft.LOGQ[a] += 1;

    int32_t shifts[6];
    int32_t nshifts = 0;
    // Collects 1, p, ..., p^(e-1); q = 27 gives 1, 3, 9. The longest list, for q = 64, has six
    // entries and just fills the array.
    for (int32_t s = 1; s < q; s *= p) shifts[nshifts++] = s;
    build_gadget(ft, q, shifts, nshifts);
}

// Each supported q gets its own tables, built the first time any thread asks
// for q and never changed afterwards, so every thread reads the same tables
// without locks.  The cache is the one process-wide record of this layer:
// it only ever grows, and what it holds is read-only.
std::atomic<const Field*> built_fields[65] = {};
std::mutex building;

// The tables of q, built on the first request.  Building a prime-power
// field prints its powers of x (when `print`), once per process.
const Field& tables_for(int32_t q, bool print) {
    // One mutex serves every q, so two fields are never built at once and their printed powers
    // cannot mix.
    const std::lock_guard<std::mutex> lock(building);
    // Another thread may have finished q while this one waited. The mutex already orders the two,
    // so a relaxed load is enough.
    const Field* done = built_fields[q].load(std::memory_order_relaxed);
    if (done != nullptr) return *done;
    auto* t = new Field;
    t->q = q;
    build_powers(*t, q);
    clear_tables(*t);
    if (q <= 2) {
        build_binary(*t);
    } else if (CHARQ[q] == q) {
        build_prime_tables(*t, q);
        const int32_t one = 1;
        build_gadget(*t, q, &one, 1);
    } else {
        build_prime_power(*t, q, print);
    }
    // Must come after the last write to the tables: the release store pairs with the acquire loads
    // in field and quiet_field, which read without the lock.
    built_fields[q].store(t, std::memory_order_release);
    return *t;
}

}  // namespace

bool is_field_size(int32_t q) {
    for (int32_t s : kSupported)
        if (s == q) return true;
    return false;
}

const Field& field(int32_t q) {
    // q is still unchecked here, so the range test protects the array index. An unsupported q
    // inside the range finds null and goes on to the refusal below.
    if (q >= 0 && q <= 64) {
        const Field* done = built_fields[q].load(std::memory_order_acquire);
        if (done != nullptr) return *done;
    }
    if (!is_field_size(q)) {
        std::printf("\n Field size q=%d is not supported; use 2, a prime below 64, or 4, 8, 9, 16, 25, 27, 32, 49, 64\n", q);
        std::fflush(stdout);
    }
    FATAL_IF(!is_field_size(q));
    return tables_for(q, true);
}

const Field& quiet_field(int32_t q) {
    FATAL_IF(!is_field_size(q));
    // The size check above must stay first, as it also keeps this index in range.
    const Field* done = built_fields[q].load(std::memory_order_acquire);
    if (done != nullptr) return *done;
    return tables_for(q, false);
}

}  // namespace records
