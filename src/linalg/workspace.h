// The work records of the linear algebra of one worker: the information-set
// cover of the code being worked on with its systematic matrices, the stores
// of counted codewords and the scratch of the eliminations.  The operations
// of linalg (and of distance, which holds one) take it by reference; nothing
// of it is shared, so two workspaces work side by side on two threads.  Its
// storage grows to the largest code seen and is kept for the next one; the
// destructor releases it.
//
//  infsettv   the cover and the counts (records/code_record.h): sets b,
//             pivots a[i], ranks k[i], column marks vecrank, levels lcv,
//             least weight dupper, counted codewords ncw, counts by weight
//             Aspec;
//  arrays     mata[1..b] systematic matrices of the sets (mata[0] scratch),
//             mataw[1..b] their bit planes in packed mode;
//  store      the codeword stores dmatq / cwstorew and curw;
//  gencopy    echelon copy of the generator matrix, scratch of the
//             generator operations of gauss_jordan.h;
//  incid      position of every column in its set (row 0), membership of
//             each set (rows 1..b, entry 0 = rank) and of no set (row b+1,
//             entry 0 = count), for the exchange step;
//  classtab   rank a class of stored codewords last raised in the last
//             call of cw_rank (echelon_bases.h), -1 when none did;
//  bytecols   columns where the pivots of a byte basis may lie.
#pragma once

#include <cstdint>
#include <vector>

#include "linalg/codeword_store.h"
#include "records/code_matrix.h"
#include "records/code_record.h"
#include "records/int_matrix.h"
#include "records/matrix_arrays.h"

namespace linalg {

// Entries of the class table (class numbers 0..101).
inline constexpr int32_t NCLASSTAB = 102;

struct Workspace {
    records::CodeRecord infsettv;
    records::MatrixArrays arrays;
    CodewordStore store;
    records::CodeMatrix gencopy;
    records::IntMatrix incid;
    int32_t classtab[NCLASSTAB] = {};
    std::vector<int32_t> bytecols;
    // Every column exchange of the cover appends the matrices before and
    // after it to the diagnostic file "RES" (the console's hidden choice 44,
    // set by each run); off, "RES" is written only just before a failing
    // check.
    bool dumps = false;

    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();
};

}  // namespace linalg
