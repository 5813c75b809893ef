// The renderer on SDL's software renderer: canvas fitting, panels, sprites and
// their partial uploads, text, button looks and the brush stamp.
#include <gtest/gtest.h>

#include "../../common/frames.h"
#include "platform/render/render.h"
#include "platform/render/render_offscreen.h"
#include "platform/widgets/widgets.h"

namespace zestory {
namespace {

using testing::Differs;
using testing::Near;
using zs::Color;
using zs::Vec2;

constexpr Color kBackground{20, 20, 30, 255};
constexpr Color kLetterbox{0, 0, 0, 255};

zs::Object* Panel(zs::World& w, zs::Object* parent, Vec2 pos, Vec2 size, Color c,
                  float radius = 0) {
    zs::Object* o = w.Create("panel", parent);
    o->position = pos;
    o->size = size;
    auto* img = o->AddComponent<zs::Image>();
    img->color = c;
    img->cornerRadius = radius;
    return o;
}

struct Canvas : zs::OffscreenCanvas {
    explicit Canvas(int w = 540, int h = 960) : zs::OffscreenCanvas(w, h) {
        GetRenderer().background = kBackground;
        GetRenderer().letterbox = kLetterbox;
    }
};

TEST(CanvasFit, ScalesTheDesignCanvasIntoAnyOutputAndLetterboxes) {
    struct Case {
        int w, h;
        float scale, offsetX, offsetY;
    } cases[] = {
        {540, 960, 0.5f, 0, 0},     // the default window
        {1080, 1920, 1, 0, 0},      // the design size
        {800, 960, 0.5f, 130, 0},   // wider: bands left and right
        {540, 1200, 0.5f, 0, 120},  // taller: bands above and below
        {2160, 3840, 2, 0, 0},      // a high-DPI drawable
    };
    for (const auto& c : cases) {
        auto f = zs::CanvasFit::For(c.w, c.h);
        EXPECT_FLOAT_EQ(f.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(f.offsetX, c.offsetX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(f.offsetY, c.offsetY) << c.w << "x" << c.h;
        Vec2 p{123, 1700};
        Vec2 back = f.ToDesign(f.ToPixels(p));
        EXPECT_NEAR(back.x, p.x, 1e-3);
        EXPECT_NEAR(back.y, p.y, 1e-3);
    }
}

TEST(Renderer, DrawsActiveObjectsInTreeOrderInsideTheLetterboxedCanvas) {
    zs::World w;
    zs::Object* back = Panel(w, nullptr, {540, 960}, {600, 600}, {200, 40, 40, 255});
    Panel(w, back, {0, 0}, {200, 200}, {40, 200, 40, 255});  // a child: drawn over its parent
    zs::Object* hidden = Panel(w, nullptr, {540, 960}, {100, 100}, {40, 40, 200, 255});
    hidden->Hide();
    Panel(w, nullptr, {540, 960}, {50, 50}, {250, 250, 250, 0});  // fully transparent

    Canvas canvas(800, 960);  // 130 pixel bands left and right
    canvas.Draw(w);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 960}), {40, 200, 40, 255}, 2));
    EXPECT_TRUE(Near(canvas.DesignPixel({300, 960}), {200, 40, 40, 255}, 2));
    EXPECT_TRUE(Near(canvas.DesignPixel({100, 100}), kBackground, 2));
    EXPECT_TRUE(Near(canvas.PixelAt(10, 480), kLetterbox, 2));
    EXPECT_TRUE(Near(canvas.PixelAt(790, 480), kLetterbox, 2));
    EXPECT_EQ(canvas.GetRenderer().LastFrame().objects, 2);
}

