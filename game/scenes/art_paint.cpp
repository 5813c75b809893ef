/*
 * Builds named textures and composes one picture onto another on the CPU, one clipped and blended
 * pixel at a time.
 */
#include "scenes/art_paint.h"

#include <cmath>
#include <memory>

#include "platform/render/render_shapes.h"

namespace zestory::art_paint {

using zs::Texture;
using zs::TexturePtr;
using zs::Vec2;
namespace sh = zs::shapes;

TexturePtr NewTexture(int w, int h, const char* name) {
    auto t = std::make_shared<Texture>(w, h);
    t->name = name;
    return t;
}

void Stamp(Texture& dst, const Texture& src, int x, int y) {
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i) {
            int dx = x + i, dy = y + j;
            // Pixels outside `dst` are skipped, so a stamp may overhang an edge or have a negative
            // corner.
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
            const uint8_t* s = src.Pixel(i, j);
            sh::BlendPixel(dst.Pixel(dx, dy), {s[0], s[1], s[2], s[3]}, 1);
        }
    dst.MarkAllDirty();
}

void StampCentred(Texture& dst, const Texture& src, float cx, float cy) {
    // The corner is rounded to whole pixels: a 41-wide picture centred at 64 would start at 43.5,
    // so it starts at 44.
    Stamp(dst, src, int(std::lround(cx - src.width / 2.0f)),
          int(std::lround(cy - src.height / 2.0f)));
}

std::vector<Vec2> SparkleCorners(float cx, float cy, float r) {
    return sh::StarCorners(cx, cy, r, r * 0.28f, 4);
}

}  // namespace zestory::art_paint
