// A canvas that keeps its pixels repaints only where something changed; every
// frame must still equal a full redraw, pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../../common/frames.h"
#include "platform/render/render.h"
#include "platform/render/render_offscreen.h"
#include "platform/widgets/widgets.h"

namespace zestory {
namespace {

using zs::Color;
using zs::Vec2;

zs::TexturePtr Gradient(int w, int h) {
    auto t = std::make_shared<zs::Texture>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = t->Pixel(x, y);
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((x ^ y) * 7);
            p[3] = 255;
        }
    return t;
}

// Something of every kind the renderer draws, changing in a different way each frame.
struct Scene {
    zs::World w;
    zs::TexturePtr card = Gradient(120, 60);      // drawn larger than it is
    zs::TexturePtr sticker = Gradient(210, 100);  // drawn smaller
    zs::Object *mover, *spinner, *blinker, *field;
    zs::Label* counter;
    zs::Button* button;
    zs::BrushCursor cursor{true, {300, 900}, 40};

    Scene() {
        zs::Object* bg = w.Create("bg");
        bg->position = {540, 960};
        bg->size = {1080, 1920};
        bg->AddComponent<zs::Image>()->sprite.texture = Gradient(64, 64);
        zs::Object* c = w.Create("card");
        c->position = {540, 900};
        c->size = {600, 300};
        c->AddComponent<zs::Image>()->sprite.texture = card;
        zs::Object* sk = w.Create("sticker");
        sk->position = {300, 1250};
        sk->size = {150, 75};
        sk->AddComponent<zs::Image>()->sprite.texture = sticker;
        mover = w.Create("mover");
        mover->size = {200, 120};
        auto* img = mover->AddComponent<zs::Image>();
        img->color = {200, 60, 90, 200};
        img->cornerRadius = 30;
        auto* st = mover->AddComponent<zs::PanelStyle>();
        st->gradient = true;
        st->borderWidth = 6;
        st->shadowSize = 20;
        spinner = w.Create("spinner");
        spinner->position = {800, 400};
        spinner->size = {160, 90};
        spinner->AddComponent<zs::Image>()->sprite.texture = Gradient(40, 20);
        zs::Object* text = w.Create("counter");
        text->position = {540, 820};  // over the card's top edge
        text->size = {500, 90};
        counter = text->AddComponent<zs::Label>();
        text->AddComponent<zs::TextStyle>();
        blinker = w.Create("blinker");
        blinker->position = {200, 1500};
        blinker->size = {150, 150};
        blinker->AddComponent<zs::Image>()->color = {30, 200, 80, 255};
        zs::Object* b = w.Create("button");
        b->position = {800, 1600};
        b->size = {300, 120};
        b->AddComponent<zs::Image>()->color = {240, 240, 240, 255};
        button = b->AddComponent<zs::Button>();
        field = w.Create("field");
        field->position = {540, 1750};
        field->size = {700, 100};
        field->AddComponent<zs::Image>()->color = {250, 250, 250, 255};
        field->AddComponent<zs::InputField>()->placeholder = "Your name";
    }

    void Change(int frame, bool onlyStroke = false, bool stroke = true) {
        if (!onlyStroke) Others(frame);
        cursor.position = {300.0f + frame % 40 * 12, 900.0f + (frame % 7) * 8};
        if (!stroke) return;
        // A stroke across the card and (on even frames) the sticker: a few texels
        // erased (the sticker's half-way, so its drawn pixels blend erased and whole texels).
        Erase(*card, 10 + frame % 100, 20 + (frame * 3) % 30, 0);
        if (frame % 2 == 0) Erase(*sticker, 5 + frame * 7 % 190, 3 + frame * 5 % 80, 100);
    }
    static void Erase(zs::Texture& t, int cx, int cy, uint8_t alpha) {
        for (int y = cy; y < cy + 6 && y < t.height; ++y)
            for (int x = cx; x < cx + 6 && x < t.width; ++x) t.Pixel(x, y)[3] = alpha;
        t.MarkDirtyRect(cx, cy, cx + 6, cy + 6);
    }
    // The card covered again whole, as a ticket is played again.
    void CoverAgain() {
        for (int y = 0; y < card->height; ++y)
            for (int x = 0; x < card->width; ++x) card->Pixel(x, y)[3] = 255;
        card->MarkAllDirty();
    }
    void Others(int frame) {
        mover->position = {150.0f + frame * 9, 300.0f + frame * 5};
        spinner->rotation = frame * 7.0f;
        if (frame % 5 == 0) counter->text = "Round " + std::to_string(frame);
        if (frame % 12 == 6) blinker->SetActive(!blinker->ActiveSelf());
        if (frame % 9 == 0) button->interactable = !button->interactable;
        cursor.visible = frame % 15 != 14;
    }
};

TEST(RetainedFrames, RepaintOnlyWhatChangedYetEqualAFullRedraw) {
    for (auto [width, height] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Scene s;
        zs::OffscreenCanvas kept(width, height), full(width, height);
        ASSERT_TRUE(kept.GetRenderer().retainsFrame);
        full.GetRenderer().retainsFrame = false;
        for (auto* c : {&kept, &full})
            c->GetRenderer().brushCursor = [&s](const zs::World&) { return s.cursor; };
        auto same = [&] {
            SDL_Surface* a = kept.Surface();
            SDL_Surface* b = full.Surface();
            for (int y = 0; y < height; ++y)
                if (std::memcmp(static_cast<uint8_t*>(a->pixels) + y * a->pitch,
                                static_cast<uint8_t*>(b->pixels) + y * b->pitch,
                                size_t(width) * 4) != 0) {
                    testing::SaveFrameIfAsked(kept, "retained-kept");
                    testing::SaveFrameIfAsked(full, "retained-full");
                    return false;
                }
            return true;
        };
        // Everything moving (past the point where still sprites switch to copies
        // drawn at their size), then only strokes and the brush, with the card
        // covered again once. (The full redraw shares the textures, so it finds their
        // changes unmarked and remakes their copies whole where the kept frame mends
        // them in part.)
        int64_t cardPixels = int64_t(width) * height * 600 * 300 / (1080 * 1920);
        for (int frame = 0; frame < 60; ++frame) {
            s.Change(frame, frame >= 45);
            if (frame == 50) s.CoverAgain();
            kept.Draw(s.w);
            full.Draw(s.w);
            ASSERT_TRUE(same()) << "frame " << frame;
            if (frame >= 45 && frame % 2 == 1) {
                // A stroke on a card drawn scaled repaints less than the card.
                EXPECT_LT(kept.GetRenderer().LastFrame().repaintedPixels, cardPixels)
                    << "frame " << frame;
            }
        }
        // The card rests until it is drawn from a copy at its size, then takes one
        // more stroke: the frame that switches it back to scaled drawing too.
        for (int frame = 60; frame < 100; ++frame) {
            s.Change(frame, true, frame == 95);
            kept.Draw(s.w);
            full.Draw(s.w);
            ASSERT_TRUE(same()) << "frame " << frame;
        }
        // Nothing changes: nothing is painted.
        kept.Draw(s.w);
        EXPECT_EQ(kept.GetRenderer().LastFrame().repaintedPixels, 0);
    }
}

}  // namespace
}  // namespace zestory
