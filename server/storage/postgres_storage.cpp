/*
 * Keeps players, wallets, the ledger, redemptions, plays, claims and the console's records in
 * PostgreSQL. PostgresStorage::open takes the pool size out of the URL, migrates the schema on a
 * connection of its own and only then starts the pool that the methods share. A method borrows a
 * connection, runs statements from pg_statements.h and turns their rows into structs through
 * helpers that depend on the statements' column order. The methods that take a caller's check lock
 * the player's row, let the check judge what was read under the lock, and write the wallet and its
 * records before one COMMIT.
 */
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
#include "server/storage/pg_pool.h"
#include "server/storage/pg_result.h"
#include "server/storage/pg_statements.h"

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
    R"sql(
CREATE TABLE sessions (
    id bigserial PRIMARY KEY,
    token_hash text NOT NULL UNIQUE,
    user_id text NOT NULL,
    device_id text NOT NULL,
    created_at bigint NOT NULL,
    expires_at bigint NOT NULL,
    last_used_at bigint NOT NULL,
    revoked_at bigint
);
CREATE INDEX sessions_by_player ON sessions (user_id, device_id);
CREATE TABLE device_keys (
    user_id text PRIMARY KEY,
    public_key text NOT NULL,
    registered_at bigint NOT NULL
);
CREATE TABLE session_challenges (
    user_id text NOT NULL,
    device_id text NOT NULL,
    challenge text NOT NULL,
    expires_at bigint NOT NULL,
    PRIMARY KEY (user_id, device_id)
);
CREATE INDEX session_challenges_by_expiry ON session_challenges (expires_at);
)sql",
    R"sql(
ALTER TABLE winners ADD COLUMN hidden boolean NOT NULL DEFAULT false;
CREATE TABLE operators (
    name text PRIMARY KEY,
    password_hash text NOT NULL,
    created_at bigint NOT NULL,
    failed_logins integer NOT NULL DEFAULT 0,
    locked_until bigint NOT NULL DEFAULT 0
);
CREATE TABLE console_audit (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    at bigint NOT NULL,
    operator text NOT NULL,
    action text NOT NULL,
    target text NOT NULL,
    detail text NOT NULL
);
)sql",
    R"sql(
CREATE TABLE identities (
    issuer text NOT NULL,
    subject text NOT NULL,
    user_id text NOT NULL UNIQUE,
    linked_at bigint NOT NULL,
    PRIMARY KEY (issuer, subject)
);
CREATE TABLE sign_in_nonces (
    nonce_key text PRIMARY KEY,
    expires_at bigint NOT NULL
);
CREATE INDEX sign_in_nonces_by_expiry ON sign_in_nonces (expires_at);
)sql",
    R"sql(
CREATE TABLE mail_outbox (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    redemption_id bigint NOT NULL,
    seq integer NOT NULL,
    account text NOT NULL,
    sender text NOT NULL,
    recipient text NOT NULL,
    subject text NOT NULL,
    body text NOT NULL,
    message_id text NOT NULL,
    state text NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'sent', 'failed')),
    attempts integer NOT NULL DEFAULT 0,
    next_attempt_at bigint NOT NULL,
    last_error text NOT NULL DEFAULT '',
    sent_at bigint,
    UNIQUE (redemption_id, seq)
);
CREATE INDEX mail_outbox_due ON mail_outbox (state, next_attempt_at);
CREATE TABLE mail_attempts (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    mail_id bigint NOT NULL REFERENCES mail_outbox (id),
    at bigint NOT NULL,
    sent boolean NOT NULL,
    error text NOT NULL
);
CREATE INDEX mail_attempts_by_mail ON mail_attempts (mail_id, id);
)sql",
    R"sql(
ALTER TABLE ledger ADD COLUMN cause text NOT NULL DEFAULT '';
CREATE TABLE scratch_plays (
    id bigserial PRIMARY KEY,
    user_id text NOT NULL,
    play_key text NOT NULL,
    ticket integer NOT NULL,
    row_index integer NOT NULL,
    prize integer NOT NULL,
    dollars boolean NOT NULL,
    unlocked text NOT NULL,
    unlock_price integer NOT NULL,
    at bigint NOT NULL,
    coins integer NOT NULL,
    balance_dollars double precision NOT NULL,
    tickets integer NOT NULL,
    UNIQUE (user_id, play_key)
);
)sql",
    R"sql(
CREATE TABLE winners_board (
    id integer PRIMARY KEY CHECK (id = 1),
    version bigint NOT NULL
);
INSERT INTO winners_board (id, version) VALUES (1, 0);
CREATE FUNCTION winners_board_changed() RETURNS trigger LANGUAGE plpgsql
    SET search_path FROM CURRENT AS $$
BEGIN
    UPDATE winners_board SET version = version + 1 WHERE id = 1;
    RETURN NULL;
