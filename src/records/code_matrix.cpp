/*
 * Allocates, reuses, grows and frees the byte matrices that hold code rows. The matrix functions
 * take the record by value and return the updated one, so the caller must store the result: after
 * a free or a growth, an older copy still points to released memory. follow_capacities works on
 * numbers alone and repeats the reuse test and the rounding used for real matrices, so these must
 * change together.
 */
#include "records/code_matrix.h"

#include <cstring>

#include "records/alloc_retry.h"
#include "records/fatal.h"
#include "records/vectors.h"

namespace records {

namespace {
void check_mem(const CodeMatrix& c) {
    FATAL_IF_TEXT(!((1 == c.mem) || (0 == c.mem)), "!((1==c.mem)||(0==c.mem))");
}
}  // namespace

CodeMatrix alloc_code_matrix(CodeMatrix c, int32_t rows, int32_t cols, int32_t q) {
    FATAL_IF((rows<0)||(cols<0));
    c.n = cols;
    c.m = rows;
    // Rounds up to whole blocks of 16: 17 columns give 16 * (32 / 16) = 32, while 16 columns stay
    // 16.
    c.capn = 16 * ((cols + 15) / 16);
    c.capk = rows;
    c.blocks = c.capn / 16;
    c.q = q;
    c.a = static_cast<uint8_t**>(alloc_twice((static_cast<std::size_t>(c.capk) + 1) * sizeof(uint8_t*)));
    FATAL_IF_TEXT(c.a == nullptr, "c.a==NULL");
    for (int32_t i = 0; i <= c.capk; ++i) c.a[i] = alloc_byte_row(c.capn);
    c.mem = 1;
    return c;
}

CodeMatrix free_code_matrix(CodeMatrix c) {
    check_mem(c);
    if (c.mem == 0) return c;
    FATAL_IF_TEXT(c.a == nullptr, "NULL==c.a");
    for (int32_t i = 0; i <= c.capk; ++i) free_byte_row(c.a[i]);
    release(c.a);
    c.a = nullptr;
    c.mem = 0;
    return c;
}

CodeMatrix make_code_matrix(CodeMatrix c, int32_t rows, int32_t cols, int32_t q) {
    check_mem(c);
    if (c.mem == 1 && cols <= c.capn && rows <= c.capk) {
        c.m = rows;
        c.n = cols;
        c.q = q;
        return c;
    }
    if (c.mem == 1) c = free_code_matrix(c);
    return alloc_code_matrix(c, rows, cols, q);
}

void follow_capacities(CapacityTrail& trail, int32_t rows, int32_t cols) {
    if (trail.capk >= 0 && cols <= trail.capn && rows <= trail.capk) return;
    // Both capacities are replaced, even if one shrinks: a trail of 10 rows and 32 columns asked
    // for 5 x 40 becomes 5 and 48.
    trail.capn = 16 * ((cols + 15) / 16);
    trail.capk = rows;
}

CodeMatrix grow_code_matrix(CodeMatrix c, uint64_t rows_needed) {
    if (rows_needed <= static_cast<uint64_t>(c.capk < 0 ? 0 : c.capk)) return c;
    FATAL_IF_TEXT(c.mem != 1 || c.a == nullptr, "NULL==c.a");
    while (rows_needed > static_cast<uint64_t>(c.capk)) {
        const int32_t newcap = c.capk + 10000;
        uint8_t** rows = static_cast<uint8_t**>(alloc_twice((static_cast<std::size_t>(newcap) + 1) * sizeof(uint8_t*)));
        FATAL_IF_TEXT(rows == nullptr, "c.a==NULL");
        // Copies pointers only, so rows 0..capk keep their addresses and contents while the table
        // around them is replaced.
        std::memcpy(rows, c.a, (static_cast<std::size_t>(c.capk) + 1) * sizeof(uint8_t*));
        for (int32_t i = c.capk + 1; i <= newcap; ++i) rows[i] = alloc_byte_row(c.capn);
        release(c.a);
        c.a = rows;
        c.capk = newcap;
        c.m += 10000;
    }
    return c;
}

}  // namespace records
