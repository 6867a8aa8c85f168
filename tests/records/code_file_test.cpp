// Code files: the reader on good and bad records, every writer's exact text,
// and round trips through every writer for every field size.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "records/code_file.h"
#include "records/code_record.h"
#include "records/fatal.h"
#include "records/field_tables.h"
#include "records/global_tables.h"
#include "support/test_support.h"

using namespace records;

namespace {

// The 27 prime powers from 2 to 64. The round trip test walks this list, so a size missing here
// would go without a write-and-read check.
const int32_t kFieldSizes[] = {2,  3,  4,  5,  7,  8,  9,  11, 13, 16, 17, 19, 23, 25,
                               27, 29, 31, 32, 37, 41, 43, 47, 49, 53, 59, 61, 64};

// A read-only stream over `text`.
std::FILE* stream_of(const std::string& text) {
    // The temporary file is opened in binary mode, so "\r" and zero bytes reach the reader
    // unchanged. It is deleted when closed, and closing it is left to the caller.
    std::FILE* f = std::tmpfile();
    // Writing by size rather than as a C string keeps a zero byte inside the text; one of the bad
    // records depends on that.
    std::fwrite(text.data(), 1, text.size(), f);
    // A stream open for update needs a repositioning call between writing and reading, and the
    // reader has to start at byte 0.
    std::rewind(f);
    return f;
}

// Skips to the next "?" as the runs do; false at the end of the file.
bool seek_record(std::FILE* f) {
    // An int, not a char, so that the byte 0xFF stays distinct from EOF.
    int c;
    // Stops at a "?" anywhere, even in the middle of a line, which is looser than next_record. The
    // stream is left just behind the "?", where read_code expects to begin.
    while ((c = std::getc(f)) != EOF)
        if (c == '?') return true;
    return false;
}

// Reads the single record of `text` (its "?" included).
CodeMatrix read_plain(const std::string& text) {
    // Nothing is muted here because the refusal test sends stdout to a file and then inspects it.
    // The returned record still holds its storage, so the caller has to release it with
    // free_code_matrix.
    std::FILE* f = stream_of(text);
    CodeMatrix rec;
    EXPECT_TRUE(seek_record(f));
    read_code(f, rec);
    std::fclose(f);
    return rec;
}

// The same with the console muted.
CodeMatrix read_text(const std::string& text) {
    // Reading a record has the tables of its field built, and for a prime power such as q=4 that
    // prints the element powers. The capture keeps them out of the test log.
    testing::internal::CaptureStdout();
    CodeMatrix rec = read_plain(text);
    testing::internal::GetCapturedStdout();
    return rec;
}

// Turns the stored m by n part into text, one string per row. Rows and columns count from 1. The
// dot keeps entries of two digits apart: 10,0 becomes "10.0" and 1,0,0 becomes "1.0.0", where
// plain joining would give "100" for both.
std::vector<std::string> rows_of(const CodeMatrix& c) {
    std::vector<std::string> rows;
    for (int32_t i = 1; i <= c.m; ++i) {
        std::string r;
        for (int32_t j = 1; j <= c.n; ++j) {
            if (j > 1) r += '.';
            r += std::to_string(c.a[i][j]);
        }
        rows.push_back(r);
    }
    return rows;
}

// Runs a writer on a temporary file and returns the exact bytes it produced. The parameter is a
// plain function pointer, so a lambda passed here cannot capture; each one has to build its matrix
// and other data inside its own body.
std::string written(void (*write)(std::FILE*)) {
    std::FILE* f = std::tmpfile();
    write(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::getc(f)) != EOF) s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

// Builds a matrix from literal rows. At least one row is required, because n is taken from
// rows[0], and the other rows must be no shorter than that. The caller frees the result.
CodeMatrix matrix_of(int32_t q, const std::vector<std::vector<int>>& rows) {
    CodeMatrix c;
    c = make_code_matrix(c, static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows[0].size()), q);
    // k is set to the number of rows, the same value the reader test expects in a record that has
    // been read.
    c.k = c.m;
    // The record counts rows and columns from 1 and the vectors from 0, hence the shift by one.
    for (int32_t i = 1; i <= c.m; ++i)
        for (int32_t j = 1; j <= c.n; ++j) c.a[i][j] = static_cast<uint8_t>(rows[i - 1][j - 1]);
    return c;
}

}  // namespace

