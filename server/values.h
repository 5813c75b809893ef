// Strict readers for the values the client sends, and the number texts the server writes back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zestory::server {

// A player id the server takes: 1 to 128 bytes. Checked before anything (a limiter, a table)
// keeps an id.
inline constexpr std::size_t kMaxUserIdBytes = 128;
inline bool valid_user_id(std::string_view id) {
    return !id.empty() && id.size() <= kMaxUserIdBytes;
}

// Decimal integer: an optional "-" and digits only, within int32.
std::optional<std::int32_t> parse_int32(std::string_view text);
// Decimal number as the client writes it ("12.5", "-3", "1E+07"); finite values only.
std::optional<double> parse_decimal(std::string_view text);

// A lottery line "n,n,n,n,n,n": either six zeros (not picked) or five distinct numbers 1..54 and
// a lucky number 1..54. Returns the canonical text, or empty with `error` set.
std::optional<std::string> canonical_line(std::string_view text, std::string& error);

// The winner-screen image string: empty, or byte values 0..255 joined by "@*@".
bool is_image_string(std::string_view text);

// Texts the server stores and sends back inside its replies. A reply is read by splitting at
// separators and by looking for marker texts anywhere in it, so a stored text must hold neither.

// Whether `text` holds a control character (U+0000..U+001F or U+007F).
bool has_control(std::string_view text);
// Whether `text` holds a record separator (";"), the winner separator ("@#$%^") or a marker the
// game looks for in replies ("Error", which covers "Error!", "NULL", "Lottery Expired").
bool has_separator_or_marker(std::string_view text);
// The form stored for a text that a sign-in service supplied: control characters become spaces,
// ";" becomes ",", "@#$%^" gets a space for its "^", a marker's capitals after the first letter are
// lowered ("Error" -> "error", "NULL" -> "Null", "Lottery Expired" -> "Lottery expired"), and the
// result is cut to at most `max_bytes` on a UTF-8 character boundary.
std::string safe_text(std::string_view text, std::size_t max_bytes);
// `text` cut to at most `max_bytes` without splitting a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// A dollar amount as the game writes it: a single-precision value in at most seven significant
// digits (12.5 stays 12.5, 999000999 becomes 999001000).
double game_dollars(double value);
// The unit of the seventh significant digit of `value` (100 for 999000000, 0 for 0): how far the
// game's text of an amount may lie from the amount.
double seventh_digit_unit(double value);

// Shortest decimal text that reads back as the same double, never in exponent form.
std::string format_decimal(double value);
// The id a ledger cause names after `prefix` ("scratch play 17: ..." gives 17 for "scratch
// play "), if it is a whole number followed by ':'.
std::optional<std::int64_t> cause_id(std::string_view cause, std::string_view prefix);
// "H:M:S" of a non-negative number of seconds.
std::string format_hms(std::int64_t seconds);

}  // namespace zestory::server
