#include "records/code_file.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace records {

namespace {

// One character of the input with the line ends "\r\n" and a lone "\r"
// turned into "\n"; counts the lines.
int get(CodeReader& in) {
    int c = std::getc(in.file);
    if (c == '\r') {
        const int d = std::getc(in.file);
        if (d != '\n' && d != EOF) std::ungetc(d, in.file);
        c = '\n';
    }
    if (c == '\n') ++in.line;
    return c;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The range test of an entry character, and the test that it is a decimal
// digit (above GF(10) the range test admits ':' ';' ...).
bool below_q(int c, int32_t q) { return (48 <= c) && (48 + q - 1 >= c); }
bool decimal(int c) { return (48 <= c) && (57 >= c); }

// One decimal integer of the header as "%d" reads it, but on the header
// line only: blanks, an optional sign, digits.  `c` is the character at
// hand and is left at the first one after the number.  False when no number
// stands there.  Values beyond 32 bits are clamped.
bool header_int(CodeReader& in, int& c, int32_t& value) {
    while (is_blank(c)) c = get(in);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = get(in);
    }
    if (!decimal(c)) return false;
    int64_t v = 0;
    while (decimal(c)) {
        if (v < (int64_t{1} << 40)) v = v * 10 + (c - '0');
        c = get(in);
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = static_cast<int32_t>(v);
    return true;
}

// The rest of the header line from the character at hand `c`: at most 55
// characters are kept, the rest of the line (however long) is consumed.
// Returns the number of characters kept.
int32_t read_label(CodeReader& in, int c, char* label) {
    int32_t len = 0;
    for (; c != EOF && c != '\n'; c = get(in))
        if (len < 55) label[len++] = static_cast<char>(c);
    label[len] = '\0';
    return len;
}

// Room for the place of a record (a path of any length the system takes)
// and what is wrong with it.
constexpr std::size_t PLACE_SIZE = 4608;

// Writes "In <file>, record <number> "<label>"" into buf (see
// print_record_place); returns the length written.
std::size_t format_place(char* buf, std::size_t size, const CodeReader& in, const char* label) {
    std::size_t len = 0;
    auto put = [&](const char* fmt, auto... args) {
        if (len >= size) return;
        const int r = std::snprintf(buf + len, size - len, fmt, args...);
        if (r > 0) len += static_cast<std::size_t>(r);
    };
    put("In %s", in.path);
    if (in.count > 0) put(", record %d", in.count);
    if (label != nullptr) {
        // The label without its surrounding blanks, control characters shown as '?'.
        const char* begin = label;
        while (is_blank(*begin)) ++begin;
        const char* end = begin + std::strlen(begin);
        while (end > begin && is_blank(end[-1])) --end;
        if (end != begin) {
            put(" \"");
            for (const char* p = begin; p < end; ++p)
                put("%c", static_cast<unsigned char>(*p) < 32 || *p == 127 ? '?' : *p);
            put("\"");
        }
    }
    return len < size ? len : size - 1;
}

// Prints the console line of a refused record: "\n In <file>, record
// <number> "<label>", line <line>: " and the text of `format`.  `label` is
// null while the header is not read; the record number is left out when
// the reader counts none (a bare stream).  The same line, without the
// blank in front, is the reason a command-line run gives on standard error.
[[gnu::format(printf, 4, 5)]] bool refuse(const CodeReader& in, const char* label, int64_t line,
                                          const char* format, ...) {
    char text[PLACE_SIZE];
    std::size_t len = format_place(text, sizeof text, in, label);
    if (len < sizeof text)
        len += static_cast<std::size_t>(
            std::snprintf(text + len, sizeof text - len, ", line %lld: ", static_cast<long long>(line)));
    if (len < sizeof text - 1) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text + len, sizeof text - len, format, args);
        va_end(args);
    }
    if (in.refusal != nullptr) {
        *in.refusal = text;
        return true;
    }
    std::printf("\n %s\n", text);
    std::fflush(stdout);
    set_fatal_reason(text);
    return false;
}