TEST(CodeFileReader, ReadsDigitAndCommaFormsLabelsAndLineEnds) {
    // Seventy letters are more than the label keeps. The stored label is the blank after q plus 54
    // letters, 55 characters in all; the header with 400 blanks is likewise cut to 55 blanks, and
    // its "tail" is dropped.
    const std::string long_label(70, 'L');
    std::string long_header = "? 1 3 2";
    long_header.append(400, ' ').append("tail\n101\n");
    std::string long_label_line = "? 1 2 2 ";
    long_label_line.append(long_label).append("\n10\n");
    std::string cut_label = " ";
    cut_label.append(long_label, 0, 54);
    // Entries with many leading zeros make a comma row longer than 4n; a
    // long tail of blanks and words after the entries is no entry.
    const std::string zeros_row = "? 1 2 3\n" + std::string(200, '0') + "2,1,\n";
    const std::string long_tail = "? 1 3 2\n101" + std::string(100000, ' ') + "and a note\n";
    // There is no column for k, since it is compared with m.
    struct Case {
        std::string text;
        int32_t m, n, q;
        std::string label;
        std::vector<std::string> rows;
    };
    // The label is the text after q with its leading blank kept: "? 2 4 3 word" gives " word" and
    // "? 2 4 5 " gives one blank. With nothing after q it comes out as two blanks. Rows may end in
    // "\n", "\r\n", a lone "\r" or the end of the file. Numbers are decimal despite leading zeros,
    // so "012," is 12. With m=0 no row line is read.
    const Case cases[] = {
        {"?3 7 2\n0101010\n1111111\n0000001\n", 3, 7, 2, "  ", {"0.1.0.1.0.1.0", "1.1.1.1.1.1.1", "0.0.0.0.0.0.1"}},
        {"junk\n ? 2 4 3 word\n1,0,2,1,\n2,2,00,0,\n", 2, 4, 3, " word", {"1.0.2.1", "2.2.0.0"}},
        {"? 2 4 5 \n0134 rest\n4444;\n", 2, 4, 5, " ", {"0.1.3.4", "4.4.4.4"}},
        {"? 1 3 11 x\n10,0,7,and more\n", 1, 3, 11, " x", {"10.0.7"}},
        {"? 1 1 64\n63,\n", 1, 1, 64, "  ", {"63"}},
        {"? 1 1 13\n012,\r\n", 1, 1, 13, "  ", {"12"}},
        {"? 2 2 3 crlf\r\n12\r\n2,1,\r\n", 2, 2, 3, " crlf", {"1.2", "2.1"}},
        {"? 1 2 2\n11", 1, 2, 2, "  ", {"1.1"}},
        {"? 0 5 2 nothing\n", 0, 5, 2, " nothing", {}},
        {"? 1 10 7\n00000006,0,0,5,0,0,0,0,0,1,\n", 1, 10, 7, "  ", {"6.0.0.5.0.0.0.0.0.1"}},
        {"? 1 2 2\t\ttabs\n10\n", 1, 2, 2, "\t\ttabs", {"1.0"}},
        {"? +1 2 2\n01\n", 1, 2, 2, "  ", {"0.1"}},
        {long_label_line, 1, 2, 2, cut_label, {"1.0"}},
        {long_header, 1, 3, 2, std::string(55, ' '), {"1.0.1"}},
        {zeros_row, 1, 2, 3, "  ", {"2.1"}},
        {long_tail, 1, 3, 2, "  ", {"1.0.1"}},
        {"? 2 2 3 lone cr\r12\r2,1,\r", 2, 2, 3, " lone cr", {"1.2", "2.1"}},
        {"? 1 4 2 blanks\n0110 \t \r\n", 1, 4, 2, " blanks", {"0.1.1.0"}},
        {"? 1 2 5\n3,4,  \n", 1, 2, 5, "  ", {"3.4"}},
        {"? 1 2 2 why?\n10\n", 1, 2, 2, " why?", {"1.0"}},
    };
    for (const Case& cs : cases) {
        // Some texts run to 100000 characters, so only the beginning goes into the failure
        // message.
        SCOPED_TRACE(cs.text.substr(0, 60));
        CodeMatrix rec = read_text(cs.text);
        EXPECT_EQ(rec.m, cs.m);
        EXPECT_EQ(rec.k, cs.m);
        EXPECT_EQ(rec.n, cs.n);
        EXPECT_EQ(rec.q, cs.q);
        EXPECT_EQ(field(cs.q).q, cs.q);  // the reader has had the tables of q built
        EXPECT_EQ(std::string(rec.label), cs.label);
        EXPECT_EQ(rows_of(rec), cs.rows);
        // Freeing hands back the emptied record, which is assigned so that rec does not keep
        // pointing at released storage.
        rec = free_code_matrix(rec);
    }
}

