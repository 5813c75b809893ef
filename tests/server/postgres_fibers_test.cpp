// PostgreSQL actions over HTTP run in fibers on the event loops: with one loop and two database
// connections, a statement stuck on a lock holds one connection and nothing else, many requests
// queue for the other, and a connection that breaks or a statement that times out mid-action
// fails only its own request.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;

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

}  // namespace
}  // namespace zestory::test
