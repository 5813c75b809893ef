// The double-line ticket: its layout, the two areas that must both be complete,
// the reminder shared by both areas, the result and the offer it raises.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "ticket_world.h"

using namespace tickets_test;
using zestory::DoubleLineScratch;

namespace {

struct Shown {
    std::vector<int32_t> dealers, players, prizes;
};

Shown Read(DoubleLineScratch* t) {
    Shown s;
    for (int i = 0; i < 3; ++i) s.dealers.push_back(std::stoi(t->DealerLabel(i)->text));
    for (int j = 0; j < 7; ++j) {
        s.players.push_back(std::stoi(t->PlayerNumberLabel(j)->text));
        s.prizes.push_back(zestory::PaidTicket::ParseAmountText(t->PlayerPrizeLabel(j)->text));
    }
    return s;
}

// Over many layouts of the real catalogue table: distinct numbers in each row,
// no common number on a loss, exactly one on a win with the drawn prize beside it
// and that prize nowhere else.
TEST(DoubleLineLayout, ShowsExactlyTheDrawnOutcome) {
    TicketWorld tw({.tickets = 1});
    tw.Open(kDoubleLine);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    int wins = 0;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        zs::Random::Seed(seed);
        t->amountWon = 0;
        t->InitSymbols();
        Shown s = Read(t);
        std::set<int32_t> dealers(s.dealers.begin(), s.dealers.end());
        std::set<int32_t> players(s.players.begin(), s.players.end());
        ASSERT_EQ(dealers.size(), 3u);
        ASSERT_EQ(players.size(), 7u);
        for (int32_t n : s.dealers) ASSERT_TRUE(n >= 1 && n <= 49);
        for (int32_t n : s.players) ASSERT_TRUE(n >= 1 && n <= 49);
        std::vector<int> common;
        for (int j = 0; j < 7; ++j)
            if (dealers.count(s.players[size_t(j)])) common.push_back(j);
        if (t->drawnRow < 0) {
            ASSERT_TRUE(common.empty());
            continue;
        }
        ++wins;
        int32_t won = t->payouts[size_t(t->drawnRow)].amount;
        ASSERT_EQ(common.size(), 1u);
        for (int j = 0; j < 7; ++j)
            ASSERT_EQ(s.prizes[size_t(j)] == won, j == common[0]) << "player " << j;
    }
    EXPECT_GT(wins, 40);  // table 1 pays one play in five: both branches were seen
}

TEST(DoubleLineLayout, AmountEqualToSpecialAmountCarriesDollarSign) {
    TicketWorld tw({.tickets = 1});
    tw.SetTable(kDoubleLine, SureLoss({5, 40}));
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    t->specialAmount = 5;
    tw.Open(kDoubleLine);
    for (int j = 0; j < 7; ++j) {
        const std::string& text = t->PlayerPrizeLabel(j)->text;
        EXPECT_TRUE(text == "5$" || text == "40") << text;
    }
}

// Both areas must be complete before a lifted finger decides the play.
TEST(DoubleLinePlay, FinishesOnlyWhenBothAreasAreComplete) {
    TicketWorld tw({.tickets = 3, .coins = 1000});
    tw.SetTable(kDoubleLine, SureWin(80, kDecoys));
    tw.Open(kDoubleLine);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    EXPECT_EQ(zestory::LotteryController::Instance().tickets, 2);
    EXPECT_EQ(tw.gm->tickets, 2);
    EXPECT_EQ(t->TicketsLeftText->text, "Tickets Left: 2");

    tw.Stroke(t->UpperScratchSystemObj->CardManager.Get());
    EXPECT_TRUE(t->UpperScratchSystemObj->isScratchCompleted);
    EXPECT_FALSE(tw.Shown(t->ResultBox));
    EXPECT_TRUE(t->isScratchAllowed);

    tw.Stroke(t->LowerScratchSystemObj->CardManager.Get());
    ASSERT_TRUE(tw.Shown(t->ResultBox));
    EXPECT_FALSE(t->isScratchAllowed);
    EXPECT_EQ(tw.ChildText(t->ResultBox), "80 Coins");
    EXPECT_EQ(zestory::LotteryController::Instance().Coins, 1080);
    EXPECT_EQ(tw.gm->currency1, 1080);
    for (auto* drv : {t->UpperScratchSystemObj.Get(), t->LowerScratchSystemObj.Get()}) {
        EXPECT_FALSE(drv->isScratchAllowed);
        EXPECT_FALSE(drv->CardManager->ScratchSurfaceObject()->ActiveSelf());
    }
    int lit = 0, dealerLit = 0;
    for (int j = 0; j < 7; ++j)
        if (t->PlayerMarker(j)->ActiveSelf()) {
            ++lit;
            EXPECT_EQ(t->PlayerPrizeLabel(j)->text, "80");
        }
    for (int i = 0; i < 3; ++i) dealerLit += t->DealerMarker(i)->ActiveSelf();
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(dealerLit, 1);
    EXPECT_TRUE(tw.ServerSaw("update_scratch_count"));

    // Three seconds on, the next play is charged and laid out with whole overlays.
    tw.Advance(3.1);
    EXPECT_FALSE(tw.Shown(t->ResultBox));
    EXPECT_EQ(zestory::LotteryController::Instance().tickets, 1);
    EXPECT_TRUE(t->isScratchAllowed);
    for (auto* drv : {t->UpperScratchSystemObj.Get(), t->LowerScratchSystemObj.Get()}) {
        EXPECT_TRUE(drv->isScratchAllowed);
        EXPECT_FALSE(drv->isScratchCompleted);
        EXPECT_TRUE(drv->CardManager->ScratchSurfaceObject()->ActiveSelf());
        EXPECT_EQ(drv->EraseProgress->CurrentProgress(), 0.0f);
    }
    for (int j = 0; j < 7; ++j) EXPECT_FALSE(t->PlayerMarker(j)->ActiveSelf());
}

