/*
 * Sizes the packed or the byte store, as the flag says, and leaves the other as it was; freeing
 * passes over a store whose mem is not 1, so it may be empty.
 */
#include "linalg/codeword_store.h"

#include "linalg/bit_layout.h"

namespace linalg {

void size_codeword_store(CodewordStore& s, int32_t rows, int32_t n, int32_t q, bool packed) {
    if (packed) {
        s.cwstorew = records::make_word_matrix(s.cwstorew, rows, packed_words(n), q);
        s.cwstorew.q = q;  // make takes q only when it allocates
    } else {
        s.dmatq = records::make_code_matrix(s.dmatq, rows, n, q);
    }
}

void free_codeword_store(CodewordStore& s) {
    if (s.dmatq.mem == 1) s.dmatq = records::free_code_matrix(s.dmatq);
    if (s.cwstorew.mem == 1) s.cwstorew = records::free_word_matrix(s.cwstorew);
}

}  // namespace linalg
