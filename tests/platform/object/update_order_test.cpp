// The per-frame passes visit the enabled components from a list the world keeps,
// not from a walk of the tree; the list must still give tree order after any mix
// of shows, hides, moves, additions and destructions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/object/world.h"

using namespace zs;

namespace {

std::vector<const Component*>* g_seen = nullptr;

struct Ticker : Component {
    ZS_COMPONENT(Ticker)
  public:
    void OnFrame() override {
        if (g_seen) g_seen->push_back(this);
    }
};

// What a walk of the tree would visit: active objects parents first, their enabled
// components in order.
std::vector<const Component*> TreeOrder(World& w) {
    std::vector<const Component*> out;
    w.ForEachInTreeOrder([&](Object& o) {
        if (o.IsPendingDestroy()) return;
        for (const auto& c : o.Components())
            if (c->IsEnabled()) out.push_back(c.get());
    });
    return out;
}

TEST(UpdateOrder, ListFollowsTreeOrderThroughRandomChanges) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        World w;
        std::vector<Handle> objects;
        auto pick = [&]() -> Object* {
            for (int tries = 0; tries < 8 && !objects.empty(); ++tries)
                if (Object* o = w.Get(objects[rng() % objects.size()]); o && !o->IsPendingDestroy())
                    return o;
            return nullptr;
        };
        for (int step = 0; step < 150; ++step) {
            switch (rng() % 7) {
                case 0:
                case 1: {  // a new object under a random one (or a root), maybe hidden
                    Object* o = w.Create("o", rng() % 4 ? pick() : nullptr, rng() % 5 != 0);
                    o->AddComponent<Ticker>();
                    objects.push_back(o->GetHandle());
                    break;
                }
                case 2:
                    if (Object* o = pick()) o->SetActive(!o->ActiveSelf());
                    break;
                case 3:  // move under another object (refused for descendants)
                    if (Object* o = pick()) {
                        Object* p = pick();
                        bool cycle = false;
                        for (Object* a = p; a; a = a->Parent()) cycle |= a == o;
                        if (!cycle) o->SetParent(rng() % 5 ? p : nullptr);
                    }
                    break;
                case 4:
                    if (Object* o = pick()) o->AddComponent<Ticker>();
                    break;
                case 5:
                    if (Object* o = pick(); o && rng() % 3 == 0) w.Destroy(o);
                    break;
                case 6: {
                    auto expected = TreeOrder(w);
                    std::vector<const Component*> seen;
                    g_seen = &seen;
                    w.Step(0.016);
                    g_seen = nullptr;
                    // Components created this frame have their first frame first: they tick next
                    // time.
                    std::vector<const Component*> ticked;
                    for (const Component* c : expected)
                        if (std::find(seen.begin(), seen.end(), c) != seen.end())
                            ticked.push_back(c);
                    ASSERT_EQ(seen, ticked) << "at step " << step;
                    break;
                }
            }
        }
        // After a settled frame every enabled component ticks, in tree order.
        std::vector<const Component*> seen;
        w.Step(0.016);
        auto expected = TreeOrder(w);
        g_seen = &seen;
        w.Step(0.016);
        g_seen = nullptr;
        EXPECT_EQ(seen, expected);
    }
}

// Deep trees keep tree order too: two branches of different depths (deeper than any
// fixed chain) under one root, components added deepest branch first.
TEST(UpdateOrder, ListFollowsTreeOrderInDeepBranches) {
    for (int deep : {3, 70, 200}) {
        SCOPED_TRACE(deep);
        World w;
        Object* root = w.Create("root");
        Object* a = root;
        for (int i = 0; i < deep + 10; ++i) a = w.Create("a", a);
        Object* b = root;
        for (int i = 0; i < deep; ++i) b = w.Create("b", b);
        Object* c = w.Create("c", b);            // under b: after it
        Object* d = w.Create("d", b->Parent());  // b's later sibling: after b and c
        std::vector<const Component*> added;
        for (Object* o : {a, d, c, b, root, a->Parent(), b->Parent()})
            added.push_back(o->AddComponent<Ticker>());
        w.Step(0.016);
        std::vector<const Component*> seen;
        g_seen = &seen;
        w.Step(0.016);
        g_seen = nullptr;
        EXPECT_EQ(seen, TreeOrder(w));
        EXPECT_EQ(seen.size(), added.size());
    }
}

}  // namespace
