// A new player against the real zestory-server, through the screens with taps and
// strokes: the tutorial ticket comes once per account (signed in again, on another
// device; another account still meets it), and the path from the tutorial through
// five days of the calendar to the wheel lands every reward in the server's wallet.
// The tutorial and wheel bots on the same server.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../accounts/login_rig.h"
#include "../backend/live_server.h"
#include "backend/database_manager.h"
#include "bots/tutorial_bot.h"
#include "bots/wheel_bot.h"
#include "core/pref_keys.h"
#include "platform/net/http.h"
#include "platform/object/time.h"
#include "platform/storage/prefs.h"
#include "protocol/actions.h"
#include "rewards/daily_rewards.h"
#include "rewards/fortune_wheel.h"
#include "text/number_text.h"

namespace {

using login_test::LoginRig;
using zestory::DatabaseManager;
using zestory::FortuneWheelManager;
using zestory::TutorialTicket;
using namespace std::chrono_literals;

constexpr const char* kKey = "rewards-live-key";

class OnServer : public LoginRig {
  protected:
    void SetUp() override {
        LoginRig::SetUp();
        unsetenv("ZESTORY_API_KEY");
        live_ = std::make_unique<backend_test::LiveServer>(std::string(R"({"api_key": ")") + kKey +
                                                           R"(", "access_log": false)" +
                                                           extraSettings_ + "}");
        if (live_->url().empty()) GTEST_SKIP() << "zestory-server did not start";
        zs::Settings::Global().Set("serverUrl", live_->url());
        zs::Settings::Global().Set("api_key", kKey);
    }
    void TearDown() override {
        world_.reset();
        live_.reset();
        LoginRig::TearDown();
    }

    // The server's answer to one request, once every save in flight has been answered.
    std::string Ask(zestory::protocol::Action action) {
        DatabaseManager* db = DatabaseManager::instance;
        EXPECT_TRUE(
            Pump([&] { return zs::Http::InFlight() == 0 && db->PendingWalletPushes() == 0; }));
        auto req = db->Post(action, {{"user_id", gm->userName}});
        EXPECT_TRUE(Pump([&] { return req->IsDone(); }));
        EXPECT_TRUE(req->Ok()) << req->Error();
        return req->Body();
    }
    struct Wallet {
        int coins = 0;
        float dollars = 0;
    };
    // The server's wallet; it must be the one the game holds.
    Wallet ServerWallet() {
        std::istringstream in(Ask(zestory::protocol::Action::get_user_data_scratch));
        Wallet w;
        char sep = 0;
        in >> w.coins >> sep >> w.dollars;
        EXPECT_EQ(w.coins, gm->currency1);
        EXPECT_NEAR(w.dollars, gm->currency2, 1e-4);
        return w;
    }
    // Field 14 of the player's record on the server.
    bool ServerTutorialFlag() {
        std::string record = Ask(zestory::protocol::Action::get_all_user_data);
        std::vector<std::string> fields;
        std::istringstream in(record);
        for (std::string f; std::getline(in, f, ';');) fields.push_back(f);
        EXPECT_GE(fields.size(), 15u) << record;
        return fields.size() > 14 && fields[14] == "1";
    }
    std::string RewardText() {
        zs::Object* panel = Named("RewardPanel");
        zs::Object* text = panel ? panel->FindChild("Box")->FindChild("RewardText") : nullptr;
        return text ? text->GetComponent<zs::Label>()->text : "";
    }
    // The calendar is open: claim its day, read the reward panel, put it away.
    std::string ClaimAndClose() {
        EXPECT_TRUE(Shown("CalendarHolder"));
        Tap("ClaimButton");
        std::string said = RewardText();
        Tap("OkButton");
        EXPECT_FALSE(Shown("CalendarHolder")) << "the reward panel's OK closes the calendar";
        return said;
    }
    // The game ends; the next start is a new process (kits not yet initialised).
    void Quit() {
        world_.reset();
        zs::SignInKit::ResetAll();
        zestory::GoogleLogin::_auth = nullptr;
    }
    void LogOut() {
        Tap("SidebarButton");
        Tap("LogOutButton");
        Tap("YesButton");
        Step(2);
        ASSERT_TRUE(Shown("LoginScreen"));
    }

    std::string extraSettings_;
    std::unique_ptr<backend_test::LiveServer> live_;
};

