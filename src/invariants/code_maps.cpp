#include "invariants/code_maps.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "records/fatal.h"
#include "records/field_tables.h"

namespace invariants {

namespace {

bool is_prime(int32_t q) {
    for (int32_t d = 2; d * d <= q; ++d)
        if (q % d == 0) return false;
    return true;
}

// Where the coordinates sit in the 0/1 matrix: as its rows (ctx.transposed)
// or its columns, each owning a run of `width` consecutive ones.  Rows come
// in runs of q-1 (1 for q = 2); columns in runs of 2(q-1) when the
// coordinates stay the columns or q is a prime of 5 or more (the gadget
// builds), of q-1 otherwise (1 for q = 2) and in the projection's graph.
struct Runs {
    bool rows;
    int32_t width;
};
Runs coordinate_runs(const CodeContext& ctx) {
    const int32_t q = ctx.code->q;
    if (ctx.family == FAMILY_PROJECTION) return {false, q - 1};
    if (q == 2) return {ctx.transposed != 0, 1};
    if (ctx.transposed != 0) return {true, q - 1};
    return {false, ctx.realmode == 1 || (q >= 5 && is_prime(q)) ? 2 * (q - 1) : q - 1};
}

// The canonical place of every coordinate: coordinates in the order in
// which the canonical labelling first reaches their runs.
std::vector<int32_t> canonical_places(const CodeContext& ctx) {
    const canon::CanonResult& r = ctx.canon;
    const int32_t n = ctx.code->n;
    const Runs runs = coordinate_runs(ctx);
    const int32_t w = runs.width;
    const int32_t count = runs.rows ? r.m : r.n;
    const int32_t* labelling = runs.rows ? r.roworder : r.colorder;
    std::vector<int32_t> first(static_cast<std::size_t>(n), INT_MAX);
    for (int32_t pos = 1; pos <= count; ++pos) {
        const int32_t c = labelling[pos];
        if (c >= 1 && c <= n * w) first[(c - 1) / w] = std::min(first[(c - 1) / w], pos);
    }
    std::vector<int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return first[a] < first[b]; });
    std::vector<int32_t> place(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) place[order[i]] = i;
    return place;
}

// The coordinate map of an automorphism of the 0/1 matrix: where the first
// row or column of each coordinate's run goes.
linalg::MonomialMap coordinate_image(const CodeContext& ctx, int32_t g) {
    const Runs runs = coordinate_runs(ctx);
    const int32_t* image = runs.rows ? ctx.canon.genrow[g] : ctx.canon.gencol[g];
    const int32_t n = ctx.code->n, w = runs.width;
    linalg::MonomialMap m = linalg::identity_map(n);
    for (int32_t i = 0; i < n; ++i) m.perm[i] = (image[i * w + 1] - 1) / w;
    return m;
}

bool is_identity(const linalg::MonomialMap& m) {
    for (std::size_t i = 0; i < m.perm.size(); ++i)
        if (m.perm[i] != static_cast<int32_t>(i) || m.scale[i] != 1) return false;
    return m.frobenius == 0;
}

}  // namespace

linalg::Rows code_rows(const records::CodeMatrix& code) {
    linalg::Rows r;
    r.q = code.q;
    r.k = code.m;
    r.n = code.n;
    r.a.resize(static_cast<std::size_t>(code.m) * static_cast<std::size_t>(code.n));
    for (int32_t i = 0; i < code.m; ++i)
        for (int32_t j = 0; j < code.n; ++j) r.a[static_cast<std::size_t>(i) * code.n + j] = code.a[i + 1][j + 1];
    return r;
}

CodeForm code_form(const CodeContext& ctx) {
    const records::Field& f = records::quiet_field(ctx.code->q);
    const linalg::Rows code = code_rows(*ctx.code);
    linalg::MonomialMap place = linalg::identity_map(code.n);
    place.perm = canonical_places(ctx);
    CodeForm out;
    out.diagonal = linalg::diagonal_form(f, linalg::apply_map(f, place, code));
    out.form = out.diagonal.form;
    out.to_form = linalg::compose(f, out.diagonal.to_form, place);
    FATAL_IF_TEXT(!linalg::same_row_space(f, linalg::apply_map(f, out.to_form, code), out.form),
                  "canonical map fails");
    return out;
}

std::vector<linalg::MonomialMap> automorphism_maps(const CodeContext& ctx) {
    const records::CodeMatrix& rec = *ctx.code;
    const int32_t n = rec.n, q = rec.q;
    const records::Field& f = records::quiet_field(q);
    const linalg::Rows code = code_rows(rec);
    // The code's own form in its own coordinate order; its classes of
    // coordinates that scale together are those of the canonical order.
    const linalg::DiagonalForm own = linalg::diagonal_form(f, code);
    const linalg::MonomialMap back = linalg::inverse(f, own.to_form);
    std::vector<linalg::MonomialMap> gens;
    auto keep = [&](const linalg::MonomialMap& m) {
        FATAL_IF_TEXT(!linalg::same_row_space(f, linalg::apply_map(f, m, code), code), "automorphism map fails");
        if (!is_identity(m) && std::find(gens.begin(), gens.end(), m) == gens.end()) gens.push_back(m);
    };

    // Each automorphism of the 0/1 matrix moves the coordinates as some
    // automorphism of the code does; the scalings and field automorphism
    // that complete it follow from the forms of the code and of its moved
    // copy, which agree.
    const canon::CanonResult& r = ctx.canon;
    for (int32_t g = 1; g <= r.ngen; ++g) {
        const linalg::MonomialMap move = coordinate_image(ctx, g);
        const linalg::DiagonalForm moved = linalg::diagonal_form(f, linalg::apply_map(f, move, code));
        FATAL_IF_TEXT(moved.form != own.form, "automorphism map fails");
        keep(linalg::compose(f, back, linalg::compose(f, moved.to_form, move)));
    }
    // The scalings that fix the code: a primitive element on one class.
    if (q > 2) {
        int32_t primitive = 1;
        for (int32_t a = 1; a < q; ++a)
            if (f.LOGQ[a] == 2) primitive = a;
        for (int32_t b = 0; b < own.blocks; ++b) {
            linalg::MonomialMap m = linalg::identity_map(n);
            for (int32_t j = 0; j < n; ++j)
                if (own.block[j] == b) m.scale[j] = primitive;
            keep(m);
        }
    }
    // The least power of the field automorphism that fixes the form, with
    // the scalings it needs.
    const int32_t e = linalg::field_degree(f);
    for (int32_t t = 1; t < e; ++t) {
        linalg::Rows image = own.form;
        for (uint8_t& x : image.a) x = static_cast<uint8_t>(linalg::frobenius_power(f, x, t));
        if (image != own.form) continue;
        linalg::MonomialMap field_map = linalg::identity_map(n);
        field_map.frobenius = t;
        keep(linalg::compose(f, back, linalg::compose(f, field_map, own.to_form)));
        break;
    }
    return gens;
}

}  // namespace invariants
