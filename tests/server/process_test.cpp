// The real zestory-server binary: start-up, settings, shutdown, restart, and crashes under load.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "server/sanitizers.h"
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
        EXPECT_EQ(p.stdout_text(),
                  "listening on 127.0.0.1:" + std::to_string(p.port()) +
                      "\nadmin listening on 127.0.0.1:" + std::to_string(p.admin_port()) + "\n");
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
        {"unknown option", {"--api-key", "k"}, 2, "not expected: k --api-key"},
        {"value missing", {"--settings"}, 2, "--settings: 1 required"},
        {"both database flags",
         {"--database", db, "--database-file", "f"},
         2,
         "--database excludes --database-file"},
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

TEST(ServerProcess, KeepsSecretsOutOfTheCommandLineAndPlainHttpOnLoopback) {
    TempDir dir;
    // A password in --database can be read by every local user: warned about, never repeated.
    ServerProcess p({"--listen", "127.0.0.1:0", "--database",
                     "postgresql://zestory:s3cretpw@127.0.0.1:1/none?connect_timeout=1"},
                    {"ZESTORY_API_KEY=k"});
    EXPECT_EQ(p.port(), 0);
    EXPECT_EQ(p.stop(0), 1);
    std::string log = p.stderr_text();
    EXPECT_NE(log.find("carries a password"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cretpw"), std::string::npos) << log;
    // The URL may come from a file or the environment instead.
    std::string db = "sqlite:" + (dir.path() / "f.db").string();
    std::string file = (dir.path() / "db.url").string();
    std::ofstream(file) << db << "\n";
    ServerProcess from_file({"--listen", "127.0.0.1:0", "--database-file", file},
                            {"ZESTORY_API_KEY=k"});
    EXPECT_NE(from_file.port(), 0) << from_file.stderr_text();
    // One server per SQLite file: the others get files of their own.
    std::string env_db = "sqlite:" + (dir.path() / "e.db").string();
    ServerProcess from_env({"--listen", "127.0.0.1:0"},
                           {"ZESTORY_API_KEY=k", "ZESTORY_DATABASE_URL=" + env_db});
    EXPECT_NE(from_env.port(), 0) << from_env.stderr_text();
    // Plain HTTP carries the API key in clear: loopback only.
    std::string open_db = "sqlite:" + (dir.path() / "o.db").string();
    ServerProcess open_plain({"--listen", "0.0.0.0:0", "--database", open_db},
                             {"ZESTORY_API_KEY=k"});
    EXPECT_EQ(open_plain.port(), 0);
    EXPECT_EQ(open_plain.stop(0), 1);
    EXPECT_NE(open_plain.stderr_text().find("loopback only"), std::string::npos);
}

// Process CPU time (user + system) in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(f);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(ServerProcess, ManyConnectionsNeitherLockOthersOutNorSpin) {
    TempDir dir;
    std::string db = "sqlite:" + (dir.path() / "c.db").string();
    std::string settings =
        settings_file(dir, std::string(R"({"api_key":")") + kApiKey +
                               R"(","keep_alive_seconds":30,"read_timeout_seconds":30})");
    // 300 descriptors: the connection cap stays below them.
    ServerProcess p({"--listen", "127.0.0.1:0", "--database", db, "--settings", settings}, {}, 300);
    ASSERT_NE(p.port(), 0) << p.stderr_text();
    std::vector<int> held;
    for (int i = 0; i < 400; ++i) {
        int fd = connect_loopback(p.port());
        if (fd >= 0) held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double before = cpu_seconds(p.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double used = cpu_seconds(p.pid()) - before;
    EXPECT_LT(used, 0.3) << "the accept loop spins";
    for (int fd : held) ::close(fd);
    held.clear();
    // Once they are gone, a new client is served at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HttpClient c(p.port());
    EXPECT_EQ(call(c, Action::get_game_version, {}).status, 200);
    EXPECT_EQ(p.stop(SIGTERM), 0);
    EXPECT_NE(p.stderr_text().find("limit=connections"), std::string::npos);
}

// Under a low descriptor limit the connection cap is what start-up left free: every newcomer is
// either served or refused at once (503), none waits unanswered.
TEST(ServerProcess, ALowDescriptorLimitServesOrRefusesEveryNewcomer) {
#if defined(ZESTORY_ASAN)
    // The sanitizers' runtime probes memory through a pipe of its own (the undefined-behaviour
    // check of a virtual call among them): with every descriptor taken it reports a sound object
    // as broken. Under 40 the server leaves it none, so that row runs in the plain build only.
    const std::vector<int> limits = {64};
#else
    const std::vector<int> limits = {64, 40};
#endif
    for (int max_files : limits) {
        SCOPED_TRACE("descriptor limit " + std::to_string(max_files));
        TempDir dir;
        std::string db = "sqlite:" + (dir.path() / "d.db").string();
        std::string settings =
            settings_file(dir, std::string(R"({"api_key":")") + kApiKey +
                                   R"(","keep_alive_seconds":30,"read_timeout_seconds":30})");
        // Without the operators' listener, whose descriptors would leave the game's loops none
        // under the lowest limit.
        ServerProcess p({"--listen", "127.0.0.1:0", "--database", db, "--settings", settings,
                         "--admin-listen", ""},
                        {}, max_files);
        ASSERT_NE(p.port(), 0) << p.stderr_text();
        const std::string ask = action_body(Action::get_game_version, {});
        const std::string request =
            "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(ask.size()) +
            "\r\n\r\n" + ask;
        struct Client {
            int fd;
            std::string got;
            bool closed = false;
        };
        std::vector<Client> clients;
        for (int i = 0; i < 400; ++i) {
            int fd = connect_loopback(p.port());
            ASSERT_GE(fd, 0);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            clients.push_back({fd, {}});
        }
        // Each gets a whole reply head, or an end, within a few seconds.
        auto answered = [](const Client& c) {
            return c.closed || c.got.find("\r\n\r\n") != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> waiting;
            for (const Client& c : clients) {
                if (!answered(c)) waiting.push_back({c.fd, POLLIN, 0});
            }
            if (waiting.empty() || ::poll(waiting.data(), waiting.size(), 100) < 0) break;
            for (Client& c : clients) {
                if (answered(c)) continue;
                char buf[4096];
                ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) c.got.append(buf, static_cast<std::size_t>(n));
                if (n == 0 || (n < 0 && errno != EAGAIN)) c.closed = true;
            }
        }
        int served = 0, refused = 0, silent = 0, other = 0;
        for (const Client& c : clients) {
            int status = status_of(c.got);
            if (!answered(c)) {
                ++silent;
            } else if (status == 200) {
                ++served;
            } else if (status == 503) {
                ++refused;
            } else {
                ++other;
            }
            ::close(c.fd);
        }
        EXPECT_EQ(silent, 0) << served << " served, " << refused << " refused";
        EXPECT_GE(served, 1) << p.stderr_text().substr(0, 300);
        EXPECT_EQ(other, 0);
        EXPECT_GE(served, 1);
        EXPECT_EQ(served + refused, 400);
        // Those who leave make room: a new client is served.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        HttpClient c(p.port());
        EXPECT_EQ(call(c, Action::get_game_version, {}).status, 200);
        EXPECT_EQ(p.stop(SIGTERM), 0);
        EXPECT_NE(p.stderr_text().find("descriptors"), std::string::npos) << p.stderr_text();
    }
}

