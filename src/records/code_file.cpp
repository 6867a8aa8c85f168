#include "records/code_file.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace records {

namespace {

// One decimal integer as "%d" reads it: leading white space, an optional
// sign, digits.  After a failed conversion the later ones fail too, so
// missing numbers read as 0.  Values beyond 32 bits are clamped.
int32_t read_int(std::FILE* f, bool& ok) {
    if (!ok) return 0;
    int c = std::getc(f);
    while (c != EOF && std::isspace(c)) c = std::getc(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(f);
    }
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF) std::ungetc(c, f);
        ok = false;
        return 0;
    }
    int64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        if (v < (int64_t{1} << 40)) v = v * 10 + (c - '0');
        c = std::getc(f);
    }
    if (c != EOF) std::ungetc(c, f);
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

// The rest of the header line: at most 55 characters are kept, the rest of
// the line (however long) is consumed.  A line end "\r\n" counts as a line
// end.  Returns the number of characters kept.
int32_t read_label(std::FILE* f, char* label) {
    int32_t len = 0;
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (len < 56) label[len] = static_cast<char>(c);
        if (len < 56) ++len;
    }
    if (len > 0 && len <= 55 && label[len - 1] == '\r') --len;
    if (len > 55) len = 55;
    label[len] = '\0';
    return len;
}

// Reads at most `limit` characters of one line (its line end included, as
// fgets does with a buffer of limit+1); a longer line continues as the next
// one.  Returns the number of characters before the line end.
int32_t read_line(std::FILE* f, char* buf, int32_t limit) {
    int32_t len = 0;
    while (len < limit) {
        const int c = std::getc(f);
        if (c == EOF || c == '\n') break;
        buf[len++] = static_cast<char>(c);
    }
    return len;
}

void check_digit(int ch, int32_t q) {
    FATAL_IF_TEXT(!((48 <= ch) && (48 + q - 1 >= ch)), "!((48<=ch[i])&&(48+q-1>=ch[i]))");
    // Above GF(10) the range test admits ':' ';' ...; an entry character must
    // still be a decimal digit.
    FATAL_IF_TEXT(!((48 <= ch) && (57 >= ch)), "!((48<=ch[i])&&(57>=ch[i]))");
}

void read_row(std::FILE* f, uint8_t* row, int32_t n, int32_t q, char* buf, int32_t limit) {
    const int32_t len = read_line(f, buf, limit);
    int32_t com = 0;
    for (int32_t i = 0; i < len; ++i)
        if (buf[i] == ',') ++com;
    if (com == 0) {
        for (int32_t j = 1; j <= n; ++j) {
            const int ch = j <= len ? static_cast<unsigned char>(buf[j - 1]) : '\n';
            check_digit(ch, q);
            row[j] = static_cast<uint8_t>(ch - '0');
        }
        return;
    }
    FATAL_IF((com>0)&&(com!=n));
    int32_t val = 0;
    int32_t col = 1;
    for (int32_t i = 0; i < len && col <= n; ++i) {
        const int ch = static_cast<unsigned char>(buf[i]);
        if (ch == ',') {
            row[col++] = static_cast<uint8_t>(val);
            val = 0;
            continue;
        }
        check_digit(ch, q);
        val = val * 10 + (ch - '0');
        FATAL_IF(val>=q);
    }
}

// The header announces `rows` rows of n entries: they must all exist.
void check_rows(const CodeMatrix& rec, int32_t rows) {
    FATAL_IF_TEXT((rows < 0) || (rows > rec.capk) || (rec.n > rec.capn), "(rows<0)||(rows>rec.capk)||(rec.n>rec.capn)");
}

void write_rows(std::FILE* file, const CodeMatrix& rec, int32_t rows) {
    const bool comma = rec.q > 9;
    for (int32_t i = 1; i <= rows; ++i) {
        for (int32_t j = 1; j <= rec.n; ++j) std::fprintf(file, comma ? "%d," : "%d", rec.a[i][j]);
        std::fprintf(file, "\n");
    }
}

}  // namespace

