/*
 * Answers questions about paths by asking the file system first and comparing text second.
 * Identity rests on the device and inode that stat reports, and falls back to normalised path
 * strings when either name cannot be examined. The hash file check compares normalised strings
 * alone, so it also covers names that do not exist yet.
 */
#include "console/file_names.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "store/store.h"

namespace console {

namespace {

// Absolute path with "." and ".." removed and the symbolic links of its
// existing part resolved; the name itself when that cannot be worked out.
std::string normalised(const char* path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return path;
    std::filesystem::path w = std::filesystem::weakly_canonical(p, ec);
    if (ec) return p.lexically_normal().string();
    return w.lexically_normal().string();
}

// Normalised path without a final separator ("/a/b/" and "/a/b" alike).
std::string folder_of(const char* path) {
    std::string s = normalised(path);
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

bool hash_file_base(const std::string& base) {
    static constexpr char NAME[] = "comp_file";
    constexpr std::size_t len = sizeof NAME - 1;
    // At least one digit must follow the prefix: "comp_file" alone is refused here, "comp_file1a"
    // fails in the loop and "comp_file12" passes.
    if (base.size() <= len || base.compare(0, len, NAME) != 0) return false;
    for (std::size_t i = len; i < base.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(base[i]))) return false;
    return true;
}

}  // namespace

FileId file_id(const char* path) {
    FileId id;
    struct stat st;
    // stat follows symbolic links, so a link gets the identity of its target; any failure, not
    // just a missing file, leaves `exists` false.
    if (stat(path, &st) != 0) return id;
    id.exists = true;
    id.dev = static_cast<uint64_t>(st.st_dev);
    id.ino = static_cast<uint64_t>(st.st_ino);
    return id;
}

bool is_absolute_name(const char* name) {
    if (name[0] == '/' || name[0] == '\\') return true;
#if defined(_WIN32)
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
#endif
    return false;
}

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const char* a, const char* b) {
    const FileId ia = file_id(a), ib = file_id(b);
    if (ia.exists && ib.exists) return ia.dev == ib.dev && ia.ino == ib.ino;
    return normalised(a) == normalised(b);
}

bool is_hash_file_name(const char* path) {
    const std::filesystem::path p(normalised(path));
    const std::string parent = p.parent_path().string();
    // parent_path() gives no trailing separator below the root, so the results folder must lose
    // its own before the strings can match.
    const std::string results = folder_of(store::resdir);
    if (parent == results && hash_file_base(p.filename().string())) return true;
    // Anything inside a private folder of hash files.
    const std::filesystem::path up(parent);
    const std::string folder = up.filename().string();
    return up.parent_path().string() == results &&
           folder.compare(0, std::strlen(store::HASHDIR_PREFIX), store::HASHDIR_PREFIX) == 0;
}

}  // namespace console
