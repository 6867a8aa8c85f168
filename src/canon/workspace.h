// The canoniser: the workspace of the canonical-form search and everything
// the search keeps from one step to the next, one object per worker.  Every
// function of the canonical form takes it as its first argument; nothing of
// the search lives outside it, so that two canonisers never share a byte
// and a caller owns exactly as many as it runs searches at once.
//
// The arrays of the workspace are allocated once and kept for later
// canonisations.  They are sized by four capacities (search levels, stored
// generators, columns, rows) and only ever grow; growing releases
// everything and allocates anew, since an overflowing search is started
// again from scratch.  What is sized by levels or generators times columns
// (a level's partitions and candidates, a generator's maps) gets its memory
// only when a search first reaches the level or stores the generator, and
// the leaf matrices only when a search compares leaves: a matrix takes
// memory about linear in its size, however many levels its capacities
// allow.
//
// Arrays hold signed 32-bit integers indexed from 1 with one spare entry:
// an array of capacity c has entries 0..c.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "canon/partition.h"
#include "canon/sparse_matrix.h"
#include "records/code_matrix.h"

namespace canon {

// An array with a length; entries 1..len.
struct IntList {
    int32_t* elem = nullptr;
    int32_t len = 0;
};

// Invariant sequence of a path: node invariant and refinement hash per level.
struct InvSeq {
    int32_t* node = nullptr;
    int32_t* hash = nullptr;
    int32_t len = 0;
};

// The course of a search that runs with room for any path: the number of
// the event (descents and stored generators, counted together from 1) at
// which each level was first reached and at which each generator was stored.
// From it follows where a search with smaller capacities would have stopped
// (search.cpp).
struct Trace {
    std::vector<uint64_t> level_at;  // level_at[v]: first event at level v; 0: never
    std::vector<uint64_t> gen_at;    // gen_at[k]: event storing generator k; 0: never
    uint64_t events = 0;
};

// The results of a search, kept across a reallocation of the workspace
// (search.cpp).
struct KeptResults {
    std::vector<int32_t> col, row, rowstart, rowsize, gens, factors, orbelem, orbstart, orbsize, orbof, orbrep;
    int32_t rowcells = 0, orbcells = 0;
};

// One piece of a matrix that falls apart (decompose.cpp): a connected set of
// rows and merged columns (twin classes).
struct Piece {
    int32_t ncol = 0, nrow = 0;    // merged columns and rows
    int32_t col0 = 0, row0 = 0;    // pcols[col0..col0+ncol): its classes, prows[row0..row0+nrow): its rows
    int32_t key0 = 0, keylen = 0;  // keys[key0..key0+keylen): what decides isomorphism (decompose.cpp)
    int64_t keywords = 0;          // the key's length as words of the canonical matrix
    int32_t gen0 = 0, ngen = 0;    // its generators, gens[gen0 + g * (ncol + nrow) ..], g < ngen
    int32_t fac0 = 0, nfac = 0;    // its group order factors, facs[fac0..fac0+nfac)
    uint32_t hash = 0;             // the search's hash of its canonical form
};

// Scratch of the canonisation by twins and pieces (decompose.cpp), only
// ever grown.
struct PartsScratch {
    std::vector<int32_t> order;                       // columns sorted by colour and entries
    std::vector<int32_t> cls;                         // cls[c]: twin class of column c, 0-based
    std::vector<int32_t> mstart;                      // members of class k: members[mstart[k] .. mstart[k+1])
    std::vector<int32_t> members;                     // increasing within a class
    std::vector<std::pair<uint64_t, int32_t>> keyed;  // (hash of colour and entries, column)
    std::vector<uint64_t> seenrows, seencols;         // rows and columns the walk has reached
    std::vector<int32_t> rowpiece, colpiece;          // piece of every row and column
    std::vector<int32_t> walk;                        // the walk's queue: rows r > 0, columns -c
    std::vector<int32_t> parent;                      // union-find over the columns (orbits)
    std::vector<int32_t> pieceof;                     // piece of every row (0..m-1) and class (m..m+nk-1)
    std::vector<int32_t> pstart;                      // nodes of piece p: nodes[pstart[p] .. pstart[p+1])
    std::vector<int32_t> nodes;
    std::vector<int32_t> local;  // scratch: next free place of each piece, orbit of each column
    std::vector<int32_t> classpos;  // 1 + the position of a class in the piece being copied, else 0
    std::vector<int32_t> pcols, prows, gens, facs, keys;
    std::vector<Piece> pieces;
    std::vector<int32_t> sorted;   // pieces in canonical order
    std::vector<int32_t> colours;  // piece colours for the search, 1-based
    std::vector<int64_t> pairs;    // (colour, twins) of a piece's classes
    std::vector<int64_t> ranks;    // the distinct pairs, increasing
    std::vector<int32_t> allfacs;
    records::CodeMatrix piecemat;  // the matrix of one piece, handed to the search
    SparseMatrix piecelists;       // the same for a matrix given as lists
};

// The rules of the search (Canoniser::rules).
inline constexpr int32_t SEARCH_RULES_HASH = 0;
inline constexpr int32_t SEARCH_RULES_TRACE = 1;

// The course of the refinements along a path (under SEARCH_RULES_TRACE):
// after every split by one splitter a refinement notes the number of cells
// and a running sum over the pieces made so far.  The notes of the
// refinement after the individualisation at level l are notes[at[l] ..
// at[l + 1]).
struct PathTrace {
    std::vector<uint64_t> notes;
    std::vector<int32_t> at;  // [1..len + 1]
    int32_t len = 0;          // levels noted
};

// A refinement under comparison: its notes go to `out` at `level`; `cmp`
// compares them with the best path's best[0..bestlen) (0 while equal, then
// -1 or +1) and `same` says whether they are still the first path's
// first[0..firstlen).  The refinement stops once cmp < 0 and same = 0: the
// node can lead neither to a better leaf nor to an automorphism.
struct TraceCheck {
    bool on = false;
    PathTrace* out = nullptr;
    int32_t level = 0;
    const uint64_t* best = nullptr;
    int32_t bestlen = 0;
    const uint64_t* first = nullptr;
    int32_t firstlen = 0;
    int32_t cmp = 0;
    int32_t same = 0;
    int32_t len = 0;  // notes made
};

// A value of the root's vertex invariant: degree, triangles and cliques of
// four in a cell's graph, then the sizes of the spheres around the element
// (vertex_invariant.cpp).
inline constexpr int CLIQUE_BALL_DEPTH = 10;
using CliqueValue = std::array<int64_t, 3 + CLIQUE_BALL_DEPTH>;

// The scratch of the root's vertex invariant (vertex_invariant.h): bit sets
// of a cell's elements, its graph, the counts of the pairs' meetings, and
// the values and new cells of the cell it splits.  Kept for the next
// search; it only grows.
struct CliqueWork {
    std::vector<uint64_t> bits, graph, common;
    std::vector<int64_t> pairs;
    std::vector<int32_t> local, meets, reached;  // a cell's positions by element; meetings of one element
    std::vector<int32_t> around;                 // an element's neighbours
    std::vector<int64_t> words;                  // the words of an element's row that hold neighbours,
    std::vector<int32_t> first;                  // and the place of the first neighbour in each
    std::vector<CliqueValue> values;               // of the cell being valued
    std::vector<std::array<int64_t, 3>> queue;     // the cells in the order they are valued (cost, side, cell)
    std::vector<std::pair<CliqueValue, int32_t>> order;
    std::vector<int32_t> seenhere, seenthere, frontier, further;  // the spheres' walk
    std::vector<int32_t> start, size;
};

// Leaves of the search kept to be met again (search.cpp): leaves that were
// neither equal to the first or the best leaf nor made the best one.  A
// later leaf equal to one of them is an automorphism, as one equal to the
// first or the best leaf is.  Slot k holds a leaf's columns and rows in
// order, its path and, for 0/1 matrices, its built rows; the slots are
// reused in turn.
struct LeafStore {
    int32_t slots = 0, count = 0, next = 0;
    int32_t met = 0;        // leaves of this search equal to a kept one
    std::size_t words = 0;  // built rows of a leaf
    std::vector<int32_t> cols, rows, paths, pathlen;
    std::vector<uint64_t> bufs;
};

struct Canoniser {
    Canoniser() = default;
    Canoniser(const Canoniser&) = delete;
    Canoniser& operator=(const Canoniser&) = delete;
    ~Canoniser();

