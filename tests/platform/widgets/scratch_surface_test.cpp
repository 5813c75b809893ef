// The scratch surface: erasing along the finger's path, the exact erased count,
// and when the reporter measures and notifies.
#include "platform/widgets/scratch_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/object/random.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace {

using zs::Vec2;

// A card of 400 x 200 design units at (500, 500): a 200 x 100 mask.
struct CardRig {
    CardRig() {
        zs::Object* o = world.Create("ScratchSurface");
        o->position = {500, 500};
        o->size = {400, 200};
        o->AddComponent<zs::Image>();
        card = o->AddComponent<zs::ScratchCard>();
        progress = o->AddComponent<zs::EraseProgress>();
        card->progress = progress;
        progress->card = card;
        card->SetBrush(zs::MakeRoundBrush(16));
    }
    void Down(Vec2 p) { world.GetInput().QueuePointerDown(p), world.Step(1.0 / 60); }
    void Move(Vec2 p) { world.GetInput().QueuePointerMove(p), world.Step(1.0 / 60); }
    void Up(Vec2 p) { world.GetInput().QueuePointerUp(p), world.Step(1.0 / 60); }
    bool Erased(int x, int y) const { return card->Overlay()->Pixel(x, y)[3] == 0; }

    zs::World world;
    zs::ScratchCard* card;
    zs::EraseProgress* progress;
};

TEST(ScratchSurface, MaskFollowsTheCardSizeAndStartsWhole) {
    CardRig r;
    EXPECT_EQ(r.card->MaskWidth(), 200);
    EXPECT_EQ(r.card->MaskHeight(), 100);
    EXPECT_EQ(r.card->ErasedCells(), 0);
    EXPECT_EQ(r.card->Overlay(), r.card->GetObject().GetComponent<zs::Image>()->sprite.texture);
}

TEST(ScratchSurface, AFastStrokeAcrossTheCardInOneFrameLeavesNoGap) {
    CardRig r;
    // Corner to corner of the card in a single move: far longer than the brush.
    r.Down({310, 410});
    r.Move({690, 590});
    r.Up({690, 590});
    int gaps = 0;
    for (int i = 0; i <= 1000; ++i) {
        float t = i / 1000.0f;
        float x = (10 + 380 * t) * 0.5f, y = (10 + 180 * t) * 0.5f;
        if (!r.Erased(int(x), int(y))) ++gaps;
    }
    EXPECT_EQ(gaps, 0);
    // And it stayed a stroke, not a smear: far corners untouched.
    EXPECT_FALSE(r.Erased(199, 0));
    EXPECT_FALSE(r.Erased(0, 99));
}

TEST(ScratchSurface, IncrementalCountEqualsAFullRescanAfterRandomStrokes) {
    CardRig r;
    // A soft brush with an uneven rim, so fading and erasing both happen.
    auto brush = zs::MakeRoundBrush(23);
    for (int x = 0; x < 23; ++x) brush->Pixel(x, 11)[3] = 127;
    r.card->SetBrush(brush);
    zs::Random rng(7);
    for (int stroke = 0; stroke < 12; ++stroke) {
        // Some strokes start or run off the card: clipping must keep the count right.
        auto point = [&] {
            return Vec2{float(rng.RangeInclusive(250, 750)), float(rng.RangeInclusive(350, 650))};
        };
        Vec2 p = point();
        while (!zs::Rect{{500, 500}, {400, 200}}.Contains(p)) p = point();
        r.Down(p);
        for (int k = 0; k < 3; ++k) r.Move(point());
        r.Up(point());
        ASSERT_EQ(r.card->ErasedCells(), r.card->RescanErasedCells()) << "stroke " << stroke;
    }
    EXPECT_GT(r.card->ErasedCells(), 0);
    EXPECT_LT(r.card->ErasedCells(), r.card->TotalCells());
}

TEST(ScratchSurface, StampMarksOnlyTheRowsItTouched) {
    CardRig r;
    auto& tex = *r.card->Overlay();
    tex.dirtyTop = tex.dirtyBottom = 0;
    r.card->StampCell(100, 50);
    EXPECT_EQ(tex.dirtyTop, 42);
    EXPECT_EQ(tex.dirtyBottom, 58);
}

