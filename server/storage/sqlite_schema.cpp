/*
 * Brings a database up to the table layout the storage code expects, and can bar one connection
 * from changing player rows. The layout is a list of SQL scripts, and the version kept in the
 * database itself says how many of them have run. migrate starts at that number and commits each
 * script together with its new version, so a stop halfway leaves a database that the next start
 * can carry on from. refuse_player_changes needs the players table, so it comes after the first
 * script has run on that database.
 */
#include "server/storage/sqlite_schema.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace zestory::server::sqlite {
namespace {

// The number of entries in kMigrations, and so the version a database has after the last one. To
// change the schema, append an entry and raise this by one. Do not edit an entry that has already
// run somewhere: a database past that version does not run it again and would keep the old layout.
// A NOT NULL column added to an existing table needs a default, as `hidden` and `cause` have,
// because SQLite refuses it otherwise and the rows already there take that value.
constexpr int kSchemaVersion = 10;

// Migrations, one entry per schema version; entry i turns version i into version i+1.
const char* const kMigrations[] = {
    R"sql(
    CREATE TABLE players (
        user_id TEXT PRIMARY KEY,
        email TEXT NOT NULL,
        first_name TEXT NOT NULL,
        last_name TEXT NOT NULL,
        photo_url TEXT NOT NULL,
        phone_number TEXT NOT NULL DEFAULT '',
        created_at INTEGER NOT NULL,
        last_login_at INTEGER NOT NULL,
        tutorial_played INTEGER NOT NULL DEFAULT 0,
        coins INTEGER,
        dollars REAL,
        tickets INTEGER,
        scratch_count INTEGER NOT NULL DEFAULT 0,
        lottery_count INTEGER NOT NULL DEFAULT 0,
        special_tickets TEXT NOT NULL DEFAULT '',
        two_day_time TEXT NOT NULL DEFAULT '',
        tickets_period_start INTEGER NOT NULL,
        line1 TEXT,
        line2 TEXT,
        line3 TEXT,
        lines_draw INTEGER
    );
    CREATE TABLE ledger (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL,
        at INTEGER NOT NULL,
        action TEXT NOT NULL,
        old_coins INTEGER,
        old_dollars REAL,
        old_tickets INTEGER,
        new_coins INTEGER NOT NULL,
        new_dollars REAL NOT NULL,
        new_tickets INTEGER
    );
    CREATE INDEX ledger_by_player ON ledger(user_id, id);
    CREATE TABLE draws (
        draw_id INTEGER PRIMARY KEY,
        n1 INTEGER NOT NULL, n2 INTEGER NOT NULL, n3 INTEGER NOT NULL,
        n4 INTEGER NOT NULL, n5 INTEGER NOT NULL, lucky INTEGER NOT NULL,
        drawn_at INTEGER NOT NULL
    );
    CREATE TABLE winners (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL,
        first_name TEXT NOT NULL,
        last_name TEXT NOT NULL,
        prize_name TEXT NOT NULL,
        prize_value TEXT NOT NULL,
        cash_amount TEXT NOT NULL,
        profile_url TEXT NOT NULL,
        at INTEGER NOT NULL
    );
    )sql",
    R"sql(
    CREATE TABLE redemptions (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL,
        at INTEGER NOT NULL,
        kind TEXT NOT NULL,
        prize_name TEXT NOT NULL,
        amount REAL NOT NULL,
        currency TEXT NOT NULL,
        email TEXT NOT NULL,
        ledger_id INTEGER NOT NULL,
        paid_at INTEGER
    );
    CREATE INDEX redemptions_by_paid ON redemptions(paid_at, id);
    CREATE INDEX ledger_by_time ON ledger(at);
    )sql",
    R"sql(
    CREATE TABLE draw_seeds (
        draw_id INTEGER PRIMARY KEY,
        seed TEXT NOT NULL,
        fixed_at INTEGER NOT NULL
    );
    )sql",
    R"sql(
    CREATE TABLE draw_anchors (
        chain INTEGER PRIMARY KEY,
        first_draw INTEGER NOT NULL,
        length INTEGER NOT NULL,
        anchor TEXT NOT NULL,
        published_at INTEGER NOT NULL
    );
    )sql",
    R"sql(
    CREATE TABLE sessions (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        token_hash TEXT NOT NULL UNIQUE,
        user_id TEXT NOT NULL,
        device_id TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        expires_at INTEGER NOT NULL,
        last_used_at INTEGER NOT NULL,
        revoked_at INTEGER
    );
    CREATE INDEX sessions_by_player ON sessions(user_id, device_id);
    CREATE TABLE device_keys (
        user_id TEXT PRIMARY KEY,
        public_key TEXT NOT NULL,
        registered_at INTEGER NOT NULL
    );
    CREATE TABLE session_challenges (
        user_id TEXT NOT NULL,
        device_id TEXT NOT NULL,
        challenge TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        PRIMARY KEY (user_id, device_id)
    );
    CREATE INDEX session_challenges_by_expiry ON session_challenges(expires_at);
)sql",
    R"sql(
    ALTER TABLE winners ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
    CREATE TABLE operators (
        name TEXT PRIMARY KEY,
        password_hash TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        failed_logins INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0
    );
    CREATE TABLE console_audit (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        at INTEGER NOT NULL,
        operator TEXT NOT NULL,
        action TEXT NOT NULL,
        target TEXT NOT NULL,
        detail TEXT NOT NULL
    );
    )sql",
    R"sql(
    CREATE TABLE identities (
        issuer TEXT NOT NULL,
        subject TEXT NOT NULL,
        user_id TEXT NOT NULL UNIQUE,
        linked_at INTEGER NOT NULL,
        PRIMARY KEY (issuer, subject)
    );
    CREATE TABLE sign_in_nonces (
        nonce_key TEXT PRIMARY KEY,
        expires_at INTEGER NOT NULL
    );
    CREATE INDEX sign_in_nonces_by_expiry ON sign_in_nonces(expires_at);
    )sql",
    R"sql(
    CREATE TABLE mail_outbox (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        redemption_id INTEGER NOT NULL,
        seq INTEGER NOT NULL,
        account TEXT NOT NULL,
        sender TEXT NOT NULL,
        recipient TEXT NOT NULL,
        subject TEXT NOT NULL,
        body TEXT NOT NULL,
        message_id TEXT NOT NULL,
        state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued', 'sent', 'failed')),
        attempts INTEGER NOT NULL DEFAULT 0,
        next_attempt_at INTEGER NOT NULL,
        last_error TEXT NOT NULL DEFAULT '',
        sent_at INTEGER,
        UNIQUE (redemption_id, seq)
    );
    CREATE INDEX mail_outbox_due ON mail_outbox(state, next_attempt_at);
    CREATE TABLE mail_attempts (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        mail_id INTEGER NOT NULL REFERENCES mail_outbox(id),
        at INTEGER NOT NULL,
        sent INTEGER NOT NULL,
        error TEXT NOT NULL
    );
    CREATE INDEX mail_attempts_by_mail ON mail_attempts(mail_id, id);
    )sql",
    R"sql(
    ALTER TABLE ledger ADD COLUMN cause TEXT NOT NULL DEFAULT '';
    CREATE TABLE scratch_plays (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL,
        play_key TEXT NOT NULL,
        ticket INTEGER NOT NULL,
        row_index INTEGER NOT NULL,
        prize INTEGER NOT NULL,
        dollars INTEGER NOT NULL,
        unlocked TEXT NOT NULL,
        unlock_price INTEGER NOT NULL,
        at INTEGER NOT NULL,
        coins INTEGER NOT NULL,
        balance_dollars REAL NOT NULL,
        tickets INTEGER NOT NULL,
        UNIQUE (user_id, play_key)
    );
    )sql",
    R"sql(
    CREATE TABLE daily_claims (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id TEXT NOT NULL,
        claim_key TEXT NOT NULL,
        day INTEGER NOT NULL,
        sector INTEGER NOT NULL,
        prize REAL NOT NULL,
        dollars INTEGER NOT NULL,
        at INTEGER NOT NULL,
        coins INTEGER NOT NULL,
        balance_dollars REAL NOT NULL,
        UNIQUE (user_id, claim_key)
    );
    CREATE INDEX daily_claims_by_player ON daily_claims(user_id, id);
    )sql",
};
// Stops the build when an entry is added without raising the version, or the reverse. With too low
// a number the new entry would not run; with too high a number the loop in migrate would read past
// the end of the array.
static_assert(std::size(kMigrations) == kSchemaVersion);

}  // namespace