    // The matrix under canonisation: set from the argument of canonise (or,
    // for a piece, of the inner search) for the time of the search, and left
    // pointing at it afterwards for the row labelling of the reports.
    const records::CodeMatrix* mat = nullptr;
    // Or the matrix as its 1-entries (canonise_lists), then mat is null.
    // Either way ncol and nrow are its columns and rows.  A search on lists
    // reads the matrix only through the adjacency lists below, and the
    // workspace holds no packed copies (packroom = 0): those take m n / 32
    // bytes, which a matrix of a million rows and columns does not have.
    const SparseMatrix* lists = nullptr;
    int32_t ncol = 0;
    int32_t nrow = 0;
    int32_t packroom = 0;  // 1 when the workspace holds the packed copies

    // Settings the tests and benchmarks pin (all give the same results).
    // leaf_rows: how a 0/1 matrix's leaves are compared: 0 chosen by the
    // matrix's density, 1 always as bit rows, 2 as lists of positions
    // whenever they fit.  refine_path: how a split counts the entries of
    // each element in the splitter: 0 the cheaper way by an estimate, 1
    // always by reading every element of the cells to split, 2 always from
    // the splitter's own entries.  firstlevreq, firstgenreq: the level and
    // generator requests of the first allocation (set_first_request).
    int32_t leaf_rows = 0;
    int32_t refine_path = 0;
    // rules: the rules of the search that decide which leaf is canonical.
    // SEARCH_RULES_TRACE (the forms this version writes): nodes are ordered
    // by the course of their refinements note by note (PathTrace), so that
    // a refinement stops at its first note below the best path's, and a
    // node branches on its first cell of two columns, if any, else on the
    // cell joined in part to the most row cells (choose_target, refine.h).
    // SEARCH_RULES_HASH (the forms of the versions up to December 2026,
    // kept for the benchmarks and as a second search the tests compare
    // with): two nodes whose refinements differ are ordered by a hash of
    // the whole refinement, and a node branches on its first largest cell.
    // The two give different canonical forms; each is invariant, and both
    // find the same groups.
    int32_t rules = SEARCH_RULES_TRACE;
    // clique_invariant: 1 when the root's cells that refinement leaves large
    // are split by the cliques of their graphs (vertex_invariant.h; part of
    // SEARCH_RULES_TRACE's forms), 0 to leave them, for the benchmarks'
    // comparison of the two.
    int32_t clique_invariant = 1;
    // keep_leaves: 1 when the search keeps leaves to meet again (LeafStore,
    // search.cpp), 0 to compare leaves with the first and the best only.
    // Either way the same forms and groups; the store only prunes.
    int32_t keep_leaves = 1;
    // dives: how many paths the search follows from a node below a
    // candidate of the top level, in search of an automorphism, before it
    // searches the node's subtree in order (search.cpp); 0 for none.  The
    // same forms and groups either way (the generators may differ).
    int32_t dives = 1;
    // keep_pruners: 1 when automorphisms that merge no orbits are kept to
    // prune (the pruners below) and the candidates of a node are filtered
    // again after every automorphism found below it; 0 to drop them and
    // filter once, to compare.  The same forms and groups either way.
    int32_t keep_pruners = 1;
    // first_only_limit: below a candidate of the top level, the search
    // leaves the nodes that match the first path but lie below the best one
    // once the candidate's subtree has made more children than the top
    // level's cell has columns divided by this, if the best path begins
    // with the first path's columns down to the top level (search.cpp says
    // why that loses nothing); 0 follows them all, to compare.  The same
    // forms and groups either way.
    int32_t first_only_limit = 4;
    int32_t firstlevreq = 30;
    int32_t firstgenreq = 30;