TEST(Renderer, RoundedPanelsHaveSmoothCornersAndTranslucencyBlendsOnce) {
    zs::World w;
    Panel(w, nullptr, {540, 960}, {800, 400}, {250, 200, 40, 255}, 100);
    // A translucent rounded panel: its nine pieces must not overlap (no darker seams).
    Panel(w, nullptr, {540, 1500}, {800, 300}, {255, 255, 255, 128}, 60);
    // A translucent pill: no straight pieces between its ends' corners.
    Panel(w, nullptr, {540, 260}, {1000, 124}, {255, 255, 255, 128}, 62);
    Canvas canvas;
    canvas.Draw(w);
    // The very corner of the rectangle lies outside the rounded shape.
    EXPECT_TRUE(Near(canvas.DesignPixel({142, 762}), kBackground, 4));
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 770}), {250, 200, 40, 255}, 2));
    // Somewhere along the corner's arc there are blended, in-between pixels.
    int between = 0;
    for (int i = 0; i < 40; ++i) {
        Color c = canvas.DesignPixel({140.0f + i * 2, 760.0f + i * 2});
        if (Differs(c, kBackground, 10) && Differs(c, {250, 200, 40, 255}, 10)) ++between;
    }
    EXPECT_GT(between, 0);
    auto [px, py] = canvas.PixelOf({80, 260});
    EXPECT_TRUE(Near(canvas.PixelAt(px, py), canvas.PixelAt(px, py - 2), 3))
        << "no seam along the pill";
    EXPECT_TRUE(Near(canvas.PixelAt(px, py), canvas.PixelAt(px, py + 2), 3))
        << "no seam along the pill";
    Color expected{137, 137, 142, 255};  // half white over the background
    for (float x : {200.0f, 540.0f, 880.0f})
        for (float y : {1400.0f, 1500.0f, 1600.0f})
            EXPECT_TRUE(Near(canvas.DesignPixel({x, y}), expected, 3)) << x << "," << y;
}

TEST(Renderer, PanelStyleAddsGradientOutlineAndShadow) {
    zs::World w;
    zs::Object* o = Panel(w, nullptr, {540, 960}, {600, 600}, {255, 255, 255, 255}, 40);
    auto* style = o->AddComponent<zs::PanelStyle>();
    style->gradient = true;
    style->gradientTop = {255, 0, 0, 255};
    style->gradientBottom = {0, 0, 255, 255};
    style->borderWidth = 20;
    style->borderColor = {0, 255, 0, 255};
    style->shadowSize = 40;
    style->shadowOffset = {0, 40};
    style->shadowColor = {0, 0, 0, 255};
    Canvas canvas;
    canvas.GetRenderer().background = {200, 200, 200, 255};
    canvas.Draw(w);
    Color top = canvas.DesignPixel({540, 700}), bottom = canvas.DesignPixel({540, 1220});
    EXPECT_GT(top.r, top.b);
    EXPECT_GT(bottom.b, bottom.r);
    EXPECT_TRUE(Near(canvas.DesignPixel({250, 960}), {0, 255, 0, 255}, 10));  // the outline
    Color shadow = canvas.DesignPixel({540, 1280});  // below the panel: darkened
    EXPECT_LT(shadow.r, 170);
}

