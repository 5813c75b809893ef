#include "server/storage/postgres_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "server/storage/fiber_wait.h"
#include "server/storage/pg_result.h"

namespace zestory::server {

namespace {

// Taken by every migration, so that server instances starting together on one database migrate
// one after another. The value only has to be unlikely to clash with another program's lock.
constexpr std::int64_t kMigrationLock = 0x7a6573746f7279;  // "zestory"

// Each entry brings the schema from version i to i + 1. Entries are never edited once released:
// a change is a new entry.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE players (
    user_id text PRIMARY KEY,
    email text NOT NULL,
    first_name text NOT NULL,
    last_name text NOT NULL,
    photo_url text NOT NULL,
    phone_number text NOT NULL DEFAULT '',
    created_at bigint NOT NULL,
    last_login_at bigint NOT NULL,
    tutorial_played boolean NOT NULL DEFAULT false,
    coins integer,
    dollars double precision,
    tickets integer,
    scratch_count bigint NOT NULL DEFAULT 0,
    lottery_count bigint NOT NULL DEFAULT 0,
    special_tickets text NOT NULL DEFAULT '',
    two_day_time text NOT NULL DEFAULT '',
    tickets_period_start bigint NOT NULL,
    line1 text,
    line2 text,
    line3 text,
    lines_draw_id bigint,
    CHECK ((coins IS NULL) = (dollars IS NULL)),
    CHECK ((line1 IS NULL) = (lines_draw_id IS NULL))
);

CREATE TABLE ledger (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    user_id text NOT NULL,
    at bigint NOT NULL,
    action text NOT NULL,
    old_coins integer,
    old_dollars double precision,
    old_tickets integer,
    new_coins integer NOT NULL,
    new_dollars double precision NOT NULL,
    new_tickets integer
);
CREATE INDEX ledger_by_player ON ledger (user_id, id);

CREATE TABLE draws (
    draw_id bigint PRIMARY KEY,
    n1 integer NOT NULL,
    n2 integer NOT NULL,
    n3 integer NOT NULL,
    n4 integer NOT NULL,
    n5 integer NOT NULL,
    n6 integer NOT NULL,
    drawn_at bigint NOT NULL
);

CREATE TABLE winners (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    user_id text NOT NULL,
    first_name text NOT NULL,
    last_name text NOT NULL,
    prize_name text NOT NULL,
    prize_value text NOT NULL,
    cash_amount text NOT NULL,
    profile_url text NOT NULL,
    at bigint NOT NULL
);

-- The wallet write and its ledger row in one round trip. The row lock makes concurrent writes of
-- one player queue up, so each ledger row holds the values its own write replaced.
CREATE FUNCTION zestory_apply_wallet_change(p_user text, p_coins integer,
        p_dollars double precision, p_tickets integer, p_at bigint, p_action text)
    RETURNS boolean LANGUAGE plpgsql AS $fn$
DECLARE
    o record;
BEGIN
    SELECT coins, dollars, tickets INTO o FROM players WHERE user_id = p_user FOR UPDATE;
    IF NOT FOUND THEN
        RETURN false;
    END IF;
    UPDATE players SET coins = p_coins, dollars = p_dollars,
        tickets = COALESCE(p_tickets, o.tickets) WHERE user_id = p_user;
    INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets,
                        new_coins, new_dollars, new_tickets)
        VALUES (p_user, p_at, p_action, o.coins, o.dollars, o.tickets,
                p_coins, p_dollars, COALESCE(p_tickets, o.tickets));
    RETURN true;
END
$fn$;
)sql",
    R"sql(
CREATE TABLE redemptions (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    user_id text NOT NULL,
    at bigint NOT NULL,
    kind text NOT NULL,
    prize_name text NOT NULL,
    amount double precision NOT NULL,
    currency text NOT NULL,
    email text NOT NULL,
    ledger_id bigint NOT NULL,
    paid_at bigint
);
CREATE INDEX redemptions_by_paid ON redemptions (paid_at, id);
CREATE INDEX ledger_by_time ON ledger (at);
)sql",
    R"sql(
CREATE TABLE draw_seeds (
    draw_id bigint PRIMARY KEY,
    seed text NOT NULL,
    fixed_at bigint NOT NULL
);
)sql",
    R"sql(
CREATE TABLE draw_anchors (
    chain bigint PRIMARY KEY,
    first_draw bigint NOT NULL,
    length bigint NOT NULL,
    anchor text NOT NULL,
    published_at bigint NOT NULL
);
)sql",
};

constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Every statement the engine runs after start-up; all values travel as parameters.
enum Stmt {
    kLogin,
    kGetPlayer,
    kUpdateProfile,
    kSetTutorial,
    kWallet,
    kIncScratch,
    kIncLottery,
    kAddSpecial,
    kSetTwoDay,
    kRestartPeriod,
    kSetLines,
    kDeleteLines,
    kInsertDraw,
    kGetDraw,
    kInsertSeed,
    kGetSeed,
    kLockPlayer,
    kLastLedger,
    kSetBalances,
    kInsertLedger,
    kAddWinner,
    kAddRedemption,
    kPruneWinners,
    kListWinners,
    kLedger,
    kRedemptions,
    kMarkPaid,
    kLedgerStats,
    kArchiveBatch,
    kDeleteLedger,
    kRevealSeed,
    kInsertAnchor,
    kGetAnchor,
    kListAnchors,
    kRecentDrawIds,
    kStmtCount,
};

struct StmtDef {
    const char* name;
    const char* sql;
    // Safe to send again when the connection broke before the reply came: running it twice has
    // the effect of running it once. Wallet writes, counters, winners and logins are not.
    bool repeatable;
};

constexpr const char* kPlayerColumns =
    "user_id, email, first_name, last_name, photo_url, phone_number, created_at, last_login_at, "
    "tutorial_played, coins, dollars, tickets, scratch_count, lottery_count, special_tickets, "
    "two_day_time, tickets_period_start, line1, line2, line3, lines_draw_id";

