// The scratch driver of the two-area tickets: when an area counts as complete and
// what it tells the ticket on its parent.
#include "scratch/my_scratch_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"

using namespace zestory;

namespace {

// Stands in for the ticket the driver reports to.
class DoubleLineScratch : public zs::Component, public ScratchDriverParent {
    ZS_COMPONENT(DoubleLineScratch)
  public:
    // Keeps every call in order, so a test can tell the false sent on a press from the true sent
    // on a release.
    std::vector<bool> reminders;
    int checks = 0;
    void InvokeScratchReminder(bool show) override { reminders.push_back(show); }
    void CheckResults() override { ++checks; }
};

// A 20 x 10 mask (200 cells) erased one cell per stamp, under a driver.
struct DriverRig {
    // Builds ticket, driver, manager and surface as a parent chain, then wires the references by
    // hand. The lambdas capture this, so a rig must stay where it was constructed.
    DriverRig() {
        zs::Log::SetQuiet(true);
        zs::Object* ticketObj = world.Create("Ticket");
        parent = ticketObj->AddComponent<DoubleLineScratch>();
        zs::Object* driverObj = world.Create("Upper", ticketObj);
        driver = driverObj->AddComponent<MyScratchSystem>();
        zs::Object* managerObj = world.Create("CardManager", driverObj);
        // Stroke and Lift press at this same point; move one and the others must follow, or the
        // pointer misses the card.
        managerObj->position = {200, 200};
        managerObj->size = {40, 20};
        manager = managerObj->AddComponent<zs::ScratchCardManager>();
        zs::Object* surface = world.Create("ScratchSurface", managerObj);
        surface->size = {40, 20};
        card = surface->AddComponent<zs::ScratchCard>();
        progress = surface->AddComponent<zs::EraseProgress>();
        card->progress = progress;
        progress->card = card;
        card->onPress = [this] { driver->OnClickDownMe(); };
        card->onRelease = [this] { driver->OnClickUpMe(); };
        manager->ScratchSurface = surface->GetHandle();
        manager->Card = card;
        manager->Progress = progress;
        driver->CardManager = manager;
        driver->EraseProgress = progress;
        driver->Brush = std::make_shared<zs::Texture>(1, 1, zs::Color{255, 255, 255, 255});
        driver->ScratchSound = driverObj->AddComponent<zs::SoundSource>();
        // Without this the area is idle and presses report nothing, as the last test shows.
        driver->SetScratchState(true);
        // Guards the arithmetic of the tests: with 200 cells, one cell is 0.005 of the area, so
        // 138, 139 and 140 cells straddle the threshold.
        EXPECT_EQ(card->TotalCells(), 200);
    }
    ~DriverRig() { zs::Log::SetQuiet(false); }

    // Finger down, erase up to `cells` (a notification per frame), and optionally lift.
    void Stroke(int64_t cells, bool lift = true) {
        // The press gets its own frame, so the driver sees the finger down before any cell is
        // erased.
        world.GetInput().QueuePointerDown({200, 200});
        world.Step(1.0 / 60);
        // `cells` is a total for the card, not an addition: a second Stroke(139) on a card with
        // 139 erased stamps nothing. Cells go row by row, so i = 45 lands in column 5 of row 2;
        // the bound of 200 ends the loop once the mask is covered.
        for (int i = 0; card->ErasedCells() < cells && i < 200; ++i)
            card->StampCell(float(i % 20) + 0.5f, float(i / 20) + 0.5f);
        world.Step(1.0 / 60);  // measured while the finger is down
        if (lift) Lift();
    }
    void Lift() {
        world.GetInput().QueuePointerUp({200, 200});
        world.Step(1.0 / 60);
    }
    bool OverlayShown() const { return card->GetObject().ActiveSelf(); }

