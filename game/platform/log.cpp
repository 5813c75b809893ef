/*
 * Passes each line to the sink, if one is set, and then to the log file or, when there is none, to
 * stderr unless quiet. The destinations are shared by the whole process, and LogCapture works by
 * installing itself as the sink.
 */
#include "platform/log.h"

#include <cstdio>

namespace zs {
namespace {
std::function<void(const LogLine&)> g_sink;
bool g_quiet = false;
std::FILE* g_file = nullptr;

void Write(LogKind kind, std::string_view text) {
    if (g_sink) g_sink(LogLine{kind, std::string(text)});
    if (g_file) {
        // The explicit length is needed because a string_view need not end in a null.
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
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    // The old file is closed only once the new one is open, so a failed call changes nothing.
    if (g_file) std::fclose(g_file);
    g_file = f;
    return true;
}

LogCapture::LogCapture() {
    Log::SetSink([this](const LogLine& l) { lines_.push_back(l); });
}
LogCapture::~LogCapture() {
    // The sink holds `this`, so it has to go before lines_ does.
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