TEST_F(OnServer, TheTutorialComesOncePerAccountOnEveryDevice) {
    Start();
    SignInToTheMenu("FBLoginButton");
    const std::string id = gm->userName;
    ASSERT_TRUE(TutorialShown());
    EXPECT_FALSE(Shown("FrontPanel")) << "the ticket stands in place of the menu's top panel";
    EXPECT_FALSE(Shown("CalendarHolder")) << "the calendar waits for the tutorial";
    EXPECT_FALSE(ServerTutorialFlag());
    PlayTutorial();
    EXPECT_TRUE(gm->isTutorialPlayed);
    EXPECT_TRUE(ServerTutorialFlag());

    // Signed in again here: the flag comes from the server, the calendar opens at once.
    LogOut();
    EXPECT_FALSE(gm->isTutorialPlayed);
    SignInToTheMenu("FBLoginButton");
    EXPECT_EQ(gm->userName, id);
    EXPECT_TRUE(gm->isTutorialPlayed);
    EXPECT_FALSE(TutorialShown());
    EXPECT_TRUE(Shown("CalendarHolder"));
    EXPECT_TRUE(Shown("FrontPanel"));

    // Another device (its own preferences, no calendar yet), the same account: its
    // account file, device key and all, copied over.
    Quit();
    auto account = zs::LocalAccounts::Load("facebook");
    ASSERT_TRUE(account);
    std::filesystem::path other = dir_ / "other-device";
    std::filesystem::create_directories(other);
    zs::Prefs::SetGlobalPath((other / "prefs.json").string());
    ASSERT_TRUE(zs::LocalAccounts::Save("facebook", *account));
    Start();
    SignInToTheMenu("FBLoginButton");
    EXPECT_EQ(gm->userName, id);
    EXPECT_FALSE(TutorialShown());
    EXPECT_TRUE(Shown("CalendarHolder"));

    // Another account on that device meets it.
    Tap("CloseWindowButton");
    LogOut();
    SignInToTheMenu("GoogleLoginButton", "Bob", "Ray");
    EXPECT_NE(gm->userName, id);
    EXPECT_TRUE(TutorialShown());
    EXPECT_FALSE(ServerTutorialFlag());
}

TEST_F(OnServer, ANewPlayerGoesFromTheTutorialToTheWheelDayAndTheServerHoldsEveryReward) {
    Start();
    SignInToTheMenu("FBLoginButton");
    const Wallet start = ServerWallet();

    // Day 1: the tutorial pays half a dollar, then the calendar offers 100 coins.
    ASSERT_TRUE(TutorialShown());
    ScratchTutorial();
    w().Advance(TutorialTicket::kCloseDelay + 0.1);
    ASSERT_FALSE(TutorialShown());
    EXPECT_EQ(ClaimAndClose(), "You got 100 Coins!");
    Wallet now = ServerWallet();
    EXPECT_EQ(now.coins, start.coins + 100);
    EXPECT_NEAR(now.dollars, start.dollars + 0.5f, 1e-4);
    // Nothing more today: the menu's button shows the calendar without a claim.
    Tap("DailyRewardButton");
    EXPECT_TRUE(Shown("CalendarHolder"));
    EXPECT_FALSE(Shown("ClaimButton"));
    Tap("CloseWindowButton");

    // Day 2: the game is started again the next day; sign-in (by itself, the method
    // used last) opens the calendar.
    Quit();
    zs::DeviceClock::Advance(24h + 5min);
    Start();
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    Step();
    EXPECT_FALSE(TutorialShown());
    EXPECT_EQ(ClaimAndClose(), "You got 200 Coins!");
    EXPECT_EQ(ServerWallet().coins, now.coins + 200);

    // Days 3 and 4 with the game left open: the menu's daily-reward button.
    const char* said[] = {"You got 300 Coins!", "You got 0.5 Dollars!"};
    for (int day = 3; day <= 4; ++day) {
        SCOPED_TRACE(day);
        now = ServerWallet();
        zs::DeviceClock::Advance(24h + 5min);
        Step();
        Tap("DailyRewardButton");
        EXPECT_EQ(ClaimAndClose(), said[day - 3]);
        Wallet after = ServerWallet();
        EXPECT_EQ(after.coins, now.coins + (day == 3 ? 300 : 0));
        EXPECT_NEAR(after.dollars, now.dollars + (day == 4 ? 0.5f : 0), 1e-4);
    }

    // Day 5: the claim opens the wheel, which pays when it stops.
    now = ServerWallet();
    zs::DeviceClock::Advance(24h + 5min);
    Step();
    Tap("DailyRewardButton");
    Tap("ClaimButton");
    ASSERT_TRUE(Shown("SpinWheel"));
    EXPECT_EQ(ServerWallet().coins, now.coins) << "nothing is paid before the spin";
    Tap("SpinButton");
    w().Advance(FortuneWheelManager::kSpinSeconds + 0.2);
    ASSERT_TRUE(Shown("RewardPanel"));
    auto* wheel = w().FindComponent<FortuneWheelManager>();
    ASSERT_GE(wheel->_finalSector, 0);
    auto prize = FortuneWheelManager::PrizeOf(wheel->Sectors[size_t(wheel->_finalSector)]);
    std::string amount =
        prize.isDollar ? zestory::FloatText(prize.amount) : std::to_string(int(prize.amount));
    EXPECT_EQ(RewardText(),
              "You got " + amount + " " + (prize.isDollar ? "Dollars" : "Coins") + "!");
    Tap("OkButton");
    Wallet after = ServerWallet();
    EXPECT_EQ(after.coins, now.coins + (prize.isDollar ? 0 : int(prize.amount)));
    EXPECT_NEAR(after.dollars, now.dollars + (prize.isDollar ? prize.amount : 0), 1e-4);
    // The day after the wheel offers day 6.
    zs::DeviceClock::Advance(24h + 5min);
    Step();
    Tap("DailyRewardButton");
    EXPECT_EQ(ClaimAndClose(), "You got 500 Coins!");
}