END
$$;
CREATE TRIGGER winners_board_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON winners
    FOR EACH STATEMENT EXECUTE FUNCTION winners_board_changed();
)sql",
    R"sql(
CREATE TABLE daily_claims (
    id bigserial PRIMARY KEY,
    user_id text NOT NULL,
    claim_key text NOT NULL,
    day integer NOT NULL,
    sector integer NOT NULL,
    prize double precision NOT NULL,
    dollars boolean NOT NULL,
    at bigint NOT NULL,
    coins integer NOT NULL,
    balance_dollars double precision NOT NULL,
    UNIQUE (user_id, claim_key)
);
CREATE INDEX daily_claims_by_player ON daily_claims (user_id, id);
)sql",
};

// The version of a fully migrated database is the number of entries: eleven here, so the last
// entry leads from version 10 to 11. Appending an entry raises it with no other edit. Removing or
// reordering entries would make databases that are already migrated skip or repeat changes.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

using pg::kStatements;
using pg::statement_sql;
using pg::Stmt;
using enum pg::Stmt;

using pg::checked;
using pg::exec_params;
using pg::exec_plain;
using pg::Param;
using pg::ParamArrays;
using pg::PgResult;
using pg::to_text;

// The first schema named in the session's search_path, unquoted; empty when there is none.
std::string first_search_path_schema(const std::string& path) {
    // Each round skips separators, reads one name and moves on to the next comma. For the path
    // `"$user", public` the first round yields $user, which is passed over, and the second returns
    // public.
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && (path[i] == ' ' || path[i] == ',')) ++i;
        std::string name;
        bool quoted = i < path.size() && path[i] == '"';
        if (quoted) {
            ++i;
            while (i < path.size()) {
                // Inside quotes a doubled quote stands for one quote character and a single one
                // ends the name, so `"a""b"` gives a"b. Commas and spaces within the quotes belong
                // to the name.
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
    // Reached when the path is empty or names only $user; migrate treats the empty result as an
    // error.
    return {};
}

// Removes our own "pool_size=N" parameter from a libpq URL (libpq refuses unknown parameters).
bool take_pool_size(std::string& url, int& pool_size, std::string& error) {
    // Returns false, with `error` set, only for a bad pool_size; the URL is then left as it was. A
    // string without "?" has no parameters to look at and passes through with the caller's default
    // size. For example "...?pool_size=8&sslmode=require" sets 8 and becomes
    // "...?sslmode=require".
    std::size_t q = url.find('?');
    if (q == std::string::npos) return true;
    std::string query = url.substr(q + 1);
    std::string kept;
    std::size_t start = 0;
    // The bound is <= so that an empty query still gets one round. The last item sets `end` to the
    // size and `start` to one past it, which ends the loop.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view item(query.data() + start, end - start);
        if (item.starts_with("pool_size=")) {
            // 10 is the length of "pool_size=". When the parameter is given twice, the later value
            // wins.
            std::string_view v = item.substr(10);
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // The whole value has to be a number: for "8x" from_chars stops at the x, p is short
            // of the end and the value is refused. An empty value fails through `ec`.
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 256) {
                error = "pool_size must be a number from 1 to 256";
                return false;
            }
            pool_size = n;
        } else if (!item.empty()) {
            // The separator goes in only between kept items, so removing the first, a middle or
            // the last item, or meeting an empty one as in "a=1&&b=2", leaves no stray "&".
            if (!kept.empty()) kept += '&';
            kept += item;
        }
        start = end + 1;
    }
    url = url.substr(0, q);
    // When pool_size was the only parameter, the "?" goes as well.
    if (!kept.empty()) url += "?" + kept;
    return true;
}

}  // namespace

