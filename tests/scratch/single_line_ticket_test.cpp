// The single-line ticket end to end in the "Scratch" scene: layout, finish,
// result and crediting, the reset sequence, out of tickets and the special offer.
#include <set>

#include "core/pref_keys.h"
#include "scene_rig.h"
#include "text/date_text.h"

using namespace zestory;
using scratch_test::SceneRig;

namespace {

using TicketTest = SceneRig;

TEST_F(TicketTest, OpeningChargesOneTicketAndShowsTheTicketsLeft) {
    Load(3);
    SingleLineSymbolsScratch* t = Open(1);
    EXPECT_TRUE(Shown(&t->GetObject()));
    EXPECT_TRUE(t->isScratchAllowed);
    EXPECT_EQ(LotteryController::Instance().tickets, 2);
    EXPECT_EQ(gm->tickets, 2);  // copied into the player state at once
    EXPECT_EQ(t->TicketsLeftText->text, "Tickets Left: 2");
    EXPECT_FALSE(Shown(MenuCanvas::instance->TopLevelPanel()));
}

TEST_F(TicketTest, LayoutShowsExactlyTheDrawnOutcomeOverManySeeds) {
    Load();
    SingleLineSymbolsScratch* t = Open(1);
    // The real table (mostly losses) and one that wins most plays.
    const std::vector<Payout> tables[] = {LotteryController::Instance().ticketInfo[0].payouts,
                                          {{2, 40}, {3, 80}, {4, 1}, {5, 160}}};
    int wins = 0, losses = 0;
    for (const auto& table : tables) {
        LotteryController::Instance().ticketInfo[0].payouts = table;
        std::set<int32_t> amounts;
        for (const Payout& p : table) amounts.insert(p.amount);
        for (uint64_t seed = 1; seed <= 300; ++seed) {
            zs::Random::Seed(seed);
            t->_IsDollar = false;
            t->InitSymbols();
            int winning = 0;
            for (int j = 0; j < 9; ++j) {
                int32_t s = t->boxValue[size_t(j)];
                ASSERT_GE(s, 0);
                ASSERT_LE(s, 3);
                winning += s == 0;
                EXPECT_TRUE(amounts.count(t->prizeValue[size_t(j)])) << seed;
                EXPECT_EQ(t->AmountLabel(j)->text,
                          PaidTicket::AmountText(t->prizeValue[size_t(j)], t->specialAmount));
                EXPECT_EQ(t->SymbolImage(j)->sprite.texture, t->Symbols[size_t(s)].texture);
            }
            if (t->drawnRow < 0) {
                ++losses;
                EXPECT_EQ(winning, 0) << "seed " << seed;
            } else {
                ++wins;
                ASSERT_EQ(winning, 1) << "seed " << seed;
                EXPECT_NE(t->boxValue[0], 0) << "the first box never wins, seed " << seed;
                for (int j = 0; j < 9; ++j) {
                    if (t->boxValue[size_t(j)] == 0) {
                        EXPECT_EQ(t->prizeValue[size_t(j)], table[size_t(t->drawnRow)].amount);
                    }
                }
                EXPECT_EQ(t->_IsDollar, size_t(t->drawnRow) + 1 == table.size());
            }
        }
    }
    EXPECT_GT(wins, 100);
    EXPECT_GT(losses, 100);
}

TEST_F(TicketTest, CyclicArrangementNeverKeepsAPositionAndIsOneCycle) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        zs::Random rng(seed);
        auto q = PaidTicket::CyclicArrangement(rng);
        int at = 0, steps = 0;
        do {
            ASSERT_NE(q[size_t(at)], at);
            at = q[size_t(at)];
            ++steps;
        } while (at != 0 && steps < 20);
        EXPECT_EQ(steps, 9) << "seed " << seed;
    }
}

