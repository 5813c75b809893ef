#pragma once
// The small object builders the scene files share: the plain colours, an object
// with a rectangle, a flat panel, a text, a sound and a listener that checks its
// target is still alive.
#include <functional>
#include <string>

#include "platform/widgets.h"
#include "platform/world.h"

namespace zestory::build_kit {

// The plain looks' colours, before the looks pass restyles the objects.
inline constexpr zs::Color kPanel{40, 28, 72, 255};
inline constexpr zs::Color kButton{255, 196, 64, 255};
inline constexpr zs::Color kInk{40, 30, 30, 255};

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

inline zs::SoundSource* Sound(zs::World& w, zs::Object* parent, const std::string& name,
                              bool loop = false) {
    auto* s = Make(w, parent, name, {0, 0}, {0, 0})->AddComponent<zs::SoundSource>();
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
