#include "server/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zestory::server {

namespace {

// Whether stderr is the stream systemd connected to the journal ("DEV:INODE" in JOURNAL_STREAM;
// a child that inherited the variable but whose stderr goes elsewhere is not).
bool stderr_is_journal() {
    static const bool journal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM");
        if (!stream) return false;
        unsigned long long dev = 0, ino = 0;
        if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
        struct stat st {};
        if (fstat(STDERR_FILENO, &st) != 0) return false;
        return static_cast<unsigned long long>(st.st_dev) == dev &&
               static_cast<unsigned long long>(st.st_ino) == ino;
    }();
    return journal;
}

void write_all(const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void json_string(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

}  // namespace

std::string log_line(LogLevel level, bool journal, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 5);
    if (journal) {
        line += '<';
        line += static_cast<char>('0' + static_cast<int>(level));
        line += '>';
    }
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

void log_event(LogLevel level, const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return;
    std::string text;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        text.assign(buf, static_cast<std::size_t>(n));
    } else {
        text.resize(static_cast<std::size_t>(n) + 1);
        va_start(args, fmt);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        va_end(args);
        text.pop_back();
    }
    write_all(log_line(level, stderr_is_journal(), text));
}

void log_access(bool json, std::string_view action, int status, double duration_ms,
                const char* limit, std::string_view peer) {
    std::string text;
    char number[32];
    if (json) {
        text = "{\"event\":\"access\",\"action\":";
        json_string(text, action);
        std::snprintf(number, sizeof number, ",\"status\":%d", status);
        text += number;
        if (duration_ms >= 0) {
            std::snprintf(number, sizeof number, ",\"duration_ms\":%.3f", duration_ms);
            text += number;
        }
        if (limit) {
            text += ",\"limit\":";
            json_string(text, limit);
            text += ",\"peer\":";
            json_string(text, peer);
        }
        text += '}';
    } else {
        text = "access: action=";
        text += action;
        std::snprintf(number, sizeof number, " status=%d", status);
        text += number;
        if (duration_ms >= 0) {
            std::snprintf(number, sizeof number, " duration_ms=%.3f", duration_ms);
            text += number;
        }
        if (limit) {
            text += " limit=";
            text += limit;
            text += " peer=";
            text += peer;
        }
    }
    write_all(log_line(LogLevel::info, stderr_is_journal(), text));
}

}  // namespace zestory::server
