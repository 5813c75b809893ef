/*
 * Fills RGBA pixel buffers, tracks which part of them changed, and cuts round pictures out of
 * them. A deferred texture holds its size, name and painter but no pixels until EnsurePainted runs
 * the painter. MarkDirtyRect grows one bounding rectangle and raises the version. RoundPicture
 * reads pixels without painting them first, so a deferred source must be painted before it is
 * passed in.
 */
#include "platform/media/texture.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zs {

Texture::Texture(int w, int h, Color fill) : width(w), height(h), rgba(size_t(w) * h * 4) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = fill.r;
        rgba[i + 1] = fill.g;
        rgba[i + 2] = fill.b;
        rgba[i + 3] = fill.a;
    }
    MarkAllDirty();
}

std::shared_ptr<Texture> Texture::Deferred(int w, int h, std::string name,
                                           std::function<void(Texture&)> paint) {
    auto t = std::make_shared<Texture>();
    t->width = w, t->height = h;
    t->name = std::move(name);
    t->painter_ = std::move(paint);
    return t;
}

void Texture::EnsurePainted() {
    if (!painter_) return;
    // The painter leaves the member before it runs, so a nested EnsurePainted returns at once, and
    // a painter that assigns over the whole texture does not destroy the function being run.
    auto paint = std::move(painter_);
    painter_ = nullptr;
    int w = width, h = height;
    std::string keep = name;
    paint(*this);
    // The painter may have replaced the whole texture: the size and name stay as promised.
    if (width != w || height != h || rgba.size() != size_t(w) * h * 4) {
        width = w, height = h;
        rgba.assign(size_t(w) * h * 4, 0);
    }
    name = std::move(keep);
    // MarkAllDirty raises the version too, but not for a texture with no area, where MarkDirtyRect
    // returns early.
    ++version;
    MarkAllDirty();
}

void Texture::MarkDirtyRect(int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    if (x0 >= x1 || y0 >= y1) return;
    // With nothing marked the old edges are zeros; joining them would stretch the rectangle to the
    // top left corner.
    if (dirtyTop >= dirtyBottom) {
        dirtyLeft = x0, dirtyTop = y0, dirtyRight = x1, dirtyBottom = y1;
    } else {
        // One rectangle covers both marks: columns [2, 4) and [10, 12) become [2, 12), unchanged
        // ones included.
        dirtyLeft = std::min(dirtyLeft, x0);
        dirtyTop = std::min(dirtyTop, y0);
        dirtyRight = std::max(dirtyRight, x1);
        dirtyBottom = std::max(dirtyBottom, y1);
    }
    ++version;
}

TexturePtr RoundPicture(const Texture& t, int maxSide) {
    if (t.width <= 0 || t.height <= 0 || t.rgba.size() < size_t(t.width) * t.height * 4)
        return nullptr;
    const int square = std::min(t.width, t.height);
    // A 300 x 200 picture gives a square of 200 starting at x0 = 50, y0 = 0.
    const int x0 = (t.width - square) / 2, y0 = (t.height - square) / 2;
    const int side = std::clamp(square, 1, std::max(1, maxSide));
    auto out = std::make_shared<Texture>(side, side);
    const float radius = side / 2.0f;
    for (int y = 0; y < side; ++y) {
        // The source texels this pixel covers (at least one).
        const int sy0 = y0 + int(int64_t(y) * square / side);
        // For square 5 and side 2 the rows are [0, 2) and [2, 5): no gap and no overlap.
        const int sy1 = std::max(sy0 + 1, y0 + int(int64_t(y + 1) * square / side));
        for (int x = 0; x < side; ++x) {
            const int sx0 = x0 + int(int64_t(x) * square / side);
            const int sx1 = std::max(sx0 + 1, x0 + int(int64_t(x + 1) * square / side));
            uint64_t rgb[3] = {0, 0, 0}, alpha = 0, n = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx) {
                    const uint8_t* p = t.Pixel(sx, sy);
                    // Colours are weighted by alpha, so the hidden colour of transparent texels
                    // does not tint the edges.
                    for (int c = 0; c < 3; ++c) rgb[c] += uint64_t(p[c]) * p[3];
                    alpha += p[3];
                    ++n;
                }
            uint8_t* q = out->Pixel(x, y);
            if (alpha > 0)
                for (int c = 0; c < 3; ++c) q[c] = uint8_t((rgb[c] + alpha / 2) / alpha);
            // Coverage of the disc: one pixel of soft edge across the circle.
            const float dx = x + 0.5f - radius, dy = y + 0.5f - radius;
            // With side 4 the corner pixel's centre lies 2.12 from the middle, so cover is 2 -
            // 2.12 + 0.5 = 0.38, and an opaque source gets alpha 97.
            const float cover =
                std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            q[3] = uint8_t(std::lround(float(alpha) / float(n) * cover));
        }
    }
    out->name = t.name.empty() ? "round" : t.name + ":round";
    out->MarkAllDirty();
    return out;
}

}  // namespace zs