TEST(CodeFileReader, ReadingConsecutiveRecordsReusesTheRecord) {
    // The record with the most rows comes first. The later ones then fit into its storage, which
    // is what makes the check of capk at the end meaningful. The "G=" line between the records has
    // no "?" and is passed over.
    std::FILE* f = stream_of("?2 3 2\n110\n011\nG= 12 \n? 1 3 3 b\n2,1,0,\n?1 2 2\n10\n");
    CodeMatrix rec;
    testing::internal::CaptureStdout();
    std::vector<std::vector<std::string>> seen;
    while (seek_record(f)) {
        read_code(f, rec);
        // The rows are turned into strings at once, because the next read_code overwrites the same
        // record.
        seen.push_back(rows_of(rec));
    }
    testing::internal::GetCapturedStdout();
    std::fclose(f);
    const std::vector<std::vector<std::string>> expected = {{"1.1.0", "0.1.1"}, {"2.1.0"}, {"1.0"}};
    EXPECT_EQ(seen, expected);
    // The last record has m=1, so a capacity of 2 can only come from the first one.
    EXPECT_EQ(rec.capk, 2);  // the storage of the first record was kept
    rec = free_code_matrix(rec);
}

// Every refusal: its condition text in ERRORq.txt and the console line that
// says where and what (a bare stream is "the input", lines counted from the
// header line).
TEST(CodeFileReader, BadRecordsEndThroughTheirChecks) {
    // 48 is the character '0', so for q=3 the accepted range is 48 to 50, '0' to '2'. From q=11
    // on, an entry may use all ten digits and the condition ends at 57, '9', instead. Short, empty
    // and absent rows are reported through this same condition.
    const char* const digit = "!((48<=ch[i])&&(48+q-1>=ch[i]))";
    // 100001 columns fail here, while 100000 by 100000 passes and is stopped by the next check on
    // m*n. That product is 10000000000, more than 32 bits hold, so it must be formed in a wider
    // type. A row count of twenty nines is clamped to 2147483647 and fails here too.
    const char* const size = "(m<0)||(n<0)||(m>MAXDIM)||(n>MAXDIM)";
    struct Case {
        std::string text;
        const char* check;
        std::string says;  // the console line after "In the input, "
    };
    // Order matters in the comma form: the commas are counted first, so "1,,,3," with n=4 passes
    // the count and fails on its empty second entry. "10,0," with q=3 has only permitted digits
    // and fails on the value 10. Twenty nines exceed 64 bits and must not wrap round to a value
    // below q. The text with a zero byte gives its length, 12, and splits the literal so that "\0"
    // and "1" are not read as one octal escape.
    const Case cases[] = {
        {"? 1 4 3\n1,0,2,\n", "(com>0)&&(com!=n)",
         "line 2: row 1 has 3 commas; the comma form needs exactly n=4, one after each entry"},
        {"? 1 2 3\n1,0,2,\n", "(com>0)&&(com!=n)", "line 2: row 1 has 3 commas; the comma form needs exactly n=2"},
        {"? 1 4 2\n0120\n", digit, "line 2: row 1, column 3: '2' is not a digit below q=2"},
        {"? 1 4 2\n01a0\n", digit, "line 2: row 1, column 3: 'a' is not a digit below q=2"},
        {"? 1 4 2\n0 1 1 0\n", digit, "line 2: row 1, column 2: a blank is not a digit below q=2"},
        {"? 2 4 2\n0110\n011\n", digit, "line 3: row 2 has only 3 entries; it needs n=4"},
        {"? 1 4 2\n011 \r\n", digit, "line 2: row 1 has only 3 entries; it needs n=4"},
        {"? 2 4 2\n0110\n\n0110\n", digit, "line 3: row 2 is empty; it needs n=4 entries"},
        {"? 2 3 2\r101\r\r", digit, "line 3: row 2 is empty; it needs n=3 entries"},
        {"? 3 4 2\n0110\n0110\n", digit, "line 4: the file ends before row 3 of 3"},
        {"? 1 4 2", digit, "line 1: the file ends before row 1 of 1"},
        {"? 1 3 3\n1, 0,1,\n", digit, "line 2: row 1, entry 2: a blank is not a digit below q=3"},
        {"? 1 3 3\n1,-1,1,\n", digit, "line 2: row 1, entry 2: '-' is not a digit below q=3"},
        {std::string("? 1 3 2\n0\0" "1\n", 12), digit, "line 2: row 1, column 2: the byte 0x00 is not a digit below q=2"},
        {"? 1 3 11\n1:0\n", "!((48<=ch[i])&&(57>=ch[i]))", "line 2: row 1, column 2: ':' is not a digit below q=11"},
        {"? 1 2 64\n1,o,\n", "!((48<=ch[i])&&(57>=ch[i]))", "line 2: row 1, entry 2: 'o' is not a digit below q=64"},
        {"? 1 2 3\n10,0,\n", "val>=q", "line 2: row 1, entry 1 is not below q=3"},
        {"? 1 2 11\n0,11,\n", "val>=q", "line 2: row 1, entry 2 is not below q=11"},
        {"? 1 1 64\n64,\n", "val>=q", "line 2: row 1, entry 1 is not below q=64"},
        {"? 1 10 7\n00000000000000000066,0,0,0,0,0,0,0,0,0,\n", "val>=q", "entry 1 is not below q=7"},
        {"? 1 10 61\n99999999999999999999,0,0,0,0,0,0,0,0,0,\n", "val>=q", "entry 1 is not below q=61"},
        {"? 1 7 2\n01101010\n", "row longer than n", "line 2: row 1 has more than n=7 entries (a digit follows column 7)"},
        {"? 1 7 2\n0110101 1\n", "row longer than n", "line 2: row 1 has more than n=7 entries"},
        {"? 1 4 5\n1,,,3,\n", "empty entry in comma form",
         "line 2: row 1, entry 2 is empty; in the comma form every entry is a number before its comma"},
        {"? 1 4 5\n,,,,\n", "empty entry in comma form", "line 2: row 1, entry 1 is empty"},
        {"? 2 3 11\n1,2,3,\n1,2,,\n", "empty entry in comma form", "line 3: row 2, entry 3 is empty"},
        {"? 1 3 3\n1,0,2,1\n", "row longer than n",
         "line 2: row 1 has more than n=3 entries (a number follows the last comma)"},
        {"? 1 3 3\n1,0,2, x 1\n", "row longer than n", "line 2: row 1 has more than n=3 entries"},
        {"? -1 4 2\n", size, "line 1: code record with m=-1 rows and n=4 columns is refused"},
        {"? 1 -4 2\n", size, "m=1 rows and n=-4 columns is refused"},
        {"? 1 100001 2\n", size, "n=100001 columns is refused"},
        {"? 99999999999999999999 1 2\n", size, "m=2147483647 rows"},
        {"? 100000 100000 2\n", "m*n>MAXENTRIES", "at most 100000000 entries"},
        {"? 3 0 2 none\n", "(m>0)&&(n<1)", "In the input \"none\", line 1: code record with m=3 rows and n=0"},
        {"? 1 4 6\n0000\n", "!is_field_size(q)", "line 1: the field size q=6 is not supported"},
        {"? 1 4 65\n0000\n", "!is_field_size(q)", "line 1: the field size q=65 is not supported"},
        {"? 1 4\n0000\n", "header line without m n q", "line 1: the header line has no field size q"},
        {"? 1 4 two\n0000\n", "header line without m n q", "the header line has no field size q"},
        {"?\n3 7 2\n0101010\n", "header line without m n q", "line 1: the header line has no number of rows m"},
        {"? 3\r7 2\r", "header line without m n q", "line 1: the header line has no number of columns n"},
        {"?", "header line without m n q", "line 1: the header line has no number of rows m"},
        {"? 1 3 2.5\n101\n", "header number not ended by a blank",
         "line 1: the header's q=2 is followed by '.'; each number of the header ends at a blank or the line end"},
        {"? 1 3 2x\n101\n", "header number not ended by a blank", "the header's q=2 is followed by 'x'"},
        {"? 1,3 2\n101\n", "header number not ended by a blank", "the header's m=1 is followed by ','"},
        {"? 1 3.0 2\n101\n", "header number not ended by a blank", "the header's n=3 is followed by '.'"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text.substr(0, 60));
        // The refusal ends the process that runs this statement, so stdout is redirected inside it
        // and the test reads the console text back from the file afterwards.
        EXPECT_FATAL(
            {
                if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
                read_plain(cs.text);
            },
            cs.check);
        // The console ends with the line (building a prime-power field may
        // print its powers before it), then "ERROR".
        const std::string console = testsupport::read_file("console.txt");
        const std::size_t at = console.rfind("\n In the input");
        // Must be an ASSERT: with npos the substr below would throw and hide the real failure.
        ASSERT_NE(at, std::string::npos) << console;
        const std::string last = console.substr(at);
        EXPECT_NE(last.find(cs.says), std::string::npos) << last;
        // "\nERROR" is six characters long. If the first line end after the opening one stands six
        // from the end, the explanation is exactly one line.
        EXPECT_EQ(last.find('\n', 1), last.size() - 6) << last;
        EXPECT_EQ(last.substr(last.size() - 6), "\nERROR") << last;

        // A reader that keeps refusals to itself (a library's): the same
        // line without the blank in front, nothing on the console, and the
        // program goes on.
        std::string refusal;
        // A new stream is needed for the second run, again placed just behind the "?".
        std::FILE* f = stream_of(cs.text);
        ASSERT_TRUE(seek_record(f));
        CodeReader quiet{f, "the input"};
        quiet.line = 1;
        // With a string to receive the message, read_code returns false instead of ending the
        // program.
        quiet.refusal = &refusal;
        CodeMatrix rec;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(read_code(quiet, rec));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        std::fclose(f);
        // Compares the whole line, so both ways of refusing must keep identical wording.
        EXPECT_EQ("\n " + refusal + "\nERROR", last);
        // A refusal may come after storage was made for the record, so it is freed on this path as
        // well.
        rec = free_code_matrix(rec);
    }
}