TEST_F(TicketTest, ResultTextsUseThePluralAboveNine) {
    struct Case {
        int32_t amount;
        bool dollar;
        const char* text;
    };
    for (const Case& c :
         {Case{5, false, "5 Coin"}, Case{9, false, "9 Coin"}, Case{10, false, "10 Coins"},
          Case{40, false, "40 Coins"}, Case{5, true, "5 Dollar"}, Case{1, true, "1 Dollar"},
          Case{25, true, "25 Dollars"}})
        EXPECT_EQ(PaidTicket::ResultText(c.amount, c.dollar), c.text);
    EXPECT_EQ(PaidTicket::AmountText(1, 1), "1$");
    EXPECT_EQ(PaidTicket::AmountText(40, 1), "40");
    EXPECT_EQ(PaidTicket::ParseAmountText("1$"), 1);
    EXPECT_EQ(PaidTicket::ParseAmountText("15000"), 15000);
}

// A whole play through the pointer for a table that decides the outcome.
TEST_F(TicketTest, FinishedPlayShowsTheResultAndCreditsCoinsOrDollars) {
    struct Case {
        std::vector<Payout> table;
        int32_t specialAmount;
        const char* result;
        int32_t coins;
        float dollars;
    };
    const Case cases[] = {
        {{{1, 5}}, 1, "5 Coin", 5, 0},
        {{{1, 10}}, 1, "10 Coins", 10, 0},
        {{{1, 40}}, 1, "40 Coins", 40, 0},
        {{{1, 5}}, 5, "5 Dollar", 0, 5},  // the last row, shown with "$": dollars
        {{{1, 25}}, 25, "25 Dollars", 0, 25},
        // The winning box shows "1$" but the row is not the table's last: coins.
        {{{1, 1}, {4200000, 9}}, 1, "1 Coin", 1, 0},
        {{{4200000, 5}}, 1, "Try again", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Load([](GameManager& g) {
            g.tickets = 5;
            g.currency1 = 100;
            g.currency2 = 0.5f;
        });
        LotteryController::Instance().ticketInfo[1].payouts = c.table;
        Ticket(2)->specialAmount = c.specialAmount;
        SingleLineSymbolsScratch* t = Open(2);
        ASSERT_TRUE(t->isScratchAllowed);
        ScratchAll(t);
        ASSERT_TRUE(Shown(t->ResultBox));
        EXPECT_FALSE(t->isScratchAllowed);
        EXPECT_EQ(ResultText(t), c.result);
        bool won = c.coins + c.dollars > 0;
        EXPECT_EQ(Shown(t->WinnerImageObj), won);
        EXPECT_EQ(t->WinSound->PlayCount(), won ? 1 : 0);
        EXPECT_EQ(t->LooseSound->PlayCount(), won ? 0 : 1);
        EXPECT_FALSE(Shown(t->CardManager->ScratchSurfaceObject()));
        EXPECT_FALSE(Shown(&t->BackButton->GetObject()));
        int marked = 0;
        for (int j = 0; j < 9; ++j) marked += Shown(t->MatchMarker(j));
        EXPECT_EQ(marked, won ? 1 : 0);
        LotteryController& lc = LotteryController::Instance();
        EXPECT_EQ(lc.Coins, 100 + c.coins);
        EXPECT_FLOAT_EQ(lc.Dollars, 0.5f + c.dollars);
        EXPECT_EQ(gm->currency1, 100 + c.coins);  // saved into the player state
        EXPECT_FLOAT_EQ(gm->currency2, 0.5f + c.dollars);
        EXPECT_EQ(lobby->coinsPanel->text, std::to_string(100 + c.coins));
        EXPECT_EQ(gm->tickets, 4);
    }
}

TEST_F(TicketTest, FinishNeedsARoundedSeventyFiveWhenTheFingerIsLifted) {
    struct Case {
        int64_t cells;  // of 1000
        bool finishes;
    };
    for (const Case& c : {Case{745, false}, Case{746, true}, Case{740, false}, Case{900, true}}) {
        SCOPED_TRACE(c.cells);
        Load();
        SingleLineSymbolsScratch* t = Open(1);
        UseCountingCard(t);
        StrokeErasing(t, c.cells);
        EXPECT_EQ(Shown(t->ResultBox), c.finishes);
        EXPECT_EQ(t->isScratchAllowed, !c.finishes);
        EXPECT_EQ(t->isScratchingCompleted, c.finishes);  // 74.5 rounds to 74: not done
    }
}

TEST_F(TicketTest, ShortStrokeSchedulesTheReminderAndANewPressHidesIt) {
    Load();
    SingleLineSymbolsScratch* t = Open(1);
    UseCountingCard(t);
    StrokeErasing(t, 100);
    Advance(2.9);
    EXPECT_FALSE(Shown(t->ScratchReminderImage));
    Advance(0.2);
    EXPECT_TRUE(Shown(t->ScratchReminderImage));
    EXPECT_TRUE(t->isScratchReminderShown);

    // A stroke hides it, and its release schedules a new one, which the next press cancels.
    StrokeErasing(t, 200);
    EXPECT_FALSE(Shown(t->ScratchReminderImage));
    Advance(2.0);
    w().GetInput().QueuePointerDown(t->CardManager->ScratchSurfaceObject()->WorldRect().center);
    Step();
    Advance(3.0);  // finger held: the reminder must not come
    EXPECT_FALSE(Shown(t->ScratchReminderImage));
}

TEST_F(TicketTest, ResetSequenceStartsTheNextPlayThreeSecondsAfterTheResult) {
    Load(5);
    SingleLineSymbolsScratch* t = Open(1);
    ScratchAll(t);
    ASSERT_TRUE(Shown(t->ResultBox));
    Advance(0.9);
    EXPECT_TRUE(Shown(&t->CardManager->GetObject()));
    Advance(0.2);  // 1 s: offer check, advert pacing, card taken away
    EXPECT_FALSE(Shown(&t->CardManager->GetObject()));
    EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::AdsToBeShownCount), 1);
    EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::TwoTicketsPlayed), 1);
    Advance(1.8);
    EXPECT_FALSE(t->isScratchAllowed);
    Advance(0.2);  // 3 s: the next play is open and charged
    EXPECT_TRUE(t->isScratchAllowed);
    EXPECT_TRUE(Shown(&t->CardManager->GetObject()));
    EXPECT_TRUE(Shown(t->CardManager->ScratchSurfaceObject()));
    EXPECT_FALSE(Shown(t->ResultBox));
    EXPECT_TRUE(Shown(&t->BackButton->GetObject()));
    EXPECT_EQ(t->EraseProgress->CurrentProgress(), 0);
    EXPECT_EQ(LotteryController::Instance().tickets, 3);
}

