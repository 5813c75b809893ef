#pragma once
// Drives a World's screens as a player does: frames of virtual time, objects looked
// up by handle and by name, and taps through the real pointer path (zs::Input). A
// test rig inherits it and says which World it drives (`w()`); the rig may make a
// new World for each "process" it starts.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "platform/object/world.h"

namespace test_common {

inline constexpr double kFrame = 1.0 / 60;

class ScreenRig {
  public:
    virtual ~ScreenRig() = default;
    // The World the helpers drive.
    virtual zs::World& w() const = 0;

    // -- Frames
    void Step(int frames = 1, double dt = kFrame) const {
        for (int i = 0; i < frames; ++i) w().Step(dt);
    }
    void Advance(double seconds, double dt = kFrame) const { w().Advance(seconds, dt); }
    // Steps frames until `done` holds, at most `frames` of them; whether it holds.
    bool StepUntil(const std::function<bool()>& done, int frames = 600) const {
        for (int i = 0; i < frames && !done(); ++i) Step();
        return done();
    }

    // -- Look-ups
    zs::Object* Obj(zs::Handle h) const { return w().Get(h); }
    // An object shown under that name (World::Find: hidden ones are not found).
    zs::Object* Named(std::string_view name) const { return w().Find(name); }
    bool Shown(const zs::Object* o) const { return o && o->ActiveInHierarchy(); }
    bool Shown(zs::Handle h) const { return Shown(Obj(h)); }
    bool Shown(std::string_view name) const { return Shown(Named(name)); }

    // -- Taps: a press in the middle of `o`, a frame, the release there, a frame.
    void Tap(zs::Object* o) const {
        ASSERT_NE(o, nullptr);
        if (tapOnlyShown) {
            ASSERT_TRUE(o->ActiveInHierarchy()) << o->Name() << " is not shown";
        }
        zs::Vec2 p = o->WorldRect().center;
        w().GetInput().QueuePointerDown(p);
        Step();
        w().GetInput().QueuePointerUp(p);
        Step();
    }
    void Tap(zs::Handle h) const { Tap(Obj(h)); }
    void Tap(std::string_view name) const { Tap(Named(name)); }

    // Set by a rig whose tests only press what the player can see: a tap on a hidden
    // object then fails the test instead of landing on whatever lies beneath.
    bool tapOnlyShown = false;
};

}  // namespace test_common
