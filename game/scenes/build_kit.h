#pragma once
// The small object builders the scene files share: an object with its rectangle, a
// flat panel, a text, a sound and a listener that checks its target is still alive.
// Looks come from theme.h, chosen where each element is made.
#include <functional>
#include <string>

#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "scenes/theme.h"

namespace zestory::build_kit {

// The engine's names every scene builder uses, brought in with the kit.
using zs::Color;
using zs::Object;
using zs::Vec2;
using zs::World;

inline zs::Object* Make(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                        zs::Vec2 size, bool active = true) {
    zs::Object* o = w.Create(name, parent, active);
    o->position = pos;
    o->size = size;
    return o;
}

inline zs::Image* Panel(zs::Object* o, zs::Color c) {
    auto* img = o->AddComponent<zs::Image>();
    img->color = c;
    return img;
}

inline zs::Label* Text(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                       zs::Vec2 size, const std::string& text, float fontSize = 48,
                       zs::Color color = {255, 255, 255, 255}) {
    auto* l = Make(w, parent, name, pos, size)->AddComponent<zs::Label>();
    l->text = text;
    l->fontSize = fontSize;
    l->color = color;
    return l;
}

// A text in bold with its look: `ink`, and a shadow when `shadow`.
inline zs::Label* BoldText(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                           zs::Vec2 size, const std::string& text, float fontSize, zs::Color ink,
                           bool shadow = false) {
    zs::Label* l = Text(w, parent, name, pos, size, text, fontSize, ink);
    theme::Text(*l, ink, shadow);
    return l;
}

// A button with a caption (none when empty) in the look of its kind.
inline zs::Button* MakeButton(zs::World& w, zs::Object* parent, const std::string& name,
                              zs::Vec2 pos, zs::Vec2 size, const std::string& caption,
                              theme::ButtonKind kind, std::function<void()> onClick = {}) {
    zs::Object* o = Make(w, parent, name, pos, size);
    auto* b = o->AddComponent<zs::Button>();
    if (onClick) b->AddListener(std::move(onClick));
    if (!caption.empty()) Text(w, o, "Label", {0, 0}, size, caption, 40);
    theme::Button(*o, kind);
    return b;
}

// A round button of `diameter` showing an icon (its child "Icon").
inline zs::Button* MakeIconButton(zs::World& w, zs::Object* parent, const std::string& name,
                                  zs::Vec2 pos, float diameter, Icon icon,
                                  std::function<void()> onClick = {}) {
    zs::Object* o = Make(w, parent, name, pos, {diameter, diameter});
    auto* b = o->AddComponent<zs::Button>();
    if (onClick) b->AddListener(std::move(onClick));
    zs::Object* i = Make(w, o, "Icon", {0, 0}, {diameter * 0.56f, diameter * 0.56f});
    theme::IconButton(*o, *i, icon);
    return b;
}

inline zs::SoundSource* Sound(zs::World& w, zs::Object* parent, const std::string& name,
                              zs::SoundClipPtr clip, bool loop = false) {
    auto* s = Make(w, parent, name, {0, 0}, {0, 0})->AddComponent<zs::SoundSource>();
    s->clip = std::move(clip);
    s->loop = loop;
    return s;
}

// A listener that calls `fn` on the component while it is alive.
template <class T, class... Args>
std::function<void()> Call(zs::Ref<T> target, void (T::*fn)(Args...), Args... args) {
    return [target, fn, args...] {
        if (T* t = target.Get()) (t->*fn)(args...);
    };
}

}  // namespace zestory::build_kit
