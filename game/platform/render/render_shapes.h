#pragma once
// Anti-aliased shapes painted into a CPU texture by signed distance.
//
// Every shape is a function giving, for a pixel centre, its signed distance to
// the shape's edge in pixels (negative inside). Coverage is taken over one pixel
// around the edge, which gives smooth edges at the cost of one evaluation per
// pixel, far cheaper than supersampling. The renderer's panels and the game's art
// are both drawn with these.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/math.h"

namespace zs::shapes {

inline float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
inline float Mix(float a, float b, float t) {
    return a + (b - a) * t;
}
inline float SmoothStep(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline Color MixColor(Color a, Color b, float t) {
    float k = Clamp01(t);
    auto m = [k](uint8_t x, uint8_t y) { return uint8_t(Mix(x, y, k) + 0.5f); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}
inline Color WithAlpha(Color c, uint8_t a) {
    return {c.r, c.g, c.b, a};
}
// Brightens (k > 0) towards white or darkens (k < 0) towards black.
inline Color Shade(Color c, float k) {
    return k >= 0 ? MixColor(c, Color{255, 255, 255, c.a}, k)
                  : MixColor(c, Color{0, 0, 0, c.a}, -k);
}

// -- signed distances (pixels, negative inside)
// (sqrt rather than hypot: hypot guards against overflow nobody here needs, at many times the
// cost.)
inline float Len(float x, float y) {
    return std::sqrt(x * x + y * y);
}
inline float SdCircle(float x, float y, float cx, float cy, float r) {
    return Len(x - cx, y - cy) - r;
}
// Rectangle centred on (cx, cy) with half extents (hw, hh) and corner radius r.
inline float SdRoundRect(float x, float y, float cx, float cy, float hw, float hh, float r) {
    r = std::min({r, hw, hh});
    float qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return Len(ox, oy) + std::min(std::max(qx, qy), 0.0f) - r;
}
// A stroke of half width `hw` from a to b with round caps.
inline float SdSegment(float x, float y, float ax, float ay, float bx, float by, float hw) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    float h = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
    return Len(px - dx * h, py - dy * h) - hw;
}
// Any simple polygon given by its corners in order (either direction).
inline float SdPolygon(float x, float y, const Vec2* v, size_t n) {
    float d = 1e9f, s = 1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        Vec2 e = v[j] - v[i], w = Vec2{x, y} - v[i];
        float h = Clamp01((w.x * e.x + w.y * e.y) / (e.x * e.x + e.y * e.y));
        float dx = w.x - e.x * h, dy = w.y - e.y * h;
        d = std::min(d, dx * dx + dy * dy);
        bool c1 = y >= v[i].y, c2 = y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}
// The corners of an n-pointed star (2n of them), the first point straight up.
inline std::vector<Vec2> StarCorners(float cx, float cy, float r, float ri, int points = 5) {
    std::vector<Vec2> v;
    for (int i = 0; i < points * 2; ++i) {
        float a = 3.14159265f * i / points;
        float rr = i % 2 ? ri : r;
        v.push_back({cx + rr * std::sin(a), cy - rr * std::cos(a)});
    }
    return v;
}

// Straight-alpha "source over destination" for one pixel with extra coverage.
inline void BlendPixel(uint8_t* dst, Color c, float coverage) {
    float sa = c.a / 255.0f * coverage;
    if (sa <= 0) return;
    if (sa >= 1 || dst[3] == 0) {  // nothing beneath shows through
        dst[0] = c.r, dst[1] = c.g, dst[2] = c.b;
        dst[3] = uint8_t(sa * 255 + 0.5f);
        return;
    }
    float da = dst[3] / 255.0f;
    float oa = sa + da * (1 - sa);
    float inv = 1 / oa, keep = da * (1 - sa);
    auto ch = [&](uint8_t s, uint8_t d) { return uint8_t((s * sa + d * keep) * inv + 0.5f); };
    dst[0] = ch(c.r, dst[0]);
    dst[1] = ch(c.g, dst[1]);
    dst[2] = ch(c.b, dst[2]);
    dst[3] = uint8_t(oa * 255 + 0.5f);
}

// Paints shapes into a texture. Coordinates are pixels; (0.5, 0.5) is the
// centre of the top-left pixel.
class Painter {
  public:
    explicit Painter(Texture& t) : t_(t) {}
    Texture& GetTexture() { return t_; }

    // Fills the shape `sd` within the box [x0, x1) x [y0, y1) with the colour
    // `paint(x, y)` gives. `feather` widens the edge (pixels) for soft shapes.
    template <class SD, class PAINT>
    void Fill(float x0, float y0, float x1, float y1, SD sd, PAINT paint, float feather = 1) {
        int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
        int ix1 = std::min(t_.width, int(std::ceil(x1))),
            iy1 = std::min(t_.height, int(std::ceil(y1)));
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x) {
                float px = x + 0.5f, py = y + 0.5f;
                float d = sd(px, py);
                float cov = feather <= 1 ? Clamp01(0.5f - d) : 1 - SmoothStep(-feather, 0, d);
                if (cov <= 0) continue;
                BlendPixel(t_.Pixel(x, y), paint(px, py), cov);
            }
        t_.MarkDirty(iy0, iy1);
    }
    template <class SD>
    void Fill(float x0, float y0, float x1, float y1, SD sd, Color c, float feather = 1) {
        Fill(
            x0, y0, x1, y1, sd, [c](float, float) { return c; }, feather);
    }
    // Whole-texture variants.
    template <class SD, class PAINT>
    void FillAll(SD sd, PAINT paint, float feather = 1) {
        Fill(0, 0, float(t_.width), float(t_.height), sd, paint, feather);
    }

    void Circle(float cx, float cy, float r, Color c) {
        Fill(
            cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1,
            [=](float x, float y) { return SdCircle(x, y, cx, cy, r); }, c);
    }
    void RoundRect(float cx, float cy, float hw, float hh, float r, Color c) {
        Fill(
            cx - hw - 1, cy - hh - 1, cx + hw + 1, cy + hh + 1,
            [=](float x, float y) { return SdRoundRect(x, y, cx, cy, hw, hh, r); }, c);
    }
    void Segment(float ax, float ay, float bx, float by, float hw, Color c) {
        Fill(
            std::min(ax, bx) - hw - 1, std::min(ay, by) - hw - 1, std::max(ax, bx) + hw + 1,
            std::max(ay, by) + hw + 1,
            [=](float x, float y) { return SdSegment(x, y, ax, ay, bx, by, hw); }, c);
    }

  private:
    Texture& t_;
};

}  // namespace zs::shapes
