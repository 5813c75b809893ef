#pragma once
// The calendar's stored claim time: the round-trip date-and-time text
// "2026-12-24T04:18:00.1234567+01:00" (local time, seven fractional digits in
// 100-nanosecond ticks, the local offset from universal time). What is written
// reads back to the same instant, truncated to whole ticks.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/object/time.h"

namespace zestory {

// One tick of the text: 100 nanoseconds.
using RoundTripTicks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;

// `t` as local time at `offsetSeconds` east of universal time (whole minutes are written).
std::string FormatRoundTrip(zs::DeviceClock::TimePoint t, int32_t offsetSeconds);
// `t` at the device clock's own offset.
std::string FormatRoundTrip(zs::DeviceClock::TimePoint t);
// Reads the text above (a "Z" in place of the offset is read as universal time);
// nothing for any other text, for a date or time that does not exist, and for an
// instant the device clock cannot hold.
std::optional<zs::DeviceClock::TimePoint> ParseRoundTrip(std::string_view text);

}  // namespace zestory
