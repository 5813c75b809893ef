#pragma once
// The lottery scenes: the three picking screens, the countdown and the draw.
//
//   "LottoMachine", "SecondLineLotto", "ThirdLineLotto"  BuildPickingScene(world, line)
//   "WinningNumbers"                                     BuildCountdownScene
//   "LotteryDraw"                                        BuildLotteryDrawScene
//
// Each builds its objects on the 1080 x 1920 canvas in the game's art, named after the
// fields that hold them, and wires the buttons to the screens' operations.
#include "platform/object/world.h"

namespace zestory {

// Line 1, 2 or 3's picking screen (LottoMachine, SecondLine, ThirdLine).
void BuildPickingScene(zs::World& world, int line);
void BuildCountdownScene(zs::World& world);
void BuildLotteryDrawScene(zs::World& world);

// Where the draw machine puts things, in physics units (y up, origin at the canvas centre).
namespace DrawGeometry {
inline constexpr float kDrumX = 0, kDrumY = 0.65f;  // the drum's centre
inline constexpr float kDrumRadius = 2.3f;          // inside of its wall
inline constexpr float kToolRadius = 0.24f;         // a mixer paddle
inline constexpr float kToolReach = 1.92f;          // paddle centres from the hub
inline constexpr int kTools = 4;
inline constexpr float kBallRadius = 0.2f;      // a decorative ball
inline constexpr float kDrawBallRadius = 0.3f;  // a released ball
// Physics layers: the drum's balls, wall and mixer collide on 0; the release edge
// is a sensor on 12 seen by the mixer only; the chute, slide, tray and released
// balls live on 8 to 10, apart from the drum.
inline constexpr int kReleaseLayer = 12;
inline constexpr int kDrawBallLayer = 8;  // a released ball until it reaches the slide
inline constexpr int kTrayBallLayer = 9;  // on the slide and in the tray
inline constexpr int kRunLayer = 10;      // chute, slide, walls and the tray's glass
}  // namespace DrawGeometry

}  // namespace zestory