namespace {

// Creates the schema named first in the search_path when it is missing, then applies the
// migrations the database lacks, all in one transaction under an advisory lock.
void migrate(PGconn* conn) {
    // Set outside the transaction, so it lasts for the rest of this connection, which open()
    // closes after the migration.
    exec_plain(conn, "SET client_min_messages = warning");  // no notices for existing tables
    exec_plain(conn, "BEGIN");
    try {
        // The lock belongs to the transaction, so COMMIT or ROLLBACK releases it without a call of
        // its own. It comes before the version is read: under PostgreSQL's default isolation each
        // statement sees what is committed by then, so an instance that waited here reads the
        // version the other one has just written and finds nothing left to apply.
        exec_params(conn, "SELECT pg_advisory_xact_lock($1)", {to_text(kMigrationLock)});
        PgResult current = exec_plain(conn, "SELECT current_schema()");
        // current_schema() is NULL when no schema in the search_path exists. CREATE TABLE would
        // then have nowhere to put a table, so the schema has to be made before the version table.
        if (current.null(0, 0)) {
            std::string path = exec_plain(conn, "SHOW search_path").text(0, 0);
            std::string schema = first_search_path_schema(path);
            if (schema.empty()) throw StorageError("postgres: the search_path names no schema");
            // A schema name cannot be a parameter; it is quoted as an identifier instead.
            char* quoted = PQescapeIdentifier(conn, schema.c_str(), schema.size());
            if (!quoted) throw StorageError("postgres: cannot quote the schema name");
            std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS ") + quoted;
            // PQescapeIdentifier allocates the text, so it must be freed with PQfreemem; `sql`
            // already holds its own copy.
            PQfreemem(quoted);
            exec_plain(conn, sql);
        }
        exec_plain(conn,
                   "CREATE TABLE IF NOT EXISTS zestory_schema_version (version integer NOT NULL)");
        // An empty table, as on a new database, counts as version 0, so every migration is
        // applied.
        PgResult v =
            exec_plain(conn, "SELECT coalesce(max(version), 0) FROM zestory_schema_version");
        int version = static_cast<int>(v.int64(0, 0));
        // An older server must not run on a schema it does not know, and there are no steps back.
        // The throw goes through the rollback below, so the database stays as it was.
        if (version > kSchemaVersion) {
            throw StorageError("postgres: the database schema (version " + std::to_string(version) +
                               ") is newer than this server knows (" +
                               std::to_string(kSchemaVersion) + ")");
        }
        // The version found is also the index of the first entry to run: at version 9 entries 9
        // and 10 run, which brings the schema to 11. PostgreSQL rolls back schema changes like
        // other writes, so a failing entry undoes the ones before it and the next start begins
        // from the old version.
        for (int i = version; i < kSchemaVersion; ++i) {
            exec_plain(conn, kMigrations[i]);
        }
        // The old row is replaced, which keeps the table at one row. Both statements are in the
        // same transaction as the migrations, so the stored version cannot run ahead of the
        // tables.
        if (version < kSchemaVersion) {
            exec_plain(conn, "DELETE FROM zestory_schema_version");
            exec_params(conn, "INSERT INTO zestory_schema_version (version) VALUES ($1)",
                        {to_text(static_cast<std::int64_t>(kSchemaVersion))});
        }
        exec_plain(conn, "COMMIT");
    } catch (...) {
        // Uses PQexec directly because its failure must not replace the error on its way out;
        // exec_plain could throw a second one. PQclear accepts a null result.
        PQclear(PQexec(conn, "ROLLBACK"));
        throw;
    }
}

// Reads row 0 only, so the caller must check that there is one. The column numbers follow the
// select list of kGetPlayer; a column added in the middle of it shifts all the later ones here.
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
    // Testing coins is enough: the table's CHECK makes coins and dollars NULL together. A player
    // without balances is thus different from one with 0 coins and 0 dollars.
    if (!r.null(0, 9)) p.balances = Balances{r.int32(0, 9), r.float64(0, 10)};
    p.tickets = r.opt_int32(0, 11);
    p.scratch_count = r.int64(0, 12);
    p.lottery_count = r.int64(0, 13);
    p.special_tickets = r.text(0, 14);
    p.two_day_time = r.text(0, 15);
    p.tickets_period_start = r.int64(0, 16);
    // The table's CHECK ties line1 to lines_draw_id, so a first line guarantees that the draw's id
    // is there too.
    if (!r.null(0, 17)) {
        p.lines = StoredLines{{r.text(0, 17), r.text(0, 18), r.text(0, 19)}, r.int64(0, 20)};
    }
    return p;
}

// Shared by the ledger reads, the archive and redeem's look at the last entry, so their statements
// must all return these eleven columns in this order. The old balances can be missing, for a
// wallet's first write, while the new ones are NOT NULL in the table.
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
    e.cause = r.text(i, 10);
    return e;
}

// A wallet read before a write, as a ledger row's parameters: coins, dollars, tickets (NULL where
// it is unknown).
std::array<Param, 3> old_wallet_params(const std::optional<Balances>& balances,
                                       const std::optional<std::int32_t>& tickets) {
    // A Param left as constructed is sent as NULL. Balances of 7 coins and 1.5 dollars with
    // unknown tickets give "7", "1.5" and NULL, so the ledger does not show an unknown value as
    // zero.
    std::array<Param, 3> out;
    if (balances) {
        out[0] = to_text(static_cast<std::int64_t>(balances->coins));
        out[1] = to_text(balances->dollars);
    }
    if (tickets) out[2] = to_text(static_cast<std::int64_t>(*tickets));
    return out;
}

// Reads a stored play for a replay in play_scratch as well as for scratch_plays. The balances and
// tickets are those recorded right after the play, not the player's current ones.
ScratchPlay read_play(const PgResult& r, int i) {
    ScratchPlay p;
    p.id = r.int64(i, 0);
    p.user_id = r.text(i, 1);
    p.play_key = r.text(i, 2);
    p.ticket = r.int32(i, 3);
    p.row = r.int32(i, 4);
    p.prize = r.int32(i, 5);
    p.dollars = r.boolean(i, 6);
    p.unlocked = r.text(i, 7);
    p.unlock_price = r.int32(i, 8);
    p.at = r.int64(i, 9);
    p.balances = Balances{r.int32(i, 10), r.float64(i, 11)};
    p.tickets = r.int32(i, 12);
    return p;
}

