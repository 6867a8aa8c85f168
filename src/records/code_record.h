// The code record: the cover of a code by information sets, the state of the
// minimum-distance and codeword-counting engine, and the counts by weight.
// The one the pipeline uses is `infsettv` of linalg::Workspace.  The mode
// fields (specmode, keepcw, exactw, wbound) are written by the entry
// operations of distance/front_ends.h from their arguments, never by their
// callers.
//
// make(rec, k, n, mode) sets dim = k, n, dstep = 0 and maxsets (3 in mode 3,
// else n/k + 4; a k below 1 counts as a quotient of 0); it keeps the storage
// and contents when n <= capn, k <= capk and capb >= maxsets, else frees and
// allocates with capn = n, capk = k, capb = maxsets (zero-filled).
// free() of a record with mem = 0 does nothing; it releases the `a` rows,
// `a`, Aspec, Bspec, k, lcv, lcvo, vecrank and prop in this order.
#pragma once

#include <cstdint>

namespace records {

struct CodeRecord {
    uint8_t specmode = 0;  // 0: minimum distance search, 1: counting
    uint8_t stop = 0;      // the search is decided
    uint8_t keepcw = 0;    // counting stores every counted codeword
    uint8_t exactw = 0;    // counting only weight == wbound
    int32_t b = 0;         // number of information sets
    int32_t nmark = 0;     // columns already assigned to information sets
    int32_t dstep = 0;
    int32_t spare = 0;     // stays 0
    int32_t n = 0;         // code length
    int32_t dim = 0;       // dimension of the code
    int32_t nfull = 0;     // information sets of full rank
    int32_t dupper = 0;    // least weight seen
    int32_t dlower = 0;    // lower bound for what is not yet enumerated
    int32_t mem = 0;       // 0 = nothing allocated, 1 = allocated
    int32_t wbound = 0;    // weight bound of the counting mode
    int32_t maxsets = 0;   // wanted number of sets
    int32_t capn = 0;
    int32_t capk = 0;
    int32_t capb = 0;      // capacity of sets
    uint64_t ncw = 0;      // codewords counted
    uint64_t ncwold = 0;   // codewords counted before the current weight class

    int32_t** a = nullptr;     // sets 0..capb, pivot columns 0..capk each
    int32_t* k = nullptr;      // 0..capb: rank of each set
    int32_t* lcv = nullptr;    // 0..capb: enumeration level of each set
    int32_t* lcvo = nullptr;   // 0..capn
    int32_t* vecrank = nullptr;  // 0..capn: column marks
    int32_t* prop = nullptr;   // 0..capn
    uint64_t* Aspec = nullptr;   // 0..capn: codewords per weight
    uint64_t* Bspec = nullptr;   // 0..capn: second spectrum
};

[[nodiscard]] CodeRecord alloc_code_record(CodeRecord c, int32_t k, int32_t n, int32_t mode);
[[nodiscard]] CodeRecord make_code_record(CodeRecord c, int32_t k, int32_t n, int32_t mode);
[[nodiscard]] CodeRecord free_code_record(CodeRecord c);

}  // namespace records
