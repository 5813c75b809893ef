#include "server/values.h"

#include <charconv>
#include <cmath>

namespace zestory::server {

std::optional<std::int32_t> parse_int32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t digits_from = text[0] == '-' ? 1 : 0;
    if (digits_from == text.size()) return std::nullopt;
    for (std::size_t i = digits_from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The digits are already checked, so what can still fail is the range: "2147483647" passes and
    // "2147483648" gives nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars also reads "inf" and "nan"; only digits, sign, point and exponent are numbers
    // here.
    for (char c : text) {
        bool ok =
            (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
        if (!ok) return std::nullopt;
    }
    if (text[0] == '+') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Allowed characters can still stand in a wrong order: for "1.2.3" the reading stops at the
    // second point, so end falls short of the text and the result is empty.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::string> canonical_line(std::string_view text, std::string& error) {
    std::array<int, 6> n{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        std::size_t end = text.find(',', start);
        // The first five fields must be followed by a comma and the sixth must not, so five
        // numbers fail at i = 4 and seven fail at i = 5.
        if ((i < 5) != (end != std::string_view::npos)) {
            error = "a line must be six numbers";
            return std::nullopt;
        }
        std::string_view piece =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        std::optional<std::int32_t> v = parse_int32(piece);
        if (!v || *v < 0 || *v > 54) {
            error = "a line number is not 1 to 54";
            return std::nullopt;
        }
        n[i] = *v;
        start = end + 1;
    }
    bool all_zero = true;
    for (int v : n) all_zero = all_zero && v == 0;
    if (!all_zero) {
        for (std::size_t i = 0; i < 6; ++i) {
            if (n[i] == 0) {
                error = "a line number is not 1 to 54";
                return std::nullopt;
            }
            // The sixth number is left out of the comparison, so "1,2,3,4,5,5" passes while
            // "1,2,3,4,4,6" is refused.
            for (std::size_t j = 0; j < i && i < 5; ++j) {
                if (n[j] == n[i]) {
                    error = "a line repeats a number";
                    return std::nullopt;
                }
            }
        }
    }
    // Built from the numbers and not from the input, so "01,2,3,4,5,6" comes out as "1,2,3,4,5,6"
    // and equal lines have equal text.
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i) out += ',';
        out += std::to_string(n[i]);
    }
    return out;
}

bool is_image_string(std::string_view text) {
    if (text.empty()) return true;
    constexpr std::string_view kSep = "@*@";
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(kSep, start);
        std::string_view piece =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        // At most three digits keeps the value within 999, so the conversion below cannot
        // overflow. The empty check catches a separator at either end or two in a row.
        if (piece.empty() || piece.size() > 3) return false;
        for (char c : piece) {
            if (c < '0' || c > '9') return false;
        }
        int v = 0;
        std::from_chars(piece.data(), piece.data() + piece.size(), v);
        if (v > 255) return false;
        if (end == std::string_view::npos) return true;
        start = end + kSep.size();
    }
}

bool has_control(std::string_view text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

namespace {

struct Marker {
    std::string_view text;
    std::string_view safe;
};
// Each safe form only lowers letters or turns the "^" into a space, so it cannot make a new
// marker (nor, next to the text it replaced, the same one again).
constexpr Marker kMarkers[] = {
    {"Error", "error"},
    {"NULL", "Null"},
    {"Lottery Expired", "Lottery expired"},
    {"@#$%^", "@#$% "},
};

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

bool has_separator_or_marker(std::string_view text) {
    if (text.find(';') != std::string_view::npos) return true;
    for (const Marker& m : kMarkers) {
        if (text.find(m.text) != std::string_view::npos) return true;
    }
    return false;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is valid here because the text is longer than max_bytes. With "aé" (three bytes)
    // and a limit of 2, end moves from 2 to 1 and "a" is left.
    std::size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string safe_text(std::string_view text, std::size_t max_bytes) {
    std::string out(text);
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
        if (c == ';') c = ',';
    }
    // Controls first: "Lottery\nExpired" must not turn into a marker after the fact.
    for (const Marker& m : kMarkers) replace_all(out, m.text, m.safe);
    return std::string(cut_utf8(out, max_bytes));
}

double game_dollars(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value),
                                   std::chars_format::general, 7);
    double out = 0;
    if (ec != std::errc() || std::from_chars(buf, end, out).ec != std::errc()) return value;
    return out;
}

double seventh_digit_unit(double value) {
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value)) return 0;
    return std::pow(10.0, std::floor(std::log10(value)) - 6);
}

std::string format_decimal(double value) {
    // In fixed form the largest double takes 309 digits and the smallest ones fewer than 330
    // characters, so 512 is enough.
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string out(buf, end);
    if (out == "-0") out = "0";
    return out;
}

// Hours are not wrapped into days and the parts are not padded: 90061 gives "25:1:1".
std::string format_hms(std::int64_t s) {
    if (s < 0) s = 0;
    return std::to_string(s / 3600) + ":" + std::to_string(s % 3600 / 60) + ":" +
           std::to_string(s % 60);
}

std::optional<std::int64_t> cause_id(std::string_view cause, std::string_view prefix) {
    if (!cause.starts_with(prefix)) return std::nullopt;
    cause.remove_prefix(prefix.size());
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(cause.data(), cause.data() + cause.size(), id);
    if (ec != std::errc() || end == cause.data() || end == cause.data() + cause.size() ||
        *end != ':') {
        return std::nullopt;
    }
    return id;
}

}  // namespace zestory::server
