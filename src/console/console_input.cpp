/*
 * Turns standard input into answers, one character at a time, with stdin's own buffer as the only
 * state the functions share. The functions that wait for an answer flush stdout first, so a prompt
 * without a line end is visible. Number and word reading push back the character that ended the
 * token, so the rest of the line stays for the next read or for one of the discard functions. The
 * line readers take the line end too.
 */
#include "console/console_input.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace console {

[[noreturn]] void end_of_input() {
    std::printf("\n End of input\n");
    std::fflush(stdout);
    std::exit(0);
}

namespace {

// Next character after white space; EOF when the input ends first.
int skip_blanks() {
    int c = std::getchar();
    while (c != EOF && std::isspace(c)) c = std::getchar();
    return c;
}

}  // namespace

Read read_int(int32_t* v) {
    std::fflush(stdout);
    int c = skip_blanks();
    if (c == EOF) end_of_input();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = std::getchar();
    }
    if (c == EOF || !std::isdigit(c)) {
        // Only one character of push-back is guaranteed, so a sign already read is not restored:
        // "-x" leaves "x".
        if (c != EOF) std::ungetc(c, stdin);
        return Read::bad;
    }
    int64_t value = 0;
    while (c != EOF && std::isdigit(c)) {
        // Digits past the range are consumed but not added, so the 64-bit value cannot overflow:
        // 99999999999 stops at 9999999999 and is clamped to 2147483647 below.
        if (value <= INT32_MAX) value = value * 10 + (c - '0');
        c = std::getchar();
    }
    if (c != EOF) std::ungetc(c, stdin);
    // Negating before clamping lets -2147483648 through, whose magnitude exceeds INT32_MAX.
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *v = static_cast<int32_t>(value);
    return Read::ok;
}

Read read_word(char* buf, std::size_t size) {
    std::fflush(stdout);
    int c = skip_blanks();
    if (c == EOF) end_of_input();
    char word[512];
    std::size_t len = 0;
    bool too_long = false;
    while (c != EOF && !std::isspace(c)) {
        if (len + 1 < size && len + 1 < sizeof word)
            word[len++] = static_cast<char>(c);
        else
            too_long = true;
        c = std::getchar();
    }
    if (c != EOF) std::ungetc(c, stdin);
    if (too_long) return Read::bad;
    word[len] = '\0';
    std::memcpy(buf, word, len + 1);
    return Read::ok;
}

Read read_name_line(char* buf, std::size_t size) {
    std::fflush(stdout);
    const std::size_t cap = size < 512 ? size : 512;
    char name[512];
    int c = std::getchar();
    if (c == EOF) end_of_input();
    // Characters from the first non-blank on are kept; the name ends at the
    // last non-blank.
    std::size_t len = 0, end = 0;
    for (; c != EOF && c != '\n'; c = std::getchar()) {
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        if (blank && len == 0) continue;
        // Counting goes on after storing stops, so `end` is the true length; with cap 5, "abcd"
        // and two trailing blanks gives len 6, end 4 and still fits.
        if (len + 1 < cap) name[len] = static_cast<char>(c);
        ++len;
        if (!blank) end = len;
    }
    // A last line without a line end still counts if it holds a name.
    if (end == 0 && c == EOF) end_of_input();
    const bool fits = end + 1 <= cap;
    if (!fits) end = cap - 1;
    std::memcpy(buf, name, end);
    buf[end] = '\0';
    return fits ? Read::ok : Read::bad;
}

char read_answer() {
    std::fflush(stdout);
    int c = std::getchar();
    if (c == EOF) end_of_input();
    char first = '\0';
    while (c != EOF && c != '\n') {
        // Later characters are read but dropped, so "yes" answers 'y' and leaves no "es" behind.
        if (first == '\0' && c != ' ' && c != '\t' && c != '\r') first = static_cast<char>(c);
        c = std::getchar();
    }
    return first;
}

void discard_line_end() {
    int c = std::getchar();
    while (c == ' ' || c == '\t' || c == '\r') c = std::getchar();
    if (c != EOF && c != '\n') std::ungetc(c, stdin);
}

void discard_line() {
    int c = std::getchar();
    while (c != EOF && c != '\n') c = std::getchar();
}

bool discard_rest_of_line() {
    bool words = false;
    int c = std::getchar();
    for (; c != EOF && c != '\n'; c = std::getchar())
        if (c != ' ' && c != '\t' && c != '\r') words = true;
    return words;
}

void wait_char() {
    std::fflush(stdout);
    // Takes a single character: after "ab" and Enter, "b" and the line end remain for the next
    // read.
    if (std::getchar() == EOF) end_of_input();
}

}  // namespace console
