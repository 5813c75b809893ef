// The persistent-instance rule of the scene-wide components: the first claims the instance and
// stays across loads, a newcomer beside a live one destroys itself, and one that comes while the
// instance is being destroyed takes its place.
#include "core/singleton.h"

#include <gtest/gtest.h>

#include "platform/object/world.h"

using namespace zestory;

namespace {

struct Claimer : zs::Component {
    ZS_COMPONENT(Claimer)
  public:
    static inline Claimer* instance = nullptr;
    bool claimed = false;
    void OnCreate() override { claimed = ClaimPersistentInstance(instance, this); }
    void OnDestroyed() override { ReleaseInstance(instance, this); }
};

TEST(PersistentInstance, NewcomersGiveWayToALiveInstanceOnly) {
    Claimer::instance = nullptr;
    zs::World w;
    w.RegisterScene("s", [](zs::World& w) { w.Create("claimer")->AddComponent<Claimer>(); });
    w.LoadSceneNow("s");
    Claimer* first = Claimer::instance;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetObject().Persistent());

    Claimer* second = w.Create("second")->AddComponent<Claimer>();
    EXPECT_FALSE(second->claimed);
    EXPECT_TRUE(second->GetObject().IsPendingDestroy());
    EXPECT_EQ(Claimer::instance, first);

    // The instance is on its way out: a newcomer in the same frame takes its place, and the old
    // one's end leaves the newcomer's claim alone.
    w.Destroy(&first->GetObject());
    Claimer* third = w.Create("third")->AddComponent<Claimer>();
    EXPECT_TRUE(third->claimed);
    EXPECT_EQ(Claimer::instance, third);
    w.Step(0.016);
    EXPECT_EQ(Claimer::instance, third);
    EXPECT_FALSE(third->GetObject().IsPendingDestroy());

    w.Destroy(&third->GetObject());
    w.Step(0.016);
    EXPECT_EQ(Claimer::instance, nullptr);
}

}  // namespace