TEST(ScratchSurface, ProgressIsNotifiedOncePerFrameOnlyWhileScratching) {
    CardRig r;
    zs::Object* owner = r.world.Create("listener");
    auto* who = owner->AddComponent<zs::Image>();
    std::vector<float> seen;
    r.progress->SubscribeProgress(who, [&](float p) { seen.push_back(p); });
    r.progress->SubscribeProgress(who, [&](float p) { seen.push_back(p); });  // replaces

    r.world.Advance(0.1);  // no finger: nothing
    EXPECT_TRUE(seen.empty());
    r.Down({400, 500});  // frame 1 of the stroke
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0], float(r.card->ErasedCells()) / r.card->TotalCells());
    // Several moves inside one frame still make one notification.
    r.world.GetInput().QueuePointerMove({420, 500});
    r.world.GetInput().QueuePointerMove({440, 500});
    r.world.GetInput().QueuePointerMove({460, 500});
    r.world.Step(1.0 / 60);
    EXPECT_EQ(seen.size(), 2u);
    r.world.Advance(5.0 / 60);  // finger held still: one per frame
    EXPECT_EQ(seen.size(), 7u);
    r.Up({480, 500});  // the release frame is measured too, with its last stamps
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_FLOAT_EQ(seen.back(), float(r.card->ErasedCells()) / r.card->TotalCells());
    EXPECT_FLOAT_EQ(r.progress->CurrentProgress(), seen.back());
    r.world.Advance(0.5);  // lifted: nothing more, the value stays
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_FLOAT_EQ(r.progress->CurrentProgress(), seen.back());

    // A departed subscriber is not called.
    r.world.Destroy(owner);
    r.world.Step(1.0 / 60);
    r.Down({400, 520});
    r.Up({400, 520});
    EXPECT_EQ(seen.size(), 8u);
}

TEST(ScratchSurface, CompletionComesOnceAtExactlyOneAndMeasuringStopsUntilReset) {
    CardRig r;
    zs::Object* owner = r.world.Create("listener");
    auto* who = owner->AddComponent<zs::Image>();
    std::vector<float> progress, completed;
    r.progress->SubscribeProgress(who, [&](float p) { progress.push_back(p); });
    r.progress->SubscribeCompleted(who, [&](float p) { completed.push_back(p); });
    r.card->SetBrush(zs::MakeRoundBrush(40));

    // All but one corner cell: progress below 1, no completion.
    r.Down({300, 400});
    for (float y = 400; y <= 600; y += 8) {
        r.Move({700, y});
        r.Move({300, y + 4});
    }
    r.Up({300, 600});
    ASSERT_EQ(r.card->ErasedCells(), r.card->TotalCells()) << "the strokes cover the card";
    ASSERT_FALSE(completed.empty());
    EXPECT_EQ(completed, std::vector<float>{1.0f});
    EXPECT_EQ(progress.back(), 1.0f);
    for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LT(progress[i], 1.0f);
    EXPECT_TRUE(r.progress->IsCompleted());

    size_t before = progress.size();
    r.Down({500, 500});
    r.world.Advance(0.1);
    r.Up({500, 500});
    EXPECT_EQ(progress.size(), before);  // stopped
    EXPECT_EQ(completed.size(), 1u);

    // Both resets: whole again, measured from zero.
    r.card->Reset();
    r.progress->Reset();
    EXPECT_EQ(r.card->ErasedCells(), 0);
    EXPECT_EQ(r.card->RescanErasedCells(), 0);
    EXPECT_EQ(r.progress->CurrentProgress(), 0);
    EXPECT_FALSE(r.progress->IsCompleted());
    r.Down({500, 500});
    r.Up({500, 500});
    EXPECT_GT(progress.back(), 0);
    EXPECT_LT(progress.back(), 0.1f);
}

TEST(ScratchSurface, ACardResetDropsTheStrokeInProgress) {
    CardRig r;
    r.Down({400, 500});
    EXPECT_TRUE(r.card->IsScratching());
    r.card->Reset();
    EXPECT_FALSE(r.card->IsScratching());
    r.Move({600, 500});  // the finger is still down but the stroke is gone
    EXPECT_EQ(r.card->ErasedCells(), 0);
    r.Up({600, 500});
    EXPECT_EQ(r.card->ErasedCells(), 0);
}

TEST(ScratchSurface, ErasingHappensOnlyUnderAFingerThatWentDownOnTheCard) {
    CardRig r;
    r.Down({100, 100});  // off the card
    r.Move({500, 500});
    r.Up({500, 500});
    EXPECT_EQ(r.card->ErasedCells(), 0);
    EXPECT_FALSE(r.card->IsScratching());
}

}  // namespace

