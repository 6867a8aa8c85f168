/*
 * Gives tests scratch directories, whole-file reading and writing, and two ways to run a child
 * process. Both runners go through std::system with output redirected to dot files in the given
 * directory, then read those back, so a later run there replaces the earlier capture. The
 * directory is placed between single quotes, so its path must not contain one.
 */
#include "support/test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "invariants/engine.h"

namespace testsupport {

invariants::Engine& engine() {
    thread_local invariants::Engine e;
    return e;
}

std::string make_temp_dir(const std::string& tag) {
    std::string pattern = "/tmp/eqtest_" + tag + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null.
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return "";
    return std::string(buf.data());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

RunResult run_program(const std::string& dir, const std::string& input) {
    write_file(dir + "/.stdin", input);
    std::string cmd = "cd '" + dir + "' && '" EQ_PROGRAM "' < .stdin > .stdout 2>&1";
    int rc = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status, so an exit code must be unpacked; otherwise status stays
    // -1.
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.output = read_file(dir + "/.stdout");
    return r;
}

ShellResult run_shell(const std::string& dir, const std::string& script) {
    // The parentheses make the redirections cover the whole script, not just its last command.
    const std::string cmd = "cd '" + dir + "' && ( " + script + " ) < /dev/null > .shell_out 2> .shell_err";
    const int rc = std::system(cmd.c_str());
    ShellResult r;
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.out = read_file(dir + "/.shell_out");
    r.err = read_file(dir + "/.shell_err");
    return r;
}

std::string mask_times(const std::string& text) {
    // "Elapsed time: 0.52s" becomes "Elapsed time: s".
    return std::regex_replace(text, std::regex("Elapsed time: [0-9.]+s"), "Elapsed time: s");
}

void ProgramFolder::SetUp() {
    dir = make_temp_dir("run");
    std::filesystem::create_directories(dir + "/RES_DIR0");
}

void ProgramFolder::TearDown() { std::filesystem::remove_all(dir); }

std::vector<std::string> private_folders(const std::string& results) {
    std::vector<std::string> found;
    std::error_code ec;
    // With ec, a missing folder gives an empty list instead of throwing; the order is unspecified.
    for (const auto& e : std::filesystem::directory_iterator(results, ec))
        if (e.path().filename().string().rfind("hashes_", 0) == 0) found.push_back(e.path().string());
    return found;
}


}  // namespace testsupport
