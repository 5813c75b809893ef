// The blur under an object: what was drawn before it is softened, what comes after it
// stays sharp, flat areas keep their exact colour, and a canvas that repaints only
// what changed still equals a full redraw while the blur is on.
#include <gtest/gtest.h>

#include <cstring>

#include "../../common/frames.h"
#include "platform/render/render.h"
#include "platform/render/render_blur.h"
#include "platform/render/render_offscreen.h"
#include "platform/widgets/widgets.h"

namespace zestory {
namespace {

using zs::Color;

// White on the left half, black on the right, the blur over all, a red square on top
// across the edge, and a small box beneath that the frames move.
struct BlurScene {
    zs::World w;
    zs::Object *mover, *veil, *top;
    zs::BackdropBlur* blur;

    explicit BlurScene(float radius) {
        Panel("black", {540, 960}, {1080, 1920}, {0, 0, 0, 255});
        Panel("white", {270, 960}, {540, 1920}, {255, 255, 255, 255});
        mover = Panel("mover", {200, 300}, {120, 120}, {40, 160, 240, 255});
        veil = Panel("veil", {540, 960}, {1080, 1920}, {0, 0, 0, 0});
        blur = veil->AddComponent<zs::BackdropBlur>();
        blur->radius = radius;
        top = Panel("top", {540, 1400}, {200, 200}, {255, 0, 0, 255});
    }
    zs::Object* Panel(const char* name, zs::Vec2 at, zs::Vec2 size, Color c) {
        zs::Object* o = w.Create(name);
        o->position = at;
        o->size = size;
        o->AddComponent<zs::Image>()->color = c;
        return o;
    }
};

TEST(BackdropBlur, SoftensOnlyWhatLiesBeneath) {
    for (float radius : {0.f, 12.f}) {
        SCOPED_TRACE(radius);
        BlurScene s(radius);
        zs::OffscreenCanvas canvas(540, 960);  // half the design size: 6 and 12 px passes
        canvas.Draw(s.w);
        testing::SaveFrameIfAsked(canvas, radius > 0 ? "blur-on" : "blur-off");
        const int edge = 270, y = 300 + 180;  // the half-way line, below the mover
        Color left = canvas.PixelAt(edge - 1, y), right = canvas.PixelAt(edge, y);
        if (radius == 0) {
            EXPECT_EQ(left.r, 255);
            EXPECT_EQ(right.r, 0);
        } else {
            // The edge is a ramp, symmetric about the line; flat areas keep their colour.
            EXPECT_GT(left.r, 110);
            EXPECT_LT(left.r, 180);
            EXPECT_NEAR(int(left.r) + int(right.r), 255, 4);
            EXPECT_GT(canvas.PixelAt(edge - 8, y).r, left.r);
            EXPECT_EQ(canvas.PixelAt(edge - 40, y).r, 255);
            EXPECT_EQ(canvas.PixelAt(edge + 40, y).r, 0);
            EXPECT_EQ(canvas.GetRenderer().LastFrame().blurredPixels, 540 * 960);
        }
        // The square drawn after the blur keeps its hard edge.
        auto [sx, sy] = canvas.PixelOf({441, 1400});
        EXPECT_EQ(canvas.PixelAt(sx, sy).g, 0);
        EXPECT_EQ(canvas.PixelAt(sx, sy).r, 255);
        auto [ox, oy] = canvas.PixelOf({437, 1400});
        EXPECT_EQ(canvas.PixelAt(ox, oy).g, canvas.PixelAt(ox, oy).r);  // grey: no red bleeds
    }
}

TEST(BackdropBlur, ARepaintOfPartOfTheFrameEqualsAFullRedraw) {
    BlurScene s(12);
    zs::OffscreenCanvas kept(540, 960), full(540, 960);
    ASSERT_TRUE(kept.GetRenderer().retainsFrame);
    full.GetRenderer().retainsFrame = false;
    auto same = [&] {
        SDL_Surface* a = kept.Surface();
        SDL_Surface* b = full.Surface();
        for (int y = 0; y < 960; ++y)
            if (std::memcmp(static_cast<uint8_t*>(a->pixels) + y * a->pitch,
                            static_cast<uint8_t*>(b->pixels) + y * b->pitch, 540 * 4) != 0)
                return false;
        return true;
    };
    for (int frame = 0; frame < 12; ++frame) {
        if (frame < 4) s.mover->position.x += 37;                          // beneath the blur
        if (frame >= 4 && frame < 8) s.top->position.y -= 23;              // above it
        if (frame == 8) s.blur->radius = 6;                                // the blur itself
        if (frame == 9) s.veil->GetComponent<zs::Image>()->color.a = 120;  // its tint
        kept.Draw(s.w);
        full.Draw(s.w);
        ASSERT_TRUE(same()) << "frame " << frame;
    }
    kept.Draw(s.w);  // nothing changed: nothing painted, nothing blurred
    EXPECT_EQ(kept.GetRenderer().LastFrame().repaintedPixels, 0);
    EXPECT_EQ(kept.GetRenderer().LastFrame().blurredPixels, 0);
}

}  // namespace
}  // namespace zestory
