// The scratch lobby: premium purchases, opening tickets, prize tables, advert
// pacing, the special-ticket popup and the back key.
#include "../common/frames.h"
#include "core/pref_keys.h"
#include "lottery/lotto_machine.h"
#include "platform/render/render_offscreen.h"
#include "platform/render/render_text.h"
#include "protocol/wallet.h"
#include "scene_rig.h"
#include "scenes/art.h"
#include "text/number_text.h"

using namespace zestory;
using scratch_test::SceneRig;

namespace {

using LobbyTest = SceneRig;

// The lock is found by position, so it must stay the first child of its button.
zs::Object* Lock(zs::Object* button) {
    return button->Child(0);
}

// A locked premium ticket is sold only when it can be bought and played, and only once
// the player has said yes to its name and price.
TEST_F(LobbyTest, PremiumTicketSixIsSoldOnlyThroughItsQuestion) {
    enum Answer { kNone, kUnlock, kCancel };
    struct Case {
        int32_t coins;
        int32_t tickets;
        Answer answer;  // the question's button pressed, when it asks
        bool asks, bought;
    };
    for (const Case& c : {Case{49999, 3, kNone, false, false}, Case{50000, 3, kUnlock, true, true},
                          Case{50000, 3, kCancel, true, false}, Case{50000, 0, kNone, false, false},
                          Case{49999, 0, kNone, false, false}}) {
        SCOPED_TRACE(std::to_string(c.coins) + " coins, " + std::to_string(c.tickets) +
                     " tickets, answer " + std::to_string(c.answer));
        Load([&](GameManager& g) {
            g.currency1 = c.coins;
            g.tickets = c.tickets;
        });
        Tap(Button(6));
        EXPECT_EQ(Shown(lobby->UnlockConfirmDialogue), c.asks);
        LotteryController& lc = LotteryController::Instance();
        EXPECT_EQ(lc.Coins, c.coins);  // nothing taken before the answer
        if (c.asks) {
            EXPECT_EQ(lobby->UnlockConfirmText->text, "Unlock DIAMONDS\nfor 50 000 coins?");
            Tap(Obj(lobby->UnlockConfirmDialogue)
                    ->FindChild(c.answer == kUnlock ? "UnlockButton" : "CancelUnlockButton"));
            EXPECT_FALSE(Shown(lobby->UnlockConfirmDialogue));
        }
        EXPECT_EQ(lc.Coins, c.bought ? c.coins - 50000 : c.coins);
        EXPECT_EQ(gm->currency1, lc.Coins);
        EXPECT_EQ(Shown(Lock(Button(6))), !c.bought);
        EXPECT_EQ(gm->specialTicketsList, c.bought ? "Ticket_6;" : "");
        EXPECT_EQ(Shown(lobby->InsufficientCoinsDialogue), c.coins < 50000);
        EXPECT_EQ(Shown(lobby->LessTicketPanel), c.tickets == 0);
        EXPECT_EQ(Shown(Screen(6)), c.bought);
        EXPECT_EQ(lobby->coinsPanel->text, ThousandsText(lc.Coins));
    }
}

TEST_F(LobbyTest, EachPremiumQuestionNamesItsTicketAndPrice) {
    Load([](GameManager& g) {
        g.currency1 = 100000;
        g.tickets = 1;
    });
    for (const auto& p : MyScratcher::kPremiumTickets) {
        Tap(Button(p.index));
        EXPECT_EQ(lobby->UnlockConfirmText->text, std::string("Unlock ") +
                                                      Art::Theme(p.index).title + "\nfor " +
                                                      ThousandsText(p.price) + " coins?");
        Tap(Obj(lobby->UnlockConfirmDialogue)->FindChild("CancelUnlockButton"));
    }
    EXPECT_EQ(MyScratcher::UnlockQuestion("GOLD RUSH", 25000),
              "Unlock GOLD RUSH\nfor 25 000 coins?");
    EXPECT_EQ(LotteryController::Instance().Coins, 100000);
}

TEST_F(LobbyTest, AnUnlockedPremiumTicketOpensWithoutCharge) {
    Load([](GameManager& g) {
        g.currency1 = 100;
        g.tickets = 2;
        g.specialTicketsList = "Ticket_12;";
    });
    // The enable hid the lock of 12 only, and mirrored it in the preferences.
    EXPECT_FALSE(Shown(Lock(Button(12))));
    for (int i : {3, 6, 9}) EXPECT_TRUE(Shown(Lock(Button(i)))) << i;
    zs::Prefs reread(zs::Prefs::Global().Path());
    EXPECT_EQ(reread.GetInt(PrefKeys::Ticket12), 1);
    EXPECT_FALSE(reread.HasKey(PrefKeys::Ticket3));

    Open(12);
    EXPECT_TRUE(Shown(Screen(12)));
    EXPECT_EQ(LotteryController::Instance().Coins, 100);
    EXPECT_EQ(gm->specialTicketsList, "Ticket_12;");
}

TEST_F(LobbyTest, NoTicketsShowsThePanelAndOpensNothing) {
    Load(0);
    Tap(Button(1));
    EXPECT_TRUE(Shown(lobby->LessTicketPanel));
    EXPECT_FALSE(Shown(lobby->ScratchTicketPanel));
    EXPECT_FALSE(Shown(Screen(1)));
}

TEST_F(LobbyTest, ThePrizeTableOpensByItselfOnlyOnTheFirstOpening) {
    Load(5);
    Tap(Button(4));
    EXPECT_TRUE(Shown(PrizeTable(4)));
    EXPECT_EQ(zs::Prefs(zs::Prefs::Global().Path()).GetInt("TicketButton_4OpenedOnce"), 1);
    Tap(PrizeTable(4)->FindChild("CloseButton"));
    EXPECT_FALSE(Shown(PrizeTable(4)));
    Tap(&Ticket(4)->BackButton->GetObject());

    Tap(Button(4));  // second opening
    EXPECT_TRUE(Shown(Screen(4)));
    EXPECT_FALSE(Shown(PrizeTable(4)));
    Tap(Screen(4)->FindChild("PrizeButton"));  // still available by hand
    EXPECT_TRUE(Shown(PrizeTable(4)));
}

TEST_F(LobbyTest, OneAdvertEveryFifteenFinishedPlays) {
    Load();
    AdsScript* ads = AdsScript::instance;
    ASSERT_NE(ads, nullptr);
    for (int call = 1; call <= 14; ++call) lobby->ShowAdForTicket();
    EXPECT_TRUE(ads->requests.empty());
    EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::AdsToBeShownCount), 14);
    lobby->ShowAdForTicket();
    EXPECT_EQ(ads->requests, std::vector<std::string>{"NULL"});
    // Saved, so the pacing survives a restart.
    EXPECT_EQ(zs::Prefs(zs::Prefs::Global().Path()).GetInt(PrefKeys::AdsToBeShownCount), 0);
}

