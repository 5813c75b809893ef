#pragma once
// Number texts shown on screen and sent to the server.
#include <charconv>
#include <cstdint>
#include <string>

namespace zestory {

// A float in its shortest plain form that reads back to the same value: 0.5, 12, 0.25.
// Never in exponent form, so a balance of 100000 shows as 100000.
inline std::string FloatText(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc{}) return "0";
    return std::string(buf, r.ptr);
}

// A coin amount as players read it, in thousands: 25,000; 105,000; -1,500; 40.
inline std::string CoinsText(int64_t coins) {
    std::string digits = std::to_string(coins < 0 ? -coins : coins);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return coins < 0 ? "-" + out : out;
}

}  // namespace zestory
