/*
 * Builds and checks the row-list form of a 0/1 matrix: assign_rows flattens rows given in any
 * order into one column array with row offsets, and valid_sparse_matrix tests that shape.
 */
#include "canon/sparse_matrix.h"

#include <algorithm>

namespace canon {

bool valid_sparse_matrix(const SparseMatrix& a) {
    if (a.m < 0 || a.n < 0) return false;
    if (a.rowstart.size() != static_cast<std::size_t>(a.m) + 1 || a.rowstart[0] != 0) return false;
    if (static_cast<std::size_t>(a.rowstart[a.m]) != a.cols.size()) return false;
    for (int32_t r = 1; r <= a.m; ++r) {
        const int32_t from = a.rowstart[r - 1], to = a.rowstart[r];
        if (to < from) return false;
        for (int32_t i = from; i < to; ++i) {
            const int32_t c = a.cols[i];
            // The i > from test exempts a row's first entry, which may be smaller than the last of
            // the row before; <= rejects duplicates too.
            if (c < 1 || c > a.n || (i > from && c <= a.cols[i - 1])) return false;
        }
    }
    return true;
}

void assign_rows(SparseMatrix& a, int32_t n, const std::vector<std::vector<int32_t>>& rows, int32_t shift) {
    a.m = static_cast<int32_t>(rows.size());
    a.n = n;
    // The leading 0 stays even with no rows, giving the m + 1 offsets that valid_sparse_matrix
    // expects.
    a.rowstart.assign(1, 0);
    a.cols.clear();
    for (const auto& row : rows) {
        const std::size_t at = a.cols.size();
        for (const int32_t c : row) a.cols.push_back(c + shift);
        // Sorting from at leaves earlier rows alone, and unique needs equal columns adjacent: {3,
        // 1, 3} with shift 1 becomes 4, 2, 4, then 2, 4.
        std::sort(a.cols.begin() + static_cast<std::ptrdiff_t>(at), a.cols.end());
        a.cols.erase(std::unique(a.cols.begin() + static_cast<std::ptrdiff_t>(at), a.cols.end()), a.cols.end());
        a.rowstart.push_back(static_cast<int32_t>(a.cols.size()));
    }
}

SparseMatrix sparse_from_rows(int32_t n, const std::vector<std::vector<int32_t>>& rows) {
    SparseMatrix a;
    assign_rows(a, n, rows, 0);
    return a;
}

}  // namespace canon