TEST_F(LobbyTest, BackKeyReturnsToTheMenuOnlyFromTheLobby) {
    Load(5);
    Open(1);
    w().GetInput().QueueBackKey();
    Step(2);
    EXPECT_EQ(loginLoads, 0);
    EXPECT_FALSE(zs::Prefs::Global().HasKey(PrefKeys::MainMenu));

    Tap(&Ticket(1)->BackButton->GetObject());
    w().GetInput().QueueBackKey();
    Step(2);
    EXPECT_EQ(loginLoads, 1);
    EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::MainMenu), 1);
}

// The lobby's own button and the side bar's HOME both return to the menu as the back
// key does.
TEST_F(LobbyTest, TheHomeButtonsReturnToTheMenuAsTheBackKeyDoes) {
    for (bool sideBar : {false, true}) {
        SCOPED_TRACE(sideBar ? "side bar" : "lobby");
        Load(5);
        Step(2);
        if (sideBar) {
            Tap(w().Find("SidebarButton"));
            Tap(w().Find("SidebarHomeButton"));
            EXPECT_EQ(w().Find("Sidebar"), nullptr);
        } else {
            Tap(w().Find("HomeButton"));
        }
        Step(3);
        EXPECT_EQ(loginLoads, 1);
        EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::MainMenu), 1);
        zs::Prefs::Global().DeleteKey(PrefKeys::MainMenu);
        loginLoads = 0;
    }
}

