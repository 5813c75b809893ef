#pragma once
// The game's one date-and-time text form, "YYYY-MM-DD HH:MM:SS" in the device's
// local time. The special ticket sends it to the server when it is played and
// the paid tickets read it back to count the days of the offer's waiting period,
// so both sides must use these two functions.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/object/time.h"

namespace zestory {

// `t` as local date-and-time text (the device clock's time zone).
std::string FormatDateTime(zs::DeviceClock::TimePoint t);
// The device clock's current local date and time as text.
std::string NowDateTimeText();
// Reads text written by FormatDateTime; nothing for any other text (e.g. "NULL" or ""),
// and nothing for a date the device clock cannot hold (it counts nanoseconds in 64
// bits: from late 1677 to early 2262).
std::optional<zs::DeviceClock::TimePoint> ParseDateTime(std::string_view text);
// A universal time in whole seconds as a device-clock time; nothing when out of its range.
std::optional<zs::DeviceClock::TimePoint> ToDeviceTime(std::chrono::sys_seconds t);
// Whole days from `from` to `to`, truncated towards zero (negative when `to` is earlier).
// Defined over the clock's whole range, even where the two are centuries apart.
long WholeDaysBetween(zs::DeviceClock::TimePoint from, zs::DeviceClock::TimePoint to);

}  // namespace zestory
