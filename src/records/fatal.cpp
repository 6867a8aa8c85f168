#include "records/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace records {

namespace {
FatalHook fatal_hook = nullptr;
}  // namespace

void set_fatal_hook(FatalHook hook) { fatal_hook = hook; }

[[noreturn]] void fatal(const char* condition, const char* file, int line) {
    if (fatal_hook != nullptr) fatal_hook(condition);
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;

    if (FILE* f = std::fopen("ERRORq.txt", "w")) {
        std::fprintf(f, "morva file %s: line %d: assertion failed: (%s)\n", base, line, condition);
        std::fclose(f);
    }
    std::printf("ERROR");
    std::fflush(stdout);
    int answer = 0;
    if (std::scanf("%d", &answer) < 1) answer = 0;  // closed input ends the wait too
    std::exit(FATAL_EXIT_STATUS);
}

}  // namespace records
