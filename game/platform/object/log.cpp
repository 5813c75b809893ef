#include "platform/object/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/object/safe_text.h"

namespace zs {
namespace {
std::function<void(const LogLine&)> g_sink;
bool g_quiet = false;
std::FILE* g_file = nullptr;

void Write(LogKind kind, std::string_view raw) {
    // Lines quote replies and files from outside: an escape sequence in one must not
    // reach the terminal, nor a line break forge a line of its own.
    std::string safe = ReplaceControls(raw);
    std::string_view text = safe;
    if (g_sink) g_sink(LogLine{kind, safe});
    if (g_file) {
        std::fprintf(g_file, "%s %.*s\n", kind == LogKind::Error ? "error" : "info ",
                     int(text.size()), text.data());
        std::fflush(g_file);
    } else if (!g_quiet) {
        std::fprintf(stderr, "%s%.*s\n", kind == LogKind::Error ? "error: " : "", int(text.size()),
                     text.data());
    }
}
}  // namespace

void Log::Info(std::string_view text) {
    Write(LogKind::Plain, text);
}
void Log::Error(std::string_view text) {
    Write(LogKind::Error, text);
}
void Log::SetSink(std::function<void(const LogLine&)> sink) {
    g_sink = std::move(sink);
}
void Log::SetQuiet(bool quiet) {
    g_quiet = quiet;
}
bool Log::ToFile(const std::string& path) {
    if (path.empty()) {
        if (g_file) std::fclose(g_file);
        g_file = nullptr;
        return true;
    }
    // The log names the player and quotes the server: a file it creates is readable by
    // its owner only. A pipe in its place is refused (writing to one can block).
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
        ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);  // a log of an older version, made readable by all
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) {
        ::close(fd);
        return false;
    }
    if (g_file) std::fclose(g_file);
    g_file = f;
    return true;
}

LogCapture::LogCapture() {
    Log::SetSink([this](const LogLine& l) { lines_.push_back(l); });
}
LogCapture::~LogCapture() {
    Log::SetSink(nullptr);
}

bool LogCapture::Contains(std::string_view needle) const {
    return Count(needle) > 0;
}

size_t LogCapture::Count(std::string_view needle) const {
    size_t n = 0;
    for (const auto& l : lines_)
        if (l.text.find(needle) != std::string::npos) ++n;
    return n;
}

}  // namespace zs
