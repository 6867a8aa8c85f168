// Two workspaces used side by side on two threads give the results one
// workspace gives alone: the engine keeps nothing outside the workspace it
// is handed (the field tables are read-only and each thread makes its own
// field current).
// GCC 12 warns falsely about the comparison of vectors of counts.
#pragma GCC diagnostic ignored "-Wstringop-overread"

#include "distance/workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "distance/front_ends.h"
#include "distance/weight_distribution.h"
#include "linalg/code_oracle.h"
#include "records/code_matrix.h"
#include "records/field_tables.h"

namespace {

struct Code {
    int q = 2;
    records::CodeMatrix m;
};

// Everything the entry operations leave for one code: the minimum distance,
// the rank and count of the generating codewords, the spectrum, packed and
// not, and the counted distribution by the direct and the dual route.
std::vector<uint64_t> facts(distance::Workspace& ws, const Code& c) {
    records::field(c.q);
    std::vector<uint64_t> out;
    records::CodeMatrix bytebasis;
    linalg::PackedBasis packedbasis;
    for (bool packed : {false, true}) {
        const distance::Options opt{packed && c.q <= 4, packed && c.q <= 4};
        const int d = distance::mindist(ws, c.m, opt);
        out.push_back(static_cast<uint64_t>(d));
        const records::CodeMatrix nofilter;
        const int rank = opt.packed ? distance::gencw_packed(ws, bytebasis, packedbasis, c.m, d, opt, nullptr)
                                    : distance::gencw(ws, bytebasis, packedbasis, c.m, d, nofilter, opt);
        out.push_back(static_cast<uint64_t>(rank));
        out.push_back(ws.lin.infsettv.ncw);
        distance::allcw(ws, c.m, opt);
        for (int w = 0; w <= c.m.n; ++w) out.push_back(ws.lin.infsettv.Aspec[w]);
    }
    // The counted distribution, by the direct route and, when the dual has
    // few words, by the dual route.
    for (distance::SpectrumRoute route : {distance::SpectrumRoute::direct, distance::SpectrumRoute::dual}) {
        if (route == distance::SpectrumRoute::dual) {
            double words = 1;
            for (int t = ws.spectrum.k; t < c.m.n; ++t) words *= c.q;
            if (words > 1e5) continue;
        }
        out.push_back(static_cast<uint64_t>(distance::weight_distribution(ws, c.m, route)));
        out.push_back(static_cast<uint64_t>(ws.spectrum.d));
        for (int w = 0; w <= c.m.n; ++w) {
            unsigned __int128 a = 0;
            out.push_back(distance::spectrum_count_u128(ws.spectrum, w, a) ? static_cast<uint64_t>(a) : ~uint64_t{0});
        }
    }
    bytebasis = records::free_code_matrix(bytebasis);
    linalg::free_packed_basis(packedbasis);
    return out;
}

std::vector<std::vector<uint64_t>> all_facts(distance::Workspace& ws, const std::vector<Code>& codes, bool reversed) {
    std::vector<std::vector<uint64_t>> out(codes.size());
    for (size_t t = 0; t < codes.size(); ++t) {
        const size_t i = reversed ? codes.size() - 1 - t : t;
        out[i] = facts(ws, codes[i]);
    }
    return out;
}

TEST(Workspaces, TwoThreadsGiveTheResultsOfOne) {
    std::mt19937 gen(5150);
    std::vector<Code> codes;
    for (int q : {2, 3, 4, 5, 7, 8, 9, 16}) {
        oracle::use_field(q);
        for (int trial = 0; trial < 3; ++trial) {
            const int k = 2 + static_cast<int>(gen() % (q <= 4 ? 6 : 3));
            const int n = k + 2 + static_cast<int>(gen() % (q <= 4 ? 70 : 12));
            codes.push_back(Code{q, oracle::matrix(q, oracle::random_rows(gen, q, k, n, trial == 2))});
        }
    }
    distance::Workspace alone;
    const auto expect = all_facts(alone, codes, false);

    std::vector<std::vector<uint64_t>> first, second;
    std::thread a([&] {
        distance::Workspace ws;
        first = all_facts(ws, codes, false);
    });
    std::thread b([&] {
        distance::Workspace ws;
        second = all_facts(ws, codes, true);
    });
    a.join();
    b.join();
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(first[i], expect[i]) << "code " << i << " q=" << codes[i].q;
        EXPECT_EQ(second[i], expect[i]) << "code " << i << " q=" << codes[i].q;
    }
    for (Code& c : codes) c.m = records::free_code_matrix(c.m);
}

// The packed and class options concern GF(2), GF(3), GF(4) only: for a
// larger field the runs are those without them.
TEST(Workspaces, PackedOptionsAboveGf4ChangeNothing) {
    std::mt19937 gen(77);
    for (int q : {5, 8, 9}) {
        oracle::use_field(q);
        records::CodeMatrix m = oracle::matrix(q, oracle::random_rows(gen, q, 3, 9, false));
        for (bool packed : {false, true}) {
            const distance::Options opt{packed, packed};
            distance::Workspace ws;
            records::CodeMatrix bytebasis;
            linalg::PackedBasis packedbasis;
            const records::CodeMatrix nofilter;
            const int d = distance::mindist(ws, m, opt);
            EXPECT_EQ(d, oracle::min_distance(q, oracle::rows_of(m, 3), 9)) << "q=" << q << " packed=" << packed;
            EXPECT_EQ(distance::gencw(ws, bytebasis, packedbasis, m, d, nofilter, opt), 3);
            EXPECT_EQ(ws.lin.store.cwstorew.mem, 0) << "no packed store above GF(4)";
            distance::allcw(ws, m, opt);
            EXPECT_EQ(ws.lin.infsettv.ncw, static_cast<uint64_t>((q * q * q - 1) / (q - 1)));
            bytebasis = records::free_code_matrix(bytebasis);
            linalg::free_packed_basis(packedbasis);
        }
        m = records::free_code_matrix(m);
    }
}

}  // namespace