const StmtDef kStatements[kStmtCount] = {
    // xmax is zero only on a row version that this statement inserted.
    {"login",
     "INSERT INTO players (user_id, email, first_name, last_name, photo_url, created_at, "
     "last_login_at, tickets_period_start) VALUES ($1, $2, $3, $4, $5, $6, $6, $7) "
     "ON CONFLICT (user_id) DO UPDATE SET photo_url = EXCLUDED.photo_url, "
     "last_login_at = EXCLUDED.last_login_at RETURNING (xmax::text <> '0')",
     false},
    {"get_player", nullptr, true},  // built from kPlayerColumns below
    {"update_profile",
     "UPDATE players SET email = $2, first_name = $3, last_name = $4, phone_number = $5 "
     "WHERE user_id = $1",
     true},
    {"set_tutorial", "UPDATE players SET tutorial_played = true WHERE user_id = $1", true},
    {"wallet",
     "SELECT zestory_apply_wallet_change($1::text, $2::integer, $3::double precision, "
     "$4::integer, $5::bigint, $6::text)",
     false},
    {"inc_scratch", "UPDATE players SET scratch_count = scratch_count + 1 WHERE user_id = $1",
     false},
    {"inc_lottery", "UPDATE players SET lottery_count = lottery_count + 1 WHERE user_id = $1",
     false},
    // Lists are built here and always end with ";", so ";name;" marks a whole entry, and the
    // number of ";" is the number of names. The reply says whether the name is listed now.
    {"add_special",
     "UPDATE players SET special_tickets = CASE WHEN position(';' || $2::text || ';' IN ';' || "
     "special_tickets) > 0 OR length(special_tickets) - length(replace(special_tickets, ';', "
     "'')) >= $3::integer THEN special_tickets ELSE special_tickets || $2::text || ';' END "
     "WHERE user_id = $1 RETURNING position(';' || $2::text || ';' IN ';' || special_tickets) > 0",
     true},
    {"set_two_day", "UPDATE players SET two_day_time = $2 WHERE user_id = $1", true},
    {"restart_period", "UPDATE players SET tickets_period_start = $2 WHERE user_id = $1", true},
    {"set_lines",
     "UPDATE players SET line1 = $2, line2 = $3, line3 = $4, lines_draw_id = $5 "
     "WHERE user_id = $1 AND NOT EXISTS (SELECT 1 FROM draws WHERE draw_id = $5)",
     true},
    {"delete_lines",
     "UPDATE players SET line1 = NULL, line2 = NULL, line3 = NULL, lines_draw_id = NULL "
     "WHERE user_id = $1",
     true},
    {"insert_draw",
     "INSERT INTO draws (draw_id, n1, n2, n3, n4, n5, n6, drawn_at) "
     "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (draw_id) DO NOTHING "
     "RETURNING draw_id, n1, n2, n3, n4, n5, n6, drawn_at",
     true},
    {"get_draw", "SELECT draw_id, n1, n2, n3, n4, n5, n6, drawn_at FROM draws WHERE draw_id = $1",
     true},
    {"insert_seed",
     "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (draw_id) DO NOTHING RETURNING draw_id, seed, fixed_at",
     true},
    {"get_seed", "SELECT draw_id, seed, fixed_at FROM draw_seeds WHERE draw_id = $1", true},
    // The redemption's steps, run inside one transaction.
    {"lock_player",
     "SELECT coins, dollars, tickets, created_at, email FROM players WHERE user_id = $1 "
     "FOR UPDATE",
     false},
    {"last_ledger",
     "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets FROM ledger WHERE user_id = $1 ORDER BY id DESC LIMIT 1",
     false},
    {"set_balances", "UPDATE players SET coins = $2, dollars = $3 WHERE user_id = $1", false},
    {"insert_ledger",
     "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $6) RETURNING id",
     false},
    {"add_winner",
     "INSERT INTO winners (user_id, first_name, last_name, prize_name, prize_value, "
     "cash_amount, profile_url, at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
     false},
    {"add_redemption",
     "INSERT INTO redemptions (user_id, at, kind, prize_name, amount, currency, email, "
     "ledger_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
     false},
    {"prune_winners",
     "DELETE FROM winners WHERE id <= (SELECT id FROM winners ORDER BY id DESC LIMIT 1 "
     "OFFSET $1)",
     false},
    {"list_winners",
     "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, profile_url, "
     "at FROM winners ORDER BY id DESC LIMIT $1",
     true},
    {"ledger",
     "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets FROM ledger WHERE user_id = $1 ORDER BY id",
     true},
    {"redemptions",
     "SELECT id, user_id, at, kind, prize_name, amount, currency, email, ledger_id, paid_at "
     "FROM redemptions WHERE NOT $1::boolean OR paid_at IS NULL ORDER BY id",
     true},
    {"mark_paid", "UPDATE redemptions SET paid_at = $2 WHERE id = $1 AND paid_at IS NULL", true},
    {"ledger_stats",
     "SELECT count(*), count(DISTINCT user_id), min(at), max(at), "
     "(SELECT count(*) FROM redemptions WHERE paid_at IS NULL) FROM ledger",
     true},
    {"archive_batch",
     "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
     "new_dollars, new_tickets FROM ledger l WHERE at < $1 "
     "AND id < (SELECT max(id) FROM ledger m WHERE m.user_id = l.user_id) "
     "AND id NOT IN (SELECT ledger_id FROM redemptions WHERE paid_at IS NULL) "
     "ORDER BY id LIMIT 1000",
     false},
    {"delete_ledger", "DELETE FROM ledger WHERE id = ANY($1::bigint[])", false},
    {"reveal_seed",
     "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (draw_id) DO UPDATE SET seed = EXCLUDED.seed, fixed_at = EXCLUDED.fixed_at",
     true},
    {"insert_anchor",
     "INSERT INTO draw_anchors (chain, first_draw, length, anchor, published_at) "
     "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (chain) DO NOTHING "
     "RETURNING chain, first_draw, length, anchor, published_at",
     true},
    {"get_anchor",
     "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors WHERE chain = $1",
     true},
    {"list_anchors",
     "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors ORDER BY chain",
     true},
    {"recent_draw_ids",
     "SELECT id FROM (SELECT draw_id AS id FROM draws UNION SELECT draw_id FROM draw_seeds) u "
     "ORDER BY id DESC LIMIT $1",
     true},
};

