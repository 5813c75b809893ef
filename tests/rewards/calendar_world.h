#pragma once
// The daily reward calendar in a small world: the player state, the backend client
// talking to a scripted loopback server that records every form, and the calendar
// as the scene builds it under a daily-reward root and its holder. Frames run on
// virtual time; the device clock is pinned by the clean state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../common/clean_state.h"
#include "../common/screen_rig.h"
#include "../common/stub_server.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"
#include "rewards/daily_rewards.h"
#include "rewards/fortune_wheel.h"
#include "scenes/rewards_scene.h"

namespace rewards_test {

class CalendarWorld : public test_common::ScreenRig {
  public:
    CalendarWorld() : server([](const stub::Request&) { return stub::Reply("OK"); }) {
        dir = test_common::BeginCleanState("zestory-rewards-", 7);
        unsetenv("ZESTORY_API_KEY");
        zs::Settings::Global().Set("serverUrl", server.Url());
        zs::Settings::Global().Set("api_key", "test-key-0123456789");
        world = std::make_unique<zs::World>();
        zs::World& w = *world;
        w.BeginBatch();
        gm = w.Create("GameManager")->AddComponent<zestory::GameManager>();
        gm->userName = "player-1";
        gm->currency1 = 1000;
        gm->currency2 = 2.0f;
        w.Create("DatabaseManager")->AddComponent<zestory::DatabaseManager>();
        root = w.Create("DailyReward");
        root->position = {540, 960};
        root->size = {1080, 1920};
        holder = w.Create("CalendarHolder", root);
        ui = zestory::BuildDailyRewardCalendar(w, holder);
        logic = ui->dailyRewards.Get();
        wheel = w.Get(ui->SpinWheelObj)->GetComponent<zestory::FortuneWheelManager>();
        w.EndBatch();
        Step(1);
    }
    ~CalendarWorld() {
        world.reset();
        test_common::EndCleanState(dir);
    }

    zs::World& w() const override { return *world; }
    // Waits until the server has seen `action` `n` times.
    bool ServerSaw(const std::string& action, size_t n = 1) {
        return stub::PumpUntil(*world, [&] { return Count(action) >= n; });
    }
    size_t Count(const std::string& action) const {
        size_t k = 0;
        for (const auto& a : server.Actions()) k += a == action;
        return k;
    }
    std::string LastField(const std::string& action, const std::string& field) const {
        std::string v;
        for (const auto& r : server.Requests())
            if (r.Action() == action)
                for (const auto& [k, val] : r.form)
                    if (k == field) v = val;
        return v;
    }

    stub::Server server;
    std::filesystem::path dir;
    std::unique_ptr<zs::World> world;
    zestory::GameManager* gm = nullptr;
    zs::Object* root = nullptr;
    zs::Object* holder = nullptr;
    zestory::DailyRewardsInterface* ui = nullptr;
    zestory::DailyRewards* logic = nullptr;
    zestory::FortuneWheelManager* wheel = nullptr;
};

}  // namespace rewards_test
