#pragma once
// Texts from outside (replies, files, other players' names) made safe to write to a
// terminal, a log file or the screen, and cut to a size without splitting a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace zs {

// `text` with every control character (U+0000..U+001F, U+007F, U+0080..U+009F) and
// every byte that is not part of well-formed UTF-8 replaced by U+FFFD, so an escape
// sequence can neither move a terminal's cursor nor forge a log line. With
// `keepNewlines` a "\n" stays (a label's own line break).
std::string ReplaceControls(std::string_view text, bool keepNewlines = false);
// Whether ReplaceControls would change `text`.
bool HasControls(std::string_view text, bool keepNewlines = false);

// The first bytes of `text`, at most `maxBytes`, ending on a UTF-8 character boundary.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);
// The byte length of the first `characters` characters of `text` (all of it when shorter).
size_t Utf8Prefix(std::string_view text, size_t characters);

}  // namespace zs
