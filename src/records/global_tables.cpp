/*
 * Computes the bit, mask, characteristic and primitive-root tables at run time. init_tables guards
 * the work with an atomic flag and a mutex, so concurrent first calls fill them once and later
 * calls return after one load.
 */
#include "records/global_tables.h"

#include <atomic>
#include <mutex>

namespace records {

uint64_t BIT64[65];
uint64_t EA64[65];
uint8_t CHARQ[65];
int32_t PRIMROOT[64];

namespace {

void fill_tables() {
    for (int32_t i = 0; i < 64; ++i) PRIMROOT[i] = 0;
    static const int32_t roots[18][2] = {{2, 1},  {3, 2},  {5, 2},  {7, 3},  {11, 2}, {13, 2},
                                         {17, 3}, {19, 2}, {23, 5}, {29, 2}, {31, 3}, {37, 2},
                                         {41, 6}, {43, 3}, {47, 5}, {53, 2}, {59, 2}, {61, 2}};
    for (const auto& r : roots) PRIMROOT[r[0]] = r[1];

    for (int32_t i = 0; i <= 64; ++i) CHARQ[i] = 1;
    for (const auto& r : roots) {
        const int32_t p = r[0];
        // Marks each power of p up to 64: p = 3 marks 3, 9 and 27 and stops at 81. Numbers such as
        // 6 keep the 1 set above.
        for (int32_t pe = p; pe <= 64; pe *= p) CHARQ[pe] = static_cast<uint8_t>(p);
    }

    BIT64[0] = 0;
    for (int32_t i = 1; i <= 64; ++i) BIT64[i] = uint64_t{1} << (i - 1);
    uint64_t acc = 0;
    for (int32_t j = 0; j <= 64; ++j) {
        // Shifting a 64-bit value by 64 is undefined, so entry 64 repeats the all-ones mask of
        // entry 63. Entry 2 is 1 + 2 + 4 = 7.
        if (j < 64) acc |= uint64_t{1} << j;
        EA64[j] = acc;
    }
}

}  // namespace

// Filled once per process, whichever thread asks first; read-only afterwards.
void init_tables() {
    static std::atomic<bool> filled{false};
    static std::mutex filling;
    if (filled.load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> lock(filling);
    if (filled.load(std::memory_order_relaxed)) return;
    fill_tables();
    filled.store(true, std::memory_order_release);
}

}  // namespace records
