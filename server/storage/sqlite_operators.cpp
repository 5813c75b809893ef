// SQLite engine: what the operators read and change (every winner, hidden ones, operator
// accounts, the audit, ledgers, redemptions, the ledger's size and its archive).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/storage/sqlite_rows.h"
#include "server/storage/sqlite_storage.h"

namespace zestory::server::sqlite {

// Newest first, with hidden winners included, since no WHERE filters them out. The constant in the
// seventh place keeps the column indexes in step with the order in which Winner is filled. SQLite
// takes a negative limit as no limit.
std::vector<Winner> SqliteStorage::all_winners(int limit) {
    return read<std::vector<Winner>>([&](Connection& c) {
        Stmt s = c.prepare(
            "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, "
            "'', at, id, hidden FROM winners ORDER BY id DESC LIMIT ?1");
        s.bind(1, std::int64_t{limit});
        std::vector<Winner> out;
        while (s.step()) {
            out.push_back(Winner{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5),
                                 s.text(6), s.i64(7), s.i64(8), s.i64(9) != 0});
        }
        return out;
    });
}

// The match is on the id alone, so setting the flag to the value it already has still rewrites the
// row. An unknown id changes nothing.
bool SqliteStorage::set_winner_hidden(std::int64_t id, bool hidden) {
    return update("UPDATE winners SET hidden = ?2 WHERE id = ?1",
                  [&](Stmt& s) { s.bind(1, id).bind(2, std::int64_t{hidden ? 1 : 0}); });
}

// A name that is already taken is not an error: DO NOTHING leaves the stored account and its
// password hash as they were. The failed login count and the lock time are not bound here, so a
// new account starts with the schema's defaults of 0.
bool SqliteStorage::add_operator(const OperatorAccount& a) {
    return update(
        "INSERT INTO operators (name, password_hash, created_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (name) DO NOTHING",
        [&](Stmt& s) { s.bind(1, a.name).bind(2, a.password_hash).bind(3, a.created_at); });
}

// The name is the table's primary key, so one step is enough. SQLite compares it byte for byte,
// which makes two spellings that differ in case two accounts.
std::optional<OperatorAccount> SqliteStorage::find_operator(const std::string& name) {
    return read<std::optional<OperatorAccount>>(
        [&](Connection& c) -> std::optional<OperatorAccount> {
            Stmt s = c.prepare(
                "SELECT name, password_hash, created_at, failed_logins, locked_until "
                "FROM operators WHERE name = ?1");
            s.bind(1, name);
            if (!s.step()) return std::nullopt;
            return OperatorAccount{s.text(0), s.text(1), s.i64(2), static_cast<int>(s.i64(3)),
                                   s.i64(4)};
        });
}

// Both values are stored as given, not added to what is there, so the caller works out the new
// count from what find_operator returned. Passing 0 and 0 clears the state. An unknown name
// changes no row, and the caller is not told.
void SqliteStorage::set_operator_login_state(const std::string& name, int failed_logins,
                                             std::int64_t locked_until) {
    update("UPDATE operators SET failed_logins = ?2, locked_until = ?3 WHERE name = ?1",
           [&](Stmt& s) {
               s.bind(1, name).bind(2, std::int64_t{failed_logins}).bind(3, locked_until);
           });
}

// The id is left to the database, which numbers entries in the order they are stored; audit_log
// sorts by that id and not by the entry's own time.
void SqliteStorage::add_audit(const AuditEntry& e) {
    update(
        "INSERT INTO console_audit (at, operator, action, target, detail) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        [&](Stmt& s) {
            s.bind(1, e.at).bind(2, e.operator_name).bind(3, e.action).bind(4, e.target);
            s.bind(5, e.detail);
        });
}

