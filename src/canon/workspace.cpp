#include "canon/workspace.h"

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
    char* base = nullptr;
    std::size_t used = 0;

    template <typename T>
    T* take(std::size_t count) {
        used = (used + 63) & ~static_cast<std::size_t>(63);  // cache-line aligned
        T* p = base ? reinterpret_cast<T*>(base + used) : nullptr;
        used += count * sizeof(T);
        return p;
    }
    int32_t* ints(int32_t cap) { return take<int32_t>(static_cast<std::size_t>(cap) + 1); }
};

void carve_partition(Carver& cv, Partition& p, int32_t cap) {
    p.elem = cv.ints(cap);
    p.start = cv.ints(cap);
    p.size = cv.ints(cap);
}

void carve_list(Carver& cv, IntList& l, int32_t cap) { l.elem = cv.ints(cap); }

void carve_inv(Canoniser& ws, Carver& cv, InvSeq& s) {
    s.node = cv.ints(ws.levcap);
    s.hash = cv.ints(ws.levcap);
}

void carve_all(Canoniser& ws, Carver& cv) {
    const int32_t both = ws.colcap + ws.rowcap;
    ws.colpart = cv.take<Partition>(static_cast<std::size_t>(ws.levcap) + 1);
    ws.rowpart = cv.take<Partition>(static_cast<std::size_t>(ws.levcap) + 1);
    ws.cand = cv.take<IntList>(static_cast<std::size_t>(ws.levcap) + 1);
    for (int32_t l = 0; l <= ws.levcap; ++l) {
        Partition cp, rp;
        IntList cl;
        carve_partition(cv, cp, ws.colcap);
        carve_partition(cv, rp, ws.rowcap);
        carve_list(cv, cl, ws.colcap);
        if (cv.base) {
            ws.colpart[l] = cp;
            ws.rowpart[l] = rp;
            ws.cand[l] = cl;
        }
    }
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
    ws.autfac = cv.ints(ws.levcap);

    carve_partition(cv, ws.bestcol, ws.colcap);
    carve_partition(cv, ws.bestrow, ws.rowcap);
    carve_partition(cv, ws.firstcol, ws.colcap);
    carve_partition(cv, ws.firstrow, ws.rowcap);
    ws.firstcolat = cv.take<Partition>(static_cast<std::size_t>(ws.levcap) + 1);
    ws.firstrowat = cv.take<Partition>(static_cast<std::size_t>(ws.levcap) + 1);
    for (int32_t l = 0; l <= ws.levcap; ++l) {
        Partition cp, rp;
        carve_partition(cv, cp, ws.colcap);
        carve_partition(cv, rp, ws.rowcap);
        if (cv.base) {
            ws.firstcolat[l] = cp;
            ws.firstrowat[l] = rp;
        }
    }
    ws.guessmark = cv.ints(ws.colcap + ws.rowcap);

    ws.gencol = cv.take<int32_t*>(static_cast<std::size_t>(ws.gencap) + 1);
    ws.genrow = cv.take<int32_t*>(static_cast<std::size_t>(ws.gencap) + 1);
    for (int32_t g = 0; g <= ws.gencap; ++g) {
        int32_t* c = cv.ints(ws.colcap);
        int32_t* r = cv.ints(ws.rowcap);
        if (cv.base) {
            ws.gencol[g] = c;
            ws.genrow[g] = r;
        }
    }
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
    carve_list(cv, ws.stabprev, ws.colcap);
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
    ws.tailat = cv.ints(larger);
    ws.colkey = cv.ints(ws.colcap);
    ws.keyelem = cv.ints(ws.levcap);
    ws.keyold = cv.ints(ws.levcap);

    // Packed rows cover columns 1..colcap-1, packed columns rows 1..rowcap-1.
    ws.colwords = (ws.colcap + 63) / 64;
    ws.rowwords = (ws.rowcap + 63) / 64;
    const std::size_t rowsz = static_cast<std::size_t>(ws.rowcap) + 1;
    const std::size_t colsz = static_cast<std::size_t>(ws.colcap) + 1;
    ws.rowbits = cv.take<uint64_t>(rowsz * ws.colwords);
    ws.colbits = cv.take<uint64_t>(colsz * ws.rowwords);
    ws.leafcur = cv.take<uint64_t>(rowsz * ws.colwords);
    ws.leafbest = cv.take<uint64_t>(rowsz * ws.colwords);
    ws.leaffirst = cv.take<uint64_t>(rowsz * ws.colwords);
    ws.splitmask = cv.take<uint64_t>(static_cast<std::size_t>(ws.colwords > ws.rowwords ? ws.colwords : ws.rowwords));
    ws.leafpos = cv.ints(ws.colcap);
    ws.colrand = cv.take<uint64_t>(colsz);
    std::size_t tab = 16;
    while (tab < 2 * rowsz) tab *= 2;
    ws.rowsigtab = cv.take<uint64_t>(tab);
    ws.rowsigmask = static_cast<int64_t>(tab) - 1;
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
    std::snprintf(buf, size, v < 10 ? "%.1f %s" : "%.0f %s", v, unit);
}

