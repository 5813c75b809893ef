// Strict readers for the values the client sends, and the number texts the server writes back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zestory::server {

// Decimal integer: an optional "-" and digits only, within int32.
std::optional<std::int32_t> parse_int32(std::string_view text);
// Decimal number as the client writes it ("12.5", "-3", "1E+07"); finite values only.
std::optional<double> parse_decimal(std::string_view text);

// A lottery line "n,n,n,n,n,n": either six zeros (not picked) or five distinct numbers 1..54 and
// a lucky number 1..54. Returns the canonical text, or empty with `error` set.
std::optional<std::string> canonical_line(std::string_view text, std::string& error);

// The winner-screen image string: empty, or byte values 0..255 joined by "@*@".
bool is_image_string(std::string_view text);

// Shortest decimal text that reads back as the same double, never in exponent form.
std::string format_decimal(double value);
// "H:M:S" of a non-negative number of seconds.
std::string format_hms(std::int64_t seconds);

}  // namespace zestory::server