TEST_F(TicketTest, LastTicketThenTheDialogueOrTheFreeBatch) {
    for (bool batchDue : {false, true}) {
        SCOPED_TRACE(batchDue ? "batch due" : "batch not due");
        Load(1);
        SingleLineSymbolsScratch* t = Open(1);
        EXPECT_EQ(t->TicketsLeftText->text, "Tickets Left: 0");
        TicketDaily* timer = t->DailyTicketObject.Get();
        ASSERT_NE(timer, nullptr);
        if (batchDue) timer->_hours = 0;  // 0:0:0 left
        ScratchAll(t);
        ASSERT_TRUE(Shown(t->ResultBox));
        Advance(3.1);
        if (!batchDue) {
            EXPECT_FALSE(t->isScratchAllowed);
            EXPECT_TRUE(Shown(t->TicketsDialogue));
            EXPECT_EQ(Obj(t->TicketsDialogue)->Child(0)->GetComponent<zs::Label>()->text,
                      "You will get free tickets after: 1:0:0");
            EXPECT_TRUE(t->isLowTicketStatusActive);
            // Its button leaves the ticket.
            Tap(&t->LessTicketBackButton->GetObject());
            EXPECT_FALSE(Shown(&t->GetObject()));
            EXPECT_FALSE(Shown(lobby->ScratchTicketPanel));
            EXPECT_TRUE(Shown(MenuCanvas::instance->TopLevelPanel()));
        } else {
            EXPECT_TRUE(t->isScratchAllowed);  // 10 granted, the next play started at once
            EXPECT_FALSE(Shown(t->TicketsDialogue));
            EXPECT_EQ(LotteryController::Instance().tickets, 9);
            EXPECT_EQ(t->TicketsLeftText->text, "Tickets Left: 9");
        }
    }
}

