// The daily reward calendar: which day can be claimed after how long, the stored
// claim time's text, the claim through the screen to the wallet and the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "calendar_world.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/object/time.h"
#include "platform/storage/prefs.h"
#include "rewards/round_trip_time.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using rewards_test::CalendarWorld;
using zestory::DailyRewards;
using zestory::DailyRewardsInterface;
using zestory::FormatRoundTrip;
using zestory::ParseRoundTrip;
using zestory::RoundTripTicks;
namespace PrefKeys = zestory::PrefKeys;

// ------------------------------------------------------------------ day logic

struct DayCase {
    const char* name;
    // A negative value puts the claim in the future, as when the device clock has been set back.
    std::optional<system_clock::duration> ago;  // time since the stored claim; none: never
    int32_t lastReward;
    bool resetPrize;
    // Matters for the cases where the check leaves the shown day alone: 0 must stay 0 and 4 must
    // stay 4.
    int32_t availableBefore;  // what the calendar showed before this check
    int32_t wantAvailable, wantLast;
};

// Under 24 h nothing is offered; from 24 h up to 48 h it is the day after the last claim; from 48
// h the calendar restarts at day 1 with the last claim cleared, or stays as it was when resetPrize
// is off. Only the size of the gap counts, not its sign: -30 h acts like 30 h and -72 h like 72 h.
// After day 7 there is no day 8, so the result is day 1 and last claim 0.
TEST(CalendarDays, AvailableDayFollowsTheTimeSinceTheLastClaim) {
    const DayCase cases[] = {
        {"never claimed", std::nullopt, 0, true, 0, 1, 0},
        {"just claimed", 0h, 2, true, 0, 0, 2},
        {"23 h 59 m", 23h + 59min, 2, true, 0, 0, 2},
        {"24 h", 24h, 2, true, 0, 3, 2},
        {"47 h", 47h, 2, true, 0, 3, 2},
        {"48 h, reset on", 48h, 3, true, 0, 1, 0},
        {"48 h, reset off: unchanged", 48h, 3, false, 0, 0, 3},
        {"48 h, reset off keeps a shown day", 48h, 3, false, 4, 4, 3},
        {"clock 30 h back counts a day", -30h, 2, true, 0, 3, 2},
        {"clock 2 h back", -2h, 2, true, 0, 0, 2},
        {"clock 3 days back, reset on", -72h, 2, true, 0, 1, 0},
        {"last day wraps to day 1", 25h, 7, true, 0, 1, 0},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarWorld t;
        zs::Prefs& prefs = zs::Prefs::Global();
        // Preferences are global to the process, so each case starts from an empty store; "never
        // claimed" leaves it that way.
        prefs.DeleteAll();
        if (c.ago) {
            // The device clock is pinned, so 24 h and 48 h fall exactly on the boundaries and not
            // a moment past them.
            prefs.SetString(PrefKeys::LastRewardTime,
                            FormatRoundTrip(zs::DeviceClock::Now() - *c.ago));
            prefs.SetInt(PrefKeys::LastReward, c.lastReward);
        }
        t.logic->resetPrize = c.resetPrize;
        // Building the world has already offered day 1, so without this line the "unchanged" cases
        // would start from that leftover.
        t.logic->availableReward = c.availableBefore;
        t.logic->CheckRewards();
        EXPECT_EQ(t.logic->availableReward, c.wantAvailable);
        EXPECT_EQ(t.logic->lastReward, c.wantLast);
    }
}

TEST(CalendarDays, KeysCarryTheInstanceIdAndAnUnreadableTimeCountsAsNever) {
    CalendarWorld t;
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetString(PrefKeys::LastRewardTime, FormatRoundTrip(zs::DeviceClock::Now()));
    prefs.SetInt(PrefKeys::LastReward, 3);
    t.logic->instanceId = 4;
    // The instance id, then the player ("player-1"), as the first 16 hex digits of its SHA-256.
    EXPECT_EQ(t.logic->Key(PrefKeys::LastReward), "LastReward_4@151e56acf6e97547");
    t.logic->CheckRewards();  // id 4 has claimed nothing yet
    EXPECT_EQ(t.logic->availableReward, 1);

    prefs.SetString("LastRewardTime_4", "14/03/2026 12:00:00");
    prefs.SetInt("LastReward_4", 2);
    zs::LogCapture log;
    t.logic->CheckRewards();
    EXPECT_EQ(t.logic->availableReward, 1);
    EXPECT_TRUE(log.Contains("cannot be read"));
}

