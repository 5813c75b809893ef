/*
 * Loads one small file whole or not at all, using POSIX calls. The path is opened once, and every
 * later check and read goes through that descriptor, so swapping the file at the path midway
 * changes nothing. Each exit after a successful open closes it.
 */
#include "platform/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
        // Take the message before closing, since close may overwrite errno.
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
        // The buffer filled up, so the file may have grown. With a bound of 16 and a 10-byte file
        // the buffer starts at 11, then becomes min(17, 22) = 17; a 17th byte ends the loop and is
        // refused below. An empty file reads nothing and still counts as Read.
        if (got == out.text.size() && got <= maxBytes)
            out.text.resize(std::min(maxBytes + 1, got * 2));
    }
    ::close(fd);
    if (got > maxBytes) return failed(too_large);
    out.text.resize(got);
    out.status = SmallFile::Read;
    return out;
}

}  // namespace zs
