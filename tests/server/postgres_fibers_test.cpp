// PostgreSQL actions over HTTP run in fibers on the event loops: with one loop and two database
// connections, a statement stuck on a lock holds one connection and nothing else, many requests
// queue for the other, and a connection that breaks, a statement that times out mid-action or a
// fiber without room for its stack fails only its own request.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/sanitizers.h"
#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;

// The sanitizers map their memory as they go: a bound on the address space is theirs to break.
#if defined(ZESTORY_ASAN) || defined(ZESTORY_TSAN)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// This process's mapped address space in bytes.
rlim_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// A session of its own on the test database, outside the server under test.
class Outside {
  public:
    Outside() : conn_(PQconnectdb(std::getenv("ZESTORY_TEST_PG_URL"))) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        sql("SET client_min_messages = warning");
    }
    ~Outside() { PQfinish(conn_); }
    std::string sql(const std::string& text) {
        PGresult* r = PQexec(conn_, text.c_str());
        std::string out;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
        EXPECT_NE(PQresultStatus(r), PGRES_FATAL_ERROR) << text << ": " << PQresultErrorMessage(r);
        PQclear(r);
        return out;
    }

  private:
    PGconn* conn_;
};

class PostgresFibers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!engine_available("postgres")) GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        url_ = fresh_database_url("postgres", dir_);
        schema_ = url_.substr(url_.rfind("%3D") + 3);
        app_ = schema_ + "_srv";
    }
    // One event loop and two connections by default, named so that only they can be dropped.
    std::unique_ptr<TestServer> start(int statement_timeout_ms = 10000, int loops = 1,
                                      int connections = 2) {
        server::Settings s = test_settings();
        s.cash_redeem_min_account_days = 0;
        s.winners_cache_ms = 0;  // every read of the winners goes to the database
        s.io_threads = loops;
        s.statement_timeout_ms = statement_timeout_ms;
        return std::make_unique<TestServer>(
            url_ + "&pool_size=" + std::to_string(connections) + "&application_name=" + app_, s);
    }
    // Holds player `user`'s row in a transaction of its own, so a wallet write of it waits.
    void lock_player(Outside& holder, const std::string& user) {
        holder.sql("BEGIN");
        holder.sql("SELECT 1 FROM " + schema_ + ".players WHERE user_id = '" + user +
                   "' FOR UPDATE");
    }
    // Waits until one of the server's statements waits for a lock.
    void wait_for_lock_wait() {
        Outside watcher;
        for (int i = 0; i < 500; ++i) {
            if (watcher.sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                            app_ + "' AND wait_event_type = 'Lock'") != "0") {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "no statement of the server waits for the lock";
    }
    static std::string wallet_write(int coins) {
        return action_body(
            Action::update_currency,
            {{"user_id", "stuck"}, {"currency1", std::to_string(coins)}, {"currency2", "1"}});
    }

    TempDir dir_;
    std::string url_, schema_, app_;
};

