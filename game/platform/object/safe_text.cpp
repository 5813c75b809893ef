#include "platform/object/safe_text.h"

namespace zs {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `s[i]`, 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
size_t SequenceAt(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    if (c < 0x80) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// Whether the character of length `n` at `s[i]` must be replaced.
bool Unsafe(std::string_view s, size_t i, size_t n, bool keepNewlines) {
    if (n == 0) return true;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (n == 1) return (c < 0x20 && !(keepNewlines && c == '\n')) || c == 0x7F;
    // C1 controls: U+0080..U+009F, encoded C2 80..C2 9F.
    return n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

}  // namespace

bool HasControls(std::string_view text, bool keepNewlines) {
    for (size_t i = 0; i < text.size();) {
        size_t n = SequenceAt(text, i);
        if (Unsafe(text, i, n, keepNewlines)) return true;
        i += n;
    }
    return false;
}

std::string ReplaceControls(std::string_view text, bool keepNewlines) {
    if (!HasControls(text, keepNewlines)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        size_t n = SequenceAt(text, i);
        if (Unsafe(text, i, n, keepNewlines)) {
            out += kReplacement;
            i += n ? n : 1;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

size_t Utf8Prefix(std::string_view text, size_t characters) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside one
        if (seen == characters) return i;
        ++seen;
    }
    return text.size();
}

}  // namespace zs