// The free batch is due but the timer grants nothing (the player state already
// holds more than 9): the ticket must not ask again and again in one call.
TEST_F(TicketTest, ADueBatchThatGrantsNothingShowsTheDialogueInsteadOfLooping) {
    Load(0);
    gm->tickets = 12;  // changed elsewhere after the lobby took its copies
    SingleLineSymbolsScratch* t = Ticket(1);
    t->DailyTicketObject->_hours = 0;
    Obj(lobby->ScratchTicketPanel)->Show();
    Obj(lobby->ScratchTicketsParentObj)->Show();
    Screen(1)->Show();  // opened directly: the lobby refuses with 0 tickets
    EXPECT_FALSE(t->isScratchAllowed);
    EXPECT_TRUE(Shown(t->TicketsDialogue));
    EXPECT_EQ(Obj(t->TicketsDialogue)->Child(0)->GetComponent<zs::Label>()->text,
              "You will get free tickets after: 0:0:0");
    Step(3);
    EXPECT_TRUE(Shown(t->TicketsDialogue));
}

TEST_F(TicketTest, SpecialTicketOfferAfterTheSecondPlay) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        float dollars;
        float savedCurrency;  // "SpecialTicketCurrency"; 0 = absent
        std::string lastOpen;
        const char* popupText;  // nullptr: no popup
    };
    auto daysAgo = [](int d) { return FormatDateTime(zs::DeviceClock::Now() - hours(24 * d)); };
    const Case cases[] = {
        {"4 dollars, 3 days ago", 4.0f, 0, daysAgo(3), "WATCH AN AD FOR TICKET"},
        {"4 dollars, 2 days ago", 4.0f, 0, daysAgo(2), nullptr},
        {"2 dollars, 2 days ago", 2.0f, 0, daysAgo(2), "WATCH AN AD FOR TICKET"},
        {"6 dollars, 4 days ago", 6.0f, 0, daysAgo(4), nullptr},
        {"6 dollars, 5 days ago", 6.0f, 0, daysAgo(5), "WATCH AN AD FOR TICKET"},
        {"never taken", 1.0f, 0, "", "TAP TO PLAY"},
        {"8 dollars", 8.0f, 0, "", nullptr},
        {"8 dollars but saved 4", 8.0f, 4.0f, daysAgo(3), "WATCH AN AD FOR TICKET"},
        {"server read failed", 1.0f, 0, "NULL", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load([&](GameManager& g) {
            g.tickets = 5;
            g.currency2 = c.dollars;
        });
        zs::Prefs::Global().SetInt(PrefKeys::TwoTicketsPlayed, 1);
        if (c.savedCurrency > 0)
            zs::Prefs::Global().SetFloat(PrefKeys::SpecialTicketCurrency, c.savedCurrency);
        else
            zs::Prefs::Global().DeleteKey(PrefKeys::SpecialTicketCurrency);
        lobby->SpecialTicketLastOpenTime = c.lastOpen;
        SingleLineSymbolsScratch* t = Open(1);
        ScratchAll(t);
        Advance(1.1);
        zs::Prefs reread(zs::Prefs::Global().Path());  // saved either way
        if (c.popupText) {
            ASSERT_TRUE(Shown(lobby->SpecialTicketPopup));
            EXPECT_EQ(
                Obj(lobby->SpecialTicketPopup)->Child(1)->Child(0)->GetComponent<zs::Label>()->text,
                c.popupText);
            EXPECT_EQ(lobby->CurrentTicketClassName, "SingleLineSymbolsScratch");
            ASSERT_EQ(lobby->CurrentActiveScratchManagersList.size(), 1u);
            EXPECT_EQ(lobby->CurrentActiveScratchManagersList[0], t->CardManager->GetHandle());
            EXPECT_EQ(reread.GetInt(PrefKeys::TwoTicketsPlayed), 0);
        } else {
            EXPECT_FALSE(Shown(lobby->SpecialTicketPopup));
            EXPECT_EQ(reread.GetInt(PrefKeys::TwoTicketsPlayed), 2);
        }
        Advance(2.0);  // the reset goes on either way
        EXPECT_TRUE(t->isScratchAllowed);
    }
}

