#pragma once
// A world with the player state, the backend client and every screen the client
// calls back, pointed at a server URL.
#include <cstdlib>
#include <string>

#include "../http/stub_server.h"
#include "accounts/facebook_login.h"
#include "accounts/google_login.h"
#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/lottery_controller.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery/winning_numbers.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/widgets.h"
#include "platform/world.h"
#include "redeem/redeem_cash.h"
#include "redeem/redeem_prizes.h"
#include "redeem/winners_manager.h"
#include "scratch/my_scratcher.h"
#include "shell/game_version_check.h"
#include "shell/lobby.h"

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
        zs::Log::SetQuiet(true);
        gm = world.Create("GameManager")->AddComponent<zestory::GameManager>();
        db = world.Create("DatabaseManager")->AddComponent<zestory::DatabaseManager>();
        zs::Object* menuObj = world.Create("MenuCanvas");
        menu = menuObj->AddComponent<zestory::MenuCanvas>();
        menu->CoinsCurrency = world.Create("Coins", menuObj)->AddComponent<zs::Label>();
        fb = world.Create("Login")->AddComponent<zestory::FBLogin>();
        gg = fb->object().AddComponent<zestory::GoogleLogin>();
        lobby = world.Create("Lobby")->AddComponent<zestory::UIHandler>();
        winNum = world.Create("WinningNumbers")->AddComponent<zestory::WinningNumbers>();
        winNum2 =
            world.Create("SecondWinningNumbers")->AddComponent<zestory::SecondWinningNumbers>();
        results = world.Create("Results")->AddComponent<zestory::LottoUIHandler>();
        cash = world.Create("RedeemCash")->AddComponent<zestory::RedeemCash>();
        prizes = world.Create("RedeemPrizes")->AddComponent<zestory::RedeemPrizes>();
        board = world.Create("Winners")->AddComponent<zestory::WinnersManager>();
        version = world.Create("VersionCheck")->AddComponent<zestory::GameVersionCheck>();
        gm->userName = "player-1";
        gm->firstName = "Ann";
        gm->lastName = "Lee";
        gm->_email = "ann@example.org";
        gm->photoUrl = "https://example.org/ann.jpg";
    }
    ~Rig() {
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
    zestory::FBLogin* fb;
    zestory::GoogleLogin* gg;
    zestory::UIHandler* lobby;
    zestory::WinningNumbers* winNum;
    zestory::SecondWinningNumbers* winNum2;
    zestory::LottoUIHandler* results;
    zestory::RedeemCash* cash;
    zestory::RedeemPrizes* prizes;
    zestory::WinnersManager* board;
    zestory::GameVersionCheck* version;
};

}  // namespace backend_test
