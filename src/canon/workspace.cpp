#include "canon/workspace.h"

#include <cstddef>
#include <cstring>

#include "canon/canmat.h"
#include "records/alloc_retry.h"
#include "records/fatal.h"

namespace canon {

constinit thread_local int32_t levcap = 0;
constinit thread_local int32_t gencap = 0;
constinit thread_local int32_t colcap = 0;
constinit thread_local int32_t rowcap = 0;
constinit thread_local int32_t wsalloc = 0;

constinit thread_local Partition* colpart = nullptr;
constinit thread_local Partition* rowpart = nullptr;
constinit thread_local IntList* cand = nullptr;
constinit thread_local IntList path, firstpath, bestpath;
constinit thread_local int32_t* tried = nullptr;
constinit thread_local int32_t* unfiltered = nullptr;
constinit thread_local int32_t* cmpbest = nullptr;
constinit thread_local int32_t* eqbest = nullptr;
constinit thread_local int32_t* eqfirst = nullptr;
constinit thread_local InvSeq curinv, bestinv, firstinv;
constinit thread_local int32_t* autfac = nullptr;

constinit thread_local Partition bestcol, bestrow, firstcol, firstrow;
constinit thread_local Partition* firstcolat = nullptr;
constinit thread_local Partition* firstrowat = nullptr;
constinit thread_local int32_t* guessmark = nullptr;

constinit thread_local int32_t** gencol = nullptr;
constinit thread_local int32_t** genrow = nullptr;
constinit thread_local int32_t* colmap = nullptr;
constinit thread_local int32_t* rowmap = nullptr;
constinit thread_local Partition orbits, orbitsnew;
constinit thread_local int32_t* orbitof = nullptr;
constinit thread_local int32_t* orbitrep = nullptr;
constinit thread_local int32_t* stabrep = nullptr;
constinit thread_local int32_t* unseen = nullptr;
constinit thread_local int32_t* queue = nullptr;
constinit thread_local IntList candtmp;
constinit thread_local IntList stabprev;
constinit thread_local int32_t stabvalid = 0;

constinit thread_local int32_t* colcell = nullptr;
constinit thread_local int32_t* rowcell = nullptr;
constinit thread_local int32_t* colours = nullptr;
constinit thread_local IntList colsplit, rowsplit;
constinit thread_local int32_t* cnt = nullptr;
constinit thread_local int32_t* hist = nullptr;
constinit thread_local int32_t* slot = nullptr;
constinit thread_local int32_t* substart = nullptr;
constinit thread_local int32_t* subsize = nullptr;
constinit thread_local int32_t* subelem = nullptr;
constinit thread_local int32_t* splitcell = nullptr;
constinit thread_local int32_t* splitn = nullptr;
constinit thread_local int32_t* splitsizes = nullptr;

constinit thread_local int32_t colwords = 0;
constinit thread_local int32_t rowwords = 0;
constinit thread_local uint64_t* rowbits = nullptr;
constinit thread_local uint64_t* colbits = nullptr;
constinit thread_local uint64_t* leafcur = nullptr;
constinit thread_local uint64_t* leafbest = nullptr;
constinit thread_local uint64_t* leaffirst = nullptr;
constinit thread_local uint64_t* splitmask = nullptr;
constinit thread_local int32_t* tally = nullptr;
constinit thread_local int32_t* touched = nullptr;
constinit thread_local int32_t* touchedcells = nullptr;
constinit thread_local int32_t* colcellat = nullptr;
constinit thread_local int32_t* rowcellat = nullptr;
constinit thread_local int32_t* colsizeat = nullptr;
constinit thread_local int32_t* rowsizeat = nullptr;
constinit thread_local int32_t* colstamp = nullptr;
constinit thread_local int32_t* rowstamp = nullptr;
constinit thread_local int32_t stampstep = 0;
constinit thread_local const Partition* posof_col = nullptr;
constinit thread_local const Partition* posof_row = nullptr;
constinit thread_local int32_t* colposat = nullptr;
constinit thread_local int32_t* rowposat = nullptr;
constinit thread_local int32_t* tailat = nullptr;
constinit thread_local int32_t* colkey = nullptr;
constinit thread_local int32_t* keyelem = nullptr;
constinit thread_local int32_t* keyold = nullptr;
constinit thread_local int32_t* leafpos = nullptr;
constinit thread_local uint64_t* colrand = nullptr;
constinit thread_local uint64_t* rowsigtab = nullptr;
constinit thread_local int64_t rowsigmask = 0;

namespace {

// The whole workspace is one block, carved into the members.  The carving
// runs twice: once without a block to measure it, once to hand out pointers.
thread_local void* arena = nullptr;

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

void carve_inv(Carver& cv, InvSeq& s) {
    s.node = cv.ints(levcap);
    s.hash = cv.ints(levcap);
}

void carve_all(Carver& cv) {
    const int32_t both = colcap + rowcap;
    colpart = cv.take<Partition>(static_cast<std::size_t>(levcap) + 1);
    rowpart = cv.take<Partition>(static_cast<std::size_t>(levcap) + 1);
    cand = cv.take<IntList>(static_cast<std::size_t>(levcap) + 1);
    for (int32_t l = 0; l <= levcap; ++l) {
        Partition cp, rp;
        IntList cl;
        carve_partition(cv, cp, colcap);
        carve_partition(cv, rp, rowcap);
        carve_list(cv, cl, colcap);
        if (cv.base) {
            colpart[l] = cp;
            rowpart[l] = rp;
            cand[l] = cl;
        }
    }
    carve_list(cv, path, levcap);
    carve_list(cv, firstpath, levcap);
    carve_list(cv, bestpath, levcap);
    tried = cv.ints(levcap);
    unfiltered = cv.ints(levcap);
    cmpbest = cv.ints(levcap);
    eqbest = cv.ints(levcap);
    eqfirst = cv.ints(levcap);
    carve_inv(cv, curinv);
    carve_inv(cv, bestinv);
    carve_inv(cv, firstinv);
    autfac = cv.ints(levcap);

    carve_partition(cv, bestcol, colcap);
    carve_partition(cv, bestrow, rowcap);
    carve_partition(cv, firstcol, colcap);
    carve_partition(cv, firstrow, rowcap);
    firstcolat = cv.take<Partition>(static_cast<std::size_t>(levcap) + 1);
    firstrowat = cv.take<Partition>(static_cast<std::size_t>(levcap) + 1);
    for (int32_t l = 0; l <= levcap; ++l) {
        Partition cp, rp;
        carve_partition(cv, cp, colcap);
        carve_partition(cv, rp, rowcap);
        if (cv.base) {
            firstcolat[l] = cp;
            firstrowat[l] = rp;
        }
    }
    guessmark = cv.ints(colcap + rowcap);

    gencol = cv.take<int32_t*>(static_cast<std::size_t>(gencap) + 1);
    genrow = cv.take<int32_t*>(static_cast<std::size_t>(gencap) + 1);
    for (int32_t g = 0; g <= gencap; ++g) {
        int32_t* c = cv.ints(colcap);
        int32_t* r = cv.ints(rowcap);
        if (cv.base) {
            gencol[g] = c;
            genrow[g] = r;
        }
    }
    colmap = cv.ints(colcap);
    rowmap = cv.ints(rowcap);
    carve_partition(cv, orbits, colcap);
    carve_partition(cv, orbitsnew, colcap);
    orbitof = cv.ints(colcap);
    orbitrep = cv.ints(colcap);
    stabrep = cv.ints(colcap);
    unseen = cv.ints(colcap);
    queue = cv.ints(colcap);
    carve_list(cv, candtmp, colcap);
    carve_list(cv, stabprev, colcap);
    stabvalid = 0;

    colcell = cv.ints(colcap);
    rowcell = cv.ints(rowcap);
    colours = cv.ints(colcap);
    carve_list(cv, colsplit, colcap);
    carve_list(cv, rowsplit, rowcap);
    cnt = cv.ints(both);
    hist = cv.ints(both);
    slot = cv.ints(both);
    substart = cv.ints(both);
    subsize = cv.ints(both);
    subelem = cv.ints(both);
    splitcell = cv.ints(both);
    splitn = cv.ints(both);
    splitsizes = cv.ints(both);
    const int32_t larger = colcap > rowcap ? colcap : rowcap;
    tally = cv.ints(larger);
    touched = cv.ints(larger);
    touchedcells = cv.ints(larger);
    colcellat = cv.ints(colcap);
    rowcellat = cv.ints(rowcap);
    colsizeat = cv.ints(colcap);
    rowsizeat = cv.ints(rowcap);
    colstamp = cv.ints(colcap);
    rowstamp = cv.ints(rowcap);
    colposat = cv.ints(colcap);
    rowposat = cv.ints(rowcap);
    tailat = cv.ints(larger);
    colkey = cv.ints(colcap);
    keyelem = cv.ints(levcap);
    keyold = cv.ints(levcap);

    // Packed rows cover columns 1..colcap-1, packed columns rows 1..rowcap-1.
    colwords = (colcap + 63) / 64;
    rowwords = (rowcap + 63) / 64;
    const std::size_t rowsz = static_cast<std::size_t>(rowcap) + 1;
    const std::size_t colsz = static_cast<std::size_t>(colcap) + 1;
    rowbits = cv.take<uint64_t>(rowsz * colwords);
    colbits = cv.take<uint64_t>(colsz * rowwords);
    leafcur = cv.take<uint64_t>(rowsz * colwords);
    leafbest = cv.take<uint64_t>(rowsz * colwords);
    leaffirst = cv.take<uint64_t>(rowsz * colwords);
    splitmask = cv.take<uint64_t>(static_cast<std::size_t>(colwords > rowwords ? colwords : rowwords));
    leafpos = cv.ints(colcap);
    colrand = cv.take<uint64_t>(colsz);
    std::size_t tab = 16;
    while (tab < 2 * rowsz) tab *= 2;
    rowsigtab = cv.take<uint64_t>(tab);
    rowsigmask = static_cast<int64_t>(tab) - 1;
}

void allocate_all() {
    Carver measure;
    carve_all(measure);
    arena = records::alloc_twice(measure.used + 64);
    FATAL_IF_TEXT(arena == nullptr, "true");
    Carver cv;
    // Align the base so that every carved member is cache-line aligned.
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(arena);
    cv.base = reinterpret_cast<char*>((raw + 63) & ~static_cast<std::uintptr_t>(63));
    carve_all(cv);
    clear_stamps();
    posof_col = posof_row = nullptr;
}

void release_all() {
    FATAL_IF_TEXT(arena == nullptr, "true");
    records::release(arena);
    arena = nullptr;
    levcap = gencap = colcap = rowcap = 0;
    wsalloc = 0;
}

// Releases the workspace and allocates it again with these capacities.
void reallocate(int32_t lev, int32_t gen, int32_t col, int32_t row) {
    release_all();
    levcap = lev;
    gencap = gen;
    colcap = col;
    rowcap = row;
    wsalloc = 1;
    allocate_all();
}

}  // namespace

void clear_stamps() {
    std::memset(colstamp, 0, sizeof(int32_t) * (static_cast<std::size_t>(colcap) + 1));
    std::memset(rowstamp, 0, sizeof(int32_t) * (static_cast<std::size_t>(rowcap) + 1));
    stampstep = 0;
}

void canon_alloc(int32_t levreq, int32_t genreq) {
    const int32_t n = canmat.n;
    const int32_t m = canmat.m;
    if (wsalloc == 0) {
        wsalloc = 1;
        levcap = levreq + 1;
        gencap = genreq + 1;
        colcap = n + 1;
        rowcap = m + 1;
        allocate_all();
    }
    if (n < colcap && m < rowcap && levreq < levcap && genreq < gencap) return;

    reallocate(grown_capacity(levreq, levcap), grown_capacity(genreq, gencap), n >= colcap ? n + 3 : colcap,
               m >= rowcap ? m + 3 : rowcap);
}

void canon_set_caps(int32_t lev, int32_t gen) { reallocate(lev, gen, colcap, rowcap); }

void canon_release() {
    if (wsalloc != 0) release_all();
}

}  // namespace canon
