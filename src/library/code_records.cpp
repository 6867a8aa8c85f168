/*
 * Moves codes and maps between the library's plain vectors and the engine's records, and answers
 * questions that need no canonical form: applying a map, comparing two codes, reading codes from
 * text or a file. The conversions check nothing themselves, so refusal() has to come first;
 * apply() and same_code() run it before they touch a field table or a row. Text and files share
 * one reading loop, which returns either every record or an error with no codes.
 */
#include "library/code_records.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "invariants/code_maps.h"
#include "library/workspace_parts.h"
#include "records/code_file.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace equivalence {

namespace detail {

namespace {

// A message is cut at 511 characters rather than overrunning the buffer.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

}  // namespace

std::string refusal(const Code& code) {
    const int m = code.rows, n = code.length, q = code.q;
    // Both sizes are bounded before they are multiplied, and the product is taken in 64 bits, so
    // neither test can overflow.
    const bool absurd = m < 0 || n < 0 || m > records::MAXDIM || n > records::MAXDIM;
    // A code without rows passes with any length from 0 up, but rows of length 0 are refused.
    if (absurd || (m > 0 && n < 1) || static_cast<int64_t>(m) * n > records::MAXENTRIES)
        return text(records::SIZE_REFUSED, m, n, records::MAXDIM, static_cast<long long>(records::MAXENTRIES));
    if (!records::is_field_size(q)) return text(records::FIELD_REFUSED, q);
    // Neither factor is negative here, so the casts keep their values. The entry count has to be
    // settled before the loop below indexes the entries.
    const std::size_t want = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    if (code.entries.size() != want)
        return text("the matrix has %zu entries; %d rows of %d need %zu", code.entries.size(), m, n, want);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Positions are reported from 1: a 4 at i = 0, j = 2 over GF(4) is named as row 1,
            // entry 3.
            const int v = code.at(i, j);
            if (v >= q) return text(records::ENTRY_NOT_BELOW_Q, i + 1, j + 1, q);
            if (v < 0) return text("row %d, entry %d: %d is no field element; entries are 0..q-1", i + 1, j + 1, v);
        }
    return "";
}

// Relies on refusal() having passed: sizes and entries are used as they come, and each entry is
// narrowed to a byte.
void to_record(const Code& code, records::CodeMatrix& rec) {
    records::quiet_field(code.q);
    rec = records::make_code_matrix(rec, code.rows, code.length, code.q);
    rec.k = code.rows;
    rec.num = 0;
    // The record counts rows and columns from 1, so entry (0, 0) of the code lands in a[1][1].
    for (int i = 0; i < code.rows; ++i)
        for (int j = 0; j < code.length; ++j) rec.a[i + 1][j + 1] = static_cast<uint8_t>(code.at(i, j));
    std::snprintf(rec.label, sizeof rec.label, "%s", code.label.c_str());
}

// The label stays empty, since rows carry none; apply() and read_all() set it afterwards.
Code from_rows(const linalg::Rows& rows) {
    Code c;
    c.q = rows.q;
    c.rows = rows.k;
    c.length = rows.n;
    c.entries.assign(rows.a.begin(), rows.a.end());
    return c;
}

linalg::Rows to_rows(const Code& code) {
    linalg::Rows r;
    r.q = code.q;
    r.k = code.rows;
    r.n = code.length;
    r.a.assign(code.entries.begin(), code.entries.end());
    return r;
}

MonomialMap from_linalg(const linalg::MonomialMap& m) {
    MonomialMap out;
    out.perm.assign(m.perm.begin(), m.perm.end());
    out.scale.assign(m.scale.begin(), m.scale.end());
    out.frobenius = m.frobenius;
    return out;
}

linalg::MonomialMap to_linalg(const MonomialMap& m) {
    linalg::MonomialMap out;
    out.perm.assign(m.perm.begin(), m.perm.end());
    out.scale.assign(m.scale.begin(), m.scale.end());
    out.frobenius = m.frobenius;
    return out;
}

}  // namespace detail

// The records are released by hand, and Parts cannot be copied, so no two objects free the same
// storage.
Workspace::Parts::~Parts() {
    rec = records::free_code_matrix(rec);
    echelon = records::free_code_matrix(echelon);
}

Workspace::Workspace() : parts_(std::make_unique<Parts>()) {
    // An internal fault of the engine ends the program with its line on
    // standard error, without waiting for an answer on standard input.
    records::set_fatal_batch(true);
}

// Defined here because deleting parts_ needs the complete type Parts.
Workspace::~Workspace() = default;

