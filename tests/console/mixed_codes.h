// Files of random codes over mixed fields with planted equivalent copies,
// for the end-to-end tests of runs whose output must not depend on how the
// work is spread (workers, ranks).
#pragma once

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "records/field_tables.h"

namespace mixedcodes {

struct CodeText {
    int q = 2;
    std::vector<std::vector<int>> rows;
};

// The record of `c` in the code-file format, with `label`.
inline std::string text_of(const CodeText& c, const std::string& label) {
    std::string s = "? " + std::to_string(c.rows.size()) + " " + std::to_string(c.rows[0].size()) + " " +
                    std::to_string(c.q) + " " + label + "\n";
    for (const auto& r : c.rows) {
        for (int x : r) s += c.q > 10 ? std::to_string(x) + "," : std::to_string(x);
        s += "\n";
    }
    return s;
}

// A systematic k x n generator matrix [I | R], R uniform over GF(q).
inline CodeText random_code(std::mt19937& g, int q, int k, int n) {
    CodeText c{q, std::vector<std::vector<int>>(static_cast<size_t>(k), std::vector<int>(static_cast<size_t>(n)))};
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < n; ++j)
            c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                j == i ? 1 : (j < k ? 0 : static_cast<int>(g() % static_cast<unsigned>(q)));
    return c;
}

// An equivalent code: columns permuted and multiplied by non-zero scalars,
// for a prime power now and then the Frobenius map x -> x^p on every entry,
// and the rows mixed (row i += row i+1).  Uses the program's field tables.
inline CodeText equivalent_copy(std::mt19937& g, const CodeText& c) {
    const records::Field& F = records::field(c.q);
    const size_t k = c.rows.size(), n = c.rows[0].size();
    std::vector<size_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), g);
    const int p = F.characteristic;
    const bool frobenius = p != c.q && g() % 2 == 0;
    CodeText d{c.q, std::vector<std::vector<int>>(k, std::vector<int>(n))};
    for (size_t j = 0; j < n; ++j) {
        const int s = 1 + static_cast<int>(g() % static_cast<unsigned>(c.q - 1));
        for (size_t i = 0; i < k; ++i) {
            int x = F.MULQ[c.rows[i][j]][s];
            if (frobenius) {
                int y = 1;
                for (int t = 0; t < p; ++t) y = F.MULQ[y][x];
                x = y;
            }
            d.rows[i][perm[j]] = x;
        }
    }
    for (size_t i = 0; i + 1 < k; ++i)
        for (size_t j = 0; j < n; ++j) d.rows[i][j] = F.ADDQ[d.rows[i][j]][d.rows[i + 1][j]];
    return d;
}

// `count` codes over the fields `fields` taken in turn, labelled c1, c2, ...;
// every third is an equivalent copy of an earlier code.
inline std::string mixed_file(unsigned seed, int count, const std::vector<int>& fields) {
    std::mt19937 g(seed);
    std::vector<CodeText> made;
    std::string s;
    for (int i = 0; i < count; ++i) {
        CodeText c;
        if (i % 3 == 2 && !made.empty()) {
            c = equivalent_copy(g, made[g() % made.size()]);
        } else {
            const int q = fields[static_cast<size_t>(i) % fields.size()];
            const int k = q <= 3 ? 3 + static_cast<int>(g() % 3) : 2 + static_cast<int>(g() % 2);
            c = random_code(g, q, k, k + 3 + static_cast<int>(g() % 4));
        }
        made.push_back(c);
        std::string label = "c";
        label += std::to_string(i + 1);
        s += text_of(c, label);
    }
    return s;
}

}  // namespace mixedcodes