namespace {

// A stroke that starts beside the card, on the screen around it, erases from where it
// enters the card; a card under a dialogue is not entered.
TEST(ScratchSurface, AStrokeFromOutsideErasesFromWhereItEnters) {
    for (bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "under a dialogue" : "in the open");
        zs::World world;
        zs::Object* screen = world.Create("Screen");
        screen->position = {500, 500};
        screen->size = {800, 600};
        screen->blocksPointer = true;
        screen->AddComponent<zs::ScratchStrokeEntry>();
        zs::Object* o = world.Create("ScratchSurface", screen);
        o->position = {0, 0};
        o->size = {400, 200};  // 300..700 x 400..600; a 200 x 100 mask
        o->AddComponent<zs::Image>();
        auto* card = o->AddComponent<zs::ScratchCard>();
        card->SetBrush(zs::MakeRoundBrush(16));
        int presses = 0, releases = 0;
        card->onPress = [&] { ++presses; };
        card->onRelease = [&] { ++releases; };
        if (covered) {
            zs::Object* dialogue = world.Create("Dialogue", screen);
            dialogue->size = {800, 600};
            dialogue->blocksPointer = true;
        }
        world.Step(1.0 / 60);

        auto step = [&](auto queue) {
            queue();
            world.Step(1.0 / 60);
        };
        step([&] { world.GetInput().QueuePointerDown({200, 500}); });  // left of the card
        step([&] { world.GetInput().QueuePointerMove({260, 500}); });  // still outside
        step([&] { world.GetInput().QueuePointerMove({400, 500}); });  // in
        step([&] { world.GetInput().QueuePointerMove({500, 500}); });
        step([&] { world.GetInput().QueuePointerUp({500, 500}); });
        // One move right across the card, both ends off it, on another row.
        step([&] { world.GetInput().QueuePointerDown({200, 560}); });
        step([&] { world.GetInput().QueuePointerMove({780, 560}); });
        step([&] { world.GetInput().QueuePointerUp({780, 560}); });

        auto erased = [&](int x, int y) { return card->Overlay()->Pixel(x, y)[3] == 0; };
        if (covered) {
            EXPECT_EQ(card->ErasedCells(), 0);
            EXPECT_EQ(presses, 0);
            continue;
        }
        EXPECT_EQ(presses, 2);
        EXPECT_EQ(releases, 2);
        EXPECT_TRUE(erased(1, 50)) << "from the edge where the finger came in";
        EXPECT_TRUE(erased(50, 50));
        EXPECT_TRUE(erased(99, 50));
        EXPECT_FALSE(erased(120, 50)) << "not past where the finger stopped";
        for (int x : {0, 100, 199}) EXPECT_TRUE(erased(x, 80)) << "crossed at " << x;
        EXPECT_FALSE(card->IsScratching());
    }
}

// The card, its reporter and the listeners resolve one another in their own world:
// a second world made later (current from then on) changes nothing.
TEST(ScratchSurface, ProgressReachesItsListenersWhileAnotherWorldIsCurrent) {
    CardRig r;
    auto* who = r.world.Create("listener")->AddComponent<zs::Image>();
    std::vector<float> seen;
    bool completed = false;
    r.progress->SubscribeProgress(who, [&](float p) { seen.push_back(p); });
    r.progress->SubscribeCompleted(who, [&](float) { completed = true; });
    zs::World other;
    other.Create("ScratchSurface")->AddComponent<zs::Image>();
    ASSERT_EQ(zs::World::Current(), &other);
    r.Down({400, 500});
    r.Move({600, 500});
    r.Up({600, 500});
    ASSERT_FALSE(seen.empty()) << "the stroke's progress reached no listener";
    EXPECT_GT(seen.back(), 0);
    EXPECT_FLOAT_EQ(seen.back(), float(r.card->ErasedCells()) / r.card->TotalCells());
    // Erased whole: completion reaches the listener too.
    for (float y = 404; y <= 596; y += 8) {
        r.Down({302, y});
        r.Move({698, y});
        r.Up({698, y});
    }
    ASSERT_EQ(r.card->ErasedCells(), r.card->TotalCells());
    EXPECT_TRUE(completed);
}

}  // namespace
