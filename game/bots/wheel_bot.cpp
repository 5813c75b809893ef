#include "bots/wheel_bot.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "bots/bot_kit.h"
#include "bots/bot_server.h"
#include "bots/tutorial_bot.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/object/time.h"
#include "platform/storage/prefs.h"
#include "rewards/daily_rewards.h"
#include "rewards/fortune_wheel.h"
#include "rewards/round_trip_time.h"
#include "scenes/rewards_scene.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/tutorial_ticket.h"

namespace zestory {
namespace {

constexpr double kFrame = kBotFrame;

class WheelBot : BotDriver {
  public:
    using BotDriver::BotDriver;

    int Run(std::ostream& out) {
        if (!GameManager::instance) w_.Create("GameManager")->AddComponent<GameManager>();
        GameManager* gm = GameManager::instance;
        // The calendar is kept per player: offline, the bot is a local one.
        if (gm->userName.empty()) gm->userName = "wheel-bot";
        // An offline backend client: each credit is "saved" the way a session without a
        // server saves it (nothing is sent), not reported as a missing client.
        if (!DatabaseManager::instance)
            w_.Create("DatabaseManager")->AddComponent<DatabaseManager>()->serverUrl.clear();
        zs::Object* root = w_.Create("DailyReward");
        root->position = {540, 960};
        root->size = {1080, 1920};
        zs::Object* holder = w_.Create("CalendarHolder", root);
        DailyRewardsInterface* ui = BuildDailyRewardCalendar(w_, holder);
        zs::Ref<DailyRewardsInterface> uiRef(ui);
        w_.Step(kFrame);
        for (int i = 0; i < opt_.spins; ++i) {
            ui = uiRef.Get();
            if (!ui) return 1;
            MakeWheelDayDue(*ui);
            holder->Show();
            ui->UpdateUI();
            w_.Step(kFrame);
            Tap(&ui->buttonClaim->GetObject());
            if (!StepUntil([&] { return Shown(ui->SpinWheelObj); })) return 1;
            auto* wheel = w_.Get(ui->SpinWheelObj)->GetComponent<FortuneWheelManager>();
            Tap(w_.Get(wheel->spinButton));
            if (!StepUntil([&] { return Shown(ui->panelReward); })) return 1;
            out << JsonLine(Line(i, *wheel, *gm)) << "\n";
            Tap(&ui->buttonCloseReward->GetObject());
        }
        return 0;
    }

    // On a server: the signed-in player's own calendar on the menu canvas, opened each
    // time with the menu's daily-reward button, and the server's wallet after each claim.
    int RunOnServer(std::ostream& out) {
        EnsurePersistentObjects(w_);
        BotServerSession server(w_, opt_.server, opt_.player);
        std::string why;
        if (!server.SignIn(why)) return Fail(why);
        w_.Step(kFrame);
        // A new player meets the tutorial ticket first.
        if (auto* t = w_.FindComponent<TutorialTicket>(); t && t->GetObject().ActiveInHierarchy()) {
            TutorialPlay play;
            if (!PlayTutorialTicket(w_, play, why)) return Fail(why);
        }
        MenuCanvas* menu = MenuCanvas::instance;
        zs::Object* root = menu ? w_.Get(menu->_DailyRewardObj) : nullptr;
        zs::Object* holder = root ? root->Child(0) : nullptr;
        zs::Object* calendar = holder ? holder->Child(0) : nullptr;
        auto* found = calendar ? calendar->GetComponent<DailyRewardsInterface>() : nullptr;
        zs::Object* top = menu ? menu->TopLevelPanel() : nullptr;
        zs::Object* button = top ? top->Child(1) : nullptr;
        if (!found || !button) return Fail("no calendar or daily-reward button on the menu");
        zs::Ref<DailyRewardsInterface> uiRef(found);
        zs::Handle holderH = holder->GetHandle(), buttonH = button->GetHandle();
        GameManager* gm = GameManager::instance;
        for (int i = 0; i < opt_.spins; ++i) {
            DailyRewardsInterface* ui = uiRef.Get();
            if (!ui) return Fail("the calendar went away");
            // Put away a calendar already open (sign-in opens it), then make the wheel day
            // due and open it again with the menu's button.
            if (Shown(holderH)) Tap(&ui->buttonCloseWindow->GetObject());
            MakeWheelDayDue(*ui);
            Tap(w_.Get(buttonH));
            if (!Shown(holderH)) return Fail("the daily-reward button did not open the calendar");
            Tap(&ui->buttonClaim->GetObject());
            if (!StepUntil([&] { return Shown(ui->SpinWheelObj); }))
                return Fail("spin " + std::to_string(i) + ": no wheel");
            auto* wheel = w_.Get(ui->SpinWheelObj)->GetComponent<FortuneWheelManager>();
            Tap(w_.Get(wheel->spinButton));
            if (!StepUntil([&] { return Shown(ui->panelReward); }))
                return Fail("spin " + std::to_string(i) + ": no reward");
            out << JsonLine(Line(i, *wheel, *gm)) << "\n";
            if (!server.CheckWallet(out, why)) return Fail(why);
            Tap(&ui->buttonCloseReward->GetObject());
        }
        return 0;
    }

  private:
    // The day after day 4's claim: the wheel day is up.
    static void MakeWheelDayDue(const DailyRewardsInterface& ui) {
        zs::Prefs& prefs = zs::Prefs::Global();
        const DailyRewards* logic = ui.dailyRewards.Get();
        auto key = [&](std::string_view k) { return logic ? logic->Key(k) : std::string(k); };
        prefs.SetInt(key(PrefKeys::LastReward), kWheelDay - 1);
        prefs.SetString(key(PrefKeys::LastRewardTime),
                        FormatRoundTrip(zs::DeviceClock::Now() - std::chrono::hours(25)));
    }
    static nlohmann::ordered_json Line(int i, const FortuneWheelManager& wheel,
                                       const GameManager& gm) {
        int k = wheel._finalSector;
        return {{"spin", i},
                {"sector", k},
                {"reward", wheel.Sectors[size_t(k)].RewardValue},
                {"chance", FortuneWheelManager::Chance(wheel.Sectors, k)},
                {"coins", gm.currency1},
                {"dollars", gm.currency2}};
    }
    int Fail(const std::string& why) {
        zs::Log::Error("Bot: " + why);
        return 1;
    }
};

}  // namespace

int RunWheelBot(zs::World& world, const BotOptions& opt, std::ostream& out) {
    if (opt.seed) zs::Random::Seed(*opt.seed);
    if (!opt.server.empty()) {
        // A run of its own on the device (the player's own calendar file is never
        // touched); the credits go to the server's wallet.
        BotPrefs prefs(opt.prefsPath);
        RegisterGameScenes(world);
        return WheelBot(world, opt).RunOnServer(out);
    }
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
