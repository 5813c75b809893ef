#pragma once
// The rule every scene-wide component with a static `instance` follows: the
// first one claims it and stays across scene loads; a newcomer that finds a live
// instance destroys its own object and does nothing else. An instance already being
// destroyed is not live: a newcomer takes its place.
#include "platform/object/world.h"

namespace zestory {

// From OnCreate. False when `self` met a live instance and destroyed its own object.
template <class T>
bool ClaimPersistentInstance(T*& instance, T* self) {
    if (instance && instance != self && !instance->GetObject().IsPendingDestroy()) {
        self->GetWorld().Destroy(&self->GetObject());
        return false;
    }
    instance = self;
    self->GetObject().MarkPersistent();
    return true;
}

// From OnDestroyed: only the instance itself clears the pointer.
template <class T>
void ReleaseInstance(T*& instance, const T* self) {
    if (instance == self) instance = nullptr;
}

}  // namespace zestory