// A row much longer than n, digits to the end, is refused after one pass
// over it; the line number and the record count run through every kind of
// line end; the record is named by its number and label.
TEST(CodeFileReader, ReaderNamesFileRecordLabelAndLine) {
    // Seven valid digits followed by 3145728 more. A reader that went over the row again for each
    // surplus digit would take far too long here.
    std::string big = "? 1 7 2 big\n0110101";
    big.append(std::size_t{3} << 20, '1');
    big += "\n";
    struct Case {
        std::string text;
        const char* check;
        std::string says;
    };
    const Case cases[] = {
        {"junk\r\n?1 2 2 first\r\n10\r\n\n? 1 2 2  second  \n1x\n", "!((48<=ch[i])&&(48+q-1>=ch[i]))",
         "\n In codes.txt, record 2 \"second\", line 6: row 1, column 2: 'x' is not a digit below q=2\nERROR"},
        {"a\rb\r?1 2 2 one\r10\r?1 2 2\r01\r? 2 2 3 three\r12\r\r", "!((48<=ch[i])&&(48+q-1>=ch[i]))",
         "\n In codes.txt, record 3 \"three\", line 9: row 2 is empty; it needs n=2 entries\nERROR"},
        {"?1 2 2\n10\n?\n", "header line without m n q",
         "\n In codes.txt, record 2, line 3: the header line has no number of rows m; a record starts with "
         "\"? m n q label\" on one line\nERROR"},
        {big, "row longer than n",
         "\n In codes.txt, record 1 \"big\", line 2: row 1 has more than n=7 entries (a digit follows column 7)\nERROR"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text.substr(0, 40));
        EXPECT_FATAL(
            {
                if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
                CodeReader in;
                in.file = stream_of(cs.text);
                in.path = "codes.txt";
                CodeMatrix rec;
                while (next_record(in)) read_code(in, rec);
            },
            cs.check);
        // The whole console can be compared because these records use q=2 and q=3, and building a
        // prime field prints nothing.
        EXPECT_EQ(testsupport::read_file("console.txt"), cs.says);
    }
    // Good records: the reader counts them and knows the line after each.
    std::FILE* f = stream_of("x\r\n? 1 2 2 a\r10\n?2 1 3\r\n1\r\n2\r\n");
    CodeReader in{f, "codes.txt"};
    CodeMatrix rec;
    std::vector<int64_t> lines;
    testing::internal::CaptureStdout();
    while (next_record(in)) {
        lines.push_back(in.recline);
        read_code(in, rec);
        lines.push_back(in.line);
    }
    testing::internal::GetCapturedStdout();
    std::fclose(f);
    EXPECT_EQ(in.count, 2);
    EXPECT_EQ(lines, (std::vector<int64_t>{2, 4, 4, 7}));
    EXPECT_EQ(rows_of(rec), (std::vector<std::string>{"1", "2"}));
    rec = free_code_matrix(rec);
}