TEST(DoubleLinePlay, LossReadsTryAgainAndCreditsNothing) {
    TicketWorld tw({.tickets = 1, .coins = 1000});
    tw.SetTable(kDoubleLine, SureLoss(kDecoys));
    tw.Open(kDoubleLine);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    tw.Stroke(t->LowerScratchSystemObj->CardManager.Get());
    tw.Stroke(t->UpperScratchSystemObj->CardManager.Get());
    ASSERT_TRUE(tw.Shown(t->ResultBox));
    EXPECT_EQ(tw.ChildText(t->ResultBox), "Try Again!");
    EXPECT_EQ(zestory::LotteryController::Instance().Coins, 1000);
    for (int j = 0; j < 7; ++j) EXPECT_FALSE(t->PlayerMarker(j)->ActiveSelf());
}

TEST(DoubleLinePlay, ReminderFromEitherAreaIsCancelledByAPressOnEither) {
    TicketWorld tw({.tickets = 1});
    tw.Open(kDoubleLine);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    auto* upper = t->UpperScratchSystemObj->CardManager.Get();
    auto* lower = t->LowerScratchSystemObj->CardManager.Get();

    tw.Stroke(lower, 0.2f);  // short: schedules the reminder
    tw.Advance(1.0);
    tw.Press(TicketWorld::CardRect(upper).center);  // the other area, before it falls due
    tw.Advance(3.0);
    EXPECT_FALSE(tw.Shown(t->ScratchReminderImage));
    tw.Lift(TicketWorld::CardRect(upper).center);  // that stroke was short too
    tw.Advance(2.9);
    EXPECT_FALSE(tw.Shown(t->ScratchReminderImage));
    tw.Advance(0.2);
    EXPECT_TRUE(tw.Shown(t->ScratchReminderImage));
    EXPECT_TRUE(t->isScratchReminderShown);

    tw.Press(TicketWorld::CardRect(lower).center);  // a new stroke hides it
    EXPECT_FALSE(tw.Shown(t->ScratchReminderImage));
    EXPECT_FALSE(t->isScratchReminderShown);
}

// A play that raises the offer hides both cards and names this class; taking the
// special ticket closes this screen and shows the cards again for the next time.
TEST(DoubleLinePlay, OfferNamesTheClassAndListsBothCards) {
    TicketWorld tw({.tickets = 2, .dollars = 2.0f, .lastOpenReply = ""});
    zs::Prefs::Global().SetInt("2TicketsPlayed", 1);
    tw.Open(kDoubleLine);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    tw.Stroke(t->UpperScratchSystemObj->CardManager.Get());
    tw.Stroke(t->LowerScratchSystemObj->CardManager.Get());
    tw.Advance(1.1);

    ASSERT_TRUE(tw.Shown(tw.lobby->SpecialTicketPopup));
    EXPECT_EQ(tw.PopupText(), "TAP TO PLAY");
    EXPECT_EQ(tw.lobby->CurrentTicketClassName, "DoubleLineScratch");
    std::vector<zs::Handle> cards{t->UpperScratchSystemObj->CardManager->GetObject().GetHandle(),
                                  t->LowerScratchSystemObj->CardManager->GetObject().GetHandle()};
    EXPECT_EQ(tw.lobby->CurrentActiveScratchManagersList, cards);
    for (zs::Handle h : cards) EXPECT_FALSE(tw.Obj(h)->ActiveSelf());
    EXPECT_EQ(zs::Prefs::Global().GetInt("2TicketsPlayed"), 0);

    tw.lobby->OnClickShowSpecialTicket();
    tw.Step(1);
    EXPECT_FALSE(tw.Screen(kDoubleLine)->ActiveSelf());
    EXPECT_TRUE(tw.special->GetObject().ActiveInHierarchy());
    for (zs::Handle h : cards) EXPECT_TRUE(tw.Obj(h)->ActiveSelf());
}