// A character as the messages show it.
struct Shown {
    char text[24];
};
Shown shown(int c) {
    Shown s;
    if (c == ' ')
        std::snprintf(s.text, sizeof s.text, "a blank");
    else if (c == '\t')
        std::snprintf(s.text, sizeof s.text, "a tab");
    else if (c > 32 && c < 127)
        std::snprintf(s.text, sizeof s.text, "'%c'", c);
    else
        std::snprintf(s.text, sizeof s.text, "the byte 0x%02X", static_cast<unsigned>(c) & 0xFFu);
    return s;
}

// What the reader knows of the record whose rows it reads.
struct RecordPlace {
    int32_t m, n, q;
    const char* label;
};

// What a scan of one row line found.  Digit form: the first position 1..n
// that fails with its character, and whether a digit follows position n.
// Comma form: the first failure before the n-th comma (0 none, 1 not below
// q, 2 not decimal, 3 value not below q, 4 an entry without digits) with
// its entry and character, and whether a digit follows the n-th comma.
struct RowScan {
    int64_t len = 0;       // characters before the line end
    int64_t com = 0;       // commas on the line
    int64_t lastword = 0;  // position of the last character that is not a blank
    int64_t dbad = 0;
    int dbadch = 0;
    bool dlong = false;
    int cfault = 0, cfaultch = 0;
    int32_t cfaultcol = 0;
    bool clong = false;
    int end = '\n';  // '\n' or EOF
};

// Scans one whole line, from its first character `c` (already read) to its
// line end, which is consumed, as a row of n entries below q.  The line is
// scanned once, character by character, for both forms at once (the form is
// known only at the line end, by its commas): the digit form stores its
// entries in row[1..n], the comma form in commarow[1..n] (neither when
// null).  Nothing of the line beyond that is stored, so a line of any
// length costs one pass.
RowScan scan_row(CodeReader& in, int32_t n, int32_t q, int c, uint8_t* row, uint8_t* commarow) {
    RowScan s;
    int32_t col = 1, val = 0;
    bool digits = false;  // the comma entry being read has a digit
    for (; c != '\n' && c != EOF; c = get(in)) {
        ++s.len;
        if (!is_blank(c)) s.lastword = s.len;
        if (s.len <= n) {
            if (s.dbad == 0) {
                if (below_q(c, q) && decimal(c)) {
                    if (row != nullptr) row[s.len] = static_cast<uint8_t>(c - '0');
                } else {
                    s.dbad = s.len, s.dbadch = c;
                }
            }
        } else if (decimal(c)) {
            s.dlong = true;
        }
        if (c == ',') {
            ++s.com;
            if (s.cfault == 0 && col <= n) {
                if (!digits) {
                    s.cfault = 4, s.cfaultcol = col;
                } else {
                    if (commarow != nullptr) commarow[col] = static_cast<uint8_t>(val);
                    ++col;
                    val = 0;
                    digits = false;
                }
            }
            continue;
        }
        if (s.cfault != 0) continue;
        if (col > n) {
            if (decimal(c)) s.clong = true;
        } else if (!below_q(c, q)) {
            s.cfault = 1, s.cfaultcol = col, s.cfaultch = c;
        } else if (!decimal(c)) {
            s.cfault = 2, s.cfaultcol = col, s.cfaultch = c;
        } else {
            digits = true;
            val = val * 10 + (c - '0');
            if (val >= q) s.cfault = 3, s.cfaultcol = col;
        }
    }
    s.end = c;
    return s;
}

// A digit-form row that ends early fails the digit test on its line end;
// so does one that goes on only with blanks.
bool ends_early(const RowScan& s, int32_t n) {
    return s.dbad == 0 ? s.len < n : is_blank(s.dbadch) && s.lastword < s.dbad;
}