TEST_F(TicketTest, CloseButtonLeavesWithoutRefundAndResetsTheCard) {
    Load(3);
    SingleLineSymbolsScratch* t = Open(1);
    UseCountingCard(t);
    StrokeErasing(t, 300);
    Tap(&t->BackButton->GetObject());
    EXPECT_FALSE(Shown(&t->GetObject()));
    EXPECT_FALSE(Shown(lobby->ScratchTicketPanel));
    EXPECT_TRUE(Shown(MenuCanvas::instance->TopLevelPanel()));
    EXPECT_EQ(t->CloseSound->PlayCount(), 1);
    EXPECT_EQ(LotteryController::Instance().tickets, 2);
    EXPECT_EQ(t->CardManager->Card->ErasedCells(), 0);
    EXPECT_EQ(t->EraseProgress->CurrentProgress(), 0);
    // Opening again charges the next play.
    Open(1);
    EXPECT_EQ(LotteryController::Instance().tickets, 1);
    EXPECT_TRUE(t->isScratchAllowed);
}

}  // namespace

namespace {

// Taking the special ticket while a finished play waits for its reset closes the ticket
// before the reset shows the back button again; the next opening must still offer a way out.
TEST_F(TicketTest, TicketClosedBeforeItsResetStillHasItsBackButtonWhenOpenedAgain) {
    Load(5);
    SingleLineSymbolsScratch* t = Open(1);
    ScratchAll(t);
    ASSERT_TRUE(Shown(t->ResultBox));
    EXPECT_FALSE(Shown(&t->BackButton->GetObject())) << "hidden while the result shows";
    lobby->ShowSpecialTicketPopup("TAP TO PLAY", "SingleLineSymbolsScratch");
    Tap(Obj(lobby->SpecialTicketPopup)->Child(1)->FindChild("AcceptButton"));
    ASSERT_FALSE(Shown(&t->GetObject()));
    Obj(lobby->SpecialTicket)->Hide();
    Open(1);
    EXPECT_TRUE(t->isScratchAllowed);
    EXPECT_TRUE(Shown(&t->BackButton->GetObject()));
}

}  // namespace