// As with a play, the balances are the ones recorded at the claim, so a replayed claim reports the
// same result however the wallet has moved since.
DailyClaim read_claim(const PgResult& r, int i) {
    DailyClaim c;
    c.id = r.int64(i, 0);
    c.user_id = r.text(i, 1);
    c.claim_key = r.text(i, 2);
    c.day = r.int32(i, 3);
    c.sector = r.int32(i, 4);
    c.prize = r.float64(i, 5);
    c.dollars = r.boolean(i, 6);
    c.at = r.int64(i, 7);
    c.balances = Balances{r.int32(i, 8), r.float64(i, 9)};
    return c;
}

}  // namespace

int postgres_schema_version() {
    return kSchemaVersion;
}

// Returns null with `error` set when the URL's pool size, the connection, the migration or the
// pool's start fails.
std::unique_ptr<PostgresStorage> PostgresStorage::open(const std::string& url, std::string& error,
                                                       int statement_timeout_ms) {
    std::string conninfo = url;
    // hardware_concurrency may return 0 when it cannot tell, and the clamp makes that 4; a machine
    // with 64 threads gets 16. A pool_size in the URL overrides this and may go up to 256.
    int pool_size = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 16u));
    if (!take_pool_size(conninfo, pool_size, error)) return nullptr;

    auto pool = std::make_unique<PgPool>(conninfo, pool_size, statement_timeout_ms);
    // This connection is not one of the pool's, so it must be closed here on success and on
    // failure alike.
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
    // Starting the pool comes after the migration, so the shared connections do not run statements
    // against tables that are still missing.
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

// Defined here, where pg_pool.h is included, because deleting through the unique_ptr needs the
// complete PgPool type.
PostgresStorage::~PostgresStorage() = default;

// The result is the boolean that the statement itself returns; no row counts as false. The write
// and the answer come from one statement, so no other login can slip in between them.
bool PostgresStorage::login(const LoginData& data, std::int64_t now) {
    auto c = pool_->acquire();
    PgResult r = c.run(kLogin, {data.user_id, data.email, data.first_name, data.last_name,
                                data.photo_url, to_text(now), to_text(data.tickets_period_start)});
    return r.rows() == 1 && r.boolean(0, 0);
}

// Two keys can block the insert: (issuer, subject) and the unique user_id. If u1 is linked to
// subject 1 and the call brings subject 2 for u1, the insert adds nothing and the lookup of
// subject 2 finds no row, so the answer is other_player, just as when the subject belongs to
// someone else.
IdentityLink PostgresStorage::link_identity(const std::string& issuer, const std::string& subject,
                                            const std::string& user_id, std::int64_t now) {
    auto c = pool_->acquire();
    // Either key may be taken by another instance meanwhile: the insert does nothing then, and
    // a new statement sees the committed row.
    if (c.run(kInsertIdentity, {issuer, subject, user_id, to_text(now)}).rows() == 1) {
        return IdentityLink::linked_now;
    }
    PgResult r = c.run(kGetIdentity, {issuer, subject});
    if (r.rows() == 1 && r.text(0, 0) == user_id) return IdentityLink::already_linked;
    return IdentityLink::other_player;
}

bool PostgresStorage::has_identity(const std::string& user_id) {
    auto c = pool_->acquire();
    return c.run(kIdentityOfPlayer, {user_id}).rows() == 1;
}

// True for the first use of a key and false for a repeat: the primary key lets one insert through
// even when two instances try at the same moment. Old nonces are dropped first to keep the table
// small. `expires_at` is only stored here, not compared with `now`.
bool PostgresStorage::use_sign_in_nonce(const std::string& key, std::int64_t expires_at,
                                        std::int64_t now) {
    auto c = pool_->acquire();
    c.run(kDropNonces, {to_text(now)});
    return c.run(kInsertNonce, {key, to_text(expires_at)}).rows() == 1;
}

std::optional<Player> PostgresStorage::get_player(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kGetPlayer, {user_id});
    if (r.rows() == 0) return std::nullopt;
    return read_player(r);
}

// The false result means that the statement changed no row, and no error is raised for it. user_id
// is the primary key, so more than one row cannot be affected.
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

// Writes absolute balances, not differences, and judges nothing, so a caller that computed them
// from an earlier read can overwrite a change made since. Use apply_checked_wallet_change when the
// write depends on the current wallet.
bool PostgresStorage::apply_wallet_change(const std::string& user_id, const WalletChange& change,
                                          std::int64_t now) {
    auto c = pool_->acquire();
    // Left as NULL when the change carries no tickets. The parameters follow the order of
    // zestory_apply_wallet_change, whose COALESCE then keeps the stored tickets.
    Param tickets;
    if (change.tickets) tickets = to_text(static_cast<std::int64_t>(*change.tickets));
    PgResult r =
        c.run(kWallet, {user_id, to_text(static_cast<std::int64_t>(change.balances.coins)),
                        to_text(change.balances.dollars), tickets, to_text(now), change.action});
    return r.rows() == 1 && r.boolean(0, 0);
}