// The scan for records: a "?" starts one only at the start of a line (after
// blanks); a line right after a record's rows that would be one more row of
// it is said once on the console, and the scan goes on; every other line
// outside records is ignored without a word.
TEST(CodeFileReader, RecordsStartLinesAndExtraRowsAreSaid) {
    const std::string extra = "the record has more row lines than m=";
    struct Case {
        std::string text;
        std::vector<std::string> labels;  // of the records read, in order
        std::string console;              // what the scan says
    };
    // A line counts as an extra row only if it would be valid as one and follows the rows
    // directly. For n=3 and q=2, "111" qualifies, while "1011", "10", "102", " 101" and a row
    // after an empty line do not. The message gives the line of the first extra row. A byte order
    // mark is skipped at the start of the file only; later in the text it makes the "?" no start
    // of a record.
    const Case cases[] = {
        // "?" in free text is text.
        {"Codes found by my search. New?\n? 1 3 2 a\n111\n", {" a"}, ""},
        {"see ? 1 3 2 not a record\n \t? 1 3 2 b\n111\n", {" b"}, ""},
        {"? 1 3 2 a\n111\nwhy? 1 3 2 c\n? 1 2 2 why?\n10\n", {" a", " why?"}, ""},
        {"\xEF\xBB\xBF? 1 2 2 bom\n10\n", {" bom"}, ""},
        {"x\xEF\xBB\xBF? 1 2 2 late\n10\n", {}, ""},
        // One more row, in either form, also at the end of the file and
        // after a record without rows; said once per record.
        {"? 2 3 2 a\n101\n011\n111\n110\n? 1 3 2 b\n111\n", {" a", " b"},
         "\n In codes.txt, record 1 \"a\", line 4: " + extra + "2; the extra lines are ignored\n"},
        {"? 1 3 11 c\r\n10,0,7,\r\n1,2,3, note\r\n", {" c"},
         "\n In codes.txt, record 1 \"c\", line 3: " + extra + "1; the extra lines are ignored\n"},
        {"? 0 3 2\n111", {"  "}, "\n In codes.txt, record 1, line 2: " + extra + "0; the extra lines are ignored\n"},
        {"? 1 2 2 a\n10\n11\n? 1 2 2 b\n01\n10\n", {" a", " b"},
         "\n In codes.txt, record 1 \"a\", line 3: " + extra + "1; the extra lines are ignored\n"
         "\n In codes.txt, record 2 \"b\", line 6: " + extra + "1; the extra lines are ignored\n"},
        // Lines that are no row of the record: text, silently.
        {"? 1 3 2 a\n101\n1011\n", {" a"}, ""},
        {"? 1 3 2 a\n101\n10\n", {" a"}, ""},
        {"? 1 3 2 a\n101\n102\n", {" a"}, ""},
        {"? 1 3 2 a\n101\n 101\n", {" a"}, ""},
        {"? 1 3 2 a\n101\n\n101\n", {" a"}, ""},
        {"? 1 3 3 a\n1,2,0,\n1,,2,\n", {" a"}, ""},
        {"? 1 3 3 a\n1,2,0,\n1,2,\n", {" a"}, ""},
        {"? 2 3 2 a\n101\n011\nG= 6 \n2*3 \n 1 from input file  equivalent to ->> 1 from output file TR -0\n", {" a"},
         ""},
        {"? 0 0 2 empty\n\n1\n", {" empty"}, ""},
        {"? 1 3 2 a\n101\n?1 3 2 b\n010\n", {" a", " b"}, ""},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text.substr(0, 60));
        std::FILE* f = stream_of(cs.text);
        CodeReader in{f, "codes.txt"};
        CodeMatrix rec;
        std::vector<std::string> labels;
        testing::internal::CaptureStdout();
        while (next_record(in)) {
            read_code(in, rec);
            // Copied into a string, since the next record is read into the same rec.
            labels.push_back(rec.label);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), cs.console);
        std::fclose(f);
        EXPECT_EQ(labels, cs.labels);
        rec = free_code_matrix(rec);
    }
}

