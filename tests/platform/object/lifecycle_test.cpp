// The engine's lifecycle rules, pinned as sequences of recorded calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/object/world.h"

using namespace zs;

namespace {

// Null means nobody is listening: only the parameterised Lifecycle test sets this, so the Probes
// used in the Handles and LookUps tests record nothing.
std::vector<std::string>* g_events = nullptr;

void Record(const std::string& s) {
    if (g_events) g_events->push_back(s);
}

// Writes "tag:hook" for each engine call it receives, so an expected sequence reads as the
// engine's own call order across several objects.
class Probe : public Component {
    ZS_COMPONENT(Probe)
  public:
    explicit Probe(std::string tag) : tag_(std::move(tag)) {}
    void OnCreate() override { Record(tag_ + ":create"); }
    void OnEnable() override { Record(tag_ + ":enable"); }
    void OnDisable() override { Record(tag_ + ":disable"); }
    void OnFirstFrame() override { Record(tag_ + ":first"); }
    // The callback runs after the record is written, so whatever it records or triggers follows
    // this probe's ":frame" entry.
    void OnFrame() override {
        Record(tag_ + ":frame");
        if (onFrame) onFrame(*this);
    }
    void OnAfterFrame() override { Record(tag_ + ":after"); }
    void OnDestroyed() override { Record(tag_ + ":destroyed"); }
    std::function<void(Probe&)> onFrame;