TEST_F(OnServer, TutorialAndWheelBotsPlayThroughTheScreensIntoTheServersWallet) {
    std::ostringstream out;
    int rc;
    {
        zs::World world;
        zestory::BotOptions opt;
        opt.mode = "tutorial";
        opt.server = live_->url();
        opt.seed = 5;
        rc = zestory::RunTutorialBot(world, opt, out);
    }
    ASSERT_EQ(rc, 0) << out.str();
    auto line = nlohmann::json::parse(out.str());
    EXPECT_EQ(line["tutorial"], "played");
    EXPECT_EQ(line["result"], "0.5 Dollar");
    EXPECT_FLOAT_EQ(line["win"].get<float>(), 0.5f);
    EXPECT_TRUE(line["calendar"].get<bool>());
    EXPECT_TRUE(line["server_tutorial"].get<bool>());
    EXPECT_TRUE(line["match"].get<bool>());
    int row = line["row"];
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(line["boxes"][size_t(i)], TutorialTicket::BoxText(row, i)) << i;

    // The wheel on the same server: every spin's credit is in the server's wallet.
    std::ostringstream spins;
    {
        zs::World world;
        zestory::BotOptions opt;
        opt.mode = "wheel";
        opt.spins = 3;
        opt.seed = 9;
        opt.server = live_->url();
        rc = zestory::RunWheelBot(world, opt, spins);
    }
    ASSERT_EQ(rc, 0) << spins.str();
    std::istringstream lines(spins.str());
    int spun = 0, checked = 0;
    for (std::string text; std::getline(lines, text);) {
        auto j = nlohmann::json::parse(text);
        if (j.contains("sector")) {
            ++spun;
            continue;
        }
        ++checked;
        EXPECT_TRUE(j["match"].get<bool>()) << text;
    }
    EXPECT_EQ(spun, 3);
    EXPECT_EQ(checked, 3);
}

// A server that keeps the wallet and the calendar, and asks for sessions.
class OnDecidingServer : public OnServer {
  protected:
    void SetUp() override {
        extraSettings_ = R"(, "authoritative_wallet": true, "require_sessions": true)";
        OnServer::SetUp();
    }
    int ServerCoins() {
        // "coins,dollars", or "NULL" before any wallet write.
        std::istringstream in(Ask(zestory::protocol::Action::get_currency));
        int coins = 0;
        in >> coins;
        return coins;
    }
};

TEST_F(OnDecidingServer, TheServersCalendarDecidesAndADayCountsOnlyOncePaid) {
    Start();
    SignInToTheMenu("FBLoginButton");
    ASSERT_TRUE(TutorialShown());
    ScratchTutorial();
    w().Advance(TutorialTicket::kCloseDelay + 0.1);
    ASSERT_FALSE(TutorialShown());
    auto* logic = w().FindComponent<zestory::DailyRewards>();
    ASSERT_TRUE(Pump([&] { return logic->ServerDecides(); }));
    ASSERT_TRUE(Shown("ClaimButton"));
    const int start = ServerCoins();

    // The session ends on the server before the claim: the claim is refused, the player
    // goes back to the sign-in, and the day is not marked anywhere.
    ASSERT_EQ(live_->Admin("revoke " + gm->userName + " --all"), 0);
    Tap("ClaimButton");
    ASSERT_TRUE(Pump([&] { return Shown("LoginScreen"); }));
    EXPECT_EQ(logic->lastReward, 0);
    SignInToTheMenu("FBLoginButton");
    Tap("DailyRewardButton");
    ASSERT_TRUE(Pump([&] { return logic->ServerDecides() && Shown("ClaimButton"); }));
    // The panel opens once the server has paid.
    Tap("ClaimButton");
    ASSERT_TRUE(Pump([&] { return Shown("RewardPanel"); }));
    EXPECT_EQ(RewardText(), "You got 100 Coins!");
    Tap("OkButton");
    EXPECT_EQ(ServerCoins(), start + 100);
    EXPECT_EQ(gm->currency1, start + 100);  // what the server answered

    // Neither the device's clock nor its clock offset moves the server's day.
    zs::Prefs::Global().SetInt(std::string(zestory::PrefKeys::DebugTime), 48);
    zs::Prefs::Global().Save();
    Quit();
    zs::DeviceClock::Advance(48h);
    Start();
    ASSERT_TRUE(Pump([&] { return MenuShown(); }));
    Step();
    logic = w().FindComponent<zestory::DailyRewards>();
    ASSERT_TRUE(Pump([&] { return logic->ServerDecides(); }));
    Step();
    EXPECT_EQ(logic->availableReward, 0);
    EXPECT_EQ(logic->lastReward, 1);
    EXPECT_FALSE(Shown("ClaimButton"));
    EXPECT_EQ(ServerCoins(), start + 100);
}

}  // namespace
