#pragma once
// The lottery screens' own art, drawn in code on first use: the number discs of
// the picking grids, the drum's glass, the mixer and the draw scene's backdrop.
#include "platform/media/texture.h"

namespace zestory::LottoArt {

// An unpicked number: a violet glossy disc (white numbers read on it).
const zs::Sprite& NumberDisc();
// A picked number: a gold glossy disc.
const zs::Sprite& PickedDisc();
// The drum: a glass disc with a golden rim, see-through in the middle.
const zs::Sprite& DrumGlass();
// The drum's back: a dark round well behind the balls.
const zs::Sprite& DrumBack();
// The mixer: a hub with four arms ending in paddles (drawn pointing along the axes).
const zs::Sprite& Mixer();
// The mixer in parts, so that only its thin arms are drawn turned: one arm (a steel bar
// along x with round ends), a paddle and the hub (round, the same at every angle).
const zs::Sprite& MixerArm();
const zs::Sprite& MixerPaddle();
const zs::Sprite& MixerHub();

}  // namespace zestory::LottoArt
