#pragma once
// A world with the player state, the backend client and a recording stand-in for
// every screen the client calls back, pointed at a server URL.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/stub_server.h"
#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "fake_screens.h"
#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/services/sign_in_kit.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "platform/widgets/widgets.h"
#include "scratch/my_scratcher.h"

namespace backend_test {

inline constexpr const char* kApiKey = "0123456789abcdefghij0123456789abcdefghij";

// Settings for a client talking to `url`; the environment's key must not leak in.
inline void UseServer(const std::string& url) {
    unsetenv("ZESTORY_API_KEY");
    zs::Settings::Global() = zs::Settings();
    zs::Settings::Global().Set("serverUrl", url);
    zs::Settings::Global().Set("api_key", kApiKey);
}

struct Rig {
    explicit Rig(const std::string& url) {
        UseServer(url);
        zestory::LotteryController::instance.reset();
        zs::SignInKit::ResetAll();  // no session of an earlier test stays signed in
        // Preferences and the kits' accounts of this process only, never the user's.
        zs::Prefs::SetGlobalPath("/tmp/zestory-backend-" + std::to_string(::getpid()) +
                                 "/preferences.json");
        zs::Log::SetQuiet(true);
        gm = world.Create("GameManager")->AddComponent<zestory::GameManager>();
        db = world.Create("DatabaseManager")->AddComponent<zestory::DatabaseManager>();
        zs::Object* menuObj = world.Create("MenuCanvas");
        menu = menuObj->AddComponent<zestory::MenuCanvas>();
        menu->CoinsCurrency = world.Create("Coins", menuObj)->AddComponent<zs::Label>();
        fb = world.Create("Login")->AddComponent<FakeSignIn>();
        gg = fb->GetObject().AddComponent<FakeSignIn>();
        lobby = world.Create("Lobby")->AddComponent<FakeLobby>();
        winNum = world.Create("WinningNumbers")->AddComponent<FakeCountdown>();
        winNum2 = world.Create("SecondWinningNumbers")->AddComponent<FakeCountdown>();
        results = world.Create("Results")->AddComponent<FakeResults>();
        proof = world.Create("DrawProof")->AddComponent<FakeDrawProof>();
        cash = world.Create("RedeemCash")->AddComponent<FakeCashRedeem>();
        prizes = world.Create("RedeemPrizes")->AddComponent<FakePrizeRedeem>();
        board = world.Create("Winners")->AddComponent<FakeWinnersBoard>();
        version = world.Create("VersionCheck")->AddComponent<FakeVersionCheck>();
        gm->userName = "player-1";
        gm->firstName = "Ann";
        gm->lastName = "Lee";
        gm->_email = "ann@example.org";
        gm->photoUrl = "https://example.org/ann.jpg";
    }
    ~Rig() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(zs::Prefs::Global().Path()).parent_path(),
                                    ec);
        zs::Log::SetQuiet(false);
        zestory::LotteryController::instance.reset();
    }

    // Frames until every task has ended (the client's and the screens').
    bool Settle() {
        return stub::PumpUntil(world, [&] { return world.RunningTaskCount() == 0; });
    }

    zs::LogCapture log;
    zs::World world;
    zestory::GameManager* gm;
    zestory::DatabaseManager* db;
    zestory::MenuCanvas* menu;
    FakeSignIn* fb;
    FakeSignIn* gg;
    FakeLobby* lobby;
    FakeCountdown* winNum;
    FakeCountdown* winNum2;
    FakeResults* results;
    FakeDrawProof* proof;
    FakeCashRedeem* cash;
    FakePrizeRedeem* prizes;
    FakeWinnersBoard* board;
    FakeVersionCheck* version;
};

}  // namespace backend_test