std::string statement_sql(int i) {
    if (i == kGetPlayer) {
        return std::string("SELECT ") + kPlayerColumns + " FROM players WHERE user_id = $1";
    }
    return kStatements[i].sql;
}

using pg::checked;
using pg::exec_params;
using pg::exec_plain;
using pg::Param;
using pg::ParamArrays;
using pg::PgResult;
using pg::to_text;

// The first schema named in the session's search_path, unquoted; empty when there is none.
std::string first_search_path_schema(const std::string& path) {
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && (path[i] == ' ' || path[i] == ',')) ++i;
        std::string name;
        bool quoted = i < path.size() && path[i] == '"';
        if (quoted) {
            ++i;
            while (i < path.size()) {
                if (path[i] == '"') {
                    if (i + 1 < path.size() && path[i + 1] == '"') {
                        name += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += path[i++];
            }
        } else {
            while (i < path.size() && path[i] != ',') name += path[i++];
            while (!name.empty() && name.back() == ' ') name.pop_back();
        }
        while (i < path.size() && path[i] != ',') ++i;
        // "$user" names a schema only when the role has one; it never is ours to create.
        if (!name.empty() && name != "$user") return name;
    }
    return {};
}

// Removes our own "pool_size=N" parameter from a libpq URL (libpq refuses unknown parameters).
bool take_pool_size(std::string& url, int& pool_size, std::string& error) {
    std::size_t q = url.find('?');
    if (q == std::string::npos) return true;
    std::string query = url.substr(q + 1);
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view item(query.data() + start, end - start);
        if (item.starts_with("pool_size=")) {
            std::string_view v = item.substr(10);
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 256) {
                error = "pool_size must be a number from 1 to 256";
                return false;
            }
            pool_size = n;
        } else if (!item.empty()) {
            if (!kept.empty()) kept += '&';
            kept += item;
        }
        start = end + 1;
    }
    url = url.substr(0, q);
    if (!kept.empty()) url += "?" + kept;
    return true;
}

}  // namespace

// One database connection with every statement prepared. While it belongs to an event loop it is
// non-blocking: a statement is sent, and the fiber that sent it waits on the loop for the reply.
struct PgConn {
    PGconn* pg = nullptr;  // null until first opened
    bool on_loop = false;
    // The loop's watch on the socket; made again whenever libpq may have opened a new socket.
    std::unique_ptr<SocketWatch> watch;
    // Results not read yet (of the ROLLBACK sent when the connection was handed back).
    bool unsettled = false;

    PgConn() = default;
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;
    ~PgConn() {
        watch.reset();
        if (pg) PQfinish(pg);
    }
};

