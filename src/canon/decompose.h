// The canonical form of a matrix that falls apart: equal columns of one
// colour (twins), and a matrix whose rows and columns form several
// connected pieces (two entries are connected when they share a row or a
// column of 1-entries).  Any permutation of a set of twins is an
// automorphism, and isomorphic pieces can be exchanged as wholes; a search
// that discovers these groups by branching takes time that grows with the
// group (the symmetric group on n columns costs n levels of n candidates).
// Here they are fixed without branching: the twins of a class are merged
// into one column (their number joins its colour), each piece is searched
// on its own, and the pieces are laid out in a canonical order, block after
// block, each column followed by its twins.  The group is the product of
// the twin classes' symmetric groups, of the pieces' groups and of the
// permutations of isomorphic pieces; its generators, orbits, order and
// factors are written where the search leaves them.
//
// A matrix with neither twins nor two pieces holding columns goes to the
// search unchanged, so its canonical form is the search's.  A matrix given
// as lists is taken apart the same way, on its lists, into pieces given as
// lists, with the same results as for the matrix written out in full.
#pragma once

#include <cstdint>

#include "canon/sparse_matrix.h"
#include "canon/workspace.h"
#include "records/code_matrix.h"

namespace canon {

// Canonises ws.mat by its twins and pieces and returns true, or returns
// false without touching the results when it has no twins, at most one
// piece with columns, no column, or an entry other than 0 and 1.
// `colour_of[1..n]` are the column colours (nullptr: all one colour).  The
// workspace must fit the matrix.
bool canonise_by_parts(Canoniser& ws, const int32_t* colour_of);

// The search proper over m (search.cpp), which becomes ws.mat; coloured = 1
// with the colours colour_of[1..n] (nullptr when there are no columns).
// search_form_lists: the same over a matrix given as lists.
void search_form(Canoniser& ws, const records::CodeMatrix& m, int32_t coloured, const int32_t* colour_of);
void search_form_lists(Canoniser& ws, const SparseMatrix& a, int32_t coloured, const int32_t* colour_of);

}  // namespace canon
