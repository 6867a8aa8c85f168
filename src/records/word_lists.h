// Lists of 64-bit words: WordPairList (two word vectors `b` and `a`) and
// WordList (one word vector `a`), each with entries 0..capk.
// alloc() takes capn = cols and capk = rows (zero-filled) and sets mem = 3;
// make() sets m and n (WordList also q), keeps the storage and contents when
// rows <= capk and cols <= capn, else frees and allocates with the new sizes
// as capacities.  free() of a record with mem = 0 does nothing.  A mem other
// than 0 or 3 is the fatal check "!((3==c.mem)||(0==c.mem))".
#pragma once

#include <cstdint>

namespace records {

struct WordPairList {
    int32_t n = 0;
    int32_t m = 0;
    int32_t capn = 0;
    int32_t capk = 0;
    int32_t q = 0;
    int32_t mem = 0;   // 0 = nothing allocated, 3 = allocated
    uint64_t* b = nullptr;
    uint64_t* a = nullptr;
};

struct WordList {
    int32_t n = 0;
    int32_t m = 0;
    int32_t capn = 0;
    int32_t capk = 0;
    int32_t q = 0;
    int32_t mem = 0;   // 0 = nothing allocated, 3 = allocated
    uint64_t* a = nullptr;
};

[[nodiscard]] WordPairList alloc_word_pair_list(WordPairList c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] WordPairList make_word_pair_list(WordPairList c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] WordPairList free_word_pair_list(WordPairList c);

[[nodiscard]] WordList alloc_word_list(WordList c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] WordList make_word_list(WordList c, int32_t rows, int32_t cols, int32_t q);
[[nodiscard]] WordList free_word_list(WordList c);

}  // namespace records
