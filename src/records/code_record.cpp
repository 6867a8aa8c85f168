/*
 * Manages the storage of a record made of a table of integer vectors, one per set, and several
 * arrays indexed by set or by column. make_code_record keeps the storage when the new sizes fit
 * and otherwise frees it and allocates anew. Records pass by value, so the caller must keep the
 * returned one; an older copy may hold released pointers.
 */
#include "records/code_record.h"

#include "records/alloc_retry.h"
#include "records/fatal.h"
#include "records/vectors.h"

namespace records {

namespace {
void check_mem(const CodeRecord& c) {
    FATAL_IF_TEXT(!((1 == c.mem) || (0 == c.mem)), "!((1==c.mem)||(0==c.mem))");
}

// Mode 3 fixes the number at 3; other modes take n / k + 4, so k=5, n=23 gives 4 + 4 = 8. With k =
// 0 the division is skipped and 4 remain.
int32_t wanted_sets(int32_t k, int32_t n, int32_t mode) {
    if (mode == 3) return 3;
    return (k >= 1 ? n / k : 0) + 4;
}

template <class T>
T* alloc_array(int32_t cap) {
    // The extra element makes index cap itself valid, and a capacity of 0 still yields one
    // element.
    T* r = static_cast<T*>(alloc_twice((static_cast<std::size_t>(cap) + 1) * sizeof(T)));
    FATAL_IF_TEXT(r == nullptr, "c.vecrank==NULL");
    return r;
}
}  // namespace

CodeRecord alloc_code_record(CodeRecord c, int32_t k, int32_t n, int32_t mode) {
    FATAL_IF((k<0)||(n<0));
    c.dim = k;
    c.n = n;
    c.dstep = 0;
    c.maxsets = wanted_sets(k, n, mode);
    c.capn = n;
    c.capk = k;
    c.capb = c.maxsets;
    c.a = static_cast<int32_t**>(alloc_twice((static_cast<std::size_t>(c.capb) + 1) * sizeof(int32_t*)));
    FATAL_IF_TEXT(c.a == nullptr, "c.a==NULL");
    for (int32_t i = 0; i <= c.capb; ++i) c.a[i] = alloc_int_vector(c.capk);
    c.k = alloc_array<int32_t>(c.capb);
    c.lcv = alloc_array<int32_t>(c.capb);
    c.lcvo = alloc_array<int32_t>(c.capn);
    c.vecrank = alloc_array<int32_t>(c.capn);
    c.prop = alloc_array<int32_t>(c.capn);
    c.Aspec = alloc_array<uint64_t>(c.capn);
    c.Bspec = alloc_array<uint64_t>(c.capn);
    c.mem = 1;
    return c;
}

CodeRecord free_code_record(CodeRecord c) {
    check_mem(c);
    if (c.mem == 0) return c;
    FATAL_IF_TEXT(c.a == nullptr, "NULL==c.a");
    // Runs to capb, not maxsets, because reuse can lower maxsets while the vectors allocated
    // earlier remain.
    for (int32_t i = 0; i <= c.capb; ++i) {
        FATAL_IF_TEXT(c.a[i] == nullptr, "NULL==&(r[-1])");
        free_int_vector(c.a[i]);
    }
    release(c.a);
    c.a = nullptr;
    FATAL_IF_TEXT(c.Aspec == nullptr, "NULL==c.Aspec");
    release(c.Aspec);
    c.Aspec = nullptr;
    FATAL_IF_TEXT(c.Bspec == nullptr, "NULL==c.Bspec");
    release(c.Bspec);
    c.Bspec = nullptr;
    FATAL_IF_TEXT(c.k == nullptr, "NULL==c.k");
    release(c.k);
    c.k = nullptr;
    FATAL_IF_TEXT(c.lcv == nullptr, "NULL==c.lcv");
    release(c.lcv);
    c.lcv = nullptr;
    FATAL_IF_TEXT(c.lcvo == nullptr, "NULL==c.lcvo");
    release(c.lcvo);
    c.lcvo = nullptr;
    FATAL_IF_TEXT(c.vecrank == nullptr, "NULL==c.vecrank");
    release(c.vecrank);
    c.vecrank = nullptr;
    FATAL_IF_TEXT(c.prop == nullptr, "NULL==c.prop");
    release(c.prop);
    c.prop = nullptr;
    c.mem = 0;
    return c;
}

CodeRecord make_code_record(CodeRecord c, int32_t k, int32_t n, int32_t mode) {
    check_mem(c);
    const int32_t sets = wanted_sets(k, n, mode);
    // The set count needs its own test since a smaller k can want more sets: with n=24, going from
    // k=12 to k=2 raises it from 6 to 16.
    if (c.mem == 1 && n <= c.capn && k <= c.capk && c.capb >= sets) {
        c.dim = k;
        c.n = n;
        c.dstep = 0;
        c.maxsets = sets;
        return c;
    }
    if (c.mem == 1) c = free_code_record(c);
    return alloc_code_record(c, k, n, mode);
}

}  // namespace records