// Whether the scanned line is a row the reader takes.
bool is_row(const RowScan& s, int32_t n) {
    if (s.com == 0) return !ends_early(s, n) && s.dbad == 0 && !s.dlong;
    return s.com == n && s.cfault == 0 && !s.clong;
}

// Reads row i: one whole line, its line end consumed, into row[1..n]; the
// comma form goes through `commarow`.  A row the format does not admit ends
// the program with a console line saying why.
// Reads row i of a record into row[1..n]; false when the row is refused and
// the reader keeps refusals to itself (CodeReader::refusal), otherwise a
// refused row ends the program through its fatal check.
bool read_row(CodeReader& in, const RecordPlace& rp, int32_t i, uint8_t* row, uint8_t* commarow) {
    const int32_t n = rp.n, q = rp.q;
    const int64_t line = in.line;
    const RowScan s = scan_row(in, n, q, get(in), row, commarow);
    if (s.com == 0) {
        if (ends_early(s, n)) {
            const int64_t entries = s.dbad == 0 ? s.len : s.dbad - 1;
            bool kept = false;
            if (entries == 0 && s.end == EOF)
                kept = refuse(in, rp.label, line, "the file ends before row %d of %d", i, rp.m);
            else if (entries == 0)
                kept = refuse(in, rp.label, line, "row %d is empty; it needs n=%d entries", i, n);
            else
                kept = refuse(in, rp.label, line, "row %d has only %lld entries; it needs n=%d", i,
                              static_cast<long long>(entries), n);
            if (kept) return false;
            FATAL_IF_EXPLAINED(true, "!((48<=ch[i])&&(48+q-1>=ch[i]))");
        }
        if (s.dbad != 0) {
            if (refuse(in, rp.label, line, "row %d, column %lld: %s is not a digit below q=%d", i,
                       static_cast<long long>(s.dbad), shown(s.dbadch).text, q))
                return false;
            FATAL_IF_EXPLAINED(!below_q(s.dbadch, q), "!((48<=ch[i])&&(48+q-1>=ch[i]))");
            FATAL_IF_EXPLAINED(true, "!((48<=ch[i])&&(57>=ch[i]))");
        }
        if (s.dlong) {
            if (refuse(in, rp.label, line, "row %d has more than n=%d entries (a digit follows column %d)", i, n, n))
                return false;
            FATAL_IF_EXPLAINED(true, "row longer than n");
        }
        return true;
    }
    if ((s.com > 0) && (s.com != n)) {
        if (refuse(in, rp.label, line,
                   "row %d has %lld commas; the comma form needs exactly n=%d, one after each entry", i,
                   static_cast<long long>(s.com), n))
            return false;
        FATAL_IF_EXPLAINED(true, "(com>0)&&(com!=n)");
    }
    if (s.cfault == 4) {
        if (refuse(in, rp.label, line,
                   "row %d, entry %d is empty; in the comma form every entry is a number before its comma", i,
                   s.cfaultcol))
            return false;
        FATAL_IF_EXPLAINED(true, "empty entry in comma form");
    }
    if (s.cfault == 3) {
        if (refuse(in, rp.label, line, ENTRY_NOT_BELOW_Q, i, s.cfaultcol, q)) return false;
        FATAL_IF_EXPLAINED(true, "val>=q");
    }
    if (s.cfault != 0) {
        if (refuse(in, rp.label, line, "row %d, entry %d: %s is not a digit below q=%d", i, s.cfaultcol,
                   shown(s.cfaultch).text, q))
            return false;
        FATAL_IF_EXPLAINED(s.cfault == 1, "!((48<=ch[i])&&(48+q-1>=ch[i]))");
        FATAL_IF_EXPLAINED(true, "!((48<=ch[i])&&(57>=ch[i]))");
    }
    if (s.clong) {
        if (refuse(in, rp.label, line, "row %d has more than n=%d entries (a number follows the last comma)", i, n))
            return false;
        FATAL_IF_EXPLAINED(true, "row longer than n");
    }
    std::memcpy(row + 1, commarow + 1, static_cast<std::size_t>(n));
    return true;
}