// The connections. Outside event loops (the operators' commands, tests, and before the server
// starts) a thread takes one for the length of one storage call and blocks on it; when all are
// busy it waits. Once the server's event loops are attached, each loop owns its share of them:
// an action, in its fiber, takes one of its loop's for its whole call, suspends while the
// database works, and waits in the loop's queue when all of them are busy; calls outside the
// fibers then open connections of their own (at most as many again). A connection that broke is
// reconnected the next time it is taken.
class PgPool {
  public:
    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgConn> conn, int loop)
            : pool_(pool), conn_(std::move(conn)), loop_(loop) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.give_back(std::move(conn_), loop_); }

        PgResult run(Stmt stmt, const std::vector<Param>& params) {
            ParamArrays a(params);
            auto send = [&] {
                return checked(conn_->pg, pool_.exec(*conn_, [&](PGconn* pg) {
                    return PQsendQueryPrepared(pg, kStatements[stmt].name, a.size(),
                                               a.values.data(), a.lengths.data(), a.formats.data(),
                                               0);
                }));
            };
            try {
                return send();
            } catch (const StorageError&) {
                // A database restart leaves every pooled connection dead; statements that may
                // run twice get one more try on a fresh connection instead of failing.
                if (PQstatus(conn_->pg) != CONNECTION_BAD || !kStatements[stmt].repeatable) throw;
            }
            // Outside the catch block: reconnecting may suspend the fiber.
            pool_.revive(*conn_);
            return send();
        }

        // A fixed statement without values (transaction control).
        void plain(const char* sql) {
            checked(conn_->pg,
                    pool_.exec(*conn_, [&](PGconn* pg) { return PQsendQuery(pg, sql); }));
        }
        // Whether the transaction begun on this connection is still open (a reconnect ends it).
        bool in_transaction() const {
            return conn_->pg && PQtransactionStatus(conn_->pg) == PQTRANS_INTRANS;
        }

      private:
        PgPool& pool_;
        std::unique_ptr<PgConn> conn_;
        int loop_;  // the event loop it belongs to; -1 outside them
    };

    PgPool(std::string conninfo, int size, int statement_timeout_ms)
        : conninfo_(std::move(conninfo)),
          size_(size),
          statement_timeout_ms_(statement_timeout_ms) {}

    // Opens every connection. Returns false with `error` set when one cannot be opened.
    bool start(std::string& error) {
        for (int i = 0; i < size_; ++i) {
            auto conn = std::make_unique<PgConn>();
            conn->pg = connect_raw(error);
            if (!conn->pg || !prepare(*conn, error)) return false;
            idle_.push_back(std::move(conn));
            ++open_;
        }
        return true;
    }

    // Gives each of `count` event loops the same share of the connections: the pool's size
    // divided among them, rounded up (a loop with fewer would leave its clients slower).
    void attach(int count) {
        std::lock_guard lock(mutex_);
        if (!loops_.empty()) throw StorageError("postgres: the event loops are attached already");
        const int share = (size_ + count - 1) / count;
        for (int i = 0; i < count; ++i) {
            auto loop = std::make_unique<LoopConns>();
            for (int k = 0; k < share; ++k) {
                if (idle_.empty()) {
                    ++loop->unopened;  // opened by the loop when first needed
                    continue;
                }
                std::unique_ptr<PgConn> conn = std::move(idle_.back());
                idle_.pop_back();
                --open_;
                conn->on_loop = true;
                if (conn->pg) PQsetnonblocking(conn->pg, 1);
                loop->idle.push_back(std::move(conn));
            }
            loops_.push_back(std::move(loop));
        }
    }

    // Takes the loops' connections back for blocking use; every fiber has finished.
    void detach() {
        std::lock_guard lock(mutex_);
        for (auto& loop : loops_) {
            for (auto& conn : loop->idle) {
                conn->watch.reset();
                conn->on_loop = false;
                if (conn->pg) PQsetnonblocking(conn->pg, 0);
                if (open_ < size_) {
                    idle_.push_back(std::move(conn));
                    ++open_;
                }
            }
        }
        loops_.clear();
        available_.notify_all();
    }

    Lease acquire() {
        LoopFiber* fiber = LoopFiber::current();
        int loop = -1;
        std::unique_ptr<PgConn> conn;
        if (fiber && attached(fiber->loop_index())) {
            loop = fiber->loop_index();
            conn = take_on_loop(*fiber, *loops_[static_cast<std::size_t>(loop)]);
        } else {
            conn = take_blocking();
        }
        try {
            ready(*conn);
        } catch (const StorageError&) {
            // Handing it back never waits, so it may be done here.
            give_back(std::move(conn), loop);
            throw;
        }
        return Lease(*this, std::move(conn), loop);
    }

    // Reconnects in place. On failure the connection stays broken (the caller's lease hands it
    // back so) and the next caller tries again.
    void revive(PgConn& conn) {
        conn.watch.reset();
        conn.unsettled = false;
        if (conn.on_loop) {
            reconnect_on_loop(conn);
        } else if (conn.pg) {
            PQreset(conn.pg);
        } else {
            conn.pg = PQconnectdb(conninfo_.c_str());
        }
        std::string error;
        if (!conn.pg || PQstatus(conn.pg) != CONNECTION_OK || !prepare(conn, error)) {
            if (error.empty()) error = connection_error(conn.pg);
            throw StorageError(error);
        }
    }

    // Opens a connection outside the pool for the schema migration (it runs before statements
    // can be prepared).
    PGconn* connect_raw(std::string& error) {
        PGconn* conn = PQconnectdb(conninfo_.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            error = connection_error(conn);
            PQfinish(conn);
            return nullptr;
        }
        return conn;
    }

    // Sends one statement with `send` and returns its result as PQexec would (the last one, or
    // null when it could not be sent: the connection's error message tells why).
    template <class Send>
    PGresult* exec(PgConn& conn, Send&& send) {
        if (!send(conn.pg)) return nullptr;
        return conn.on_loop ? finish_on_loop(conn) : last_result(conn.pg);
    }

  private:
    // A fiber waiting for one of its loop's connections; it is handed one directly.
    struct Waiter {
        LoopFiber* fiber;
        std::unique_ptr<PgConn> conn;
    };
    // One event loop's connections; only its thread touches them.
    struct LoopConns {
        std::vector<std::unique_ptr<PgConn>> idle;
        int unopened = 0;
        std::deque<Waiter*> waiting;
    };

    static std::string connection_error(PGconn* conn) {
        std::string message = conn ? PQerrorMessage(conn) : "out of memory";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        return "postgres: " + message;
    }

    bool attached(int loop) {
        // The loops are attached before their threads run and detached after they stopped.
        return loop >= 0 && static_cast<std::size_t>(loop) < loops_.size();
    }

    std::unique_ptr<PgConn> take_blocking() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            std::unique_ptr<PgConn> conn = std::move(idle_.back());
            idle_.pop_back();
            return conn;
        }
        ++open_;
        return std::make_unique<PgConn>();  // ready() opens it
    }

    static std::unique_ptr<PgConn> take_on_loop(LoopFiber& fiber, LoopConns& loop) {
        if (!loop.idle.empty()) {
            std::unique_ptr<PgConn> conn = std::move(loop.idle.back());
            loop.idle.pop_back();
            return conn;
        }
        if (loop.unopened > 0) {
            --loop.unopened;
            auto conn = std::make_unique<PgConn>();
            conn->on_loop = true;
            return conn;  // ready() opens it
        }
        Waiter waiter{&fiber, nullptr};
        loop.waiting.push_back(&waiter);
        fiber.park();
        return std::move(waiter.conn);
    }

    // Leaves a taken connection ready for a new call: what the last one left unread is read,
    // an open transaction rolled back, a broken connection reopened.
    void ready(PgConn& conn) {
        if (conn.pg && PQstatus(conn.pg) == CONNECTION_OK &&
            (conn.unsettled || PQtransactionStatus(conn.pg) == PQTRANS_ACTIVE)) {
            PQclear(conn.on_loop ? finish_on_loop(conn) : last_result(conn.pg));
        }
        conn.unsettled = false;
        if (conn.pg && PQstatus(conn.pg) == CONNECTION_OK &&
            PQtransactionStatus(conn.pg) != PQTRANS_IDLE) {
            PQclear(exec(conn, [](PGconn* pg) { return PQsendQuery(pg, "ROLLBACK"); }));
        }
        if (!conn.pg || PQstatus(conn.pg) != CONNECTION_OK) revive(conn);
    }

    void give_back(std::unique_ptr<PgConn> conn, int loop) {
        // A statement that failed inside an explicit transaction would poison the next user.
        const bool in_transaction = conn->pg && PQstatus(conn->pg) == CONNECTION_OK &&
                                    PQtransactionStatus(conn->pg) != PQTRANS_IDLE;
        if (loop < 0) {
            if (in_transaction) PQclear(PQexec(conn->pg, "ROLLBACK"));
            {
                std::lock_guard lock(mutex_);
                idle_.push_back(std::move(conn));
            }
            available_.notify_one();
            return;
        }
        // On a loop this may run while an exception unwinds the fiber's stack, where it must
        // not suspend: the rollback is sent now (so no lock outlives the action) and its reply
        // read by the next user.
        if (in_transaction && PQsendQuery(conn->pg, "ROLLBACK")) conn->unsettled = true;
        LoopConns& mine = *loops_[static_cast<std::size_t>(loop)];
        if (mine.waiting.empty()) {
            mine.idle.push_back(std::move(conn));
            return;
        }
        Waiter* next = mine.waiting.front();
        mine.waiting.pop_front();
        next->conn = std::move(conn);
        next->fiber->wake();
    }

    // The results of the statement sent last, read in blocking mode.
    static PGresult* last_result(PGconn* pg) {
        PGresult* last = nullptr;
        while (PGresult* r = PQgetResult(pg)) {
            PQclear(last);
            last = r;
            if (PQstatus(pg) == CONNECTION_BAD) break;
        }
        return last;
    }

    // Suspends the calling fiber until the connection's socket is ready.
    static void wait(PgConn& conn, bool write) {
        int fd = PQsocket(conn.pg);
        if (fd < 0) return;  // closed: the next libpq call reports it
        if (!conn.watch) conn.watch = LoopFiber::current()->watch(fd);
        conn.watch->wait(write);
    }

    // Suspends the calling fiber until the connection's socket can be read or written; returns
    // whether it can be read (a closed socket counts as readable: reading it reports the error).
    static bool wait_read_or_write(PgConn& conn) {
        int fd = PQsocket(conn.pg);
        if (fd < 0) return true;
        if (!conn.watch) conn.watch = LoopFiber::current()->watch(fd);
        return conn.watch->wait_read_or_write();
    }

    // Sends what libpq holds, then reads the results of the statement sent last, suspending the
    // fiber whenever the socket is not ready.
    static PGresult* finish_on_loop(PgConn& conn) {
        PGconn* pg = conn.pg;
        for (int left = PQflush(pg); left != 0; left = PQflush(pg)) {
            if (left < 0) return nullptr;
            // The server may be sending while we still write (a notice, an error): unless what
            // it sends is read, both sides can end up waiting on full buffers for good.
            if (wait_read_or_write(conn) && !PQconsumeInput(pg)) {
                if (PQstatus(pg) == CONNECTION_BAD) conn.watch.reset();
                return nullptr;
            }
        }
        PGresult* last = nullptr;
        while (true) {
            bool failed = false;
            while (PQisBusy(pg)) {
                wait(conn, false);
                if (!PQconsumeInput(pg)) {
                    failed = true;
                    break;
                }
            }
            if (failed && PQstatus(pg) == CONNECTION_BAD) {
                // The connection's error message tells what happened, as it would in blocking
                // mode (asking for the result now would only add "invalid socket").
                conn.watch.reset();
                PQclear(last);
                return nullptr;
            }
            PGresult* r = PQgetResult(pg);
            if (!r) break;
            PQclear(last);
            last = r;
            if (PQstatus(pg) == CONNECTION_BAD) break;
        }
        if (PQstatus(pg) == CONNECTION_BAD) conn.watch.reset();
        return last;
    }

    // Opens (or reopens) a loop's connection without blocking the loop.
    void reconnect_on_loop(PgConn& conn) {
        const bool reset = conn.pg != nullptr;
        if (reset) {
            if (!PQresetStart(conn.pg)) return;
        } else {
            conn.pg = PQconnectStart(conninfo_.c_str());
            if (!conn.pg || PQstatus(conn.pg) == CONNECTION_BAD) return;
        }
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            conn.watch.reset();  // each step may have opened a new socket
            wait(conn, state == PGRES_POLLING_WRITING);
            state = reset ? PQresetPoll(conn.pg) : PQconnectPoll(conn.pg);
        }
        conn.watch.reset();
        if (state == PGRES_POLLING_OK) PQsetnonblocking(conn.pg, 1);
    }

    bool prepare(PgConn& conn, std::string& error) {
        try {
            // A statement that runs away (a lock held elsewhere, a plan gone wrong) fails instead
            // of holding a connection for good. Our number, not outside input.
            if (statement_timeout_ms_ > 0) {
                const std::string set =
                    "SET statement_timeout = " + std::to_string(statement_timeout_ms_);
                checked(conn.pg,
                        exec(conn, [&](PGconn* pg) { return PQsendQuery(pg, set.c_str()); }));
            }
            for (int i = 0; i < kStmtCount; ++i) {
                const std::string sql = statement_sql(i);
                checked(conn.pg, exec(conn, [&](PGconn* pg) {
                            return PQsendPrepare(pg, kStatements[i].name, sql.c_str(), 0, nullptr);
                        }));
            }
        } catch (const StorageError& e) {
            error = e.what();
            return false;
        }
        return true;
    }

    std::string conninfo_;
    const int size_;
    const int statement_timeout_ms_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<PgConn>> idle_;  // for calls outside the loops
    int open_ = 0;                               // of those, taken or idle
    std::vector<std::unique_ptr<LoopConns>> loops_;
};

