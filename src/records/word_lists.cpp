/*
 * Manages records that are passed and returned by value, so the caller must store the result:
 * after a free or a reallocation its old copy still holds released pointers. The make functions
 * reuse storage that is large enough and otherwise go through free and alloc, with `mem` telling
 * whether there is anything to reuse or free.
 */
#include "records/word_lists.h"

#include "records/alloc_retry.h"
#include "records/fatal.h"
#include "records/vectors.h"

namespace records {

namespace {
template <class L>
void check_mem(const L& c) {
    FATAL_IF_TEXT(!((3 == c.mem) || (0 == c.mem)), "!((3==c.mem)||(0==c.mem))");
}

// `text` names the field in the fatal message. The callers have ruled out a negative capk, and
// widening it before adding 1 keeps the sum from overflowing.
uint64_t* alloc_list(int32_t capk, const char* text) {
    uint64_t* r = static_cast<uint64_t*>(alloc_twice((static_cast<std::size_t>(capk) + 1) * sizeof(uint64_t)));
    if (r == nullptr) fatal(text, __FILE__, __LINE__);
    return r;
}
}  // namespace

// Overwrites both pointers without looking at `mem`, so storage the record owns must be freed
// first.
WordPairList alloc_word_pair_list(WordPairList c, int32_t rows, int32_t cols, int32_t q) {
    FATAL_IF((rows<0)||(cols<0));
    c.n = cols;
    c.m = rows;
    c.capn = cols;
    c.capk = rows;
    c.q = q;
    c.b = alloc_list(c.capk, "c.b==NULL");
    c.a = alloc_list(c.capk, "c.a==NULL");
    c.mem = 3;
    return c;
}

WordPairList free_word_pair_list(WordPairList c) {
    check_mem(c);
    if (c.mem == 0) return c;
    FATAL_IF_TEXT(c.a == nullptr, "NULL==c.a");
    FATAL_IF_TEXT(c.b == nullptr, "NULL==c.b");
    release(c.a);
    release(c.b);
    c.a = nullptr;
    c.b = nullptr;
    c.mem = 0;
    return c;
}

WordPairList make_word_pair_list(WordPairList c, int32_t rows, int32_t cols, int32_t q) {
    check_mem(c);
    if (c.mem == 3 && cols <= c.capn && rows <= c.capk) {
        // The capacities stay: with capk = 10, a call for 4 rows sets m = 4 and a later one for 10
        // still fits. `q` keeps its old value here.
        c.m = rows;
        c.n = cols;
        return c;
    }
    if (c.mem == 3) c = free_word_pair_list(c);
    return alloc_word_pair_list(c, rows, cols, q);
}

WordList alloc_word_list(WordList c, int32_t rows, int32_t cols, int32_t q) {
    FATAL_IF((rows<0)||(cols<0));
    c.n = cols;
    c.m = rows;
    c.capn = cols;
    c.capk = rows;
    c.q = q;
    c.a = alloc_list(c.capk, "c.a==NULL");
    c.mem = 3;
    return c;
}

WordList free_word_list(WordList c) {
    check_mem(c);
    if (c.mem == 0) return c;
    FATAL_IF_TEXT(c.a == nullptr, "NULL==c.a");
    release(c.a);
    c.a = nullptr;
    c.mem = 0;
    return c;
}

WordList make_word_list(WordList c, int32_t rows, int32_t cols, int32_t q) {
    check_mem(c);
    if (c.mem == 3 && cols <= c.capn && rows <= c.capk) {
        c.m = rows;
        c.n = cols;
        c.q = q;
        return c;
    }
    if (c.mem == 3) c = free_word_list(c);
    return alloc_word_list(c, rows, cols, q);
}

}  // namespace records