// ------------------------------------------------------------ the stored time

TEST(RoundTripTime, WritesSevenFractionalDigitsAndTheOffsetAndReadsBackTheSameInstant) {
    auto noon = sys_days{year{2026} / 3 / 14} + 12h;
    EXPECT_EQ(FormatRoundTrip(noon, 0), "2026-03-14T12:00:00.0000000+00:00");
    // The seven digits count steps of 100 ns: 1234567 of them are 0.1234567 s. The offset is in
    // seconds, 19800 for +05:30, and the written time is local, so noon becomes 17:30.
    EXPECT_EQ(FormatRoundTrip(noon + 1234567ns * 100, 5 * 3600 + 1800),
              "2026-03-14T17:30:00.1234567+05:30");
    EXPECT_EQ(FormatRoundTrip(noon, -8 * 3600), "2026-03-14T04:00:00.0000000-08:00");
    // One millisecond before 1970 the clock's count is negative; the fraction must still come out
    // as .999 of the earlier second.
    EXPECT_EQ(FormatRoundTrip(sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 999ms, 0),
              "1969-12-31T23:59:59.9990000+00:00");

    // These cover a fraction finer than the text can hold, the leap day of a century year, the
    // last step before 1970, and a date close to the end of a signed 64-bit nanosecond count,
    // which runs out in 2262.
    const system_clock::time_point instants[] = {
        noon, noon + 987654321ns, sys_days{year{2000} / 2 / 29} + 1ns * 100,
        sys_days{year{1970} / 1 / 1} - 1ns * 100, sys_days{year{2261} / 12 / 31}};
    for (auto at : instants)
        for (int32_t offset : {0, 3600, -9 * 3600 - 1800, 14 * 3600}) {
            std::string text = FormatRoundTrip(at, offset);
            std::optional<system_clock::time_point> back = ParseRoundTrip(text);
            ASSERT_TRUE(back) << text;
            // The text drops what is below 100 ns, so 987654321 ns reads back as 987654300 ns.
            // Rounding is downward, also before 1970.
            EXPECT_EQ(*back, floor<RoundTripTicks>(at)) << text;
        }
    // Z is accepted as a zero offset, though the writer puts +00:00.
    EXPECT_EQ(ParseRoundTrip("2026-03-14T12:00:00.0000000Z"), noon);
}

// The shape must match exactly: the T, seven fractional digits, a signed offset and no trailing
// space. The values must be real as well: 2026 has no 29 February, and an offset of +15:00 is
// refused while +14:00 above is accepted. Year 9999 is well formed but lies beyond a 64-bit
// nanosecond clock.
TEST(RoundTripTime, AnythingElseIsUnreadable) {
    for (const char* bad :
         {"", "NULL", "2026-03-14 12:00:00", "2026-03-14T12:00:00+00:00",
          "2026-03-14T12:00:00.000000+00:00", "2026-02-29T12:00:00.0000000+00:00",
          "2026-03-14T24:00:00.0000000+00:00", "2026-03-14T12:60:00.0000000+00:00",
          "2026-13-14T12:00:00.0000000+00:00", "2026-03-14T12:00:00.0000000+15:00",
          "2026-03-14T12:00:00.0000000 00:00", "0000-01-01T00:00:00.0000000+00:00",
          "9999-12-31T23:59:59.9999999+00:00", "2026-03-14T12:00:00.00000x0+00:00",
          "2026-03-14T12:00:00.0000000+00:00 "})
        EXPECT_FALSE(ParseRoundTrip(bad)) << bad;
}

// ------------------------------------------------------------------ the screen

std::string Text(const zs::Ref<zs::Label>& l) {
    // A missing label turns into a text that fails the comparison, with no null dereference.
    return l ? l->text : "<none>";
}

