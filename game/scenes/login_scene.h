#pragma once
// The "Login" scene, the game's first scene: the version check and its update
// dialogue, the sign-in screen (two buttons, the loading panel with its bar and
// status line), the first-sign-in form of the desktop kits, and the main-menu
// screen with the lobby. Also the persistent layer every scene shares: the menu
// canvas (top bar with photo, name and balances; the side bar with log-out, the
// notification toggle and links; the profile editor; the daily-reward root), the
// connectivity watcher with its no-internet panel, and the services object
// (sign-in kits and push pumped each frame, push log, camera fitting).
//
// The builder lays out and dresses the objects in the game's art at once; objects
// are named after the fields that hold them.
#include "platform/object/world.h"

namespace zestory {

// Creates the menu canvas, the connectivity watcher and the services object when
// none is live, and wires the player state's log-out to the sign-in kits.
void EnsureShellObjects(zs::World& world);
// The scene builder registered as "Login".
void BuildLoginScene(zs::World& world);
// Registers "Login" alone (the game registers every scene through scenes/scene_registry).
void RegisterLoginScene(zs::World& world);

}  // namespace zestory
