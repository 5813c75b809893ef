/*
 * Writes an instant as fixed-width local date-and-time text and reads such text back.
 * FormatRoundTrip rounds down to ticks, adds the offset and splits the result into calendar
 * fields; ParseRoundTrip checks the shape, then the fields, then the range, and subtracts the
 * offset again. Since the offset travels in the text, a later change of the device's zone does not
 * move a stored instant.
 */
#include "rewards/round_trip_time.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace zestory {
namespace {

using namespace std::chrono;

// The digits at text[at, at + n) as a number; nothing when any is not a digit.
std::optional<int> Digits(std::string_view text, size_t at, size_t n) {
    // No bounds check here: ParseRoundTrip tests the text's length before it asks for any digits.
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

std::optional<int64_t> Ticks7(std::string_view text, size_t at) {
    int64_t v = 0;
    for (size_t i = at; i < at + 7; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::string FormatRoundTrip(zs::DeviceClock::TimePoint t, int32_t offsetSeconds) {
    int32_t offsetMinutes = offsetSeconds / 60;
    // Rounding down, not towards zero, keeps the time of day positive before 1970: at offset 0,
    // one nanosecond before the epoch becomes 23:59:59.9999999 of the previous day.
    RoundTripTicks local = floor<RoundTripTicks>(t.time_since_epoch()) + minutes(offsetMinutes);
    sys_days day = floor<days>(sys_time<RoundTripTicks>(local));
    RoundTripTicks inDay = local - duration_cast<RoundTripTicks>(day.time_since_epoch());
    year_month_day ymd(day);
    hh_mm_ss<RoundTripTicks> hms(inDay);
    // The sign is printed apart from the size, so −210 minutes come out as "-03:30" and not with a
    // minus on both parts.
    int32_t off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%07lld%c%02d:%02d",
                  int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                  int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()),
                  static_cast<long long>(hms.subseconds().count()), offsetMinutes < 0 ? '-' : '+',
                  int(off / 60), int(off % 60));
    return buf;
}

std::string FormatRoundTrip(zs::DeviceClock::TimePoint t) {
    return FormatRoundTrip(t, zs::DeviceClock::LocalOffsetSeconds());
}

std::optional<zs::DeviceClock::TimePoint> ParseRoundTrip(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.fffffff then "+hh:mm", "-hh:mm" or "Z".
    constexpr size_t kBody = 27;
    // Only 28 characters (with Z) or 33 (with an offset) pass, which makes the fixed indexes below
    // valid.
    if (text.size() != kBody + 6 && text.size() != kBody + 1) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.')
        return std::nullopt;
    auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    auto f = Ticks7(text, 20);
    if (!y || !mo || !d || !h || !mi || !s || !f) return std::nullopt;
    int offsetMinutes = 0;
    if (text.size() == kBody + 1) {
        if (text[kBody] != 'Z') return std::nullopt;
    } else {
        char sign = text[kBody];
        auto oh = Digits(text, kBody + 1, 2), om = Digits(text, kBody + 4, 2);
        if ((sign != '+' && sign != '-') || text[kBody + 3] != ':' || !oh || !om || *om > 59 ||
            *oh > 14 || (*oh == 14 && *om != 0))
            return std::nullopt;
        offsetMinutes = (*oh * 60 + *om) * (sign == '-' ? -1 : 1);
    }
    year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    if (*y < 1 || !ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    // In ticks, years 1 to 9999 stay far inside 64 bits; the device clock holds less.
    int64_t daysSinceEpoch = sys_days(ymd).time_since_epoch().count();
    int64_t secondsLocal = daysSinceEpoch * 86400 + int64_t(*h) * 3600 + int64_t(*mi) * 60 + *s;
    // Local 04:18 at +01:00 becomes 03:18 universal time. The fraction counts forward even before
    // 1970: 1969-12-31T23:59:59.9999999Z gives −10000000 + 9999999 = −1 tick.
    int64_t ticks = (secondsLocal - int64_t(offsetMinutes) * 60) * 10000000 + *f;
    using Clock = zs::DeviceClock::TimePoint;
    constexpr int64_t kPerTick = std::nano::den / RoundTripTicks::period::den;
    static_assert(std::is_same_v<Clock::duration, nanoseconds>, "device clock counts nanoseconds");
    constexpr int64_t kMaxTicks = std::numeric_limits<int64_t>::max() / kPerTick;
    // Tested before the multiplication by 100, which would overflow 64 bits for years far from
    // 1970, such as 1600 or 2400.
    if (ticks > kMaxTicks || ticks < -kMaxTicks) return std::nullopt;
    return Clock(nanoseconds(ticks * kPerTick));
}

}  // namespace zestory
