// Both social tickets against the real zestory-server: a new player signs in through
// the sign-in screen, visits both pages, plays both tickets, and the server's wallet
// and special-ticket list say so; a new sign-in on a new device offers neither again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../backend/live_server.h"
#include "../backend/rig.h"
#include "backend/reply_text.h"
#include "bots/bot.h"
#include "bots/bot_server.h"
#include "bots/social_bot.h"
#include "platform/net/http.h"
#include "protocol/actions.h"
#include "social_rig.h"

namespace {

using social_test::SocialRig;

class SocialServer : public SocialRig {
  protected:
    // The server's answer to `action` for the signed-in player.
    std::string Ask(zestory::protocol::Action action) {
        auto req = zestory::DatabaseManager::instance->Post(
            action, {{std::string(zestory::protocol::kUserIdField), gm->userName}});
        EXPECT_TRUE(Pump([&] { return req->IsDone(); }));
        return req->Ok() ? req->Body() : "(failed: " + req->Error() + ")";
    }
    // The server's dollars, once every save of the game has been answered.
    float ServerDollars() {
        EXPECT_TRUE(Pump([&] {
            return zs::Http::InFlight() == 0 &&
                   zestory::DatabaseManager::instance->PendingWalletPushes() == 0;
        }));
        std::string wallet = Ask(zestory::protocol::Action::get_user_data_scratch);
        auto first = wallet.find(';'), second = wallet.find(';', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            ADD_FAILURE() << wallet;
            return -1;
        }
        return zestory::reply::ParseFloat(wallet.substr(first + 1, second - first - 1))
            .value_or(-1);
    }
    std::string Settings() const {
        return std::string(R"({"api_key": ")") + backend_test::kApiKey +
               R"(", "access_log": false})";
    }
    // Each test plays against a server of its own, which the game's client talks to.
    void SetUp() override {
        SocialRig::SetUp();
#ifndef ZESTORY_SERVER_BIN
        GTEST_SKIP() << "no server binary in this build";
#endif
        live = std::make_unique<backend_test::LiveServer>(Settings());
        ASSERT_FALSE(live->url().empty());
        backend_test::UseServer(live->url());
    }
    std::unique_ptr<backend_test::LiveServer> live;
};

TEST_F(SocialServer, BothTicketsFromTheButtonToTheServersDollarsAndNeverASecondTime) {
    backend_test::LiveServer& server = *live;
    NewProcess();
    zestory::BotServerSession session(w(), server.url(), "");
    std::string why;
    ASSERT_TRUE(session.SignIn(why)) << why;
    PlayTutorial();
    const float start = gm->currency2;
    EXPECT_FLOAT_EQ(start, 0.5f);  // the tutorial's half dollar

    // Facebook: the dollar row.
    Visit(Lobby()->FbTicketButton);
    zestory::FbTicket* fb = Fb();
    ASSERT_TRUE(fb->isScratchAllowed);
    fb->LayOut(1);
    ScratchFb();
    ASSERT_EQ(fb->ResultText(), "1 Dollar");
    EXPECT_FLOAT_EQ(gm->currency2, start + 1);
    EXPECT_FLOAT_EQ(ServerDollars(), gm->currency2);
    EXPECT_EQ(Ask(zestory::protocol::Action::get_special_tickets), "Ticket_FB;");
    w().Advance(3.1);
    EXPECT_FALSE(Shown(fb->GetObject().GetHandle()));

    // Instagram: the half dollar.
    Visit(Lobby()->IgTicketButton);
    zestory::IgTicket* ig = Ig();
    ASSERT_TRUE(ig->isScratchAllowed);
    ig->LayOut(0);
    Scratch(ig->CardManager.Get());
    ASSERT_EQ(ig->ResultText(), "0.5 Dollars");
    EXPECT_FLOAT_EQ(gm->currency2, start + 1.5f);
    EXPECT_FLOAT_EQ(ServerDollars(), start + 1.5f);
    EXPECT_EQ(Ask(zestory::protocol::Action::get_special_tickets), "Ticket_FB;Ticket_IG;");
    w().Advance(3.1);
    EXPECT_FALSE(Shown(ig->GetObject().GetHandle()));
    const std::string player = gm->userName;

    // Another device: none of this device's preferences, the same account.
    zs::Prefs::Global().DeleteKey(zestory::PrefKeys::FbTicketPlayed);
    zs::Prefs::Global().DeleteKey(zestory::PrefKeys::IgTicketPlayed);
    NewProcess();
    zestory::BotServerSession again(w(), server.url(), player);
    ASSERT_TRUE(again.SignIn(why)) << why;
    EXPECT_FALSE(Shown(Lobby()->FbTicketButton));
    EXPECT_FALSE(Shown(Lobby()->IgTicketButton));
    EXPECT_EQ(zs::Prefs::Global().GetInt(zestory::PrefKeys::FbTicketPlayed), 1);
    EXPECT_EQ(zs::Prefs::Global().GetInt(zestory::PrefKeys::IgTicketPlayed), 1);
    w().SetFocused(false);
    w().SetFocused(true);
    Step(2);
    EXPECT_FALSE(Shown(Lobby()->FbTicketObj));
    EXPECT_FALSE(Shown(Lobby()->IgTicketObj));
    EXPECT_FLOAT_EQ(gm->currency2, start + 1.5f);
    EXPECT_FLOAT_EQ(ServerDollars(), start + 1.5f);
}

TEST_F(SocialServer, TheBotPlaysEachTicketOnceAndASecondRunFindsThemPlayed) {
    backend_test::LiveServer& server = *live;
    zestory::BotOptions opt;
    opt.mode = "social";
    opt.server = server.url();
    opt.player = "social-bot";
    opt.seed = 3;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Each run on a device of its own; the second has the first one's account file
        // (its device key is what the server knows the player by), nothing else.
        std::filesystem::path device = dir_ / ("device-" + std::to_string(run));
        std::filesystem::create_directories(device);
        if (run == 1)
            std::filesystem::copy_file(dir_ / "device-0" / "account-facebook.json",
                                       device / "account-facebook.json");
        opt.prefsPath = (device / "prefs.json").string();
        std::ostringstream out;
        NewProcess();
        ASSERT_EQ(zestory::RunSocialBot(w(), opt, out), 0) << out.str();
        std::istringstream lines(out.str());
        std::string text, names;
        float paid = 0;
        while (std::getline(lines, text)) {
            auto j = nlohmann::json::parse(text);
            EXPECT_TRUE(j["match"].get<bool>()) << text;
            paid += j["payout"].get<float>();
            if (j["ticket"] == "tutorial") {  // a new player's first ticket, before the menu
                EXPECT_EQ(run, 0);
                EXPECT_EQ(j["special_tickets"], "");
                continue;
            }
            names += j["ticket"].get<std::string>() + ";";
            EXPECT_EQ(j["special_tickets"],
                      run == 0 && names == "Ticket_FB;" ? "Ticket_FB;" : "Ticket_FB;Ticket_IG;")
                << text;
            if (run == 1) {
                EXPECT_EQ(j["result"], "already played");
            }
            if (run == 0 && !j["server"].is_null()) {  // null: nothing was ever saved
                EXPECT_FLOAT_EQ(j["server"]["dollars"].get<float>(), paid) << text;
            }
        }
        EXPECT_EQ(names, "Ticket_FB;Ticket_IG;");
    }
}

}  // namespace