    // State of the search (search.cpp).
    uint64_t autord = 1;
    int32_t nautfac = 0;
    uint32_t canhash = 0;
    int32_t canstatus = 0;   // CANON_COMPLETE, CANON_LEVELS_FULL or CANON_GENERATORS_FULL (search.h)
    int32_t canrun = 0;      // 1 while a search runs, 0 once an overflow stopped it
    int32_t cmpnow = 0;      // comparison of the current path with the best leaf (-1, 0, +1)
    int32_t eqfirstnow = 0;  // 1 while the current path matches the first leaf
    int32_t dive_hits = 0;   // automorphisms the dives of the last search found
    int32_t first_only_left = 0;  // nodes the last search left by first_only_limit
    int64_t made = 0;             // children made by the search so far
    int64_t made_at_top = 0;      // ... when it took the top level's current candidate

    // Capacities and state.
    int32_t levcap = 0;   // per-level arrays have entries 0..levcap
    int32_t gencap = 0;   // generator tables have entries 0..gencap
    int32_t colcap = 0;   // greater than mat->n
    int32_t rowcap = 0;   // greater than mat->m
    int32_t wsalloc = 0;  // 1 when allocated

    // Search state per level.  The partitions and candidates of level l
    // (and firstcolat[l], firstrowat[l]) exist once reach_level(ws, l) has
    // run; levblock[l] holds them.
    Partition* colpart = nullptr;  // [0..levcap]
    Partition* rowpart = nullptr;  // [0..levcap]
    IntList* cand = nullptr;       // [0..levcap], capacity colcap
    void** levblock = nullptr;     // [0..levcap]
    int32_t levready = -1;         // levels 0..levready have their storage
    IntList path, firstpath, bestpath;
    int32_t* tried = nullptr;
    int32_t* unfiltered = nullptr;  // 1: the node's candidates await the stabiliser filter (again)
    int32_t* cmpbest = nullptr;
    int32_t* eqbest = nullptr;
    int32_t* eqfirst = nullptr;
    InvSeq curinv, bestinv, firstinv;
    int32_t* autfac = nullptr;  // [1..nautfac], capacity faccap (at least levcap)
    int32_t faccap = 0;
    void* facblock = nullptr;

