// The workspace of the canonical-form search, private to the canonical
// form (callers outside it read the result of canonical_form, search.h): every array the search, the
// partition refinement and the automorphism bookkeeping use, allocated once
// and kept for later canonisations.  It is sized by four capacities (search
// levels, stored generators, columns, rows) and only ever grows; growing
// releases everything and allocates anew, since an overflowing search is
// started again from scratch.
//
// Arrays hold signed 32-bit integers indexed from 1 with one spare entry:
// an array of capacity c has entries 0..c.
#pragma once

#include <cstdint>

#include "canon/partition.h"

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

// State of the search (search.cpp).
extern thread_local constinit uint64_t autord;
extern thread_local constinit int32_t nautfac;
extern thread_local constinit uint32_t canhash;
extern thread_local constinit int32_t canstatus;  // CANON_COMPLETE, CANON_LEVELS_FULL or CANON_GENERATORS_FULL (search.h)
extern thread_local constinit int32_t canrun;     // 1 while a search runs, 0 once an overflow stopped it
extern thread_local constinit int32_t cmpnow;     // comparison of the current path with the best leaf (-1, 0, +1)
extern thread_local constinit int32_t eqfirstnow; // 1 while the current path matches the first leaf

// One search with the current workspace; stops early on an overflow.
void canon_search(int32_t coloured);

// Capacities and state.
extern thread_local constinit int32_t levcap;   // per-level arrays have entries 0..levcap
extern thread_local constinit int32_t gencap;   // generator tables have entries 0..gencap
extern thread_local constinit int32_t colcap;   // greater than canmat.n
extern thread_local constinit int32_t rowcap;   // greater than canmat.m
extern thread_local constinit int32_t wsalloc;  // 1 when allocated

// Search state per level.
extern thread_local constinit Partition* colpart;  // [0..levcap]
extern thread_local constinit Partition* rowpart;  // [0..levcap]
extern thread_local constinit IntList* cand;       // [0..levcap], capacity colcap
extern thread_local constinit IntList path, firstpath, bestpath;
extern thread_local constinit int32_t* tried;
extern thread_local constinit int32_t* unfiltered;  // 1: the node's candidates still await the stabiliser filter
extern thread_local constinit int32_t* cmpbest;
extern thread_local constinit int32_t* eqbest;
extern thread_local constinit int32_t* eqfirst;
extern thread_local constinit InvSeq curinv, bestinv, firstinv;
extern thread_local constinit int32_t* autfac;  // [1..nautfac], capacity levcap

// Leaves kept.
extern thread_local constinit Partition bestcol, bestrow, firstcol, firstrow;
// The nodes of the first path, level by level ([0..levcap]), and the marks
// of the automorphisms guessed from them (search.cpp).
extern thread_local constinit Partition* firstcolat;
extern thread_local constinit Partition* firstrowat;
extern thread_local constinit int32_t* guessmark;  // capacity colcap + rowcap, kept at zero

// Generators and orbits.
extern thread_local constinit int32_t** gencol;  // [0..gencap], capacity colcap each
extern thread_local constinit int32_t** genrow;  // [0..gencap], capacity rowcap each
extern thread_local constinit int32_t* colmap;
extern thread_local constinit int32_t* rowmap;
extern thread_local constinit Partition orbits, orbitsnew;
extern thread_local constinit int32_t* orbitof;
extern thread_local constinit int32_t* orbitrep;
extern thread_local constinit int32_t* stabrep;
extern thread_local constinit int32_t* unseen;
extern thread_local constinit int32_t* queue;
extern thread_local constinit IntList candtmp;
extern thread_local constinit IntList stabprev;    // generators counted by the last stabiliser_reps
extern thread_local constinit int32_t stabvalid;   // 1 when stabrep belongs to stabprev

