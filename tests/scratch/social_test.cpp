// The social tickets offline: their payout tables as the catalogue's draw reads them,
// the prize texts, the layouts over many seeds, the finish and the reminder, and a
// whole visit from the page button to the ticket gone for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "social_rig.h"
#include "text/rounded_percentage.h"

namespace {

using social_test::SocialRig;
using zestory::FbTicket;
using zestory::IgTicket;
using zestory::LotteryController;
using zestory::SocialPrize;

TEST(SocialTables, TheCatalogueDrawReadsEachTicketsOwnRows) {
    // Row k is drawn for draws up to its threshold (2,000,000 / odds) and above the
    // next row's; the two tables differ in their third row only.
    struct Case {
        int32_t draw, fb, ig;
    } cases[] = {
        {1, 4, 4},      {4, 4, 4},       {5, 3, 3},         {54, 3, 3},        {55, 2, 2},
        {83, 2, 2},     {84, 1, 2},      {833, 1, 2},       {834, 1, 1},       {400000, 1, 1},
        {400001, 0, 0}, {1000000, 0, 0}, {1000001, -1, -1}, {2000000, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LotteryController::PayoutIndexForDraw(FbTicket::Table(), c.draw), c.fb) << c.draw;
        EXPECT_EQ(LotteryController::PayoutIndexForDraw(IgTicket::Table(), c.draw), c.ig) << c.draw;
    }
    std::vector<int32_t> prizes;
    for (const auto& row : FbTicket::Table()) prizes.push_back(row.amount);
    EXPECT_EQ(prizes, (std::vector<int32_t>{500, 1, 2, 5, 10}));
}

TEST(SocialTables, PrizeTextsResultsAndCredits) {
    struct Case {
        int32_t code;
        const char* text;
        const char* result;
        float dollars;
    } cases[] = {{500, "0.5$", "0.5 Dollars", 0.5f},
                 {1, "1$", "1 Dollar", 1},
                 {2, "2$", "2 Dollar", 2},
                 {5, "5$", "5 Dollar", 5},
                 {10, "10$", "10 Dollars", 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(SocialPrize::Text(c.code), c.text);
        EXPECT_EQ(SocialPrize::ResultText(c.code), c.result);
        EXPECT_EQ(SocialPrize::Dollars(c.code), c.dollars);
        EXPECT_EQ(SocialPrize::Parse(c.text), c.code);
    }
    // A text that is no prize reads as nothing won, never a crash.
    for (const char* bad : {"", "$", "abc$", "99999999999$"}) EXPECT_EQ(SocialPrize::Parse(bad), 0);
}

// ---------------------------------------------------------------- layouts

TEST_F(SocialRig, FacebookLayoutsShareExactlyTheWinningNumberWithItsPrize) {
    StartOffline();
    FbTicket* fb = Fb();
    fb->payouts = FbTicket::Table();
    for (int32_t d = -1; d < 5; ++d)
        for (int seed = 0; seed < 200; ++seed) {
            SCOPED_TRACE(testing::Message() << "row " << d << " seed " << seed);
            zs::Random::Seed(uint64_t(seed));
            fb->LayOut(d);
            std::set<int32_t> dealers, players;
            for (int i = 0; i < FbTicket::kDealers; ++i)
                dealers.insert(std::stoi(fb->DealerLabel(i)->text));
            int matches = 0, wonPrizeShown = 0;
            for (int j = 0; j < FbTicket::kPlayers; ++j) {
                int32_t n = std::stoi(fb->PlayerNumberLabel(j)->text);
                players.insert(n);
                ASSERT_TRUE(n >= 1 && n <= 49);
                int32_t prize = SocialPrize::Parse(fb->PlayerPrizeLabel(j)->text);
                wonPrizeShown += d >= 0 && prize == fb->amountWon;
                if (dealers.count(n)) {
                    ++matches;
                    EXPECT_EQ(prize, FbTicket::Table()[size_t(d)].amount);
                }
            }
            ASSERT_EQ(dealers.size(), 3u);
            ASSERT_EQ(players.size(), 7u);
            EXPECT_EQ(matches, d >= 0 ? 1 : 0);
            EXPECT_EQ(wonPrizeShown, d >= 0 ? 1 : 0);  // no decoy shows the won prize
        }
}

TEST_F(SocialRig, InstagramLayoutsShowOnlyTheWonPrizeThreeTimes) {
    StartOffline();
    IgTicket* ig = Ig();
    ig->payouts = IgTicket::Table();
    for (int32_t d = -1; d < 5; ++d)
        for (int seed = 0; seed < 200; ++seed) {
            SCOPED_TRACE(testing::Message() << "row " << d << " seed " << seed);
            zs::Random::Seed(uint64_t(seed));
            ig->LayOut(d);
            for (int32_t code : {500, 1, 2, 5, 10}) {
                int shown = 0;
                for (int j = 0; j < 9; ++j)
                    shown += ig->PrizeLabel(j)->text == SocialPrize::Text(code);
                bool won = d >= 0 && code == IgTicket::Table()[size_t(d)].amount;
                if (won) {
                    EXPECT_EQ(shown, 3) << code;
                } else {
                    EXPECT_LE(shown, 2) << code;
                }
            }
        }
}

// ---------------------------------------------------------------- a visit and a play

TEST_F(SocialRig, AVisitUnlocksTheTicketOverTheMenuItPaysAndIsGoneForGood) {
    StartOffline(1.0f);
    zestory::UIHandler* lobby = Lobby();
    ASSERT_TRUE(Shown(lobby->FbTicketButton));
    Visit(lobby->FbTicketButton);
    ASSERT_EQ(zs::UrlOpener::Opened().size(), 2u);  // the app link, then the web page
    EXPECT_EQ(zs::UrlOpener::Opened()[0], zestory::SocialLinks::FacebookApp());
    FbTicket* fb = Fb();
    ASSERT_TRUE(Shown(fb->GetObject().GetHandle()));
    EXPECT_TRUE(fb->isScratchAllowed);
    EXPECT_FALSE(zestory::MenuTopLevelPanel()->ActiveSelf());
    EXPECT_EQ(gm->specialTicketsList, "Ticket_FB;");

    fb->LayOut(4);  // the ten dollars
    Scratch(fb->UpperScratchSystemObj->CardManager.Get());
    EXPECT_EQ(fb->ResultText(), "");  // one area is not the ticket
    Scratch(fb->LowerScratchSystemObj->CardManager.Get());
    EXPECT_EQ(fb->ResultText(), "10 Dollars");
    EXPECT_FALSE(fb->isScratchAllowed);
    EXPECT_FLOAT_EQ(gm->currency2, 11.0f);
    int markers = 0;
    for (int i = 0; i < FbTicket::kDealers; ++i) markers += fb->DealerMarker(i)->ActiveSelf();
    for (int j = 0; j < FbTicket::kPlayers; ++j) markers += fb->PlayerMarker(j)->ActiveSelf();
    EXPECT_EQ(markers, 2);

    w().Advance(3.1);
    EXPECT_FALSE(Shown(fb->GetObject().GetHandle()));
    EXPECT_FALSE(fb->GetObject().Parent()->ActiveSelf());
    EXPECT_TRUE(zestory::MenuTopLevelPanel()->ActiveSelf());
    EXPECT_FALSE(Shown(lobby->FbTicketButton));
    // Nothing brings it back: another focus change, another lobby.
    w().SetFocused(false);
    w().SetFocused(true);
    Step(2);
    EXPECT_FALSE(Shown(fb->GetObject().GetHandle()));
    EXPECT_FLOAT_EQ(gm->currency2, 11.0f);
    zs::Prefs::Global().SetInt(zestory::PrefKeys::MainMenu, 1);
    w().LoadSceneNow("Login");
    Step(2);
    EXPECT_FALSE(Shown(Lobby()->FbTicketButton));
    EXPECT_TRUE(Shown(Lobby()->IgTicketButton));
    EXPECT_EQ(w().Get(Lobby()->IgTicketButton)->position.x, 0);  // the one left, centred

    // The Instagram ticket, lost.
    Visit(Lobby()->IgTicketButton);
    IgTicket* ig = Ig();
    ASSERT_TRUE(ig->isScratchAllowed);
    ig->LayOut(-1);
    Scratch(ig->CardManager.Get());
    EXPECT_EQ(ig->ResultText(), "Try again");
    EXPECT_FALSE(zestory::CardOverlay(ig->CardManager.Get())->ActiveSelf());
    EXPECT_FLOAT_EQ(gm->currency2, 11.0f);
    w().Advance(3.1);
    EXPECT_FALSE(Shown(ig->GetObject().GetHandle()));
    EXPECT_EQ(gm->specialTicketsList, "Ticket_FB;Ticket_IG;");
    EXPECT_FALSE(w().Find("SocialTitle"));  // no page left to visit: no invitation either
}

TEST_F(SocialRig, InstagramFinishesAtARoundedSeventyAndRemindsAfterAShortStroke) {
    StartOffline();
    Visit(Lobby()->IgTicketButton);
    IgTicket* ig = Ig();
    ig->LayOut(0);
    ig->OnEraseProgress(0.685f);  // 68.5 rounds to 68
    EXPECT_FALSE(ig->isScratchingCompleted);

    Scratch(ig->CardManager.Get(), 0.2f);  // a short stroke: the reminder comes 3 s later
    EXPECT_LT(zestory::RoundedPercentage(ig->EraseProgress->CurrentProgress()), 70);
    zs::Handle reminder = ig->ScratchReminderImage;
    w().Advance(2.9);
    EXPECT_FALSE(Shown(reminder));
    w().Advance(0.2);
    EXPECT_TRUE(Shown(reminder));
    ig->OnClickDownMe();  // a new stroke puts it away
    EXPECT_FALSE(Shown(reminder));

    ig->OnEraseProgress(0.695f);  // 69.5 rounds to 70: complete, shown when the finger lifts
    EXPECT_TRUE(ig->isScratchingCompleted);
    EXPECT_EQ(ig->ResultText(), "");
    ig->OnClickUpMe();
    EXPECT_EQ(ig->ResultText(), "0.5 Dollars");
    EXPECT_FLOAT_EQ(gm->currency2, 1.5f);
    ig->OnClickUpMe();  // the result came once: nothing more is paid
    EXPECT_FLOAT_EQ(gm->currency2, 1.5f);
}

}  // namespace

namespace social_test {
namespace {

// A stroke begun just beside the silver (above, below or to the side of it) scratches
// from where it enters, on every ticket as on the paid ones.
TEST_F(SocialRig, AStrokeBegunBesideTheSilverScratchesOnEveryTicket) {
    enum Which { Tutorial, FbDealer, FbPlayer, Instagram };
    struct Case {
        const char* what;
        Which which;
        zs::Vec2 from;  // the press, as a share of the card's size from its centre
    } cases[] = {
        {"tutorial, from above", Tutorial, {0, -0.55f}},
        {"tutorial, from the left", Tutorial, {-0.53f, 0}},
        {"Facebook dealer row, from above", FbDealer, {0, -0.6f}},
        {"Facebook dealer row, from below", FbDealer, {0, 0.6f}},
        {"Facebook dealer row, from the left", FbDealer, {-0.52f, 0}},
        {"Facebook dealer row, from far left", FbDealer, {-0.555f, 0}},
        {"Facebook dealer row, from the right", FbDealer, {0.52f, 0}},
        {"Facebook dealer row, from the numbers' silver", FbDealer, {0, 1.2f}},  // on another card
        {"Facebook dealer row, from the caption", FbDealer, {0.3f, -0.75f}},
        {"Facebook numbers, from above", FbPlayer, {0, -0.55f}},
        {"Instagram, from above", Instagram, {0, -0.55f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zs::ScratchCardManager* manager = nullptr;
        if (c.which == Tutorial) {
            NewProcess();
            gm->userName = "player-1";
            gm->isTutorialPlayed = false;
            zestory::MenuCanvas::instance->hasCheckedGameVersion = true;
            zs::Prefs::Global().SetInt(zestory::PrefKeys::MainMenu, 1);
            w().LoadSceneNow("Login");
            Step(2);
            auto* t = w().FindComponent<zestory::TutorialTicket>();
            ASSERT_TRUE(t && t->GetObject().ActiveInHierarchy() && t->isScratchAllowed);
            manager = t->CardManager.Get();
        } else {
            StartOffline();
            Visit(c.which == Instagram ? Lobby()->IgTicketButton : Lobby()->FbTicketButton);
            if (c.which == Instagram)
                manager = Ig()->CardManager.Get();
            else
                manager = (c.which == FbDealer ? Fb()->UpperScratchSystemObj
                                               : Fb()->LowerScratchSystemObj)
                              ->CardManager.Get();
        }
        ASSERT_NE(manager, nullptr);
        zs::ScratchCard* card = manager->Card.Get();
        zs::Rect r = zestory::CardOverlay(manager)->WorldRect();
        zs::Vec2 start{r.center.x + c.from.x * r.size.x, r.center.y + c.from.y * r.size.y};
        ASSERT_FALSE(r.Contains(start));
        zs::Input& in = w().GetInput();
        in.QueuePointerDown(start);
        Step();
        in.QueuePointerMove(r.center);
        Step();
        EXPECT_GT(card->ErasedCells(), 0);
        in.QueuePointerUp(r.center);
        Step();
        EXPECT_GT(manager->Progress->CurrentProgress(), 0);
    }
}

}  // namespace
}  // namespace social_test
