/*
 * Turns the queued pointer and back-key events into one frame's state; a press and release in one
 * frame both show, with held ending false.
 */
#include "platform/object/input.h"

namespace zs {

void Input::BeginFrame() {
    frame_.swap(queued_);
    queued_.clear();
    pressed_ = released_ = false;
    for (const auto& e : frame_) {
        position_ = e.position;
        if (e.kind == PointerEvent::Kind::Down) {
            pressed_ = true;
            held_ = true;
        } else if (e.kind == PointerEvent::Kind::Up) {
            released_ = true;
            held_ = false;
        }
    }
    back_ = backQueued_;
    backQueued_ = false;
}

}  // namespace zs