// A sprite that fills the whole canvas with one texture of 100 x 100 pixels.
struct SpriteScene {
    zs::World w;
    zs::TexturePtr tex = std::make_shared<zs::Texture>(100, 100, Color{255, 0, 0, 255});
    SpriteScene() {
        zs::Object* o = w.Create("sprite");
        o->position = {540, 960};
        o->size = {1080, 1920};
        o->AddComponent<zs::Image>()->sprite.texture = tex;
    }
    void Fill(Color c) {
        for (int y = 0; y < tex->height; ++y)
            for (int x = 0; x < tex->width; ++x) {
                uint8_t* p = tex->Pixel(x, y);
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
    }
};

// A small sprite drawn turned (a rolling ball) comes from a copy turned once per angle
// step and kept: the same picture as turning it on each draw, tinted, and made again when
// its texture changes.
TEST(Renderer, SmallTurnedSpritesAreDrawnFromKeptTurnedCopies) {
    zs::World w;
    auto tex = std::make_shared<zs::Texture>(40, 20);
    auto paint = [&](Color left, Color right) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                Color c = x < 20 ? left : right;
                uint8_t* p = tex->Pixel(x, y);
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        tex->MarkAllDirty();
    };
    paint({255, 0, 0, 255}, {0, 0, 255, 255});
    zs::Object* o = w.Create("ball");
    o->position = {540, 960};
    o->size = {160, 80};  // 80 x 40 pixels at 540 x 960: drawn scaled too
    o->rotation = 90;     // clockwise: the left half ends on top
    auto* img = o->AddComponent<zs::Image>();
    img->sprite.texture = tex;
    Canvas canvas;
    canvas.Draw(w);
    EXPECT_GT(canvas.GetRenderer().LastFrame().resampledPixels, 0) << "a copy is made";
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 900}), {255, 0, 0, 255}, 8));
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 1020}), {0, 0, 255, 255}, 8));
    EXPECT_TRUE(Near(canvas.DesignPixel({440, 960}), kBackground, 2)) << "outside stays clear";

    img->color = {255, 255, 255, 255};
    o->rotation = 90.4f;  // the same step
    canvas.GetRenderer().Invalidate();
    canvas.Draw(w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().resampledPixels, 0) << "the copy is kept";
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 900}), {255, 0, 0, 255}, 8));

    img->color = {0, 255, 255, 255};  // a tint
    canvas.Draw(w);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 1020}), {0, 0, 255, 255}, 8));
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 900}), {0, 0, 0, 255}, 8));

    img->color = {255, 255, 255, 255};
    paint({0, 255, 0, 255}, {0, 0, 255, 255});
    canvas.Draw(w);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 900}), {0, 255, 0, 255}, 8))
        << "a changed texture is turned again";
}

TEST(Renderer, UploadsOnlyTheRowsMarkedDirty) {
    SpriteScene s;
    Canvas canvas;
    canvas.Draw(s.w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().uploadedRows, 100);  // first sight: all of it
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 1800}), {255, 0, 0, 255}, 2));

    canvas.Draw(s.w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().uploads, 0);  // nothing changed

    // Every pixel changes, but only the top half is said to: only it is sent.
    s.Fill({0, 0, 255, 255});
    s.tex->MarkDirty(0, 50);
    canvas.Draw(s.w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().uploadedRows, 50);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 100}), {0, 0, 255, 255}, 2));
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 1800}), {255, 0, 0, 255}, 2));
    EXPECT_EQ(s.tex->dirtyTop, s.tex->dirtyBottom);  // the dirty range is consumed

    // A transparent band shows what lies beneath.
    for (int y = 80; y < 90; ++y)
        for (int x = 0; x < 100; ++x) s.tex->Pixel(x, y)[3] = 0;
    s.tex->MarkDirty(80, 90);
    canvas.Draw(s.w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().uploadedRows, 10);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 1632}), kBackground, 2));

    // A change marked as a rectangle sends that rectangle only (two marks join).
    for (int y = 20; y < 30; ++y)
        for (int x = 10; x < 40; ++x) s.tex->Pixel(x, y)[3] = 0;
    s.tex->MarkDirtyRect(10, 20, 20, 30);
    s.tex->MarkDirtyRect(30, 25, 40, 30);
    canvas.Draw(s.w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().uploadedPixels, 30 * 10);
    EXPECT_TRUE(Near(canvas.DesignPixel({25 * 10.8f + 5, 25 * 19.2f + 5}), kBackground, 2));
    EXPECT_TRUE(Near(canvas.DesignPixel({50 * 10.8f, 25 * 19.2f}), {0, 0, 255, 255}, 2));
}

TEST(Renderer, TintsSpritesAndKeepsTheirAspectWhenAsked) {
    SpriteScene s;
    s.Fill({255, 255, 255, 255});
    auto* img = s.w.Find("sprite")->GetComponent<zs::Image>();
    img->color = {0, 255, 0, 255};
    img->preserveAspect = true;  // square texture in a tall rectangle: bands above and below
    Canvas canvas;
    canvas.Draw(s.w);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 960}), {0, 255, 0, 255}, 2));
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 200}), kBackground, 2));
}

