// The ticket catalogue: its tables, the weighted draw, and the save of its copies.
#include "catalogue/lottery_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "../core/core_rig.h"
#include "accounts/menu_canvas.h"
#include "core/game_manager.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"
#include "scratch/my_scratcher.h"

using namespace zestory;

namespace {

using LotteryControllerTest = core_test::CleanState;

// The twelve payout tables row by row, odds->amount, as the catalogue must hold them.
struct TableCase {
    // Counted from 1, so the table sits at index position - 1 in ticketInfo.
    int position;
    // Row order matters as well as content, because a draw is answered with a row index.
    std::vector<Payout> rows;
};
// Within each table the odds rise from row to row, so the thresholds fall. The draw relies on
// this: each later row takes the low end of the range covered by the row before it.
const TableCase kTables[] = {
    {1,
     {{5, 40},
      {8, 80},
      {17, 160},
      {31, 320},
      {43, 400},
      {83, 800},
      {417, 1600},
      {2400, 3200},
      {3200, 7500},
      {370000, 15000}}},
    {2,
     {{3, 20},
      {6, 25},
      {10, 50},
      {31, 150},
      {43, 200},
      {83, 500},
      {417, 1000},
      {2400, 4000},
      {4200000, 100}}},
    {3,
     {{5, 80},
      {7, 160},
      {17, 320},
      {31, 640},
      {43, 800},
      {83, 1600},
      {417, 3200},
      {1500, 6400},
      {3000, 15000},
      {4200000, 1}}},
    {4,
     {{5, 80},
      {7, 160},
      {17, 320},
      {31, 640},
      {43, 800},
      {83, 1600},
      {417, 3200},
      {1500, 6400},
      {3000, 15000},
      {370000, 30000}}},
    {5,
     {{3, 20},
      {6, 40},
      {10, 50},
      {31, 150},
      {43, 200},
      {83, 400},
      {417, 1000},
      {1500, 8000},
      {4200000, 100}}},
    {6,
     {{5, 80},
      {7, 160},
      {17, 320},
      {31, 640},
      {43, 800},
      {83, 1600},
      {417, 3200},
      {1500, 6400},
      {3000, 15000},
      {4200000, 2}}},
    {7, {{3, 20}, {6, 40}, {10, 50}, {31, 150}, {43, 200}, {83, 400}, {417, 1000}, {4200000, 100}}},
    {8,
     {{3, 20},
      {6, 25},
      {10, 50},
      {31, 150},
      {43, 200},
      {83, 500},
      {417, 1000},
      {1500, 4000},
      {4200000, 100}}},
    {9,
     {{2, 80},
      {5, 160},
      {17, 320},
      {31, 640},
      {43, 800},
      {83, 1600},
      {417, 3200},
      {1500, 6400},
      {3000, 15000},
      {4200000, 5}}},
    {10,
     {{5, 80},
      {7, 160},
      {17, 320},
      {31, 640},
      {43, 800},
      {83, 1600},
      {417, 3200},
      {1500, 6400},
      {3000, 15000},
      {370000, 30000}}},
    {11,
     {{5, 40},
      {8, 80},
      {17, 160},
      {31, 320},
      {43, 450},
      {83, 800},
      {417, 1600},
      {1500, 3200},
      {3000, 7500},
      {4200000, 400}}},
    {12,
     {{5, 80},
      {7, 160},
      {17, 320},
      {31, 640},
      {43, 800},
      {83, 1600},
      {417, 3200},
      {1500, 6400},
      {3000, 15000},
      {4200000, 25}}},
};

TEST_F(LotteryControllerTest, CatalogueHoldsEveryRowOfTheTwelveTables) {
    LotteryController& lc = LotteryController::Instance();
    // Stops here on a wrong count, since the loop below indexes ticketInfo by position without a
    // bounds check.
    ASSERT_EQ(lc.ticketInfo.size(), std::size(kTables));
    for (const TableCase& c : kTables) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        const TicketInfo& t = lc.ticketInfo[size_t(c.position - 1)];
        // Fatal for the same reason: the rows are compared by index up to the expected length.
        ASSERT_EQ(t.payouts.size(), c.rows.size());
        for (size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(t.payouts[r], c.rows[r]) << "row " << r;
        EXPECT_EQ(t.cost, 1);
        EXPECT_EQ(t.currency.type, CurrencyType::Hard);
        EXPECT_EQ(t.currency.singular, "coin");
        EXPECT_EQ(t.currency.plural, "coins");
    }
    EXPECT_EQ(lc.volume, 1);
}

// A threshold is the number of draws, out of 2000000, that reach a row with the given odds. The
// catalogue computes it in single precision, so every odds value in use is checked against exact
// integer division, in case rounding moves one by a step.
TEST_F(LotteryControllerTest, SinglePrecisionThresholdEqualsIntegerDivisionForEveryTableOdds) {
    LotteryController& lc = LotteryController::Instance();
    for (const TicketInfo& t : lc.ticketInfo)
        for (const Payout& p : t.payouts)
            EXPECT_EQ(LotteryController::Threshold(p.odds), 2000000 / p.odds) << p.odds;
    // The fraction is cut off, not rounded: 2000000 / 3 is 666666.67 and gives 666666.
    EXPECT_EQ(LotteryController::Threshold(3), 666666);
    EXPECT_EQ(LotteryController::Threshold(417), 4796);
    EXPECT_EQ(LotteryController::Threshold(370000), 5);
    // Odds above 2000000 give 0, and as draws start at 1 such a row can never be won.
    EXPECT_EQ(LotteryController::Threshold(4200000), 0);
    EXPECT_EQ(LotteryController::Threshold(1), 2000000);
    EXPECT_LT(LotteryController::Threshold(0), 1);  // never drawn, and no division by zero
    EXPECT_LT(LotteryController::Threshold(-5), 1);
}

// A row is reached when the draw is at or below its threshold, and the last row reached wins. The
// cases sit on both sides of the thresholds, where an off-by-one would show.
TEST_F(LotteryControllerTest, DrawPicksTheLastRowWhoseThresholdReachesIt) {
    const auto& tables = LotteryController::Instance().ticketInfo;
    struct Case {
        size_t entry;
        int32_t draw;
        int32_t row;
    };
    // The entry counts from 0, so entry 0 is position 1. Its odds 5 and 8 give thresholds 400000
    // and 250000: draw 250000 reaches both rows and the later one, row 1, wins, while 250001
    // reaches only row 0 and 400001 reaches none. Its last row has threshold 5, so draw 5 takes
    // row 9 and draw 6 falls back to row 8.
    for (const Case& c :
         {Case{0, 400000, 0}, Case{0, 400001, -1}, Case{0, 250000, 1}, Case{0, 250001, 0},
          Case{0, 1, 9}, Case{0, 5, 9}, Case{0, 6, 8}, Case{0, 2000000, -1},
          // a 4200000 row has threshold 0: skipped, the row before it wins
          Case{1, 1, 7}, Case{1, 666666, 0}, Case{1, 666667, -1}, Case{8, 1000000, 0},
          Case{8, 1000001, -1}}) {
        EXPECT_EQ(LotteryController::PayoutIndexForDraw(tables[c.entry].payouts, c.draw), c.row)
            << "entry " << c.entry + 1 << " draw " << c.draw;
    }
    // An empty table is a plain loss for both functions, not an error.
    EXPECT_EQ(LotteryController::PayoutIndexForDraw({}, 1), -1);
    EXPECT_EQ(LotteryController::GetPayoutIndex({}), -1);
    // Zero and negative odds stay out of reach even for 1, the lowest draw.
    EXPECT_EQ(LotteryController::PayoutIndexForDraw({{0, 5}, {-3, 6}}, 1), -1);
}

// Draw frequencies against the exact chances: a chi-square test with a fixed seed.
// Rows too rare to expect 10 hits are pooled into one bin; the bound is far above
// the 99.9 % quantile, so only a real fault (a wrong threshold, an off-by-one in
// the range) fails it.
TEST_F(LotteryControllerTest, DrawFrequenciesMatchTheExactChances) {
    const int kDraws = 100000;
    for (size_t entry : {0u, 1u, 8u, 10u}) {
        // A fixed seed for each table makes the run repeatable, so a failure comes back every
        // time.
        zs::Random::Seed(99 + entry);
        const auto& payouts = LotteryController::Instance().ticketInfo[entry].payouts;
        std::map<int32_t, int> hits;
        // Losing draws are counted too, under key -1.
        for (int i = 0; i < kDraws; ++i) ++hits[LotteryController::GetPayoutIndex(payouts)];

        // Exact chance per outcome from the thresholds.
        std::map<int32_t, double> chance;
        double prizes = 0;
        for (size_t k = 0; k < payouts.size(); ++k) {
            // Row k wins the draws above the next row's threshold up to its own. In position 1,
            // row 0 has 400000 - 250000 = 150000 draws, a chance of 0.075. After the last row
            // nothing is taken away.
            int32_t next =
                k + 1 < payouts.size() ? LotteryController::Threshold(payouts[k + 1].odds) : 0;
            double p = (LotteryController::Threshold(payouts[k].odds) - std::max(next, 0)) / 2e6;
            // Rows that cannot be won get no entry, so drawing one is caught by the lookup in
            // chance below.
            if (p > 0) chance[int32_t(k)] = p;
            prizes += std::max(p, 0.0);
        }
        // The row chances add up to the first threshold over 2000000: position 1 wins 0.2 of the
        // time and loses 0.8.
        chance[-1] = 1 - prizes;

        double chi2 = 0, pooledExpected = 0, pooledSeen = 0;
        int bins = 0;
        for (auto [row, p] : chance) {
            double expected = p * kDraws;
            // At 100000 draws, 10 expected hits means a chance of 0.0001, or 200 draws of the
            // range. The last row of position 1 has only 5, so 0.25 hits are expected.
            if (expected < 10) {
                pooledExpected += expected;
                pooledSeen += hits[row];
                continue;
            }
            chi2 += std::pow(hits[row] - expected, 2) / expected;
            ++bins;
        }
        // Positions 2, 9 and 11 have no row rare enough to pool, and without this check they would
        // divide zero by zero.
        if (pooledExpected > 0) {
            chi2 += std::pow(pooledSeen - pooledExpected, 2) / pooledExpected;
            ++bins;
        }
        for (auto [row, n] : hits) EXPECT_TRUE(chance.count(row)) << "row " << row << " drawn";
        // Position 1 fills 11 bins, ten outcomes and the pooled one, so its bound is 63.
        EXPECT_LT(chi2, 3.0 * bins + 30) << "entry " << entry + 1 << " bins " << bins;
        // The tolerance is more than six standard deviations of the losing share at this number of
        // draws.
        EXPECT_NEAR(hits[-1] / double(kDraws), chance[-1], 0.01) << "entry " << entry + 1;
    }
}

// Supplies the player state and the menu that a save writes to, but no lobby, so a test that needs
// one adds it. The catalogue is not created here: it copies the balances when it is created, so
// each test sets them first and then calls Instance().
class CatalogueSaveTest : public core_test::CleanState {
  protected:
    void SetUp() override {
        CleanState::SetUp();
        gm = world.Create("GameManager")->AddComponent<GameManager>();
        zs::Object* menuObj = world.Create("MenuCanvas");
        menu = menuObj->AddComponent<MenuCanvas>();
        menu->CoinsCurrency = world.Create("Coins", menuObj)->AddComponent<zs::Label>();
        menu->DollarCurrency = world.Create("Dollars", menuObj)->AddComponent<zs::Label>();
    }
    zs::World world;
    GameManager* gm = nullptr;
    MenuCanvas* menu = nullptr;
};

// The copies are a snapshot: a later change to the player state does not show in them until
// InitFunc builds a new instance.
TEST_F(CatalogueSaveTest, CopiesComeFromThePlayerStateAndInitFuncTakesFreshOnes) {
    gm->currency1 = 100;
    gm->currency2 = 1.5f;
    gm->tickets = 3;
    LotteryController& first = LotteryController::Instance();
    EXPECT_EQ(first.Coins, 100);
    EXPECT_EQ(first.Dollars, 1.5f);
    EXPECT_EQ(first.tickets, 3);
    gm->currency2 = 9.25f;  // e.g. a redemption or a lottery prize elsewhere
    EXPECT_EQ(LotteryController::Instance().Dollars, 1.5f);
    first.InitFunc();  // called on the old instance: replaces it
    // Read through Instance() again, because the reference taken earlier belongs to the instance
    // that was replaced.
    EXPECT_EQ(LotteryController::Instance().Dollars, 9.25f);
    EXPECT_EQ(LotteryController::Instance().ticketInfo.size(), 12u);
}

TEST_F(CatalogueSaveTest, SaveWithoutLobbyUpdatesPlayerStateAndMenuAndLogsTheMissingLobby) {
    gm->tickets = 3;
    gm->currency1 = 50;
    gm->currency2 = 0.5f;
    LotteryController& lc = LotteryController::Instance();
    zs::LogCapture log;
    // AddTickets saves by itself: the player state and the menu labels change with no call to
    // SaveData.
    lc.AddTickets(10);
    EXPECT_EQ(lc.tickets, 13);
    EXPECT_EQ(gm->tickets, 13);
    EXPECT_EQ(menu->CoinsCurrency->text, "50");
    EXPECT_EQ(menu->DollarCurrency->text, "$0.5");
    EXPECT_TRUE(log.Contains("no scratch lobby"));

    lc.SetTickets(2);
    // Writing the fields directly changes only the copies; the player state follows at SaveData.
    // The amounts 0.5 and 0.25 are exact in binary, so the float can be compared for equality.
    lc.Coins += 25;
    lc.Dollars += 0.25f;
    lc.SaveData();
    EXPECT_EQ(gm->tickets, 2);
    EXPECT_EQ(gm->currency1, 75);
    EXPECT_EQ(gm->currency2, 0.75f);
    EXPECT_EQ(menu->CoinsCurrency->text, "75");
    EXPECT_EQ(menu->DollarCurrency->text, "$0.75");
}

// The server stores no more than its bounds; a prize on a full wallet leaves it full.
TEST_F(CatalogueSaveTest, AFullWalletStaysFull) {
    // Only 10 below the 32-bit limit, so adding 15000 without a bound would overflow the integer.
    gm->currency1 = std::numeric_limits<int32_t>::max() - 10;
    gm->currency2 = 1e9f;
    gm->tickets = std::numeric_limits<int32_t>::max() - 3;
    LotteryController& lc = LotteryController::Instance();
    lc.AddCoins(15000);
    lc.AddDollars(100);
    EXPECT_EQ(lc.Coins, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(lc.Dollars, 1e9f);
    lc.AddTickets(10);
    EXPECT_EQ(gm->currency1, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(gm->currency2, 1e9f);
    EXPECT_EQ(gm->tickets, std::numeric_limits<int32_t>::max());
    // Changed elsewhere meanwhile: the sum of both changes is held too.
    gm->currency1 = std::numeric_limits<int32_t>::max() - 5;
    // Floats near 1e9 are 64 apart, so this is the next value below the limit, and a change of 64
    // is the smallest full step.
    gm->currency2 = 999999936.0f;
    lc.Coins -= 1;
    lc.AddDollars(-64);
    lc.SaveData();
    // The copy fell by 1 since the last save, and that change is applied to the new value: max - 5
    // - 1.
    EXPECT_EQ(gm->currency1, std::numeric_limits<int32_t>::max() - 6);
    EXPECT_LE(double(gm->currency2), 1e9);
}

TEST_F(CatalogueSaveTest, SaveRefreshesTheLobbyLabelsWhenALobbyIsPresent) {
    zs::Object* lobbyObj = world.Create("Lobby");
    auto* lobby = lobbyObj->AddComponent<MyScratcher>();  // created: re-creates the catalogue
    lobby->coinsPanel = world.Create("coins", lobbyObj)->AddComponent<zs::Label>();
    lobby->dollarPanel = world.Create("dollars", lobbyObj)->AddComponent<zs::Label>();
    // Must come after the lobby is added, since that replaces the instance and an earlier
    // reference would point at the old one.
    LotteryController& lc = LotteryController::Instance();
    lc.Coins = 1500;
    lc.Dollars = 12.5f;
    zs::LogCapture log;
    lc.SaveData();
    // The lobby groups thousands with a space.
    EXPECT_EQ(lobby->coinsPanel->text, "1 500");
    EXPECT_EQ(lobby->dollarPanel->text, "$12.5");
    EXPECT_FALSE(log.Contains("no scratch lobby"));
}

// A save must not write older copies over a change another screen made to the
// player state after the copies were taken: only this catalogue's own change moves.
TEST_F(CatalogueSaveTest, SaveKeepsChangesMadeToThePlayerStateSinceTheCopiesWereTaken) {
    gm->currency1 = 1000;
    gm->currency2 = 2.0f;
    gm->tickets = 5;
    LotteryController& lc = LotteryController::Instance();
    // Elsewhere: a lottery prize and a server reload change the player state.
    gm->currency1 += 500;
    // Replaced outright rather than added to, as a reload would do; the save still applies only
    // its own change, 3.5 + 1 = 4.5.
    gm->currency2 = 3.5f;
    gm->tickets = 8;
    // The ticket screen charges one ticket and credits 40 coins and one dollar.
    lc.tickets -= 1;
    // The copy goes from 1000 to 1040 while the player state stands at 1500. Saving adds the
    // difference of 40 and gives 1540; writing the copy itself would lose the 500.
    lc.Coins += 40;
    lc.Dollars += 1;
    lc.SaveData();
    EXPECT_EQ(gm->currency1, 1540);
    EXPECT_EQ(gm->currency2, 4.5f);
    EXPECT_EQ(gm->tickets, 7);
    // The copies are in step again, so the next change starts from there.
    EXPECT_EQ(lc.Coins, 1540);
    EXPECT_EQ(lc.Dollars, 4.5f);
    EXPECT_EQ(lc.tickets, 7);
    // A second save shows that the starting point moved too. Measured from the old count of 5, the
    // new copy of 6 would count as one ticket gained and give 8.
    lc.SetTickets(lc.tickets - 1);
    EXPECT_EQ(gm->tickets, 6);
    // With a stale starting point of 1000, this save would credit the coins a second time.
    EXPECT_EQ(gm->currency1, 1540);
}

}  // namespace
