// The classification runs for codes.  Each drives a whole input file through
// the pipeline: every record is read, reduced to the 0/1 matrix of the
// canonical form, canonised, and then either looked up in the store (kept
// when new) or simply written.  The runs use the settings' workers (workers.h):
// records are canonised side by side, the store is asked and the output
// written in input order, so the output file does not depend on the number
// of workers except for the times in it.  Elapsed times of whole runs are
// wall-clock times; the time of one code is the processor time its worker
// spent on it.
//
//  run_codes(settings, in, out) menu item 1: one representative of each
//                              class into `out` with the chosen report;
//                              a code equal to a kept one gets, with
//                              "Additional information" on, the lines naming
//                              it and the column correspondence.
//  run_codes_batch(settings, in, out)  every kept code with its group order.
//  run_lcd(settings, in, out)  the codes that meet their dual only in 0,
//                              written without canonising; the END line
//                              gives their number.
//  lcd_test(lin, rec, w1, w2, w3)  1 when the code meets its dual only in 0
//                              (lin: the worker's linear-algebra workspace).
//  run_canonical(settings, in, out)  every code in canonical form, no store query;
//                              the weight mask it sets per code is freed
//                              when it ends.
//  self_orthogonal(rec)        1 when the code lies in its dual: every pair
//                              of rows, each row with itself included, has
//                              inner product 0 (Hermitian for GF(4),
//                              Euclidean by the field's tables for every
//                              other q, prime powers included); sets
//                              *doublyeven (when not null) to 1 for a
//                              self-orthogonal binary code whose row weights
//                              are divisible by 4 (so every weight of it is),
//                              else 0.
//  set_weight_mask(mask, rec)  the weight mask of run_canonical for `rec`
//                              into `mask` (the worker engine's
//                              reduction.weightmask): weights 1..n admitted, for a self-orthogonal
//                              code over GF(2), GF(3), GF(4) only those
//                              divisible by 4 (doubly even) or 2, by 3, by 2.
#pragma once

#include <cstdint>

#include <cstdio>
#include <vector>

#include "console/cluster.h"
#include "console/output_file.h"
#include "console/settings.h"
#include "console/workers.h"
#include "invariants/code_setup.h"
#include "linalg/monomial.h"
#include "records/code_file.h"
#include "records/code_matrix.h"
#include "store/store.h"

