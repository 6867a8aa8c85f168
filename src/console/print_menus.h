// The two "What to print" menus: which items a classification run writes
// into its output file for each new code or matrix.
//
// The choices live in the session's PrintOptions (settings.h).  Both menus
// share them: indices 1, 31, 32, 34, 39 and 41 appear in both, and "Noting"
// clears every option 1..44.
// The codes menu's start item runs the classification of codes and returns
// to the main console; the matrices menu's start item runs the
// classification of matrices and shows the matrices menu again.
#pragma once

#include <cstdint>

#include "console/settings.h"

namespace console {

// The options, by what they print.
inline constexpr int PRINT_MATRIX = 1;            // the generator matrix (the matrix)
inline constexpr int PRINT_RANK = 2;
inline constexpr int PRINT_INFORMATION_SETS = 4;  // systematic coordinates
inline constexpr int PRINT_SET_MATRICES = 5;      // matrices with other systematic coordinates
inline constexpr int PRINT_MIN_DISTANCE = 11;
inline constexpr int PRINT_SPECTRUM = 12;
inline constexpr int PRINT_GENERATING_SET = 13;
inline constexpr int PRINT_GROUP_ORDER = 31;
inline constexpr int PRINT_COLUMN_GENERATORS = 32;
inline constexpr int PRINT_ROW_GENERATORS = 33;
inline constexpr int PRINT_COLUMN_ORBITS = 34;
inline constexpr int PRINT_ROW_ORBITS = 35;
inline constexpr int PRINT_ELAPSED_TIME = 39;
inline constexpr int PRINT_EQUIVALENCES = 41;     // "Additional information"
inline constexpr int PRINT_CLEARED_LAST = 44;     // "Noting" clears 1..44

// The print option (index in printopt) of item `item` of the codes menu
// (1..12) or of the matrices menu (1..8); 0 for a number that is no item.
int32_t codes_menu_option(int32_t item);
int32_t matrices_menu_option(int32_t item);
// Number of option items of each menu.
int32_t codes_menu_items();
int32_t matrices_menu_items();

// The menus change `options`.  Each returns true when the user chose its
// start item: the caller then starts the classification of codes, or of
// matrices (and shows the matrices menu again afterwards).
bool print_menu_codes(PrintOptions& options);
bool print_menu_matrices(PrintOptions& options);

}  // namespace console
