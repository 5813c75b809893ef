// Pictures of the calendar as a player sees it: a claimable day, the wheel at rest,
// mid-spin and stopped, the reward panel, and the tutorial ticket with its hand.
// scripts/render-frames saves them.
#include <gtest/gtest.h>

#include <chrono>

#include "../common/frames.h"
#include "calendar_world.h"
#include "core/pref_keys.h"
#include "platform/render/render_offscreen.h"
#include "platform/storage/prefs.h"
#include "rewards/round_trip_time.h"
#include "tutorial_world.h"

namespace {

using namespace std::chrono_literals;
using rewards_test::CalendarWorld;
using zestory::testing::Differs;
using zestory::testing::SaveFrameIfAsked;

TEST(CalendarFrames, ClaimableDayWheelAndRewardPanel) {
    CalendarWorld t;
    zs::OffscreenCanvas canvas;
    ASSERT_TRUE(canvas.Ok());
    zs::Prefs::Global().SetString(zestory::PrefKeys::LastRewardTime,
                                  zestory::FormatRoundTrip(zs::DeviceClock::Now() - 24h));
    zs::Prefs::Global().SetInt(zestory::PrefKeys::LastReward, 4);
    t.ui->UpdateUI();
    t.Step(1);
    canvas.Draw(*t.world);
    SaveFrameIfAsked(canvas, "calendar_claimable");
    // The claimable tile (day 5, second row, first place) stands out from day 6.
    zs::Vec2 day5 = t.ui->dailyRewardsUI[4]->GetObject().WorldRect().center;
    zs::Vec2 day6 = t.ui->dailyRewardsUI[5]->GetObject().WorldRect().center;
    EXPECT_TRUE(Differs(canvas.DesignPixel(day5 + zs::Vec2{0, -135}),
                        canvas.DesignPixel(day6 + zs::Vec2{0, -135})));

    t.ui->buttonClaim->Click();
    t.Step(1);
    canvas.Draw(*t.world);
    SaveFrameIfAsked(canvas, "wheel_ready");
    zs::Vec2 probe = t.world->Get(t.wheel->Circle)->WorldRect().center + zs::Vec2{200, 200};
    zs::Color atRest = canvas.DesignPixel(probe);
    zs::Color sectorNine = canvas.DesignPixel(probe + zs::Vec2{-400, 0});

    t.world->Get(t.wheel->spinButton)->GetComponent<zs::Button>()->Click();
    t.world->Advance(1.5);
    canvas.Draw(*t.world);
    SaveFrameIfAsked(canvas, "wheel_spinning");
    // Mid-spin the wedges have moved under the probe.
    EXPECT_TRUE(Differs(canvas.DesignPixel(probe), atRest) ||
                Differs(canvas.DesignPixel(probe + zs::Vec2{-400, 0}), sectorNine));
    t.world->Advance(3);
    canvas.Draw(*t.world);
    SaveFrameIfAsked(canvas, "wheel_stopped_reward_panel");
    EXPECT_TRUE(t.Shown(t.ui->panelReward));
}

TEST(CalendarFrames, TutorialTicketWithItsHandAndItsWin) {
    rewards_test::TutorialWorld t(false);
    zs::OffscreenCanvas canvas;
    ASSERT_TRUE(canvas.Ok());
    t.Step(30);
    canvas.Draw(*t.world);
    SaveFrameIfAsked(canvas, "tutorial_ticket_hand");
    zs::Vec2 hand = t.world->Get(t.ticket->HandImageObj)->WorldRect().center;
    EXPECT_TRUE(Differs(canvas.DesignPixel(hand), canvas.DesignPixel(hand + zs::Vec2{0, 300})));
    t.Scratch(1.0f);
    t.Step(2);
    canvas.Draw(*t.world);
    SaveFrameIfAsked(canvas, "tutorial_ticket_won");
}

}  // namespace