namespace {

// A map fits a code when it has a place, a non-zero scale and a field
// automorphism for the code's length and field.
std::string map_refusal(const MonomialMap& map, const Code& code) {
    const std::size_t n = static_cast<std::size_t>(code.length);
    if (map.perm.size() != n || map.scale.size() != n) return "the map does not have the code's length";
    // With n places, all in range and none taken twice, perm must be a permutation. For perm = {0,
    // 2, 2} the third place finds seen[2] set and is refused.
    std::vector<char> seen(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const int p = map.perm[i];
        if (p < 0 || static_cast<std::size_t>(p) >= n || seen[p]) return "the map's perm is no permutation";
        seen[p] = 1;
        if (map.scale[i] <= 0 || map.scale[i] >= code.q) return "the map's scales must be non-zero field elements";
    }
    const records::Field& f = records::quiet_field(code.q);
    // Over a prime field e = 1 and only 0 passes; over GF(9), 0 and 1 do.
    if (map.frobenius < 0 || map.frobenius >= linalg::field_degree(f))
        return "the map's frobenius must lie in 0..e-1 for q = p^e";
    return "";
}

}  // namespace

Code apply(const MonomialMap& map, const Code& code) {
    // The code is tested first and the || stops there if it fails, so map_refusal() never asks for
    // the tables of an unsupported field. A refusal gives an empty Code without a reason.
    if (!detail::refusal(code).empty() || !map_refusal(map, code).empty()) return Code{};
    const records::Field& f = records::quiet_field(code.q);
    Code out = detail::from_rows(linalg::apply_map(f, detail::to_linalg(map), detail::to_rows(code)));
    out.label = code.label;
    return out;
}

Result<bool> same_code(const Code& a, const Code& b) {
    Result<bool> r;
    r.error = detail::refusal(a);
    if (r.error.empty()) r.error = detail::refusal(b);
    if (!r.ok()) return r;
    // Different fields or lengths are an answer, false, and not an error. They also end the &&
    // before the row spaces are compared, which needs one field and one length for both.
    r.value = a.q == b.q && a.length == b.length &&
              linalg::same_row_space(records::quiet_field(a.q), detail::to_rows(a), detail::to_rows(b));
    return r;
}

namespace {

Result<std::vector<Code>> read_all(std::FILE* file, const char* path) {
    Result<std::vector<Code>> r;
    std::string refused;
    records::CodeReader in{file, path};
    // One record serves all codes of the file and is freed after the loop, on the failing path
    // too. The reader leaves its reason in `refused`.
    in.refusal = &refused;
    records::CodeMatrix rec;
    while (records::next_record(in)) {
        if (!records::read_code(in, rec)) {
            r.error = refused;
            // Codes read before the bad record are dropped, so an error never comes with a partial
            // list.
            r.value.clear();
            break;
        }
        Code c = detail::from_rows(invariants::code_rows(rec));
        // The label without the blanks around it (the reader keeps the
        // blank after q, and "  " for a record without a label).
        c.label = rec.label;
        const std::size_t from = c.label.find_first_not_of(" \t");
        // For "  C1 " the first non-blank is at 2 and the last at 3, which gives substr(2, 2) =
        // "C1". A label of blanks alone has no such position, and substr would throw on npos.
        c.label = from == std::string::npos ? "" : c.label.substr(from, c.label.find_last_not_of(" \t") - from + 1);
        r.value.push_back(std::move(c));
    }
    rec = records::free_code_matrix(rec);
    return r;
}

}  // namespace

Result<std::vector<Code>> read_codes(const std::string& text) {
    // An empty text is a valid input with no codes, so it returns an empty list and no error. The
    // stream is opened for reading only, so the cast does not lead to a write into the caller's
    // string.
    std::FILE* f = text.empty() ? nullptr : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (f == nullptr) {
        Result<std::vector<Code>> empty;
        if (!text.empty()) empty.error = "the text cannot be read";
        return empty;
    }
    Result<std::vector<Code>> r = read_all(f, "the text");
    std::fclose(f);
    return r;
}

Result<std::vector<Code>> read_code_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        Result<std::vector<Code>> r;
        r.error = errno == ENOENT ? "the input file " + path + " does not exist"
                                  : "the input file " + path + " cannot be read (" + std::strerror(errno) + ")";
        return r;
    }
    // A folder opens but cannot be read.
    struct stat st;
    // Asking the open stream, not the path, examines the very file that would be read.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        Result<std::vector<Code>> r;
        r.error = "the input file " + path + " cannot be read (" + std::strerror(EISDIR) + ")";
        return r;
    }
    Result<std::vector<Code>> r = read_all(f, path.c_str());
    std::fclose(f);
    return r;
}

}  // namespace equivalence
