// What one code carries through the pipeline: the reader's code, the
// switches the run chose for it, the 0/1 matrix the reduction makes of it
// with the colours of its columns, and the canonical form of that matrix.
// Every stage takes the context by reference, reads what the stages before
// it left and adds its own part; nothing of one code is kept anywhere else.
// A worker keeps one context per record in flight and reuses it for the
// next record: the matrix and colour storage grow to the largest code seen.
//
//  begin_code(ctx, code)  starts ctx on `code`: the switches back to their
//                         defaults (realmode 1, transposed 0, no colours,
//                         family FAMILY_WORDS),
//                         the canonical form cleared, the storage kept.
#pragma once

#include <cstdint>

#include "canon/search.h"
#include "distance/front_ends.h"
#include "records/code_matrix.h"
#include "records/int_matrix.h"

namespace invariants {

// The kinds of 0/1 matrix a reduction makes.  Forms of different families
// are never equal, however alike their matrices.
//  FAMILY_WORDS       rows or columns are codewords (or a plain 0/1 matrix
//                     as read);
//  FAMILY_PROJECTION  the graph of the code's projection (projection.h).
inline constexpr int32_t FAMILY_WORDS = 0;
inline constexpr int32_t FAMILY_PROJECTION = 1;

struct CodeContext {
    // The code as read (not owned); null for a plain 0/1 matrix that is
    // read straight into `canmat`.
    const records::CodeMatrix* code = nullptr;
    // 1 when the reduction must respect the real automorphisms of the code
    // (the coordinates stay columns of the matrix), 0 when a cheaper
    // reduction will do.
    int32_t realmode = 1;
    // 1 when the columns of `canmat` stand for codewords, 0 when they stand
    // for coordinates (points, on the geometry path).
    int32_t transposed = 0;
    // Which kind of matrix `canmat` is (FAMILY_WORDS, FAMILY_PROJECTION).
    int32_t family = FAMILY_WORDS;
    // Options of the distance engine for this code (packed and class modes
    // for the small fields), set by set_up_code.
    distance::Options distance;
    // The input of the canonical form: the 0/1 matrix, rows 1..m, columns
    // 1..n, one byte per entry; canmat.k = canmat.m after a reduction.
    records::CodeMatrix canmat;
    // Colours of the columns of canmat in row 0, entries 1..n (numbered from
    // 1), used when havecolours is 1.
    records::IntMatrix colourtab;
    int32_t havecolours = 0;
    // The canonical form of canmat; it points into the canoniser that made
    // it and stays valid until that canoniser's next canonisation.
    canon::CanonResult canon;

    CodeContext() = default;
    CodeContext(const CodeContext&) = delete;
    CodeContext& operator=(const CodeContext&) = delete;
    ~CodeContext();
};

void begin_code(CodeContext& ctx, const records::CodeMatrix& code);

}  // namespace invariants