// The check and the write happen under one row lock, held from kLockPlayer to COMMIT, so the
// wallet that `allow` judged is the one that gets replaced. If `allow` throws, nothing is written.
WalletResult PostgresStorage::apply_checked_wallet_change(const std::string& user_id,
                                                          const WalletChange& change,
                                                          const WalletCheck& allow,
                                                          std::int64_t now) {
    auto c = pool_->acquire();
    // A failure part-way leaves the transaction open; handing the connection back rolls it back.
    c.plain("BEGIN");
    PgResult p = c.run(kLockPlayer, {user_id});
    if (p.rows() == 0) {
        c.plain("ROLLBACK");
        return WalletResult::unknown_player;
    }
    std::optional<Balances> balances;
    if (!p.null(0, 0)) balances = Balances{p.int32(0, 0), p.float64(0, 1)};
    // An unset `allow` lets the change through. The check must cope with missing balances and
    // missing tickets, since both can be NULL in the row.
    if (allow && !allow(balances, p.opt_int32(0, 2))) {
        c.plain("ROLLBACK");
        return WalletResult::refused;
    }
    Param tickets;
    if (change.tickets) tickets = to_text(static_cast<std::int64_t>(*change.tickets));
    // The result is not looked at: the locked row is known to exist, so the player cannot be
    // missing by now.
    c.run(kWallet, {user_id, to_text(static_cast<std::int64_t>(change.balances.coins)),
                    to_text(change.balances.dollars), tickets, to_text(now), change.action});
    c.plain("COMMIT");
    return WalletResult::applied;
}

// Adding in the database, not writing back a value read earlier, is what keeps parallel increments
// from losing one. Any counter other than scratch goes to the lottery count.
bool PostgresStorage::increment_counter(const std::string& user_id, Counter counter) {
    auto c = pool_->acquire();
    return c.run(counter == Counter::scratch ? kIncScratch : kIncLottery, {user_id}).affected() ==
           1;
}

// Three outcomes come from one statement: no row means no such player, true means the ticket is on
// the list, and false means that `max_entries` kept it off.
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

// The three lines and their draw's id are written together, since the table refuses a first line
// without a draw id and the reverse.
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

// Takes the price from the wallet and records the ledger row, the winner, the redemption and its
// mails in one transaction, so either all of them exist or none does. The row lock makes two
// redemptions of one player queue up, and the second is checked against the balances the first one
// left.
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
    // The view is filled from the locked row and, when there is one, the player's last ledger
    // entry, which lets `check` compare the wallet with its history. No other redemption of this
    // player can change either until this transaction ends.
    WalletView view;
    if (!p.null(0, 0)) view.balances = Balances{p.int32(0, 0), p.float64(0, 1)};
    view.tickets = p.opt_int32(0, 2);
    view.created_at = p.int64(0, 3);
    view.email = p.text(0, 4);
    PgResult last = c.run(kLastLedger, {user_id});
    if (last.rows() == 1) view.last = read_ledger(last, 0);
    RedeemDecision d = check(view);
    // A non-empty text is what marks a refusal. `refusal` is assigned only on this path, so the
    // caller should read it only for RedeemResult::refused.
    if (!d.refusal.empty()) {
        c.plain("ROLLBACK");
        refusal = d.refusal;
        return RedeemResult::refused;
    }
    c.run(kSetBalances, {user_id, to_text(static_cast<std::int64_t>(d.balances.coins)),
                         to_text(d.balances.dollars)});
    // The tickets are passed once, not as an old and a new value, because a redemption changes
    // coins and dollars only.
    auto [old_coins, old_dollars, tickets] = old_wallet_params(view.balances, view.tickets);
    PgResult ledger_row =
        c.run(kInsertLedger,
              {user_id, to_text(now), action, old_coins, old_dollars, tickets,
               to_text(static_cast<std::int64_t>(d.balances.coins)), to_text(d.balances.dollars)});
    c.run(kAddWinner, {user_id, w.first_name, w.last_name, w.prize_name, w.prize_value,
                       w.cash_amount, w.profile_url, to_text(now)});
    // The ledger row has to be inserted before this one, because its id is stored here to tie the
    // payout to the debit. An amount set by the check wins over the one proposed: with d.amount
    // 2.5 and red.amount 5, 2.5 is stored. Without an address of its own the redemption takes the
    // player's.
    PgResult added = c.run(kAddRedemption, {user_id, to_text(now), red.kind, red.prize_name,
                                            to_text(d.amount.value_or(red.amount)), red.currency,
                                            red.email.empty() ? view.email : red.email,
                                            to_text(ledger_row.int64(0, 0))});
    const std::int64_t redemption_id = added.int64(0, 0);
    // Due at once (in Unix ms, as the outbox counts).
    for (const OutboxMail& m : red.mails) {
        // Queued inside the transaction, so no mail goes out for a redemption that was rolled back
        // and none is lost for one that was committed. (redemption_id, seq) is unique: two mails
        // with the same seq would fail the whole redemption.
        c.run(kQueueMail,
              {to_text(redemption_id), to_text(std::int64_t{m.seq}), m.account, m.sender,
               m.recipient, m.subject, m.body, m.message_id, to_text(now * 1000)});
    }
    // Trimming the winners here, with the insert that made the list grow, keeps it near
    // `keep_winners` without a separate job.
    c.run(kPruneWinners, {to_text(static_cast<std::int64_t>(keep_winners))});
    c.plain("COMMIT");
    return RedeemResult::accepted;
}

