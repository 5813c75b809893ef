#pragma once
// The game's one date-and-time text form, "YYYY-MM-DD HH:MM:SS" in the device's
// local time. The special ticket sends it to the server when it is played and
// the paid tickets read it back to count the days of the offer's waiting period,
// so both sides must use these two functions.
#include <optional>
#include <string>
#include <string_view>

#include "platform/time.h"

namespace zestory {

// `t` as local date-and-time text (the device clock's time zone).
std::string FormatDateTime(zs::DeviceClock::TimePoint t);
// The device clock's current local date and time as text.
std::string NowDateTimeText();
// Reads text written by FormatDateTime; nothing for any other text (e.g. "NULL" or "").
std::optional<zs::DeviceClock::TimePoint> ParseDateTime(std::string_view text);
// Whole days from `from` to `to`, truncated towards zero (negative when `to` is earlier).
long WholeDaysBetween(zs::DeviceClock::TimePoint from, zs::DeviceClock::TimePoint to);

}  // namespace zestory
