// Fuzz target for the code-file reader.  Every input is read as a code file:
// the stream is scanned for "?" and each record is read with read_code.  A
// record the reader refuses ends through the fatal check, which the harness
// turns into a normal end of the input (the hook leaves by longjmp).  Every
// record read successfully is written again with the writers and must read
// back to the same matrix.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/code_file.h"
#include "records/code_matrix.h"
#include "records/fatal.h"
#include "records/global_tables.h"

namespace {

std::jmp_buf on_fatal_jump;
records::CodeMatrix rec;
records::CodeMatrix again;

void leave_input(const char*) { std::longjmp(on_fatal_jump, 1); }

bool same_matrix(const records::CodeMatrix& a, const records::CodeMatrix& b) {
    if (a.m != b.m || a.n != b.n || a.q != b.q || a.k != b.k) return false;
    for (int32_t i = 1; i <= a.m; ++i)
        if (std::memcmp(&a.a[i][1], &b.a[i][1], static_cast<std::size_t>(a.n)) != 0) return false;
    return true;
}

// Writes `rec` with one of the writers and reads it back into `again`.
void check_round_trip(int which) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return;
    switch (which % 3) {
        case 0: records::write_code(out, rec, rec.m, 1); break;
        case 1: records::write_code_aut(out, rec, rec.m, 2, 123); break;
        default: records::write_code_labelled(out, rec); break;
    }
    std::fclose(out);
    std::FILE* in = fmemopen(text, size, "r");
    if (in == nullptr) std::abort();
    records::CodeReader reader{in, "written record"};
    if (!records::next_record(reader)) std::abort();
    records::read_code(reader, again);
    if (!same_matrix(rec, again)) std::abort();
    std::fclose(in);
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Building a prime-power field prints its powers; keep the console quiet.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    records::set_fatal_hook(leave_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (f == nullptr) return 0;
    // Streams opened below the jump point are closed by their owners before
    // any check can fire in them, except the re-read of a written record,
    // which the writers make well-formed.
    volatile int records_read = 0;
    records::CodeReader reader{f, "fuzz input"};
    if (setjmp(on_fatal_jump) == 0) {
        while (records::next_record(reader)) {
            records::read_code(reader, rec);
            check_round_trip(records_read);
            records_read = records_read + 1;
        }
    }
    std::fclose(f);
    return 0;
}
