// The special ticket: its fixed layout, the free play through the lobby, the
// time of play sent and kept, and the reminder notification it leaves behind.
#include <gtest/gtest.h>

#include <map>

#include "ticket_world.h"

using namespace tickets_test;
using zestory::LotteryController;
using zestory::SpecialTicket;

namespace {

TEST(SpecialTicketText, AmountsInHundredthsShowAsDollars) {
    const std::pair<int32_t, const char*> cases[] = {{25, "0.25$"}, {50, "0.5$"},  {100, "1$"},
                                                     {500, "5$"},   {2000, "20$"}, {10000, "100$"}};
    for (auto [hundredths, text] : cases) EXPECT_EQ(SpecialTicket::BoxText(hundredths), text);
}

TEST(SpecialTicketLayout, ThreeQuarterDollarBoxesAndNoOtherTriple) {
    TicketWorld tw;
    auto* t = tw.special;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        zs::Random::Seed(seed);
        t->InitSymbols();
        std::map<std::string, int> tally;
        for (int j = 0; j < 9; ++j) ++tally[t->AmountLabel(j)->text];
        ASSERT_EQ(tally["0.25$"], 3);
        for (auto& [text, n] : tally) {
            ASSERT_TRUE(text == "0.25$" || text == "0.5$" || text == "1$" || text == "2$" ||
                        text == "5$" || text == "10$" || text == "20$" || text == "100$")
                << text;
            if (text != "0.25$") {
                ASSERT_LE(n, 2) << text;
            }
        }
    }
}

// Days of the next offer by the balance after the prize, at the bounds that matter.
TEST(SpecialTicketNotification, DaysByBalance) {
    const std::pair<float, int> cases[] = {
        {2.0f, 0},  {3.0f, 0}, {3.005f, 0}, {3.01f, 3}, {4.0f, 3}, {5.0f, 3}, {5.005f, 0},
        {5.01f, 5}, {6.0f, 5}, {7.5f, 5},   {7.51f, 0}, {8.0f, 0}, {0.0f, 0}, {-1.0f, 0}};
    for (auto [c, days] : cases) EXPECT_EQ(SpecialTicket::NotificationDays(c), days) << c;
}

// SetNotification with the balance after the prize: a reminder on the channel
// and the balance kept, or the preference deleted and everything cancelled.
TEST(SpecialTicketNotification, ScheduledOrCleared) {
    const std::pair<float, int> cases[] = {{4.0f, 3}, {6.0f, 5}, {2.0f, 0}, {3.005f, 0}, {8.0f, 0}};
    for (auto [balance, days] : cases) {
        SCOPED_TRACE("balance " + std::to_string(balance));
        TicketWorld tw;
        auto& n = zs::LocalNotifications::Global();
        n.RegisterChannel({.id = "other"});
        n.Schedule({.title = "older", .fireTime = PinnedNow() + 1h}, "other");
        zs::Prefs::Global().SetFloat("SpecialTicketCurrency", 9.0f);
        tw.gm->currency2 = balance;
        tw.special->SetNotification();

        zs::Prefs stored(tw.prefsPath);  // what reached the disk
        if (days == 0) {
            EXPECT_FALSE(stored.HasKey("SpecialTicketCurrency"));
            EXPECT_TRUE(n.Pending().empty());
            continue;
        }
        EXPECT_FLOAT_EQ(stored.GetFloat("SpecialTicketCurrency"), balance);
        const zs::NotificationChannel* ch = n.Channel("zestory_notifications_a98f46s15");
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->name, "Zestory Notifications Channel");
        EXPECT_EQ(ch->description, "Zestory Notifications");
        EXPECT_EQ(ch->importance, 4);
        EXPECT_FALSE(ch->enableLights || ch->enableVibration || ch->canBypassDnd ||
                     ch->canShowBadge);
        ASSERT_EQ(n.Pending().size(), 2u);  // the older one is left alone
        const zs::ScheduledNotification& s = n.Pending()[1];
        EXPECT_EQ(s.channelId, "zestory_notifications_a98f46s15");
        EXPECT_EQ(s.notification.title, "Zestory");
        EXPECT_EQ(s.notification.text, "Your super lucky ticket is ready, come and take it!");
        EXPECT_EQ(s.notification.smallIcon, "icon_0");
        EXPECT_EQ(s.notification.fireTime, PinnedNow() + std::chrono::hours(24 * days));
        EXPECT_EQ(s.notification.repeatInterval.count(), 0);
    }
}

