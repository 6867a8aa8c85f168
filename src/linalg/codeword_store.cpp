#include "linalg/codeword_store.h"

#include "linalg/bit_layout.h"

namespace linalg {

constinit thread_local records::CodeMatrix dmatq;
constinit thread_local records::WordMatrix cwstorew;
constinit thread_local uint16_t curw = 0;

void size_codeword_store(int32_t rows, int32_t n, int32_t q, bool packed) {
    if (packed) {
        cwstorew = records::make_word_matrix(cwstorew, rows, packed_words(n), q);
        cwstorew.q = q;  // make takes q only when it allocates
    } else {
        dmatq = records::make_code_matrix(dmatq, rows, n, q);
    }
}

}  // namespace linalg
