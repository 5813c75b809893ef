#pragma once
// The daily reward calendar: one reward per day of play on a row of day tiles.
//
// DailyRewards is the logic: which day can be claimed now (from the last claim
// kept on the device and the clock), the claim that credits the wallet and saves
// it to the server, and the wheel day's credit. DailyRewardsInterface is the
// calendar screen (tiles, claim and close buttons, countdown, reward panel),
// DailyRewardUI one day tile, ShowDailyRewardButton brings back the menu's button.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/texture.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class DailyRewardsInterface;

// One calendar day's reward. "Coins": `reward` coins; "Dollars": `reward` cents;
// any other unit is the wheel day.
struct Reward {
    std::string unit;
    int32_t reward = 0;
    zs::Sprite sprite;
};

// The day that carries the fortune wheel.
inline constexpr int32_t kWheelDay = 5;

class DailyRewards : public zs::Component {
    ZS_COMPONENT(DailyRewards)
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    std::vector<Reward> rewards;  // day d is rewards[d - 1]
    TimePoint lastRewardTime{};
    int32_t availableReward = 0;  // the day that can be claimed now; 0 = none
    int32_t lastReward = 0;       // the last claimed day; 0 = none
    bool keepOpen = false;        // the calendar stays open after the reward panel closes
    bool resetPrize = true;       // missing a day restarts at day 1
    std::vector<std::function<void(int32_t)>> onClaimPrize;
    std::chrono::system_clock::duration debugTime{};  // added to the clock; zero in normal use
    bool isDollar = false;                            // the last wheel reward was dollars
    float currentPrize = 0;                           // the last wheel reward's amount
    int32_t instanceId = 0;                           // suffixes the preference keys when not 0
    zs::Ref<DailyRewardsInterface> screen;            // the calendar screen this logic drives

    void OnCreate() override;     // reads the debug offset, then checks
    void OnPause(bool) override;  // checks again on pause and on resume

    // Recomputes `availableReward` and `lastReward` from the stored claim and the clock.
    void CheckRewards();
    // The claim button: credits the available day, or opens the wheel on the wheel day.
    void ClaimPrize();
    // Credits a wheel result and records the wheel day as claimed.
    void SetRewardAfterSpinWheel(float rewardAmount, bool isDollar);

    // The calendar's clock: the device clock plus the debug offset.
    TimePoint Now() const;
    // Time left until the next day can be claimed: 24 hours − elapsed since the last claim.
    std::chrono::system_clock::duration TimeLeft() const;
    // A claim key of this calendar for the signed-in player ("_" + instance id when it is
    // not 0, then "@" + a digest of the player's id); "" when no player is signed in.
    std::string Key(std::string_view key) const;
    // A reward as the log shows it: "100 Coins".
    static std::string Describe(const Reward& r);

    // ---- the calendar the server keeps
    // Whether the server decides this calendar: it answered "get_daily_reward" for the
    // signed-in player. Then the day, the last claim and the time left are the server's,
    // the preferences and "DebugTime" decide nothing, and a day is marked claimed only
    // when the server's claim has succeeded.
    bool ServerDecides() const { return serverDecides_; }
    // Asks the server where the calendar stands (on start, on resume, when a new day is
    // due); a server that keeps no calendar leaves the device's own in charge.
    void FetchServerState();
    // The wheel day's claim on the server, which turns the wheel: `spun` gets the sector
    // the server chose, or -1 when the claim failed (nothing was claimed then).
    void ClaimWheel(std::function<void(int32_t)> spun);

  private:
    // What the server answered to a claim: the day, the prize and the balances after it.
    struct ServerClaim {
        int32_t day = 0, sector = -1;
        float prize = 0;
        bool dollars = false;
        int32_t coins = 0;
        float balanceDollars = 0;
    };
    zs::Task ReadServerState();
    zs::Task SendClaim(std::function<void(int32_t)> spun);
    // The server's claim is the player's: its balances, the day claimed, the reward panel.
    void ApplyServerClaim(const ServerClaim& c);
    bool serverDecides_ = false;
    bool fetching_ = false;
    bool claiming_ = false;
    double serverDue_ = 0;    // the world's real time at which the next day opens
    std::string claimKey_;    // the claim in flight, kept for a retry after a lost answer
    std::string claimUser_;   // whose claim it is
    std::string serverUser_;  // whose state the server answered
    ServerClaim wheelClaim_;  // the wheel's claim, paid when the wheel stops
    bool wheelClaimed_ = false;