TEST_F(PostgresFibers, ManyRequestsShareFewConnectionsWhileOneStatementWaits) {
    auto server = start();
    for (int i = 0; i < 16; ++i) {
        server->call(Action::set_login_data, {{"user_id", "p" + std::to_string(i)}});
    }
    server->call(Action::set_login_data, {{"user_id", "stuck"}});
    Outside holder;
    lock_player(holder, "stuck");
    Response stuck;
    std::thread stuck_client([&] { stuck = HttpClient(server->port()).post(wallet_write(7)); });
    wait_for_lock_wait();

    // One connection waits in the database; every other request goes through the second one.
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back([&, i] {
            HttpClient client(server->port());
            const std::string user = "p" + std::to_string(i);
            for (int k = 1; k <= 10; ++k) {
                Response w = client.post(action_body(Action::update_currency,
                                                     {{"user_id", user},
                                                      {"currency1", std::to_string(100 * i + k)},
                                                      {"currency2", "2.5"}}));
                Response r = client.post(action_body(Action::get_currency, {{"user_id", user}}));
                if (w.status != 200 || w.body != "Success" || r.status != 200 ||
                    r.body != std::to_string(100 * i + k) + ",2.5") {
                    ++bad;
                }
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(stuck.status, 0);  // still waiting for its lock

    holder.sql("ROLLBACK");
    stuck_client.join();
    EXPECT_EQ(stuck.status, 200);
    EXPECT_EQ(stuck.body, "Success");
    EXPECT_EQ(server->call(Action::get_currency, {{"user_id", "stuck"}}), "7,1");
    EXPECT_EQ(server->storage().ledger("p3").size(), 10u);
}

// More loops than connections: each loop still gets one, the ones the pool lacks opened by their
// loop when first needed (without blocking it).
TEST_F(PostgresFibers, LoopsOpenTheConnectionsThePoolLacks) {
    auto server = start(10000, 3, 1);
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {  // the connections go to the loops in turn
        clients.emplace_back([&, i] {
            HttpClient client(server->port());
            const std::string user = "q" + std::to_string(i);
            Response login = client.post(action_body(Action::set_login_data, {{"user_id", user}}));
            Response w = client.post(action_body(
                Action::update_currency,
                {{"user_id", user}, {"currency1", std::to_string(i)}, {"currency2", "0.5"}}));
            Response r = client.post(action_body(Action::get_currency, {{"user_id", user}}));
            if (login.body != "New User Login Success" || w.body != "Success" ||
                r.body != std::to_string(i) + ",0.5") {
                ++bad;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(bad, 0);
    Outside admin;
    EXPECT_EQ(
        admin.sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app_ + "'"),
        "3");
}

// The database drops the server's connections: a read on a dead connection goes through on a new
// one, a write that was waiting in the database when its connection broke is a 500 (it may not
// run twice), and the next write goes through.
TEST_F(PostgresFibers, ABrokenConnectionFailsOnlyItsOwnAction) {
    auto server = start();
    server->call(Action::set_login_data, {{"user_id", "stuck"}});
    server->call(Action::update_currency,
                 {{"user_id", "stuck"}, {"currency1", "1"}, {"currency2", "1"}});
    Outside admin;
    auto drop_connections = [&] {
        admin.sql(
            "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE "
            "application_name = '" +
            app_ + "'");
    };
    drop_connections();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server->call(Action::get_currency, {{"user_id", "stuck"}}), "1,1");
    }

    Outside holder;
    lock_player(holder, "stuck");
    Response broken;
    std::thread client([&] { broken = HttpClient(server->port()).post(wallet_write(5)); });
    wait_for_lock_wait();
    drop_connections();
    client.join();
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.body, "server failure");
    holder.sql("ROLLBACK");

    EXPECT_EQ(server->call(Action::get_currency, {{"user_id", "stuck"}}), "1,1");
    Response w = server->post(wallet_write(9));
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(server->call(Action::get_currency, {{"user_id", "stuck"}}), "9,1");
    EXPECT_EQ(server->storage().ledger("stuck").size(), 2u);
}

// A statement past the statement timeout fails its request; the connection serves the next one.
TEST_F(PostgresFibers, AStatementPastTheTimeoutFailsItsRequest) {
    auto server = start(200);
    server->call(Action::set_login_data, {{"user_id", "stuck"}});
    Outside holder;
    lock_player(holder, "stuck");
    auto started = std::chrono::steady_clock::now();
    Response late = server->post(wallet_write(3));
    EXPECT_EQ(late.status, 500);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    holder.sql("ROLLBACK");
    for (int coins : {4, 5, 6}) {
        EXPECT_EQ(server->post(wallet_write(coins)).status, 200);
    }
    EXPECT_EQ(server->call(Action::get_currency, {{"user_id", "stuck"}}), "6,1");
    EXPECT_EQ(server->storage().ledger("stuck").size(), 3u);
}

// A redemption whose transaction fails part-way (its row lock times out) leaves the rollback's
// reply to the connection's next user, who reads it long after it arrived: every later action on
// that one connection is answered, and none reads another's result.
TEST_F(PostgresFibers, TheNextUserOfAFailedTransactionsConnectionIsAnswered) {
    auto server = start(200, 1, 1);
    server->call(Action::set_login_data, {{"user_id", "stuck"}});
    server->call(Action::update_currency,
                 {{"user_id", "stuck"}, {"currency1", "0"}, {"currency2", "10"}});
    const std::vector<std::pair<std::string, std::string>> redeem{
        {"user_id", "stuck"}, {"first_name", "Ann"}, {"last_name", "Lee"}, {"cash_amount", "10"}};
    Outside holder;
    lock_player(holder, "stuck");
    EXPECT_EQ(server->post(action_body(Action::add_user_to_winners, redeem)).status, 500);
    holder.sql("ROLLBACK");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the rollback's reply lands
    Response r = server->post(action_body(Action::get_currency, {{"user_id", "stuck"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "0,10");
    EXPECT_EQ(server->call(Action::add_user_to_winners, redeem), "Success");
    EXPECT_EQ(server->call(Action::get_currency, {{"user_id", "stuck"}}), "0,0");
}

// Winner photos near their bound make statements and results of several hundred KiB, sent and
// read in many pieces while the loop serves others.
TEST_F(PostgresFibers, LargeStatementsAndResultsGoThrough) {
    auto server = start(10000, 1, 1);
    const server::Settings s = test_settings();
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        const std::string user = "w" + std::to_string(i);
        std::string photo = std::to_string(i);
        while (photo.size() < s.max_winner_image_bytes - 8) photo += "@*@255";
        server->call(Action::set_login_data, {{"user_id", user}});
        server->call(Action::update_currency,
                     {{"user_id", user}, {"currency1", "0"}, {"currency2", "10"}});
        ASSERT_EQ(server->call(Action::add_user_to_winners, {{"user_id", user},
                                                             {"first_name", "Ann"},
                                                             {"last_name", "Lee"},
                                                             {"profile_url", photo},
                                                             {"cash_amount", "10"}}),
                  "Success");
        expected = "Ann;Lee;;0;10;" + photo +
                   (expected.empty() ? "" : std::string(protocol::kWinnerSeparator) + expected);
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            HttpClient client(server->port());
            for (int k = 0; k < 5; ++k) {
                Response r = client.post(action_body(Action::get_all_winners, {}));
                if (r.status != 200 || r.body != expected) ++bad;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(bad, 0);
}

// A request whose fiber cannot get a stack (the address space or the kernel's mappings used up)
// fails alone with a 500: the loop lives on and serves the next request once memory is back.
TEST_F(PostgresFibers, ARequestWithoutRoomForItsFiberFailsAlone) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers need address space of their own";
    EXPECT_EXIT(
        {
            auto server = start();
            HttpClient client(server->port());
            // Answered without a fiber: the connection is open and no stack is kept yet.
            const int refused = client.post("api_key=wrong&get_currency=true&user_id=u").status;
            rlimit old{};
            ::getrlimit(RLIMIT_AS, &old);
            rlimit tight = old;
            tight.rlim_cur = mapped_bytes() + 64 * 1024;
            ::setrlimit(RLIMIT_AS, &tight);
            const Response failed =
                client.post(action_body(Action::get_currency, {{"user_id", "u"}}));
            ::setrlimit(RLIMIT_AS, &old);
            const Response next =
                client.post(action_body(Action::get_currency, {{"user_id", "u"}}));
            std::fprintf(stderr, "%d %d %s %d %s\n", refused, failed.status, failed.body.c_str(),
                         next.status, next.body.c_str());
            std::exit(refused == 403 && failed.status == 500 && failed.body == "server failure" &&
                              next.status == 200
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zestory::test
