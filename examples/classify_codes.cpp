// Classifies the codes of a code file with the library: prints for each
// code its class (the first code of the class) and the map onto it, and for
// each class the order of its automorphism group and the minimum distance.
//
//   classify_codes FILE [WORKERS]
#include <cstdio>
#include <cstdlib>

#include <equivalence/equivalence.h>

namespace {

void print_map(const equivalence::MonomialMap& m) {
    std::printf("  perm");
    for (int p : m.perm) std::printf(" %d", p);
    std::printf("  scale");
    for (int s : m.scale) std::printf(" %d", s);
    std::printf("  frobenius %d\n", m.frobenius);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: classify_codes FILE [WORKERS]\n");
        return 2;
    }
    const auto codes = equivalence::read_code_file(argv[1]);
    if (!codes.ok()) {
        std::fprintf(stderr, "classify_codes: %s\n", codes.error.c_str());
        return 1;
    }
    const int workers = argc > 2 ? std::atoi(argv[2]) : 2;
    const auto classes = equivalence::classify(codes.value, workers);
    if (!classes.ok()) {
        std::fprintf(stderr, "classify_codes: %s\n", classes.error.c_str());
        return 1;
    }
    const equivalence::Classification& c = classes.value;
    for (std::size_t i = 0; i < codes.value.size(); ++i) {
        const equivalence::Code& code = codes.value[i];
        if (c.class_of[i] == static_cast<int>(i)) {
            const auto group = equivalence::automorphism_group(code);
            const auto d = equivalence::min_distance(code);
            std::printf("code %zu \"%s\": new class, |Aut| = %s, d = %d\n", i + 1, code.label.c_str(),
                        group.value.order.c_str(), d.value);
        } else {
            std::printf("code %zu \"%s\": equivalent to code %d\n", i + 1, code.label.c_str(), c.class_of[i] + 1);
            print_map(c.to_class[i]);
        }
    }
    std::printf("%d classes\n", c.classes);
    return 0;
}
