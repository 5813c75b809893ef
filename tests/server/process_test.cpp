// The real zestory-server binary: start-up, settings, shutdown, restart, and crashes under load.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "support.h"

namespace zestory::test {
namespace {

// "p<i>", built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "p" + text.
std::string player_id(int i) {
    std::string id = "p";
    id += std::to_string(i);
    return id;
}

using protocol::Action;
using Values = std::vector<std::pair<std::string, std::string>>;

std::string settings_file(const TempDir& dir, const std::string& json) {
    auto path = (dir.path() / "settings.json").string();
    std::ofstream(path) << json;
    return path;
}

std::string keyed_settings(const TempDir& dir) {
    return settings_file(dir, std::string(R"({"api_key":")") + kApiKey +
                                  R"(","game_version":"9.9","cash_redeem_min_account_days":0})");
}

Response call(HttpClient& c, Action a, const Values& v) {
    return c.post(action_body(a, v));
}

TEST(ServerProcess, ServesPersistsAndStopsCleanly) {
    TempDir dir;
    std::string db = "sqlite:" + (dir.path() / "server.db").string();
    std::string photo = "1@*@2@*@3";
    {
        ServerProcess p(
            {"--listen", "127.0.0.1:0", "--database", db, "--settings", keyed_settings(dir)});
        ASSERT_NE(p.port(), 0) << p.stderr_text();
        EXPECT_EQ(p.stdout_text(), "listening on 127.0.0.1:" + std::to_string(p.port()) + "\n");
        HttpClient c(p.port());
        EXPECT_EQ(call(c, Action::get_game_version, {}).body, "9.9");
        EXPECT_EQ(call(c, Action::set_login_data, {{"user_id", "u1"}, {"last_name", "Lee"}}).body,
                  "New User Login Success");
        EXPECT_EQ(
            call(c, Action::update_user_data_scratch,
                 {{"user_id", "u1"}, {"currency1", "70"}, {"currency2", "12.5"}, {"tickets", "4"}})
                .body,
            "Success");
        EXPECT_EQ(call(c, Action::add_user_to_winners,
                       {{"user_id", "u1"},
                        {"first_name", "A"},
                        {"last_name", "Lee"},
                        {"profile_url", photo},
                        {"cash_amount", "12.5"}})
                      .body,
                  "Success");
        EXPECT_EQ(c.post("api_key=nope&get_currency=true&user_id=u1").status, 403);
        EXPECT_EQ(p.stop(SIGTERM), 0);
        std::string log = p.stderr_text();
        EXPECT_NE(log.find("access: action=update_user_data_scratch status=200"), std::string::npos)
            << log;
        EXPECT_NE(log.find("access: action=- status=403"), std::string::npos) << log;
        EXPECT_EQ(log.find(kApiKey), std::string::npos);
        EXPECT_EQ(log.find(photo), std::string::npos);
        EXPECT_EQ(log.find("nope"), std::string::npos);
    }
    // The API key may come from the environment instead of the file.
    ServerProcess p({"--listen", "127.0.0.1:0", "--database", db},
                    {std::string("ZESTORY_API_KEY=") + kApiKey});
    ASSERT_NE(p.port(), 0) << p.stderr_text();
    HttpClient c(p.port());
    EXPECT_EQ(call(c, Action::set_login_data, {{"user_id", "u1"}}).body,
              "Existing User Login Success");
    // The redemption emptied the stored dollars in the same transaction as its entry.
    EXPECT_EQ(call(c, Action::get_user_data_scratch, {{"user_id", "u1"}}).body, "70;0;4");
    EXPECT_EQ(call(c, Action::get_all_winners, {}).body, "A;Lee;;0;12.5;" + photo);
    EXPECT_EQ(p.stop(SIGINT), 0);
}

TEST(ServerProcess, BaselineAnswersAFixedText) {
    TempDir dir;
    ServerProcess p({"--listen", "127.0.0.1:0", "--settings", keyed_settings(dir), "--baseline"});
    ASSERT_NE(p.port(), 0) << p.stderr_text();
    HttpClient c(p.port());
    EXPECT_EQ(call(c, Action::get_currency, {{"user_id", "u1"}}).body, "OK");
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(ServerProcess, RefusesToStartWithoutWhatItNeeds) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    std::string db = "sqlite:" + (dir.path() / "x.db").string();
    const Case cases[] = {
        {"no key", {"--listen", "127.0.0.1:0", "--database", db}, 2, "no API key"},
        {"bad settings",
         {"--settings", settings_file(dir, R"({"api_key":"k","colour":1})")},
         2,
         "unknown setting"},
        {"bad listen", {"--listen", "nowhere"}, 2, "bad --listen"},
        {"unknown option", {"--api-key", "k"}, 2, "usage"},
        {"bad database",
         {"--listen", "127.0.0.1:0", "--database", "mysql://x"},
         1,
         "unsupported database URL"},
        {"unopenable database",
         {"--listen", "127.0.0.1:0", "--database",
          "sqlite:" + (dir.path() / "no/such/dir/x.db").string()},
         1,
         "cannot open"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env;
        if (std::string(c.what) != "no key") env.push_back("ZESTORY_API_KEY=k");
        ServerProcess p(c.args, env);
        EXPECT_EQ(p.port(), 0) << c.what;
        EXPECT_EQ(p.stop(0), c.status) << c.what;
        EXPECT_NE(p.stderr_text().find(c.message), std::string::npos)
            << c.what << ": " << p.stderr_text();
    }
}

// Under a stream of wallet writes the server is killed with SIGKILL and restarted; every write
// that was answered must be in the ledger afterwards, and each balance must match its ledger.
class Crash : public ::testing::TestWithParam<std::string> {};

TEST_P(Crash, AnsweredWritesSurviveSigkill) {
    if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TempDir dir;
    const std::string db = fresh_database_url(GetParam(), dir);
    const std::string settings =
        settings_file(dir, std::string(R"({"api_key":")") + kApiKey + R"(","access_log":false})");
    constexpr int kPlayers = 6;
    constexpr int kRounds = 4;
    std::map<std::string, std::vector<int>> answered;
    int next_value[kPlayers] = {};
    for (int round = 0; round < kRounds; ++round) {
        ServerProcess p({"--listen", "127.0.0.1:0", "--database", db, "--settings", settings});
        ASSERT_NE(p.port(), 0) << p.stderr_text();
        if (round == 0) {
            HttpClient c(p.port());
            for (int i = 0; i < kPlayers; ++i)
                call(c, Action::set_login_data, {{"user_id", player_id(i)}});
        }
        std::atomic<bool> killed{false};
        std::vector<std::vector<int>> got(kPlayers);
        std::vector<std::thread> writers;
        for (int i = 0; i < kPlayers; ++i) {
            writers.emplace_back([&, i] {
                HttpClient c(p.port());
                while (true) {
                    int v = next_value[i]++;
                    try {
                        Response r = call(c, Action::update_user_data_scratch,
                                          {{"user_id", player_id(i)},
                                           {"currency1", std::to_string(v)},
                                           {"currency2", "0.5"},
                                           {"tickets", std::to_string(v % 100)}});
                        if (r.status == 200 && r.body == "Success") got[i].push_back(v);
                    } catch (const std::exception&) {
                        if (killed) return;  // the server is gone
                    }
                    if (killed) return;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 100 * round));
        p.stop(SIGKILL);  // the writers see their connections die mid-stream
        killed = true;
        for (auto& w : writers) w.join();
        for (int i = 0; i < kPlayers; ++i) {
            auto& all = answered[player_id(i)];
            all.insert(all.end(), got[i].begin(), got[i].end());
        }
    }
    std::string error;
    auto storage = server::open_storage(db, error);
    ASSERT_TRUE(storage) << error;
    std::size_t total = 0;
    for (const auto& [player, values] : answered) {
        auto ledger = storage->ledger(player);
        std::set<int> stored;
        for (const auto& e : ledger) stored.insert(e.new_balances.coins);
        for (int v : values)
            EXPECT_TRUE(stored.contains(v)) << player << " lost answered write " << v;
        total += values.size();
        auto pl = storage->get_player(player);
        ASSERT_TRUE(pl);
        if (!ledger.empty()) {
            EXPECT_EQ(pl->balances, ledger.back().new_balances) << player;
        }
    }
    EXPECT_GT(total, 0u);
    std::printf("crash test: %zu answered writes checked over %d kills\n", total, kRounds);
}

INSTANTIATE_TEST_SUITE_P(Engines, Crash, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
