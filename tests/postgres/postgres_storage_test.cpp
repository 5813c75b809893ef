// What the PostgreSQL engine adds to the shared storage behaviour: several server instances on one
// database, schemas chosen through the search_path, URL options, and reconnecting after the
// database drops a connection. Runs only when ZESTORY_TEST_PG_URL names a throwaway database
// (scripts/pg-cluster start DIR prints one).
#include "server/storage/postgres_storage.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace zestory::server {
namespace {

std::string base_url() {
    const char* url = std::getenv("ZESTORY_TEST_PG_URL");
    return url ? url : "";
}

std::string with_param(const std::string& url, const std::string& param) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + param;
}

// Runs one SQL text on the test database, outside the storage under test.
std::string admin_sql(const std::string& sql) {
    PGconn* conn = PQconnectdb(base_url().c_str());
    std::string out;
    if (PQstatus(conn) == CONNECTION_OK) {
        PQclear(PQexec(conn, "SET client_min_messages = warning"));
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
        if (PQresultStatus(r) == PGRES_FATAL_ERROR) ADD_FAILURE() << PQresultErrorMessage(r);
        PQclear(r);
    } else {
        ADD_FAILURE() << PQerrorMessage(conn);
    }
    PQfinish(conn);
    return out;
}

std::string quote_ident(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Each test works in a schema of its own, dropped at the end.
class PostgresStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (base_url().empty()) {
            // In CI the cluster is part of the run: without it these fail instead of skipping.
            const char* ci = std::getenv("CI");
            if (ci && std::string_view(ci) == "true")
                FAIL() << "CI=true but ZESTORY_TEST_PG_URL is not set";
            GTEST_SKIP() << "ZESTORY_TEST_PG_URL is not set";
        }
        static std::atomic<int> counter{0};
        schema_ = "pgt_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    }
    void TearDown() override {
        for (const std::string& s : schemas_)
            admin_sql("DROP SCHEMA IF EXISTS " + quote_ident(s) + " CASCADE");
    }

    // The URL of schema `name`: quoted as an identifier for search_path, spaces escaped for the
    // server's option parser, then percent-encoded for libpq's URL syntax.
    std::string url_for(const std::string& name, const std::string& extra = "") {
        schemas_.insert(name);
        std::string option = "-csearch_path=";
        for (char c : quote_ident(name)) {
            if (c == ' ' || c == '\\') option += '\\';
            option += c;
        }
        std::string encoded;
        for (unsigned char c : option) {
            if (std::isalnum(c) || c == '_' || c == '-') {
                encoded += static_cast<char>(c);
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                encoded += buf;
            }
        }
        std::string url = with_param(base_url(), "options=" + encoded);
        return extra.empty() ? url : with_param(url, extra);
    }
    std::string url(const std::string& extra = "") { return url_for(schema_, extra); }

    std::unique_ptr<Storage> open(const std::string& u) {
        std::string error;
        auto s = open_postgres_storage(u, error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    std::string schema_;
    std::set<std::string> schemas_;
};

TEST_F(PostgresStorageTest, InstancesStartingTogetherMigrateOnceAndReopen) {
    const std::string u = url();
    std::vector<std::unique_ptr<Storage>> opened(6);
    std::vector<std::thread> threads;
    for (auto& slot : opened) {
        threads.emplace_back([&] {
            std::string error;
            slot = open_postgres_storage(u, error);
            if (!slot) ADD_FAILURE() << error;
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(opened[0]);
    opened[0]->login({"p1", "e", "f", "l", "u"}, 10);
    for (auto& s : opened) {
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->get_player("p1"));
    }
    EXPECT_EQ(admin_sql("SELECT count(*) FROM " + quote_ident(schema_) + ".zestory_schema_version"),
              "1");
    // A later start finds the data and changes nothing.
    opened.clear();
    auto again = open(u);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->get_player("p1"));
}

TEST_F(PostgresStorageTest, RefusesASchemaNewerThanItKnows) {
    ASSERT_TRUE(open(url()));
    admin_sql("UPDATE " + quote_ident(schema_) + ".zestory_schema_version SET version = " +
              std::to_string(postgres_schema_version() + 1));
    std::string error;
    EXPECT_FALSE(open_postgres_storage(url(), error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST_F(PostgresStorageTest, OneDrawAcrossInstancesWhateverTheProposals) {
    auto a = open(url());
    auto b = open(url());
    ASSERT_TRUE(a && b);
    std::vector<Draw> seen(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            Draw proposal{77, {1 + i, 20, 30, 40, 50, 1 + i}, 1000 + i};
            seen[static_cast<std::size_t>(i)] = (i % 2 ? *a : *b).get_or_create_draw(proposal);
        });
    }
    for (auto& t : threads) t.join();
    for (const Draw& d : seen) {
        EXPECT_EQ(d.numbers, seen[0].numbers);
        EXPECT_EQ(d.drawn_at, seen[0].drawn_at);
    }
    auto stored = a->get_draw(77);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->numbers, seen[0].numbers);
    EXPECT_FALSE(b->get_draw(78));
}

TEST_F(PostgresStorageTest, OneSeedPerDrawAcrossInstances) {
    auto a = open(url());
    auto b = open(url());
    ASSERT_TRUE(a && b);
    std::vector<DrawSeed> seen(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            DrawSeed proposal{77, std::string(64, "0123456789abcdef"[i]), 1000 + i};
            seen[static_cast<std::size_t>(i)] = (i % 2 ? *a : *b).get_or_create_seed(proposal);
        });
    }
    for (auto& t : threads) t.join();
    for (const DrawSeed& d : seen) EXPECT_EQ(d, seen[0]);
    EXPECT_EQ(a->get_seed(77), seen[0]);
    EXPECT_EQ(b->get_seed(77), seen[0]);
    EXPECT_FALSE(b->get_seed(78));
    // A third instance opened later reads the same seed.
    auto c = open(url());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->get_or_create_seed({77, std::string(64, 'f'), 1}), seen[0]);
}

