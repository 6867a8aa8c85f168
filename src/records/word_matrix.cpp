/*
 * Keeps each plane as a table of row pointers plus one separately allocated row per index, which
 * lets grow_word_matrix add rows without moving the existing ones. Records travel by value, so the
 * caller must keep the returned one; its old copy holds stale pointers after a free, a
 * reallocation or a growth.
 */
#include "records/word_matrix.h"

#include <cstring>

#include "records/alloc_retry.h"
#include "records/fatal.h"
#include "records/vectors.h"

namespace records {

namespace {
void check_mem(const WordMatrix& c) {
    FATAL_IF_TEXT(!((1 == c.mem) || (0 == c.mem)), "!((1==c.mem)||(0==c.mem))");
}

uint64_t** alloc_plane(int32_t capk, int32_t capn) {
    uint64_t** p = static_cast<uint64_t**>(alloc_twice((static_cast<std::size_t>(capk) + 1) * sizeof(uint64_t*)));
    FATAL_IF_TEXT(p == nullptr, "c.a==NULL");
    for (int32_t i = 0; i <= capk; ++i) p[i] = alloc_word_row(capn);
    return p;
}

// `capk` must be the capacity the table was built or last grown to: a smaller value would leak
// rows, a larger one would read past the table.
void free_plane(uint64_t** p, int32_t capk) {
    for (int32_t i = 0; i <= capk; ++i) free_word_row(p[i]);
    release(p);
}

uint64_t** grow_plane(uint64_t** p, int32_t capk, int32_t newcap, int32_t capn) {
    uint64_t** r = static_cast<uint64_t**>(alloc_twice((static_cast<std::size_t>(newcap) + 1) * sizeof(uint64_t*)));
    FATAL_IF_TEXT(r == nullptr, "c.a==NULL");
    // Only the row pointers are copied, so addresses of existing rows stay valid and just the old
    // table is released.
    std::memcpy(r, p, (static_cast<std::size_t>(capk) + 1) * sizeof(uint64_t*));
    for (int32_t i = capk + 1; i <= newcap; ++i) r[i] = alloc_word_row(capn);
    release(p);
    return r;
}
}  // namespace

WordMatrix alloc_word_matrix(WordMatrix c, int32_t rows, int32_t cols, int32_t q) {
    FATAL_IF((rows<0)||(cols<0));
    c.n = cols;
    c.m = rows;
    c.capn = cols;
    c.capk = rows;
    c.q = q;
    c.b = alloc_plane(c.capk, c.capn);
    c.a = alloc_plane(c.capk, c.capn);
    c.mem = 1;
    return c;
}

WordMatrix free_word_matrix(WordMatrix c) {
    check_mem(c);
    if (c.mem == 0) return c;
    FATAL_IF_TEXT(c.a == nullptr, "NULL==c.a");
    FATAL_IF_TEXT(c.b == nullptr, "NULL==c.b");
    free_plane(c.a, c.capk);
    free_plane(c.b, c.capk);
    c.a = nullptr;
    c.b = nullptr;
    c.mem = 0;
    return c;
}

WordMatrix make_word_matrix(WordMatrix c, int32_t rows, int32_t cols, int32_t q) {
    check_mem(c);
    if (c.mem == 1 && cols <= c.capn && rows <= c.capk) {
        c.m = rows;
        c.n = cols;
        return c;
    }
    if (c.mem == 1) c = free_word_matrix(c);
    return alloc_word_matrix(c, rows, cols, q);
}

WordMatrix grow_word_matrix(WordMatrix c, uint64_t rows_needed) {
    if (rows_needed <= static_cast<uint64_t>(c.capk < 0 ? 0 : c.capk)) return c;
    FATAL_IF_TEXT(c.mem != 1 || c.a == nullptr, "NULL==c.a");
    FATAL_IF_TEXT(c.b == nullptr, "NULL==c.b");
    // With capk = 250 and rows_needed = 420 two steps run, to 350 and 450, and m rises by 200.
    while (rows_needed > static_cast<uint64_t>(c.capk)) {
        const int32_t newcap = c.capk + 100;
        c.b = grow_plane(c.b, c.capk, newcap, c.capn);
        c.a = grow_plane(c.a, c.capk, newcap, c.capn);
        // Updated only after both planes have grown, because grow_plane needs the old capacity to
        // know how many pointers to copy.
        c.capk = newcap;
        c.m += 100;
    }
    return c;
}

}  // namespace records