// The whole free play: opened from the popup, scratched, paid, the time of play
// sent and kept, the reminder scheduled, and the screen gone after 3 seconds.
TEST(SpecialTicketPlay, FreePlayPaysAQuarterAndSchedulesTheReminder) {
    TicketWorld tw({.tickets = 4, .dollars = 3.8f});
    zs::Object* popup = tw.Obj(tw.lobby->SpecialTicketPopup);
    popup->Show();
    tw.lobby->OnClickShowSpecialTicket();
    tw.Step(1);
    auto* t = tw.special;
    ASSERT_TRUE(t->GetObject().ActiveInHierarchy());
    EXPECT_FALSE(popup->ActiveSelf());
    EXPECT_FALSE(tw.MenuTopLevelPanel()->ActiveSelf());
    EXPECT_EQ(LotteryController::Instance().tickets, 4);  // costs no ticket
    EXPECT_TRUE(t->isScratchAllowed);

    tw.MenuTopLevelPanel()->Show();  // something brings the menu back: hidden again
    tw.Step(1);
    EXPECT_FALSE(tw.MenuTopLevelPanel()->ActiveSelf());

    tw.Stroke(t->CardManager.Get());
    ASSERT_TRUE(tw.Shown(t->ResultBox));
    EXPECT_EQ(tw.ChildText(t->ResultBox), "0.25 Dollar");
    EXPECT_TRUE(tw.Shown(t->WinnerImageObj));
    EXPECT_EQ(t->WinSound->PlayCount(), 1);
    EXPECT_FLOAT_EQ(LotteryController::Instance().Dollars, 4.05f);
    EXPECT_FLOAT_EQ(tw.gm->currency2, 4.05f);
    int lit = 0;
    for (int j = 0; j < 9; ++j)
        if (t->MatchMarker(j)->ActiveSelf()) {
            ++lit;
            EXPECT_EQ(t->AmountLabel(j)->text, "0.25$");
        }
    EXPECT_EQ(lit, 3);

    std::string now = zestory::FormatDateTime(PinnedNow());
    EXPECT_EQ(tw.lobby->SpecialTicketLastOpenTime, now);
    ASSERT_TRUE(tw.ServerSaw("set_two_day_tciket_time"));
    ASSERT_TRUE(tw.ServerSaw("update_scratch_count"));
    auto sent = tw.RequestsOf("set_two_day_tciket_time");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Field("two_day_time_value"), now);
    EXPECT_EQ(sent[0].Field("user_id"), "player-1");

    // A tap while the result shows hides the card and changes nothing else.
    tw.Tap(t->CardManager.Get());
    EXPECT_FALSE(t->CardManager->GetObject().ActiveSelf());
    EXPECT_FLOAT_EQ(LotteryController::Instance().Dollars, 4.05f);

    tw.Advance(2.8);
    EXPECT_TRUE(t->GetObject().ActiveSelf());
    EXPECT_TRUE(zs::LocalNotifications::Global().Pending().empty());
    tw.Advance(0.3);
    EXPECT_FALSE(t->GetObject().ActiveSelf());
    EXPECT_TRUE(tw.MenuTopLevelPanel()->ActiveSelf());
    ASSERT_EQ(zs::LocalNotifications::Global().Pending().size(), 1u);
    EXPECT_EQ(zs::LocalNotifications::Global().Pending()[0].notification.fireTime,
              PinnedNow() + 72h);
    EXPECT_FLOAT_EQ(zs::Prefs::Global().GetFloat("SpecialTicketCurrency"), 4.05f);

    // The reminder falls three days later.
    zs::DeviceClock::Advance(72h);
    EXPECT_EQ(zs::LocalNotifications::Global().DeliverDue().size(), 1u);

    // The next special ticket opens whole and playable, even after that tap.
    t->GetObject().Show();
    tw.Step(1);
    EXPECT_TRUE(t->CardManager->GetObject().ActiveSelf());
    EXPECT_TRUE(t->CardManager->ScratchSurfaceObject()->ActiveSelf());
    EXPECT_EQ(t->EraseProgress->CurrentProgress(), 0.0f);
    EXPECT_FALSE(tw.Shown(t->ResultBox));
    for (int j = 0; j < 9; ++j) EXPECT_FALSE(t->MatchMarker(j)->ActiveSelf());
    tw.Stroke(t->CardManager.Get());
    EXPECT_EQ(tw.ChildText(t->ResultBox), "0.25 Dollar");
}

TEST(SpecialTicketPlay, ShortStrokeRemindsAfterThreeSecondsUnlessPressedAgain) {
    TicketWorld tw;
    auto* t = tw.special;
    t->GetObject().Show();
    tw.Step(1);
    zs::Rect r = TicketWorld::CardRect(t->CardManager.Get());
    tw.Stroke(t->CardManager.Get(), 0.3f);
    EXPECT_FALSE(tw.Shown(t->ResultBox));
    tw.Advance(1.0);
    tw.Press(r.center);  // cancels the reminder that was due
    tw.Advance(3.1);
    EXPECT_FALSE(tw.Shown(t->ScratchReminderImage));
    tw.Lift(r.center);
    tw.Advance(3.1);
    EXPECT_TRUE(tw.Shown(t->ScratchReminderImage));
    tw.Stroke(t->CardManager.Get());
    EXPECT_FALSE(tw.Shown(t->ScratchReminderImage));
    EXPECT_TRUE(tw.Shown(t->ResultBox));
}

}  // namespace
