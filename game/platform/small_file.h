#pragma once
// Reading the small files of our own (settings, preferences) from a disk we do not
// trust: only a regular file is read, it is opened without blocking (a pipe left in
// its place cannot hang start-up) and never more than a bound is read.
#include <cstddef>
#include <string>

namespace zs {

struct SmallFile {
    enum Status { Read, Absent, Failed };
    Status status = Absent;
    std::string text;   // the content when Read
    std::string error;  // why it could not be read when Failed ("Permission denied", ...)
};

// Absent when nothing is at `path` (or a folder on the way is a file); Failed for
// anything that is there but cannot be read whole within `maxBytes`.
SmallFile ReadSmallFile(const std::string& path, size_t maxBytes);

}  // namespace zs
