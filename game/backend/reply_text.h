#pragma once
// Reading and writing the texts of the backend's plain replies and forms.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zestory::reply {

// Splits at every occurrence of `sep` (which may be several characters), keeping
// empty pieces: "a;;b;" gives "a", "", "b", "".
std::vector<std::string> Split(std::string_view text, std::string_view sep);
// The same, but building no more than `most` pieces: the text after the last of them
// is left out, and `cut` (when given) says whether anything was.
std::vector<std::string> Split(std::string_view text, std::string_view sep, size_t most,
                               bool* cut = nullptr);

// A decimal integer within 32 bits: optional surrounding blanks, an optional sign,
// digits. Anything else (empty, letters, a fraction, overflow) gives nothing.
std::optional<int32_t> ParseInt(std::string_view text);

// A decimal integer within 64 bits written exactly: an optional "-" and digits, nothing
// around them (the draw ids and times of the proofs and anchors).
std::optional<int64_t> ParseInt64(std::string_view text);

// A finite decimal number with "." as the decimal point, optionally with an
// exponent ("12.5", "-3", "1E+07"), optional surrounding blanks.
std::optional<float> ParseFloat(std::string_view text);

// The general number-to-text form of a single-precision value: at most seven
// significant digits, no trailing zeros ("12.5", "0", "1e+07").
std::string FloatText(float value);

}  // namespace zestory::reply
