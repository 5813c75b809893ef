#include "bots/wheel_bot.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "bots/bot_kit.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/random.h"
#include "platform/time.h"
#include "rewards/daily_rewards.h"
#include "rewards/fortune_wheel.h"
#include "rewards/round_trip_time.h"
#include "scenes/rewards_scene.h"

namespace zestory {
namespace {

constexpr double kFrame = 1.0 / 60;

class WheelBot {
  public:
    WheelBot(zs::World& w, const BotOptions& opt) : w_(w), opt_(opt) {}

    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < opt_.maxFramesPerStep; ++i) {
            if (done()) return true;
            w_.Step(kFrame);
        }
        return done();
    }
    void Tap(zs::Object* o) { BotTap(w_, o); }
    bool Shown(zs::Handle h) const { return BotShown(w_, h); }

    int Run(std::ostream& out) {
        if (!GameManager::instance) w_.Create("GameManager")->AddComponent<GameManager>();
        GameManager* gm = GameManager::instance;
        zs::Object* root = w_.Create("DailyReward");
        root->position = {540, 960};
        root->size = {1080, 1920};
        zs::Object* holder = w_.Create("CalendarHolder", root);
        DailyRewardsInterface* ui = BuildDailyRewardCalendar(w_, holder);
        zs::Ref<DailyRewardsInterface> uiRef(ui);
        w_.Step(kFrame);
        for (int i = 0; i < opt_.spins; ++i) {
            // The day after day 4's claim: the wheel day is up.
            zs::Prefs& prefs = zs::Prefs::Global();
            prefs.SetInt(PrefKeys::LastReward, kWheelDay - 1);
            prefs.SetString(PrefKeys::LastRewardTime,
                            FormatRoundTrip(zs::DeviceClock::Now() - std::chrono::hours(25)));
            holder->Show();
            ui = uiRef.Get();
            if (!ui) return 1;
            ui->UpdateUI();
            w_.Step(kFrame);
            Tap(&ui->buttonClaim->object());
            if (!StepUntil([&] { return Shown(ui->SpinWheelObj); })) return 1;
            auto* wheel = w_.Get(ui->SpinWheelObj)->GetComponent<FortuneWheelManager>();
            Tap(w_.Get(wheel->spinButton));
            if (!StepUntil([&] { return Shown(ui->panelReward); })) return 1;
            int k = wheel->_finalSector;
            nlohmann::json line{{"spin", i},
                                {"sector", k},
                                {"reward", wheel->Sectors[size_t(k)].RewardValue},
                                {"chance", FortuneWheelManager::Chance(wheel->Sectors, k)},
                                {"coins", gm->currency1},
                                {"dollars", gm->currency2}};
            out << line.dump() << "\n";
            Tap(&ui->buttonCloseReward->object());
        }
        return 0;
    }

  private:
    zs::World& w_;
    const BotOptions& opt_;
};

}  // namespace

int RunWheelBot(zs::World& world, const BotOptions& opt, std::ostream& out) {
    if (opt.seed) zs::Random::Seed(*opt.seed);
    // A run of its own: the player's own calendar is never touched.
    BotPrefs prefs("", "zestory-wheel-bot");
    // No backend in this run: the credits stay in the player state (said at the end).
    zs::Log::SetQuiet(true);
    int rc = WheelBot(world, opt).Run(out);
    zs::Log::SetQuiet(false);
    if (rc == 0) std::cerr << "wheel bot: no backend server; the credits stayed on the device\n";
    return rc;
}

}  // namespace zestory