// A play happens once per `play_key`, so a client that got no answer can send the same key again.
// `play` is filled for played and replayed and left alone for the other results. It is filled
// before COMMIT, so after an exception its content must not be used.
PlayResult PostgresStorage::play_scratch(const std::string& user_id, const std::string& play_key,
                                         const PlayCheck& check, std::int64_t now,
                                         ScratchPlay& play, std::string& refusal) {
    auto c = pool_->acquire();
    // A failure part-way leaves the transaction open; handing the connection back rolls it back.
    c.plain("BEGIN");
    // The player's row lock comes first: two plays with one key then queue up, and the second
    // finds the first one's row.
    PgResult p = c.run(kLockPlayerForPlay, {user_id});
    if (p.rows() == 0) {
        c.plain("ROLLBACK");
        return PlayResult::unknown_player;
    }
    // The lookup comes before the check: a repeated play must get its stored result even if the
    // wallet could no longer pay for it, and it must not be charged twice.
    PgResult found = c.run(kFindPlay, {user_id, play_key});
    if (found.rows() == 1) {
        play = read_play(found, 0);
        // Nothing has been written at this point; ending the transaction just releases the row
        // lock.
        c.plain("ROLLBACK");
        return PlayResult::replayed;
    }
    PlayView view;
    if (!p.null(0, 0)) view.balances = Balances{p.int32(0, 0), p.float64(0, 1)};
    view.tickets = p.opt_int32(0, 2);
    view.special_tickets = p.text(0, 3);
    // The check decides the whole play, including the balances and tickets after it; this method
    // does no arithmetic on the wallet. It runs while the row is locked, so it should be quick.
    PlayDecision d = check(view);
    if (!d.refusal.empty()) {
        c.plain("ROLLBACK");
        refusal = d.refusal;
        return PlayResult::refused;
    }
    play = d.play;
    // The player, the key and the time come from the arguments, whatever the check put into these
    // fields, so the stored row can be found again under the key that was asked for.
    play.user_id = user_id;
    play.play_key = play_key;
    play.at = now;
    auto i64 = [](std::int64_t v) { return to_text(v); };
    // Sent as a word and so marked as text, since the binary form of a boolean is one byte.
    Param dollars_flag(play.dollars ? "true" : "false");
    dollars_flag.binary = false;
    PgResult row = c.run(
        kInsertPlay, {user_id, play_key, i64(play.ticket), i64(play.row), i64(play.prize),
                      dollars_flag, play.unlocked, i64(play.unlock_price), i64(now),
                      i64(play.balances.coins), to_text(play.balances.dollars), i64(play.tickets)});
    play.id = row.int64(0, 0);
    // An unlocked ticket goes with its separator: "gold" is sent as "gold;". When nothing was
    // unlocked the text is empty, because a lone ";" would put an empty entry on the player's
    // list.
    c.run(kSetPlayWallet,
          {user_id, i64(play.balances.coins), to_text(play.balances.dollars), i64(play.tickets),
           play.unlocked.empty() ? std::string() : play.unlocked + ";"});
    // The old values come from the view read under the lock, not from a new read, which would
    // already show the wallet written just above.
    auto [old_coins, old_dollars, old_tickets] = old_wallet_params(view.balances, view.tickets);
    c.run(kInsertPlayLedger,
          {user_id, i64(now), old_coins, old_dollars, old_tickets, i64(play.balances.coins),
           to_text(play.balances.dollars), i64(play.tickets), play_cause(play)});
    c.plain("COMMIT");
    return PlayResult::played;
}

std::vector<std::string> PostgresStorage::player_ids() {
    auto c = pool_->acquire();
    PgResult r = c.run(kPlayerIds, {});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
}

std::vector<ScratchPlay> PostgresStorage::scratch_plays(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kPlays, {user_id});
    std::vector<ScratchPlay> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_play(r, i));
    return out;
}

