#pragma once
// Reading and writing the small files of our own (settings, preferences, the sign-in
// stand-ins' accounts) on a disk we do not trust: only a regular file is read, it is
// opened without blocking (a pipe left in its place cannot hang start-up) and never
// more than a bound is read. Writes replace the file whole and leave it readable by
// its owner only.
#include <cstddef>
#include <string>
#include <string_view>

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

// Replaces `path` with `text` atomically: a temporary file of a name no other writer
// uses (`path` + ".tmp-" + process id + a random part), created 0600, written,
// fsynced and renamed over `path`, then the folder fsynced. The folder is made when
// missing (0700). False, with the reason in `error`, when any step fails; the
// temporary file is then removed and `path` is as it was.
bool WriteSmallFile(const std::string& path, std::string_view text, std::string* error = nullptr);
// Whether `name` (a file name, no folder) is a temporary file of WriteSmallFile for a
// file named `target`, or the ".tmp" of older versions: what a save cut short leaves.
bool IsLeftoverTemp(std::string_view name, std::string_view target);

}  // namespace zs