// Writes of one player from two instances at once: the ledger is one unbroken chain in which
// each row replaced exactly what the row before it wrote.
TEST_F(PostgresStorageTest, ConcurrentWalletWritesKeepAnUnbrokenLedger) {
    auto a = open(url("pool_size=4"));
    auto b = open(url("pool_size=4"));
    ASSERT_TRUE(a && b);
    a->login({"p1", "e", "f", "l", "u"}, 10);
    constexpr int kThreads = 8, kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                WalletChange change{"update_user_data_scratch", {t * 1000 + i, t + i / 10.0}, i};
                if (i % 3 == 0) change = {"update_currency", {t * 1000 + i, 0.5}, std::nullopt};
                EXPECT_TRUE((t % 2 ? *a : *b).apply_wallet_change("p1", change, 100 + i));
            }
        });
    }
    for (auto& t : threads) t.join();
    auto rows = a->ledger("p1");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kThreads * kWrites));
    EXPECT_FALSE(rows[0].old_balances);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i].old_balances);
        EXPECT_EQ(*rows[i].old_balances, rows[i - 1].new_balances) << "row " << i;
        EXPECT_EQ(rows[i].old_tickets, rows[i - 1].new_tickets) << "row " << i;
        EXPECT_GT(rows[i].id, rows[i - 1].id);
    }
    auto p = b->get_player("p1");
    ASSERT_TRUE(p && p->balances);
    EXPECT_EQ(*p->balances, rows.back().new_balances);
    EXPECT_EQ(p->tickets, rows.back().new_tickets);
}

TEST_F(PostgresStorageTest, TextAndNumbersComeBackExactly) {
    auto s = open(url());
    ASSERT_TRUE(s);
    const std::string odd = "O'Brien \"x\" ; DROP TABLE players; -- \\ \xc3\xa9\xe2\x82\xac";
    ASSERT_FALSE(s->login({odd, odd, odd, odd, odd}, 5));
    EXPECT_TRUE(s->login({odd, "other", "other", "other", "photo2"}, 6));
    struct Case {
        Balances balances;
        std::optional<std::int32_t> tickets;
    };
    const Case cases[] = {
        {{0, 0.1}, 0},
        {{2147483647, 12.5}, 2147483647},
        {{-2147483647 - 1, -3.4028234663852886e38}, -5},
        {{1, 1e-7}, std::nullopt},
        {{1500, 16777217.0}, 7},
    };
    std::optional<std::int32_t> tickets;
    for (const Case& c : cases) {
        ASSERT_TRUE(s->apply_wallet_change(odd, {"update_currency", c.balances, c.tickets}, 7));
        if (c.tickets) tickets = c.tickets;
        auto p = s->get_player(odd);
        ASSERT_TRUE(p && p->balances);
        EXPECT_EQ(*p->balances, c.balances);
        EXPECT_EQ(p->tickets, tickets);
    }
    auto p = s->get_player(odd);
    EXPECT_EQ(p->email, odd);
    EXPECT_EQ(p->first_name, odd);
    EXPECT_EQ(p->photo_url, "photo2");
    EXPECT_EQ(p->created_at, 5);
    EXPECT_EQ(p->last_login_at, 6);
    EXPECT_EQ(admin_sql("SELECT count(*) FROM " + quote_ident(schema_) + ".players"), "1");
}