namespace {

// Creates the schema named first in the search_path when it is missing, then applies the
// migrations the database lacks, all in one transaction under an advisory lock.
void migrate(PGconn* conn) {
    exec_plain(conn, "SET client_min_messages = warning");  // no notices for existing tables
    exec_plain(conn, "BEGIN");
    try {
        exec_params(conn, "SELECT pg_advisory_xact_lock($1)", {to_text(kMigrationLock)});
        PgResult current = exec_plain(conn, "SELECT current_schema()");
        if (current.null(0, 0)) {
            std::string path = exec_plain(conn, "SHOW search_path").text(0, 0);
            std::string schema = first_search_path_schema(path);
            if (schema.empty()) throw StorageError("postgres: the search_path names no schema");
            // A schema name cannot be a parameter; it is quoted as an identifier instead.
            char* quoted = PQescapeIdentifier(conn, schema.c_str(), schema.size());
            if (!quoted) throw StorageError("postgres: cannot quote the schema name");
            std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS ") + quoted;
            PQfreemem(quoted);
            exec_plain(conn, sql);
        }
        exec_plain(conn,
                   "CREATE TABLE IF NOT EXISTS zestory_schema_version (version integer NOT NULL)");
        PgResult v =
            exec_plain(conn, "SELECT coalesce(max(version), 0) FROM zestory_schema_version");
        int version = static_cast<int>(v.int64(0, 0));
        if (version > kSchemaVersion) {
            throw StorageError("postgres: the database schema (version " + std::to_string(version) +
                               ") is newer than this server knows (" +
                               std::to_string(kSchemaVersion) + ")");
        }
        for (int i = version; i < kSchemaVersion; ++i) {
            exec_plain(conn, kMigrations[i]);
        }
        if (version < kSchemaVersion) {
            exec_plain(conn, "DELETE FROM zestory_schema_version");
            exec_params(conn, "INSERT INTO zestory_schema_version (version) VALUES ($1)",
                        {to_text(static_cast<std::int64_t>(kSchemaVersion))});
        }
        exec_plain(conn, "COMMIT");
    } catch (...) {
        PQclear(PQexec(conn, "ROLLBACK"));
        throw;
    }
}

Player read_player(const PgResult& r) {
    Player p;
    p.user_id = r.text(0, 0);
    p.email = r.text(0, 1);
    p.first_name = r.text(0, 2);
    p.last_name = r.text(0, 3);
    p.photo_url = r.text(0, 4);
    p.phone_number = r.text(0, 5);
    p.created_at = r.int64(0, 6);
    p.last_login_at = r.int64(0, 7);
    p.tutorial_played = r.boolean(0, 8);
    if (!r.null(0, 9)) p.balances = Balances{r.int32(0, 9), r.float64(0, 10)};
    p.tickets = r.opt_int32(0, 11);
    p.scratch_count = r.int64(0, 12);
    p.lottery_count = r.int64(0, 13);
    p.special_tickets = r.text(0, 14);
    p.two_day_time = r.text(0, 15);
    p.tickets_period_start = r.int64(0, 16);
    if (!r.null(0, 17)) {
        p.lines = StoredLines{{r.text(0, 17), r.text(0, 18), r.text(0, 19)}, r.int64(0, 20)};
    }
    return p;
}

LedgerEntry read_ledger(const PgResult& r, int i) {
    LedgerEntry e;
    e.id = r.int64(i, 0);
    e.user_id = r.text(i, 1);
    e.at = r.int64(i, 2);
    e.action = r.text(i, 3);
    if (!r.null(i, 4)) e.old_balances = Balances{r.int32(i, 4), r.float64(i, 5)};
    e.old_tickets = r.opt_int32(i, 6);
    e.new_balances = Balances{r.int32(i, 7), r.float64(i, 8)};
    e.new_tickets = r.opt_int32(i, 9);
    return e;
}

Draw read_draw(const PgResult& r, int row) {
    Draw d;
    d.draw_id = r.int64(row, 0);
    for (int i = 0; i < 6; ++i) d.numbers[static_cast<std::size_t>(i)] = r.int32(row, 1 + i);
    d.drawn_at = r.int64(row, 7);
    return d;
}

}  // namespace

