// File names typed by the user and the checks that keep the program from
// writing over a file it reads or a file it did not write.
//
// Two names are the same file when both exist and have the same device and
// inode (hard links, symbolic links and "./" detours included), or, when one
// of them does not exist yet, when their absolute paths with "." and ".."
// removed and the existing part's symbolic links resolved are equal.
#pragma once

#include <cstdint>

namespace console {

// Identity of an existing file; `exists` false when the name names nothing.
struct FileId {
    bool exists = false;
    uint64_t dev = 0;
    uint64_t ino = 0;
};

FileId file_id(const char* path);

// True when `name` is an absolute path ("/..." or, on Windows, "\...",
// "C:...").  Such names are taken as they are; others lie in the results
// directory.
bool is_absolute_name(const char* name);

// True when `path` names an existing directory.
bool is_directory(const char* path);

// True when `a` and `b` name the same file (see above).
bool same_file(const char* a, const char* b);

// True when `path` is a hash file of the store or lies where hash files
// live: in a private folder of hash files, or named "comp_file<number>"
// directly in the results directory.
bool is_hash_file_name(const char* path);

}  // namespace console