TEST(ServerProcess, TheAccessLogSaysWhenALimitRefuses) {
    TempDir dir;
    std::string db = "sqlite:" + (dir.path() / "l.db").string();
    std::string settings =
        settings_file(dir, std::string(R"({"api_key":")") + kApiKey +
                               R"(","player_write_burst":1,"player_writes_per_second":0.001})");
    ServerProcess p({"--listen", "127.0.0.1:0", "--database", db, "--settings", settings});
    ASSERT_NE(p.port(), 0) << p.stderr_text();
    HttpClient c(p.port());
    EXPECT_EQ(call(c, Action::set_login_data, {{"user_id", "u1"}}).status, 200);
    EXPECT_EQ(call(c, Action::update_tutorial_trigger, {{"user_id", "u1"}}).status, 429);
    EXPECT_EQ(p.stop(SIGTERM), 0);
    EXPECT_NE(p.stderr_text().find("access: action=update_tutorial_trigger status=429"),
              std::string::npos)
        << p.stderr_text();
    EXPECT_NE(p.stderr_text().find("limit=player_writes peer=127.0.0.1"), std::string::npos);
}

// "access_log_format": "json": each access line is one JSON object with the same fields, and
// like the text form it holds no key, no form value and no photo.
TEST(ServerProcess, TheJsonAccessLogIsOneObjectPerLineWithoutSecrets) {
    TempDir dir;
    std::string db = "sqlite:" + (dir.path() / "j.db").string();
    std::string settings = settings_file(
        dir,
        std::string(R"({"api_key":")") + kApiKey +
            R"(","access_log_format":"json","player_write_burst":1,"player_writes_per_second":0.001})");
    ServerProcess p({"--listen", "127.0.0.1:0", "--database", db, "--settings", settings});
    ASSERT_NE(p.port(), 0) << p.stderr_text();
    HttpClient c(p.port());
    const std::string email = "private.person@example.org", photo = "9@*@8@*@7";
    EXPECT_EQ(call(c, Action::set_login_data,
                   {{"user_id", "u1"}, {"email", email}, {"photo_url", "https://x/" + photo}})
                  .status,
              200);
    EXPECT_EQ(call(c, Action::update_tutorial_trigger, {{"user_id", "u1"}}).status, 429);
    EXPECT_EQ(c.post("api_key=not-the-key-at-all&get_currency=true&user_id=u1").status, 403);
    EXPECT_EQ(p.stop(SIGTERM), 0);
    const std::string log = p.stderr_text();
    std::vector<nlohmann::json> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '{') continue;
        lines.push_back(nlohmann::json::parse(line));  // throws on a broken line
    }
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_EQ(lines[0]["event"], "access");
    EXPECT_EQ(lines[0]["action"], "set_login_data");
    EXPECT_EQ(lines[0]["status"], 200);
    EXPECT_TRUE(lines[0]["duration_ms"].is_number());
    EXPECT_FALSE(lines[0].contains("peer"));
    EXPECT_EQ(lines[1]["status"], 429);
    EXPECT_EQ(lines[1]["limit"], "player_writes");
    EXPECT_EQ(lines[1]["peer"], "127.0.0.1");
    EXPECT_EQ(lines[2]["action"], "-");
    EXPECT_EQ(lines[2]["status"], 403);
    for (const std::string& secret :
         {std::string(kApiKey), email, photo, std::string("not-the-key")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(ServerProcess, AdminCommandsShowRedemptionsAndTheLedger) {
    TempDir dir;
    std::string db = "sqlite:" + (dir.path() / "a.db").string();
    const std::int64_t old = 1'000'000;  // long ago: archivable
    {
        std::string error;
        auto s = server::open_storage(db, error);
        ASSERT_TRUE(s) << error;
        s->login({"u1", "ann@example.org", "Ann", "Lee", ""}, old);
        s->apply_wallet_change("u1", {"update_currency", {10, 2}, {}}, old);
        s->apply_wallet_change("u1", {"update_user_data_scratch", {20, 12.5}, 3}, old + 1);
        std::string refusal;
        auto pay = [](const server::WalletView& v) {
            return server::RedeemDecision{"", {v.balances->coins, 0}};
        };
        s->redeem("u1", "add_user_to_winners", pay, {"u1", "Ann", "Lee", "", "0", "12.5", "", 0},
                  {0, "", 0, "cash", "", 12.5, "dollars", "", 0, {}}, old + 2, 40, refusal);
        s->apply_wallet_change("u1", {"update_currency", {20, 0}, {}}, old + 3);
    }
    auto [rc, out] = run_admin({"--database", db, "redemptions"});
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("redemption 1 at=1000002 user=u1 kind=cash prize=\"\" amount=12.5 dollars "
                       "email=ann@example.org open"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("add_user_to_winners: coins=20 dollars=12.5 tickets=3 -> coins=20 "
                       "dollars=0 tickets=3"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1 open redemptions"), std::string::npos) << out;
    EXPECT_EQ(run_admin({"--database", db, "rebuild", "u1"}).first, 0);
    EXPECT_NE(run_admin({"--database", db, "ledger-size"}).second.find("rows: 4\nplayers: 1\n"),
              std::string::npos);
    // The redemption's row stays while it is open; the newest row always stays.
    std::string archive = (dir.path() / "ledger.jsonl").string();
    auto moved = run_admin({"--database", db, "archive-ledger", "30", archive});
    EXPECT_NE(moved.second.find("archived 2 ledger rows"), std::string::npos) << moved.second;
    EXPECT_EQ(run_admin({"--database", db, "rebuild", "u1"}).first, 0);
    EXPECT_EQ(run_admin({"--database", db, "mark-paid", "1"}).first, 0);
    EXPECT_EQ(run_admin({"--database", db, "mark-paid", "1"}).first, 1);  // paid already
    EXPECT_NE(run_admin({"--database", db, "redemptions"}).second.find("0 open redemptions"),
              std::string::npos);
    moved = run_admin({"--database", db, "archive-ledger", "30", archive});
    EXPECT_NE(moved.second.find("archived 1 ledger rows"), std::string::npos) << moved.second;
    std::ifstream in(archive);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_NE(run_admin({"--database", db, "ledger", "u1"}).second.find("1 rows"),
              std::string::npos);
    // A stored balance that the ledger does not explain is reported.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "a.db").c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "UPDATE players SET coins = 999", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    auto [bad, text] = run_admin({"--database", db, "rebuild", "u1"});
    EXPECT_EQ(bad, 1);
    EXPECT_NE(text.find("MISMATCH"), std::string::npos) << text;
    // Over every player, the one whose balance differs is named.
    auto [all_rc, all] = run_admin({"--database", db, "rebuild", "--all"});
    EXPECT_EQ(all_rc, 1);
    EXPECT_NE(all.find("player u1:\n"), std::string::npos) << all;
    EXPECT_NE(all.find("players: 1\nmismatched: 1\n"), std::string::npos) << all;
    // A wrong command line gets one line naming what is wrong and status 2, before any
    // database is opened; the database may also follow the command.
    const std::pair<std::vector<std::string>, const char*> wrong[] = {
        {{"--database", db, "no-such-command"}, "not expected: no-such-command"},
        {{"--database", db}, "a command is required"},
        {{"--database", db, "mark-paid"}, "ID is required"},
        {{"--database", db, "mark-paid", "x1"}, "ID = x1"},
        {{"--database", db, "archive-ledger", "0", archive}, "DAYS: Value 0 not in range"},
        {{"draws", "2", "--database"}, "--database: 1 required"},
    };
    for (const auto& [args, why] : wrong) {
        auto [rc, out] = run_admin(args);
        EXPECT_EQ(rc, 2) << why;
        EXPECT_NE(out.find(why), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_EQ(run_admin({"ledger-size", "--database", db}).first, 0);
}

// Beside a server that keeps writing one player's wallet, "rebuild" reads the player's row and
// its ledger in one snapshot: it never reports a difference that is not there.
class AdminBeside : public ::testing::TestWithParam<std::string> {};

TEST_P(AdminBeside, RebuildBesideAWritingServerFindsNoFalseMismatch) {
    if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TempDir dir;
    const std::string url = fresh_database_url(GetParam(), dir);
    TestServer server(url, test_settings());
    server.call(Action::set_login_data, {{"user_id", "u1"}});
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            HttpClient c(server.port());
            // At most a few thousand rows each: every rebuild reads the whole ledger.
            for (int i = 0; !stop && i < 3000; ++i) {
                c.post(action_body(Action::update_user_data_scratch,
                                   {{"user_id", "u1"},
                                    {"currency1", std::to_string(t * 1'000'000 + i)},
                                    {"currency2", "2.5"},
                                    {"tickets", std::to_string(i)}}));
            }
        });
    }
    int mismatches = 0;
    std::string last;
    for (int i = 0; i < 40; ++i) {
        auto [rc, out] = run_admin({"--database", url, "rebuild", "u1"});
        if (rc != 0) {
            ++mismatches;
            last = out;
        }
    }
    stop = true;
    for (auto& w : writers) w.join();
    EXPECT_EQ(mismatches, 0) << last;
    EXPECT_EQ(run_admin({"--database", url, "rebuild", "u1"}).first, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, AdminBeside, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

// Under a stream of wallet writes the server is killed with SIGKILL and restarted; every write
// that was answered must be in the ledger afterwards, and each balance must match its ledger.
class Crash : public ::testing::TestWithParam<std::string> {};

TEST_P(Crash, AnsweredWritesSurviveSigkill) {
    if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TempDir dir;
    const std::string db = fresh_database_url(GetParam(), dir);
    const std::string settings =
        settings_file(dir, std::string(R"({"api_key":")") + kApiKey +
                               R"(","access_log":false,"draw_key_file":")" +
                               (dir.path() / "draw.key").string() + "\"}");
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

// SIGTERM: /readyz goes unready and the game's port stops accepting, a request under way (its
// body still coming) is answered, writers under load get a reply or a closed connection for
// each request and every answered write is kept, and the process exits 0 well within the bound.
class Drain : public ::testing::TestWithParam<std::string> {};

TEST_P(Drain, SigtermAnswersWhatIsUnderWayThenExitsZero) {
    if (!engine_available(GetParam())) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
    TempDir dir;
    const std::string db = fresh_database_url(GetParam(), dir);
    const std::string settings = settings_file(
        dir, std::string(R"({"api_key":")") + kApiKey +
                 R"(","access_log":false,"drain_seconds":10,"player_write_burst":1e6,)"
                 R"("player_writes_per_second":1e6,"request_burst":1e6,"draw_key_file":")" +
                 (dir.path() / "draw.key").string() + "\"}");
    ServerProcess p({"--listen", "127.0.0.1:0", "--database", db, "--settings", settings});
    ASSERT_NE(p.port(), 0) << p.stderr_text();
    constexpr int kWriters = 8;
    {
        HttpClient c(p.port());
        call(c, Action::set_login_data, {{"user_id", "slow"}});
        for (int i = 0; i < kWriters; ++i)
            call(c, Action::set_login_data, {{"user_id", player_id(i)}});
    }
    // A request whose headers are in and whose body is not.
    const std::string body = action_body(
        Action::update_currency, {{"user_id", "slow"}, {"currency1", "77"}, {"currency2", "1"}});
    int slow = connect_loopback(p.port());
    ASSERT_GE(slow, 0);
    const std::string head =
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_EQ(::send(slow, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));

    std::atomic<bool> stopping{false};
    std::vector<std::vector<int>> answered(kWriters);
    std::atomic<int> unanswered{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            HttpClient c(p.port());
            for (int v = 0;; ++v) {
                try {
                    Response r = call(c, Action::update_currency,
                                      {{"user_id", player_id(i)},
                                       {"currency1", std::to_string(v)},
                                       {"currency2", "1"}});
                    if (r.status == 200 && r.body == "Success") answered[i].push_back(v);
                } catch (const std::exception&) {
                    // Closed without a reply: only while stopping, never a half reply.
                    if (!stopping) ++unanswered;
                    return;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = std::chrono::steady_clock::now();
    stopping = true;
    ::kill(p.pid(), SIGTERM);

    HttpClient admin(p.admin_port());
    Response ready;
    for (int i = 0; i < 100 && ready.status != 503; ++i) {
        ready = admin.get("/readyz");
        if (ready.status != 503) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "stopping\n");
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        int fd = connect_loopback(p.port());
        refused = fd < 0;
        if (fd >= 0) ::close(fd);
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(refused) << "the game's port still accepts";
    for (auto& w : writers) w.join();

    // The slow request is still waited for; its reply closes the connection.
    ASSERT_EQ(::send(slow, body.data(), body.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(body.size()));
    std::string reply = read_reply(slow, 5000);
    ::close(slow);
    EXPECT_EQ(status_of(reply), 200) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n\r\nSuccess"), std::string::npos) << reply;

    EXPECT_EQ(p.stop(0), 0);  // signal 0: only waits for the exit
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - signalled);
    EXPECT_LT(took.count(), 5000);
    EXPECT_EQ(unanswered, 0);
    const std::string log = p.stderr_text();
    EXPECT_NE(log.find("drained in"), std::string::npos) << log;

    std::string error;
    auto storage = server::open_storage(db, error);
    ASSERT_TRUE(storage) << error;
    std::size_t total = 0;
    for (int i = 0; i < kWriters; ++i) {
        std::set<int> stored;
        for (const auto& e : storage->ledger(player_id(i))) stored.insert(e.new_balances.coins);
        for (int v : answered[i]) EXPECT_TRUE(stored.contains(v)) << player_id(i) << " lost " << v;
        total += answered[i].size();
    }
    EXPECT_EQ(storage->get_player("slow")->balances, (server::Balances{77, 1}));
    const auto line = log.find("drained in");
    std::printf("drain: %zu answered writes kept; SIGTERM to exit %lld ms; %s", total,
                static_cast<long long>(took.count()),
                line == std::string::npos
                    ? "\n"
                    : log.substr(line, log.find('\n', line) - line + 1).c_str());
}

INSTANTIATE_TEST_SUITE_P(Engines, Drain, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zestory::test