TEST(CalendarScreen, ClaimingCreditsTheWalletTellsTheServerAndCountsDown) {
    CalendarWorld t;
    DailyRewardsInterface& ui = *t.ui;
    ASSERT_EQ(ui.dailyRewardsUI.size(), 7u);
    EXPECT_EQ(Text(ui.dailyRewardsUI[0]->textDay), "Day 1");
    EXPECT_EQ(Text(ui.dailyRewardsUI[0]->textReward), "100 Coins");
    EXPECT_EQ(Text(ui.dailyRewardsUI[3]->textReward), "0.5 Dollars");
    EXPECT_EQ(ui.dailyRewardsUI[0]->state, zestory::DailyRewardUI::State::UnclaimedAvailable);
    EXPECT_EQ(Text(ui.textTimeDue), "You can claim your reward!");
    EXPECT_TRUE(ui.buttonClaim->GetObject().ActiveInHierarchy());
    EXPECT_FALSE(ui.buttonClose->GetObject().ActiveInHierarchy());

    ui.buttonClaim->Click();
    EXPECT_EQ(t.gm->currency1, 1100);
    ASSERT_TRUE(t.ServerSaw("update_currency"));
    EXPECT_EQ(t.LastField("update_currency", "currency1"), "1100");
    EXPECT_TRUE(t.Shown(ui.panelReward));
    EXPECT_EQ(Text(ui.textReward), "You got 100 Coins!");
    EXPECT_EQ(zs::Prefs::Global().GetInt(t.logic->Key(PrefKeys::LastReward)), 1);
    EXPECT_EQ(zs::Prefs::Global().GetString(t.logic->Key(PrefKeys::LastRewardTime)),
              "2026-03-14T12:00:00.0000000+00:00");
    EXPECT_EQ(ui.dailyRewardsUI[0]->state, zestory::DailyRewardUI::State::Claimed);
    EXPECT_TRUE(t.Shown(ui.dailyRewardsUI[0]->TickObject));
    EXPECT_TRUE(ui.buttonClose->GetObject().ActiveInHierarchy());

    // A second claim the same day changes nothing.
    zs::LogCapture log;
    t.logic->ClaimPrize();
    EXPECT_EQ(t.gm->currency1, 1100);
    EXPECT_TRUE(log.Contains("Error! The player is trying to claim the same reward twice."));

    // The panel's OK closes the calendar (keepOpen is off); the countdown runs.
    ui.buttonCloseReward->Click();
    EXPECT_FALSE(t.holder->ActiveSelf());
    t.holder->Show();
    zs::DeviceClock::Advance(1h + 2min + 3s);
    t.world->Advance(1.1);
    EXPECT_EQ(Text(ui.textTimeDue), "Come back in 22:57:57 for your next reward");

    // A day later day 2 is there; the screen sees it within a second.
    zs::DeviceClock::Advance(23h);
    t.world->Advance(1.1);
    EXPECT_EQ(Text(ui.textTimeDue), "You can claim your reward!");
    ui.buttonClaim->Click();
    EXPECT_EQ(t.gm->currency1, 1300);
}

// A last claim of day 3, 25 h ago, makes day 4 due, which pays 0.5 dollars onto the starting 2.0.
// The coin balance plays no part.
TEST(CalendarScreen, DollarDayPaysCentsOverAHundred) {
    CalendarWorld t;
    zs::Prefs::Global().SetString(PrefKeys::LastRewardTime,
                                  FormatRoundTrip(zs::DeviceClock::Now() - 25h));
    zs::Prefs::Global().SetInt(PrefKeys::LastReward, 3);
    // The preferences were changed after the calendar was built, so the screen has to check them
    // again before its button can claim day 4.
    t.ui->UpdateUI();
    t.ui->buttonClaim->Click();
    EXPECT_FLOAT_EQ(t.gm->currency2, 2.5f);
    EXPECT_EQ(Text(t.ui->textReward), "You got 0.5 Dollars!");
    ASSERT_TRUE(t.ServerSaw("update_currency"));
    EXPECT_EQ(t.LastField("update_currency", "currency2"), "2.5");
}

// ------------------------------------------------------------ one calendar per player

