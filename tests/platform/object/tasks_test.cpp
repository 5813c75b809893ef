// Resumable tasks, delayed calls and time: the rules the game's timers rely on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object/world.h"

using namespace zs;

namespace {

// Checks when a World resumes tasks, fires delayed calls and counts time, and how long its loop
// may idle between frames. The tasks append to a log or set a flag that the test owns, so the
// order of resumes can be compared exactly. An empty component serves as the owner that starts
// tasks and delayed calls. A task's first part runs inside StartTask; later parts run in the
// frames that Step and Advance produce, so no test waits in real time.
struct Owner : Component {
    ZS_COMPONENT(Owner)
};

Task Steps(std::vector<std::string>& log, World& w) {
    log.push_back("start@" + std::to_string(w.GetTime().frameCount));
    co_await Wait::NextFrame{};
    log.push_back("next@" + std::to_string(w.GetTime().frameCount));
    co_await Wait::Seconds{1.0};
    log.push_back("1s@" + std::to_string(w.GetTime().frameCount));
}

Task Child(std::vector<std::string>& log) {
    log.push_back("child start");
    co_await Wait::Seconds{0.5};
    log.push_back("child end");
}

// Each co_await suspends this task until its child has ended, so the two children never overlap.
Task Parent(std::vector<std::string>& log) {
    log.push_back("parent start");
    co_await Child(log);
    log.push_back("parent resumed");
    co_await Child(log);
    log.push_back("parent end");
}

Task Immediate(std::vector<std::string>& log) {
    log.push_back("immediate");
    // With no co_await in the body, this keyword is what makes the function a coroutine; it
    // finishes without suspending.
    co_return;
}

Task WaitsForImmediate(std::vector<std::string>& log) {
    co_await Immediate(log);
    log.push_back("continued in the same call");
}

TEST(Tasks, FirstStepRunsInsideTheStartCallAndWaitsUseTheirTimeBase) {
    World w;
    auto* owner = w.Create("o")->AddComponent<Owner>();
    std::vector<std::string> log;
    TaskId id = owner->StartTask(Steps(log, w));
    ASSERT_EQ(log, (std::vector<std::string>{"start@0"}));
    EXPECT_TRUE(w.IsTaskRunning(id));
    w.Step(0.25);  // frame 1: resumes after NextFrame, then waits 1 s of scaled time from 0.25
    w.GetTime().timeScale = 2;  // the rest of the wait now passes at double speed
    // Six frames of 0.0625 at double speed add 0.75 to the 0.25 already passed, short of the 1.25
    // where the wait ends. All these times are exact in binary, so rounding cannot shift the due
    // frame.
    w.Advance(0.375, 0.0625);   // scaled time 1.0
    EXPECT_EQ(log.size(), 2u);
    // Two more frames add the missing 0.25. Counting 1 + 6 + 2 frames gives the 9 in the log.
    w.Advance(0.125, 0.0625);  // scaled time 1.25: due
    EXPECT_EQ(log, (std::vector<std::string>{"start@0", "next@1", "1s@9"}));
    EXPECT_FALSE(w.IsTaskRunning(id));
}

TEST(Tasks, ChildTasksRunInOrderAndAnImmediateChildDoesNotCostAFrame) {
    World w;
    auto* owner = w.Create("o")->AddComponent<Owner>();
    std::vector<std::string> log;
    owner->StartTask(Parent(log));
    // The children need 0.5 s each; the other 0.2 s leaves room for the rounding of 0.1.
    w.Advance(1.2, 0.1);
    EXPECT_EQ(
        log, (std::vector<std::string>{"parent start", "child start", "child end", "parent resumed",
                                       "child start", "child end", "parent end"}));
    log.clear();
    // No frame is stepped after this call, so both entries must be written before StartTask
    // returns.
    owner->StartTask(WaitsForImmediate(log));
    EXPECT_EQ(log, (std::vector<std::string>{"immediate", "continued in the same call"}));
}

TEST(Tasks, DeactivatingTheOwnerCancelsItsTasksButNotOthers) {
    World w;
    Object* a = w.Create("a");
    Object* b = w.Create("b");
    std::vector<std::string> la, lb;
    a->AddComponent<Owner>()->StartTask(Child(la));
    b->AddComponent<Owner>()->StartTask(Child(lb));
    // Both tasks are already in their 0.5 s wait, so hiding a has to drop a task that is under
    // way.
    a->Hide();
    w.Advance(1.0, 0.1);
    EXPECT_EQ(la, (std::vector<std::string>{"child start"}));
    EXPECT_EQ(lb, (std::vector<std::string>{"child start", "child end"}));
    EXPECT_EQ(w.StartTask(a->GetHandle(), Child(la)), 0u) << "an inactive owner starts nothing";
}

TEST(Tasks, UntilIsCheckedEachFrame) {
    World w;
    auto* owner = w.Create("o")->AddComponent<Owner>();
    bool flag = false, done = false;
    // The flags are parameters, not captures: the closure is a temporary that is gone after this
    // statement, while the coroutine keeps its parameters until it ends.
    owner->StartTask([](bool& flag, bool& done) -> Task {
        co_await Wait::Until{[&flag] { return flag; }};
        done = true;
    }(flag, done));
    w.Advance(0.5);
    EXPECT_FALSE(done);
    flag = true;
    w.Step(0.016);
    EXPECT_TRUE(done);
}

TEST(DelayedCalls, FireOnceWhenDueAndCanBeCancelledOrDieWithTheirOwner) {
    World w;
    Object* o = w.Create("o");
    auto* owner = o->AddComponent<Owner>();
    int fired = 0, cancelled = 0, orphaned = 0;
    owner->Invoke(1.0, [&] { ++fired; });
    uint64_t c = owner->Invoke(1.0, [&] { ++cancelled; });
    Object* gone = w.Create("gone");
    gone->AddComponent<Owner>()->Invoke(0.5, [&] { ++orphaned; });
    // The call is still pending here, and the 1.4 s stepped below go well past its 0.5 s.
    w.Destroy(gone);
    w.Advance(0.9, 0.1);
    EXPECT_TRUE(owner->IsInvokePending(c));
    // Cancelled at 0.9 s, just before it is due; the other call with the same delay must still
    // fire.
    owner->CancelInvoke(c);
    w.Advance(0.5, 0.1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(orphaned, 0);
}

struct Fixed : Component {
    ZS_COMPONENT(Fixed)
  public:
    // Must point at a counter before the first fixed step, which dereferences it.
    int* count = nullptr;
    void OnFixedStep() override { ++*count; }
};

TEST(Time, SinceLevelLoadRestartsOnSceneLoadAndFixedStepsAreWhole) {
    World w;
    int fixed = 0;
    w.RegisterScene("s", [&](World& w) { w.Create("f")->AddComponent<Fixed>()->count = &fixed; });
    w.LoadSceneNow("s");
    w.GetTime().fixedDeltaTime = 0.03125f;
    // A fixed step of 0.03125 s spans exactly two frames of 0.015625 s, so no remainder builds up.
    w.Advance(1.0, 0.015625);  // 64 frames: 32 whole fixed steps
    EXPECT_EQ(fixed, 32);
    EXPECT_NEAR(w.GetTime().timeSinceLevelLoad, 1.0, 1e-9);
    // The load waits for the next Step. The level clock then reads exactly 0, without that frame's
    // 0.01, while the total time runs on to 1.01.
    w.LoadScene("s");
    w.Step(0.01);
    EXPECT_EQ(w.GetTime().timeSinceLevelLoad, 0.0);
    EXPECT_NEAR(w.GetTime().time, 1.01, 1e-9);
}

TEST(DeviceClock, CanBePinnedAndAdvanced) {
    using namespace std::chrono;
    auto t0 = system_clock::time_point{} + hours(24 * 365 * 50);
    DeviceClock::Set(t0);
    DeviceClock::Advance(hours(49));
    EXPECT_EQ(DeviceClock::Now() - t0, hours(49));
    // The pinned time is set through static calls, so it would carry over to later tests if not
    // released here.
    DeviceClock::UseSystem();
    EXPECT_GT(DeviceClock::Now(), t0 - hours(24 * 365));
}

// ---------------------------------------------------------------- idle frames

Task WaitsSeconds(double s) {
    co_await Wait::Seconds{s};
}
Task WaitsRealSeconds(double s) {
    co_await Wait::RealSeconds{s};
}
Task WaitsNextFrame() {
    co_await Wait::NextFrame{};
}
Task WaitsForever() {
    co_await Wait::Until{[] { return false; }};
}
Task WaitsForOther(TaskId other) {
    co_await Wait::ForTask{other};
}

// How long a window may sleep after a frame: until the first thing due, or not at all
// while something needs every frame.
TEST(IdleFrames, TheLoopMaySleepUntilTheFirstThingDue) {
    struct Case {
        const char* what;
        std::function<void(World&, Owner&)> set;
        double expect;
    };
    const Case cases[] = {
        {"nothing waits: the cap", [](World&, Owner&) {}, 5},
        {"a wait of 0.4 s", [](World&, Owner& o) { o.StartTask(WaitsSeconds(0.4)); }, 0.4},
        {"scaled time at double speed",
         [](World& w, Owner& o) {
             w.GetTime().timeScale = 2;
             // One scaled second at double speed takes 1 / 2 = 0.5 real seconds, the unit
             // IdleSeconds answers in.
             o.StartTask(WaitsSeconds(1));
         },
         0.5},
        {"a stopped clock never brings a scaled wait",
         [](World& w, Owner& o) {
             // At scale 0 scaled time stands still, so the wait sets no deadline and the cap of 5
             // applies.
             w.GetTime().timeScale = 0;
             o.StartTask(WaitsSeconds(1));
         },
         5},
        {"a real-time wait ignores the scale",
         [](World& w, Owner& o) {
             w.GetTime().timeScale = 2;
             o.StartTask(WaitsRealSeconds(0.7));
         },
         0.7},
        {"the next frame", [](World&, Owner& o) { o.StartTask(WaitsNextFrame()); }, 0},
        {"a condition is checked every frame",
         [](World&, Owner& o) { o.StartTask(WaitsForever()); }, 0},
        {"a wait for another task takes that one's time",
         [](World&, Owner& o) { o.StartTask(WaitsForOther(o.StartTask(WaitsSeconds(0.3)))); }, 0.3},
        {"a delayed call", [](World&, Owner& o) { o.Invoke(0.6, [] {}); }, 0.6},
        {"a frame asked for", [](World& w, Owner&) { w.WakeIn(0.2); }, 0.2},
        {"the earliest of several",
         [](World& w, Owner& o) {
             o.Invoke(2, [] {});
             o.StartTask(WaitsSeconds(1.5));
             w.WakeIn(0.9, true);
         },
         0.9},
        {"a poller at work", [](World& w, Owner&) { w.AddPoller([] {}); }, 0},
        {"a poller that looks once a second", [](World& w, Owner&) { w.AddPoller([] {}, 1); }, 1},
        {"a component not yet started",
         [](World& w, Owner&) { w.Create("new")->AddComponent<Owner>(); }, 0},
        {"a scene to load", [](World& w, Owner&) { w.LoadScene("Next"); }, 0},
    };
    for (const Case& c : cases) {
        World w;
        w.RegisterScene("Next", [](World&) {});
        auto* o = w.Create("o")->AddComponent<Owner>();
        // Without this frame the owner would itself be a component not yet started, which alone
        // brings the answer down to 0.
        w.Step(0.1);  // the owner has started
        c.set(w, *o);
        EXPECT_NEAR(w.IdleSeconds(5), c.expect, 1e-9) << c.what;
    }
}

// A countdown on show asks in its frame for the frame of its next tick.
struct AsksOnce : Component {
    ZS_COMPONENT(AsksOnce)
    bool ask = true;
    void OnFrame() override {
        // The exchange returns the old value and leaves false behind, so only the first frame
        // asks.
        if (std::exchange(ask, false)) GetWorld().WakeIn(0.2);
    }
};

TEST(IdleFrames, AWakeRequestHoldsForTheWaitAfterItsFrameOnly) {
    World w;
    w.Create("countdown")->AddComponent<AsksOnce>();
    w.Step(0.05);  // starts and asks
    EXPECT_NEAR(w.IdleSeconds(5), 0.2, 1e-9);
    // A request that lived on would leave 0.2 - 0.05 = 0.15 s here; the full 5 shows it was
    // dropped.
    w.Step(0.05);  // asks nothing more
    EXPECT_NEAR(w.IdleSeconds(5), 5, 1e-9);
}

}  // namespace
