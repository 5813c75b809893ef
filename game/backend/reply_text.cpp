/*
 * Splits reply texts, parses their numbers and formats floats, without shared state or dependence
 * on the locale. Each parser requires from_chars to consume the whole text, so "12x" gives nothing
 * instead of 12. ParseInt and ParseFloat first strip blanks and a leading plus; ParseInt64 takes
 * the text as it stands.
 */
#include "backend/reply_text.h"

#include <charconv>
#include <cmath>

namespace zestory::reply {
namespace {

std::string_view TrimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> Split(std::string_view text, std::string_view sep) {
    return Split(text, sep, SIZE_MAX);
}

std::vector<std::string> Split(std::string_view text, std::string_view sep, size_t most,
                               bool* cut) {
    std::vector<std::string> out;
    if (cut) *cut = false;
    if (most == 0) {
        if (cut) *cut = true;
        return out;
    }
    // An empty separator would be found at every position without moving start forward, so the
    // text is returned as one piece.
    if (sep.empty()) {
        out.emplace_back(text);
        return out;
    }
    size_t start = 0;
    while (true) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + sep.size();
        // Reached only after a separator, so something was left out, if only an empty piece. With
        // most = 2, "a;b" is not cut, but "a;b;" is.
        if (out.size() == most) {
            if (cut) *cut = true;
            return out;
        }
    }
}

std::optional<int64_t> ParseInt64(std::string_view text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<int32_t> ParseInt(std::string_view text) {
    text = TrimBlanks(text);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<float> ParseFloat(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars would also take "inf" and "nan"; the replies only carry digits.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string FloatText(float value) {
    char buf[32];
    // Seven digits turn 12345678 into "1.234568e+07", while 1234567 stays as it is. to_chars
    // writes no terminator, so the string is built up to end.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

}  // namespace zestory::reply