// The single row comes from the migration, and its CHECK (id = 1) rules out a second. The trigger
// on winners raises the version in the transaction that changes the table, so a reader sees the
// new number only once the change is committed. It fires per statement, even for one that touched
// no row, so a new version does not prove that the list differs.
std::optional<std::int64_t> PostgresStorage::winners_version() {
    auto c = pool_->acquire();
    return c.run(kWinnersVersion, {}).int64(0, 0);
}

// Follows the same course as play_scratch: lock, look for the key, check, write. A repeated
// `claim_key` gives the stored claim back and pays nothing. `claim` is filled before COMMIT, so it
// counts only when the method returns claimed or replayed.
ClaimResult PostgresStorage::claim_daily_reward(const std::string& user_id,
                                                const std::string& claim_key,
                                                const ClaimCheck& check, std::int64_t now,
                                                DailyClaim& claim, std::string& refusal) {
    auto c = pool_->acquire();
    // A failure part-way leaves the transaction open; handing the connection back rolls it back.
    c.plain("BEGIN");
    // The player's row lock comes first: two claims (of one key or two) then queue up, and the
    // second sees the first one's row.
    PgResult p = c.run(kLockPlayer, {user_id});
    if (p.rows() == 0) {
        c.plain("ROLLBACK");
        return ClaimResult::unknown_player;
    }
    PgResult found = c.run(kFindClaim, {user_id, claim_key});
    if (found.rows() == 1) {
        claim = read_claim(found, 0);
        c.plain("ROLLBACK");
        return ClaimResult::replayed;
    }
    ClaimView view;
    // Balances are shown to the check only when both parts are present; otherwise it sees a player
    // without a wallet.
    if (!p.null(0, 0) && !p.null(0, 1)) view.balances = Balances{p.int32(0, 0), p.float64(0, 1)};
    // Read after the lock, so a claim that another request committed while this one waited is
    // seen. A read before the lock could miss it and let the check grant the same day twice.
    PgResult last = c.run(kLastClaim, {user_id});
    if (last.rows() == 1) view.last = read_claim(last, 0);
    ClaimDecision d = check(view);
    if (!d.refusal.empty()) {
        c.plain("ROLLBACK");
        refusal = d.refusal;
        return ClaimResult::refused;
    }
    claim = d.claim;
    // As in a play, the identity and the time are set from the arguments after the check, so it
    // cannot file the claim under another player or key.
    claim.user_id = user_id;
    claim.claim_key = claim_key;
    claim.at = now;
    auto i64 = [](std::int64_t v) { return to_text(v); };
    Param dollars_flag(claim.dollars ? "true" : "false");
    dollars_flag.binary = false;
    PgResult row =
        c.run(kInsertClaim,
              {user_id, claim_key, i64(claim.day), i64(claim.sector), to_text(claim.prize),
               dollars_flag, i64(now), i64(claim.balances.coins), to_text(claim.balances.dollars)});
    claim.id = row.int64(0, 0);
    // The wallet gets coins and dollars only; a claim leaves the tickets as they are.
    c.run(kSetClaimWallet, {user_id, i64(claim.balances.coins), to_text(claim.balances.dollars)});
    // These stay NULL for a player who had no wallet before the claim. The tickets come straight
    // from the locked row, and one value serves because they do not change.
    Param old_coins, old_dollars, tickets;
    if (view.balances) {
        old_coins = i64(view.balances->coins);
        old_dollars = to_text(view.balances->dollars);
    }
    if (auto t = p.opt_int32(0, 2)) tickets = i64(*t);
    c.run(kInsertClaimLedger,
          {user_id, i64(now), old_coins, old_dollars, tickets, i64(claim.balances.coins),
           to_text(claim.balances.dollars), claim_cause(claim)});
    c.plain("COMMIT");
    return ClaimResult::claimed;
}

// Reads without a lock, so it is fit for display: another claim can commit right after it.
// claim_daily_reward reads the last claim again under its own lock before it decides.
std::optional<DailyClaim> PostgresStorage::last_daily_claim(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kReadLastClaim, {user_id});
    if (r.rows() == 0) return std::nullopt;
    return read_claim(r, 0);
}

std::vector<DailyClaim> PostgresStorage::daily_claims(const std::string& user_id) {
    auto c = pool_->acquire();
    PgResult r = c.run(kClaims, {user_id});
    std::vector<DailyClaim> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_claim(r, i));
    return out;
}

// A limit of 0 or less gives an empty list before a connection is borrowed; PostgreSQL would
// reject a negative LIMIT with an error.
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

// Without one snapshot a wallet change committed between the two reads would put an entry in the
// ledger that the player's balances do not show yet. An unknown player gives nullopt, and the
// ledger is then not read.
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

// The flag goes to the statement, which does the filtering. A NULL in column 9 means that the
// redemption is not paid yet, and paid_at stays unset.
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

