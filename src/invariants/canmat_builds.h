// The builds of the 0/1 matrix ctx.canmat of a code's context from a
// generating set of codewords.  Each field element of a codeword becomes a small 0/1 pattern
// whose rows or columns move under scalar multiplication, and extra rows tie
// the columns of one coordinate (or codeword) together, so that row and
// column permutations of canmat correspond to equivalences of the code.
// Every build sets ctx.transposed (1: columns stand for codewords) and fills
// cols.INPinvcolval[1..canmat.n] of the worker's column arrays (values only
// in the binary and block builds); finish_column_values() is left to the
// caller.
//
// Inputs: the codeword stores `store` of the worker's workspace: the packed
// store store.cwstorew (rows 1..m, only marked rows count: plane-b word -1
// non-zero) for q <= 4, or the byte store store.dmatq (rows 1..m) for
// q >= 5; the code length n.
//
//  build_direct_gf2(n)          rows = marked codewords, columns = coordinates.
//  build_compact_gf2(n)         the smaller side as columns (codewords if t < n).
//  decode_marked(n, q)          marked rows of cwstorew as field elements into
//                               dmatq rows 1..t (q = 3, 4).
//  build_gadget(n, q)           per coordinate 2(q-1) columns and a gadget block
//                               that admits exactly the scalar (and field)
//                               maps of that coordinate; codewords from dmatq.
//  build_compact_blocks(n, q)   q = 3, 4: (q-1)x(q-1) permutation blocks and
//                               tie rows; the smaller side as columns.
//  build_compact_gadget(n, q)   prime q >= 5: gadget build, codewords as
//                               columns when m <= n.
//  build_compact_half_gadget(n, q)  other q >= 5: only the B half of the gadget.
//
// The block of one entity admits the field automorphism (for q = p^e,
// e >= 2) on that entity alone, while the code admits it only on all
// coordinates at once.  The gadget, half gadget and GF(4) block builds
// therefore append shared columns (one per power of x -> x^p; two for the
// GF(4) blocks, which also get three tail columns per column entity) and
// rows that tie every entity's block to them; these columns carry their own
// colour.  Prime fields get none of this.
#pragma once

#include <cstdint>

#include "invariants/code_context.h"
#include "invariants/column_invariants.h"
#include "linalg/codeword_store.h"

namespace invariants {

// Number of marked rows of cwstorew (the generating set in packed mode).
int32_t marked_count(const records::WordMatrix& cwstorew);

// Each build below takes the context it writes (canmat, transposed) and the
// column arrays it fills, before the arguments named above.
void build_direct_gf2(CodeContext& ctx, ColumnInvariants& cols, linalg::CodewordStore& store, int32_t n);
void build_compact_gf2(CodeContext& ctx, ColumnInvariants& cols, linalg::CodewordStore& store, int32_t n);
void decode_marked(CodeContext& ctx, linalg::CodewordStore& store, int32_t n, int32_t q);
void build_gadget(CodeContext& ctx, ColumnInvariants& cols, linalg::CodewordStore& store, int32_t n, int32_t q);
void build_compact_blocks(CodeContext& ctx, ColumnInvariants& cols, linalg::CodewordStore& store, int32_t n, int32_t q);
void build_compact_gadget(CodeContext& ctx, ColumnInvariants& cols, linalg::CodewordStore& store, int32_t n, int32_t q);
void build_compact_half_gadget(CodeContext& ctx, ColumnInvariants& cols, linalg::CodewordStore& store, int32_t n, int32_t q);

}  // namespace invariants
