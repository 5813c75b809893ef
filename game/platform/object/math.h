#pragma once
// Small value types shared by the engine: 2D vectors, rectangles and colours.
#include <cmath>
#include <cstdint>

namespace zs {

struct Vec2 {
    float x = 0, y = 0;
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2 operator*(Vec2 o) const { return {x * o.x, y * o.y}; }
    bool operator==(const Vec2&) const = default;
    float Length() const { return std::sqrt(x * x + y * y); }
};

// Axis-aligned rectangle by its centre and full size (design units, y down).
struct Rect {
    Vec2 center;
    Vec2 size;
    float Left() const { return center.x - size.x / 2; }
    float Top() const { return center.y - size.y / 2; }
    float Right() const { return center.x + size.x / 2; }
    float Bottom() const { return center.y + size.y / 2; }
    bool Contains(Vec2 p) const {
        return p.x >= Left() && p.x < Right() && p.y >= Top() && p.y < Bottom();
    }
};

struct Color {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Color&) const = default;
};

}  // namespace zs
