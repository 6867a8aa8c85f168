/*
 * Shows two numbered menus over one shared set of print switches and changes the switches until
 * the user starts or exits. Each menu is driven by a table that ties an item's position to an
 * index in the options array; the display, the toggling, the "All options" choice and the lookup
 * functions all read that table. Each round prints the current marks, reads a number and acts on
 * it. Changes go straight into the caller's options, so they remain after Exit too.
 */
#include "console/print_menus.h"

#include <cstdio>

#include "console/console_input.h"

namespace console {

// These three options appear in both menus, so either one first shows them as on. The other
// entries keep the values PrintOptions starts with.
PrintOptions default_print_options() {
    PrintOptions p;
    p.on[PRINT_MATRIX] = 1;
    p.on[PRINT_GROUP_ORDER] = 1;
    p.on[PRINT_ELAPSED_TIME] = 1;
    return p;
}

namespace {

struct MenuItem {
    int option;        // index in printopt
    const char* text;  // as printed after the on/off mark
};

// The position in the table is the item number less one, so the order must match the numbers in
// the texts. A thirteenth entry would take over choice 13, which the menu loop tests only after
// the items.
constexpr MenuItem CODE_ITEMS[] = {
    {PRINT_MATRIX, "1. Generator matrix\n"},
    {PRINT_RANK, "2. Rank of the matrix\n"},
    {PRINT_INFORMATION_SETS, "3. Systematic coordinates \n"},
    {PRINT_SET_MATRICES, "4. Matrices with different systematic coordinates \n"},
    {PRINT_MIN_DISTANCE, "5. Minimum distance \n"},
    {PRINT_SPECTRUM, "6. Spectrum (or partial spectrum) \n"},
    {PRINT_GENERATING_SET, "7. Generating set of codewords \n"},
    {PRINT_GROUP_ORDER, "8. Order of automorphism group AUT \n"},
    {PRINT_COLUMN_GENERATORS, "9. Generators of AUT by coordinates \n"},
    {PRINT_COLUMN_ORBITS, "10. Coordinates' orbits  \n"},
    {PRINT_EQUIVALENCES, "11. Additional information \n"},
    {PRINT_ELAPSED_TIME, "12. Elapsed time \n"},
};

constexpr MenuItem MATRIX_ITEMS[] = {
    {PRINT_MATRIX, "1. Matrix\n"},
    {PRINT_GROUP_ORDER, "2. Order of automorphism group AUT \n"},
    {PRINT_COLUMN_GENERATORS, "3. Generators of AUT by columns \n"},
    {PRINT_ROW_GENERATORS, "4. Generators of AUT by rows \n"},
    {PRINT_COLUMN_ORBITS, "5. Orbits of columns  \n"},
    {PRINT_ROW_ORBITS, "6. Orbits of rows \n"},
    {PRINT_EQUIVALENCES, "7. Additional information \n"},
    {PRINT_ELAPSED_TIME, "8. Elapsed time \n"},
};

// N is deduced from the table passed in, so the loop covers exactly its entries.
template <int N>
void show(const PrintOptions& options, const char* title, const MenuItem (&items)[N]) {
    std::printf("\n");
    std::printf("%s", title);
    for (const MenuItem& it : items) {
        // Both marks are five characters wide, which keeps the texts aligned.
        std::printf("%s", options.on[it.option] == 1 ? " yes " : "     ");
        std::printf("%s", it.text);
    }
}

// Reads a menu choice.  An answer that is not a number chooses nothing (0):
// its line is dropped and the menu is shown again.
void read_choice(int32_t* choice) {
    if (read_int(choice) == Read::bad) {
        discard_line();
        std::printf(" Please answer with the number of a menu item\n");
        *choice = 0;
    }
}

}  // namespace

int32_t codes_menu_option(int32_t item) {
    // The range is checked before indexing: item 8 reads entry 7 and gives 31, while 0 or 13 gives
    // 0.
    return item >= 1 && item <= codes_menu_items() ? CODE_ITEMS[item - 1].option : 0;
}

int32_t matrices_menu_option(int32_t item) {
    return item >= 1 && item <= matrices_menu_items() ? MATRIX_ITEMS[item - 1].option : 0;
}

int32_t codes_menu_items() { return static_cast<int32_t>(sizeof CODE_ITEMS / sizeof CODE_ITEMS[0]); }

int32_t matrices_menu_items() { return static_cast<int32_t>(sizeof MATRIX_ITEMS / sizeof MATRIX_ITEMS[0]); }

bool print_menu_codes(PrintOptions& options) {
    int32_t choice = 130;
    constexpr int N = sizeof CODE_ITEMS / sizeof CODE_ITEMS[0];
    for (;;) {
        show(options, " What to print in the output file? \n \n", CODE_ITEMS);
        std::printf("     13. Noting\n");
        std::printf("     14. All options\n");
        std::printf("     15. Start\n");
        std::printf("     16. Exit\n");
        std::printf("\tChoose:");
        read_choice(&choice);
        if (choice >= 1 && choice <= N) {
            // Any value other than 1 turns into 1, in line with show(), which marks only 1 as on.
            int32_t& opt = options.on[CODE_ITEMS[choice - 1].option];
            opt = opt == 1 ? 0 : 1;
        } else if (choice == 13) {
            // This also clears options that only the matrices menu offers, such as 33 and 35.
            for (int i = 1; i <= PRINT_CLEARED_LAST; ++i) options.on[i] = 0;
        } else if (choice == 14) {
            // Only this menu's own options are set; 33 and 35 stay as they were.
            for (const MenuItem& it : CODE_ITEMS) options.on[it.option] = 1;
        } else if (choice == 15) {
            return true;
        } else if (choice == 16) {
            return false;
        }
    }
}

bool print_menu_matrices(PrintOptions& options) {
    int32_t choice = 130;
    constexpr int N = sizeof MATRIX_ITEMS / sizeof MATRIX_ITEMS[0];
    for (;;) {
        show(options, " What to print in the output file for matrices? \n \n", MATRIX_ITEMS);
        std::printf("     9. Noting\n");
        std::printf("     10. All options\n");
        std::printf("     11. Start\n");
        std::printf("     12. Exit\n");
        std::printf("\tChoose:");
        read_choice(&choice);
        if (choice >= 1 && choice <= N) {
            // The same number can mean another option here: choice 4 switches 33, but 5 in the
            // codes menu.
            int32_t& opt = options.on[MATRIX_ITEMS[choice - 1].option];
            opt = opt == 1 ? 0 : 1;
        } else if (choice == 9) {
            for (int i = 1; i <= PRINT_CLEARED_LAST; ++i) options.on[i] = 0;
        } else if (choice == 10) {
            // Options found only in the codes menu, such as 2 and 12, keep their values.
            for (const MenuItem& it : MATRIX_ITEMS) options.on[it.option] = 1;
        } else if (choice == 11) {
            return true;
        } else if (choice == 12) {
            return false;
        }
    }
}

}  // namespace console
