// Replies no server of ours could send: balances beyond what it stores, replies far
// larger than their action returns, splits with millions of separators; and a whole
// bot session against a server that answers with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/reply_text.h"
#include "bots/bot.h"
#include "platform/storage/app_info.h"
#include "protocol/actions.h"
#include "protocol/wallet.h"
#include "rig.h"

namespace {

using backend_test::Rig;
using zestory::DatabaseManager;
namespace reply = zestory::reply;

// A wallet push's form fields are ones the server stores.
::testing::AssertionResult PushWithinBounds(const stub::Request& r) {
    std::optional<int32_t> coins = reply::ParseInt(r.Field("currency1"));
    std::optional<float> dollars = reply::ParseFloat(r.Field("currency2"));
    bool ok = coins && *coins >= 0 && dollars && *dollars >= 0 &&
              double(*dollars) <= zestory::protocol::kMaxDollars;
    if (r.Action() == "update_user_data_scratch") {
        std::optional<int32_t> tickets = reply::ParseInt(r.Field("tickets"));
        ok = ok && tickets && *tickets >= 0;
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.Action() << " sent " << r.body;
}

// What a balance reply leaves in the player state, starting from 100 coins, 2.5
// dollars and 7 tickets; the push that follows sends only what the server stores.
TEST(HostileReplies, BalancesTheServerCouldNotHaveStoredStopTheReading) {
    struct Case {
        const char* action;
        const char* reply;
        int32_t coins;
        float dollars;
        int32_t tickets;
        bool unreadable;
    };
    const Case cases[] = {
        {"get_currency", "-2147483648,-3.4e38", 100, 2.5f, 7, true},
        {"get_currency", "1500,3.4e38", 1500, 2.5f, 7, true},
        {"get_currency", "1500,-0.5", 1500, 2.5f, 7, true},
        {"get_currency", "-1,12.5", 100, 2.5f, 7, true},
        {"get_currency", "1500,1100000000", 1500, 2.5f, 7, true},
        // The server's own largest values are replies like any other.
        {"get_currency", "2147483647,1000000000", 2147483647, 1e9f, 7, false},
        {"get_currency", "1500,12.5", 1500, 12.5f, 7, false},
        {"get_user_data_scratch", "-5;-3.5;-7", 100, 2.5f, 7, true},
        {"get_user_data_scratch", "5;-3.5;7", 5, 2.5f, 7, true},
        {"get_user_data_scratch", "5;1.5;-7", 5, 1.5f, 7, true},
        {"get_user_data_scratch", "5;1.5;2147483647", 5, 1.5f, 2147483647, false},
        {"get_user_data_scratch", "0;0;0", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " \"" + c.reply + "\"");
        stub::Server server([&](const stub::Request& r) {
            return stub::Reply(r.Action() == c.action ? c.reply : "Success");
        });
        Rig rig(server.Url());
        rig.gm->currency1 = 100;
        rig.gm->currency2 = 2.5f;
        rig.gm->tickets = 7;
        if (std::string(c.action) == "get_currency")
            rig.db->GetUserCurrencies();
        else
            rig.db->GetUserDataForScratch();
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.gm->currency1, c.coins);
        EXPECT_EQ(rig.gm->currency2, c.dollars);
        EXPECT_EQ(rig.gm->tickets, c.tickets);
        EXPECT_EQ(rig.log.Contains("is out of range"), c.unreadable);
        rig.db->SaveUserDataForScratch();
        ASSERT_TRUE(rig.Settle());
        EXPECT_TRUE(PushWithinBounds(server.Requests().back()));
    }
}

struct Board : zs::Component, zestory::WinnersBoard {
    ZS_COMPONENT(Board)
    void SetData(std::vector<std::string> winnersData) override {
        calls.push_back(std::move(winnersData));
    }
    std::vector<std::vector<std::string>> calls;
};

// A reply larger than its action can return is a transport failure whose transfer
// stops at the cap; the winners list is the one large reply.
TEST(HostileReplies, EachActionHasAReplyCap) {
    const std::string padded = "1500,12.5" + std::string(5000, ' ');  // reads as 1500,12.5
    const std::string semicolons(size_t(8) << 20, ';');
    std::string photo;
    for (int i = 0; i < 400000; ++i) photo += (i ? "@*@" : "") + std::to_string(i % 256);
    const std::string winners = "Ann;Lee;;0;12.5;" + photo + "@#$%^Bo;Ng;;0;3;" + photo;

    std::string body;
    stub::Server server([&](const stub::Request&) { return stub::Reply(body); });
    Rig rig(server.Url());
    Board* board = rig.world.Create("Board")->AddComponent<Board>();

    body = padded;
    rig.gm->currency1 = 100;
    rig.db->GetUserCurrencies();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.gm->currency1, 100);
    EXPECT_TRUE(rig.log.Contains("larger than 4096 bytes"));

