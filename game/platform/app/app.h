#pragma once
// The frame runners: a window on SDL2 (drawing, input, sound) and a headless
// loop for bots and tests. The same scenes run on both.
#include <functional>
#include <string>

#include "platform/object/world.h"
#include "platform/render/render.h"

namespace zs {

struct WindowOptions {
    int width = 540, height = 960;  // window size in screen points (portrait)
    std::string title = "Zestory";
    bool vsync = true;
    bool sound = true;
    int maxFrames = 0;  // 0: until the window is closed
    // Called after each frame's Step (e.g. to watch the session); may be empty.
    std::function<void(World&)> afterFrame;
    // Where to draw the brush stamp; empty: under the pointer while a card is scratched.
    std::function<BrushCursor(const World&)> brushCursor;
};

// Whether a window can be opened: DISPLAY or WAYLAND_DISPLAY is set (or SDL is
// told which video driver to use) and SDL's video starts. `why` says what failed.
// `keepVideo`: SDL's video stays started for the window that follows (it is not connected
// to the display a second time).
bool HasDisplay(std::string* why = nullptr, bool keepVideo = false);

// Opens the window and runs frames (about 60 a second, on vsync when there is
// one) until it is closed or `maxFrames` ran. Saves the preferences at the
// orderly end. Returns 0, or 1 when the window could not be opened.
int RunWindowed(World& world, const WindowOptions& options = {});

// Steps `frames` frames of `frameSeconds` without a window; `afterFrame` (if
// any) runs after each, and may return false to stop early. Returns frames run.
int RunHeadless(World& world, int frames, double frameSeconds = 1.0 / 60,
                const std::function<bool(World&)>& afterFrame = {});

// The brush stamp while a scratch card is being scratched: at the pointer, the
// size of the card's brush; not visible otherwise.
BrushCursor ScratchBrushCursor(const World& world);

}  // namespace zs
