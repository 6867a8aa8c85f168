#include "support/test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {

std::string make_temp_dir(const std::string& tag) {
    std::string pattern = "/tmp/eqtest_" + tag + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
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
    if (rc != -1 && WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    r.output = read_file(dir + "/.stdout");
    return r;
}

void ProgramFolder::SetUp() {
    dir = make_temp_dir("run");
    std::filesystem::create_directories(dir + "/RES_DIR0");
}

void ProgramFolder::TearDown() { std::filesystem::remove_all(dir); }

}  // namespace testsupport
