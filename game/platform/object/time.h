#pragma once
// Frame time and the device clock.
//
// Everything the game times runs on the engine's frame clock below (scaled by
// timeScale). Only where the game needs the wall date ("now" for day counts,
// the local time of day) does it read DeviceClock, which tests can set.
#include <chrono>
#include <cstdint>
#include <optional>

namespace zs {

struct Time {
    float deltaTime = 0;           // scaled duration of this frame, seconds
    float unscaledDeltaTime = 0;   // real duration of this frame, seconds
    float fixedDeltaTime = 0.02f;  // one fixed physics step (50 per second)
    // A slow frame runs at most this many fixed steps and leaves the rest to the
    // next frames, which catch up; more than maxFixedBacklog seconds behind (a long
    // stall) the excess is dropped.
    int maxFixedStepsPerFrame = 8;
    double maxFixedBacklog = 1.0;
    double timeSinceLevelLoad = 0;  // scaled seconds since the current scene was loaded
    double time = 0;                // scaled seconds since the world started
    double realtime = 0;            // real seconds since the world started
    float timeScale = 1;            // stretches deltaTime, time and timeSinceLevelLoad
    int64_t frameCount = 0;         // frames stepped so far
};

// The one door to the wall clock. Tests pin it with Set() and move it with Advance().
class DeviceClock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    static TimePoint Now();
    static void Set(TimePoint fixed);
    static void Advance(std::chrono::system_clock::duration by);
    static void UseSystem();
    // Seconds east of UTC of the device's time zone (0 when pinned by tests).
    static int32_t LocalOffsetSeconds();

  private:
    static std::optional<TimePoint>& Pinned();
};

}  // namespace zs