std::vector<Winner> PostgresStorage::all_winners(int limit) {
    auto c = pool_->acquire();
    PgResult r = c.run(kAllWinners, {to_text(static_cast<std::int64_t>(limit))});
    std::vector<Winner> out;
    for (int i = 0; i < r.rows(); ++i) {
        // This statement returns no profile URL, so that field is left empty and the later columns
        // move up by one: the time is column 6 here and 7 in list_winners. The last two are the id
        // and the hidden flag, which set_winner_hidden works with.
        out.push_back(Winner{r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4),
                             r.text(i, 5), "", r.int64(i, 6), r.int64(i, 7), r.boolean(i, 8)});
    }
    return out;
}

bool PostgresStorage::set_winner_hidden(std::int64_t id, bool hidden) {
    auto c = pool_->acquire();
    Param flag(hidden ? "true" : "false");
    flag.binary = false;
    return c.run(kSetWinnerHidden, {to_text(id), flag}).affected() == 1;
}

bool PostgresStorage::add_operator(const OperatorAccount& a) {
    auto c = pool_->acquire();
    return c.run(kAddOperator, {a.name, a.password_hash, to_text(a.created_at)}).affected() == 1;
}

std::optional<OperatorAccount> PostgresStorage::find_operator(const std::string& name) {
    auto c = pool_->acquire();
    PgResult r = c.run(kFindOperator, {name});
    if (r.rows() == 0) return std::nullopt;
    return OperatorAccount{r.text(0, 0), r.text(0, 1), r.int64(0, 2), r.int32(0, 3), r.int64(0, 4)};
}

// Stores the count and the lock time as given; counting failures and choosing when to lock are the
// caller's work. Two failed logins handled at once can therefore write the same count. An unknown
// name is not reported.
void PostgresStorage::set_operator_login_state(const std::string& name, int failed_logins,
                                               std::int64_t locked_until) {
    auto c = pool_->acquire();
    c.run(kSetOperatorLogin,
          {name, to_text(static_cast<std::int64_t>(failed_logins)), to_text(locked_until)});
}

void PostgresStorage::add_audit(const AuditEntry& e) {
    auto c = pool_->acquire();
    c.run(kAddAudit, {to_text(e.at), e.operator_name, e.action, e.target, e.detail});
}

std::vector<AuditEntry> PostgresStorage::audit_log(int limit) {
    auto c = pool_->acquire();
    PgResult r = c.run(kAuditLog, {to_text(static_cast<std::int64_t>(limit))});
    std::vector<AuditEntry> out;
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(AuditEntry{r.int64(i, 0), r.int64(i, 1), r.text(i, 2), r.text(i, 3),
                                 r.text(i, 4), r.text(i, 5)});
    }
    return out;
}

LedgerStats PostgresStorage::ledger_stats() {
    auto c = pool_->acquire();
    PgResult r = c.run(kLedgerStats, {});
    LedgerStats st;
    st.rows = r.int64(0, 0);
    st.players = r.int64(0, 1);
    // An empty ledger has no oldest or newest entry, so both columns are NULL and the fields stay
    // unset instead of showing time 0.
    if (!r.null(0, 2)) st.oldest_at = r.int64(0, 2);
    if (!r.null(0, 3)) st.newest_at = r.int64(0, 3);
    st.open_redemptions = r.int64(0, 4);
    return st;
}

std::vector<std::pair<std::string, std::int64_t>> PostgresStorage::redemption_states() {
    auto c = pool_->acquire();
    PgResult r = c.run(kRedemptionStates, {});
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.text(i, 0), r.int64(i, 1));
    return out;
}

// Moves entries older than `before` to `sink` batch by batch and returns how many were deleted.
// The connection is borrowed anew in each round, so a long run lets other requests have it in
// between.
std::int64_t PostgresStorage::archive_ledger(
    std::int64_t before, const std::function<void(const std::vector<LedgerEntry>&)>& sink) {
    std::int64_t moved = 0;
    while (true) {
        auto c = pool_->acquire();
        PgResult r = c.run(kArchiveBatch, {to_text(before)});
        if (r.rows() == 0) return moved;
        std::vector<LedgerEntry> batch;
        // Builds a PostgreSQL array literal: the ids 4, 5 and 9 become {4,5,9}. They are integers,
        // so no element needs quoting.
        std::string ids = "{";
        for (int i = 0; i < r.rows(); ++i) {
            batch.push_back(read_ledger(r, i));
            if (i) ids += ',';
            ids += std::to_string(batch.back().id);
        }
        ids += '}';
        // The sink gets the rows before they are deleted, so if it throws they are still in the
        // table, while earlier batches are already gone from it. If the delete fails instead, a
        // later run hands the same batch over again, so the sink must cope with repeats.
        sink(batch);
        Param list(ids);
        list.binary = false;
        // Deletes by id, not by time: an old entry that was committed after the batch was read
        // would match the time but has not reached the sink.
        c.run(kDeleteLedger, {list});
        moved += r.rows();
    }
}

}  // namespace zestory::server
