// The text format of code files, its reader and its writers.
//
// A record starts with "?" at the start of a line (blanks may come before
// it), then on the same line the header "m n q label" (three decimal
// integers, each ended by a blank or the line end, and the rest of the line
// as a free label), then m row lines:
//  digit form  the first n characters are the entries "0".."9";
//  comma form  every entry is a decimal number followed by "," (exactly n
//              commas; an empty entry is refused).
// After the n entries (digit form) or the n-th comma (comma form) the rest
// of the line is ignored, except that it must hold no further digit: a row
// with more than n entries is refused like a row with fewer.  A line ends
// with "\n", "\r\n" or a lone "\r".  Every entry must be below q.  Writers
// use the comma form when q > 9, so every file written here reads back to
// the same matrix.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/code_matrix.h"
#include "records/code_record.h"

namespace records {

// Largest number of rows or of columns of a code record, and the largest
// number of entries; larger headers are refused.
inline constexpr int32_t MAXDIM = 100000;
inline constexpr int64_t MAXENTRIES = 100000000;

// The texts of three refusals, for every caller that checks a code given in
// another form (a matrix handed to the library, say) and must say the same:
// m, n, MAXDIM, MAXENTRIES; q; row, entry, q.
inline constexpr const char* SIZE_REFUSED =
    "code record with m=%d rows and n=%d columns is refused: rows and columns must lie in 0..%d, at most %lld "
    "entries, and rows need columns";
inline constexpr const char* FIELD_REFUSED =
    "the field size q=%d is not supported; use 2, a prime below 64, or 4, 8, 9, 16, 25, 27, 32, 49, 64";
inline constexpr const char* ENTRY_NOT_BELOW_Q = "row %d, entry %d is not below q=%d";

// An input file of code records and the place the reader has reached in
// it, so that a refused record can be named on the console: the file's name
// as the user knows it, the line of the next character (from 1), the number
// of records begun (the "?" found so far) and the line of the current "?".
// The rest is the reader's own: whether something other than blanks came
// since the last line end (a "?" starts a record only at the start of a
// line), and the record just read, whose rows the next lines may go on
// with (its m, n, q and label; `after` while the line after its rows has
// not been looked at).  `quiet`, set by the caller, keeps the reader's
// warnings unsaid: the ranks of a cluster all read the same file, and the
// first of them says what there is to say.  `refusal`, when a caller sets
// it, makes a refused record no end of the program: its line (without the
// blank in front) goes there, nothing is printed, and read_code returns
// false; the reader is not to be used further then.
struct CodeReader {
    std::FILE* file = nullptr;
    const char* path = "";
    int64_t line = 1;
    int32_t count = 0;
    int64_t recline = 0;
    bool quiet = false;
    bool midline = false;
    bool after = false;
    int32_t lastm = 0, lastn = 0, lastq = 0;
    char lastlabel[56] = {};
    std::vector<uint8_t> commarow = {};  // a row in comma form as read; grows with the rows
    std::string* refusal = nullptr;
};

// Prints "\n In <file>, record <number> "<label>"" (label without its
// surrounding blanks; left out when null or blank) as the reader's refusals
// begin, for a caller that refuses a record it has read and goes on with its
// own text.
void print_record_place(const CodeReader& in, const char* label);

// Skips to the next "?" that starts a line (after blanks, if any; a UTF-8
// byte order mark at the start of the file counts as blanks) and counts the
// record; false at the end of the file.  Other text outside records is
// ignored, with one exception: when the line right after a record's rows
// would be one more row of it (n digits below q, or n comma entries), the
// record has more row lines than its header says.  That is said once for
// the record, on the console and, from the command line, on standard error
// ("In <file>, record <number> "<label>", line <line>: the record has more
// row lines than m=<m>; the extra lines are ignored"), and the scan goes on.
bool next_record(CodeReader& in);

// Reads one record whose "?" next_record has consumed into `rec` (made with
// m rows, n columns and field q, k = m), has the tables of q built (field(q))
// and fills the label and the rows.  The whole header is on the line of
// the "?"; each row is one whole line, read without storing more of it than
// its entries, however long it is.  Bad input prints one console line
// naming the file, the record (number and label), the line and what is
// wrong, then ends through a fatal check:
//  "header line without m n q"             a number missing from the header,
//  "header number not ended by a blank"    a number of the header followed by
//                                          another character ("2.5", "3,"),
//  "(m<0)||(n<0)||(m>MAXDIM)||(n>MAXDIM)"  absurd size,
//  "(m>0)&&(n<1)"                          rows without columns,
//  "m*n>MAXENTRIES"                        too many entries,
//  "!is_field_size(q)"                     unsupported field size,
//  "(com>0)&&(com!=n)"                     a comma row without exactly n commas,
//  "!((48<=ch[i])&&(48+q-1>=ch[i]))"       a character that is not a digit below q
//                                          (also a short, empty or missing row),
//  "!((48<=ch[i])&&(57>=ch[i]))"           a character above "9" (q > 10),
//  "val>=q"                                a comma-form value not below q,
//  "empty entry in comma form"             no digit before a comma,
//  "row longer than n"                     a digit after the n-th entry.
// Labels keep at most 55 characters; the rest of a long header line is skipped.
// Returns true; false only for a refused record of a reader with `refusal`
// set (then the tables of q are built without printing anything, too).
bool read_code(CodeReader& in, CodeMatrix& rec);

// The same on a bare stream positioned after a "?": the messages name "the
// input" and count lines from the header line.
void read_code(std::FILE* file, CodeMatrix& rec);

// Writers.  Rows that the record does not hold end through the fatal check
// "(rows<0)||(rows>rec.capk)||(rec.n>rec.capn)" before anything is written.
//
// "\n", "? rows n q num \n", then rows 1..rows.
void write_code(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num);

// "\n", "? rows n q num capk capn  \n", rows 1..rows, then "G= order \n".
// The order is decimal text, so that a group order beyond 64 bits is written
// exactly; the second form writes a 64-bit number the same way.
void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num, const char* order);
void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num,
                    unsigned long long order);
// The same with the capacities given by `trail` instead of those of `rec`.
void write_code_aut(std::FILE* file, const CodeMatrix& rec, int32_t rows, int32_t num, const char* order,
                    const CapacityTrail& trail);

// "\n", "? m n q num label   \n" with the record number and label, rows 1..m.
void write_code_labelled(std::FILE* file, const CodeMatrix& rec);

// The lines reporting that input record `num` is equivalent to kept code
// `stored`: the transposition flag `transposed`, then " PERM COL" and the
// pairs " i -> map[i] ;" for i = 1..count.
void write_equivalence(std::FILE* file, int32_t num, int32_t stored, int32_t transposed,
                       const int32_t* map, int32_t count);

// One monomial map of n coordinates on one line, coordinates from 1:
// " i -> perm[i]+1 ;" for each i (q = 2), or " i -> perm[i]+1 *scale[i] ;"
// and " FROB frobenius" at the end (q > 2); perm and scale from 0.  The
// coordinate i of the map's source, its entry raised to p^frobenius and
// multiplied by the scale, is coordinate perm[i]+1 of the target.
void write_coordinate_map(std::FILE* file, const int32_t* perm, const int32_t* scale, int32_t frobenius, int32_t n,
                          int32_t q);

// Diagnostic dump appended to `path`: the information sets of `sets`, its
// free columns (nothing when sets.mem = 0), then rows 1..rows of `rec` with
// their weights.  Threads dump one at a time.
void dump_infosets(const char* path, const CodeRecord& sets, const CodeMatrix& rec, int32_t rows, int32_t num);

}  // namespace records
