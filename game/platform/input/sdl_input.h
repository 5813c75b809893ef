#pragma once
// Turns SDL events into what the engine understands: the primary pointer (the
// left mouse button, or the first finger down) queued into zs::Input in design
// units, Escape and the Android back key as the back key, typed text for the
// focused input field, Tab and Shift-Tab from field to field, and window focus and minimise as
// World::SetFocused and World::SetPaused.
#include <SDL.h>

#include "platform/object/world.h"
#include "platform/render/render.h"

namespace zs {

class SdlInput {
  public:
    // Where design units land on the drawable, and how many drawable pixels one
    // window coordinate spans (above 1 on high-DPI screens).
    void SetMapping(const CanvasFit& fit, float pixelsPerPointX, float pixelsPerPointY);
    // Handles one event; false when it asks the app to quit.
    bool Handle(const SDL_Event& e, World& world);
    bool PointerHeld() const { return mouseHeld_ || fingerHeld_; }
    // Design position of a window point.
    Vec2 ToDesign(float windowX, float windowY) const;

  private:
    void Press(World& world, Vec2 p);
    CanvasFit fit_ = CanvasFit::For(1080, 1920);
    float ppx_ = 1, ppy_ = 1;
    bool mouseHeld_ = false, fingerHeld_ = false;
    SDL_FingerID finger_ = 0;
    bool minimised_ = false;
};

}  // namespace zs
