#pragma once
// Input as the game sees it in one frame: the primary pointer (mouse or first
// touch), the back key and the object selected by the last press.
// The window (or a bot, or a test) queues raw events; the frame loop turns the
// queue into this frame's state at its start.
#include <vector>

#include "platform/object/handle.h"
#include "platform/object/math.h"

namespace zs {

struct PointerEvent {
    enum class Kind { Down, Move, Up };
    Kind kind;
    Vec2 position;  // design units
};

class Input {
  public:
    // -- Queued by the window, bots and tests; applied at the start of the next frame.
    void QueuePointerDown(Vec2 p) { queued_.push_back({PointerEvent::Kind::Down, p}); }
    void QueuePointerMove(Vec2 p) { queued_.push_back({PointerEvent::Kind::Move, p}); }
    void QueuePointerUp(Vec2 p) { queued_.push_back({PointerEvent::Kind::Up, p}); }
    void QueueBackKey() { backQueued_ = true; }

    // -- Read by the game during a frame.
    bool PointerPressedThisFrame() const { return pressed_; }
    bool PointerReleasedThisFrame() const { return released_; }
    bool PointerHeld() const { return held_; }
    Vec2 PointerPosition() const { return position_; }
    bool BackKeyPressedThisFrame() const { return back_; }
    // Every pointer event of this frame in order, for components that follow the path.
    const std::vector<PointerEvent>& FrameEvents() const { return frame_; }
    // The object that took the last press (a button, a card); none after it is gone.
    Handle SelectedObject() const { return selected_; }
    void SetSelectedObject(Handle h) { selected_ = h; }

    // Called by the frame loop.
    void BeginFrame();

  private:
    std::vector<PointerEvent> queued_, frame_;
    bool backQueued_ = false;
    bool pressed_ = false, released_ = false, held_ = false, back_ = false;
    Vec2 position_;
    Handle selected_;
};

}  // namespace zs
