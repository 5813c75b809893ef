// The fortune wheel: the weighted draw and its exact chances, the stop angles, the
// eased spin, and a wheel day from the claim button to the credited wallet.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bots/wheel_bot.h"
#include "calendar_world.h"
#include "core/pref_keys.h"
#include "platform/net/http.h"
#include "platform/object/time.h"
#include "platform/storage/prefs.h"
#include "rewards/round_trip_time.h"

namespace {

using namespace std::chrono_literals;
using rewards_test::CalendarWorld;
using zestory::FortuneWheelManager;
using zestory::FortuneWheelSector;
namespace PrefKeys = zestory::PrefKeys;

// Every sector gets the same reward text, so only the weights can influence a draw.
std::vector<FortuneWheelSector> Weights(std::vector<int32_t> w) {
    std::vector<FortuneWheelSector> s;
    for (int32_t p : w) s.push_back({"100", p});
    return s;
}

TEST(WheelDraw, FirstSectorWhoseRunningWeightReachesTheDrawWinsAndTheLastLosesOne) {
    // Weights 1, 1, 1: the draw is 1 or 2, so the third sector never wins.
    auto three = Weights({1, 1, 1});
    EXPECT_EQ(FortuneWheelManager::ChooseSector(three, 1), 0);
    EXPECT_EQ(FortuneWheelManager::ChooseSector(three, 2), 1);
    EXPECT_DOUBLE_EQ(FortuneWheelManager::Chance(three, 0), 0.5);
    EXPECT_DOUBLE_EQ(FortuneWheelManager::Chance(three, 1), 0.5);
    EXPECT_DOUBLE_EQ(FortuneWheelManager::Chance(three, 2), 0.0);

    // The running weights are 10, 10, 40 and 100. A draw of 10 is reached by sector 0, while 11 is
    // first reached by sector 2, because a zero weight adds nothing. Draws run from 1 to 99, so
    // the last sector wins on 41 to 99, which is 59 draws instead of 60.
    auto mixed = Weights({10, 0, 30, 60});
    EXPECT_EQ(FortuneWheelManager::ChooseSector(mixed, 10), 0);
    EXPECT_EQ(FortuneWheelManager::ChooseSector(mixed, 11), 2);
    EXPECT_EQ(FortuneWheelManager::ChooseSector(mixed, 99), 3);
    const double want[] = {10 / 99.0, 0, 30 / 99.0, 59 / 99.0};
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(FortuneWheelManager::Chance(mixed, k), want[k]);

    // The game's wheel: the chances sum to one, each matching its sector's winning draws.
    auto game = zestory::WheelSectors();
    double sum = 0;
    for (int k = 0; k < int(game.size()); ++k) sum += FortuneWheelManager::Chance(game, k);
    // A tolerance is needed because the summed fractions of 99 are rounded.
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(FortuneWheelManager::Chance(game, 7), 19 / 99.0);
}

// The step is 360 divided by the sector count, cut to whole degrees, and sector 0 stops at count
// times step. Six sectors give 60 and 360; seven give 51, so sector 0 stops at 357 and sector 3 at
// 153. The extra turns add 1800 degrees.
TEST(WheelDraw, StopAnglesUseTheWholeDegreeStepAndSectorZeroAFullTurn) {
    EXPECT_EQ(FortuneWheelManager::SectorAngle(0, 6) + FortuneWheelManager::kExtraTurns, 2160);
    EXPECT_EQ(FortuneWheelManager::SectorAngle(2, 6) + FortuneWheelManager::kExtraTurns, 1920);
    EXPECT_EQ(FortuneWheelManager::SectorAngle(0, 7) + FortuneWheelManager::kExtraTurns, 2157);
    EXPECT_EQ(FortuneWheelManager::SectorAngle(3, 7), 153);
}

TEST(WheelSpin, EasesOverFourSeconds) {
    // The expected values fit the curve 6t^5 - 15t^4 + 10t^3 with t as seconds over four. At one
    // second t is 0.25 and the curve gives 0.103515625; at three seconds it gives one minus that.
    // Past four seconds the angle stays at its end.
    struct {
        float at, want;
    } const cases[] = {{0, 0},    {1, 0.103515625f * 2160},
                       {2, 1080}, {3, 0.896484375f * 2160},
                       {4, 2160}, {5, 2160}};
    for (auto c : cases) EXPECT_FLOAT_EQ(FortuneWheelManager::SpinAngle(0, 2160, c.at), c.want);
    // A spin need not start at zero: halfway from 120 to 2280 is 120 + 1080 = 1200.
    EXPECT_FLOAT_EQ(FortuneWheelManager::SpinAngle(120, 2280, 2), 1200);
}

TEST(WheelSpin, ValuesPayDollarsWithTheirMarkAndWholeCoinsWithout) {
    auto half = FortuneWheelManager::PrizeOf({"0.5$", 1});
    EXPECT_TRUE(half.isDollar);
    EXPECT_FLOAT_EQ(half.amount, 0.5f);
    auto coins = FortuneWheelManager::PrizeOf({"250.7", 1});
    EXPECT_FALSE(coins.isDollar);
    // The fraction is still there in the parsed prize; cutting to whole coins is not done at this
    // step.
    EXPECT_FLOAT_EQ(coins.amount, 250.7f);
    // Text without a number yields a prize of zero rather than an error.
    EXPECT_FLOAT_EQ(FortuneWheelManager::PrizeOf({"lots", 1}).amount, 0);
}

TEST(WheelDay, ClaimOpensTheWheelAndTheSpinPaysAndRecordsTheDay) {
    CalendarWorld t;
    zs::Prefs::Global().SetString(PrefKeys::LastRewardTime,
                                  zestory::FormatRoundTrip(zs::DeviceClock::Now() - 24h));
    zs::Prefs::Global().SetInt(PrefKeys::LastReward, 4);
    t.ui->UpdateUI();
    ASSERT_TRUE(t.ui->isSpinWheelAvailable);
    t.ui->buttonClaim->Click();
    ASSERT_TRUE(t.Shown(t.ui->SpinWheelObj));
    EXPECT_EQ(t.logic->availableReward, 5);  // nothing claimed before the spin

    // Weights 1 and 2: the draw is 1 (300 coins) or 2 (half a dollar).
    t.wheel->Sectors = {{"300", 1}, {"0.5$", 2}};
    zs::Object* button = t.world->Get(t.wheel->spinButton);
    button->GetComponent<zs::Button>()->Click();
    EXPECT_TRUE(t.wheel->_isStarted);
    EXPECT_FALSE(button->GetComponent<zs::Button>()->interactable);
    float target = t.wheel->_finalAngle;
    t.world->Advance(2.0);
    zs::Object* circle = t.world->Get(t.wheel->Circle);
    EXPECT_LT(circle->rotation, 0);
    EXPECT_GT(circle->rotation, -target);
    t.world->Advance(2.2);
    EXPECT_FALSE(t.wheel->_isStarted);
    EXPECT_FLOAT_EQ(circle->rotation, -target);
    EXPECT_FALSE(button->GetComponent<zs::Button>()->interactable);

    int k = t.wheel->_finalSector;
    ASSERT_GE(k, 0);
    if (k == 0) {
        EXPECT_EQ(t.gm->currency1, 1300);
        EXPECT_EQ(t.ui->textReward->text, "You got 300 Coins!");
    } else {
        EXPECT_FLOAT_EQ(t.gm->currency2, 2.5f);
        EXPECT_EQ(t.ui->textReward->text, "You got 0.5 Dollars!");
    }
    EXPECT_EQ(zs::Prefs::Global().GetInt(t.logic->Key(PrefKeys::LastReward)), 5);
    EXPECT_EQ(t.logic->availableReward, 0);
    EXPECT_TRUE(t.Shown(t.ui->panelReward));
    ASSERT_TRUE(t.ServerSaw("update_currency"));

    // The panel's OK hides the wheel and the calendar.
    t.ui->buttonCloseReward->Click();
    EXPECT_FALSE(t.world->Get(t.ui->SpinWheelObj)->ActiveSelf());
    EXPECT_FALSE(t.holder->ActiveSelf());
}

TEST(WheelDay, ClosingTheWheelUnspunClaimsNothing) {
    CalendarWorld t;
    zs::Prefs::Global().SetString(PrefKeys::LastRewardTime,
                                  zestory::FormatRoundTrip(zs::DeviceClock::Now() - 30h));
    zs::Prefs::Global().SetInt(PrefKeys::LastReward, 4);
    t.ui->UpdateUI();
    t.ui->buttonClaim->Click();
    zs::Object* wheelObj = t.world->Get(t.ui->SpinWheelObj);
    wheelObj->FindChild("CloseWheelButton")->GetComponent<zs::Button>()->Click();
    EXPECT_FALSE(wheelObj->ActiveSelf());
    EXPECT_EQ(t.logic->availableReward, 5);
    EXPECT_EQ(t.gm->currency1, 1000);
    EXPECT_EQ(t.Count("update_currency"), 0u);
}

// The wheel is armed by the claim of a wheel day, and only by that: hiding and showing
// the calendar while the reward panel is up (the wheel still under it) leaves the spun
// wheel spent; the next wheel day, a cycle later, arms it again.
TEST(WheelDay, OneSpinPerWheelDayWhateverTheCalendarDoesMeanwhile) {
    CalendarWorld t;
    zs::Prefs& prefs = zs::Prefs::Global();
    auto openWheelDay = [&] {
        prefs.SetString(t.logic->Key(PrefKeys::LastRewardTime),
                        zestory::FormatRoundTrip(zs::DeviceClock::Now() - 25h));
        prefs.SetInt(t.logic->Key(PrefKeys::LastReward), 4);
        t.ui->UpdateUI();
        ASSERT_TRUE(t.ui->readyToClaim);
        t.ui->buttonClaim->Click();
        ASSERT_TRUE(t.Shown(t.ui->SpinWheelObj));
    };
    t.wheel->Sectors = {{"300", 1}, {"300", 2}};
    zs::Button* spin = t.world->Get(t.wheel->spinButton)->GetComponent<zs::Button>();

    openWheelDay();
    EXPECT_FALSE(t.ui->readyToClaim);  // the claim button's press is spent on the wheel day too
    EXPECT_TRUE(spin->interactable);
    spin->Click();
    t.world->Advance(FortuneWheelManager::kSpinSeconds + 0.2);
    ASSERT_FALSE(t.wheel->_isStarted);
    EXPECT_EQ(t.gm->currency1, 1300);
    ASSERT_TRUE(t.Shown(t.ui->panelReward));

    // The calendar goes and comes back with the panel (and the wheel) still up.
    t.holder->Hide();
    t.Step(2);
    t.holder->Show();
    t.Step(2);
    ASSERT_TRUE(t.Shown(t.ui->SpinWheelObj));
    EXPECT_FALSE(spin->interactable);
    spin->Click();
    t.wheel->TurnWheel();
    t.world->Advance(FortuneWheelManager::kSpinSeconds + 0.2);
    EXPECT_EQ(t.gm->currency1, 1300);
    EXPECT_EQ(prefs.GetInt(t.logic->Key(PrefKeys::LastReward)), 5);

    // Even a spin forced past the button pays nothing on a day already claimed.
    t.wheel->_finalSector = 0;
    t.logic->SetRewardAfterSpinWheel(300, false);
    EXPECT_EQ(t.gm->currency1, 1300);
    EXPECT_EQ(prefs.GetInt(t.logic->Key(PrefKeys::LastReward)), 5);

    // The next wheel day arms the wheel again.
    t.ui->buttonCloseReward->Click();
    t.holder->Show();
    t.Step(1);
    openWheelDay();
    EXPECT_TRUE(spin->interactable);
    spin->Click();
    t.world->Advance(FortuneWheelManager::kSpinSeconds + 0.2);
    EXPECT_EQ(t.gm->currency1, 1600);
}

// Where the server keeps the calendar, it turns the wheel: the wheel stops on the server's
// sector and the wallet is what the server answered; nothing is kept on the device and no
// balance is pushed. A claim the server refuses turns nothing.
TEST(WheelDay, OnAServerThatDecidesTheWheelShowsTheServersSpin) {
    CalendarWorld t;
    std::atomic<bool> claimed{false}, refuse{false};
    t.AnswerWith([&](const stub::Request& r) -> std::optional<std::string> {
        if (r.Action() == "get_daily_reward") return claimed ? "0;5;86000" : "5;4;0";
        if (r.Action() == "claim_daily_reward") {
            if (refuse) return "Error! The player is trying to claim the same reward twice.";
            claimed = true;
            return "9;5;2;250;coins;1250;2.5";
        }
        return std::nullopt;
    });
    // A claim kept on the device says nothing here.
    zs::Prefs::Global().SetInt(PrefKeys::LastReward, 1);
    zs::Prefs::Global().SetString(PrefKeys::LastRewardTime,
                                  zestory::FormatRoundTrip(zs::DeviceClock::Now()));
    t.logic->FetchServerState();
    ASSERT_TRUE(stub::PumpUntil(*t.world, [&] { return t.logic->ServerDecides(); }));
    EXPECT_EQ(t.logic->availableReward, 5);
    t.ui->buttonClaim->Click();
    ASSERT_TRUE(t.Shown(t.ui->SpinWheelObj));
    zs::Object* button = t.world->Get(t.wheel->spinButton);
    button->GetComponent<zs::Button>()->Click();
    ASSERT_TRUE(stub::PumpUntil(*t.world, [&] { return t.wheel->_isStarted; }));
    EXPECT_EQ(t.wheel->_finalSector, 2);
    EXPECT_EQ(t.gm->currency1, 1000) << "nothing is paid before the wheel stops";
    t.world->Advance(FortuneWheelManager::kSpinSeconds + 0.2);
    EXPECT_EQ(t.ui->textReward->text, "You got 250 Coins!");
    EXPECT_EQ(t.gm->currency1, 1250);
    EXPECT_FLOAT_EQ(t.gm->currency2, 2.5f);
    EXPECT_EQ(t.logic->lastReward, 5);
    EXPECT_EQ(t.logic->availableReward, 0);
    EXPECT_EQ(t.LastField("claim_daily_reward", "user_id"), "player-1");
    EXPECT_FALSE(t.LastField("claim_daily_reward", "claim_key").empty());
    EXPECT_EQ(t.Count("update_currency"), 0u);
    EXPECT_FALSE(zs::Prefs::Global().HasKey(t.logic->Key(PrefKeys::LastReward)));

    // Refused by the server: the wheel turns nothing and can be spun again.
    refuse = true;
    ASSERT_TRUE(stub::PumpUntil(*t.world, [&] { return zs::Http::InFlight() == 0; }));
    t.logic->availableReward = 5;
    bool answered = false;
    t.logic->ClaimWheel([&](int32_t k) {
        answered = true;
        t.wheel->SpinTo(k);
    });
    ASSERT_TRUE(stub::PumpUntil(*t.world, [&] { return answered; }));
    EXPECT_EQ(t.Count("claim_daily_reward"), 2u);
    EXPECT_FALSE(t.wheel->_isStarted);
    EXPECT_TRUE(button->GetComponent<zs::Button>()->interactable);
    EXPECT_EQ(t.gm->currency1, 1250);
}

}  // namespace

TEST(WheelBot, SpinsThroughTheButtonsAndReportsEachSectorWithItsChance) {
    zs::World w;
    zestory::BotOptions opt;
    opt.mode = "wheel";
    opt.spins = 3;
    opt.seed = 5;
    std::ostringstream out;
    ASSERT_EQ(zestory::RunWheelBot(w, opt, out), 0);
    std::istringstream lines(out.str());
    std::string line;
    int n = 0;
    auto sectors = zestory::WheelSectors();
    while (std::getline(lines, line)) {
        auto j = nlohmann::json::parse(line);
        int k = j["sector"];
        ASSERT_GE(k, 0);
        EXPECT_EQ(j["reward"], sectors[size_t(k)].RewardValue);
        // The printed chance is compared with the weight table, not with how often a sector came
        // up, which three spins could not show.
        EXPECT_DOUBLE_EQ(double(j["chance"]), FortuneWheelManager::Chance(sectors, k));
        ++n;
    }
    // Without this count, a bot that printed nothing would pass the loop above.
    EXPECT_EQ(n, 3);
}