TEST(DoubleLinePlay, LeavingFromTheOutOfTicketsDialogueIsLogged) {
    TicketWorld tw({.tickets = 0});
    // The lobby refuses to open a ticket with none left; show the screen as after
    // a last play's reset.
    tw.Obj(tw.lobby->ScratchTicketPanel)->Show();
    tw.Screen(kDoubleLine)->Show();
    tw.Step(1);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    ASSERT_TRUE(tw.Shown(t->TicketsDialogue));
    EXPECT_EQ(tw.ChildText(t->TicketsDialogue).rfind("You will get free tickets after: ", 0), 0u)
        << tw.ChildText(t->TicketsDialogue);
    t->LessTicketsOkayButton->Click();
    EXPECT_TRUE(tw.log.Contains("FreeTicketNotAvailable"));
    EXPECT_FALSE(tw.Screen(kDoubleLine)->ActiveSelf());
    EXPECT_FALSE(tw.Obj(tw.lobby->ScratchTicketPanel)->ActiveSelf());
    EXPECT_TRUE(tw.MenuTopLevelPanel()->ActiveSelf());
}

}  // namespace

namespace {

// Leaving a play gives its ticket back only while neither area has had a finger on
// it; the server hears the count the player state then holds.
TEST(DoubleLinePlay, LeavingAnUntouchedPlayGivesItsTicketBack) {
    TicketWorld tw({.tickets = 4});
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    tw.Open(kDoubleLine);
    EXPECT_EQ(tw.gm->tickets, 3);
    t->BackButton->Click();
    tw.Step(1);
    EXPECT_EQ(tw.gm->tickets, 4);
    ASSERT_TRUE(tw.ServerSaw("update_user_data_scratch", 2));
    std::vector<std::string> sent;
    for (const auto& r : tw.RequestsOf("update_user_data_scratch"))
        sent.push_back(r.Field("tickets"));
    EXPECT_THAT(sent, testing::UnorderedElementsAre("3", "4"));

    tw.Open(kDoubleLine);
    tw.Stroke(t->LowerScratchSystemObj->CardManager.Get(), 0.2f);
    t->BackButton->Click();
    tw.Step(1);
    EXPECT_EQ(tw.gm->tickets, 3);  // a stroke was made: the play is spent
}

}  // namespace

namespace {

// One finger that goes over both areas without lifting scratches both: it leaves the
// first where it crosses out and goes on on the second, which finishes the ticket.
TEST(DoubleLinePlay, OneStrokeOverBothAreasScratchesBoth) {
    TicketWorld tw({.tickets = 3, .coins = 1000});
    tw.SetTable(kDoubleLine, SureWin(80, kDecoys));
    tw.Open(kDoubleLine);
    auto* t = tw.Ticket<DoubleLineScratch>(kDoubleLine);
    zs::ScratchCardManager* areas[] = {t->UpperScratchSystemObj->CardManager.Get(),
                                       t->LowerScratchSystemObj->CardManager.Get()};
    std::vector<zs::Vec2> path;
    for (zs::ScratchCardManager* m : areas) {
        zs::Rect r = TicketWorld::CardRect(m);
        bool toRight = true;
        for (float y = r.Top() + 4; y < r.Bottom(); y += 30) {
            path.push_back({toRight ? r.Left() + 4 : r.Right() - 4, y});
            path.push_back({toRight ? r.Right() - 4 : r.Left() + 4, y});
            toRight = !toRight;
        }
    }
    zs::Input& in = tw.world->GetInput();
    in.QueuePointerDown(path.front());
    tw.Step(1);
    for (size_t i = 1; i < path.size(); ++i) {
        in.QueuePointerMove(path[i]);
        if (i % 2 == 0) tw.Step(1);
    }
    tw.Step(1);
    EXPECT_TRUE(areas[1]->Card->IsScratching());
    EXPECT_FALSE(areas[0]->Card->IsScratching());
    tw.Lift(path.back());
    EXPECT_TRUE(t->UpperScratchSystemObj->isScratchCompleted);
    EXPECT_TRUE(t->LowerScratchSystemObj->isScratchCompleted);
    ASSERT_TRUE(tw.Shown(t->ResultBox));
    EXPECT_EQ(tw.ChildText(t->ResultBox), "80 Coins");
}

}  // namespace
