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

// A whole number as players read balances, prices and odds, in groups of three with a
// space between, as the lottery writes its prizes: 25 000; 105 000; -1 500; 40.
inline std::string ThousandsText(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

// A dollar balance as the menu and the lobby show it: "$" and its plain form ($0.25).
// Built by appending (GCC 12 at -O3 warns falsely, -Wrestrict, on "$" + text).
inline std::string DollarText(float dollars) {
    std::string text = "$";
    text += FloatText(dollars);
    return text;
}

// A countdown shown as hours:minutes:seconds in plain decimals. The timers borrow a
// minute as 60 seconds (0:59:60 after 1:0:0); that is shown carried, as 1:0:0, so a
// clock never reads 60.
inline std::string CountdownText(int hours, int minutes, float seconds) {
    if (seconds >= 60) {
        seconds -= 60;
        if (++minutes >= 60) {
            minutes -= 60;
            ++hours;
        }
    }
    return std::to_string(hours) + ":" + std::to_string(minutes) + ":" + FloatText(seconds);
}

}  // namespace zestory