// HOME while the first line is being picked leaves as the back key does there: the
// numbers picked so far go with the screen.
TEST_F(LobbyTest, HomeFromThePickingScreenDropsTheLineBeingPicked) {
    Load(5);
    w().LoadSceneNow("LottoMachine");
    Step(2);
    auto* picking = w().FindComponent<PickingScreen>();
    ASSERT_NE(picking, nullptr);
    Tap(Obj(picking->NormalNumberPanel)->FindChild("7"));
    ASSERT_EQ(gm->userNumbers1[0], 7);
    Tap(w().Find("SidebarButton"));
    Tap(w().Find("SidebarHomeButton"));
    Step(3);
    EXPECT_EQ(loginLoads, 1);
    EXPECT_EQ(zs::Prefs::Global().GetInt(PrefKeys::MainMenu), 1);
    EXPECT_EQ(gm->userNumbers1, (std::array<int32_t, 6>{}));
}

TEST_F(LobbyTest, LotteryPromptIsHiddenWhenAFirstLineIsHeld) {
    // A first number of 0 stands for no line held; 7 is an example of one that is.
    for (int first : {0, 7}) {
        Load([first](GameManager& g) { g.userNumbers1[0] = first; });
        EXPECT_EQ(Shown(lobby->LottoAlertButton), first == 0) << first;
    }
}

TEST_F(LobbyTest, PopupAcceptClosesTheTicketAndOpensTheSpecialTicket) {
    for (const char* text : {"TAP TO PLAY", "WATCH AN AD FOR TICKET"}) {
        SCOPED_TRACE(text);
        Load(5);
        SingleLineSymbolsScratch* t = Open(1);
        t->CardManager->GetObject().Hide();
        lobby->CurrentActiveScratchManagersList.push_back(t->CardManager->GetHandle());
        lobby->ShowSpecialTicketPopup(text, "SingleLineSymbolsScratch");
        Tap(Obj(lobby->SpecialTicketPopup)->Child(1)->FindChild("AcceptButton"));
        EXPECT_FALSE(Shown(Screen(1)));
        EXPECT_FALSE(Shown(lobby->SpecialTicketPopup));
        EXPECT_TRUE(Shown(lobby->SpecialTicket));
        bool ad = std::string(text) == "WATCH AN AD FOR TICKET";
        EXPECT_EQ(AdsScript::instance->requests.size(), ad ? 1u : 0u);
    }
}

TEST_F(LobbyTest, PopupCancelGivesTheCardsBack) {
    Load(5);
    SingleLineSymbolsScratch* t = Open(1);
    t->CardManager->GetObject().Hide();
    lobby->CurrentActiveScratchManagersList.push_back(t->CardManager->GetHandle());
    lobby->ShowSpecialTicketPopup("TAP TO PLAY", "SingleLineSymbolsScratch");
    Tap(Obj(lobby->SpecialTicketPopup)->Child(1)->FindChild("CancelButton"));
    EXPECT_TRUE(Shown(&t->CardManager->GetObject()));
    EXPECT_TRUE(lobby->CurrentActiveScratchManagersList.empty());
    EXPECT_TRUE(Shown(Screen(1)));
    EXPECT_FALSE(Shown(lobby->SpecialTicketPopup));  // the scene's cancel wiring hides it
}

TEST_F(LobbyTest, RateButtonOpensTheStorePageAndRecordsIt) {
    Load();
    std::vector<std::string> opened;
    auto saved = MyScratcher::UrlOpener();
    MyScratcher::UrlOpener() = [&](const std::string& url) { opened.push_back(url); };
    zs::Settings::Global().Set("appPackageId", "org.example.zestory");
    Obj(lobby->RateUsPanel)->Show();
    Tap(Obj(lobby->RateUsPanel)->FindChild("RateButton"));
    MyScratcher::UrlOpener() = saved;
    EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=org.example.zestory"});
    EXPECT_EQ(zs::Prefs(zs::Prefs::Global().Path()).GetInt(PrefKeys::RateUsPanel), 1);
}