namespace {

// While a result shows, the last play's progress is still at its finish: a tap on the
// card must neither reach the out-of-tickets handling nor grant, charge or finish anything.
TEST_F(TicketTest, TapsWhileAResultShowsChangeNothing) {
    struct Case {
        int position;  // single-line, three of a kind, matching pair
        bool batchDue;
    };
    for (Case c : {Case{1, false}, Case{1, true}, Case{10, false}, Case{7, true}}) {
        SCOPED_TRACE("position " + std::to_string(c.position) +
                     (c.batchDue ? ", batch due" : ", batch not due"));
        Load(5);
        Open(c.position);
        PaidTicket* t = Paid(c.position);
        ASSERT_NE(t, nullptr);
        if (c.batchDue) t->DailyTicketObject->_hours = 0;  // 0:0:0 left
        ScratchAll(t);
        ASSERT_TRUE(Shown(t->ResultBox));
        LotteryController& lc = LotteryController::Instance();
        const int32_t coins = lc.Coins;
        const float dollars = lc.Dollars;
        // Taps at 0.2 s (result up), 1 s (card taken away) and 2 s (before the reset).
        for (double wait : {0.2, 0.8, 1.0}) {
            Advance(wait);
            Tap(&t->CardManager->GetObject());
            EXPECT_FALSE(Shown(t->TicketsDialogue));
            EXPECT_EQ(lc.tickets, 4);
            EXPECT_EQ(lc.Coins, coins);
            EXPECT_EQ(lc.Dollars, dollars);
        }
        Advance(1.2);  // the reset lays out the next play and charges it, once
        EXPECT_TRUE(t->isScratchAllowed);
        EXPECT_FALSE(Shown(t->ResultBox));
        EXPECT_EQ(lc.tickets, 3);
        EXPECT_EQ(gm->tickets, 3);
        EXPECT_EQ(t->EraseProgress->CurrentProgress(), 0);
    }
}

// A play charged but never touched is given back when the player leaves it, and the
// player state (what the next save sends) carries the count with it.
TEST_F(TicketTest, AnUntouchedPlayIsGivenBackWhenTheTicketIsLeft) {
    Load(11);
    SingleLineSymbolsScratch* t = Open(1);
    EXPECT_EQ(gm->tickets, 10);
    Tap(&t->BackButton->GetObject());
    EXPECT_FALSE(Shown(&t->GetObject()));
    EXPECT_EQ(LotteryController::Instance().tickets, 11);
    EXPECT_EQ(gm->tickets, 11);

    // The special-ticket offer taken after the reset charged the next play.
    zs::Prefs::Global().SetInt(PrefKeys::TwoTicketsPlayed, 1);
    lobby->SpecialTicketLastOpenTime = "";
    t = Open(1);
    EXPECT_EQ(gm->tickets, 10);
    ScratchAll(t);
    Advance(1.1);
    ASSERT_TRUE(Shown(lobby->SpecialTicketPopup));
    Advance(2.5);  // longer than the 2 s left of the reset: the next play is charged
    EXPECT_TRUE(t->isScratchAllowed);
    EXPECT_EQ(gm->tickets, 9);
    Tap(Obj(lobby->SpecialTicketPopup)->Child(1)->FindChild("AcceptButton"));
    EXPECT_FALSE(Shown(&t->GetObject()));
    EXPECT_TRUE(Shown(lobby->SpecialTicket));
    EXPECT_EQ(LotteryController::Instance().tickets, 10);
    EXPECT_EQ(gm->tickets, 10);  // the finished play cost one ticket, the untouched one none
}

}  // namespace

namespace {

// A finger that lands just above the silver and moves onto it scratches from where it
// enters, and the play hears the stroke as its own.
TEST_F(TicketTest, AStrokeStartedBesideTheCardScratchesOnceItEntersIt) {
    Load(3);
    SingleLineSymbolsScratch* t = Open(1);
    zs::Rect r = t->CardManager->ScratchSurfaceObject()->WorldRect();
    zs::ScratchCard* card = t->CardManager->Card.Get();
    w().GetInput().QueuePointerDown({r.center.x, r.Top() - 30});
    Step();
    w().GetInput().QueuePointerMove({r.center.x, r.Top() + 200});
    Step();
    EXPECT_GT(card->ErasedCells(), 0);
    EXPECT_TRUE(card->IsScratching());
    w().GetInput().QueuePointerUp({r.center.x, r.Top() + 200});
    Step();
    EXPECT_FALSE(card->IsScratching());
    EXPECT_GT(t->EraseProgress->CurrentProgress(), 0);
    // Touched: leaving now keeps the charge.
    Tap(&t->BackButton->GetObject());
    EXPECT_EQ(LotteryController::Instance().tickets, 2);
}

}  // namespace