    // Holds the objects that the raw pointers below refer to; they are valid only as long as it
    // lives.
    zs::World world;
    DoubleLineScratch* parent;
    MyScratchSystem* driver;
    zs::ScratchCardManager* manager;
    zs::ScratchCard* card;
    zs::EraseProgress* progress;
};

TEST(MyScratchSystem, AStrokeEndingAtSixtyNineAsksForTheReminder) {
    DriverRig r;
    r.Stroke(138);  // 0.69
    // The press hides the reminder (false) and the release below the threshold asks for it (true).
    EXPECT_EQ(r.parent->reminders, (std::vector<bool>{false, true}));
    EXPECT_EQ(r.parent->checks, 0);
    EXPECT_FALSE(r.driver->isScratchCompleted);
    EXPECT_TRUE(r.OverlayShown());
    EXPECT_EQ(r.driver->ScratchSound->Volume(), 0);
}

TEST(MyScratchSystem, AStrokeEndingAtSeventyCompletesTheArea) {
    DriverRig r;
    r.Stroke(140);  // 0.70
    EXPECT_TRUE(r.driver->isScratchCompleted);
    EXPECT_FALSE(r.OverlayShown());
    EXPECT_EQ(r.parent->checks, 1);
    // Only the press's false is recorded; a release that completes the area sends no true.
    EXPECT_EQ(r.parent->reminders, std::vector<bool>{false});
}

TEST(MyScratchSystem, SixtyNineAndAHalfCompletesWhileDownButTellsTheParentOnRelease) {
    DriverRig r;
    r.Stroke(139, false);  // 0.695 rounds to 70
    // Completion is recorded in the frame measured with the finger down, but the overlay and the
    // parent's check wait for the lift.
    EXPECT_TRUE(r.driver->isScratchCompleted);
    EXPECT_TRUE(r.OverlayShown());
    EXPECT_EQ(r.parent->checks, 0);
    r.Lift();
    EXPECT_FALSE(r.OverlayShown());
    EXPECT_EQ(r.parent->checks, 1);
    // A further press on a complete area does nothing.
    r.Stroke(139);
    EXPECT_EQ(r.parent->checks, 1);
}

TEST(MyScratchSystem, ErasingEverythingInOneStrokeCompletesOnTheRelease) {
    DriverRig r;
    r.Stroke(200, false);
    EXPECT_TRUE(r.progress->IsCompleted());
    EXPECT_TRUE(r.OverlayShown());  // the completion came while the finger was down
    r.Lift();
    EXPECT_FALSE(r.OverlayShown());
    // Full erasure and the release both occur in this stroke, yet the parent is told once.
    EXPECT_EQ(r.parent->checks, 1);
}

TEST(MyScratchSystem, AfterResetTheProgressIsZeroAndAReleaseAsksForTheReminder) {
    DriverRig r;
    r.Stroke(150);
    ASSERT_TRUE(r.driver->isScratchCompleted);
    r.driver->ResetMe();
    EXPECT_TRUE(r.OverlayShown());
    EXPECT_FALSE(r.driver->isScratchAllowed);
    EXPECT_EQ(r.progress->CurrentProgress(), 0);
    EXPECT_EQ(r.card->ErasedCells(), 0);
    // ResetMe leaves scratching disallowed, so the area has to be enabled again before the next
    // stroke counts.
    r.driver->SetScratchState(true);
    r.parent->reminders.clear();
    // Zero cells makes this a bare press and release at progress 0.
    r.Stroke(0);
    EXPECT_EQ(r.parent->reminders, (std::vector<bool>{false, true}));
}

TEST(MyScratchSystem, AnIdleAreaOrAnotherParentNameTellsNobody) {
    DriverRig r;
    r.driver->SetScratchState(false);
    // 150 of 200 cells is 0.75, past the threshold, so only the idle state can explain the
    // silence.
    r.Stroke(150);
    EXPECT_TRUE(r.parent->reminders.empty());
    EXPECT_EQ(r.parent->checks, 0);
    EXPECT_TRUE(r.OverlayShown());

    DriverRig other;
    other.driver->MyParentClassName = "SomethingElse";
    other.Stroke(150);
    // The driver still completes its own area; only the report to the parent depends on the name.
    EXPECT_TRUE(other.driver->isScratchCompleted);
    EXPECT_EQ(other.parent->checks, 0);
}

}  // namespace