// Loading the scene again runs its builder again, which must find the existing objects: the
// manager keeps its address and each type still has one instance.
TEST_F(LobbyTest, ReloadingTheSceneKeepsOneOfEachPersistentObject) {
    Load(5);
    GameManager* first = gm;
    w().LoadSceneNow("Scratch");
    Step(2);
    EXPECT_EQ(GameManager::instance, first);
    EXPECT_EQ(w().FindComponents<GameManager>().size(), 1u);
    EXPECT_EQ(w().FindComponents<MenuCanvas>().size(), 1u);
    EXPECT_EQ(w().FindComponents<AdsScript>().size(), 1u);
    EXPECT_EQ(w().FindComponents<MyScratcher>().size(), 1u);
}

}  // namespace

namespace {

// The amount each screen marks with "$" (and would pay in dollars as its top prize):
// the top row where that row is a dollar prize, 1 where the top row is coins.
TEST_F(LobbyTest, EachScreenMarksItsDollarTopPrize) {
    Load();
    // Entry 0 belongs to position 1, so the table must follow the order of the buttons.
    const int32_t expected[12] = {1, 100, 1, 1, 100, 2, 100, 100, 5, 1, 400, 25};
    for (int position = 1; position <= 12; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        PaidTicket* t = Paid(position);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->specialAmount, expected[position - 1]);
        // The catalogue entry and the ticket actually built at this position must name the same
        // class.
        EXPECT_EQ(TicketAt(position).kind->className, t->ClassName());
    }
}

}  // namespace

namespace {

// Closing the prize table that a ticket's first opening shows is a tap on the table,
// not a stroke: the tickets-left banner stays.
TEST_F(LobbyTest, ClosingTheFirstPrizeTableKeepsTheTicketsLeftBanner) {
    Load(5);
    Tap(Button(1));
    ASSERT_TRUE(Shown(PrizeTable(1)));
    Tap(PrizeTable(1)->FindChild("CloseButton"));
    SingleLineSymbolsScratch* t = Ticket(1);
    ASSERT_FALSE(Shown(PrizeTable(1)));
    EXPECT_TRUE(Shown(t->TicketsLeftText->GetObject().Parent()));
    ScratchAll(t);  // a stroke on the card puts it away
    EXPECT_FALSE(Shown(t->TicketsLeftText->GetObject().Parent()));
}

// Every ticket says how it is won, and every amount on a card and in a prize table
// says whether it is coins or dollars.
TEST_F(LobbyTest, EveryCardHasItsRulesAndEveryAmountItsCurrency) {
    Load([](GameManager& g) {
        g.tickets = 20;
        g.currency1 = 300000;  // the premium tickets too
    });
    for (int position = 1; position <= 12; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        Open(position);
        Step();
        zs::Object* screen = Screen(position);
        zs::Object* rules = screen->FindChild("Rules");
        ASSERT_NE(rules, nullptr);
        EXPECT_FALSE(rules->GetComponent<zs::Label>()->text.empty());
        int amounts = 0;
        w().ForEachInTreeOrder([&](zs::Object& o) {
            if (o.Name() != "CurrencyIcon" || !o.ActiveInHierarchy()) return;
            // The icon stands beside the amount its parent prints: the first child, or the
            // prize beside a player's number.
            zs::Object* text = o.Parent()->FindChild("Prize");
            zs::Label* amount = (text ? text : o.Parent()->Child(0))->GetComponent<zs::Label>();
            ASSERT_NE(amount, nullptr);
            ASSERT_FALSE(amount->text.empty());
            auto* img = o.GetComponent<zs::Image>();
            bool dollars = amount->text.back() == '$';
            EXPECT_EQ(img->sprite.texture,
                      Art::Get().IconSprite(dollars ? Icon::Dollar : Icon::Coin).texture)
                << amount->text;
            EXPECT_EQ(img->color.a, 255);
            ++amounts;
        });
        EXPECT_GE(amounts, 5);  // nine boxes, seven prizes or five rows
        for (size_t i = 0; i < PrizeTable(position)->ChildCount(); ++i) {
            zs::Object* row = PrizeTable(position)->Child(i);
            if (row->Name().rfind("Row_", 0) != 0) continue;
            const std::string& text = row->GetComponent<zs::Label>()->text;
            bool coins = text.size() > 6 && text.compare(text.size() - 6, 6, " coins") == 0;
            EXPECT_TRUE(coins || text.find(": $") != std::string::npos) << text;
        }
        Tap(&Paid(position)->BackButton->GetObject());
    }
}

}  // namespace