std::vector<AuditEntry> SqliteStorage::audit_log(int limit) {
    return read<std::vector<AuditEntry>>([&](Connection& c) {
        Stmt s = c.prepare(
            "SELECT id, at, operator, action, target, detail FROM console_audit "
            "ORDER BY id DESC LIMIT ?1");
        s.bind(1, std::int64_t{limit});
        std::vector<AuditEntry> out;
        while (s.step()) {
            out.push_back(
                AuditEntry{s.i64(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.text(5)});
        }
        return out;
    });
}

// Oldest first. The index on (user_id, id) serves both the filter and the order, so the cost
// follows the player's own rows and not the size of the ledger.
std::vector<LedgerEntry> SqliteStorage::ledger(const std::string& user_id) {
    return read<std::vector<LedgerEntry>>([&](Connection& c) {
        Stmt s = c.prepare(std::string(kSelectLedger).append(" ORDER BY id"));
        s.bind(1, user_id);
        std::vector<LedgerEntry> out;
        while (s.step()) out.push_back(read_ledger(s));
        return out;
    });
}

// The result is empty when the player row is missing, even if ledger rows for that id exist. A
// player without ledger rows comes back with an empty list.
std::optional<PlayerLedger> SqliteStorage::player_with_ledger(const std::string& user_id) {
    return read<std::optional<PlayerLedger>>([&](Connection& c) {
        // Both statements inside one read transaction see the same commit (a savepoint
        // opens one, and nests inside the writer's own when a submitted job reads).
        c.exec("SAVEPOINT snapshot");
        try {
            std::optional<PlayerLedger> out;
            {
                // Each statement lives in an inner scope, so both are gone before the savepoint is
                // released.
                Stmt s = c.prepare(kSelectPlayer);
                s.bind(1, user_id);
                if (s.step()) out = PlayerLedger{read_player(s), {}};
            }
            if (out) {
                Stmt s = c.prepare(std::string(kSelectLedger).append(" ORDER BY id"));
                s.bind(1, user_id);
                while (s.step()) out->ledger.push_back(read_ledger(s));
            }
            c.exec("RELEASE snapshot");
            return out;
        } catch (...) {
            // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow,
            // or the transaction it started would stay open on this connection. A StorageError
            // from this cleanup is swallowed so that the caller gets the first error, not the one
            // that came after it.
            try {
                c.exec("ROLLBACK TO snapshot");
                c.exec("RELEASE snapshot");
            } catch (const StorageError&) {
            }
            throw;
        }
    });
}

// One statement serves both cases. With open_only false, ?1 is 0, "0 = 0" holds and each row
// passes; with it true, ?1 is 1, "1 = 0" fails and the row must have a NULL paid_at.
std::vector<Redemption> SqliteStorage::redemptions(bool open_only) {
    return read<std::vector<Redemption>>([&](Connection& c) {
        Stmt s = c.prepare(
            "SELECT id, user_id, at, kind, prize_name, amount, currency, email, ledger_id, "
            "paid_at FROM redemptions WHERE ?1 = 0 OR paid_at IS NULL ORDER BY id");
        s.bind(1, std::int64_t{open_only ? 1 : 0});
        std::vector<Redemption> out;
        while (s.step()) {
            Redemption r{s.i64(0), s.text(1), s.i64(2),  s.text(3), s.text(4),
                         s.f64(5), s.text(6), s.text(7), s.i64(8),  {}};
            // A NULL paid_at means still open and leaves the optional empty, so that a time of 0
            // is not mistaken for it.
            if (!s.is_null(9)) r.paid_at = s.i64(9);
            out.push_back(std::move(r));
        }
        return out;
    });
}

// The paid_at IS NULL test makes the first payment time final. A redemption marked at 100 and
// marked again at 200 matches no row the second time and keeps 100.
bool SqliteStorage::mark_redemption_paid(std::int64_t id, std::int64_t now) {
    return update("UPDATE redemptions SET paid_at = ?2 WHERE id = ?1 AND paid_at IS NULL",
                  [&](Stmt& s) { s.bind(1, id).bind(2, now); });
}

// An aggregate without GROUP BY gives one row even for an empty ledger: the counts are 0 while min
// and max are NULL, so oldest_at and newest_at then keep their initial values. The open
// redemptions come from a subquery of their own and do not depend on the ledger having rows.
LedgerStats SqliteStorage::ledger_stats() {
    return read<LedgerStats>([&](Connection& c) {
        LedgerStats st;
        Stmt s = c.prepare(
            "SELECT count(*), count(DISTINCT user_id), min(at), max(at), "
            "(SELECT count(*) FROM redemptions WHERE paid_at IS NULL) FROM ledger");
        if (s.step()) {
            st.rows = s.i64(0);
            st.players = s.i64(1);
            if (!s.is_null(2)) st.oldest_at = s.i64(2);
            if (!s.is_null(3)) st.newest_at = s.i64(3);
            st.open_redemptions = s.i64(4);
        }
        return st;
    });
}

// A state that no redemption is in has no entry, rather than one with a count of 0, so the list
// holds two, one or no pairs. The open state sorts before the paid one.
std::vector<std::pair<std::string, std::int64_t>> SqliteStorage::redemption_states() {
    return read<std::vector<std::pair<std::string, std::int64_t>>>([&](Connection& c) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        Stmt s = c.prepare(
            "SELECT CASE WHEN paid_at IS NULL THEN 'open' ELSE 'paid' END AS state, "
            "count(*) FROM redemptions GROUP BY state ORDER BY state");
        while (s.step()) out.emplace_back(s.text(0), s.i64(1));
        return out;
    });
}

// Hands old ledger rows to `sink` in id order, deletes them, and returns how many were moved.
// `sink` is called once per batch, inside the write, so a slow one holds up other writers. If it
// throws on a later batch, the earlier batches are already gone from the ledger.
std::int64_t SqliteStorage::archive_ledger(
    std::int64_t before, const std::function<void(const std::vector<LedgerEntry>&)>& sink) {
    std::int64_t moved = 0;
    // Batches of their own transactions, so the server's writes are never held up long.
    while (true) {
        std::int64_t n = write<std::int64_t>([&](Connection& c) {
            std::vector<LedgerEntry> batch;
            {
                // Two kinds of old rows stay: the newest row of each player, and rows that an
                // unpaid redemption points to. If a player has ids 3, 8 and 12, all older than
                // `before`, then 12 stays as the newest; with an open redemption on 8, only 3 is
                // moved. NOT IN is sound here because ledger_id is NOT NULL: a single NULL in that
                // list would make it match nothing. The columns must keep the order that
                // read_ledger expects.
                Stmt s = c.prepare(
                    "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, "
                    "new_coins, new_dollars, new_tickets, cause FROM ledger l WHERE at < ?1 "
                    "AND id < (SELECT max(id) FROM ledger m WHERE m.user_id = l.user_id) "
                    "AND id NOT IN (SELECT ledger_id FROM redemptions WHERE paid_at IS NULL) "
                    "ORDER BY id LIMIT 1000");
                s.bind(1, before);
                while (s.step()) batch.push_back(read_ledger(s));
            }
            if (batch.empty()) return std::int64_t{0};
            // The rows go to the sink before any of them is deleted, so a sink that throws stops
            // the batch while its rows are still in the table.
            sink(batch);
            for (const LedgerEntry& e : batch) {
                c.prepare("DELETE FROM ledger WHERE id = ?1").bind(1, e.id).run();
            }
            return static_cast<std::int64_t>(batch.size());
        });
        // An empty batch ends the loop, not a short one. With 2500 rows to move, the batches are
        // 1000, 1000 and 500, and a fourth write finds nothing and returns 0.
        if (n == 0) return moved;
        moved += n;
    }
}

}  // namespace zestory::server::sqlite
