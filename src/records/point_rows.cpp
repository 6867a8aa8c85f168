/*
 * Compares columns 1..t with column 0, leaving a column at its first mismatch and ending at the
 * first full match.
 */
#include "records/point_rows.h"

namespace records {

int32_t no_common_column(const int32_t (*rows)[20], int32_t t) {
    if (t < 1) return 1;
    const int32_t last = t < 19 ? t : 19;
    for (int32_t c = 1; c <= last; ++c) {
        bool same = true;
        for (int32_t r = 1; r <= last && same; ++r) same = rows[r][c] == rows[r][0];
        if (same) return 0;
    }
    return 1;
}

}  // namespace records