int postgres_schema_version() {
    return kSchemaVersion;
}

std::unique_ptr<PostgresStorage> PostgresStorage::open(const std::string& url, std::string& error,
                                                       int statement_timeout_ms) {
    std::string conninfo = url;
    int pool_size = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 16u));
    if (!take_pool_size(conninfo, pool_size, error)) return nullptr;

    auto pool = std::make_unique<PgPool>(conninfo, pool_size, statement_timeout_ms);
    PGconn* conn = pool->connect_raw(error);
    if (!conn) return nullptr;
    try {
        migrate(conn);
    } catch (const StorageError& e) {
        error = e.what();
        PQfinish(conn);
        return nullptr;
    }
    PQfinish(conn);
    if (!pool->start(error)) return nullptr;
    return std::unique_ptr<PostgresStorage>(new PostgresStorage(std::move(pool)));
}

PostgresStorage::PostgresStorage(std::unique_ptr<PgPool> pool) : pool_(std::move(pool)) {}

bool PostgresStorage::runs_in_fibers() const {
    return true;
}

void PostgresStorage::attach_event_loops(int count) {
    pool_->attach(count);
}

void PostgresStorage::detach_event_loops() {
    pool_->detach();
}

PostgresStorage::~PostgresStorage() = default;

bool PostgresStorage::login(const LoginData& data, std::int64_t now) {
    auto c = pool_->acquire();
    PgResult r = c.run(kLogin, {data.user_id, data.email, data.first_name, data.last_name,
                                data.photo_url, to_text(now), to_text(data.tickets_period_start)});
    return r.rows() == 1 && r.boolean(0, 0);
}

std::optional<Player> PostgresStorage::get_player(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kGetPlayer, {user_id});
    if (r.rows() == 0) return std::nullopt;
    return read_player(r);
}

bool PostgresStorage::update_profile(const std::string& user_id, const ProfileData& profile) {
    auto c = pool_->acquire();
    return c.run(kUpdateProfile, {user_id, profile.email, profile.first_name, profile.last_name,
                                  profile.phone_number})
               .affected() == 1;
}

bool PostgresStorage::set_tutorial_played(const std::string& user_id) {
    auto c = pool_->acquire();
    return c.run(kSetTutorial, {user_id}).affected() == 1;
}

bool PostgresStorage::apply_wallet_change(const std::string& user_id, const WalletChange& change,
                                          std::int64_t now) {
    auto c = pool_->acquire();
    Param tickets;
    if (change.tickets) tickets = to_text(static_cast<std::int64_t>(*change.tickets));
    PgResult r =
        c.run(kWallet, {user_id, to_text(static_cast<std::int64_t>(change.balances.coins)),
                        to_text(change.balances.dollars), tickets, to_text(now), change.action});
    return r.rows() == 1 && r.boolean(0, 0);
}

