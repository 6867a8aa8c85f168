// A 0/1 matrix given by its 1-entries alone, for inputs whose full table
// would not fit (an incidence structure of 100,000 points has 10^10
// entries, of which a few hundred thousand are 1).  The canonical form of
// such a matrix (canonise_lists, search.h) is the form canonise gives the
// same matrix written out in full: the same canonical orders, generators,
// orbits and group, found on the lists in time and memory about linear in
// the number of 1-entries per refinement.
#pragma once

#include <cstdint>
#include <vector>

namespace canon {

// Rows 1..m, columns 1..n; the columns of row r are
// cols[rowstart[r - 1] .. rowstart[r]), each in 1..n, strictly increasing.
// rowstart has m + 1 entries, rowstart[0] = 0 and rowstart[m] = cols.size().
struct SparseMatrix {
    int32_t m = 0;
    int32_t n = 0;
    std::vector<int32_t> rowstart{0};
    std::vector<int32_t> cols;
};

// Whether a has the shape described above (sizes, ranges, increasing rows).
bool valid_sparse_matrix(const SparseMatrix& a);

// The matrix with rows `rows[0..m)`, each a list of columns in 1..n in any
// order; a column listed twice in a row is one 1-entry.  assign_rows puts
// it into a (reusing its storage), each listed column c as c + shift
// (shift 1 for columns numbered from 0).
SparseMatrix sparse_from_rows(int32_t n, const std::vector<std::vector<int32_t>>& rows);
void assign_rows(SparseMatrix& a, int32_t n, const std::vector<std::vector<int32_t>>& rows, int32_t shift);

}  // namespace canon