    // Leaves kept.
    Partition bestcol, bestrow, firstcol, firstrow;
    // The nodes of the first path, level by level ([0..levcap]), and the marks
    // of the automorphisms guessed from them (search.cpp).
    Partition* firstcolat = nullptr;
    Partition* firstrowat = nullptr;
    int32_t* guessmark = nullptr;  // capacity colcap + rowcap, kept at zero

    // Generators and orbits.  gencol[g] and genrow[g] exist once
    // reach_generator(ws, g) has run (g = 0, the scratch, always).
    int32_t** gencol = nullptr;  // [0..gencap], capacity colcap each
    int32_t** genrow = nullptr;  // [0..gencap], capacity rowcap each
    void** genblock = nullptr;   // [0..gencap]
    int32_t genready = -1;       // generators 0..genready have their storage
    int32_t* colmap = nullptr;
    int32_t* rowmap = nullptr;
    Partition orbits, orbitsnew;
    int32_t* orbitof = nullptr;
    int32_t* orbitrep = nullptr;
    int32_t* stabrep = nullptr;
    int32_t* unseen = nullptr;
    int32_t* queue = nullptr;
    IntList candtmp;
    // Automorphisms found that merged no orbits (keep_pruners): not
    // generators, but the last pruner_cap of them (a ring of column
    // permutations, colcap + 1 entries each) still prune the candidates of
    // the nodes whose paths they fix.
    std::vector<int32_t> pruners;
    int32_t npruners = 0;
    int32_t pruner_cap = 0;
    int32_t pruner_next = 0;
    // The permutations that fix the current path (generators, then pruners).
    std::vector<const int32_t*> counting;
    std::vector<const int32_t*> stabprev;  // those counted by the last stabiliser_reps
    int32_t stabvalid = 0;                 // 1 when stabrep belongs to stabprev