TEST(CodeFileWriters, ExactTexts) {
    // The matrix has three rows but two are asked for, so the header says 2 and the third row is
    // left out. The last argument is the number written after q.
    EXPECT_EQ(written([](std::FILE* f) {
                  CodeMatrix c = matrix_of(2, {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}});
                  write_code(f, c, 2, 7);
                  c = free_code_matrix(c);
              }),
              "\n? 2 3 2 7 \n101\n011\n");
    // With q=11 an entry can need two digits, so each one is followed by a comma. The group order
    // is the largest 64-bit value and would show as negative if printed as signed.
    EXPECT_EQ(written([](std::FILE* f) {
                  CodeMatrix c = matrix_of(11, {{10, 0}});
                  write_code_aut(f, c, 1, 4, 18446744073709551615ull);
                  c = free_code_matrix(c);
              }),
              "\n? 1 2 11 4 1 16  \n10,0,\nG= 18446744073709551615 \n");
    // q=9 still fits one digit per entry, so the rows are written without commas.
    EXPECT_EQ(written([](std::FILE* f) {
                  CodeMatrix c = matrix_of(9, {{8, 0}, {1, 2}});
                  write_code_aut(f, c, 2, 1, 2);
                  c = free_code_matrix(c);
              }),
              "\n? 2 2 9 1 2 16  \n80\n12\nG= 2 \n");
    // An order beyond 64 bits comes as its decimal text.
    EXPECT_EQ(written([](std::FILE* f) {
                  CodeMatrix c = matrix_of(2, {{1, 1, 1}});
                  write_code_aut(f, c, 1, 3, "51090942171709440000");
                  c = free_code_matrix(c);
              }),
              "\n? 1 3 2 3 1 16  \n111\nG= 51090942171709440000 \n");
    // This writer takes its number and label from the record itself, not from arguments.
    EXPECT_EQ(written([](std::FILE* f) {
                  CodeMatrix c = matrix_of(3, {{2, 1}, {0, 1}});
                  c.num = 9;
                  std::snprintf(c.label, sizeof c.label, "%s", "matrix No 2");
                  write_code_labelled(f, c);
                  c = free_code_matrix(c);
              }),
              "\n? 2 2 3 9 matrix No 2   \n21\n01\n");
    EXPECT_EQ(written([](std::FILE* f) {
                  CodeMatrix c = matrix_of(13, {{12, 3}});
                  write_code(f, c, 1, 1);
                  c = free_code_matrix(c);
              }),
              "\n? 1 2 13 1 \n12,3,\n");
    // Entry 0 of the map is unused because positions count from 1: map[1]=3 is written as "1 ->
    // 3". The length passed is 3, not the array size 4.
    EXPECT_EQ(written([](std::FILE* f) {
                  const int32_t map[] = {0, 3, 1, 2};
                  write_equivalence(f, 5, 2, 1, map, 3);
              }),
              "\n 5 from input file  equivalent to ->> 2 from output file TR -1\n PERM COL\n"
              " 1 -> 3 ; 2 -> 1 ; 3 -> 2 ;\n");
    // With length 0 the map may be null; the line for the pairs is still written, but empty.
    EXPECT_EQ(written([](std::FILE* f) { write_equivalence(f, 1, 1, 0, nullptr, 0); }),
              "\n 1 from input file  equivalent to ->> 1 from output file TR -0\n PERM COL\n\n");
}

