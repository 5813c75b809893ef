// The three-of-a-kind (Ticket02) and matching-pair (Ticket03) tickets: layouts
// over many seeds, and finished plays through real strokes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ticket_world.h"

using namespace tickets_test;
using zestory::LotteryController;
using zestory::Ticket02;
using zestory::Ticket03;

namespace {

std::map<std::string, int> Tally(Ticket02* t) {
    std::map<std::string, int> n;
    for (int j = 0; j < 9; ++j) ++n[t->AmountLabel(j)->text];
    return n;
}

// Real catalogue table 2 (nine distinct amounts, 1 in 3 wins): a loss shows no
// amount three times; a win shows the drawn amount exactly three times and every
// other amount at most twice.
TEST(Ticket02Layout, ThreeOfTheWonAmountAndNoOtherTriple) {
    TicketWorld tw({.tickets = 1});
    tw.Open(kThreeOfAKind);
    auto* t = tw.Ticket<Ticket02>(kThreeOfAKind);
    int wins = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        zs::Random::Seed(seed);
        t->InitSymbols();
        auto tally = Tally(t);
        std::string won = t->drawnRow >= 0 ? std::to_string(t->payouts[size_t(t->drawnRow)].amount)
                                           : std::string();
        wins += !won.empty();
        for (auto& [text, n] : tally) {
            ASSERT_NE(text, "0");
            if (text == won)
                ASSERT_EQ(n, 3);
            else
                ASSERT_LE(n, 2) << text;
        }
        if (!won.empty()) {
            ASSERT_EQ(t->InstancesOfSymbol(t->amountWon), 3);
        }
    }
    EXPECT_GT(wins, 60);
}

std::vector<int> PairRows(Ticket03* t) {
    std::vector<int> rows;
    for (int r = 0; r < 5; ++r)
        if (t->SymbolImage(r, 0)->sprite.name == t->SymbolImage(r, 1)->sprite.name)
            rows.push_back(r);
    return rows;
}

// Real catalogue table 3: at most one pair (the winning row, showing the drawn
// amount), two different symbols on every other row, five different prizes.
TEST(Ticket03Layout, AtMostOnePairAndFiveDifferentPrizes) {
    TicketWorld tw({.tickets = 1});
    tw.Open(kMatchingPair);
    auto* t = tw.Ticket<Ticket03>(kMatchingPair);
    int wins = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        zs::Random::Seed(seed);
        t->amountWon = 0;
        t->InitSymbols();
        std::set<std::string> prizes;
        for (int r = 0; r < 5; ++r) prizes.insert(t->PrizeLabel(r)->text);
        ASSERT_EQ(prizes.size(), 5u);
        std::vector<int> pairs = PairRows(t);
        if (t->drawnRow < 0) {
            ASSERT_TRUE(pairs.empty());
            continue;
        }
        ++wins;
        int32_t won = t->payouts[size_t(t->drawnRow)].amount;
        ASSERT_EQ(pairs.size(), 1u);
        for (int r = 0; r < 5; ++r)
            ASSERT_EQ(t->PrizeLabel(r)->text == std::to_string(won), r == pairs[0]);
    }
    EXPECT_GT(wins, 40);
}

// One finished play per case: the table decides the outcome; `special` is the
// screen's specialAmount.
struct FinishCase {
    const char* name;
    std::vector<Payout> table;
    int32_t special;
    const char* result;
    const char* boxText;  // the winning amount as its boxes show it
    int32_t coinsGained;
    float dollarsGained;
};

// The table's last row is the one drawn.
std::vector<Payout> TopRowWins(int32_t amount) {
    std::vector<Payout> t = SureLoss(kDecoys);
    t.push_back({1, amount});
    return t;
}

const FinishCase kFinishCases[] = {
    {"CoinWin", SureWin(200, kDecoys), 1, "200 Coins", "200", 200, 0},
    {"Loss", SureLoss(kDecoys), 1, "Try again", "", 0, 0},
    // The table's last row at the special amount pays dollars.
    {"TopRowInDollars", TopRowWins(5), 5, "5 Dollar", "5$", 0, 5},
    {"TopRowNotSpecialInCoins", TopRowWins(15000), 5, "15000 Coins", "15000", 15000, 0},
    // The special amount on any other row is shown with "$" but paid in coins.
    {"DollarSignButCoins", SureWin(5, kDecoys), 5, "5 Coin", "5$", 5, 0},
};

class MatchFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(MatchFinish, Ticket02) {
    const FinishCase& c = GetParam();
    TicketWorld tw({.tickets = 2, .coins = 1000, .dollars = 1.0f});
    tw.SetTable(kThreeOfAKind, c.table);
    auto* t = tw.Ticket<Ticket02>(kThreeOfAKind);
    t->specialAmount = c.special;
    tw.Open(kThreeOfAKind);
    tw.Stroke(t->CardManager.Get());
    ASSERT_TRUE(tw.Shown(t->ResultBox));
    EXPECT_EQ(tw.ChildText(t->ResultBox), c.result);
    EXPECT_EQ(LotteryController::Instance().Coins, 1000 + c.coinsGained);
    EXPECT_FLOAT_EQ(LotteryController::Instance().Dollars, 1.0f + c.dollarsGained);
    EXPECT_FLOAT_EQ(tw.gm->currency2, 1.0f + c.dollarsGained);
    int lit = 0;
    for (int j = 0; j < 9; ++j)
        if (t->MatchMarker(j)->ActiveSelf()) {
            ++lit;
            EXPECT_EQ(t->AmountLabel(j)->text, c.boxText) << "box " << j;
        }
    EXPECT_EQ(lit, *c.boxText ? 3 : 0);

