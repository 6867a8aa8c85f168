// The input of the canonical form as the reduction builds it, and the
// canoniser that takes it: the 0/1 matrix `canmat` (rows 1..m, columns 1..n,
// one byte per entry) and an optional colouring of its columns in row 0 of
// `colourtab` (entries 1..n, colours numbered from 1), valid when
// `havecolours` is 1.  The stages of this layer fill them, and
// canonise_canmat() hands them to the calling thread's canoniser as
// arguments.
//
//  canoniser()               the calling thread's canoniser: one per worker,
//                            kept for the thread's later canonisations.
//  canonise_canmat(coloured) canonises canmat, with the colours of colourtab
//                            when coloured = 1; the result points into
//                            canoniser() until its next canonisation.
//  last_canon()              the result of the thread's last canonisation.
#pragma once

#include <cstdint>

#include "canon/search.h"
#include "canon/workspace.h"
#include "records/code_matrix.h"
#include "records/int_matrix.h"

namespace invariants {

extern thread_local constinit records::CodeMatrix canmat;
extern thread_local constinit records::IntMatrix colourtab;
extern thread_local constinit int32_t havecolours;

canon::Canoniser& canoniser();
canon::CanonResult canonise_canmat(int32_t coloured);
canon::CanonResult last_canon();

}  // namespace invariants
