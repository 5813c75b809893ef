/*
 * Answers wall-clock queries from one shared optional: a pinned instant when set, otherwise the
 * system clock.
 */
#include "platform/object/time.h"

#include <ctime>

namespace zs {

std::optional<DeviceClock::TimePoint>& DeviceClock::Pinned() {
    static std::optional<TimePoint> pinned;
    return pinned;
}

DeviceClock::TimePoint DeviceClock::Now() {
    return Pinned() ? *Pinned() : std::chrono::system_clock::now();
}
void DeviceClock::Set(TimePoint fixed) {
    Pinned() = fixed;
}
void DeviceClock::Advance(std::chrono::system_clock::duration by) {
    // On an unpinned clock this also pins it, frozen at the current time plus `by`.
    Pinned() = Now() + by;
}
void DeviceClock::UseSystem() {
    Pinned().reset();
}

int32_t DeviceClock::LocalOffsetSeconds() {
    if (Pinned()) return 0;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // Includes daylight saving in effect now: 7200 at UTC+2.
    return int32_t(local.tm_gmtoff);
}

}  // namespace zs