// The machine cannot give the workspace of the matrix being canonised: a
// resource that is missing, not a fault of the program, said with the
// record and the size asked for.
[[noreturn]] void no_memory(const Canoniser& ws, std::size_t bytes) {
    char size[32];
    size_text(size, sizeof size, static_cast<double>(bytes));
    const int32_t m = ws.mat != nullptr ? ws.mat->m : 0, n = ws.mat != nullptr ? ws.mat->n : 0;
    const int32_t num = ws.mat != nullptr ? ws.mat->num : 0;
    char line[200];
    if (num > 0)
        std::snprintf(line, sizeof line, "not enough memory for the canonical form of record %d (%d x %d): %s", num, m,
                      n, size);
    else
        std::snprintf(line, sizeof line, "not enough memory for the canonical form of a %d x %d matrix: %s", m, n, size);
    records::stop_unusable(line);
}

void allocate_all(Canoniser& ws) {
    Carver measure;
    carve_all(ws, measure);
    ws.arena = records::alloc_twice(measure.used + 64);
    if (ws.arena == nullptr) no_memory(ws, measure.used + 64);
    Carver cv;
    // Align the base so that every carved member is cache-line aligned.
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(ws.arena);
    cv.base = reinterpret_cast<char*>((raw + 63) & ~static_cast<std::uintptr_t>(63));
    carve_all(ws, cv);
    clear_stamps(ws);
    ws.posof_col = ws.posof_row = nullptr;
}

void release_all(Canoniser& ws) {
    FATAL_IF_TEXT(ws.arena == nullptr, "true");
    records::release(ws.arena);
    ws.arena = nullptr;
    ws.levcap = ws.gencap = ws.colcap = ws.rowcap = 0;
    ws.wsalloc = 0;
}

// Releases the workspace and allocates it again with these capacities.
void reallocate(Canoniser& ws, int32_t lev, int32_t gen, int32_t col, int32_t row) {
    release_all(ws);
    ws.levcap = lev;
    ws.gencap = gen;
    ws.colcap = col;
    ws.rowcap = row;
    ws.wsalloc = 1;
    allocate_all(ws);
}

}  // namespace

void clear_stamps(Canoniser& ws) {
    std::memset(ws.colstamp, 0, sizeof(int32_t) * (static_cast<std::size_t>(ws.colcap) + 1));
    std::memset(ws.rowstamp, 0, sizeof(int32_t) * (static_cast<std::size_t>(ws.rowcap) + 1));
    ws.stampstep = 0;
}

void canon_alloc(Canoniser& ws, int32_t levreq, int32_t genreq) {
    const int32_t n = ws.mat->n;
    const int32_t m = ws.mat->m;
    if (ws.wsalloc == 0) {
        ws.wsalloc = 1;
        ws.levcap = levreq + 1;
        ws.gencap = genreq + 1;
        ws.colcap = n + 1;
        ws.rowcap = m + 1;
        allocate_all(ws);
    }
    if (n < ws.colcap && m < ws.rowcap && levreq < ws.levcap && genreq < ws.gencap) return;

    reallocate(ws, grown_capacity(levreq, ws.levcap), grown_capacity(genreq, ws.gencap),
               n >= ws.colcap ? n + 3 : ws.colcap, m >= ws.rowcap ? m + 3 : ws.rowcap);
}

void canon_set_caps(Canoniser& ws, int32_t lev, int32_t gen) { reallocate(ws, lev, gen, ws.colcap, ws.rowcap); }

void canon_release(Canoniser& ws) {
    if (ws.wsalloc != 0) release_all(ws);
}

Canoniser::~Canoniser() {
    canon_release(*this);
    sc.piecemat = records::free_code_matrix(sc.piecemat);
}

}  // namespace canon