  private:
    std::string tag_;
};

// Destroy only marks the owner, so the body runs on to the next co_await, and that suspension is
// where the engine can drop it. The world is held by reference and the owner by plain pointer, so
// both must be alive when the wait ends.
Task DestroyOwnerAfter(World& w, Object* self, double seconds) {
    co_await Wait::Seconds{seconds};
    Record("task:destroying");
    w.Destroy(self);
    co_await Wait::NextFrame{};
    Record("task:after-destroy");  // never reached: the task dies with its owner
}

// Each script gets a fresh World, and the expected list must also include the calls made while
// that World is torn down.
struct Case {
    const char* name;
    std::function<void(World&)> script;
    std::vector<std::string> expected;
};

class Lifecycle : public ::testing::TestWithParam<Case> {};

TEST_P(Lifecycle, RecordsExpectedSequence) {
    std::vector<std::string> events;
    g_events = &events;
    {
        // The inner scope ends the World while g_events is still set, which is how the closing
        // ":disable" and ":destroyed" entries get recorded. Clearing the pointer before the scope
        // closes would lose them.
        World w;
        GetParam().script(w);
    }
    g_events = nullptr;
    EXPECT_EQ(events, GetParam().expected);
}

const Case kCases[] = {
    {"InactiveObjectIsCreatedWhenFirstShown",
     [](World& w) {
         // Created inactive, so the step before "-- show" leaves no record at all. The first Show
         // brings create, enable and first; the second brings only enable, because create and
         // first happen once in a component's life.
         Object* o = w.Create("late", nullptr, false);
         o->AddComponent<Probe>("a");
         w.Step(0.016);
         Record("-- show");
         o->Show();
         w.Step(0.016);
         Record("-- hide");
         o->Hide();
         w.Step(0.016);
         Record("-- show again");
         o->Show();
         w.Step(0.016);
     },
     {"-- show", "a:create", "a:enable", "a:first", "a:frame", "a:after", "-- hide", "a:disable",
      "-- show again", "a:enable", "a:frame", "a:after", "a:disable", "a:destroyed"}},
    {"DestroyDuringUpdateRemovesAtEndOfFrame",
     [](World& w) {
         Object* a = w.Create("a");
         auto* pa = a->AddComponent<Probe>("a");
         Object* b = w.Create("b");
         b->AddComponent<Probe>("b");
         Handle hb = b->GetHandle();
         // The lambda keeps a handle, not a pointer, because it is looked up again after b is
         // gone. First-frame calls go to both objects before either gets OnFrame, so b has
         // "b:first" but no "b:frame": a, updated earlier, has already marked it.
         pa->onFrame = [&w, hb](Probe&) {
             // Destroyed objects still update this frame only if reached before the mark.
             w.Destroy(hb);
             Record(w.Get(hb) ? "b still resolves" : "b gone");
         };
         w.Step(0.016);
         Record(w.Get(hb) ? "b resolves after frame" : "b gone after frame");
         pa->onFrame = nullptr;
     },
     {"a:create", "a:enable", "b:create", "b:enable", "a:first", "b:first", "a:frame",
      "b still resolves", "a:after", "b:disable", "b:destroyed", "b gone after frame", "a:disable",
      "a:destroyed"}},
    {"DestroyFromTaskCancelsTheTask",
     [](World& w) {
         Object* o = w.Create("o");
         auto* p = o->AddComponent<Probe>("o");
         p->StartTask(DestroyOwnerAfter(w, o, 0.5));
         // Frames of 0.25 s: the 0.5 s wait ends in the second one, after "o:frame". The owner is
         // then marked, so that frame has no "o:after", and the two remaining frames record
         // nothing.
         w.Advance(1.0, 0.25);
         Record(w.RunningTaskCount() == 0 ? "no tasks" : "task left");
     },
     {"o:create", "o:enable", "o:first", "o:frame", "o:after", "o:frame", "task:destroying",
      "o:disable", "o:destroyed", "no tasks"}},
    {"SceneLoadKeepsPersistentObject",
     [](World& w) {
         w.RegisterScene("one", [](World& w) {
             w.Create("scene-one")->AddComponent<Probe>("one");
             Object* keep = w.Create("keeper");
             keep->AddComponent<Probe>("keep");
             keep->MarkPersistent();
         });
         w.RegisterScene("two",
                         [](World& w) { w.Create("scene-two")->AddComponent<Probe>("two"); });
         // Builds the scene before returning, whereas LoadScene below waits for the end of the
         // frame. The old scene therefore gets one more full frame, then is destroyed before
         // "two:create" is recorded.
         w.LoadSceneNow("one");
         w.Step(0.016);
         Record("-- load two");
         w.LoadScene("two");
         Record(w.Find("scene-one") ? "one present until frame end" : "one gone early");
         w.Step(0.016);
         Record(w.Find("keeper") && !w.Find("scene-one") ? "kept" : "lost");
     },
     {"one:create",   "one:enable",    "keep:create",    "keep:enable",
      "one:first",    "keep:first",    "one:frame",      "keep:frame",
      "one:after",    "keep:after",    "-- load two",    "one present until frame end",
      "one:frame",    "keep:frame",    "one:after",      "keep:after",
      "one:disable",  "one:destroyed", "two:create",     "two:enable",
      "kept",         "keep:disable",  "keep:destroyed", "two:disable",
      "two:destroyed"}},
    {"BatchCreatesAfterTheWholeSceneExists",
     [](World& w) {
         // Components added inside the batch get no OnCreate until EndBatch, so "-- built" comes
         // first. They are then created parent before child, each enabled before the next is
         // created, while teardown goes child before parent.
         w.BeginBatch();
         Object* parent = w.Create("parent");
         parent->AddComponent<Probe>("p");
         Object* child = w.Create("child", parent);
         child->AddComponent<Probe>("c");
         Record("-- built");
         w.EndBatch();
     },
     {"-- built", "p:create", "p:enable", "c:create", "c:enable", "c:disable", "c:destroyed",
      "p:disable", "p:destroyed"}},
};

// gtest builds test names from this string, so every case name must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, Lifecycle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Handles, StaleHandleResolvesToNothingEvenWhenSlotIsReused) {
    World w;
    Object* a = w.Create("a");
    Handle ha = a->GetHandle();
    w.Destroy(a);
    // Destroy only marks the object; its slot is freed at the end of this step, which lets b take
    // it.
    w.Step(0.016);
    EXPECT_EQ(w.Get(ha), nullptr);
    Object* b = w.Create("b");  // takes the freed slot
    // Same index, yet the old handle still resolves to null below, so a handle must be matched on
    // more than its slot index.
    EXPECT_EQ(b->GetHandle().index, ha.index);
    EXPECT_EQ(w.Get(ha), nullptr);
    EXPECT_EQ(w.Get(b->GetHandle()), b);
    EXPECT_EQ(w.Get(Handle{}), nullptr);
}

TEST(Handles, RefToComponentDiesWithItsObject) {
    World w;
    Object* o = w.Create("o");
    Ref<Probe> ref = o->AddComponent<Probe>("o");
    EXPECT_TRUE(ref);
    w.Destroy(o);
    EXPECT_TRUE(ref) << "still resolves until the end of the frame";
    w.Step(0.016);
    EXPECT_FALSE(ref);
}

