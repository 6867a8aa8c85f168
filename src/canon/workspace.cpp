#include "canon/workspace.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "records/alloc_retry.h"
#include "records/fatal.h"

namespace canon {

namespace {

// The whole workspace is one block, carved into the members.  The carving
// runs twice: once without a block to measure it, once to hand out pointers.
// The block is the canoniser's arena.

struct Carver {
    // Null during the measuring pass, so take then returns null and only counts bytes.
    char* base = nullptr;
    std::size_t used = 0;

    // Hands out the next count elements of T and advances the running size. With used = 44 after
    // an array of 11 integers, the next one starts at byte 64. The rounding is done on the offset,
    // so it aligns addresses only because carved_block aligns base.
    template <typename T>
    T* take(std::size_t count) {
        used = (used + 63) & ~static_cast<std::size_t>(63);  // cache-line aligned
        T* p = base ? reinterpret_cast<T*>(base + used) : nullptr;
        used += count * sizeof(T);
        return p;
    }
    // The spare entry lets arrays be indexed from 1: capacity 10 takes 11 integers, entries 0..10.
    int32_t* ints(int32_t cap) { return take<int32_t>(static_cast<std::size_t>(cap) + 1); }
};

void carve_partition(Carver& cv, Partition& p, int32_t cap) {
    p.elem = cv.ints(cap);
    p.start = cv.ints(cap);
    p.size = cv.ints(cap);
}

// Sets the storage only; the list's length stays as it was.
void carve_list(Carver& cv, IntList& l, int32_t cap) { l.elem = cv.ints(cap); }

void carve_inv(Canoniser& ws, Carver& cv, InvSeq& s) {
    s.node = cv.ints(ws.levcap);
    s.hash = cv.ints(ws.levcap);
}

void carve_all(Canoniser& ws, Carver& cv) {
    const int32_t both = ws.colcap + ws.rowcap;
    // The levels' partitions and candidates, and the generators, get their
    // storage when the search first needs them (carve_level,
    // carve_generator); here only the tables that point to it.
    const std::size_t levels = static_cast<std::size_t>(ws.levcap) + 1;
    ws.colpart = cv.take<Partition>(levels);
    ws.rowpart = cv.take<Partition>(levels);
    ws.cand = cv.take<IntList>(levels);
    ws.firstcolat = cv.take<Partition>(levels);
    ws.firstrowat = cv.take<Partition>(levels);
    ws.levblock = cv.take<void*>(levels);
    carve_list(cv, ws.path, ws.levcap);
    carve_list(cv, ws.firstpath, ws.levcap);
    carve_list(cv, ws.bestpath, ws.levcap);
    ws.tried = cv.ints(ws.levcap);
    ws.unfiltered = cv.ints(ws.levcap);
    ws.cmpbest = cv.ints(ws.levcap);
    ws.eqbest = cv.ints(ws.levcap);
    ws.eqfirst = cv.ints(ws.levcap);
    carve_inv(ws, cv, ws.curinv);
    carve_inv(ws, cv, ws.bestinv);
    carve_inv(ws, cv, ws.firstinv);

    carve_partition(cv, ws.bestcol, ws.colcap);
    carve_partition(cv, ws.bestrow, ws.rowcap);
    carve_partition(cv, ws.firstcol, ws.colcap);
    carve_partition(cv, ws.firstrow, ws.rowcap);
    ws.guessmark = cv.ints(ws.colcap + ws.rowcap);

    ws.gencol = cv.take<int32_t*>(static_cast<std::size_t>(ws.gencap) + 1);
    ws.genrow = cv.take<int32_t*>(static_cast<std::size_t>(ws.gencap) + 1);
    ws.genblock = cv.take<void*>(static_cast<std::size_t>(ws.gencap) + 1);
    ws.colmap = cv.ints(ws.colcap);
    ws.rowmap = cv.ints(ws.rowcap);
    carve_partition(cv, ws.orbits, ws.colcap);
    carve_partition(cv, ws.orbitsnew, ws.colcap);
    ws.orbitof = cv.ints(ws.colcap);
    ws.orbitrep = cv.ints(ws.colcap);
    ws.stabrep = cv.ints(ws.colcap);
    ws.unseen = cv.ints(ws.colcap);
    ws.queue = cv.ints(ws.colcap);
    carve_list(cv, ws.candtmp, ws.colcap);
    ws.stabvalid = 0;

    ws.colcell = cv.ints(ws.colcap);
    ws.rowcell = cv.ints(ws.rowcap);
    ws.colours = cv.ints(ws.colcap);
    carve_list(cv, ws.colsplit, ws.colcap);
    carve_list(cv, ws.rowsplit, ws.rowcap);
    ws.cnt = cv.ints(both);
    ws.hist = cv.ints(both);
    ws.slot = cv.ints(both);
    ws.substart = cv.ints(both);
    ws.subsize = cv.ints(both);
    ws.subelem = cv.ints(both);
    ws.splitcell = cv.ints(both);
    ws.splitn = cv.ints(both);
    ws.splitsizes = cv.ints(both);
    const int32_t larger = ws.colcap > ws.rowcap ? ws.colcap : ws.rowcap;
    ws.tally = cv.ints(larger);
    ws.touched = cv.ints(larger);
    ws.touchedcells = cv.ints(larger);
    ws.colcellat = cv.ints(ws.colcap);
    ws.rowcellat = cv.ints(ws.rowcap);
    ws.colsizeat = cv.ints(ws.colcap);
    ws.rowsizeat = cv.ints(ws.rowcap);
    ws.colstamp = cv.ints(ws.colcap);
    ws.rowstamp = cv.ints(ws.rowcap);
    ws.colposat = cv.ints(ws.colcap);
    ws.rowposat = cv.ints(ws.rowcap);
    ws.colidxat = cv.ints(ws.colcap);
    ws.rowidxat = cv.ints(ws.rowcap);
    ws.tailat = cv.ints(larger);
    ws.colkey = cv.ints(ws.colcap);
    ws.keyelem = cv.ints(ws.levcap);
    ws.keyold = cv.ints(ws.levcap);

    // Packed rows cover columns 1..colcap-1, packed columns rows 1..rowcap-1;
    // a workspace for matrices given as lists has none.
    ws.colwords = ws.packroom == 1 ? (ws.colcap + 63) / 64 : 0;
    ws.rowwords = ws.packroom == 1 ? (ws.rowcap + 63) / 64 : 0;
    const std::size_t rowsz = static_cast<std::size_t>(ws.rowcap) + 1;
    const std::size_t colsz = static_cast<std::size_t>(ws.colcap) + 1;
    ws.rowbits = cv.take<uint64_t>(rowsz * ws.colwords);
    ws.colbits = cv.take<uint64_t>(colsz * ws.rowwords);
    ws.splitmask = cv.take<uint64_t>(static_cast<std::size_t>(ws.colwords > ws.rowwords ? ws.colwords : ws.rowwords));
    ws.leafpos = cv.ints(ws.colcap);
    ws.colrand = cv.take<uint64_t>(colsz);
    std::size_t tab = 16;
    while (tab < 2 * rowsz) tab *= 2;
    ws.rowsigtab = cv.take<uint64_t>(tab);
    ws.rowsigmask = static_cast<int64_t>(tab) - 1;
}

// One level's storage: its column and row partitions, its candidates, and
// the first path's node at that level.
void carve_level(Canoniser& ws, Carver& cv, int32_t l) {
    Partition cp, rp, fc, fr;
    IntList cl;
    carve_partition(cv, cp, ws.colcap);
    carve_partition(cv, rp, ws.rowcap);
    carve_list(cv, cl, ws.colcap);
    carve_partition(cv, fc, ws.colcap);
    carve_partition(cv, fr, ws.rowcap);
    // The tables are written only in the pass that has a block; measuring leaves their entries
    // untouched.
    if (cv.base) {
        ws.colpart[l] = cp;
        ws.rowpart[l] = rp;
        ws.cand[l] = cl;
        ws.firstcolat[l] = fc;
        ws.firstrowat[l] = fr;
    }
}

// One generator's storage: its column map and its row map.
void carve_generator(Canoniser& ws, Carver& cv, int32_t g) {
    int32_t* c = cv.ints(ws.colcap);
    int32_t* r = cv.ints(ws.rowcap);
    if (cv.base) {
        ws.gencol[g] = c;
        ws.genrow[g] = r;
    }
}

// "27 GB", "310 MB", "12 KB": a size for a person to read.
void size_text(char* buf, std::size_t size, double bytes) {
    const char* unit = "KB";
    double v = bytes / 1e3;
    if (bytes >= 1e9) {
        unit = "GB";
        v = bytes / 1e9;
    } else if (bytes >= 1e6) {
        unit = "MB";
        v = bytes / 1e6;
    }
    // Units are decimal, and one digit follows the point only below 10: 1,500,000 bytes give "1.5
    // MB", 12,345 give "12 KB" and 500 give "0.5 KB".
    std::snprintf(buf, size, v < 10 ? "%.1f %s" : "%.0f %s", v, unit);
}

// The machine cannot give the workspace of the matrix being canonised: a
// resource that is missing, not a fault of the program, said with the
// record and the size asked for.
[[noreturn]] void no_memory(const Canoniser& ws, std::size_t bytes) {
    char size[32];
    size_text(size, sizeof size, static_cast<double>(bytes));
    const int32_t m = ws.nrow, n = ws.ncol;
    const int32_t num = ws.mat != nullptr ? ws.mat->num : 0;
    char line[200];
    if (num > 0)
        std::snprintf(line, sizeof line, "not enough memory for the canonical form of record %d (%d x %d): %s", num, m,
                      n, size);
    else
        std::snprintf(line, sizeof line, "not enough memory for the canonical form of a %d x %d matrix: %s", m, n, size);
    records::stop_unusable(line);
}

// A zero-filled block carved by `carve` (called twice: to measure, then to
// hand out pointers), or the end of the run when the machine cannot give it.
template <typename Carve>
void* carved_block(const Canoniser& ws, Carve carve) {
    Carver measure;
    carve(measure);
    // The 64 extra bytes cover the alignment of the base, which skips at most 63.
    void* block = records::alloc_twice(measure.used + 64);
    if (block == nullptr) no_memory(ws, measure.used + 64);
    Carver cv;
    // Align the base so that every carved member is cache-line aligned.
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(block);
    // A block at address 4112, for example, gets its base at 4160, 48 bytes further on.
    cv.base = reinterpret_cast<char*>((raw + 63) & ~static_cast<std::uintptr_t>(63));
    carve(cv);
    // The address as allocated, not the aligned base, because this is the one that must be
    // released.
    return block;
}

void allocate_all(Canoniser& ws) {
    ws.arena = carved_block(ws, [&](Carver& cv) { carve_all(ws, cv); });
    ws.levready = ws.genready = -1;
    ws.facblock = ws.leafblock = nullptr;
    ws.leafcur = ws.leafbest = ws.leaffirst = nullptr;
    ws.leafwords = 0;
    ws.faccap = 0;
    need_factors(ws, ws.levcap);
    reach_level(ws, ws.levcap < 1 ? ws.levcap : 1);
    reach_generator(ws, 0);
    clear_stamps(ws);
    ws.posof_col = ws.posof_row = nullptr;
}

void release_all(Canoniser& ws) {
    FATAL_IF_TEXT(ws.arena == nullptr, "true");
    for (int32_t l = 0; l <= ws.levready; ++l) records::release(ws.levblock[l]);
    for (int32_t g = 0; g <= ws.genready; ++g) records::release(ws.genblock[g]);
    records::release(ws.facblock);
    records::release(ws.leafblock);
    ws.facblock = ws.leafblock = nullptr;
    ws.autfac = nullptr;
    ws.leafcur = ws.leafbest = ws.leaffirst = nullptr;
    ws.leafwords = 0;
    ws.levready = ws.genready = -1;
    ws.faccap = 0;
    records::release(ws.arena);
    ws.arena = nullptr;
    ws.levcap = ws.gencap = ws.colcap = ws.rowcap = 0;
    ws.wsalloc = 0;
}

// Releases the workspace and allocates it again with these capacities.
void reallocate(Canoniser& ws, int32_t lev, int32_t gen, int32_t col, int32_t row) {
    // This zeroes all four capacities, so the new ones must arrive by value. canon_set_caps relies
    // on that when it passes ws.colcap and ws.rowcap.
    release_all(ws);
    ws.levcap = lev;
    ws.gencap = gen;
    ws.colcap = col;
    ws.rowcap = row;
    ws.wsalloc = 1;
    allocate_all(ws);
}

}  // namespace

void set_dense(Canoniser& ws, const records::CodeMatrix& m) {
    ws.mat = &m;
    ws.lists = nullptr;
    ws.ncol = m.n;
    ws.nrow = m.m;
}

void set_lists(Canoniser& ws, const SparseMatrix& a) {
    ws.mat = nullptr;
    ws.lists = &a;
    ws.ncol = a.n;
    ws.nrow = a.m;
}

// Stamps and step number are reset together: if the count restarted alone, an old stamp could
// equal a new step number and make a cell look freshly made.
void clear_stamps(Canoniser& ws) {
    std::memset(ws.colstamp, 0, sizeof(int32_t) * (static_cast<std::size_t>(ws.colcap) + 1));
    std::memset(ws.rowstamp, 0, sizeof(int32_t) * (static_cast<std::size_t>(ws.rowcap) + 1));
    ws.stampstep = 0;
}

void canon_alloc(Canoniser& ws, int32_t levreq, int32_t genreq) {
    const int32_t n = ws.ncol;
    const int32_t m = ws.nrow;
    const int32_t packed = ws.lists == nullptr ? 1 : 0;
    if (ws.wsalloc == 0) {
        ws.wsalloc = 1;
        ws.levcap = levreq + 1;
        ws.gencap = genreq + 1;
        ws.colcap = n + 1;
        ws.rowcap = m + 1;
        ws.packroom = packed;
        allocate_all(ws);
    }
    if (packed > ws.packroom) {
        // A matrix written out in full after matrices given as lists: the
        // packed copies at this matrix's size, not at the lists' (which may
        // be far too large for a full table).
        release_all(ws);
        canon_alloc(ws, levreq, genreq);
        return;
    }
    if (n < ws.colcap && m < ws.rowcap && levreq < ws.levcap && genreq < ws.gencap) return;
    ws.packroom = packed;

    reallocate(ws, grown_capacity(levreq, ws.levcap), grown_capacity(genreq, ws.gencap),
               n >= ws.colcap ? n + 3 : ws.colcap, m >= ws.rowcap ? m + 3 : ws.rowcap);
}

void canon_set_caps(Canoniser& ws, int32_t lev, int32_t gen) { reallocate(ws, lev, gen, ws.colcap, ws.rowcap); }

namespace {

// Blocks ready+1..upto of a table of blocks, each carved by carve(cv, i).
template <class Carve>
void add_blocks(Canoniser& ws, void** blocks, int32_t& ready, int32_t upto, Carve carve) {
    while (ready < upto) {
        const int32_t i = ready + 1;
        blocks[i] = carved_block(ws, [&](Carver& cv) { carve(cv, i); });
        // Advanced only once the block is stored, so release_all, which walks 0..ready, meets just
        // the blocks that exist.
        ready = i;
    }
}

}  // namespace

void add_levels(Canoniser& ws, int32_t level) {
    // The tables end at entry levcap, so a higher level would be written past them.
    FATAL_IF_TEXT(level > ws.levcap, "level<=ws.levcap");
    add_blocks(ws, ws.levblock, ws.levready, level, [&](Carver& cv, int32_t l) { carve_level(ws, cv, l); });
}

void add_generators(Canoniser& ws, int32_t g) {
    FATAL_IF_TEXT(g > ws.gencap, "g<=ws.gencap");
    add_blocks(ws, ws.genblock, ws.genready, g, [&](Carver& cv, int32_t k) { carve_generator(ws, cv, k); });
}

void need_factors(Canoniser& ws, int32_t count) {
    if (count <= ws.faccap && ws.facblock != nullptr) return;
    // Never below levcap. When an older block exists, count exceeds faccap here, so the copy of
    // entries 0..faccap fits the new array.
    const int32_t cap = count > ws.levcap ? count : ws.levcap;
    int32_t* fresh = nullptr;
    // The carving runs twice, so fresh is null after measuring and holds the real address once
    // carved_block returns.
    void* block = carved_block(ws, [&](Carver& cv) { fresh = cv.ints(cap); });
    if (ws.facblock != nullptr) {
        std::memcpy(fresh, ws.autfac, sizeof(int32_t) * (static_cast<std::size_t>(ws.faccap) + 1));
        records::release(ws.facblock);
    }
    ws.facblock = block;
    ws.autfac = fresh;
    ws.faccap = cap;
}

void need_leaf_rows(Canoniser& ws) {
    // Bit rows, or on lists a leaf's lists of positions: the starts of the
    // rows and the 1-entries, as 32-bit integers (search.cpp).
    std::size_t words = (static_cast<std::size_t>(ws.rowcap) + 1) * static_cast<std::size_t>(ws.colwords);
    if (ws.lists != nullptr)
        words = std::max(words, (static_cast<std::size_t>(ws.canones) + static_cast<std::size_t>(ws.rowcap) + 4) / 2);
    if (ws.leafblock != nullptr && words <= ws.leafwords) return;
    records::release(ws.leafblock);
    uint64_t *a = nullptr, *b = nullptr, *c = nullptr;
    ws.leafblock = carved_block(ws, [&](Carver& cv) {
        a = cv.take<uint64_t>(words);
        b = cv.take<uint64_t>(words);
        c = cv.take<uint64_t>(words);
    });
    ws.leafcur = a;
    ws.leafbest = b;
    ws.leaffirst = c;
    ws.leafwords = words;
}

// The test of wsalloc makes a second call harmless, whereas release_all insists on an existing
// arena.
void canon_release(Canoniser& ws) {
    if (ws.wsalloc != 0) release_all(ws);
}

Canoniser::~Canoniser() {
    canon_release(*this);
    // The piece matrix is not carved from the arena, so releasing the workspace does not free it.
    sc.piecemat = records::free_code_matrix(sc.piecemat);
}

}  // namespace canon
