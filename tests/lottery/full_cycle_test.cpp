// A full draw against the real zestory-server on a six-second schedule, played by the
// lottery bot through the screens: pick, store, wait, draw, results; the prizes are the
// table's, the wallets agree on both sides and the lines are gone from the server.
#include <nlohmann/json.hpp>
#include <sstream>

#include "../backend/live_server.h"
#include "backend/database_manager.h"
#include "bots/lottery_bot.h"
#include "lottery_rig.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/storage/settings.h"
#include "protocol/actions.h"

namespace {

using namespace zestory;

class FullCycle : public lottery_test::LotteryRig {
  protected:
    void Configure() override { zs::Settings::Global().Set("api_key", "cycle-key"); }
};

TEST_F(FullCycle, PickStoreWaitDrawResultsAndWalletOnBothSides) {
#ifndef ZESTORY_SERVER_BIN
    GTEST_SKIP() << "no server binary in this build";
#endif
    backend_test::LiveServer server(
        R"({"api_key": "cycle-key", "draw_interval_seconds": 6, "draw_offset_seconds": 0,
            "access_log": false})");
    ASSERT_FALSE(server.url().empty());
    BotOptions opt;
    opt.mode = "lottery";
    opt.draws = 3;  // one line, then two and three through watched adverts
    opt.server = server.url();
    opt.player = "cycle-player";
    opt.drawPatienceSeconds = 30;
    opt.drawRoomSeconds = 4;
    zs::Settings::Global().Set("adsSeconds", 1);
    std::ostringstream out;
    zs::LogCapture log;
    int rc = RunLotteryBot(w(), opt, out);
    std::string errors;
    for (const auto& l : log.Lines())
        if (l.kind == zs::LogKind::Error) errors += l.text + "\n";
    ASSERT_EQ(rc, 0) << out.str() << errors;

    std::istringstream lines(out.str());
    std::string text;
    int draws = 0;
    while (std::getline(lines, text)) {
        auto j = nlohmann::json::parse(text);
        ++draws;
        SCOPED_TRACE(text);
        EXPECT_EQ(j["draw"], draws);
        // One line, then two and three (fewer when the server's draw came first).
        EXPECT_GE(j["lines"].size(), 1u);
        EXPECT_LE(j["lines"].size(), size_t(draws));
        EXPECT_EQ(j["winning"].size(), 6u);
        // The wallet before the draw plus the prizes in their currencies is the wallet after.
        double coins = j["before"]["coins"], dollars = j["before"]["dollars"];
        for (const auto& r : j["results"]) {
            EXPECT_TRUE(r["table"].get<bool>());
            if (r["currency"] == "coins") coins += r["prize"].get<double>();
            if (r["currency"] == "dollars" || r["currency"] == "jackpot")
                dollars += r["prize"].get<double>();
        }
        EXPECT_EQ(coins, j["balances"]["coins"].get<double>());
        EXPECT_NEAR(dollars, j["balances"]["dollars"].get<double>(), 0.005);
        EXPECT_TRUE(j["credited"].get<bool>());
        EXPECT_TRUE(j["draw_id"].is_number());
        EXPECT_TRUE(j["wallet_match"].get<bool>());
        EXPECT_EQ(j["server"]["coins"], j["balances"]["coins"]);
        EXPECT_EQ(j["proof"], "checked");
    }
    EXPECT_EQ(draws, 3);

    // The after-draw chain deleted the lines on the server.
    auto req = DatabaseManager::instance->Post(protocol::Action::get_user_numbers,
                                               {{"user_id", "cycle-player"}});
    for (int i = 0; i < 2000 && !req->IsDone(); ++i) {
        zs::Http::WaitForActivity(5);
        w().Step(0);
    }
    ASSERT_TRUE(req->Ok());
    EXPECT_TRUE(req->Body() == "NULL" ||
                req->Body().find("0,0,0,0,0,0;0,0,0,0,0,0;0,0,0,0,0,0") == 0)
        << req->Body();
}

}  // namespace
