// The tutorial ticket: its fixed layout, the finish at a rounded 60 %, the half
// dollar credited and the server told, and the calendar opened when it closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"
#include "scenes/rewards_scene.h"
#include "scenes/rewards_tutorial.h"
#include "scenes/scratch_scene.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"
#include "tutorial_world.h"

namespace {

using rewards_test::TutorialWorld;
using zestory::TutorialTicket;

TEST(TutorialTicket, BoxesShowTheWinningRowAndRisingAmounts) {
    // Away from the winning boxes, row 1 holds 300 + 100 * i: box 2 is 500 and box 6 is 900. Boxes
    // 3 to 5 would be 600 to 800 but carry the prize instead.
    const char* row1[] = {"300", "400", "500", "$0.5", "$0.5", "$0.5", "900", "1000", "1100"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(TutorialTicket::BoxText(1, i), row1[i]) << i;
    EXPECT_EQ(TutorialTicket::BoxText(0, 3), "500");
    EXPECT_EQ(TutorialTicket::BoxText(2, 5), "600");
    EXPECT_EQ(TutorialTicket::BoxText(2, 6), "$0.5");
}

TEST(TutorialTicket, ScratchedPlayPaysHalfADollarTellsTheServerAndOpensTheCalendar) {
    TutorialWorld t(false);
    zs::World& w = *t.world;
    ASSERT_TRUE(t.ticket->GetObject().ActiveInHierarchy());
    EXPECT_FALSE(zestory::MenuTopLevelPanel()->ActiveSelf());
    EXPECT_TRUE(w.Get(t.ticket->HandImageObj)->ActiveSelf());

    // Strokes over the top 30 % stay under the finishing share, so scratching must remain allowed
    // for the next pass to complete this same ticket.
    t.Scratch(0.3f);  // too little: nothing happens, but the hand is gone
    EXPECT_FALSE(w.Get(t.ticket->HandImageObj)->ActiveSelf());
    EXPECT_FALSE(w.Get(t.ticket->TutorialPathObj)->ActiveSelf());
    EXPECT_TRUE(t.ticket->isScratchAllowed);

    t.Scratch(1.0f);
    EXPECT_FALSE(t.ticket->isScratchAllowed);
    // The world starts the wallet at 1.0, so one prize of 0.5 makes 1.5. This is checked before
    // waiting for the server.
    EXPECT_FLOAT_EQ(t.gm->currency2, 1.5f);
    zs::Object* result = w.Get(t.ticket->ResultBox);
    EXPECT_EQ(result->Child(0)->GetComponent<zs::Label>()->text, "0.5 Dollar");
    int markers = 0;
    for (zs::Handle h : t.ticket->Symbols)
        markers += zestory::BoxMatchMarker(w.Get(h))->ActiveSelf();
    EXPECT_EQ(markers, 3);
    // Requests arrive while frames are pumped, hence the wait. Both counts must be exactly one at
    // the same moment.
    ASSERT_TRUE(stub::PumpUntil(w, [&] {
        return t.Count("update_tutorial_trigger") == 1 && t.Count("update_user_data_scratch") == 1;
    }));
    // Checked after the wait, because a zero count before the other requests had landed would
    // prove little.
    EXPECT_EQ(t.Count("update_scratch_count"), 0u);

    // The close comes on a delay, so virtual time has to move past it before the menu and calendar
    // are looked at.
    w.Advance(2.1);
    EXPECT_TRUE(t.gm->isTutorialPlayed);
    EXPECT_FALSE(t.ticket->GetObject().Parent()->ActiveSelf());
    EXPECT_TRUE(zestory::MenuTopLevelPanel()->ActiveSelf());
    EXPECT_TRUE(t.daily->ActiveSelf());
    EXPECT_TRUE(t.holder->ActiveSelf());
}

TEST(TutorialTicket, APlayedTutorialHidesItselfAtCreation) {
    // The played flag is set before the ticket is built, and one frame has run by the time the
    // constructor returns.
    TutorialWorld t(true);
    EXPECT_FALSE(t.ticket->GetObject().ActiveInHierarchy());
    EXPECT_FALSE(t.ticket->GetObject().Parent()->ActiveSelf());
}

}  // namespace
