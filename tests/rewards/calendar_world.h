#pragma once
// The daily reward calendar in a small world: the player state, the backend client
// talking to a scripted loopback server that records every form, and the calendar
// as the scene builds it under a daily-reward root and its holder. Frames run on
// virtual time; the device clock is pinned by the clean state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"
#include "rewards/daily_rewards.h"
#include "rewards/fortune_wheel.h"
#include "rewards_world.h"
#include "scenes/rewards_scene.h"

namespace rewards_test {

class CalendarWorld : public RewardsWorld {
  public:
    CalendarWorld() : RewardsWorld("zestory-rewards-", 7) {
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

    zestory::GameManager* gm = nullptr;
    zs::Object* root = nullptr;
    zs::Object* holder = nullptr;
    zestory::DailyRewardsInterface* ui = nullptr;
    zestory::DailyRewards* logic = nullptr;
    zestory::FortuneWheelManager* wheel = nullptr;
};

}  // namespace rewards_test