// Two players on one device each have their own days; the calendar this device kept before
// it was kept per player goes, once, to the first player who reads it; nobody signed in
// claims nothing.
TEST(CalendarPlayers, EachPlayerKeepsHisOwnDaysOnASharedDevice) {
    CalendarWorld t;
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetString(PrefKeys::LastRewardTime, FormatRoundTrip(zs::DeviceClock::Now() - 25h));
    prefs.SetInt(PrefKeys::LastReward, 3);
    prefs.Save();

    // player-1 signs in first and finds the device's days as his own.
    t.ui->UpdateUI();
    EXPECT_EQ(t.logic->availableReward, 4);
    EXPECT_FALSE(prefs.HasKey(PrefKeys::LastReward));
    EXPECT_FALSE(prefs.HasKey(PrefKeys::LastRewardTime));
    EXPECT_EQ(prefs.GetInt(t.logic->Key(PrefKeys::LastReward)), 3);
    t.ui->buttonClaim->Click();  // day 4: half a dollar
    EXPECT_FLOAT_EQ(t.gm->currency2, 2.5f);
    EXPECT_EQ(prefs.GetInt("LastReward@151e56acf6e97547"), 4);

    // player-2 on the same device starts at day 1 and claims it.
    t.ui->buttonCloseReward->Click();
    t.gm->userName = "player-2";
    t.holder->Show();
    t.Step(1);
    EXPECT_EQ(t.logic->availableReward, 1);
    EXPECT_EQ(t.logic->lastReward, 0);
    ASSERT_TRUE(t.ui->buttonClaim->GetObject().ActiveInHierarchy());
    t.ui->buttonClaim->Click();
    EXPECT_EQ(t.gm->currency1, 1100);
    EXPECT_EQ(Text(t.ui->textReward), "You got 100 Coins!");
    EXPECT_EQ(prefs.GetInt("LastReward@e524ef300c43795f"), 1);
    EXPECT_EQ(prefs.GetInt("LastReward@151e56acf6e97547"), 4);

    // Back to player-1: his day is claimed, his tiles show days 1 to 4.
    t.gm->userName = "player-1";
    t.ui->UpdateUI();
    EXPECT_EQ(t.logic->availableReward, 0);
    EXPECT_EQ(t.logic->lastReward, 4);
    EXPECT_EQ(t.ui->dailyRewardsUI[3]->state, zestory::DailyRewardUI::State::Claimed);

    // Signed out: nothing to claim, nothing written.
    t.gm->userName.clear();
    t.ui->UpdateUI();
    EXPECT_EQ(t.logic->availableReward, 0);
    t.logic->availableReward = 1;  // even with a stale day on the screen
    int32_t coins = t.gm->currency1;
    t.logic->ClaimPrize();
    EXPECT_EQ(t.gm->currency1, coins);
    EXPECT_FALSE(prefs.HasKey(PrefKeys::LastReward));
}

// A wheel day seen by one player does not turn another player's coin day into a wheel text.
TEST(CalendarPlayers, AnotherPlayersWheelDayLeavesNoWheelBehind) {
    CalendarWorld t;
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetString(t.logic->Key(PrefKeys::LastRewardTime),
                    FormatRoundTrip(zs::DeviceClock::Now() - 25h));
    prefs.SetInt(t.logic->Key(PrefKeys::LastReward), 4);
    t.ui->UpdateUI();
    ASSERT_TRUE(t.ui->isSpinWheelAvailable);
    t.gm->userName = "player-2";
    t.ui->UpdateUI();
    EXPECT_FALSE(t.ui->isSpinWheelAvailable);
    t.ui->buttonClaim->Click();
    EXPECT_EQ(Text(t.ui->textReward), "You got 100 Coins!");
}

// A coin day the server pays: the panel and the wallet show the server's answer, and the day
// counts only once it has come.
TEST(CalendarScreen, OnAServerThatDecidesACoinDayShowsWhatItPaid) {
    CalendarWorld t;
    std::atomic<bool> claimed{false};
    t.AnswerWith([&](const stub::Request& r) -> std::optional<std::string> {
        if (r.Action() == "get_daily_reward") return claimed ? "0;2;86400" : "2;1;0";
        if (r.Action() == "claim_daily_reward") {
            claimed = true;
            return "4;2;-1;150;coins;1150;2";
        }
        return std::nullopt;
    });
    t.logic->FetchServerState();
    ASSERT_TRUE(stub::PumpUntil(*t.world, [&] { return t.logic->ServerDecides(); }));
    t.ui->buttonClaim->Click();
    EXPECT_EQ(t.logic->lastReward, 1) << "not before the server's answer";
    ASSERT_TRUE(stub::PumpUntil(*t.world, [&] { return t.logic->lastReward == 2; }));
    EXPECT_EQ(t.ui->textReward->text, "You got 150 Coins!");
    EXPECT_EQ(t.gm->currency1, 1150);
    EXPECT_EQ(t.Count("update_currency"), 0u);
}

}  // namespace