TEST(CodeFileWriters, RowsTheRecordDoesNotHoldAreRefused) {
    // Storage for two rows, so the request for three below must be refused.
    CodeMatrix c = matrix_of(2, {{1, 0}, {0, 1}});
    EXPECT_FATAL(write_code(stdout, c, 3, 1), "(rows<0)||(rows>rec.capk)||(rec.n>rec.capn)");
    // The record claims one row, but no storage was ever made for it. The condition looks at the
    // capacity and not at m, so the claim does not get through.
    EXPECT_FATAL(write_code_aut(stdout, CodeMatrix{.n = 0, .m = 1}, 1, 1, 1), "(rows<0)||(rows>rec.capk)||(rec.n>rec.capn)");
    c = free_code_matrix(c);
}

TEST(CodeFileWriters, DumpOfInformationSets) {
    CodeRecord infsettv;
    infsettv = make_code_record(infsettv, 2, 5, 0);
    // Two sets: the first holds the positions 1 and 3, the second only 2. k gives the size of each
    // set and a its positions, all counted from 1.
    infsettv.b = 2;
    infsettv.k[1] = 2;
    infsettv.a[1][1] = 1;
    infsettv.a[1][2] = 3;
    infsettv.k[2] = 1;
    infsettv.a[2][1] = 2;
    for (int32_t j = 1; j <= 5; ++j) infsettv.vecrank[j] = 0;
    // Positions 1 to 3 are marked as covered. The two left at zero, 4 and 5, are listed on a line
    // of their own after the sets.
    infsettv.vecrank[1] = infsettv.vecrank[2] = infsettv.vecrank[3] = 1;
    CodeMatrix c = matrix_of(3, {{1, 0, 2, 0, 1}, {0, 1, 1, 0, 0}, {2, 2, 2, 2, 2}});
    // Entry n+1 of row 0, just behind the five columns. Its value 4 is expected at the end of
    // every dumped row.
    c.a[0][6] = 4;
    // The file exists before the dump, and its line must survive: the dump appends.
    testsupport::write_file("RES", "before\n");
    dump_infosets("RES", infsettv, c, 2, 8);
    // "tt=" shows how many entries of the row are not zero: 10201 has three and 01100 has two.
    // Only the first two of the three rows are asked for.
    EXPECT_EQ(testsupport::read_file("RES"),
              "before\n information sets:\n  1: 1 3\n 2: 2\n 4 5\n\n? 2 5 3 8 \n"
              "10201 tt= 3  4\n01100 tt= 2  4\n");
    // A row as wide as its capacity has no entry n+1: 0 is shown instead.
    CodeMatrix wide = matrix_of(2, {std::vector<int>(16, 1)});
    // Freed on purpose before the second dump, which then has to cope with an emptied record: the
    // heading is written with no sets and no positions.
    infsettv = free_code_record(infsettv);
    dump_infosets("RES2", infsettv, wide, 1, 1);
    EXPECT_EQ(testsupport::read_file("RES2"),
              " information sets:\n \n\n? 1 16 2 1 \n1111111111111111 tt= 16  0\n");
    c = free_code_matrix(c);
    wide = free_code_matrix(wide);
}

