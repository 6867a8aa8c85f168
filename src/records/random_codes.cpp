/*
 * Builds rows as text in a memory buffer and sends them to a stdio file, drawing entries from one
 * Mersenne Twister per file. The systematic and full writers share one row loop, while the
 * quasi-cyclic writer assembles a whole generator matrix block by block before printing it. The
 * order of the draws is part of the output: an extra, missing or moved generator call changes what
 * a given seed writes. Write errors are checked once, at closing.
 */
#include "records/random_codes.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include <sys/random.h>
#include <unistd.h>

#include "records/code_matrix.h"
#include "records/fatal.h"

namespace records {

namespace {

// Entries are collected in a buffer that goes to the file in pieces of at
// most CHUNK bytes, so memory stays small whatever the length.  They come
// out exactly as "%d" (digit form) or "%d," (comma form) would print them.
constexpr std::size_t CHUNK = 1 << 16;

// The count from fwrite is dropped because a failed write sets the stream's error flag, which
// close_written reads.
void flush(std::vector<char>& row, FILE* f) {
    std::fwrite(row.data(), 1, row.size(), f);
    row.clear();
}

void put_entry(std::vector<char>& row, int value, bool comma) {
    if (!comma && value >= 0 && value <= 9) {
        row.push_back(static_cast<char>('0' + value));
        return;
    }
    char digits[16];
    auto res = std::to_chars(digits, digits + sizeof digits, value);
    row.insert(row.end(), digits, res.ptr);
    if (comma) row.push_back(',');
}

FILE* open_for_writing(const char* path) {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) std::printf("\n Cannot write the file %s\n", path);
    FATAL_IF_TEXT(f == nullptr, "NULL==f");
    return f;
}

void close_written(FILE* f, const char* path) {
    // The flag must be read before fclose, which ends the stream's life; fclose can still fail
    // while writing out buffered bytes, so both results count.
    const bool failed = std::ferror(f) != 0;
    const bool closed = std::fclose(f) == 0;
    if (failed || !closed) std::printf("\n Writing the file %s failed\n", path);
    FATAL_IF_TEXT(failed || !closed, "ferror(f)");
}

// The systematic and the full writer differ only in the identity part.
void random_rows(const char* path, int32_t n, int32_t k, int32_t q, int32_t num, uint32_t seed, bool systematic) {
    std::mt19937 gen(seed);
    FILE* f = open_for_writing(path);
    const bool comma = q > 10;
    std::vector<char> row;
    std::fprintf(f, "\n");
    for (int32_t c = 1; c <= num; ++c) {
        std::fprintf(f, "? %d %d %d %d \n", k, n, q, c);
        for (int32_t i = 1; i <= k; ++i) {
            for (int32_t j = 1; j <= n; ++j) {
                int value;
                // With k = 2 and n = 5, row 2 of a systematic code is 0 1 1 x x and of a full one
                // x x 1 x x; only the x entries draw from the generator.
                if (systematic && j == i) value = 1;
                else if (systematic && j <= k) value = 0;
                else if (j == k + 1) value = 1;
                else value = static_cast<int>(gen() % static_cast<uint32_t>(q));
                put_entry(row, value, comma);
                if (row.size() >= CHUNK) flush(row, f);
            }
            row.push_back('\n');
            // Emptying the buffer after each row keeps the next header, which fprintf sends
            // straight to the stream, behind the rows before it.
            flush(row, f);
        }
    }
    close_written(f, path);
}

}  // namespace

uint32_t entropy_seed() {
    uint32_t seed = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting when the entropy pool is not ready yet;
    // the clock mix then takes over.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    // Odd multipliers spread the clock and the process number over all bits.
    const uint64_t mixed = static_cast<uint64_t>(t.tv_sec) * 0x9E3779B97F4A7C15ull +
                           static_cast<uint64_t>(t.tv_nsec) * 0xBF58476D1CE4E5B9ull +
                           static_cast<uint64_t>(getpid()) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

void random_systematic(const char* path, int32_t n, int32_t k, int32_t q, int32_t num, uint32_t seed) {
    random_rows(path, n, k, q, num, seed, true);
}

void random_full(const char* path, int32_t n, int32_t k, int32_t q, int32_t num, uint32_t seed) {
    random_rows(path, n, k, q, num, seed, false);
}

void random_quasicyclic(const char* path, int32_t n, int32_t k, int32_t q, int32_t num, uint32_t seed) {
    std::mt19937 gen(seed);
    FILE* f = open_for_writing(path);
    CodeMatrix b, g;
    b = make_code_matrix(b, k, k, q);
    g = make_code_matrix(g, k, n, q);
    const int32_t t = n / k;
    // Integer division: n = 7 and k = 3 give t = 2 and len = 6, so column 7 of g is neither filled
    // nor printed.
    const int32_t len = t * k;
    const bool comma = q > 9;
    std::vector<char> row;
    for (int32_t c = 1; c <= num; ++c) {
        for (int32_t blk = 1; blk <= t; ++blk) {
            if (blk == 1) {
                for (int32_t r = 1; r <= k; ++r)
                    for (int32_t i = 1; i <= k; ++i) b.a[r][i] = r == i ? 1 : 0;
            } else {
                for (int32_t i = 1; i <= k; ++i)
                    b.a[1][i] = static_cast<uint8_t>(gen() % static_cast<uint32_t>(q));
                // Each row is the one above moved right by one place, with the last entry wrapped
                // to the front: 1 2 0 gives 0 1 2, then 2 0 1.
                for (int32_t r = 2; r <= k; ++r) {
                    b.a[r][1] = b.a[r - 1][k];
                    for (int32_t i = 2; i <= k; ++i) b.a[r][i] = b.a[r - 1][i - 1];
                }
            }
            for (int32_t r = 1; r <= k; ++r)
                for (int32_t i = 1; i <= k; ++i) g.a[r][(blk - 1) * k + i] = b.a[r][i];
        }
        std::fprintf(f, "? %d %d %d %d \n", k, len, q, c);
        for (int32_t r = 1; r <= k; ++r) {
            for (int32_t j = 1; j <= len; ++j) {
                put_entry(row, g.a[r][j], comma);
                if (row.size() >= CHUNK) flush(row, f);
            }
            row.push_back('\n');
            flush(row, f);
        }
    }
    close_written(f, path);
    b = free_code_matrix(b);
    g = free_code_matrix(g);
}

}  // namespace records
