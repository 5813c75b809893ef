#pragma once
// The looks of the "Scratch" scene: a pass over the objects the builder made,
// found by their names and the lobby's and tickets' fields, that gives them the
// game's art, colours, fonts and, where the plain layout needs it, sizes and
// positions. It never removes or reorders the objects the game counts by index;
// decoration it adds (icons, prices) goes at the end of children nobody counts.
#include "platform/math.h"
#include "platform/world.h"

namespace zestory {

// Styles the scene now in `world`. Running it twice changes nothing more.
void ApplyScratchLooks(zs::World& world);

// -- Pieces other scenes' looks can share.
// A rounded button with a vertical gradient, a soft shadow and a bold caption.
void StyleButton(zs::Object& button, zs::Color top, zs::Color bottom, zs::Color ink);
// A rounded panel with a gradient, a faint outline and a shadow.
void StylePanel(zs::Object& panel, zs::Color top, zs::Color bottom, float radius);
// Every Label under `o` (itself included) in a colour, bold, with a text shadow.
void StyleLabels(zs::Object& o, zs::Color color, bool bold, bool shadow);

}  // namespace zestory
