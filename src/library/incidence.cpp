// Canonical labellings of 0/1 matrices given by their 1-entries: the
// canonical form's search on the lists (canon::canonise_lists), its results
// numbered from 0.
#include <algorithm>
#include <string>

#include "canon/search.h"
#include "canon/sparse_matrix.h"
#include "library/form_hash.h"
#include "library/workspace_parts.h"

namespace equivalence {

namespace {

// Why m is refused, or nothing.
std::string refusal(const IncidenceMatrix& m) {
    if (m.columns < 0) return "a matrix cannot have " + std::to_string(m.columns) + " columns";
    // An empty colour list means the columns are uncoloured; otherwise there must be one colour
    // per column.
    if (!m.colours.empty() && m.colours.size() != static_cast<std::size_t>(m.columns))
        return "there are " + std::to_string(m.colours.size()) + " colours for " + std::to_string(m.columns) +
               " columns";
    // Keeps the row count within the int that canonical_labelling casts it to.
    if (m.ones.size() > static_cast<std::size_t>(INT32_MAX - 8)) return "a matrix cannot have so many rows";
    std::size_t total = 0;
    for (std::size_t r = 0; r < m.ones.size(); ++r) {
        for (int c : m.ones[r])
            if (c < 0 || c >= m.columns)
                return "row " + std::to_string(r) + " has a 1 in column " + std::to_string(c) + ", outside 0.." +
                       std::to_string(m.columns - 1);
        total += m.ones[r].size();
    }
    if (total > static_cast<std::size_t>(INT32_MAX - 8)) return "a matrix cannot have so many 1-entries";
    return {};
}

// Each row's length precedes its entries, so the rows {0,1},{2} and {0},{1,2} feed the hash
// different bytes.
std::string hash_text(const IncidenceMatrix& m) {
    detail::FormHash h;
    h.word(static_cast<uint64_t>(m.columns));
    h.word(m.ones.size());
    for (const auto& row : m.ones) {
        h.word(row.size());
        for (int c : row) h.word(static_cast<uint64_t>(c));
    }
    // Going through uint32_t keeps a negative colour from being sign-extended: -1 is hashed as
    // 4294967295.
    for (int c : m.colours) h.word(static_cast<uint64_t>(static_cast<uint32_t>(c)));
    return h.text();
}

}  // namespace

Result<Labelling> canonical_labelling(const IncidenceMatrix& m, Workspace& ws) {
    Result<Labelling> r;
    r.error = refusal(m);
    if (!r.ok()) return r;
    Workspace::Parts& p = ws.parts();
    const int n = m.columns;
    const int rows = static_cast<int>(m.ones.size());
    // The lists, 1-based, each increasing without repeats.
    canon::SparseMatrix& a = p.lists;
    canon::assign_rows(a, n, m.ones, 1);
    std::vector<int32_t> colours;
    if (!m.colours.empty()) {
        // The search numbers columns from 1, so entry 0 stays unused.
        colours.assign(static_cast<std::size_t>(n) + 1, 0);
        for (int c = 0; c < n; ++c) colours[c + 1] = m.colours[c];
    }
    const canon::CanonResult cr = canon::canonise_lists(p.engine.canon, a, colours.empty() ? nullptr : colours.data());

    Labelling& l = r.value;
    l.column_order.resize(static_cast<std::size_t>(n));
    l.row_order.resize(static_cast<std::size_t>(rows));
    std::vector<int> pos(static_cast<std::size_t>(n));
    // column_order gives the input column at each new position and pos is its inverse. If colorder
    // holds 3, 1, 2 at positions 1 to 3, column_order is {2,0,1} and pos is {1,2,0}.
    for (int j = 0; j < n; ++j) {
        l.column_order[j] = cr.colorder[j + 1] - 1;
        pos[l.column_order[j]] = j;
    }
    for (int i = 0; i < rows; ++i) l.row_order[i] = cr.roworder[i + 1] - 1;
    l.matrix.columns = n;
    l.matrix.ones.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const int row = l.row_order[i];
        std::vector<int>& out = l.matrix.ones[i];
        // Reads the lists in a, not m.ones, because repeated entries are gone there. Rows are
        // indexed from 0 in rowstart, while the columns in cols count from 1.
        for (int32_t k = a.rowstart[row]; k < a.rowstart[row + 1]; ++k) out.push_back(pos[a.cols[k] - 1]);
        // Renumbering can break the increasing order: with pos = {1,2,0}, row {0,2} becomes {1,0}.
        // Sorting makes equal matrices equal as lists, and so equal in hash.
        std::sort(out.begin(), out.end());
    }
    if (!m.colours.empty()) {
        l.matrix.colours.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) l.matrix.colours[j] = m.colours[l.column_order[j]];
    }
    // Must follow the colours, which are part of what is hashed.
    l.hash = hash_text(l.matrix);
    l.order = cr.order_text;
    // Generators are numbered from 1 in cr. Both parts of one generator are appended together, so
    // equal indices in column_generators and row_generators belong to the same automorphism.
    for (int32_t g = 1; g <= cr.ngen; ++g) {
        std::vector<int>& cg = l.column_generators.emplace_back(static_cast<std::size_t>(n));
        std::vector<int>& rg = l.row_generators.emplace_back(static_cast<std::size_t>(rows));
        for (int c = 0; c < n; ++c) cg[c] = cr.gencol[g][c + 1] - 1;
        for (int i = 0; i < rows; ++i) rg[i] = cr.genrow[g][i + 1] - 1;
    }
    for (int32_t i = 1; i <= cr.orbits->ncell; ++i) {
        // Cell i takes size[i] consecutive elements of elem from start[i] on, numbered from 1.
        const int32_t* e = cr.orbits->elem + cr.orbits->start[i];
        std::vector<int>& o = l.orbits.emplace_back();
        for (int32_t k = 0; k < cr.orbits->size[i]; ++k) o.push_back(e[k] - 1);
        std::sort(o.begin(), o.end());
    }
    // Works only after each orbit is sorted, since vectors compare by their first entries: {1,3},
    // {0,2} becomes {0,2}, {1,3}.
    std::sort(l.orbits.begin(), l.orbits.end());
    return r;
}

Result<Labelling> canonical_labelling(const IncidenceMatrix& m) {
    Workspace ws;
    return canonical_labelling(m, ws);
}

}  // namespace equivalence
