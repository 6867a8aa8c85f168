/*
 * Each allocator sizes its block with entries(), and the row variants return a pointer one element
 * past the block's start so that index -1 is valid. A row must therefore go back to its own free
 * function, which undoes the shift before releasing.
 */
#include "records/vectors.h"

#include "records/alloc_retry.h"
#include "records/fatal.h"

namespace records {

namespace {
// Entry 0 takes the extra 1: n = 5 with front = 1 gives 7 entries, -1 to 5.
std::size_t entries(int32_t n, int32_t front) {
    return static_cast<std::size_t>(n < 0 ? 0 : n) + 1 + static_cast<std::size_t>(front);
}
}  // namespace

int32_t* alloc_int_vector(int32_t n) {
    int32_t* r = static_cast<int32_t*>(alloc_twice(entries(n, 0) * sizeof(int32_t)));
    FATAL_IF(NULL==r);
    return r;
}

int32_t* alloc_int_vector_unchecked(int32_t n) {
    return static_cast<int32_t*>(alloc_twice(entries(n, 0) * sizeof(int32_t)));
}

void free_int_vector(int32_t* r) { release(r); }

uint64_t* alloc_word_vector(int32_t n) {
    uint64_t* r = static_cast<uint64_t*>(alloc_twice(entries(n, 0) * sizeof(uint64_t)));
    FATAL_IF(NULL==r);
    return r;
}

void free_word_vector(uint64_t* r) { release(r); }

uint64_t* alloc_word_row(int32_t n) {
    uint64_t* r = static_cast<uint64_t*>(alloc_twice(entries(n, 1) * sizeof(uint64_t)));
    FATAL_IF(NULL==r);
    return r + 1;
}

void free_word_row(uint64_t* r) {
    FATAL_IF_TEXT(r == nullptr, "NULL==&(r[-1])");
    release(r - 1);
}

uint8_t* alloc_byte_row(int32_t n) {
    uint8_t* r = static_cast<uint8_t*>(alloc_twice(entries(n, 1)));
    FATAL_IF(r==NULL);
    return r + 1;
}

void free_byte_row(uint8_t*& r) {
    FATAL_IF_TEXT(r == nullptr, "NULL==&(r[-1])");
    release(r - 1);
    // Clearing the caller's variable turns a second free through it into the fatal check.
    r = nullptr;
}

}  // namespace records