// The console line (and, from the command line, the line on standard
// error) saying that the record just read goes on with a row line from
// `line` on.
void warn_extra_rows(const CodeReader& in, int64_t line) {
    if (in.quiet) return;
    char text[PLACE_SIZE];
    std::size_t len = format_place(text, sizeof text, in, in.lastlabel);
    if (len < sizeof text - 1)
        std::snprintf(text + len, sizeof text - len,
                      ", line %lld: the record has more row lines than m=%d; the extra lines are ignored",
                      static_cast<long long>(line), in.lastm);
    std::printf("\n %s\n", text);
    std::fflush(stdout);
    if (fatal_batch()) {
        std::fprintf(stderr, "equivalence: %s\n", text);
        std::fflush(stderr);
    }
}

// A byte of the UTF-8 byte order mark, which some editors put at the start
// of a file.
bool byte_order_mark(int c) { return c == 0xEF || c == 0xBB || c == 0xBF; }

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

void print_record_place(const CodeReader& in, const char* label) {
    char text[PLACE_SIZE];
    format_place(text, sizeof text, in, label);
    std::printf("\n %s", text);
}

bool next_record(CodeReader& in) {
    for (;;) {
        int c = get(in);
        if (in.after) {
            // The line right after a record's rows: one more row of it (it
            // starts with a digit, never with a blank or "?") is said once.
            in.after = false;
            if (c != EOF && c != '\n' && c != '?' && !is_blank(c)) {
                const int64_t line = in.line;
                const RowScan s = scan_row(in, in.lastn, in.lastq, c, nullptr, nullptr);
                if (is_row(s, in.lastn)) warn_extra_rows(in, line);
                in.midline = false;
                if (s.end == EOF) return false;
                continue;
            }
        }
        if (c == EOF) return false;
        if (c == '\n') {
            in.midline = false;
        } else if (c == '?' && !in.midline) {
            ++in.count;
            in.recline = in.line;
            in.midline = true;
            return true;
        } else if (!is_blank(c) && !(in.line == 1 && in.count == 0 && !in.midline && byte_order_mark(c))) {
            in.midline = true;
        }
    }
}

