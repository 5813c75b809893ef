#pragma once
// The debug log: plain lines and error lines, nothing else. Lines go to stderr
// by default; tests install a sink to read what the game wrote. Every line is
// written with its control characters and broken UTF-8 replaced (U+FFFD): lines
// quote replies and files from outside, which must not drive the terminal.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

enum class LogKind { Plain, Error };

struct LogLine {
    LogKind kind;
    std::string text;
};

namespace Log {
// Writes a plain line.
void Info(std::string_view text);
// Writes an error line.
void Error(std::string_view text);
// Replaces the destination of the log (nullptr restores stderr).
void SetSink(std::function<void(const LogLine&)> sink);
// Silences the default stderr output (the sink, if any, still gets every line).
void SetQuiet(bool quiet);
// Appends the lines to `path` instead of stderr, each with its level ("info" or
// "error"), so a terminal shows only what the program says to a person. The file
// is created 0600 (one of ours that others may read is made so); a pipe is refused.
// False when the file cannot be opened (the log stays where it was); "" goes back
// to stderr.
bool ToFile(const std::string& path);
}  // namespace Log

// Captures every log line while alive; used by tests.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    const std::vector<LogLine>& Lines() const { return lines_; }
    bool Contains(std::string_view needle) const;
    size_t Count(std::string_view needle) const;
    void Clear() { lines_.clear(); }

  private:
    std::vector<LogLine> lines_;
};

}  // namespace zs
