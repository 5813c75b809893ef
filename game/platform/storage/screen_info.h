#pragma once
// The size of the screen the game is drawn on, in pixels. The window updates it
// every frame (it is resizable); without a window it keeps the design size, and
// tests set it.
namespace zs {

struct ScreenInfo {
    static int Width();
    static int Height();
    static void Set(int width, int height);
};

}  // namespace zs