// A new database has version 0 and runs entries 0 to 9, ending at 10. One at version 7 runs
// entries 7, 8 and 9. One already at 10 skips the loop and is not written to.
void migrate(Connection& c) {
    // SQLite keeps user_version in the database file and sets it to 0 in a new one, so an empty
    // file needs no special case.
    std::int64_t version = c.pragma_int("PRAGMA user_version");
    // Checked before anything is written, so a database that a newer server has migrated is left
    // exactly as it was. There are no steps that lead back to a lower version.
    if (version > kSchemaVersion) {
        throw StorageError("sqlite: database schema version " + std::to_string(version) +
                           " is newer than this server (" + std::to_string(kSchemaVersion) + ")");
    }
    // The order matters, since later entries build on earlier ones: the `hidden` column, for
    // example, is added to the winners table that entry 0 creates.
    for (std::int64_t v = version; v < kSchemaVersion; ++v) {
        // IMMEDIATE takes the write lock now rather than at the first change, so a database locked
        // by another writer fails here, before any of the script has run. It stands outside the
        // try because a failed BEGIN leaves no transaction to roll back.
        c.exec("BEGIN IMMEDIATE");
        try {
            // SQLite can roll back table changes as well as the version number. Both are in this
            // transaction, so the tables and the version change together or not at all. Were the
            // version set after the commit, a stop between the two would run the same CREATE TABLE
            // again at the next start, and it would fail.
            c.exec(kMigrations[v]);
            // PRAGMA takes no bound values; the number is ours, not outside input.
            c.exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
            c.exec("COMMIT");
        } catch (...) {
            // Undoes only the entry that failed. If entry 8 fails on a database that started at 6,
            // entries 6 and 7 stay committed, the version stays 8, and the next start tries entry
            // 8 again. The error goes on to the caller, so no later entry runs on top of a missing
            // one.
            c.exec("ROLLBACK");
            throw;
        }
    }
}

// TEMP triggers belong to this connection alone: they are not written to the database file, the
// server's own connection does not see them, and they vanish when `c` is closed. Other tables stay
// writable through `c`. Calling this twice on one connection fails, because the trigger names are
// then taken.
void refuse_player_changes(Connection& c) {
    // The triggers fire for each row before it is touched, and ABORT undoes the whole statement,
    // while an enclosing transaction stays open for the caller to end. An UPDATE or DELETE that
    // matches no player fires nothing and succeeds.
    c.exec(R"sql(
        CREATE TEMP TRIGGER players_insert_refused BEFORE INSERT ON players
        BEGIN SELECT RAISE(ABORT, 'players rows are changed by the server only'); END;
        CREATE TEMP TRIGGER players_update_refused BEFORE UPDATE ON players
        BEGIN SELECT RAISE(ABORT, 'players rows are changed by the server only'); END;
        CREATE TEMP TRIGGER players_delete_refused BEFORE DELETE ON players
        BEGIN SELECT RAISE(ABORT, 'players rows are changed by the server only'); END;
    )sql");
}

}  // namespace zestory::server::sqlite
