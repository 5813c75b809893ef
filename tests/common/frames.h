#pragma once
// Shared by the picture tests: an offscreen canvas at the default window size,
// and saving a frame as PNG when ZESTORY_FRAMES_DIR names a folder
// (scripts/render-frames sets it), so people can look at what the tests saw.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/object/world.h"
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

// Sample points every `step` design units in the rectangle from (x0, y0) to (x1, y1).
inline std::vector<zs::Vec2> Grid(float x0, float y0, float x1, float y1, float step = 12) {
    std::vector<zs::Vec2> out;
    for (float y = y0; y < y1; y += step)
        for (float x = x0; x < x1; x += step) out.push_back({x, y});
    return out;
}
// Draws `world` and reads the colours at `points` (design units).
inline std::vector<zs::Color> Sample(zs::OffscreenCanvas& canvas, zs::World& world,
                                     const std::vector<zs::Vec2>& points) {
    canvas.Draw(world);
    std::vector<zs::Color> out;
    for (auto p : points) out.push_back(canvas.DesignPixel(p));
    return out;
}
// Draws `world` again: the share of `points` whose colour now differs from `before`.
inline double ChangedShare(zs::OffscreenCanvas& canvas, zs::World& world,
                           const std::vector<zs::Color>& before,
                           const std::vector<zs::Vec2>& points) {
    canvas.Draw(world);
    int changed = 0;
    for (size_t i = 0; i < points.size(); ++i)
        if (Differs(canvas.DesignPixel(points[i]), before[i], 12)) ++changed;
    return points.empty() ? 0 : double(changed) / double(points.size());
}

}  // namespace zestory::testing
