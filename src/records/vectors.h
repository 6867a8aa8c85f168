// Vectors with 1-based use and spare entries in front.
//
//  int vector:  signed 32-bit, entries 0..n
//  word vector: unsigned 64-bit, entries 0..n
//  word row:    unsigned 64-bit, entries -1..n (the pointer points at entry 0)
//  byte row:    unsigned 8-bit,  entries -1..n (the pointer points at entry 0)
//
// Fresh vectors are zero-filled.  An allocation that fails twice ends the
// program through the fatal check of the vector type ("NULL==r", or
// "r==NULL" for byte rows); a negative n allocates as for n = 0.
#pragma once

#include <cstdint>

namespace records {

[[nodiscard]] int32_t* alloc_int_vector(int32_t n);
// The same without a check: nullptr when the allocation failed twice.
[[nodiscard]] int32_t* alloc_int_vector_unchecked(int32_t n);
void free_int_vector(int32_t* r);

[[nodiscard]] uint64_t* alloc_word_vector(int32_t n);
void free_word_vector(uint64_t* r);

[[nodiscard]] uint64_t* alloc_word_row(int32_t n);
// A missing row is the fatal check "NULL==&(r[-1])".
void free_word_row(uint64_t* r);

[[nodiscard]] uint8_t* alloc_byte_row(int32_t n);
// Sets `r` to nullptr; a missing row is the fatal check "NULL==&(r[-1])".
void free_byte_row(uint8_t*& r);

}  // namespace records
