// Canonical forms, automorphism groups, equivalence maps and classes of the
// library, on the engine's pipeline with the coordinates as the columns of
// the 0/1 matrix.
#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <thread>

#include "invariants/code_maps.h"
#include "invariants/code_setup.h"
#include "library/code_records.h"
#include "library/form_hash.h"
#include "library/workspace_parts.h"
#include "records/fatal.h"
#include "records/field_tables.h"

namespace equivalence {

namespace {

// The setup of the library's codes: coordinates stay the columns, so that
// the group acts on them, with the rule of the generator runs.
constexpr invariants::CodeSetup LIBRARY_SETUP{1, true, invariants::GENERATORS_RULE};

// Takes a checked code through the pipeline in `ws`.
void canonise(const Code& code, Workspace::Parts& p) {
    // The order is fixed: begin_code sets up p.ctx from p.rec, and canonise_code then works on
    // that context. Callers read their results from p.ctx before the next code replaces it.
    detail::to_record(code, p.rec);
    invariants::begin_code(p.ctx, p.rec);
    invariants::canonise_code(p.ctx, LIBRARY_SETUP, p.engine);
}

// The sizes go in before the entries, so a 2 x 3 and a 3 x 2 form with the same six entries feed
// the hash different bytes. Equal hashes still do not prove equal forms.
std::string hash_text(const linalg::Rows& form) {
    detail::FormHash h;
    h.word(static_cast<uint64_t>(form.q));
    h.word(static_cast<uint64_t>(form.n));
    h.word(static_cast<uint64_t>(form.k));
    for (uint8_t x : form.a) h.byte(x);
    return h.text();
}

// Expects a code that detail::refusal has accepted. The result is handed back apart from p, so
// equivalent can call this twice on one workspace and then use both forms.
CanonicalForm form_of(const Code& code, Workspace::Parts& p) {
    canonise(code, p);
    const invariants::CodeForm f = invariants::code_form(p.ctx);
    CanonicalForm out;
    out.matrix = detail::from_rows(f.form);
    out.hash = hash_text(f.form);
    out.to_canonical = detail::from_linalg(f.to_form);
    return out;
}

// The map taking a onto b through their common canonical form, checked.
MonomialMap map_between(const Code& a, const CanonicalForm& fa, const Code& b, const CanonicalForm& fb) {
    // Follows a to the common form, then the inverse of b's map back to b. If fa sends coordinate
    // 0 to 2 and fb sends 1 to 2, the result sends 0 to 1.
    const records::Field& f = records::quiet_field(a.q);
    const linalg::MonomialMap m = linalg::compose(f, linalg::inverse(f, detail::to_linalg(fb.to_canonical)),
                                                  detail::to_linalg(fa.to_canonical));
    // Compares row spaces, not matrices, because one code has many generator matrices.
    const bool onto = linalg::same_row_space(f, linalg::apply_map(f, m, detail::to_rows(a)), detail::to_rows(b));
    FATAL_IF_TEXT(!onto, "equivalence map fails");
    return detail::from_linalg(m);
}

// Union-find over the coordinates. Joining i to its image under each generator is enough: products
// and inverses of generators never leave the sets so joined.
std::vector<std::vector<int>> coordinate_orbits(const std::vector<MonomialMap>& gens, int n) {
    std::vector<int> up(static_cast<std::size_t>(n));
    std::iota(up.begin(), up.end(), 0);
    auto root = [&up](int x) {
        while (up[x] != x) x = up[x] = up[up[x]];
        return x;
    };
    for (const MonomialMap& g : gens)
        for (int i = 0; i < n; ++i) {
            const int a = root(i), b = root(g.perm[i]);
            // The smaller root wins, so a root is the least coordinate of its orbit. With n = 4
            // and one generator swapping 0 and 2, up[2] becomes 0 and the orbits are {0,2}, {1},
            // {3}.
            if (a != b) up[std::max(a, b)] = std::min(a, b);
        }
    std::vector<std::vector<int>> orbits;
    std::vector<int> index(static_cast<std::size_t>(n), -1);
    // Scanning upwards lists the orbits by their least coordinate and keeps each one increasing.
    for (int i = 0; i < n; ++i) {
        const int r = root(i);
        if (index[r] < 0) {
            index[r] = static_cast<int>(orbits.size());
            orbits.emplace_back();
        }
        orbits[index[r]].push_back(i);
    }
    return orbits;
}

}  // namespace

Result<CanonicalForm> canonical_form(const Code& code, Workspace& ws) {
    Result<CanonicalForm> r;
    r.error = detail::refusal(code);
    if (r.ok()) r.value = form_of(code, ws.parts());
    return r;
}

Result<CanonicalForm> canonical_form(const Code& code) {
    Workspace ws;
    return canonical_form(code, ws);
}

Result<Group> automorphism_group(const Code& code, Workspace& ws) {
    Result<Group> r;
    r.error = detail::refusal(code);
    if (!r.ok()) return r;
    Workspace::Parts& p = ws.parts();
    canonise(code, p);
    r.value.order = p.ctx.canon.order_text;
    for (const linalg::MonomialMap& g : invariants::automorphism_maps(p.ctx))
        r.value.generators.push_back(detail::from_linalg(g));
    // Needs the generators already converted, since the orbits are computed from them; a
    // coordinate no generator moves forms an orbit of its own.
    r.value.orbits = coordinate_orbits(r.value.generators, code.length);
    return r;
}

Result<Group> automorphism_group(const Code& code) {
    Workspace ws;
    return automorphism_group(code, ws);
}

// Three outcomes: an error when a code is refused, no error and an empty optional when the codes
// are not equivalent, or the map from a onto b. A different q or length counts as not equivalent,
// not as an error.
Result<std::optional<MonomialMap>> equivalent(const Code& a, const Code& b, Workspace& ws) {
    Result<std::optional<MonomialMap>> r;
    r.error = detail::refusal(a);
    if (r.ok()) r.error = detail::refusal(b);
    if (!r.ok() || a.q != b.q || a.length != b.length) return r;
    const CanonicalForm fa = form_of(a, ws.parts());
    const CanonicalForm fb = form_of(b, ws.parts());
    if (fa.matrix.entries == fb.matrix.entries && fa.matrix.rows == fb.matrix.rows)
        r.value = map_between(a, fa, b, fb);
    return r;
}

Result<std::optional<MonomialMap>> equivalent(const Code& a, const Code& b) {
    Workspace ws;
    return equivalent(a, b, ws);
}

Result<Classification> classify(const std::vector<Code>& codes, int workers) {
    Result<Classification> r;
    const int count = static_cast<int>(codes.size());
    // Stops at the first refused code, and nothing is classified then. The message counts from 1,
    // so codes[0] is "code 1".
    for (int i = 0; i < count && r.ok(); ++i) {
        const std::string why = detail::refusal(codes[i]);
        if (!why.empty()) r.error = "code " + std::to_string(i + 1) + ": " + why;
    }
    if (!r.ok()) return r;

    // The canonical forms, by `workers` threads with a workspace each.
    std::vector<CanonicalForm> forms(static_cast<std::size_t>(count));
    // Each index is handed out once, so no two threads write the same element of forms, which is
    // sized beforehand and not resized while they run.
    std::atomic<int> next{0};
    auto work = [&]() {
        Workspace ws;
        for (int i = next++; i < count; i = next++) forms[i] = form_of(codes[i], ws.parts());
    };
    // The calling thread is one of them: 8 workers and 3 codes give 3 threads, 2 of them in the
    // pool. Zero or negative workers, or no codes, give 1.
    const int threads = std::max(1, std::min(workers, count));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    // Codes with equal forms are one class; the first of them names it.
    std::map<std::tuple<int, int, std::string>, std::vector<int>> seen;
    Classification& c = r.value;
    c.class_of.resize(static_cast<std::size_t>(count));
    c.to_class.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The hash only narrows the search; the entries are compared below, so forms that share a
        // hash by chance stay in separate classes.
        std::vector<int>& same = seen[{codes[i].q, codes[i].length, forms[i].hash}];
        int first = -1;
        for (int j : same)
            if (forms[j].matrix.entries == forms[i].matrix.entries && forms[j].matrix.rows == forms[i].matrix.rows) {
                first = j;
                break;
            }
        if (first < 0) {
            // Only the first code of a class enters the list, and its index is the class name.
            // Codes X, Y, X' with X' equivalent to X give class_of 0, 1, 0 and classes 2.
            same.push_back(i);
            first = i;
            ++c.classes;
        }
        c.class_of[i] = first;
        c.to_class[i] = map_between(codes[i], forms[i], codes[first], forms[first]);
    }
    return r;
}

}  // namespace equivalence
