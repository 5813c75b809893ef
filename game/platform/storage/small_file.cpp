/*
 * Reads a small file whole within a bound, and replaces one by writing a temporary file beside it
 * and renaming that over the old. Failures come back to the caller as a reason text; nothing here
 * logs. WriteSmallFile() makes the temporary names that IsLeftoverTemp() has to recognise, so a
 * change to one needs the other. Leftovers of an interrupted write are not cleared here; that is
 * left to the caller.
 */
#include "platform/storage/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace zs {

SmallFile ReadSmallFile(const std::string& path, size_t maxBytes) {
    SmallFile out;
    auto failed = [&](std::string why) {
        out.status = SmallFile::Failed;
        out.text.clear();
        out.error = std::move(why);
        return out;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return out;
        return failed(std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return failed(why);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed("not a regular file");
    }
    std::string too_large = "larger than " + std::to_string(maxBytes) + " bytes";
    if (st.st_size < 0 || size_t(st.st_size) > maxBytes) {
        ::close(fd);
        return failed(too_large);
    }
    // Read to the end even if the file grew since fstat, but never past the bound:
    // one byte more than the file's size shows that it grew.
    out.text.resize(size_t(st.st_size) + 1);
    size_t got = 0;
    // A 100-byte file gets 101 bytes of room: 100 arrive, the next read gives 0 and the loop ends.
    // If byte 101 arrives the file grew, so the room doubles to 202, capped at maxBytes + 1;
    // filling that last byte proves the file too large.
    while (got < out.text.size()) {
        ssize_t n = ::read(fd, out.text.data() + got, out.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            return failed(why);
        }
        if (n == 0) break;
        got += size_t(n);
        if (got == out.text.size() && got <= maxBytes)
            out.text.resize(std::min(maxBytes + 1, got * 2));
    }
    ::close(fd);
    if (got > maxBytes) return failed(too_large);
    // An empty file ends here as Read with empty text, not as Absent.
    out.text.resize(got);
    out.status = SmallFile::Read;
    return out;
}

bool WriteSmallFile(const std::string& path, std::string_view text, std::string* error) {
    namespace fs = std::filesystem;
    auto failed = [&](const std::string& what, int err) {
        if (error) *error = what + ": " + std::strerror(err);
        return false;
    };
    fs::path target(path);
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    if (target.has_parent_path() && !fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // A name of this process and a random part: two games writing the same file never
    // write into one temporary file, and O_EXCL never opens one that is already there.
    static std::mt19937_64 rng{std::random_device{}()};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        char part[32];
        std::snprintf(part, sizeof part, ".tmp-%ld-%08llx", long(::getpid()),
                      static_cast<unsigned long long>(rng() & 0xffffffffu));
        tmp = path + part;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try; after eight of them the write gives up.
        if (fd < 0 && errno != EEXIST) return failed("open", errno);
    }
    if (fd < 0) return failed("open", EEXIST);
    // Failures after the open go through here, so the temporary file is removed; errno is saved
    // before close() and unlink() can change it.
    auto fail = [&](const char* what) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return failed(what, err);
    };
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so the message would name a stale error.
            if (n == 0) errno = EIO;
            return fail("write");
        }
        off += size_t(n);
    }
    // The data must be on disk before the rename: after a crash the name could otherwise point to
    // a new file with missing content.
    if (::fsync(fd) != 0) return fail("fsync");
    ::close(fd);
    // Tells fail() that the descriptor is already closed, should the rename fail.
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
    // Make the rename itself durable.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// "preferences.json.tmp-41-0000beef" counts as a leftover of "preferences.json"; the file itself,
// "preferences.json.lock" and "preferences.json.tmpl" do not.
bool IsLeftoverTemp(std::string_view name, std::string_view target) {
    if (name.size() <= target.size() || name.substr(0, target.size()) != target) return false;
    std::string_view rest = name.substr(target.size());
    return rest == ".tmp" || rest.substr(0, 5) == ".tmp-";
}

}  // namespace zs