int InkPixels(const zs::OffscreenCanvas& c, zs::Rect r) {
    int n = 0;
    for (float y = r.Top(); y < r.Bottom(); y += 2)
        for (float x = r.Left(); x < r.Right(); x += 2)
            if (Differs(c.DesignPixel({x, y}), kBackground, 60)) ++n;
    return n;
}

TEST(Renderer, LabelsDrawTextInsideTheirRectangleAndAreCached) {
    zs::World w;
    zs::Object* o = w.Create("label");
    o->position = {540, 400};
    o->size = {800, 120};
    auto* label = o->AddComponent<zs::Label>();
    label->text = "Tickets Left: 7";
    label->fontSize = 64;
    // A text far too long for its box shrinks into it rather than spilling out.
    zs::Object* l2 = w.Create("long");
    l2->position = {540, 1200};
    l2->size = {300, 80};
    auto* long2 = l2->AddComponent<zs::Label>();
    long2->text = "You will get free tickets after: 23:59:59 and then some more";
    long2->fontSize = 60;

    Canvas canvas;
    canvas.Draw(w);
    EXPECT_GT(InkPixels(canvas, o->WorldRect()), 50);
    EXPECT_GT(InkPixels(canvas, l2->WorldRect()), 20);
    EXPECT_EQ(InkPixels(canvas, zs::Rect{{540, 1200}, {1080, 300}}),
              InkPixels(canvas, l2->WorldRect()));
    EXPECT_EQ(canvas.GetRenderer().LastFrame().textRendered, 2);
    canvas.Draw(w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().textRendered, 0);
    label->text = "Tickets Left: 6";
    canvas.Draw(w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().textRendered, 1);
}

// A text from outside of any length is laid out only as far as its box could show
// (here a name of 60 000 bytes in the menu's name label): the frame that draws it costs
// what its visible lines cost.
TEST(Renderer, ALabelLaysOutNoMoreTextThanItsBoxCanShow) {
    zs::World w;
    zs::Object* o = w.Create("name");
    o->position = {540, 400};
    o->size = {600, 90};
    auto* label = o->AddComponent<zs::Label>();
    label->fontSize = 60;
    std::string name;
    while (name.size() < 60000) name += "Wolfgang\xC3\xA9 ";
    label->text = name;
    Canvas canvas;
    canvas.Draw(w);
    const auto& stats = canvas.GetRenderer().LastFrame();
    EXPECT_EQ(stats.textRendered, 1);
    EXPECT_GT(stats.textBytesLaidOut, 50);
    EXPECT_LT(stats.textBytesLaidOut, 2000);
    EXPECT_GT(InkPixels(canvas, o->WorldRect()), 20);  // it still shows its first words
    // A short text is laid out whole.
    label->text = "Ann L.";
    canvas.Draw(w);
    EXPECT_EQ(canvas.GetRenderer().LastFrame().textBytesLaidOut, 6);
}

// Control characters from a reply are drawn as U+FFFD, never handed raw to the font.
TEST(Renderer, ControlCharactersInALabelShowAsReplacementCharacters) {
    auto draw = [](const std::string& text) {
        zs::World w;
        zs::Object* o = w.Create("status");
        o->position = {540, 400};
        o->size = {900, 120};
        auto* label = o->AddComponent<zs::Label>();
        label->fontSize = 60;
        label->text = text;
        Canvas canvas;
        canvas.Draw(w);
        std::vector<Color> pixels;
        for (float y = 350; y < 450; y += 3)
            for (float x = 100; x < 980; x += 3) pixels.push_back(canvas.DesignPixel({x, y}));
        return pixels;
    };
    EXPECT_EQ(draw("Error\x1b[2J\x07!"), draw("Error\xEF\xBF\xBD[2J\xEF\xBF\xBD!"));
}

