/*
 * Converts between device-clock times and the local date-and-time text, and counts whole days
 * between two times. Writing adds the device's offset from universal time and reading subtracts
 * it, so a text reads back to the same second only while that offset is unchanged. Range checks
 * are done in whole seconds, before going to the clock's finer unit.
 */
#include "text/date_text.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace zestory {

namespace {
using namespace std::chrono;

// Accepts digits only, because from_chars alone would also take a minus sign and let "-5" pass as
// a two-character field.
bool ReadNumber(std::string_view text, size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    for (size_t i = pos; i < pos + len; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    auto r = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return r.ec == std::errc{};
}
}  // namespace

std::string FormatDateTime(zs::DeviceClock::TimePoint t) {
    auto local = floor<seconds>(t) + seconds(zs::DeviceClock::LocalOffsetSeconds());
    // Rounding down, not towards zero, keeps the time of day positive before 1970: one second
    // before the epoch, at offset 0, gives 1969-12-31 23:59:59.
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
    // The calendar check refuses dates such as 2023-02-30. The time parts need only upper limits,
    // since digits cannot form a negative number.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    // In seconds (64 bits hold any four-digit year); the clock's range is checked last.
    sys_seconds local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
    // With an offset of 7200, "2024-05-01 01:30:00" becomes 2024-04-30 23:30:00 in universal time.
    return ToDeviceTime(local - seconds(zs::DeviceClock::LocalOffsetSeconds()));
}

std::optional<zs::DeviceClock::TimePoint> ToDeviceTime(sys_seconds t) {
    using TimePoint = zs::DeviceClock::TimePoint;
    // The clock's limits in whole seconds, rounded inwards so the conversion cannot overflow.
    constexpr auto lo = ceil<seconds>(TimePoint::min().time_since_epoch());
    constexpr auto hi = floor<seconds>(TimePoint::max().time_since_epoch());
    // Must come before the cast below, which multiplies up to the clock's unit and could overflow
    // for a far-off year.
    if (t.time_since_epoch() < lo || t.time_since_epoch() > hi) return std::nullopt;
    return TimePoint(duration_cast<TimePoint::duration>(t.time_since_epoch()));
}

long WholeDaysBetween(zs::DeviceClock::TimePoint from, zs::DeviceClock::TimePoint to) {
    using Rep = zs::DeviceClock::TimePoint::rep;
    Rep diff;
    // The builtin returns true when the difference does not fit, which leads to the coarser path
    // below. Otherwise the cast truncates: 47 hours give 1 day, and -47 hours give -1.
    if (!__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(),
                                &diff))
        return long(duration_cast<days>(zs::DeviceClock::TimePoint::duration(diff)).count());
    // More than the clock's span apart (about 292 years): whole seconds are exact enough.
    auto secs = floor<seconds>(to.time_since_epoch()) - floor<seconds>(from.time_since_epoch());
    return long(duration_cast<days>(secs).count());
}

}  // namespace zestory