// Refinement scratch.
extern thread_local constinit int32_t* colcell;
extern thread_local constinit int32_t* rowcell;
extern thread_local constinit int32_t* colours;
extern thread_local constinit IntList colsplit, rowsplit;
extern thread_local constinit int32_t* cnt;  // the split scratch: capacity colcap + rowcap each
extern thread_local constinit int32_t* hist;
extern thread_local constinit int32_t* slot;
extern thread_local constinit int32_t* substart;
extern thread_local constinit int32_t* subsize;
extern thread_local constinit int32_t* subelem;
extern thread_local constinit int32_t* splitcell;  // scratch of one refinement step: the cells that split
extern thread_local constinit int32_t* splitn;     // (start positions), their sizes, and an index to order
extern thread_local constinit int32_t* splitsizes; // them (capacity colcap + rowcap each)
// The refinement's cells by position (refine.cpp; capacity colcap, rowcap
// for the column and row arrays, max(colcap, rowcap) for the others):
// tally[e] (kept at zero between splits) counts the entries of element e in
// a splitter, touched[] lists the elements counted, touchedcells[] their
// cells.  cellat[e] is the start position of the cell holding e, sizeat[s]
// the size of the cell that starts at position s, stamp[s] the step of the
// refinement that made it.
extern thread_local constinit int32_t* tally;
extern thread_local constinit int32_t* touched;
extern thread_local constinit int32_t* touchedcells;
extern thread_local constinit int32_t* colcellat;
extern thread_local constinit int32_t* rowcellat;
extern thread_local constinit int32_t* colsizeat;
extern thread_local constinit int32_t* rowsizeat;
extern thread_local constinit int32_t* colstamp;
extern thread_local constinit int32_t* rowstamp;
// The last step number the refinement gave (steps count on from one
// refinement to the next); clear_stamps() zeroes the stamps and the number,
// as a new workspace does.
extern thread_local constinit int32_t stampstep;
void clear_stamps();
// The pair of partitions the position arrays (cellat, sizeat, posat)
// describe, as the last refinement left them (null in a new workspace).
extern thread_local constinit const Partition* posof_col;
extern thread_local constinit const Partition* posof_row;
// posat[e]: the position of element e in its partition during one
// refinement; tailat[s]: how many elements a splitter reached in the cell
// starting at position s (they gather at the cell's end).
extern thread_local constinit int32_t* colposat;
extern thread_local constinit int32_t* rowposat;
extern thread_local constinit int32_t* tailat;
// The order of the columns inside their cells that the search's guesses
// follow (search.cpp): colkey[c] for the current path, and per level the
// column whose key the level's individualisation changed and its old key.
extern thread_local constinit int32_t* colkey;
extern thread_local constinit int32_t* keyelem;
extern thread_local constinit int32_t* keyold;

// Packed copies of the matrix and of leaf matrices (64-bit words, element e
// at bit (e-1) mod 64 of word (e-1) div 64).
extern thread_local constinit int32_t colwords;      // words of a packed row (over the columns)
extern thread_local constinit int32_t rowwords;      // words of a packed column (over the rows)
extern thread_local constinit uint64_t* rowbits;     // row r at rowbits + r * colwords, r = 0..rowcap
extern thread_local constinit uint64_t* colbits;     // column c at colbits + c * rowwords, c = 0..colcap
extern thread_local constinit uint64_t* leafcur;     // leaf matrices: row i at + i * colwords
extern thread_local constinit uint64_t* leafbest;
extern thread_local constinit uint64_t* leaffirst;
extern thread_local constinit uint64_t* splitmask;   // max(colwords, rowwords) words
extern thread_local constinit int32_t* leafpos;      // position of each column in a leaf
// A random word per column and a table of the rows' hashes by them
// (search.cpp): a guessed column map can only be an automorphism when every
// row's image has the hash of a row.
extern thread_local constinit uint64_t* colrand;     // [1..colcap]
extern thread_local constinit uint64_t* rowsigtab;   // open addressing, rowsigmask + 1 entries
extern thread_local constinit int64_t rowsigmask;

// Makes sure the workspace exists and fits canmat and the requested level
// and generator capacities (growing as described in workspace.cpp).
void canon_alloc(int32_t levreq, int32_t genreq);

// The level or generator capacity canon_alloc grows `cap` to for a request
// `req`: three more when the request reaches it, else unchanged.
inline int32_t grown_capacity(int32_t req, int32_t cap) { return req >= cap ? cap + 3 : cap; }

// Reallocates the (allocated) workspace with exactly the given level and
// generator capacities, keeping the column and row capacities.  The search
// uses it after an overflow, to search once with room for any path and then
// to settle on the capacities that growing step by step would have reached.
void canon_set_caps(int32_t lev, int32_t gen);

// canon_release() (search.h) releases the workspace (nothing when it is not
// allocated); the tests use it to start over from a chosen first capacity.

}  // namespace canon