void read_code(std::FILE* file, CodeMatrix& rec) {
    bool ok = true;
    const int32_t m = read_int(file, ok);
    const int32_t n = read_int(file, ok);
    const int32_t q = read_int(file, ok);
    char label[57];
    const int32_t len = read_label(file, label);

    const bool absurd = (m < 0) || (n < 0) || (m > MAXDIM) || (n > MAXDIM);
    const bool empty_rows = !absurd && (m > 0) && (n < 1);
    const bool too_many = !absurd && static_cast<int64_t>(m) * n > MAXENTRIES;
    if (absurd || empty_rows || too_many) {
        std::printf("\n Code record with m=%d rows and n=%d columns is refused: rows and columns must lie in 0..%d, "
                    "at most %lld entries, and rows need columns\n",
                    m, n, MAXDIM, static_cast<long long>(MAXENTRIES));
        std::fflush(stdout);
    }
    FATAL_IF_TEXT(absurd, "(m<0)||(n<0)||(m>MAXDIM)||(n>MAXDIM)");
    FATAL_IF_TEXT(empty_rows, "(m>0)&&(n<1)");
    FATAL_IF_TEXT(too_many, "m*n>MAXENTRIES");

    set_field(q);
    rec = make_code_matrix(rec, m, n, q);
    rec.k = m;
    if (len == 0) {
        std::strcpy(rec.label, "  ");
    } else {
        std::memcpy(rec.label, label, sizeof rec.label);
        rec.label[55] = '\0';
    }

    // A row of n two-digit comma entries and its line end "\r\n" always fit.
    const int32_t limit = 4 * n - 1 > 3 * n + 2 ? 4 * n - 1 : 3 * n + 2;
    static std::vector<char> buf;  // kept for the process; grows with the rows
    if (buf.size() < static_cast<std::size_t>(limit) + 1) buf.resize(static_cast<std::size_t>(limit) + 1);
    for (int32_t i = 1; i <= m; ++i) read_row(file, rec.a[i], n, q, buf.data(), limit);
}

void write_code(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num) {
    check_rows(rec, rows);
    std::fprintf(file, "\n");
    std::fprintf(file, "? %d %d %d %d \n", rows, rec.n, rec.q, num);
    write_rows(file, rec, rows);
}

void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num, const char* order) {
    check_rows(rec, rows);
    std::fprintf(file, "\n");
    std::fprintf(file, "? %d %d %d %d %d %d  \n", rows, rec.n, rec.q, num, rec.capk, rec.capn);
    write_rows(file, rec, rows);
    std::fprintf(file, "G= %s \n", order);
}

void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num,
                    unsigned long long order) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", order);
    write_code_aut(file, rec, rows, num, text);
}

void write_code_labelled(std::FILE* file, const CodeMatrix& rec) {
    check_rows(rec, rec.m);
    std::fprintf(file, "\n");
    std::fprintf(file, "? %d %d %d %d %s   \n", rec.m, rec.n, rec.q, rec.num, rec.label);
    write_rows(file, rec, rec.m);
}

void write_equivalence(std::FILE* file, int32_t num, int32_t stored, int32_t transposed,
                       const int32_t* map, int32_t count) {
    std::fprintf(file, "\n %d from input file  equivalent to ->> %d from output file TR -%d\n", num, stored,
                 transposed);
    std::fprintf(file, " PERM COL\n");
    for (int32_t i = 1; i <= count; ++i) std::fprintf(file, " %d -> %d ;", i, map[i]);
    std::fprintf(file, "\n");
}

void dump_infosets(const char* path, const CodeMatrix& rec, int32_t rows, int32_t num) {
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    std::fprintf(f, " information sets:\n ");
    const CodeRecord& t = infsettv;
    if (t.mem == 1) {
        const int32_t sets = t.b < t.capb ? t.b : t.capb;
        for (int32_t i = 1; i <= sets; ++i) {
            std::fprintf(f, " %d:", i);
            const int32_t piv = t.k[i] < t.capk ? t.k[i] : t.capk;
            for (int32_t j = 1; j <= piv; ++j) std::fprintf(f, " %d", t.a[i][j]);
            std::fprintf(f, "\n");
        }
        const int32_t cols = t.n < t.capn ? t.n : t.capn;
        for (int32_t j = 1; j <= cols; ++j)
            if (t.vecrank[j] == 0) std::fprintf(f, " %d", j);
    }
    std::fprintf(f, "\n\n");
    std::fprintf(f, "? %d %d %d %d \n", rows, rec.n, rec.q, num);
    if (rec.mem == 1) {
        const int32_t shown = rows < rec.capk ? rows : rec.capk;
        const int32_t extra = rec.n + 1 <= rec.capn ? rec.a[0][rec.n + 1] : 0;
        for (int32_t i = 1; i <= shown; ++i) {
            int32_t weight = 0;
            for (int32_t j = 1; j <= rec.n; ++j) {
                std::fprintf(f, "%d", rec.a[i][j]);
                if (rec.a[i][j] != 0) ++weight;
            }
            std::fprintf(f, " tt= %d  %d\n", weight, extra);
        }
    }
    std::fclose(f);
}

}  // namespace records
