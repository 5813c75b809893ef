#pragma once
// Pieces the lottery scenes share: the backdrop, buttons, balls with a number and
// rows of six of them, in the game's art.
#include <functional>
#include <string>

#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory::lotto_kit {

// The engine's names the lottery's scene builders use, brought in with the kit.
using zs::Object;
using zs::Vec2;
using zs::World;

enum class Look { Gold, Green, Grey, Pink };

// The night-sky backdrop over the whole canvas, as the scene's root.
zs::Object* Backdrop(zs::World& w, const std::string& name);
// Moves the menu canvas (a layer over every scene) to the end of the roots, so it is
// drawn over the scene just built.
void RaiseMenuCanvas(zs::World& w);
// A rounded button with a caption (its first child, "Label").
zs::Object* Button(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                   zs::Vec2 size, const std::string& caption, std::function<void()> onClick,
                   Look look = Look::Gold, bool active = true);
// A ball sprite with a number label child "Text".
zs::Object* Ball(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                 float diameter, const zs::Sprite& sprite, const std::string& number = "");
// The font size of a number on a ball of `diameter` (with a white disc in its middle)
// that two digits fit within.
inline float BallNumberFont(float diameter) {
    return diameter * 0.36f;
}
// A row of six balls (the sixth red, the lucky number) with empty labels.
zs::Object* LineRow(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                    float diameter, bool active = true);
// A heading label with a text shadow.
zs::Label* Heading(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                   zs::Vec2 size, const std::string& text, float fontSize,
                   zs::Color color = {255, 255, 255, 255});
// A rounded violet panel.
zs::Object* Card(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 pos,
                 zs::Vec2 size, bool active = true);
// A dialogue over the whole screen (dims and blocks what lies beneath).
zs::Object* Dialogue(zs::World& w, zs::Object* parent, const std::string& name, zs::Vec2 boxSize,
                     const std::string& text, bool active = false);

}  // namespace zestory::lotto_kit
