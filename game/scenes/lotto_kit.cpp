/*
 * Builds the widgets that lottery screens are put together from, by adding engine components to
 * objects made by build_kit::Make and styling them through the theme. Larger pieces reuse smaller
 * ones: LineRow repeats Ball, and Dialogue nests a Card and a Heading in a dimmed object the size
 * of the canvas. Positions are offsets from the parent's centre with y growing downwards, which is
 * why a scene root sits at {540, 960} on the 1080 x 1920 canvas.
 */
#include "scenes/lotto_kit.h"

#include "accounts/menu_canvas.h"
#include "platform/render/render.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/theme.h"

namespace zestory::lotto_kit {

using zs::Color;
using zs::Object;
using zs::Vec2;
using zs::World;

void RaiseMenuCanvas(World&) {
    // Setting a null parent again puts the canvas last among the roots, so this has to run after
    // the scene's root exists. Without a canvas nothing happens.
    if (MenuCanvas* menu = MenuCanvas::instance) menu->GetObject().SetParent(nullptr);
}

zs::Object* Backdrop(World& w, const std::string& name) {
    Object* root = build_kit::Make(w, nullptr, name, {540, 960}, {1080, 1920});
    auto* img = root->AddComponent<zs::Image>();
    img->sprite = Art::Get().Background();
    return root;
}

zs::Object* Button(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                   const std::string& caption, std::function<void()> onClick, Look look,
                   bool active) {
    Object* o = build_kit::Make(w, parent, name, pos, size, active);
    o->AddComponent<zs::Image>();
    auto* b = o->AddComponent<zs::Button>();
    // An empty callback adds no listener: the button is drawn, but a press runs nothing from here.
    if (onClick) b->AddListener(std::move(onClick));
    zs::Label* l = build_kit::Text(w, o, "Label", {0, 0}, size, caption, size.y * 0.42f);
    l->bold = true;
    switch (look) {
        case Look::Gold:
            theme::Button(*o, theme::ButtonKind::Action);
            break;
        case Look::Green:
            theme::Button(*o, theme::ButtonKind::Yes);
            break;
        case Look::Grey:
            theme::Button(*o, theme::ButtonKind::No);
            break;
        case Look::Pink:
            theme::Button(*o, theme::ButtonKind::Lottery);
            break;
    }
    return o;
}

zs::Object* Ball(World& w, Object* parent, const std::string& name, Vec2 pos, float diameter,
                 const zs::Sprite& sprite, const std::string& number) {
    Object* o = build_kit::Make(w, parent, name, pos, {diameter, diameter});
    o->AddComponent<zs::Image>()->sprite = sprite;
    zs::Label* l = build_kit::Text(w, o, "Text", {0, diameter * 0.02f}, {diameter, diameter * 0.6f},
                                   number, diameter * 0.44f, {40, 30, 60, 255});
    l->bold = true;
    return o;
}

zs::Object* LineRow(World& w, Object* parent, const std::string& name, Vec2 pos, float diameter,
                    bool active) {
    Object* row = build_kit::Make(w, parent, name, pos, {diameter * 7, diameter}, active);
    for (int i = 0; i < 6; ++i) {
        // Centres lie 1.12 diameters apart around the middle, and the sixth ball moves a further
        // quarter diameter to the right. At diameter 100 they fall at -280, -168, -56, 56, 168 and
        // 305.
        float x = (float(i) - 2.5f) * diameter * 1.12f + (i == 5 ? diameter * 0.25f : 0);
        Object* b = Ball(w, row, "Ball" + std::to_string(i + 1), {x, 0}, diameter,
                         Art::Get().Ball(i == 5 ? 0 : 3));
        // Replaces Ball's own factor of 0.44 with the smaller 0.36, so at diameter 100 the font
        // goes from 44 to 36.
        b->GetComponentInChildren<zs::Label>(true)->fontSize = BallNumberFont(diameter);
    }
    return row;
}

zs::Label* Heading(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                   const std::string& text, float fontSize, Color color) {
    zs::Label* l = build_kit::Text(w, parent, name, pos, size, text, fontSize, color);
    l->bold = true;
    l->GetObject().AddComponent<zs::TextStyle>();
    return l;
}

zs::Object* Card(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                 bool active) {
    Object* o = build_kit::Make(w, parent, name, pos, size, active);
    o->AddComponent<zs::Image>();
    theme::Panel(*o, theme::PanelKind::Box);
    return o;
}

zs::Object* Dialogue(World& w, Object* parent, const std::string& name, Vec2 boxSize,
                     const std::string& text, bool active) {
    Object* d = build_kit::Make(w, parent, name, {0, 0}, {1080, 1920}, active);
    // The outer object takes the presses, not just the box. It is centred on its parent, so it
    // covers the canvas only if the parent is centred there too.
    d->blocksPointer = true;
    d->AddComponent<zs::Image>()->color = {12, 6, 30, 200};
    Object* box = Card(w, d, "Panel", {0, 0}, boxSize);
    zs::Label* l = Heading(w, box, "Text", {0, -boxSize.y * 0.18f},
                           {boxSize.x - 80, boxSize.y * 0.5f}, text, 50);
    (void)l;
    return d;
}

}  // namespace zestory::lotto_kit