    void RecordClaim(const Reward& r);
    // Hands the calendar this device kept before it was kept per player to the player
    // signed in now, once.
    void AdoptDeviceCalendar();
    bool hasStoredTime_ = false;
};

// One day tile of the calendar.
class DailyRewardUI : public zs::Component {
    ZS_COMPONENT(DailyRewardUI)
  public:
    enum class State { UnclaimedAvailable, UnclaimedUnavailable, Claimed };

    bool showRewardName = true;
    zs::Ref<zs::Label> textDay, textReward;
    zs::Ref<zs::Image> imageRewardBackground, imageReward;
    zs::Color colorClaim{255, 214, 90, 255}, colorUnclaimed{92, 70, 150, 255};
    // The tile's texts on each background (the day, the amount, any caption of its own).
    zs::Color inkClaim{96, 46, 0, 255}, inkUnclaimed{255, 255, 255, 255};
    zs::Handle TickObject;  // the claimed marker
    int32_t day = 0;
    Reward reward;
    State state = State::UnclaimedUnavailable;

    // Redraws the tile from its day, reward and state.
    void Refresh();
    // The amount text of a reward: coins as an integer, other units as cents / 100.
    static std::string AmountText(const Reward& r);
};

class DailyRewardsInterface : public zs::Component {
    ZS_COMPONENT(DailyRewardsInterface)
  public:
    // Makes one tile under `parent`: the wheel day's template when `wheel`, else the
    // plain one. The scene data supplies both (they stand for the tile templates).
    using TileTemplate = std::function<DailyRewardUI*(zs::Object* parent, bool wheel)>;
    TileTemplate SpinWheelTemplate, dailyRewardTemplate;
    zs::Handle SpinWheelObj;  // the fortune wheel
    zs::Handle panelReward;   // the reward panel
    zs::Ref<zs::Label> textReward;
    zs::Ref<zs::Button> buttonCloseReward, buttonClaim, buttonClose, buttonCloseWindow;
    zs::Ref<zs::Label> textTimeDue;
    zs::Handle dailyRewardsGroup;  // holds the tiles
    // What the close buttons hide (the calendar's holder); none: this object.
    zs::Handle calendarRoot;
    bool readyToClaim = false;
    std::vector<zs::Ref<DailyRewardUI>> dailyRewardsUI;
    zs::Ref<DailyRewards> dailyRewards;
    bool isSpinWheelAvailable = false;

    void OnFirstFrame() override;  // makes the tiles, wires the buttons, updates
    void OnEnable() override;      // each opening shows the current state
    void OnFrame() override;       // the countdown, once per second

    void UpdateUI();
    void OnClaimPrize(int32_t day);
    // The reward panel's close: hides it and the wheel; the calendar stays open only
    // when the logic's `keepOpen` is on.
    void OnCloseReward();
    // The two close buttons.
    void OnCloseWindow();
    // "Come back in 07:03:09 for your next reward".
    static std::string TimeDueText(std::chrono::system_clock::duration left);

  private:
    void MakeTiles();
    bool tilesMade_ = false;
    double lastTick_ = -1;
};

// On the main-menu screen: each time it is enabled, shows the second child of the
// menu canvas's first child (the menu's daily-reward button); when it goes (another
// scene, the sign-in screen) the button goes with it, since the canvas lies over
// every scene and a claim elsewhere would race the scratch catalogue's copies.
class ShowDailyRewardButton : public zs::Component {
    ZS_COMPONENT(ShowDailyRewardButton)
  public:
    void OnEnable() override;
    void OnDisable() override;

  private:
    void SetButton(bool shown);
};

}  // namespace zestory