TEST(Renderer, ButtonLooksFollowItsStateThroughRealPointerPresses) {
    zs::World w;
    zs::Object* o = Panel(w, nullptr, {540, 960}, {400, 200}, {255, 255, 255, 255});
    auto* b = o->AddComponent<zs::Button>();
    b->normalColor = {255, 255, 255, 255};
    b->pressedColor = {128, 128, 128, 255};
    b->disabledColor = {255, 0, 0, 255};
    Canvas canvas;
    canvas.AttachTo(w);
    w.Step(1.0 / 60);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 960}), {255, 255, 255, 255}, 2));
    w.GetInput().QueuePointerDown({540, 960});
    w.Step(1.0 / 60);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 960}), {128, 128, 128, 255}, 2));
    w.GetInput().QueuePointerUp({540, 960});
    b->interactable = false;
    w.Step(1.0 / 60);
    EXPECT_TRUE(Near(canvas.DesignPixel({540, 960}), {255, 0, 0, 255}, 2));
}

TEST(Renderer, InputFieldsShowPlaceholderOrText) {
    zs::World w;
    zs::Object* o = Panel(w, nullptr, {540, 960}, {800, 120}, {255, 255, 255, 255}, 20);
    auto* f = o->AddComponent<zs::InputField>();
    f->placeholder = "Enter your e-mail";
    Canvas canvas;
    canvas.Draw(w);
    auto ink = [&] {
        int n = 0;
        for (float x = 160; x < 920; x += 2)
            if (Differs(canvas.DesignPixel({x, 960}), {255, 255, 255, 255}, 40)) ++n;
        return n;
    };
    EXPECT_GT(ink(), 5);
    f->text = "player@example.com";
    canvas.Draw(w);
    EXPECT_GT(ink(), 5);
}

// The field being typed into is marked: its outline takes the focus colour, and a caret
// stands where the next character goes; the others keep their own outline.
TEST(Renderer, TheFocusedFieldShowsItsOutlineAndCaret) {
    zs::World w;
    zs::Object* o = Panel(w, nullptr, {540, 960}, {800, 120}, {250, 246, 255, 255}, 20);
    auto& st = *o->AddComponent<zs::PanelStyle>();
    st.borderWidth = 3;
    st.borderColor = {160, 130, 230, 255};
    auto* f = o->AddComponent<zs::InputField>();
    f->focusColor = {255, 176, 40, 255};
    zs::Rect r = o->WorldRect();
    Vec2 edge{r.center.x, r.Top() + 2};  // on the outline, at the top middle
    // Where an empty field's caret stands: just inside its text margin.
    auto caretInk = [&](Canvas& c) {
        int n = 0;
        for (float x = r.Left() + 30; x < r.Left() + 50; x += 1)
            if (Near(c.DesignPixel({x, r.center.y}), {60, 50, 110, 255}, 40)) ++n;
        return n;
    };
    Canvas canvas;
    canvas.Draw(w);
    EXPECT_TRUE(Near(canvas.DesignPixel(edge), st.borderColor, 40));
    EXPECT_EQ(caretInk(canvas), 0);

    f->OnPointerDown(r.center);
    ASSERT_TRUE(f->IsFocused());
    canvas.Draw(w);  // at time 0 the caret is in its shown phase
    EXPECT_TRUE(Near(canvas.DesignPixel(edge), f->focusColor, 40));
    EXPECT_GT(caretInk(canvas), 0);
    f->EndEdit();
    canvas.Draw(w);
    EXPECT_TRUE(Near(canvas.DesignPixel(edge), st.borderColor, 40));
}

TEST(Renderer, DrawsTheBrushStampOnlyWhenAsked) {
    zs::World w;
    Canvas canvas;
    zs::BrushCursor cursor{false, {540, 960}, 60};
    canvas.GetRenderer().brushCursor = [&](const zs::World&) { return cursor; };
    canvas.Draw(w);
    EXPECT_TRUE(Near(canvas.DesignPixel({540 + 57, 960}), kBackground, 2));
    cursor.visible = true;
    canvas.Draw(w);
    EXPECT_TRUE(Differs(canvas.DesignPixel({540 + 57, 960}), kBackground, 20));
    EXPECT_TRUE(Near(canvas.DesignPixel({540 + 120, 960}), kBackground, 2));
}

}  // namespace
}  // namespace zestory