bool read_code(CodeReader& in, CodeMatrix& rec) {
    const int64_t line = in.line;
    int32_t head[3] = {0, 0, 0};
    static const char* const kHeadNames[3] = {"number of rows m", "number of columns n", "field size q"};
    int c = get(in);
    static const char* const kHeadLetters[3] = {"m", "n", "q"};
    for (int t = 0; t < 3; ++t) {
        if (!header_int(in, c, head[t])) {
            if (refuse(in, nullptr, line,
                       "the header line has no %s; a record starts with \"? m n q label\" on one line",
                       kHeadNames[t]))
                return false;
            FATAL_IF_EXPLAINED(true, "header line without m n q");
        }
        // "2.5" is no field size 2 with the label ".5".
        if (c != EOF && c != '\n' && !is_blank(c)) {
            if (refuse(in, nullptr, line,
                       "the header's %s=%d is followed by %s; each number of the header ends at a blank or the line "
                       "end",
                       kHeadLetters[t], head[t], shown(c).text))
                return false;
            FATAL_IF_EXPLAINED(true, "header number not ended by a blank");
        }
    }
    const int32_t m = head[0], n = head[1], q = head[2];
    char label[56];
    const int32_t len = read_label(in, c, label);
    const char* shown_label = len == 0 ? "" : label;

    const bool absurd = (m < 0) || (n < 0) || (m > MAXDIM) || (n > MAXDIM);
    const bool empty_rows = !absurd && (m > 0) && (n < 1);
    const bool too_many = !absurd && static_cast<int64_t>(m) * n > MAXENTRIES;
    if ((absurd || empty_rows || too_many) &&
        refuse(in, shown_label, line, SIZE_REFUSED, m, n, MAXDIM, static_cast<long long>(MAXENTRIES)))
        return false;
    FATAL_IF_EXPLAINED(absurd, "(m<0)||(n<0)||(m>MAXDIM)||(n>MAXDIM)");
    FATAL_IF_EXPLAINED(empty_rows, "(m>0)&&(n<1)");
    FATAL_IF_EXPLAINED(too_many, "m*n>MAXENTRIES");
    if (!is_field_size(q) && refuse(in, shown_label, line, FIELD_REFUSED, q)) return false;
    FATAL_IF_EXPLAINED(!is_field_size(q), "!is_field_size(q)");

    // Builds the tables of q on its first record (a prime power prints its
    // powers, unless the reader keeps to itself).
    if (in.refusal != nullptr)
        quiet_field(q);
    else
        field(q);
    rec = make_code_matrix(rec, m, n, q);
    rec.k = m;
    if (len == 0)
        std::strcpy(rec.label, "  ");
    else
        std::memcpy(rec.label, label, sizeof rec.label);

    std::vector<uint8_t>& commarow = in.commarow;
    if (commarow.size() < static_cast<std::size_t>(n) + 1) commarow.resize(static_cast<std::size_t>(n) + 1);
    const RecordPlace rp{m, n, q, rec.label};
    for (int32_t i = 1; i <= m; ++i)
        if (!read_row(in, rp, i, rec.a[i], commarow.data())) return false;
    // The rows (or the header of a record without rows) end with their line
    // end: the next line may go on with the rows of this record.
    in.midline = false;
    in.after = n >= 1;
    in.lastm = m;
    in.lastn = n;
    in.lastq = q;
    std::memcpy(in.lastlabel, rec.label, sizeof in.lastlabel);
    in.lastlabel[sizeof in.lastlabel - 1] = '\0';
    return true;
}

void read_code(std::FILE* file, CodeMatrix& rec) {
    CodeReader in;
    in.file = file;
    in.path = "the input";
    read_code(in, rec);
}

void write_code(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num) {
    check_rows(rec, rows);
    std::fprintf(file, "\n");
    std::fprintf(file, "? %d %d %d %d \n", rows, rec.n, rec.q, num);
    write_rows(file, rec, rows);
}

void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num, const char* order,
                    const CapacityTrail& trail) {
    check_rows(rec, rows);
    std::fprintf(file, "\n");
    std::fprintf(file, "? %d %d %d %d %d %d  \n", rows, rec.n, rec.q, num, trail.capk, trail.capn);
    write_rows(file, rec, rows);
    std::fprintf(file, "G= %s \n", order);
}

void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num, const char* order) {
    write_code_aut(file, rec, rows, num, order, CapacityTrail{rec.capk, rec.capn});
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

void write_coordinate_map(std::FILE* file, const int32_t* perm, const int32_t* scale, int32_t frobenius, int32_t n,
                          int32_t q) {
    for (int32_t i = 0; i < n; ++i) {
        if (q == 2)
            std::fprintf(file, " %d -> %d ;", i + 1, perm[i] + 1);
        else
            std::fprintf(file, " %d -> %d *%d ;", i + 1, perm[i] + 1, scale[i]);
    }
    if (q != 2) std::fprintf(file, " FROB %d", frobenius);
    std::fprintf(file, "\n");
}

void dump_infosets(const char* path, const CodeRecord& t, const CodeMatrix& rec, int32_t rows, int32_t num) {
    // Workers dump one at a time, so that each dump stays in one piece.
    static std::mutex dumping;
    const std::lock_guard<std::mutex> lock(dumping);
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    std::fprintf(f, " information sets:\n ");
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
