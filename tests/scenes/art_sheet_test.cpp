// Draws every piece of art on one sheet: a picture for people (saved when asked)
// and a check that each piece shows up where it was put.
#include <gtest/gtest.h>

#include "../common/frames.h"
#include "platform/render/render.h"
#include "platform/widgets/widgets.h"
#include "scenes/art.h"

namespace zestory {
namespace {

using testing::Differs;

zs::Object* Put(zs::World& w, zs::Object* parent, const zs::Sprite& s, zs::Vec2 pos,
                zs::Vec2 size) {
    zs::Object* o = w.Create("art", parent);
    o->position = pos;
    o->size = size;
    o->AddComponent<zs::Image>()->sprite = s;
    return o;
}

TEST(ArtSheet, EveryPieceIsDrawnWhereItWasPut) {
    zs::World w;
    Art& art = Art::Get();
    std::vector<zs::Vec2> spots;
    for (int i = 0; i < 12; ++i) {
        zs::Vec2 p{100.0f + (i % 6) * 176, 190.0f + (i / 6) * 290};
        Put(w, nullptr, art.TicketFace(i + 1), p, {160, 253});
        spots.push_back(p);
    }
    for (int i = 0; i < int(Symbol::Count); ++i) {
        zs::Vec2 p{80.0f + i * 130, 820};
        Put(w, nullptr, art.SymbolSprite(Symbol(i)), p, {120, 120});
        spots.push_back(p);
    }
    for (int i = 0; i < int(Icon::Count); ++i) {
        zs::Vec2 p{80.0f + i * 130, 960};
        Put(w, nullptr, art.IconSprite(Icon(i)), p, {100, 100});
        spots.push_back({p.x, p.y});
    }
    for (int i = 0; i < 5; ++i) {
        zs::Vec2 p{120.0f + i * 200, 1100};
        Put(w, nullptr, art.Ball(i), p, {130, 130});
        spots.push_back(p);
    }
    auto overlay = art.Overlay(450, 300);
    Put(w, nullptr, zs::Sprite{overlay}, {300, 1400}, {450, 300});
    Put(w, nullptr, zs::Sprite{art.Brush()}, {640, 1400}, {112, 112});
    Put(w, nullptr, art.Sunburst(), {860, 1400}, {300, 300});
    Put(w, nullptr, art.Sparkle(), {640, 1550}, {96, 96});
    Put(w, nullptr, art.Background(), {540, 1770}, {1080, 200});

    zs::OffscreenCanvas canvas;
    canvas.GetRenderer().background = {40, 40, 40, 255};
    canvas.Draw(w);
    testing::SaveFrameIfAsked(canvas, "art_sheet");
    // Something of each piece near where it was put (a cherry's centre is a gap).
    for (auto p : spots) {
        bool seen = false;
        for (float dy = -30; dy <= 30 && !seen; dy += 10)
            for (float dx = -30; dx <= 30 && !seen; dx += 10)
                seen = Differs(canvas.DesignPixel({p.x + dx, p.y + dy}), {40, 40, 40, 255}, 10);
        EXPECT_TRUE(seen) << p.x << "," << p.y;
    }
}

}  // namespace
}  // namespace zestory