    body = semicolons;
    rig.db->GetUserDataForScratch();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.gm->currency1, 100);

    body = winners;  // 5 MB, well past every other cap
    ASSERT_GT(winners.size(), size_t(4) << 20);
    rig.db->GetAllWinners(board);
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(board->calls.size(), 1u);
    EXPECT_EQ(board->calls[0].size(), 2u);
}

// The split builds no more pieces than the board can be given, whatever the reply holds.
TEST(HostileReplies, TheWinnersSplitStopsAtItsMostRecords) {
    std::string body;
    for (size_t i = 0; i < DatabaseManager::kMaxWinnerRecords + 5; ++i)
        body += (i ? "@#$%^" : "") + std::string("A;B;;0;1;");
    std::string reply = body;
    stub::Server server([&](const stub::Request&) { return stub::Reply(reply); });
    Rig rig(server.Url());
    Board* board = rig.world.Create("Board")->AddComponent<Board>();
    rig.db->GetAllWinners(board);
    ASSERT_TRUE(rig.Settle());
    ASSERT_EQ(board->calls.size(), 1u);
    EXPECT_EQ(board->calls[0].size(), DatabaseManager::kMaxWinnerRecords);
    EXPECT_TRUE(rig.log.Contains("the rest are not read"));

    bool cut = true;
    EXPECT_EQ(reply::Split("a;b;c", ";", 5, &cut).size(), 3u);
    EXPECT_FALSE(cut);
    EXPECT_EQ(reply::Split("a;b;c", ";", 2, &cut), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(cut);
}

// Only "200 OK" carries a reply: a redirect with a body is not the server's answer, and
// "no content" is not an empty winners list. Each is a transport failure: logged, and
// neither the player state nor a screen is touched.
TEST(HostileReplies, AnyStatusOtherThan200IsATransportFailure) {
    struct Case {
        int status;
        const char* body;
    };
    const Case cases[] = {
        {302, "Success"}, {301, "1500,12.5"}, {204, ""}, {201, "1500,12.5"}, {206, "1500,12.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " \"" + c.body + "\"");
        stub::Server server([&](const stub::Request&) { return stub::Reply(c.body, c.status); });
        Rig rig(server.Url());
        rig.gm->currency1 = 100;
        rig.gm->currency2 = 2.5f;
        rig.db->GetUserCurrencies();
        rig.db->GetAllWinners(rig.board);
        rig.db->GetCountDownTime(rig.winNum, nullptr);
        ASSERT_TRUE(rig.Settle());
        EXPECT_EQ(rig.gm->currency1, 100);
        EXPECT_EQ(rig.gm->currency2, 2.5f);
        EXPECT_TRUE(rig.board->received.empty());
        EXPECT_TRUE(rig.winNum->countDownReplies.empty());
        EXPECT_TRUE(rig.log.Contains(std::to_string(c.status)));
    }
}

// Names and the e-mail are kept no longer than the server stores them (256 bytes), cut
// on a character boundary, however long the record that carried them.
TEST(HostileReplies, LongNamesAreCutToTheServersBoundWhenRead) {
    std::string longName;
    while (longName.size() < 60000) longName += "\xC3\xA9";  // "é" after "é"
    const std::string record =
        "a@b.c;" + longName + ";" + longName.substr(0, 301) + ";555;;;;;;;;;;;1";
    ASSERT_LT(record.size(), size_t(64) << 10);  // within the record's reply cap
    stub::Server server([&](const stub::Request&) { return stub::Reply(record); });
    Rig rig(server.Url());
    rig.db->GetAllUserData();
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(rig.gm->firstName, longName.substr(0, 256));  // of 60 000 bytes
    EXPECT_EQ(rig.gm->lastName, longName.substr(0, 256));   // of 301 bytes, ending inside an "é"
    EXPECT_EQ(rig.gm->_email, "a@b.c");
    EXPECT_TRUE(rig.gm->isTutorialPlayed);
}

// The sign-in sends a photo address the server may show to others: a web address, never
// the path of a picture on this device.
TEST(HostileReplies, TheSignInSendsNoLocalPictureAddress) {
    struct Case {
        const char* photoUrl;
        const char* sent;
    };
    const Case cases[] = {
        {"file:///home/ann/Pictures/me.png", ""},
        {"/home/ann/Pictures/me.png", ""},
        {"FILE:///etc/passwd", ""},
        {"data:image/png;base64,AAAA", ""},
        {"https://example.org/ann.jpg", "https://example.org/ann.jpg"},
        {"http://example.org/ann.jpg", "http://example.org/ann.jpg"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photoUrl);
        stub::Server server([&](const stub::Request&) { return stub::Reply("New User Added"); });
        Rig rig(server.Url());
        rig.gm->photoUrl = c.photoUrl;
        rig.db->Login(rig.fb, nullptr);
        ASSERT_TRUE(rig.Settle());
        auto requests = server.Requests();
        auto login = std::find_if(requests.begin(), requests.end(), [](const stub::Request& r) {
            return r.Action() == "set_login_data";
        });
        ASSERT_NE(login, requests.end());
        EXPECT_EQ(login->Field("photo_url"), c.sent);
        EXPECT_EQ(rig.gm->photoUrl, c.photoUrl);  // the game still shows its own picture
    }
}

// ------------------------------------------------------------------ a whole session

// A server that answers the sign-in with the hostile replies of one round, and
// otherwise behaves: the wallet check reads back what the game last pushed.
class HostileServer {
  public:
    explicit HostileServer(std::map<std::string, std::string> replies)
        : replies_(std::move(replies)), server_([this](const stub::Request& r) { return On(r); }) {}
    std::string Url() const { return server_.Url(); }
    std::vector<stub::Request> Requests() const { return server_.Requests(); }

  private:
    stub::Response On(const stub::Request& r) {
        std::lock_guard<std::mutex> l(m_);
        std::string a = r.Action();
        if (a == "update_user_data_scratch" || a == "update_currency") {
            wallet_ = r.Field("currency1") + ";" + r.Field("currency2") + ";" +
                      (a == "update_user_data_scratch" ? r.Field("tickets") : tickets_);
            tickets_ = r.Field("tickets");
            return stub::Reply("Success");
        }
        // The login chain's read is hostile; the bot's wallet checks after it read the
        // wallet as pushed.
        if (a == "get_user_data_scratch" && scratchReads_++ > 0) return stub::Reply(wallet_);
        // The version check in front of the sign-in screen passes.
        if (a == "get_game_version") return stub::Reply(zs::AppInfo::Version());
        auto it = replies_.find(a);
        return stub::Reply(it != replies_.end() ? it->second : "Success");
    }

    std::map<std::string, std::string> replies_;
    std::mutex m_;
    std::string wallet_ = "0;0;0", tickets_ = "0";
    int scratchReads_ = 0;
    stub::Server server_;
};

TEST(HostileReplies, ABotSessionPlaysOnAndNeverSendsABalanceTheServerCouldNotStore) {
    const std::string huge(size_t(4) << 20, ';');
    const std::vector<std::map<std::string, std::string>> rounds = {
        {{"set_login_data", "Existing User Login Success"},
         {"get_all_user_data", "a;b"},
         {"get_user_numbers", "99,-1,2147483647,0,0,0,7;;"},
         {"get_currency", "-2147483648,-3.4e38"},
         {"get_count_down", "-3.4e38:nan:inf"},
         {"get_user_data_scratch", "-5;-3.5;-7"},
         {"get_tickets_time", "-2147483648:-2147483648:-2147483648"},
         {"get_two_day_tciket_time", "3000-01-01 00:00:00"}},
        {{"get_currency", "2147483647,3.4e38"},
         {"get_user_data_scratch", "2147483647;3.4e38;2147483647"},
         {"get_tickets_time", "0:-2147483648:0"},
         {"get_two_day_tciket_time", "1600-01-01 00:00:00"}},
        {{"get_user_numbers", huge},
         {"get_currency", huge},
         {"get_count_down", huge},
         {"get_user_data_scratch", huge},
         {"get_special_tickets", huge},
         {"get_tickets_time", "-2147483648:0:0"},
         {"get_two_day_tciket_time", "0000-01-01 00:00:00"},
         {"update_scratch_count", huge}},
    };
    for (size_t round = 0; round < rounds.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        HostileServer server(rounds[round]);
        backend_test::UseServer(server.Url());
        zs::Log::SetQuiet(true);
        zs::LogCapture log;
        std::ostringstream out;
        int rc;
        {
            zs::World world;
            zestory::BotOptions opt;
            opt.ticket = 1;
            opt.plays = 3;
            opt.seed = 5 + round;
            opt.server = server.Url();
            opt.player = "hostile-bot";
            rc = zestory::RunScratchBot(world, opt, out);
        }
        zs::Log::SetQuiet(false);
        zestory::LotteryController::instance.reset();
        EXPECT_EQ(rc, 0) << out.str();

        // What the game showed after every play, and what the server read back.
        int plays = 0;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line);
            auto shown = j.contains("ticket") ? j : j["client"];
            plays += j.contains("ticket");
            EXPECT_GE(shown["coins"].get<int64_t>(), 0) << line;
            EXPECT_GE(shown["dollars"].get<double>(), 0) << line;
            EXPECT_LE(shown["dollars"].get<double>(), zestory::protocol::kMaxDollars) << line;
            EXPECT_GE(shown["tickets"].get<int64_t>(), 0) << line;
            if (!j.contains("ticket")) {
                EXPECT_TRUE(j["match"].get<bool>()) << line;
            }
        }
        EXPECT_EQ(plays, 3);
        int pushes = 0;
        for (const stub::Request& r : server.Requests())
            if (r.Action() == "update_user_data_scratch" || r.Action() == "update_currency") {
                ++pushes;
                EXPECT_TRUE(PushWithinBounds(r));
            }
        EXPECT_GT(pushes, 0);
    }
}

}  // namespace
