/*
 * Paints the lottery sprites pixel by pixel into textures held in memory, with no image files.
 * Each public function keeps its sprite in a function-local static: the first call paints it, and
 * later calls return a reference to the same object, which lives until the program ends. Shapes
 * are layered in call order, so dark outlines go down before the lighter fills that leave their
 * edges showing.
 */
#include "scenes/lotto_art.h"

#include <cmath>
#include <memory>

#include "platform/render/render_shapes.h"

namespace zestory::LottoArt {
namespace {

using zs::Color;
namespace sh = zs::shapes;

// The texture is held by shared pointer, so copies of the returned sprite share one set of pixels.
zs::Sprite Make(int w, int h, const char* name) {
    zs::Sprite s;
    s.texture = std::make_shared<zs::Texture>(w, h);
    s.texture->name = name;
    s.name = name;
    return s;
}

// Paints a dark disc of radius 61, then a face of radius 56 over it, which leaves a rim 5 pixels
// wide.
zs::Sprite Disc(Color base, const char* name) {
    const int n = 128;
    zs::Sprite s = Make(n, n, name);
    sh::Painter p(*s.texture);
    float c = n / 2.0f;
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c, c, 61); },
              [&](float, float) { return sh::Shade(base, -0.45f); });
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c, c, 56); },
              [&](float x, float y) {
                  // Shading starts from a light point up and left of the centre, at (44, 40). The
                  // face's farthest edge is about 87 pixels away, so d stays below 0.9 there.
                  float d = sh::Len(x - (c - 20), y - (c - 24)) / 100;
                  return sh::MixColor(sh::Shade(base, 0.35f), sh::Shade(base, -0.25f), d);
              });
    p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c - 18, c - 24, 16); },
              [](float, float) {
                  return Color{255, 255, 255, 70};
              },
              12);
    return s;
}

}  // namespace

const zs::Sprite& NumberDisc() {
    static zs::Sprite s = Disc({98, 60, 200, 255}, "number_disc");
    return s;
}

const zs::Sprite& PickedDisc() {
    static zs::Sprite s = Disc({255, 170, 30, 255}, "picked_disc");
    return s;
}

const zs::Sprite& DrumBack() {
    static zs::Sprite s = [] {
        const int n = 256;
        zs::Sprite sp = Make(n, n, "drum_back");
        sh::Painter p(*sp.texture);
        float c = n / 2.0f;
        p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c, c, 126); },
                  [&](float x, float y) {
                      float d = sh::Len(x - c, y - c) / 126;
                      return sh::MixColor({60, 30, 120, 255}, {20, 8, 48, 255}, d);
                  });
        return sp;
    }();
    return s;
}

const zs::Sprite& DrumGlass() {
    static zs::Sprite s = [] {
        const int n = 512;
        zs::Sprite sp = Make(n, n, "drum_glass");
        sh::Painter p(*sp.texture);
        float c = n / 2.0f;
        // The rim: a golden ring.
        p.FillAll(
            [&](float x, float y) {
                float d = sh::Len(x - c, y - c);
                // Negative inside the ring, from 230 to 254 pixels out: d = 242 gives -12 and d =
                // 254 gives 0. The outer edge stays 2 pixels inside the texture.
                return std::fabs(d - 242) - 12;
            },
            [&](float, float y) {
                return sh::MixColor({255, 230, 130, 255}, {200, 120, 20, 255}, y / n);
            });
        // The glass: a faint sheen, stronger at the top left.
        p.FillAll([&](float x, float y) { return sh::SdCircle(x, y, c, c, 230); },
                  [&](float x, float y) {
                      float d = sh::Len(x - c * 0.7f, y - c * 0.6f) / 300;
                      // The clamp matters at the lower right, where the distance reaches about
                      // 358: 1 - 358 / 300 is negative and must not reach the unsigned cast.
                      return Color{255, 255, 255, uint8_t(40 * sh::Clamp01(1 - d))};
                  });
        p.FillAll(
            [&](float x, float y) {
                float d = sh::Len(x - c, y - c);
                float ring = std::fabs(d - 200) - 6;
                float arc = -(std::atan2(y - c, x - c) + 2.2f) * 60;  // upper left only
                // Taking the larger value keeps the overlap of band and wedge: radius 194 to 206,
                // and angles within 40 / 60 = 0.67 radians of -2.2. That span stays clear of the
                // jump in atan2 at pi.
                return std::max(ring, std::fabs(arc) - 40);
            },
            Color{255, 255, 255, 90}, 6);
        return sp;
    }();
    return s;
}

const zs::Sprite& Mixer() {
    static zs::Sprite s = [] {
        const int n = 512;
        zs::Sprite sp = Make(n, n, "mixer");
        sh::Painter p(*sp.texture);
        float c = n / 2.0f;
        Color steel{200, 204, 220, 255}, dark{90, 96, 120, 255};
        for (int k = 0; k < 4; ++k) {
            float a = k * 3.14159265f / 2;
            float ex = c + std::cos(a) * 200, ey = c + std::sin(a) * 200;
            p.Segment(c, c, ex, ey, 10, dark);
            p.Segment(c, c, ex, ey, 6, steel);
            p.Circle(ex, ey, 24, dark);
            p.Circle(ex, ey, 19, {255, 196, 64, 255});
        }
        // Painted after the arms to cover their inner ends.
        p.Circle(c, c, 40, dark);
        p.Circle(c, c, 33, steel);
        p.Circle(c, c, 12, {255, 196, 64, 255});
        return sp;
    }();
    return s;
}

const zs::Sprite& MixerArm() {
    static zs::Sprite s = [] {
        const int w = 256, h = 20;
        zs::Sprite sp = Make(w, h, "mixer_arm");
        sh::Painter p(*sp.texture);
        float c = h / 2.0f;
        // Ends are inset by half the height, leaving room for the round caps.
        p.Segment(c, c, w - c, c, 10, {90, 96, 120, 255});
        p.Segment(c, c, w - c, c, 6, {200, 204, 220, 255});
        return sp;
    }();
    return s;
}

const zs::Sprite& MixerPaddle() {
    static zs::Sprite s = [] {
        const int n = 64;
        zs::Sprite sp = Make(n, n, "mixer_paddle");
        sh::Painter p(*sp.texture);
        float c = n / 2.0f;
        p.Circle(c, c, 30, {90, 96, 120, 255});
        p.Circle(c, c, 24, {255, 196, 64, 255});
        return sp;
    }();
    return s;
}

const zs::Sprite& MixerHub() {
    static zs::Sprite s = [] {
        const int n = 128;
        zs::Sprite sp = Make(n, n, "mixer_hub");
        sh::Painter p(*sp.texture);
        float c = n / 2.0f;
        // The radii are those of the hub in Mixer enlarged about 1.55 times: 40, 33 and 12 become
        // 62, 51 and 19.
        p.Circle(c, c, 62, {90, 96, 120, 255});
        p.Circle(c, c, 51, {200, 204, 220, 255});
        p.Circle(c, c, 19, {255, 196, 64, 255});
        return sp;
    }();
    return s;
}

}  // namespace zestory::LottoArt
