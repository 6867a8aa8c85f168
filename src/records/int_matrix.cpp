/*
 * Allocates, reuses and frees integer matrices held as an array of row pointers. Records are
 * passed by value, so a caller must keep the returned one: after a free or a reallocation its old
 * copy still points to released rows.
 */
#include "records/int_matrix.h"

#include "records/alloc_retry.h"
#include "records/fatal.h"
#include "records/vectors.h"

namespace records {

namespace {
void check_mem(const IntMatrix& c) {
    FATAL_IF_TEXT(!((1 == c.mem) || (0 == c.mem)), "!((1==c.mem)||(0==c.mem))");
}
}  // namespace

// Overwrites the row pointer without releasing it, so c must not own storage; make_int_matrix
// frees first.
IntMatrix alloc_int_matrix(IntMatrix c, int32_t rows, int32_t cols, int32_t q) {
    FATAL_IF((rows<0)||(cols<0));
    c.n = cols;
    c.m = rows;
    c.capn = cols;
    c.capk = rows;
    c.q = q;
    c.a = static_cast<int32_t**>(alloc_twice((static_cast<std::size_t>(c.capk) + 1) * sizeof(int32_t*)));
    FATAL_IF_TEXT(c.a == nullptr, "c.a==NULL");
    for (int32_t i = 0; i <= c.capk; ++i) c.a[i] = alloc_int_vector(c.capn);
    c.mem = 1;
    return c;
}

IntMatrix free_int_matrix(IntMatrix c) {
    check_mem(c);
    if (c.mem == 0) return c;
    FATAL_IF_TEXT(c.a == nullptr, "NULL==c.a");
    // Runs to capk, not m, because make_int_matrix may have lowered m on reuse while the extra
    // rows stayed allocated.
    for (int32_t i = 0; i <= c.capk; ++i) {
        FATAL_IF_TEXT(c.a[i] == nullptr, "NULL==&(r[-1])");
        free_int_vector(c.a[i]);
    }
    release(c.a);
    c.a = nullptr;
    c.mem = 0;
    return c;
}

IntMatrix make_int_matrix(IntMatrix c, int32_t rows, int32_t cols, int32_t q) {
    check_mem(c);
    if (c.mem == 1 && cols <= c.capn && rows <= c.capk) {
        c.m = rows;
        c.n = cols;
        return c;
    }
    if (c.mem == 1) c = free_int_matrix(c);
    return alloc_int_matrix(c, rows, cols, q);
}

}  // namespace records
