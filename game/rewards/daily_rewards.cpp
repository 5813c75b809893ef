/*
 * Runs a calendar of daily rewards: it settles which day can be claimed, pays it, and draws the
 * tiles, the countdown and the reward panel. The day comes from the server's state once that has
 * been read, and otherwise from the claim day and time kept in the device's preferences.
 * CheckRewards settles availableReward and lastReward, and the interface calls it before each
 * redraw. A coin or dollar day is paid at the claim, while a wheel day waits for
 * SetRewardAfterSpinWheel. The onClaimPrize listeners then open the reward panel.
 */
#include "rewards/daily_rewards.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "backend/database_manager.h"
#include "backend/reply_reader.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/object/time.h"
#include "platform/storage/prefs.h"
#include "protocol/wallet.h"
#include "rewards/fortune_wheel.h"
#include "rewards/round_trip_time.h"
#include "text/number_text.h"

namespace zestory {
namespace {

using namespace std::chrono;

std::string Id(int32_t id) {
    return "ID " + std::to_string(id);
}

// The wallet holds no more than the server stores.
void AddCoins(GameManager& gm, int64_t amount) {
    // The sum is taken in 64 bits, so it cannot overflow before it is clamped to the wallet's
    // range.
    gm.currency1 =
        int32_t(std::clamp<int64_t>(int64_t(gm.currency1) + amount, 0, protocol::kMaxCoins));
}

void AddDollars(GameManager& gm, float amount) {
    gm.currency2 = std::clamp(gm.currency2 + amount, 0.0f, float(protocol::kMaxDollars));
}

// A key for one claim on the server: a retry with it gets the first answer.
std::string NewClaimKey() {
    static std::random_device device;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key = "cal-";
    for (int i = 0; i < 32; ++i) key += kDigits[device() % 16];
    return key;
}

// The marker counts wherever it stands in the reply, not just at the start.
bool IsError(const std::string& reply) {
    return reply.find(protocol::kLooseErrorMarker) != std::string::npos;
}

void SaveWallet() {
    if (DatabaseManager* db = DatabaseManager::instance)
        db->UpdateUserCurrencies();
    else
        zs::Log::Error("daily reward: no backend client, the wallet is not saved");
}

}  // namespace

// ================================================================== DailyRewards

std::string DailyRewards::Key(std::string_view key) const {
    // The user name is part of the key, so players who share a device keep separate calendars. An
    // empty result means that nobody is signed in, and callers test for that.
    const GameManager* gm = GameManager::instance;
    if (!gm || gm->userName.empty()) return {};
    return PrefKeys::PlayerCalendarKey(key, instanceId, gm->userName);
}

void DailyRewards::AdoptDeviceCalendar() {
    zs::Prefs& prefs = zs::Prefs::Global();
    const std::string time = Key(PrefKeys::LastRewardTime), day = Key(PrefKeys::LastReward);
    const std::string oldTime = PrefKeys::CalendarKey(PrefKeys::LastRewardTime, instanceId);
    const std::string oldDay = PrefKeys::CalendarKey(PrefKeys::LastReward, instanceId);
    // Either key is enough to show that this player already has a calendar, which the old one must
    // not overwrite.
    if (time.empty() || prefs.HasKey(time) || prefs.HasKey(day)) return;
    if (!prefs.HasKey(oldTime) && !prefs.HasKey(oldDay)) return;
    // The claims were kept for the device; whoever signs in first after that is, almost
    // always, the player who made them. The old keys go, so no second player inherits them.
    if (prefs.HasKey(oldTime)) prefs.SetString(time, prefs.GetString(oldTime));
    if (prefs.HasKey(oldDay)) prefs.SetInt(day, prefs.GetInt(oldDay));
    prefs.DeleteKey(oldTime);
    prefs.DeleteKey(oldDay);
    prefs.Save();
    zs::Log::Info(Id(instanceId) +
                  " The calendar kept on this device is now the signed-in "
                  "player's.");
}

// Claims are stored and compared with the same offset clock, so moving debugTime forward by 24
// hours makes the next day due.
DailyRewards::TimePoint DailyRewards::Now() const {
    return zs::DeviceClock::Now() + debugTime;
}

std::string DailyRewards::Describe(const Reward& r) {
    return DailyRewardUI::AmountText(r) + " " + r.unit;
}

void DailyRewards::OnCreate() {
    // The clock offset belongs to the device (it is read before anyone signs in).
    debugTime =
        hours(zs::Prefs::Global().GetInt(PrefKeys::CalendarKey(PrefKeys::DebugTime, instanceId)));
    // debugTime must be read before this call, because the elapsed time is measured with Now().
    CheckRewards();
    FetchServerState();
}

void DailyRewards::OnPause(bool paused) {
    CheckRewards();
    // Going to the background rechecks the calendar without a request; coming back also asks the
    // server again.
    if (!paused) FetchServerState();
}

// ------------------------------------------------------ the calendar the server keeps

void DailyRewards::FetchServerState() {
    DatabaseManager* client = DatabaseManager::instance;
    const GameManager* gm = GameManager::instance;
    // One request at a time. ReadServerState uses both instances without a check of its own, so it
    // must be started from here, after these tests.
    if (fetching_ || !client || !client->Online() || !gm || gm->userName.empty()) return;
    fetching_ = true;
    StartTask(ReadServerState());
}

zs::Task DailyRewards::ReadServerState() {
    // Copied, because the player may change while the request is under way; the name is compared
    // again after the wait.
    const std::string user = GameManager::instance->userName;
    auto req = DatabaseManager::instance->Post(protocol::Action::get_daily_reward,
                                               {{std::string(protocol::kUserIdField), user}});
    if (!req) {
        fetching_ = false;
        co_return;
    }
    co_await req->Done();
    // Cleared before any of the exits below, or no later fetch could start.
    fetching_ = false;
    const GameManager* gm = GameManager::instance;
    if (!gm || gm->userName != user) co_return;  // someone else is playing now
    // A failed transfer leaves serverDecides_ as it was: a server state read earlier still stands,
    // and so does the device's calendar.
    if (!req->Ok()) {
        zs::Log::Error(Id(instanceId) + " The calendar's state did not come: " + req->Error());
        co_return;
    }
    const std::string reply = req->Body();
    if (IsError(reply)) {
        // A server that keeps no calendar: the device's own decides.
        if (serverDecides_) zs::Log::Info(Id(instanceId) + " " + reply);
        serverDecides_ = false;
        co_return;
    }
    int32_t available = 0, last = 0, left = 0;
    ReplyReader in(protocol::Action::get_daily_reward, reply, protocol::kRecordSeparator);
    in.Int(available, "day").Int(last, "last day").Int(left, "seconds left");
    const int32_t days = int32_t(rewards.size());
    // Day 0 is valid and means nothing to claim, or nothing claimed yet. Days beyond the rewards
    // table are refused, since the day is later used as an index into it.
    if (!in.ok() || available < 0 || available > days || last < 0 || last > days || left < 0) {
        zs::Log::Error(Id(instanceId) + " The calendar's state \"" + reply.substr(0, 64) +
                       "\" cannot be read; the device's calendar is kept.");
        serverDecides_ = false;
        co_return;
    }
    serverDecides_ = true;
    serverUser_ = user;
    availableReward = available;
    lastReward = last;
    // The deadline is kept in the world's realtime seconds, not in device time: at realtime 100
    // with 3600 seconds left it is 3700.
    serverDue_ = GetWorld().GetTime().realtime + left;
    if (available >= 1) {
        zs::Log::Info(Id(instanceId) + " Player can claim prize " + std::to_string(available));
    }
    if (DailyRewardsInterface* s = screen.Get()) s->UpdateUI();
}

// Claims the open day on the server for the wheel. The callback gets the sector to stop on, or -1
// when nothing was claimed, and the prize is not applied until the wheel has stopped.
void DailyRewards::ClaimWheel(std::function<void(int32_t)> spun) {
    if (!serverDecides_ || claiming_ || availableReward < 1) {
        if (spun) spun(-1);
        return;
    }
    StartTask(SendClaim(std::move(spun)));
}

// Sends one claim and handles its answer. With a callback it is a wheel claim, whose result is
// kept for later; with none, the result is applied at once.
zs::Task DailyRewards::SendClaim(std::function<void(int32_t)> spun) {
    claiming_ = true;
    const std::string user = GameManager::instance ? GameManager::instance->userName : "";
    // A key left from an unanswered try is used again, but never for another player.
    if (claimKey_.empty() || claimUser_ != user) {
        claimKey_ = NewClaimKey();
        claimUser_ = user;
    }
    DatabaseManager* client = DatabaseManager::instance;
    auto req = client ? client->Post(
                            protocol::Action::claim_daily_reward,
                            {{std::string(protocol::kUserIdField), user}, {"claim_key", claimKey_}})
                      : nullptr;
    auto fail = [&] {
        claiming_ = false;
        if (spun) spun(-1);
    };
    if (!req) {
        fail();
        co_return;
    }
    co_await req->Done();
    if (!req->Ok()) {
        // The key stays: the next try gets the server's first answer, if it had one.
        zs::Log::Error(Id(instanceId) +
                       " The claim did not reach the server; nothing is claimed: " + req->Error());
        fail();
        co_return;
    }
    const std::string reply = req->Body();
    // The server has answered with a refusal, so this key is finished; the state is fetched again
    // because the calendar shown here may be out of date.
    if (IsError(reply)) {
        claimKey_.clear();
        zs::Log::Error(Id(instanceId) + " " + reply);
        fail();
        FetchServerState();
        co_return;
    }
    ServerClaim c;
    std::string currency;
    ReplyReader in(protocol::Action::claim_daily_reward, reply, protocol::kRecordSeparator);
    in.Skip(1, "claim id")
        .Int(c.day, "day")
        .Int(c.sector, "sector")
        .Float(c.prize, "prize")
        .Text(currency, "currency")
        .Int(c.coins, "coins")
        .Float(c.balanceDollars, "dollars");
    // An answer that cannot be read keeps claimKey_, so a retry repeats the same claim instead of
    // making a second one. The day is checked here because ApplyServerClaim indexes the rewards
    // with it.
    if (!in.ok() || c.day < 1 || c.day > int32_t(rewards.size())) {
        fail();
        FetchServerState();
        co_return;
    }
    // The claim is settled; the next one must get a new key, or it would be answered with this
    // result.
    claimKey_.clear();
    claiming_ = false;
    c.dollars = currency == protocol::kPrizeDollars;
    const GameManager* gm = GameManager::instance;
    if (!gm || gm->userName != user) co_return;  // the server keeps it for that player
    if (spun) {
        // Paid when the wheel stops on the server's sector.
        wheelClaim_ = c;
        // Tells SetRewardAfterSpinWheel that a paid result is waiting in wheelClaim_. It is set
        // before the callback, which may start the wheel.
        wheelClaimed_ = true;
        spun(c.sector);
        co_return;
    }
    ApplyServerClaim(c);
}

void DailyRewards::ApplyServerClaim(const ServerClaim& c) {
    if (GameManager* gm = GameManager::instance) {
        // These are the server's totals after the claim, so they replace the wallet and are not
        // added to it.
        gm->currency1 = c.coins;
        gm->currency2 = c.balanceDollars;
    }
    lastReward = c.day;
    availableReward = 0;
    // A full day is assumed until the fetch at the end brings the real time. Without it the old
    // deadline would count as over and the countdown would ask at once.
    serverDue_ = GetWorld().GetTime().realtime + 24 * 3600;
    zs::Log::Info(Id(instanceId) + " Reward [" + Describe(rewards[size_t(c.day - 1)]) +
                  "] Claimed!");
    DailyRewardsInterface* s = screen.Get();
    // A sector of 0 or more marks a wheel prize. isDollar and currentPrize must be set before the
    // listeners run, because the panel's text is built from them.
    if (c.sector >= 0) {
        isDollar = c.dollars;
        currentPrize = c.prize;
        if (s) s->UpdateUI();
        // The loop runs over a copy, so a listener may add to the list meanwhile. The day passed
        // is 0 by now; the interface goes by isSpinWheelAvailable for a wheel prize and does not
        // use it.
        for (auto& listener : std::vector(onClaimPrize)) listener(availableReward);
    } else {
        // The panel tells what the server paid, should its table differ from the scene's.
        Reward& r = rewards[size_t(c.day - 1)];
        r.unit = c.dollars ? "Dollars" : "Coins";
        // Dollar rewards are kept in hundredths: a prize of 2.5 is stored as 250, which AmountText
        // divides by 100 again.
        r.reward = c.dollars ? int32_t(std::lround(c.prize * 100)) : int32_t(c.prize);
        for (auto& listener : std::vector(onClaimPrize)) listener(c.day);
        if (s) s->UpdateUI();
    }
    if (s) s->readyToClaim = false;
    FetchServerState();  // the exact time left
}

// Settles the open day and the last claimed day. With the server in charge it keeps the server's
// values; otherwise it works them out from the stored claim. It may start a fetch, whose answer
// redraws the screen.
void DailyRewards::CheckRewards() {
    zs::Prefs& prefs = zs::Prefs::Global();
    // Set again below when a stored time has been read; until then TimeLeft has no claim to count
    // from on the device's calendar.
    hasStoredTime_ = false;
    if (Key(PrefKeys::LastReward).empty()) {
        // Nobody signed in: no calendar to offer.
        availableReward = 0;
        lastReward = 0;
        return;
    }
    if (serverDecides_ && GameManager::instance->userName != serverUser_) {
        // Another player signed in: their calendar is asked for anew.
        serverDecides_ = false;
        // A wheel result still waiting belongs to the player before and must not be applied to
        // this one.
        wheelClaimed_ = false;
        FetchServerState();
    }
    if (serverDecides_) {
        // The server's day stands; a new one is asked for once the wait is over.
        if (availableReward == 0 && TimeLeft() <= system_clock::duration::zero()) {
            FetchServerState();
        }
        return;
    }
    AdoptDeviceCalendar();
    std::string stored = prefs.GetString(Key(PrefKeys::LastRewardTime));
    lastReward = prefs.GetInt(Key(PrefKeys::LastReward));
    // Never claimed on this calendar: day 1 is open at once.
    if (stored.empty()) {
        availableReward = 1;
        return;
    }
    std::optional<TimePoint> t = ParseRoundTrip(stored);
    if (!t) {
        // A stored time we cannot read counts as none: the calendar starts again.
        zs::Log::Info(Id(instanceId) + " The last claim time \"" + stored.substr(0, 64) +
                      "\" cannot be read; treated as never claimed.");
        availableReward = 1;
        return;
    }
    hasStoredTime_ = true;
    lastRewardTime = *t;
    // In whole hours (truncated); the difference of two instants the clock can hold
    // may not fit in nanoseconds, so it is taken in seconds.
    int64_t elapsedSeconds = duration_cast<seconds>(Now().time_since_epoch()).count() -
                             duration_cast<seconds>(lastRewardTime.time_since_epoch()).count();
    // Division drops the remainder, so 23 hours 59 minutes counts as 23 hours and the next day is
    // not open yet.
    int64_t elapsedHours = elapsedSeconds / 3600;
    zs::Log::Info(Id(instanceId) + " Last claim was " + std::to_string(elapsedHours) +
                  " hours ago.");
    // Whole days, whichever way the clock lies from the claim: 23 hours give 0, 24 to 47 hours
    // give 1, and 48 hours give 2.
    int64_t days = (elapsedHours < 0 ? -elapsedHours : elapsedHours) / 24;
    if (days == 0) {
        availableReward = 0;
    } else if (days == 1) {
        // After the last day the calendar starts over. lastReward goes back to 0 so that no tile
        // is still drawn as claimed. Elsewhere the next day opens: after day 3 comes day 4.
        if (lastReward == int32_t(rewards.size())) {
            availableReward = 1;
            lastReward = 0;
        } else {
            availableReward = lastReward + 1;
        }
        zs::Log::Info(Id(instanceId) + " Player can claim prize " +
                      std::to_string(availableReward));
    } else if (resetPrize) {
        // Two days or more without a claim break the run, and the player starts again from day 1.
        availableReward = 1;
        lastReward = 0;
        zs::Log::Info(Id(instanceId) + " Prize reset ");
    }
}

// The wait until the next reward. The server's deadline is held at zero once passed; the device's
// result can be negative, and callers treat zero or less as due. A claim 20 hours ago leaves 4
// hours.
std::chrono::system_clock::duration DailyRewards::TimeLeft() const {
    if (serverDecides_) {
        double left = serverDue_ - GetWorld().GetTime().realtime;
        return duration_cast<system_clock::duration>(duration<double>(std::max(left, 0.0)));
    }
    if (!hasStoredTime_) return {};
    auto elapsed = duration_cast<seconds>(Now().time_since_epoch()) -
                   duration_cast<seconds>(lastRewardTime.time_since_epoch());
    return duration_cast<system_clock::duration>(hours(24) - elapsed);
}

// Claims the open day along one of three paths: the server pays a coin or dollar day, the device
// pays one when the server does not decide, and a wheel day opens the wheel in both cases.
void DailyRewards::ClaimPrize() {
    if (Key(PrefKeys::LastReward).empty()) {
        zs::Log::Error(Id(instanceId) + " No player is signed in; nothing is claimed.");
        return;
    }
    // The range test comes before the index below. A wheel day on the server's calendar passes
    // through this block without returning and reaches the wheel further down.
    if (serverDecides_ && availableReward >= 1 && availableReward <= int32_t(rewards.size())) {
        const Reward& r = rewards[size_t(availableReward - 1)];
        if (r.unit == "Coins" || r.unit == "Dollars") {
            // The server pays the day; it is marked claimed when the server says so.
            if (!claiming_) StartTask(SendClaim(nullptr));
            if (DailyRewardsInterface* s = screen.Get()) s->readyToClaim = false;
            return;
        }
    }
    if (availableReward >= 1) {
        if (availableReward > int32_t(rewards.size())) {
            zs::Log::Error(Id(instanceId) + " Day " + std::to_string(availableReward) +
                           " has no reward in this calendar.");
            return;
        }
        int32_t day = availableReward;
        // A copy, so the payment below does not depend on what the listeners do to the table.
        const Reward r = rewards[size_t(day - 1)];
        GameManager* gm = GameManager::instance;
        if (r.unit == "Coins" || r.unit == "Dollars") {
            for (auto& listener : std::vector(onClaimPrize)) listener(day);
            if (gm && r.unit == "Coins") AddCoins(*gm, r.reward);
            // The table holds hundredths, so 250 adds 2.5 to the dollar balance.
            if (gm && r.unit == "Dollars") AddDollars(*gm, float(r.reward) / 100.0f);
        } else {
            // The wheel day: nothing is claimed until the wheel has stopped.
            if (DailyRewardsInterface* s = screen.Get()) {
                s->readyToClaim = false;
                // The wheel is armed before it is shown. The early return records no claim, so the
                // day stays open if the wheel is never spun.
                if (zs::Object* wheel = GetWorld().Get(s->SpinWheelObj)) {
                    if (auto* manager = wheel->GetComponent<FortuneWheelManager>()) manager->Arm();
                    wheel->Show();
                }
            }
            return;
        }
        SaveWallet();
        // Must run while availableReward still holds the claimed day, which it stores; its closing
        // check then sets the day to 0.
        RecordClaim(r);
        if (DailyRewardsInterface* s = screen.Get()) s->UpdateUI();
    } else {
        zs::Log::Error("Error! The player is trying to claim the same reward twice.");
        CheckRewards();
    }
    if (DailyRewardsInterface* s = screen.Get()) s->readyToClaim = false;
}

// Takes the prize when the wheel has stopped. For a claim made on the server both arguments are
// ignored and the stored answer is applied instead.
void DailyRewards::SetRewardAfterSpinWheel(float rewardAmount, bool isDollarReward) {
    if (serverDecides_ || wheelClaimed_) {
        // The server turned the wheel and paid it: its answer is the prize.
        if (!wheelClaimed_) {
            zs::Log::Error("Error! The player is trying to claim the same reward twice.");
            return;
        }
        // Cleared first, so one claim is applied once even if the wheel reports again.
        wheelClaimed_ = false;
        ApplyServerClaim(wheelClaim_);
        return;
    }
    // Only an open wheel day is paid: a spin that ends after the day was recorded (the
    // calendar checked meanwhile) must not credit a second time.
    CheckRewards();
    if (availableReward < 1 || availableReward > int32_t(rewards.size()) ||
        rewards[size_t(availableReward - 1)].unit == "Coins" ||
        rewards[size_t(availableReward - 1)].unit == "Dollars") {
        zs::Log::Error("Error! The player is trying to claim the same reward twice.");
        return;
    }
    // Both fields feed the panel's text and must be set before the listeners are called.
    isDollar = isDollarReward;
    currentPrize = rewardAmount;
    if (GameManager* gm = GameManager::instance) {
        if (isDollar)
            AddDollars(*gm, rewardAmount);
        else
            AddCoins(*gm, int64_t(std::clamp(rewardAmount, -2e9f, 2e9f)));
    }
    SaveWallet();
    // The index is valid only before this call returns, because the check inside it closes the
    // day.
    RecordClaim(rewards[size_t(availableReward - 1)]);
    if (DailyRewardsInterface* s = screen.Get()) s->UpdateUI();
    int32_t day = availableReward;
    for (auto& listener : std::vector(onClaimPrize)) listener(day);
}

// Stores the open day as claimed now. The check at the end reads it back: after day 3, lastReward
// is 3, no hours have passed, and availableReward becomes 0.
void DailyRewards::RecordClaim(const Reward& r) {
    zs::Log::Info(Id(instanceId) + " Reward [" + Describe(r) + "] Claimed!");
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetInt(Key(PrefKeys::LastReward), availableReward);
    prefs.SetString(Key(PrefKeys::LastRewardTime), FormatRoundTrip(Now()));
    prefs.SetInt(PrefKeys::CalendarKey(PrefKeys::DebugTime, instanceId),
                 int32_t(duration_cast<hours>(debugTime).count()));
    prefs.Save();
    CheckRewards();
}

// ================================================================= DailyRewardUI

std::string DailyRewardUI::AmountText(const Reward& r) {
    // Coins are whole numbers; other units are in hundredths, so 250 gives the text for 2.5.
    if (r.unit == "Coins") return std::to_string(r.reward);
    return FloatText(float(r.reward) / 100.0f);
}

void DailyRewardUI::Refresh() {
    if (zs::Label* l = textDay.Get()) l->text = "Day " + std::to_string(day);
    if (zs::Object* tick = GetWorld().Get(TickObject)) tick->SetActive(state == State::Claimed);
    const bool available = state == State::UnclaimedAvailable;
    if (zs::Image* bg = imageRewardBackground.Get())
        bg->color = available ? colorClaim : colorUnclaimed;
    // Recolours labels on direct children alone; deeper ones keep their colours.
    for (size_t i = 0; i < GetObject().ChildCount(); ++i)
        if (auto* l = GetObject().Child(i)->GetComponent<zs::Label>())
            l->color = available ? inkClaim : inkUnclaimed;
    // A tile with "Wheel" in its object's name keeps the picture and text of its template.
    if (GetObject().Name().find("Wheel") != std::string::npos) return;
    if (zs::Image* img = imageReward.Get()) img->sprite = reward.sprite;
    if (zs::Label* l = textReward.Get()) {
        // A reward below 1 has no amount to show, so its unit stands alone as the text.
        if (reward.reward >= 1)
            l->text = AmountText(reward) + (showRewardName ? " " + reward.unit : "");
        else
            l->text = reward.unit;
    }
}

// ========================================================= DailyRewardsInterface

std::string DailyRewardsInterface::TimeDueText(std::chrono::system_clock::duration left) {
    // A wait already over shows as zero. Hours are not wrapped into days: 90061 seconds read
    // "25:01:01".
    int64_t s = std::max<int64_t>(0, duration_cast<seconds>(left).count());
    char buf[96];
    std::snprintf(buf, sizeof buf, "Come back in %02lld:%02lld:%02lld for your next reward",
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return buf;
}

void DailyRewardsInterface::MakeTiles() {
    if (tilesMade_) return;
    // Set before the lookups, so that a later call cannot build a second row of tiles.
    tilesMade_ = true;
    DailyRewards* logic = dailyRewards.Get();
    zs::Object* group = GetWorld().Get(dailyRewardsGroup);
    if (!logic || !group) return;
    for (int32_t d = 1; d <= int32_t(logic->rewards.size()); ++d) {
        const TileTemplate& make = d == kWheelDay ? SpinWheelTemplate : dailyRewardTemplate;
        if (!make) continue;
        // The template is a function that builds the tile under the group; it may return null, and
        // that day then has no tile.
        DailyRewardUI* tile = make(group, d == kWheelDay);
        if (!tile) continue;
        tile->GetObject().scale = {1, 1};
        tile->day = d;
        tile->reward = logic->rewards[size_t(d - 1)];
        dailyRewardsUI.push_back(tile);
    }
}

void DailyRewardsInterface::OnFirstFrame() {
    MakeTiles();
    zs::Ref<DailyRewardsInterface> self(this);
    if (DailyRewards* logic = dailyRewards.Get())
        logic->onClaimPrize.push_back([self](int32_t day) {
            if (DailyRewardsInterface* s = self.Get()) s->OnClaimPrize(day);
        });
    UpdateUI();
}

void DailyRewardsInterface::OnEnable() {
    // The first showing can come before the tiles exist; OnFirstFrame then does the first drawing.
    if (tilesMade_) UpdateUI();
    if (DailyRewards* logic = dailyRewards.Get()) logic->FetchServerState();
}

void DailyRewardsInterface::UpdateUI() {
    DailyRewards* logic = dailyRewards.Get();
    if (!logic) return;
    logic->CheckRewards();
    bool available = false;
    for (const zs::Ref<DailyRewardUI>& ref : dailyRewardsUI) {
        DailyRewardUI* tile = ref.Get();
        if (!tile) continue;
        // With availableReward at 0 no tile matches, since days start at 1. With lastReward 2 and
        // day 3 open, tiles 1 and 2 are claimed, 3 is available and the rest are not.
        if (tile->day == logic->availableReward) {
            tile->state = DailyRewardUI::State::UnclaimedAvailable;
            available = true;
            // Another player's wheel day, seen earlier on this device, is not this one.
            isSpinWheelAvailable = tile->day == kWheelDay;
        } else if (tile->day <= logic->lastReward) {
            tile->state = DailyRewardUI::State::Claimed;
        } else {
            tile->state = DailyRewardUI::State::UnclaimedUnavailable;
        }
        tile->Refresh();
    }
    // Exactly one of the two buttons is active: the window offers no close button while a reward
    // waits.
    if (zs::Button* b = buttonClaim.Get()) b->GetObject().SetActive(available);
    if (zs::Button* b = buttonClose.Get()) b->GetObject().SetActive(!available);
    if (available) {
        if (zs::Label* l = textTimeDue.Get()) l->text = "You can claim your reward!";
    } else if (zs::Label* l = textTimeDue.Get()) {
        l->text = TimeDueText(logic->TimeLeft());
    }
    // Stops the countdown in OnFrame while a reward is open and starts it again when none is.
    readyToClaim = available;
    lastTick_ = GetWorld().GetTime().realtime;
}

// Redraws the countdown about once a second while nothing can be claimed.
void DailyRewardsInterface::OnFrame() {
    if (readyToClaim) return;
    DailyRewards* logic = dailyRewards.Get();
    if (!logic) return;
    double now = GetWorld().GetTime().realtime;
    // Asks to be woken for the rest of the second: with the last tick at 10 and the time at 10.25,
    // in 0.75 seconds.
    if (lastTick_ >= 0) GetWorld().WakeIn(lastTick_ + 1 - now, true);  // the next tick
    if (lastTick_ >= 0 && now - lastTick_ < 1) return;
    lastTick_ = now;
    auto left = logic->TimeLeft();
    // The wait is over: the full update checks the calendar again, which opens the next day or
    // asks the server for it.
    if (left <= std::chrono::system_clock::duration::zero()) {
        UpdateUI();
        return;
    }
    if (zs::Label* l = textTimeDue.Get()) l->text = TimeDueText(left);
}

// Opens the reward panel and writes what was won. A wheel prize is read from currentPrize, any
// other from the rewards table.
void DailyRewardsInterface::OnClaimPrize(int32_t day) {
    DailyRewards* logic = dailyRewards.Get();
    if (zs::Object* p = GetWorld().Get(panelReward)) p->Show();
    zs::Label* text = textReward.Get();
    if (!logic || !text) return;
    if (isSpinWheelAvailable) {
        std::string amount = logic->isDollar ? FloatText(logic->currentPrize)
                                             : std::to_string(int64_t(logic->currentPrize));
        text->text = "You got " + amount + " " + (logic->isDollar ? "Dollars" : "Coins") + "!";
        // Cleared once told, or the next coin day would be announced with the old wheel prize.
        isSpinWheelAvailable = false;
        return;
    }
    if (day < 1 || day > int32_t(logic->rewards.size())) return;
    const Reward& r = logic->rewards[size_t(day - 1)];
    if (r.reward >= 1)
        text->text = "You got " + DailyRewardUI::AmountText(r) + " " + r.unit + "!";
    else
        text->text = "You got " + r.unit + "!";
}

void DailyRewardsInterface::OnCloseReward() {
    if (zs::Object* p = GetWorld().Get(panelReward)) p->Hide();
    if (zs::Object* wheel = GetWorld().Get(SpinWheelObj)) wheel->Hide();
    DailyRewards* logic = dailyRewards.Get();
    // The whole window closes with the panel unless the calendar asks to stay open.
    if (!logic || !logic->keepOpen) OnCloseWindow();
}

void DailyRewardsInterface::OnCloseWindow() {
    // Without a calendar root the interface hides its own object.
    zs::Object* root = GetWorld().Get(calendarRoot);
    (root ? root : &GetObject())->Hide();
}

// ========================================================= ShowDailyRewardButton

void ShowDailyRewardButton::SetButton(bool shown) {
    zs::Component* menu = GetWorld().FindComponentByName("MenuCanvas");
    zs::Object* first = menu ? menu->GetObject().Child(0) : nullptr;
    if (zs::Object* button = first ? first->Child(1) : nullptr) button->SetActive(shown);
}

// Ties the menu button to this component: it is shown while the component is enabled and hidden
// again by OnDisable.
void ShowDailyRewardButton::OnEnable() {
    SetButton(true);
}

void ShowDailyRewardButton::OnDisable() {
    SetButton(false);
}

}  // namespace zestory