// Every writer's output reads back to the same matrix, for every field size,
// with several records in one file (the group-order lines between them are
// skipped by the scan for "?").
TEST(CodeFileWriters, RoundTripsForEveryFieldSize) {
    // A fixed seed, and remainders instead of a library distribution, give the same matrices on
    // every platform, so a failure can be repeated.
    std::mt19937 gen(12345);
    for (int32_t q : kFieldSizes) {
        SCOPED_TRACE(testing::Message() << "q=" << q);
        std::vector<CodeMatrix> originals;
        std::FILE* f = std::tmpfile();
        // Six records per field, so that each of the three writers is used twice. The first has a
        // single column, and the second is filled with the largest element, q-1, for example 63
        // when q=64.
        for (int32_t t = 0; t < 6; ++t) {
            const int32_t m = 1 + static_cast<int32_t>(gen() % 5);
            const int32_t n = t == 0 ? 1 : 1 + static_cast<int32_t>(gen() % 40);
            CodeMatrix c;
            c = make_code_matrix(c, m, n, q);
            for (int32_t i = 1; i <= m; ++i)
                for (int32_t j = 1; j <= n; ++j) c.a[i][j] = static_cast<uint8_t>(t == 1 ? q - 1 : gen() % q);
            c.num = t;
            // The comma and the "?" are there to confuse a reader: neither may count as a comma of
            // a row or as the start of another record. read_code has to consume the header to its
            // end, or the next seek_record would stop inside the label.
            std::snprintf(c.label, sizeof c.label, " label %d, with a comma?", t);
            switch (t % 3) {
                case 0: write_code(f, c, m, t); break;
                case 1: write_code_aut(f, c, m, t, 1234567ull * t); break;
                default: write_code_labelled(f, c); break;
            }
            originals.push_back(c);
        }
        std::rewind(f);
        // One record takes all six matrices in turn, so its storage has to serve sizes that grow
        // and shrink.
        CodeMatrix back;
        testing::internal::CaptureStdout();
        // The records are read back in the order they were written, so each is compared with its
        // own original.
        for (const CodeMatrix& c : originals) {
            ASSERT_TRUE(seek_record(f));
            read_code(f, back);
            EXPECT_EQ(back.m, c.m);
            EXPECT_EQ(back.n, c.n);
            EXPECT_EQ(back.q, c.q);
            EXPECT_EQ(rows_of(back), rows_of(c));
        }
        testing::internal::GetCapturedStdout();
        std::fclose(f);
        back = free_code_matrix(back);
        // By reference, so that the emptied record replaces the one in the vector.
        for (CodeMatrix& c : originals) c = free_code_matrix(c);
    }
}
