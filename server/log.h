// The server's log on stderr: one line per event, each written whole with one write (lines of
// several threads never interleave), each with its level. Under systemd, whose journal reads the
// service's stderr (JOURNAL_STREAM names that stream), a line starts with the syslog priority,
// "<3>" for an error, which the journal keeps as the entry's level and strips from the text;
// elsewhere the text's own first word says it ("error: ...", "warning: ..."). Secrets never go
// here: the callers log no API key, form value, password or token.
#pragma once

#include <string>
#include <string_view>

namespace zestory::server {

enum class LogLevel { critical = 2, error = 3, warning = 4, notice = 5, info = 6 };

// Formats and writes one line (a line feed inside `fmt`'s result is written as "\n", so one
// event stays one line).
void log_event(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// One access-log line: "access: action=A status=S duration_ms=T[ limit=L peer=P]", or with
// `json` the same as one JSON object {"event":"access","action":...}. A negative duration is
// left out (a connection refused before any request).
void log_access(bool json, std::string_view action, int status, double duration_ms,
                const char* limit, std::string_view peer);

// The line as written: the journal's priority prefix when `journal`, the text with its line
// feeds escaped, and a line feed.
std::string log_line(LogLevel level, bool journal, std::string_view text);

}  // namespace zestory::server