    // Refinement scratch.
    int32_t* colcell = nullptr;
    int32_t* rowcell = nullptr;
    int32_t* colours = nullptr;
    IntList colsplit, rowsplit;
    int32_t* cnt = nullptr;  // the split scratch: capacity colcap + rowcap each
    int32_t* hist = nullptr;
    int32_t* slot = nullptr;
    int32_t* substart = nullptr;
    int32_t* subsize = nullptr;
    int32_t* subelem = nullptr;
    int32_t* splitcell = nullptr;   // scratch of one refinement step: the cells that split
    int32_t* splitn = nullptr;      // (start positions), their sizes, and an index to order
    int32_t* splitsizes = nullptr;  // them (capacity colcap + rowcap each)
    // The refinement's cells by position (refine.cpp; capacity colcap, rowcap
    // for the column and row arrays, max(colcap, rowcap) for the others):
    // tally[e] (kept at zero between splits) counts the entries of element e in
    // a splitter, touched[] lists the elements counted, touchedcells[] their
    // cells.  cellat[e] is the start position of the cell holding e, sizeat[s]
    // the size of the cell that starts at position s, stamp[s] the step of the
    // refinement that made it.
    int32_t* tally = nullptr;
    int32_t* touched = nullptr;
    int32_t* touchedcells = nullptr;
    int32_t* colcellat = nullptr;
    int32_t* rowcellat = nullptr;
    int32_t* colsizeat = nullptr;
    int32_t* rowsizeat = nullptr;
    int32_t* colstamp = nullptr;
    int32_t* rowstamp = nullptr;
    // The last step number the refinement gave (steps count on from one
    // refinement to the next); clear_stamps() zeroes the stamps and the number,
    // as a new workspace does.
    int32_t stampstep = 0;
    // The pair of partitions the position arrays (cellat, sizeat, posat)
    // describe, as the last refinement left them (null in a new workspace).
    const Partition* posof_col = nullptr;
    const Partition* posof_row = nullptr;
    // posat[e]: the position of element e in its partition during one
    // refinement; tailat[s]: how many elements a splitter reached in the cell
    // starting at position s (they gather at the cell's end).
    int32_t* colposat = nullptr;
    int32_t* rowposat = nullptr;
    int32_t* tailat = nullptr;
    // idxat[s]: the index (1..ncell) of the cell that starts at position s,
    // in the partition the position arrays describe (posof_col, posof_row).
    int32_t* colidxat = nullptr;
    int32_t* rowidxat = nullptr;
    // The order of the columns inside their cells that the search's guesses
    // follow (search.cpp): colkey[c] for the current path, and per level the
    // column whose key the level's individualisation changed and its old key.
    int32_t* colkey = nullptr;
    int32_t* keyelem = nullptr;
    int32_t* keyold = nullptr;

    // Packed copies of the matrix and of leaf matrices (64-bit words, element e
    // at bit (e-1) mod 64 of word (e-1) div 64).
    int32_t colwords = 0;         // words of a packed row (over the columns)
    int32_t rowwords = 0;         // words of a packed column (over the rows)
    uint64_t* rowbits = nullptr;  // row r at rowbits + r * colwords, r = 0..rowcap
    uint64_t* colbits = nullptr;  // column c at colbits + c * rowwords, c = 0..colcap
    uint64_t* leafcur = nullptr;  // leaf matrices: row i at + i * colwords,
    uint64_t* leafbest = nullptr;  // null until need_leaf_rows
    uint64_t* leaffirst = nullptr;
    void* leafblock = nullptr;
    std::size_t leafwords = 0;  // words of each leaf matrix in leafblock
    uint64_t* splitmask = nullptr;  // max(colwords, rowwords) words
    int32_t* leafpos = nullptr;     // position of each column in a leaf
    // A random word per column and a table of the rows' hashes by them
    // (search.cpp): a guessed column map can only be an automorphism when every
    // row's image has the hash of a row.
    uint64_t* colrand = nullptr;    // [1..colcap]
    uint64_t* rowsigtab = nullptr;  // open addressing, rowsigmask + 1 entries
    int64_t rowsigmask = 0;

    // The refinement (refine.cpp): the hash of the last refinement (always
    // below 33), whether the next row or column step makes every cell a
    // splitter, and the sides' elements in cells of two or more as the last
    // refinement left them, for a refinement of their child.
    uint64_t refhash = 0;
    int32_t allsplit = 0;
    int64_t keptbig[2] = {0, 0};
    // The running sum of the pieces of the refinement under way, and the
    // traces of the current, best and first paths (SEARCH_RULES_TRACE).
    uint64_t traceacc = 0;
    TraceCheck tcheck;
    PathTrace curtrace, besttrace, firsttrace;

    // Stored generators: gencol[1..ngen], genrow[1..ngen] (orbits.cpp).
    int32_t ngen = 0;