TEST(LookUps, SeeOnlyActiveObjectsWhileChildIndexSeesAll) {
    World w;
    Object* root = w.Create("root");
    Object* hidden = w.Create("hidden", root, false);
    // Created active itself, but inactive in effect because its parent is hidden. Showing the
    // parent alone is enough to make it findable.
    Object* deep = w.Create("deep", hidden);
    deep->SetTag("marker");
    deep->AddComponent<Probe>("deep");
    EXPECT_EQ(w.Find("hidden"), nullptr);
    EXPECT_EQ(w.Find("deep"), nullptr);
    EXPECT_EQ(w.FindWithTag("marker"), nullptr);
    EXPECT_EQ(w.FindComponent<Probe>(), nullptr);
    EXPECT_EQ(root->Child(0), hidden);
    EXPECT_EQ(hidden->Child(0), deep);
    EXPECT_EQ(root->Child(5), nullptr);
    hidden->Show();
    EXPECT_EQ(w.Find("deep"), deep);
    EXPECT_NE(w.FindComponent<Probe>(), nullptr);
    w.Destroy(deep);
    // Find stops at the mark, while handles and Refs keep resolving until the end of the frame.
    EXPECT_EQ(w.Find("deep"), nullptr) << "an object being destroyed is no longer found";
}

// Components on an object and below it, in tree order: hidden subtrees only when asked for (like
// the other look-ups), an object's every match, nothing from outside the subtree.
TEST(LookUps, ComponentsInChildrenFollowTheTreeAndTheActiveFlags) {
    World w;
    Object* root = w.Create("root");
    root->AddComponent<Probe>("root");
    Object* a = w.Create("a", root);
    a->AddComponent<Probe>("a1");
    a->AddComponent<Probe>("a2");
    Object* hidden = w.Create("hidden", root, false);
    w.Create("under-hidden", hidden)->AddComponent<Probe>("under-hidden");
    Object* b = w.Create("b", root);
    w.Create("under-b", b)->AddComponent<Probe>("under-b");
    w.Create("outside")->AddComponent<Probe>("outside");
    // Lists the owning object's name, not the probe's tag, so the two probes on "a" appear as "a",
    // "a".
    auto names = [](const std::vector<Probe*>& found) {
        std::vector<std::string> out;
        for (Probe* p : found) out.push_back(p->GetObject().Name());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(root->GetComponentsInChildren<Probe>()), (V{"root", "a", "a", "under-b"}));
    EXPECT_EQ(names(root->GetComponentsInChildren<Probe>(true)),
              (V{"root", "a", "a", "under-hidden", "under-b"}));
    // The active check applies to the starting object too: asking a hidden object without the flag
    // yields nothing.
    EXPECT_TRUE(hidden->GetComponentsInChildren<Probe>().empty());
    EXPECT_EQ(names(hidden->GetComponentsInChildren<Probe>(true)), V{"under-hidden"});
    EXPECT_EQ(root->GetComponentsInChildren<Probe>().front(),
              root->GetComponentInChildren<Probe>());
}

struct Single : Component {
    ZS_COMPONENT(Single)
  public:
    static inline Single* instance = nullptr;
    int value = 0;
    // The newcomer returns before claiming the instance or marking itself persistent. The first
    // one is persistent, so it survives the reload and is there to be found.
    void OnCreate() override {
        if (instance) {
            GetWorld().Destroy(&GetObject());
            return;
        }
        instance = this;
        GetObject().MarkPersistent();
    }
    void OnDestroyed() override {
        // Without this check the newcomer's own destruction would clear the pointer to the first
        // instance.
        if (instance == this) instance = nullptr;
    }
};

TEST(Singletons, NewcomerDestroysItselfAndKeepsTheFirst) {
    World w;
    w.RegisterScene("s", [](World& w) { w.Create("single")->AddComponent<Single>(); });
    w.LoadSceneNow("s");
    Single* first = Single::instance;
    first->value = 7;
    w.LoadScene("s");
    // This step ends with the deferred load, which creates the newcomer; the next step leaves time
    // for its removal before counting.
    w.Step(0.016);
    w.Step(0.016);
    EXPECT_EQ(Single::instance, first);
    EXPECT_EQ(Single::instance->value, 7);
    int count = 0;
    w.ForEachInTreeOrder([&](Object& o) { count += o.Name() == "single"; });
    EXPECT_EQ(count, 1);
}

}  // namespace
