#pragma once
// Shared by the picture tests: an offscreen canvas at the default window size,
// and saving a frame as PNG when ZESTORY_FRAMES_DIR names a folder
// (scripts/render-frames sets it), so people can look at what the tests saw.
#include <cstdlib>
#include <string>

#include "platform/render/render_offscreen.h"

namespace zestory::testing {

inline void SaveFrameIfAsked(const zs::OffscreenCanvas& canvas, const std::string& name) {
    const char* dir = std::getenv("ZESTORY_FRAMES_DIR");
    if (dir && *dir) canvas.SavePng(std::string(dir) + "/" + name + ".png");
}

// True when the colours differ by more than `tolerance` in some channel.
inline bool Differs(zs::Color a, zs::Color b, int tolerance = 24) {
    return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
           std::abs(a.b - b.b) > tolerance;
}
inline bool Near(zs::Color a, zs::Color b, int tolerance = 24) {
    return !Differs(a, b, tolerance);
}

}  // namespace zestory::testing
