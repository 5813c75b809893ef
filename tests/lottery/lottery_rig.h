#pragma once
// A world with every scene of the game, virtual time, preferences in a temp folder,
// a seeded stream and a signed-in player; taps go through the real pointer path.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../common/clean_state.h"
#include "../common/screen_rig.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/net/http.h"
#include "platform/object/world.h"
#include "platform/services/adverts.h"
#include "scenes/login_scene.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace lottery_test {

class LotteryRig : public ::testing::Test, public test_common::ScreenRig {
  protected:
    void SetUp() override {
        tapOnlyShown = true;
        dir_ = test_common::BeginCleanState("zestory-lottery-", 99);
        zs::Advertisement::Global().Reset();
        Configure();
        world_ = std::make_unique<zs::World>();
        if (withShell) zestory::EnsureShellObjects(w());
        zestory::EnsurePersistentObjects(w());
        gm = zestory::GameManager::instance;
        gm->userName = "player-1";
        zestory::RegisterGameScenes(w());
        w().RegisterScene("Login", [this](zs::World&) { ++loginLoads; });
    }
    void TearDown() override {
        world_.reset();
        zs::Advertisement::Global().Reset();
        test_common::EndCleanState(dir_);
    }

    // Settings a test needs before the singletons read them.
    virtual void Configure() {}
    // Set by Configure: the game's own menu canvas (side bar, profile editor...), as the
    // "Login" scene builds it, in place of the plain one.
    bool withShell = false;
    zs::World& w() const override { return *world_; }
    void Load(std::string_view scene) {
        w().LoadSceneNow(scene);
        Step();
    }
    // Steps frames of no time until every request has been answered (false if that takes
    // too long): a clock on screen stands still while the network works.
    bool Settle() {
        for (int i = 0; i < 3000; ++i) {
            if (zs::Http::InFlight() == 0) return true;
            zs::Http::WaitForActivity(2);
            Step(1, 0);
        }
        return false;
    }
    std::string Scene() const { return world_->ActiveSceneName(); }

    zestory::GameManager* gm = nullptr;
    int loginLoads = 0;

  private:
    std::filesystem::path dir_;
    std::unique_ptr<zs::World> world_;
};

}  // namespace lottery_test
