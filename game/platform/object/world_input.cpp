// Pointer dispatch: the frame's pointer events to the top object that takes the
// pointer (a PointerTarget on it or an ancestor): down, drag and up to the object
// pressed, up saying whether it was let go over that object.
#include "platform/object/world.h"

namespace zs {

Object* World::HitTest(Vec2 p) const {
    Object* top = nullptr;
    ForEachInTreeOrder([&](Object& o) {
        if (o.pendingDestroy_) return;
        bool takes = o.blocksPointer;
        if (!takes)
            for (const auto& c : o.components_)
                if (dynamic_cast<PointerTarget*>(c.get())) takes = true;
        if (takes && o.WorldRect().Contains(p)) top = &o;
    });
    return top;
}

namespace {
Object* TargetObjectOf(Object* o) {
    for (; o; o = o->Parent())
        for (const auto& c : o->Components())
            if (dynamic_cast<PointerTarget*>(c.get())) return o;
    return nullptr;
}
}  // namespace

// Calls `fn` on each pointer target of the object behind `h`, re-resolving the handle
// after every call: a handler may hide or destroy the object it was called on.
void World::ForEachPointerTarget(Handle h, const std::function<void(PointerTarget&)>& fn) {
    Object* o = Get(h);
    for (size_t i = 0; o && i < o->components_.size(); ++i) {
        if (auto* t = dynamic_cast<PointerTarget*>(o->components_[i].get())) fn(*t);
        o = Get(h);
    }
}

void World::DispatchPointer() {
    for (const auto& e : std::vector<PointerEvent>(input_.FrameEvents())) {
        switch (e.kind) {
            case PointerEvent::Kind::Down: {
                Object* target = TargetObjectOf(HitTest(e.position));
                pressed_ = target ? target->self_ : Handle{};
                if (!target) break;
                input_.SetSelectedObject(pressed_);
                ForEachPointerTarget(pressed_,
                                     [&](PointerTarget& t) { t.OnPointerDown(e.position); });
                break;
            }
            case PointerEvent::Kind::Move:
                ForEachPointerTarget(pressed_,
                                     [&](PointerTarget& t) { t.OnPointerDrag(e.position); });
                break;
            case PointerEvent::Kind::Up: {
                Object* o = Get(pressed_);
                if (!o) break;
                Handle h = pressed_;
                pressed_ = {};
                bool inside = TargetObjectOf(HitTest(e.position)) == o;
                ForEachPointerTarget(h,
                                     [&](PointerTarget& t) { t.OnPointerUp(e.position, inside); });
                break;
            }
        }
    }
}

}  // namespace zs