// Options that libpq would refuse or that cannot be a pool size are errors, not crashes; a schema
// name with quotes and separators is created as that one name.
TEST_F(PostgresStorageTest, UrlOptions) {
    struct Case {
        std::string extra;
        bool opens;
    };
    const Case cases[] = {
        {"pool_size=1", true},    {"pool_size=2&connect_timeout=5", true},
        {"pool_size=0", false},   {"pool_size=257", false},
        {"pool_size=abc", false}, {"pool_size=", false},
    };
    for (const Case& c : cases) {
        std::string error;
        auto s = open_postgres_storage(url(c.extra), error);
        EXPECT_EQ(static_cast<bool>(s), c.opens) << c.extra << ": " << error;
        if (!c.opens) {
            EXPECT_FALSE(error.empty());
        }
        if (s) {
            EXPECT_FALSE(s->get_player("nobody"));
        }
    }
    const std::string odd = schema_ + " x\"y;z";
    auto s = open(url_for(odd));
    ASSERT_TRUE(s);
    s->login({"p1", "e", "f", "l", "u"}, 1);
    EXPECT_EQ(admin_sql("SELECT count(*) FROM " + quote_ident(odd) + ".players"), "1");
}

// What a database restart does to a running server: every pooled connection is dead.
TEST_F(PostgresStorageTest, ReconnectsAfterTheDatabaseDropsItsConnections) {
    // Other tests run at the same time on the same database: name our pool's sessions so
    // only they are dropped.
    const std::string app = schema_ + "_pool";
    auto s = open(url("pool_size=2&application_name=" + app));
    ASSERT_TRUE(s);
    s->login({"p1", "e", "f", "l", "u"}, 1);
    auto drop_connections = [&app] {
        admin_sql(
            "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE pid <> "
            "pg_backend_pid() AND datname = current_database() AND application_name = '" +
            app + "'");
    };
    drop_connections();
    // Reads (and writes that may run twice) go through on a fresh connection.
    for (int i = 0; i < 3; ++i) {
        auto p = s->get_player("p1");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->email, "e");
    }
    EXPECT_TRUE(s->set_two_day_time("p1", "12/23/2026 10:00:00"));
    // A wallet write on a dead connection cannot know whether it ran, so it reports an error
    // rather than risk a second ledger row; the next one goes through.
    drop_connections();
    bool failed = false;
    for (int i = 0; i < 3; ++i) {
        try {
            EXPECT_TRUE(
                s->apply_wallet_change("p1", {"update_currency", {i, 1.5}, std::nullopt}, 2));
        } catch (const StorageError&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(s->ledger("p1").size(), 2u);
    EXPECT_EQ(s->get_player("p1")->two_day_time, "12/23/2026 10:00:00");
}

// A statement that waits (here on a row another session holds) fails after the statement
// timeout instead of holding a worker and a pooled connection for good.
TEST_F(PostgresStorageTest, StatementsStopAtTheStatementTimeout) {
    std::string error;
    auto s = open_postgres_storage(url_for(schema_), error, 200);
    ASSERT_TRUE(s) << error;
    s->login({"p1", "e", "f", "l", "u"}, 1);
    PGconn* holder = PQconnectdb(base_url().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN"));
    PGresult* r = PQexec(holder, ("SELECT 1 FROM " + quote_ident(schema_) +
                                  ".players WHERE user_id = 'p1' FOR UPDATE")
                                     .c_str());
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    PQclear(r);
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(s->apply_wallet_change("p1", {"update_currency", {1, 1}, std::nullopt}, 2),
                 StorageError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    EXPECT_TRUE(s->apply_wallet_change("p1", {"update_currency", {1, 1}, std::nullopt}, 3));
    EXPECT_EQ(s->ledger("p1").size(), 1u);
}

}  // namespace
}  // namespace zestory::server
