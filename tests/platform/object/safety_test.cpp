// Misuse of the engine: handles across worlds, parent cycles, worlds destroyed out
// of order, and entry points that name the mistake. Where asserts are on (debug and
// sanitizer builds) each mistake stops with its message; elsewhere it is refused
// and leaves the tree as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/object/assert.h"
#include "platform/object/world.h"

using namespace zs;

namespace {

struct Marker : Component {
    ZS_COMPONENT(Marker)
};

struct Stepper : Component {
    ZS_COMPONENT(Stepper)
  public:
    void OnFrame() override { GetWorld().Step(0.016); }
};

TEST(Safety, HandleResolvesOnlyInTheWorldThatMadeIt) {
    auto a = std::make_unique<World>();
    Object* inA = a->Create("a0");
    Ref<Marker> ref = inA->AddComponent<Marker>();
    ObjectRef objectRef = inA;
    Handle h = inA->GetHandle();
    auto b = std::make_unique<World>();  // now current; its first object takes slot 1 too
    Object* inB = b->Create("b0");
    inB->AddComponent<Marker>();
    EXPECT_EQ(inB->GetHandle().index, h.index);
    EXPECT_EQ(b->Get(h), nullptr);
    EXPECT_EQ(a->Get(inB->GetHandle()), nullptr);
    // A Ref resolves in the world that made it, whichever world is current.
    EXPECT_EQ(ref.Get(), inA->GetComponent<Marker>()) << "a Ref resolved in the current world";
    EXPECT_NE(ref.Get(), inB->GetComponent<Marker>());
    EXPECT_EQ(objectRef.Get(), inA) << "an ObjectRef resolved in the current world";
    b.reset();
    EXPECT_NE(ref.Get(), nullptr);  // still in its own world
    EXPECT_EQ(objectRef.Get(), inA);
    // A slot reused within one world does not revive an old handle either.
    a->Destroy(inA);
    a->Step(0.016);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(objectRef.Get(), nullptr);
    Object* again = a->Create("a1");
    EXPECT_EQ(again->GetHandle().index, h.index);
    EXPECT_EQ(a->Get(h), nullptr);
    // A Ref that outlives its world resolves to nothing, also when a new world stands
    // where the old one was.
    Ref<Marker> kept = again->AddComponent<Marker>();
    ObjectRef keptObject = again;
    a.reset();
    EXPECT_EQ(kept.Get(), nullptr);
    EXPECT_EQ(keptObject.Get(), nullptr);
    a = std::make_unique<World>();
    a->Create("a2")->AddComponent<Marker>();
    EXPECT_EQ(kept.Get(), nullptr);
    EXPECT_EQ(keptObject.Get(), nullptr);
}

Task WaitsSeconds(double s) {
    co_await Wait::Seconds{s};
}
Task WaitsFor(TaskId other, bool& done) {
    co_await Wait::ForTask{other};
    done = true;
}

// Task ids are per world: a wait for a task looks in the waiter's world, not the
// current one (where that id may name nothing, or another task).
TEST(Safety, AWaitForATaskLooksInTheWaitersWorld) {
    World a;
    auto* inA = a.Create("a")->AddComponent<Marker>();
    World b;  // current from here on
    b.Create("b")->AddComponent<Marker>();
    TaskId first = inA->StartTask(WaitsSeconds(1));
    bool done = false;
    inA->StartTask(WaitsFor(first, done));
    EXPECT_FALSE(done) << "the wait ended at once: the task was looked for in the current world";
    a.Advance(0.5);
    EXPECT_FALSE(done);
    a.Advance(0.6);
    EXPECT_TRUE(done);
}

TEST(Safety, WorldsDestroyedInAnyOrderLeaveNoDanglingCurrent) {
    std::array<int, 3> order{0, 1, 2};
    do {
        std::array<std::unique_ptr<World>, 3> worlds;
        for (auto& w : worlds) w = std::make_unique<World>();
        for (int i : order) {
            worlds[size_t(i)].reset();
            World* newest = nullptr;
            for (auto& w : worlds)
                if (w) newest = w.get();
            ASSERT_EQ(World::Current(), newest);
            if (newest) newest->Create("still usable");
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(World::Current(), nullptr);
}

// One mistake: what it does, the message asserts show, and what must still hold
// where asserts are compiled out.
struct Misuse {
    const char* name;
    const char* message;
    std::function<void(World& w, World& other)> mistake;
    std::function<void(World& w)> unchanged;
};

Object* Tree(World& w) {
    Object* root = w.Create("root");
    Object* child = w.Create("child", root);
    w.Create("grandchild", child);
    return root;
}

const Misuse kMisuses[] = {
    {"parent to itself", "cannot be its own parent",
     [](World& w, World&) { w.Find("root")->SetParent(w.Find("root")); },
     [](World& w) { EXPECT_EQ(w.Find("root")->Parent(), nullptr); }},
    {"parent under a grandchild", "descendant",
     [](World& w, World&) { w.Find("root")->SetParent(w.Find("grandchild")); },
     [](World& w) {
         EXPECT_EQ(w.Find("root")->Parent(), nullptr);
         EXPECT_EQ(w.Find("grandchild")->ChildCount(), 0u);
     }},
    {"parent in another world", "another World",
     [](World& w, World& other) { w.Find("child")->SetParent(other.Find("stranger")); },
     [](World& w) { EXPECT_EQ(w.Find("child")->Parent(), w.Find("root")); }},
    {"create under another world's object", "another World",
     [](World& w, World& other) { w.Create("lost", other.Find("stranger")); },
     [](World& w) { EXPECT_EQ(w.Find("lost")->Parent(), nullptr); }},
    {"destroy another world's object", "another World",
     [](World& w, World& other) { w.Destroy(other.Find("stranger")); }, [](World&) {}},
    {"end a batch never begun", "EndBatch without a matching BeginBatch",
     [](World& w, World&) { w.EndBatch(); }, [](World& w) { w.Step(0.016); }},
    {"step the world from inside its frame", "from inside a frame",
     [](World& w, World&) {
         w.Find("root")->AddComponent<Stepper>();
         w.Step(0.016);
     },
     [](World& w) { EXPECT_EQ(w.GetTime().frameCount, 1); }},
    {"negative frame time", "negative frame time", [](World& w, World&) { w.Step(-1); },
     [](World& w) { EXPECT_EQ(w.GetTime().realtime, 0); }},
};

class Misuses : public ::testing::TestWithParam<Misuse> {};

TEST_P(Misuses, AreNamedOrRefused) {
    const Misuse& m = GetParam();
    auto run = [&] {
        World other;
        other.Create("stranger");
        World w;
        Tree(w);
        m.mistake(w, other);
        m.unchanged(w);
    };
    if (ZS_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(run(), std::string("Assertion failed: .*") + m.message);
    } else {
        run();
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, Misuses, ::testing::ValuesIn(kMisuses), [](const auto& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
    return n;
});

}  // namespace