    // The packed matrix (packed.h): words in use of a packed row and
    // column, whether every entry is 0 or 1, the number of 1-entries, and
    // the 1-entries as lists (built when first needed after a packing).
    int32_t ncolwords = 0;
    int32_t nrowwords = 0;
    int32_t canbinary = 1;
    int64_t canones = 0;
    const int32_t* rowadj = nullptr;
    const int32_t* rowadjat = nullptr;
    const int32_t* coladj = nullptr;
    const int32_t* coladjat = nullptr;
    int32_t adjready = 0;                                   // 1 when the lists belong to the packed matrix
    std::vector<int32_t> radjbuf, ratbuf, cadjbuf, catbuf;  // the lists' storage
    CliqueWork cliques;  // the root's vertex invariant (vertex_invariant.h)
    LeafStore leaves;    // leaves to meet again (search.cpp)

    // The search's own state between its steps (search.cpp).
    int32_t packed_now = 0;      // 1 when mat was packed right before the search
    Trace* trace = nullptr;      // set only while a search with room for any path runs
    int32_t mapped_level = 0;    // the level whose node colcell/rowcell describe (0: none)
    uint64_t* curbuf = nullptr;  // packed rows of the current leaf
    int32_t curbuilt = 0;        // rows 1..curbuilt of curbuf are built
    const Partition* curP = nullptr;
    const Partition* curR = nullptr;
    bool best_is_first = true;  // the best leaf is still the first leaf
    bool sparse_leaves = false;
    bool sigs_ready = false;  // the row hash table belongs to this search
    int32_t pairs_found = 0;  // pairings of nodes, per search
    int32_t pairs_failed = 0;
    int32_t keydepth = 0;  // colkey follows the path's changes up to this level
    KeptResults kept;

    // The exact group order as decimal text (group_order.cpp): limbs in base
    // 10^9, least significant first, and the text with its terminating zero.
    std::vector<uint32_t> ordlimbs;
    std::vector<char> ordtext;

    // The canonisation by twins and pieces (decompose.cpp).
    PartsScratch sc;

    // The one block the workspace arrays are carved from (workspace.cpp).
    void* arena = nullptr;
};

// Makes m (or a) the matrix under canonisation: ws.mat or ws.lists, and
// ws.ncol, ws.nrow.
void set_dense(Canoniser& ws, const records::CodeMatrix& m);
void set_lists(Canoniser& ws, const SparseMatrix& a);

// One search with the current workspace; stops early on an overflow.
void canon_search(Canoniser& ws, int32_t coloured);

// Zeroes the stamps and the step number, as a new workspace does.
void clear_stamps(Canoniser& ws);

// Makes sure the workspace exists and fits ws.mat and the requested level
// and generator capacities (growing as described in workspace.cpp).
void canon_alloc(Canoniser& ws, int32_t levreq, int32_t genreq);

// Storage for the levels up to `level` and the generators up to `g` (at
// most the capacities), for factors [1..count] of the group order (keeping
// those already there), and for the leaf matrices.  Memory the machine
// cannot give ends the run with a line naming the record.
void add_levels(Canoniser& ws, int32_t level);
void add_generators(Canoniser& ws, int32_t g);
inline void reach_level(Canoniser& ws, int32_t level) {
    if (level > ws.levready) add_levels(ws, level);
}
inline void reach_generator(Canoniser& ws, int32_t g) {
    if (g > ws.genready) add_generators(ws, g);
}
void need_factors(Canoniser& ws, int32_t count);
void need_leaf_rows(Canoniser& ws);

// The level or generator capacity canon_alloc grows `cap` to for a request
// `req`: three more when the request reaches it, else unchanged.
inline int32_t grown_capacity(int32_t req, int32_t cap) { return req >= cap ? cap + 3 : cap; }

// Reallocates the (allocated) workspace with exactly the given level and
// generator capacities, keeping the column and row capacities.  The search
// uses it after an overflow, to search once with room for any path and then
// to settle on the capacities that growing step by step would have reached.
void canon_set_caps(Canoniser& ws, int32_t lev, int32_t gen);

// canon_release(ws) (search.h) releases the workspace (nothing when it is
// not allocated); the tests use it to start over from a chosen first
// capacity.

}  // namespace canon