bool PostgresStorage::increment_counter(const std::string& user_id, Counter counter) {
    auto c = pool_->acquire();
    return c.run(counter == Counter::scratch ? kIncScratch : kIncLottery, {user_id}).affected() ==
           1;
}

SpecialTicketResult PostgresStorage::add_special_ticket(const std::string& user_id,
                                                        const std::string& name, int max_entries) {
    auto c = pool_->acquire();
    PgResult r = c.run(kAddSpecial, {user_id, name, to_text(std::int64_t{max_entries})});
    if (r.rows() == 0) return SpecialTicketResult::unknown_player;
    return r.boolean(0, 0) ? SpecialTicketResult::listed : SpecialTicketResult::list_full;
}

bool PostgresStorage::set_two_day_time(const std::string& user_id, const std::string& value) {
    auto c = pool_->acquire();
    return c.run(kSetTwoDay, {user_id, value}).affected() == 1;
}

bool PostgresStorage::restart_tickets_period(const std::string& user_id, std::int64_t now) {
    auto c = pool_->acquire();
    return c.run(kRestartPeriod, {user_id, to_text(now)}).affected() == 1;
}

bool PostgresStorage::set_lines(const std::string& user_id, const StoredLines& lines) {
    auto c = pool_->acquire();
    return c.run(kSetLines,
                 {user_id, lines.lines[0], lines.lines[1], lines.lines[2], to_text(lines.draw_id)})
               .affected() == 1;
}

bool PostgresStorage::delete_lines(const std::string& user_id) {
    auto c = pool_->acquire();
    return c.run(kDeleteLines, {user_id}).affected() == 1;
}

Draw PostgresStorage::get_or_create_draw(const Draw& proposal) {
    auto c = pool_->acquire();
    std::vector<Param> params{to_text(proposal.draw_id)};
    for (int n : proposal.numbers) params.emplace_back(to_text(static_cast<std::int64_t>(n)));
    params.emplace_back(to_text(proposal.drawn_at));
    PgResult inserted = c.run(kInsertDraw, params);
    if (inserted.rows() == 1) return read_draw(inserted, 0);
    // Another caller stored this draw first. The read is a new statement, so it sees that row
    // even when the insert above had to wait for the other transaction to commit.
    PgResult existing = c.run(kGetDraw, {to_text(proposal.draw_id)});
    if (existing.rows() != 1) throw StorageError("postgres: draw vanished after a conflict");
    return read_draw(existing, 0);
}

DrawSeed PostgresStorage::get_or_create_seed(const DrawSeed& proposal) {
    auto c = pool_->acquire();
    auto row = [](const PgResult& r) {
        return DrawSeed{r.int64(0, 0), r.text(0, 1), r.int64(0, 2)};
    };
    PgResult inserted =
        c.run(kInsertSeed, {to_text(proposal.draw_id), proposal.seed, to_text(proposal.fixed_at)});
    if (inserted.rows() == 1) return row(inserted);
    // Another instance fixed this draw's seed first; a new statement sees its committed row.
    PgResult existing = c.run(kGetSeed, {to_text(proposal.draw_id)});
    if (existing.rows() != 1) throw StorageError("postgres: seed vanished after a conflict");
    return row(existing);
}

std::optional<DrawSeed> PostgresStorage::get_seed(std::int64_t draw_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kGetSeed, {to_text(draw_id)});
    if (r.rows() == 0) return std::nullopt;
    return DrawSeed{r.int64(0, 0), r.text(0, 1), r.int64(0, 2)};
}

void PostgresStorage::reveal_seed(const DrawSeed& seed) {
    auto c = pool_->acquire();
    c.run(kRevealSeed, {to_text(seed.draw_id), seed.seed, to_text(seed.fixed_at)});
}

namespace {
DrawAnchor read_anchor(const PgResult& r, int row) {
    return DrawAnchor{r.int64(row, 0), r.int64(row, 1), r.int64(row, 2), r.text(row, 3),
                      r.int64(row, 4)};
}
}  // namespace

DrawAnchor PostgresStorage::publish_anchor(const DrawAnchor& p) {
    auto c = pool_->acquire();
    PgResult inserted =
        c.run(kInsertAnchor, {to_text(p.chain), to_text(p.first_draw), to_text(p.length), p.anchor,
                              to_text(p.published_at)});
    if (inserted.rows() == 1) return read_anchor(inserted, 0);
    // Another instance published it first; a new statement sees its committed row.
    PgResult existing = c.run(kGetAnchor, {to_text(p.chain)});
    if (existing.rows() != 1) throw StorageError("postgres: anchor vanished after a conflict");
    return read_anchor(existing, 0);
}

std::vector<DrawAnchor> PostgresStorage::anchors() {
    auto c = pool_->acquire();
    PgResult r = c.run(kListAnchors, {});
    std::vector<DrawAnchor> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_anchor(r, i));
    return out;
}

std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> PostgresStorage::recent_draws(
    int limit) {
    std::vector<std::int64_t> ids;
    {
        auto c = pool_->acquire();
        PgResult r = c.run(kRecentDrawIds, {to_text(std::int64_t{limit})});
        for (int i = 0; i < r.rows(); ++i) ids.push_back(r.int64(i, 0));
    }
    std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> out;
    for (std::int64_t id : ids) out.emplace_back(get_draw(id), get_seed(id));
    return out;
}

std::optional<Draw> PostgresStorage::get_draw(std::int64_t draw_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kGetDraw, {to_text(draw_id)});
    if (r.rows() == 0) return std::nullopt;
    return read_draw(r, 0);
}