    tw.Advance(3.1);  // reset and the next play: markers off, a fresh layout
    for (int j = 0; j < 9; ++j) EXPECT_FALSE(t->MatchMarker(j)->ActiveSelf());
    EXPECT_TRUE(t->isScratchAllowed);
    EXPECT_EQ(LotteryController::Instance().tickets, 0);
}

TEST_P(MatchFinish, Ticket03) {
    const FinishCase& c = GetParam();
    TicketWorld tw({.tickets = 2, .coins = 1000, .dollars = 1.0f});
    tw.SetTable(kMatchingPair, c.table);
    auto* t = tw.Ticket<Ticket03>(kMatchingPair);
    t->specialAmount = c.special;
    tw.Open(kMatchingPair);
    tw.Stroke(t->CardManager.Get());
    ASSERT_TRUE(tw.Shown(t->ResultBox));
    EXPECT_EQ(tw.ChildText(t->ResultBox), c.result);
    EXPECT_EQ(LotteryController::Instance().Coins, 1000 + c.coinsGained);
    EXPECT_FLOAT_EQ(LotteryController::Instance().Dollars, 1.0f + c.dollarsGained);
    std::vector<int> pairs = PairRows(t);
    EXPECT_EQ(pairs.size(), *c.boxText ? 1u : 0u);
    for (int r = 0; r < 5; ++r) {
        bool winning = !pairs.empty() && r == pairs[0];
        EXPECT_EQ(t->MatchMarker(r)->ActiveSelf(), winning) << "row " << r;
        if (winning) {
            EXPECT_EQ(t->PrizeLabel(r)->text, c.boxText);
        }
    }

    tw.Advance(3.1);
    for (int r = 0; r < 5; ++r) EXPECT_FALSE(t->MatchMarker(r)->ActiveSelf());
    EXPECT_TRUE(t->isScratchAllowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchFinish, ::testing::ValuesIn(kFinishCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lifting the finger below the threshold neither finishes nor credits, and
// the reminder follows three seconds later.
TEST(MatchPlay, ShortStrokeRemindsAndDoesNotFinish) {
    TicketWorld tw({.tickets = 1});
    tw.Open(kMatchingPair);
    auto* t = tw.Ticket<Ticket03>(kMatchingPair);
    tw.Stroke(t->CardManager.Get(), 0.4f);
    EXPECT_LT(t->EraseProgress->CurrentProgress(), 0.745f);
    EXPECT_FALSE(tw.Shown(t->ResultBox));
    EXPECT_TRUE(t->isScratchAllowed);
    tw.Advance(3.1);
    EXPECT_TRUE(tw.Shown(t->ScratchReminderImage));
    tw.Stroke(t->CardManager.Get());
    EXPECT_FALSE(tw.Shown(t->ScratchReminderImage));
    EXPECT_TRUE(tw.Shown(t->ResultBox));
}

// The offer raised after a match ticket's play names its class; taking it with
// "WATCH AN AD FOR TICKET" asks for an advert and closes this screen.
TEST(MatchPlay, OfferAfterThreeDaysAsksForAnAdvert) {
    std::string threeDaysAgo = zestory::FormatDateTime(PinnedNow() - 72h);
    TicketWorld tw({.tickets = 2, .dollars = 4.0f, .lastOpenReply = threeDaysAgo});
    ASSERT_EQ(tw.lobby->SpecialTicketLastOpenTime, threeDaysAgo);
    zs::Prefs::Global().SetInt("2TicketsPlayed", 1);
    tw.Open(kThreeOfAKind);
    auto* t = tw.Ticket<Ticket02>(kThreeOfAKind);
    tw.Stroke(t->CardManager.Get());
    tw.Advance(1.1);
    ASSERT_TRUE(tw.Shown(tw.lobby->SpecialTicketPopup));
    EXPECT_EQ(tw.PopupText(), "WATCH AN AD FOR TICKET");
    EXPECT_EQ(tw.lobby->CurrentTicketClassName, "Ticket02");
    EXPECT_FALSE(t->CardManager->GetObject().ActiveSelf());

    tw.lobby->OnClickShowSpecialTicket();
    EXPECT_EQ(zestory::AdsScript::instance->requests, std::vector<std::string>{"NULL"});
    EXPECT_FALSE(tw.Screen(kThreeOfAKind)->ActiveSelf());
    EXPECT_TRUE(tw.special->GetObject().ActiveInHierarchy());
}

}  // namespace