namespace {

// A balance changed outside the scratch tickets while the lobby is up (a cash-out or a
// gift card from the side bar's redemption, which zero or lower the player state's
// dollars and then refresh the top bar) shows in the lobby's balance bar at once; a
// change of the catalogue's own that is not saved yet is kept on top of it.
TEST_F(LobbyTest, TheBalanceBarFollowsAChangeMadeOutsideTheTickets) {
    Load([](GameManager& g) {
        g.tickets = 10;
        g.currency1 = 1200;
        g.currency2 = 25;
    });
    ASSERT_NE(MenuView::instance, nullptr);
    EXPECT_EQ(lobby->dollarPanel->text, "$25");

    gm->currency2 = 0;  // the cash-out
    MenuView::instance->UpdateUserCurrency();
    Step();
    EXPECT_EQ(lobby->dollarPanel->text, "$0");
    EXPECT_EQ(lobby->coinsPanel->text, "1 200");

    LotteryController& lc = LotteryController::Instance();
    lc.AddDollars(2);     // a prize not saved yet
    gm->currency1 = 200;  // a coin gift card
    MenuView::instance->UpdateUserCurrency();
    EXPECT_EQ(lobby->dollarPanel->text, "$2");
    EXPECT_EQ(lobby->coinsPanel->text, "200");
    lc.SaveData();
    EXPECT_FLOAT_EQ(gm->currency2, 2);
    EXPECT_EQ(gm->currency1, 200);
    EXPECT_EQ(lobby->dollarPanel->text, "$2");
}

}  // namespace

namespace {

// The lobby's balance bar holds the largest balances the wallet keeps on one line each,
// drawn at no less than 60 % of their size.
TEST_F(LobbyTest, TheBalanceBarHoldsTheLargestBalancesOnOneLine) {
    Load([](GameManager& g) {
        g.tickets = 10;
        g.currency1 = zestory::protocol::kMaxCoins;
        g.currency2 = float(zestory::protocol::kMaxDollars);
    });
    zs::OffscreenCanvas canvas;
    canvas.Draw(w());
    zestory::testing::SaveFrameIfAsked(canvas, "lobby-largest-balances");
    for (zs::Label* l : {lobby->coinsPanel.Get(), lobby->dollarPanel.Get()}) {
        SCOPED_TRACE(l->text);
        EXPECT_FALSE(l->wrap);
        int tw = 0, th = 0;
        ASSERT_TRUE(zs::Fonts::Get().Measure(l->text, int(l->fontSize), l->bold, &tw, &th));
        EXPECT_GE(l->GetObject().size.x / float(tw), 0.6f) << tw;
        // And it is drawn there: its ink goes when its text does.
        zs::Rect r = l->GetObject().WorldRect();
        auto points = zestory::testing::Grid(r.Left(), r.Top(), r.Right(), r.Bottom(), 3);
        auto before = zestory::testing::Sample(canvas, w(), points);
        std::string text = l->text;
        l->text = "";
        EXPECT_GT(zestory::testing::ChangedShare(canvas, w(), before, points), 0.05);
        l->text = text;
    }
    EXPECT_EQ(lobby->coinsPanel->text, "2 147 483 647");
}

}  // namespace
