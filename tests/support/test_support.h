// Helpers shared by the tests: temporary directories, whole-file reading,
// the fatal-check expectation and running the program with piped input.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "invariants/engine.h"

namespace testsupport {

// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir(const std::string& tag);

// Whole content of a file ("" when it cannot be opened).
std::string read_file(const std::string& path);

// The private folders of hash files ("hashes_...") in the folder `results`.
std::vector<std::string> private_folders(const std::string& results);

// The engine of the calling test thread (a worker's engine in the program),
// kept for the thread.
invariants::Engine& engine();

// Writes `text` to `path`, replacing it.
void write_file(const std::string& path, const std::string& text);

// Result of running the program `equivalence`.
struct RunResult {
    int status = -1;       // exit status (-1 when it did not exit normally)
    std::string output;    // everything it printed on standard output
};

// Runs the program in directory `dir` with `input` on its standard input.
RunResult run_program(const std::string& dir, const std::string& input);

// Result of shell commands: exit status, standard output and standard error.
struct ShellResult {
    int status = -1;  // -1 when the shell did not exit normally
    std::string out, err;
};

// Runs the shell commands `script` in `dir`, standard input from /dev/null
// unless the script redirects it.
ShellResult run_shell(const std::string& dir, const std::string& script);

// `text` with the seconds of every "Elapsed time: ...s" taken out: the only
// bytes of a report that may differ between two runs of the same input.
std::string mask_times(const std::string& text);

// Fixture of the end-to-end tests: a fresh working folder `dir` with an
// empty results folder RES_DIR0, removed after the test.  input() writes the
// default input file RES_DIR0/EXAM, output() reads the default output file
// RES_DIR0/EXAM_r, run() runs the program there with the given answers.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    RunResult run(const std::string& answers) { return run_program(dir, answers); }
    void input(const std::string& text) { write_file(dir + "/RES_DIR0/EXAM", text); }
    std::string output() const { return read_file(dir + "/RES_DIR0/EXAM_r"); }
    std::string dir;
};

}  // namespace testsupport

// Expects `statement` to end through a fatal check whose condition text is
// `text` (the line written to ERRORq.txt ends with "(text)").
#define EXPECT_FATAL(statement, text)                                           \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(::records::FATAL_EXIT_STATUS), "") \
        << "expected fatal check " << (text);                                   \
    EXPECT_NE(::testsupport::read_file("ERRORq.txt").find(std::string("(") + (text) + ")\n"), \
              std::string::npos)                                                \
        << ::testsupport::read_file("ERRORq.txt")