namespace console {

// Helpers the runs share.
// Opens `path` for reading; a missing file is reported ("File with name %s
// do not exist"), one word is read from the console when `interactive`
// (not on the command line) and null is returned.
// A directory or an unreadable file is reported with a line and null
// returned.  The reason goes to `end->why` too (when `end` is not null).
std::FILE* open_input(const char* path, RunEnd* end, bool interactive);
// Opens the output file `outpath` of a run that reads `inpath` for writing,
// locked (output_file.h).  False, with a line, the reason in `end` and
// nothing written, when `outpath` is the input file (by identity, whatever
// path led there), lies where hash files live, cannot be opened or is
// being written by another run.
bool open_output(const char* inpath, const char* outpath, OutputFile& out, RunEnd* end);
// Opens the input and then the output of a run (open_input, open_output);
// false, with nothing left open and the reason in `end`, when either cannot
// be used; true with end.started set.
bool open_run_files(const RunSettings& settings, const char* inpath, const char* outpath, std::FILE** in,
                    OutputFile& out, RunEnd& end);
// The reason of a run whose store `s` could not open its hash files, after
// the store's console line.
void hash_files_unusable(RunEnd& end, const store::Store& s);
// The start of a run that asks a store: opens `forms` with the settings' sizes (saying
// why in `end` when the hash files cannot be made), then the input and the
// output (open_run_files).  False, with nothing left open, when one of them
// cannot be used.
bool open_store_run(store::Store& forms, const RunSettings& settings, const char* inpath, const char* outpath, std::FILE** in,
                    OutputFile& out, RunEnd& end);
// The reader of a run's input; across a cluster only rank 0 says its
// warnings, since every rank reads the same file.
records::CodeReader run_reader(std::FILE* in, const char* inpath);
// Prints the line of an input in which no record was found.
void report_no_records(const char* path);
// Prints the local time with the strftime `format`, then "\n".
void print_time(const char* format);
// The canonical form of the context's matrix as its canonisation left it,
// without column values, for the store query; `field` is the field size of
// the code (0 for a plain 0/1 matrix).
store::Form current_form(const invariants::CodeContext& ctx, int32_t field);
// The compute stage of the code runs: canonises slot.rec with `setup` into
// slot.ctx on the calling worker's engine and encodes the form for the store
// query.
void canonise_for_store(Slot& slot, const invariants::CodeSetup& setup);
// Reads the next record of `reader` into slot.rec, numbered by its place;
// false at the end of the input.  With a trail, slot.caps gets the
// capacities a single record reused for every code would have.
bool read_slot(records::CodeReader& reader, Slot& slot, records::CapacityTrail* trail = nullptr);
// Fills `corr` from the order row `stored` of the kept code a record was
// found equal to (the store's answer), for the record's context `ctx`: with
// columns for coordinates
// (transposed 0), entry c is the column of the kept form that column c
// corresponds to; with columns for codewords, entry r is the stored row that
// row r corresponds to.  Returns the number of entries.
int32_t correspondence(std::vector<int32_t>& corr, const int32_t* stored, const invariants::CodeContext& ctx);

// The monomial maps of the code runs (--maps).  A run keeps, for each kept
// code, its canonical generator matrix and the map onto it; a later record
// found equal to a kept code gets the map onto that code, checked against
// the kept code's canonical generator matrix.
struct KeptMaps {
    std::vector<linalg::Rows> forms;
    std::vector<linalg::MonomialMap> maps;
};
// Compute stage: slot.canonical and slot.map := the canonical generator
// matrix of slot.rec (canonised in slot.ctx) and the map onto it.
void note_map(Slot& slot);
// Commit stage, in input order: a new kept code joins `kept` (its number is
// the count of kept codes then); a record equal to kept code `ordinal` gets
// the line " MAP COORD" and its map onto that code after its equivalence
// lines.
void keep_map(KeptMaps& kept, Slot& slot);
void write_map_to_kept(std::FILE* out, const KeptMaps& kept, const Slot& slot, int32_t ordinal);
// After a list of group generators: " MAP GENERATORS <count>" and the
// generators of the code's automorphism group as maps, one a line.
void write_generator_maps(std::FILE* out, const invariants::CodeContext& ctx);

// The store's answer for `form`, the form of record `num` (`enc` its
// encoding, made by the record's worker): from the run's store `s`, or
// across the cluster when the run is spread over one (cluster.h).
cluster::Verdict query(const store::EncodedForm& enc, const store::Form& form, int32_t num, store::Store& s);
// The stages with the settings' switches of the workers' engines (the
// dumps) set before each worker's first record.
Stages with_settings(const RunSettings& settings, const Stages& stages);
// Runs the stages with the settings' workers, or across the cluster, where `s`
// holds this rank's part of the forms and `kept` gets the number of classes
// of the whole run.
int32_t run_stages(const RunSettings& settings, const Stages& st, std::FILE* out, store::Store& s, int32_t* kept);
// The same for a run that asks no store; across the cluster its commit
// calls cluster::share() once per record.
int32_t run_stages_without_store(const RunSettings& settings, const Stages& st, std::FILE* out);

// Each run says how it ended (output_file.h): not started (input, output
// or hash files unusable; the console line says which), or through the
// input, with its output file complete or not.  A run that asks the store
// opens a store of its own with the settings' sizes.
RunEnd run_codes(const RunSettings& settings, const char* inpath, const char* outpath);
RunEnd run_codes_batch(const RunSettings& settings, const char* inpath, const char* outpath);
RunEnd run_lcd(const RunSettings& settings, const char* inpath, const char* outpath);
int32_t lcd_test(linalg::Workspace& lin, records::CodeMatrix& rec, records::CodeMatrix& w1, records::CodeMatrix& w2,
                 records::CodeMatrix& w3);
RunEnd run_canonical(const RunSettings& settings, const char* inpath, const char* outpath);
int32_t self_orthogonal(const records::CodeMatrix& rec, int32_t* doublyeven = nullptr);
void set_weight_mask(records::CodeMatrix& mask, const records::CodeMatrix& rec);

}  // namespace console
