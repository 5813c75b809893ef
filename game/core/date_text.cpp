/*
 * Converts between clock time points and fixed-width local text. Formatting adds the device's
 * offset and parsing subtracts it, so a round trip keeps the instant to the second while that
 * offset is unchanged. Parsing checks layout, then digits, then ranges, and any failure yields
 * nothing.
 */
#include "core/date_text.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace zestory {

namespace {
using namespace std::chrono;

bool ReadNumber(std::string_view text, size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    // from_chars alone would take "-5", or read "1x" as 1 and still succeed.
    for (size_t i = pos; i < pos + len; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    auto r = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return r.ec == std::errc{};
}
}  // namespace

std::string FormatDateTime(zs::DeviceClock::TimePoint t) {
    // floor, unlike a truncating cast, also rounds down before 1970, so the time of day below is
    // never negative.
    auto local = floor<seconds>(t) + seconds(zs::DeviceClock::LocalOffsetSeconds());
    auto day = floor<days>(local);
    year_month_day ymd{day};
    hh_mm_ss hms{local - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()));
    return buf;
}

std::string NowDateTimeText() {
    return FormatDateTime(zs::DeviceClock::Now());
}

std::optional<zs::DeviceClock::TimePoint> ParseDateTime(std::string_view text) {
    // Exactly "YYYY-MM-DD HH:MM:SS".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int y, mo, d, h, mi, s;
    if (!ReadNumber(text, 0, 4, y) || !ReadNumber(text, 5, 2, mo) || !ReadNumber(text, 8, 2, d) ||
        !ReadNumber(text, 11, 2, h) || !ReadNumber(text, 14, 2, mi) || !ReadNumber(text, 17, 2, s))
        return std::nullopt;
    year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // ok() knows month lengths and leap years: 2023-02-29 fails. Digits alone cannot be negative,
    // so upper bounds suffice.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
    return zs::DeviceClock::TimePoint(local - seconds(zs::DeviceClock::LocalOffsetSeconds()));
}

long WholeDaysBetween(zs::DeviceClock::TimePoint from, zs::DeviceClock::TimePoint to) {
    // Counts full 24-hour spans, not calendar dates: 23:00 to 01:00 the next day gives 0, 47 hours
    // give 1.
    return long(duration_cast<days>(to - from).count());
}

}  // namespace zestory