RedeemResult PostgresStorage::redeem(const std::string& user_id, const std::string& action,
                                     const RedeemCheck& check, const Winner& w,
                                     const Redemption& red, std::int64_t now, int keep_winners,
                                     std::string& refusal) {
    auto c = pool_->acquire();
    // A failure part-way leaves the transaction open; handing the connection back rolls it back.
    c.plain("BEGIN");
    PgResult p = c.run(kLockPlayer, {user_id});
    if (p.rows() == 0) {
        c.plain("ROLLBACK");
        return RedeemResult::unknown_player;
    }
    WalletView view;
    if (!p.null(0, 0)) view.balances = Balances{p.int32(0, 0), p.float64(0, 1)};
    view.tickets = p.opt_int32(0, 2);
    view.created_at = p.int64(0, 3);
    view.email = p.text(0, 4);
    PgResult last = c.run(kLastLedger, {user_id});
    if (last.rows() == 1) view.last = read_ledger(last, 0);
    RedeemDecision d = check(view);
    if (!d.refusal.empty()) {
        c.plain("ROLLBACK");
        refusal = d.refusal;
        return RedeemResult::refused;
    }
    c.run(kSetBalances, {user_id, to_text(static_cast<std::int64_t>(d.balances.coins)),
                         to_text(d.balances.dollars)});
    Param old_coins, old_dollars, tickets;
    if (view.balances) {
        old_coins = to_text(static_cast<std::int64_t>(view.balances->coins));
        old_dollars = to_text(view.balances->dollars);
    }
    if (view.tickets) tickets = to_text(static_cast<std::int64_t>(*view.tickets));
    PgResult ledger_row =
        c.run(kInsertLedger,
              {user_id, to_text(now), action, old_coins, old_dollars, tickets,
               to_text(static_cast<std::int64_t>(d.balances.coins)), to_text(d.balances.dollars)});
    c.run(kAddWinner, {user_id, w.first_name, w.last_name, w.prize_name, w.prize_value,
                       w.cash_amount, w.profile_url, to_text(now)});
    c.run(kAddRedemption,
          {user_id, to_text(now), red.kind, red.prize_name, to_text(d.amount.value_or(red.amount)),
           red.currency, view.email, to_text(ledger_row.int64(0, 0))});
    c.run(kPruneWinners, {to_text(static_cast<std::int64_t>(keep_winners))});
    c.plain("COMMIT");
    return RedeemResult::accepted;
}

std::vector<Winner> PostgresStorage::list_winners(int limit) {
    std::vector<Winner> out;
    if (limit <= 0) return out;
    auto c = pool_->acquire();
    PgResult r = c.run(kListWinners, {to_text(static_cast<std::int64_t>(limit))});
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(Winner{r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4),
                             r.text(i, 5), r.text(i, 6), r.int64(i, 7)});
    }
    return out;
}

std::vector<LedgerEntry> PostgresStorage::ledger(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kLedger, {user_id});
    std::vector<LedgerEntry> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_ledger(r, i));
    return out;
}

std::optional<PlayerLedger> PostgresStorage::player_with_ledger(const std::string& user_id) {
    auto c = pool_->acquire();
    // One snapshot for both statements. A failure part-way leaves the transaction open; handing
    // the connection back rolls it back.
    c.plain("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    PgResult p = c.run(kGetPlayer, {user_id});
    std::optional<PlayerLedger> out;
    if (p.rows() == 1) {
        out = PlayerLedger{read_player(p), {}};
        PgResult r = c.run(kLedger, {user_id});
        out->ledger.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i) out->ledger.push_back(read_ledger(r, i));
    }
    // A statement sent again on a reconnected connection ran outside the snapshot.
    if (!c.in_transaction()) throw StorageError("postgres: the connection broke during a snapshot");
    c.plain("COMMIT");
    return out;
}

std::vector<Redemption> PostgresStorage::redemptions(bool open_only) {
    auto c = pool_->acquire();
    Param flag(open_only ? "true" : "false");
    flag.binary = false;
    PgResult r = c.run(kRedemptions, {flag});
    std::vector<Redemption> out;
    for (int i = 0; i < r.rows(); ++i) {
        Redemption d{r.int64(i, 0),   r.text(i, 1), r.int64(i, 2), r.text(i, 3),  r.text(i, 4),
                     r.float64(i, 5), r.text(i, 6), r.text(i, 7),  r.int64(i, 8), {}};
        if (!r.null(i, 9)) d.paid_at = r.int64(i, 9);
        out.push_back(std::move(d));
    }
    return out;
}

bool PostgresStorage::mark_redemption_paid(std::int64_t id, std::int64_t now) {
    auto c = pool_->acquire();
    return c.run(kMarkPaid, {to_text(id), to_text(now)}).affected() == 1;
}

LedgerStats PostgresStorage::ledger_stats() {
    auto c = pool_->acquire();
    PgResult r = c.run(kLedgerStats, {});
    LedgerStats st;
    st.rows = r.int64(0, 0);
    st.players = r.int64(0, 1);
    if (!r.null(0, 2)) st.oldest_at = r.int64(0, 2);
    if (!r.null(0, 3)) st.newest_at = r.int64(0, 3);
    st.open_redemptions = r.int64(0, 4);
    return st;
}

std::int64_t PostgresStorage::archive_ledger(
    std::int64_t before, const std::function<void(const std::vector<LedgerEntry>&)>& sink) {
    std::int64_t moved = 0;
    while (true) {
        auto c = pool_->acquire();
        PgResult r = c.run(kArchiveBatch, {to_text(before)});
        if (r.rows() == 0) return moved;
        std::vector<LedgerEntry> batch;
        std::string ids = "{";
        for (int i = 0; i < r.rows(); ++i) {
            batch.push_back(read_ledger(r, i));
            if (i) ids += ',';
            ids += std::to_string(batch.back().id);
        }
        ids += '}';
        sink(batch);
        Param list(ids);
        list.binary = false;
        c.run(kDeleteLedger, {list});
        moved += r.rows();
    }
}

std::unique_ptr<Storage> open_postgres_storage(const std::string& url, std::string& error,
                                               int statement_timeout_ms) {
    return PostgresStorage::open(url, error, statement_timeout_ms);
}

}  // namespace zestory::server
