#pragma once
// The rounded percentage every scratch finish decision uses.
#include <cmath>
#include <cstdint>

namespace zestory {

// `share` (0 to 1) times 100 in single precision, rounded to the nearest integer
// with halves to the even neighbour: 0.745 -> 74, 0.695 -> 70, 0.755 -> 76.
// Single precision matters: 0.745f * 100 is exactly 74.5 as a float but not as a double.
inline int32_t RoundedPercentage(float share) {
    float x = share * 100.0f;
    float lower = std::floor(x);
    float diff = x - lower;
    float r;
    if (diff > 0.5f)
        r = lower + 1.0f;
    else if (diff < 0.5f)
        r = lower;
    else
        r = std::fmod(lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
    return static_cast<int32_t>(r);
}

}  // namespace zestory
