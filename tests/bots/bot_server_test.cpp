// The bot's server mode against the real zestory-server: a whole bot session
// whose wallet must be the server's after every play, and the check itself.
#include "bots/bot_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "../backend/live_server.h"
#include "../backend/rig.h"
#include "bots/bot.h"

namespace {

using backend_test::LiveServer;

std::string Settings() {
    return std::string(R"({"api_key": ")") + backend_test::kApiKey + R"(", "access_log": false})";
}

TEST(BotServer, EveryPlayLeavesTheServersWalletEqualToTheGames) {
    LiveServer server(Settings());
    if (server.url().empty()) GTEST_SKIP() << "zestory-server did not start";
    backend_test::UseServer(server.url());
    zs::Log::SetQuiet(true);
    std::ostringstream out;
    int rc;
    {
        zs::World world;
        zestory::BotOptions opt;
        opt.ticket = 2;
        opt.plays = 8;
        opt.seed = 11;
        opt.server = server.url();
        opt.player = "bot-under-test";
        rc = zestory::RunScratchBot(world, opt, out);
    }
    zs::Log::SetQuiet(false);
    zestory::LotteryController::instance.reset();
    EXPECT_EQ(rc, 0);

    std::istringstream lines(out.str());
    std::string line;
    int plays = 0, checks = 0, grants = 0, before = 8;
    while (std::getline(lines, line)) {
        auto j = nlohmann::json::parse(line);
        if (j.contains("ticket")) {
            ++plays;
            continue;
        }
        ++checks;
        EXPECT_TRUE(j["match"].get<bool>()) << line;
        // Each play takes one ticket; a new player's first free batch of 10 is due at once,
        // so the timer grants it once, at some point of the session.
        int tickets = j["server"]["tickets"].get<int>();
        if (tickets == before + 9) {
            ++grants;
        } else {
            EXPECT_EQ(tickets, before - 1) << line;
        }
        before = tickets;
    }
    EXPECT_LE(grants, 1);
    EXPECT_EQ(plays, 8);
    EXPECT_EQ(checks, 8);
}

TEST(BotServer, WalletCheckSeesALocalChangeTheServerNeverGot) {
    LiveServer server(Settings());
    if (server.url().empty()) GTEST_SKIP() << "zestory-server did not start";
    backend_test::Rig rig(server.url());
    zestory::BotServerSession session(rig.world, server.url(), "");
    std::string error;
    ASSERT_TRUE(session.SignIn(error)) << error;
    EXPECT_EQ(rig.gm->userName, session.playerId());

    rig.gm->currency1 = 120;
    rig.gm->currency2 = 0.3f;
    rig.gm->tickets = 5;
    rig.db->SaveUserDataForScratch();
    std::ostringstream out;
    EXPECT_TRUE(session.CheckWallet(out, error)) << error << out.str();
    rig.gm->currency1 = 121;  // never saved
    EXPECT_FALSE(session.CheckWallet(out, error));
    EXPECT_NE(out.str().find("\"match\":false"), std::string::npos);
}

TEST(BotServer, SignInReportsAnUnreachableServer) {
    backend_test::Rig rig(stub::UnreachableUrl());
    zestory::BotServerSession session(rig.world, stub::UnreachableUrl(), "bot-x");
    std::string error;
    EXPECT_FALSE(session.SignIn(error));
    // The version check cannot pass, so the sign-in screen never starts.
    EXPECT_EQ(error.rfind("the version check did not pass", 0), 0u) << error;
}

}  // namespace
