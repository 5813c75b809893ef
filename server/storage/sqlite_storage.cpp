// SQLite engine: the storage's construction (the file's lock, its pragmas, migrations and the
// writer), and the players, wallet, scratch plays, daily claims, lines, winners and redemptions.
#include "server/storage/sqlite_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/metrics.h"
#include "server/storage/sqlite_rows.h"
#include "server/storage/sqlite_schema.h"

namespace zestory::server::sqlite {

namespace {

// Matches whole entries of a ';'-separated list, never parts of one. With "a1;b2;" and "b2", the
// first pass compares [0, 2), the second starts at 3, compares [3, 5) and matches; "b" alone would
// not. A last entry without its ';' is compared too, and an empty list holds nothing.
bool special_list_has(const std::string& list, const std::string& name) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, name) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The column order is a contract with read_play, which reads by position; a column added or moved
// here must be changed there as well. Callers append their own WHERE and ORDER BY.
constexpr const char* kSelectPlays =
    "SELECT id, user_id, play_key, ticket, row_index, prize, dollars, unlocked, unlock_price, at, "
    "coins, balance_dollars, tickets FROM scratch_plays";

// Needs a statement standing on a row, that is, after step() returned true. The balances and
// tickets are those stored with the play, not the player's current ones.
ScratchPlay read_play(Stmt& s) {
    ScratchPlay p;
    p.id = s.i64(0);
    p.user_id = s.text(1);
    p.play_key = s.text(2);
    p.ticket = static_cast<int>(s.i64(3));
    p.row = static_cast<int>(s.i64(4));
    p.prize = static_cast<std::int32_t>(s.i64(5));
    p.dollars = s.i64(6) != 0;
    p.unlocked = s.text(7);
    p.unlock_price = static_cast<std::int32_t>(s.i64(8));
    p.at = s.i64(9);
    p.balances = Balances{static_cast<std::int32_t>(s.i64(10)), s.f64(11)};
    p.tickets = static_cast<std::int32_t>(s.i64(12));
    return p;
}

// Columns `first` and `first` + 1 (coins, dollars) and `first` + 2 (tickets) of a players row.
void read_wallet(Stmt& s, int first, std::optional<Balances>& balances,
                 std::optional<std::int32_t>& tickets) {
    // Coins and dollars count as known only together: if either is NULL, the balances stay unset.
    // Tickets are judged on their own, so a wallet can have known tickets and unknown balances.
    if (!s.is_null(first) && !s.is_null(first + 1)) {
        balances = Balances{static_cast<std::int32_t>(s.i64(first)), s.f64(first + 1)};
    }
    if (!s.is_null(first + 2)) tickets = static_cast<std::int32_t>(s.i64(first + 2));
}

// Appends a ledger row: the wallet before (either part may be unknown) and after, and its cause.
void insert_ledger(Connection& c, const std::string& user_id, std::int64_t now,
                   const std::string& action, const std::optional<Balances>& old_balances,
                   const std::optional<std::int32_t>& old_tickets, const Balances& new_balances,
                   const std::optional<std::int32_t>& new_tickets, const std::string& cause = {}) {
    // Runs on the caller's connection inside its write, so the ledger row belongs to the same
    // transaction as the wallet update it records. It makes a single insert, which lets redeem()
    // read the new row's id straight afterwards.
    Stmt ins = c.prepare(
        "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, "
        "new_coins, new_dollars, new_tickets, cause) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    ins.bind(1, user_id).bind(2, now).bind(3, action);
    // An unknown old wallet is written as NULL rather than zero, so the ledger keeps "not known"
    // apart from "had nothing".
    if (old_balances) {
        ins.bind(4, std::int64_t{old_balances->coins}).bind(5, old_balances->dollars);
    } else {
        ins.bind_null(4).bind_null(5);
    }
    ins.bind_opt(6, old_tickets)
        .bind(7, std::int64_t{new_balances.coins})
        .bind(8, new_balances.dollars)
        .bind_opt(9, new_tickets)
        .bind(10, cause)
        .run();
}

// Read by position in read_claim, so both must change together.
constexpr const char* kSelectClaims =
    "SELECT id, user_id, claim_key, day, sector, prize, dollars, at, coins, balance_dollars "
    "FROM daily_claims";

DailyClaim read_claim(Stmt& s) {
    DailyClaim c;
    c.id = s.i64(0);
    c.user_id = s.text(1);
    c.claim_key = s.text(2);
    c.day = static_cast<int>(s.i64(3));
    c.sector = static_cast<int>(s.i64(4));
    c.prize = s.f64(5);
    c.dollars = s.i64(6) != 0;
    c.at = s.i64(7);
    c.balances = Balances{static_cast<std::int32_t>(s.i64(8)), s.f64(9)};
    return c;
}

// The newest claim is the one with the highest id, not the latest time. It takes a connection so
// that a claim in progress can call it inside its write and last_daily_claim can call it from a
// read.
std::optional<DailyClaim> last_claim(Connection& c, const std::string& user_id) {
    Stmt s = c.prepare(
        std::string(kSelectClaims).append(" WHERE user_id = ?1 ORDER BY id DESC LIMIT 1"));
    s.bind(1, user_id);
    if (!s.step()) return std::nullopt;
    return read_claim(s);
}

}  // namespace

// The connection is opened from path_, since the parameter has been moved from by then. path_ is
// kept because prepare_readers opens further connections to the same file later.
SqliteStorage::SqliteStorage(std::string path, StorageAccess access)
    : path_(std::move(path)), conn_(path_, false) {
    // Before anything reads or changes the file. An in-memory or temporary database (no
    // file name) is this connection's own: nothing to share, nothing to lock.
    if (access == StorageAccess::owner) {
        const char* file = sqlite3_db_filename(conn_.raw(), "main");
        if (file && *file) lock_ = std::make_unique<OwnerLock>(file);
    }
    // WAL lets the reader connections go on reading while the writer commits.
    conn_.exec("PRAGMA journal_mode=WAL");
    // FULL in WAL mode fsyncs the log on every commit: an answered write is on disk.
    conn_.exec("PRAGMA synchronous=FULL");
    // SQLite applies this setting per connection, not per file, so it has to be set on each open
    // of a connection that writes.
    conn_.exec("PRAGMA foreign_keys=ON");
    sqlite::migrate(conn_);
    // Only the owner keeps players in memory. With any other access cache_ stays null, and
    // find_player then reads the row from the database each time.
    if (access == StorageAccess::owner) {
        cache_ = std::make_unique<PlayerCache>();
    } else {
        sqlite::refuse_player_changes(conn_);
    }
    // Created last: it works on the migrated connection and receives the cache as a plain pointer,
    // null when this storage is not the owner.
    writer_ = std::make_unique<Writer>(conn_, cache_.get());
}

// Returns whether the player was there before this login. A known player gets only a new photo and
// login time; the email, names, creation time and tickets period in the row are left alone. The
// lookup and the statement that depends on it share one write.
bool SqliteStorage::login(const LoginData& d, std::int64_t now) {
    return write<bool>([&](Connection& c) {
        bool existed = exists(c, d.user_id);
        if (existed) {
            c.prepare("UPDATE players SET photo_url = ?2, last_login_at = ?3 WHERE user_id = ?1")
                .bind(1, d.user_id)
                .bind(2, d.photo_url)
                .bind(3, now)
                .run();
        } else {
            // Parameter 6 is used twice, so a new player's creation and first login carry the same
            // time.
            c.prepare(
                 "INSERT INTO players (user_id, email, first_name, last_name, photo_url, "
                 "created_at, last_login_at, tickets_period_start) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7)")
                .bind(1, d.user_id)
                .bind(2, d.email)
                .bind(3, d.first_name)
                .bind(4, d.last_name)
                .bind(5, d.photo_url)
                .bind(6, now)
                .bind(7, d.tickets_period_start)
                .run();
        }
        return existed;
    });
}

void SqliteStorage::submit_write(std::function<void()> work,
                                 std::function<void(std::exception_ptr)> done) {
    writer_->submit(std::move(work), std::move(done));
}

void SqliteStorage::prepare_readers(int count) {
    // The connections are opened and warmed before the lock is taken, so the mutex is held only
    // for the moves. If one fails to open, the exception leaves before any has joined readers_.
    std::vector<std::unique_ptr<Connection>> opened;
    for (int i = 0; i < count; ++i) {
        auto conn = std::make_unique<Connection>(path_, true);
        conn->prepare(kSelectPlayer);  // the statement of nearly every read
        opened.push_back(std::move(conn));
    }
    std::lock_guard lock(readers_mutex_);
    for (auto& conn : opened) readers_.push_back(std::move(conn));
}

// Gives the caller its own copy; find_player shares the immutable object instead and avoids
// copying the whole player.
std::optional<Player> SqliteStorage::get_player(const std::string& user_id) {
    std::shared_ptr<const Player> p = find_player(user_id);
    if (!p) return std::nullopt;
    return *p;
}

std::shared_ptr<const Player> SqliteStorage::find_player(const std::string& user_id) {
    // Inside a write the row may hold that transaction's changes: never kept in memory.
    if (!cache_ || writer_->on_thread()) return load_player(user_id);
    // A miss fills in the generation, and store() gets it back together with the row, so that the
    // cache can tell whether a commit came in between.
    std::uint64_t generation = 0;
    if (auto hit = cache_->find(user_id, generation)) {
        metrics().player_cache(true);
        return hit;
    }
    metrics().player_cache(false);
    // The generation was taken before this read's transaction starts: a commit after that
    // start, whose rows this read may not see, has moved it on by the time it is stored.
    std::shared_ptr<const Player> p = load_player(user_id);
    // Unknown players are not stored: a null result goes back to the database on the next call, so
    // a later login needs no negative entry removed.
    if (p) cache_->store(user_id, p, generation);
    return p;
}

// Replaces all four fields together; nothing is merged with the old row, so the caller must supply
// the values it wants kept.
bool SqliteStorage::update_profile(const std::string& user_id, const ProfileData& p) {
    return update(
        "UPDATE players SET email = ?2, first_name = ?3, last_name = ?4, phone_number = ?5 "
        "WHERE user_id = ?1",
        [&](Stmt& s) {
            s.bind(1, user_id)
                .bind(2, p.email)
                .bind(3, p.first_name)
                .bind(4, p.last_name)
                .bind(5, p.phone_number);
        });
}

bool SqliteStorage::set_tutorial_played(const std::string& user_id) {
    return update("UPDATE players SET tutorial_played = 1 WHERE user_id = ?1",
                  [&](Stmt& s) { s.bind(1, user_id); });
}

// Passes no check, so a refusal is impossible and false means just one thing: there is no such
// player.
bool SqliteStorage::apply_wallet_change(const std::string& user_id, const WalletChange& ch,
                                        std::int64_t now) {
    return apply_checked_wallet_change(user_id, ch, nullptr, now) == WalletResult::applied;
}

// Reads the wallet, lets the caller judge it, then updates the row and appends to the ledger, all
// in one write. The check therefore sees the same values that the ledger records as old.
WalletResult SqliteStorage::apply_checked_wallet_change(const std::string& user_id,
                                                        const WalletChange& ch,
                                                        const WalletCheck& allow,
                                                        std::int64_t now) {
    return write<WalletResult>([&](Connection& c) {
        std::optional<Balances> old_balances;
        std::optional<std::int32_t> old_tickets;
        {
            // The braces end the borrow, which resets the SELECT before the player's row is
            // updated.
            Stmt s = c.prepare("SELECT coins, dollars, tickets FROM players WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) return WalletResult::unknown_player;
            read_wallet(s, 0, old_balances, old_tickets);
        }
        // An empty check allows everything. A refusal returns before the first change, so neither
        // the row nor the ledger is touched.
        if (allow && !allow(old_balances, old_tickets)) return WalletResult::refused;
        // The change carries new totals, not differences. Tickets left unset keep their count:
        // with 7 stored and none given, 7 goes to both the row and the ledger; if the stored value
        // was NULL as well, it stays NULL.
        std::optional<std::int32_t> new_tickets = ch.tickets ? ch.tickets : old_tickets;
        c.prepare("UPDATE players SET coins = ?2, dollars = ?3, tickets = ?4 WHERE user_id = ?1")
            .bind(1, user_id)
            .bind(2, std::int64_t{ch.balances.coins})
            .bind(3, ch.balances.dollars)
            .bind_opt(4, new_tickets)
            .run();
        insert_ledger(c, user_id, now, ch.action, old_balances, old_tickets, ch.balances,
                      new_tickets);
        return WalletResult::applied;
    });
}

// The addition happens in SQL, so there is no older value read beforehand to write back. Every
// counter other than scratch takes the lottery branch, so a new Counter value needs its own case
// here.
bool SqliteStorage::increment_counter(const std::string& user_id, Counter counter) {
    if (counter == Counter::scratch) {
        return update("UPDATE players SET scratch_count = scratch_count + 1 WHERE user_id = ?1",
                      [&](Stmt& s) { s.bind(1, user_id); });
    }
    return update("UPDATE players SET lottery_count = lottery_count + 1 WHERE user_id = ?1",
                  [&](Stmt& s) { s.bind(1, user_id); });
}

// The list is one text column in which each entry ends with ';'. Names must not contain that
// character, or one name would be read and counted as several.
SpecialTicketResult SqliteStorage::add_special_ticket(const std::string& user_id,
                                                      const std::string& name, int max_entries) {
    return write<SpecialTicketResult>([&](Connection& c) {
        std::string list;
        {
            Stmt s = c.prepare("SELECT special_tickets FROM players WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) return SpecialTicketResult::unknown_player;
            list = s.text(0);
        }
        // Tested before the limit, so adding a name again succeeds even on a full list and changes
        // nothing.
        if (special_list_has(list, name)) return SpecialTicketResult::listed;
        // One ';' per entry makes the count of separators the count of entries: "a;b;" holds 2, so
        // a limit of 2 refuses a third.
        if (std::count(list.begin(), list.end(), ';') >= max_entries) {
            return SpecialTicketResult::list_full;
        }
        list += name;
        list += ';';
        c.prepare("UPDATE players SET special_tickets = ?2 WHERE user_id = ?1")
            .bind(1, user_id)
            .bind(2, list)
            .run();
        return SpecialTicketResult::listed;
    });
}

bool SqliteStorage::set_two_day_time(const std::string& user_id, const std::string& value) {
    return update("UPDATE players SET two_day_time = ?2 WHERE user_id = ?1",
                  [&](Stmt& s) { s.bind(1, user_id).bind(2, value); });
}

bool SqliteStorage::restart_tickets_period(const std::string& user_id, std::int64_t now) {
    return update("UPDATE players SET tickets_period_start = ?2 WHERE user_id = ?1",
                  [&](Stmt& s) { s.bind(1, user_id).bind(2, now); });
}

// The condition on draws is part of the UPDATE itself: once the draw has a row there, no player
// row matches and the lines stay as they were. Testing it in the same statement leaves no gap
// between the test and the change.
bool SqliteStorage::set_lines(const std::string& user_id, const StoredLines& l) {
    return update(
        "UPDATE players SET line1 = ?2, line2 = ?3, line3 = ?4, lines_draw = ?5 "
        "WHERE user_id = ?1 AND NOT EXISTS (SELECT 1 FROM draws WHERE draw_id = ?5)",
        [&](Stmt& s) {
            s.bind(1, user_id)
                .bind(2, l.lines[0])
                .bind(3, l.lines[1])
                .bind(4, l.lines[2])
                .bind(5, l.draw_id);
        });
}

// The lines and the draw they belong to are cleared together, so no draw id is left without its
// lines.
bool SqliteStorage::delete_lines(const std::string& user_id) {
    return update(
        "UPDATE players SET line1 = NULL, line2 = NULL, line3 = NULL, lines_draw = NULL "
        "WHERE user_id = ?1",
        [&](Stmt& s) { s.bind(1, user_id); });
}

// Takes the prize's price from the wallet and records the ledger row, winner, redemption and mails
// in one write. At the end keep_winners bounds the board: with ids 1 to 5 and a limit of 3, the
// row at offset 3 from the newest is id 2, so 1 and 2 go. With no row at that offset the subquery
// is NULL and nothing is deleted.
RedeemResult SqliteStorage::redeem(const std::string& user_id, const std::string& action,
                                   const RedeemCheck& check, const Winner& w, const Redemption& r,
                                   std::int64_t now, int keep_winners, std::string& refusal) {
    return write<RedeemResult>([&](Connection& c) {
        WalletView view;
        {
            Stmt s = c.prepare(
                "SELECT coins, dollars, tickets, created_at, email FROM players "
                "WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) return RedeemResult::unknown_player;
            read_wallet(s, 0, view.balances, view.tickets);
            view.created_at = s.i64(3);
            view.email = s.text(4);
        }
        {
            // The newest ledger row from before this redemption adds its own. view.last stays
            // unset for a player without history.
            Stmt s = c.prepare(std::string(kSelectLedger).append(" ORDER BY id DESC LIMIT 1"));
            s.bind(1, user_id);
            if (s.step()) view.last = read_ledger(s);
        }
        // The check decides on data read in this same write. A non-empty refusal text is the only
        // sign of refusal, and it returns before any row has changed.
        RedeemDecision d = check(view);
        if (!d.refusal.empty()) {
            refusal = d.refusal;
            return RedeemResult::refused;
        }
        c.prepare("UPDATE players SET coins = ?2, dollars = ?3 WHERE user_id = ?1")
            .bind(1, user_id)
            .bind(2, std::int64_t{d.balances.coins})
            .bind(3, d.balances.dollars)
            .run();
        // A redemption moves coins and dollars only, so the same tickets are recorded as old and
        // new.
        insert_ledger(c, user_id, now, action, view.balances, view.tickets, d.balances,
                      view.tickets);
        // Must be read before the next insert: SQLite keeps only the connection's latest rowid,
        // and the winners row would replace it. The redemption stores this id to point at its
        // ledger entry.
        std::int64_t ledger_id = sqlite3_last_insert_rowid(c.raw());
        c.prepare(
             "INSERT INTO winners (user_id, first_name, last_name, prize_name, prize_value, "
             "cash_amount, profile_url, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind(1, user_id)
            .bind(2, w.first_name)
            .bind(3, w.last_name)
            .bind(4, w.prize_name)
            .bind(5, w.prize_value)
            .bind(6, w.cash_amount)
            .bind(7, w.profile_url)
            .bind(8, now)
            .run();
        // An amount set by the check wins over the one in the request, and an empty email falls
        // back to the address in the player's row.
        c.prepare(
             "INSERT INTO redemptions (user_id, at, kind, prize_name, amount, currency, email, "
             "ledger_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind(1, user_id)
            .bind(2, now)
            .bind(3, r.kind)
            .bind(4, r.prize_name)
            .bind(5, d.amount.value_or(r.amount))
            .bind(6, r.currency)
            .bind(7, r.email.empty() ? view.email : r.email)
            .bind(8, ledger_id)
            .run();
        // Taken before the loop, as each mail inserted below would overwrite the last rowid.
        const std::int64_t redemption_id = sqlite3_last_insert_rowid(c.raw());
        // Due at once (in Unix ms, as the outbox counts).
        for (const OutboxMail& m : r.mails) {
            // Mails are queued in the redemption's own transaction, so a rollback takes them with
            // it and none goes out for a redemption that was not kept.
            c.prepare(
                 "INSERT INTO mail_outbox (redemption_id, seq, account, sender, recipient, "
                 "subject, body, message_id, next_attempt_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                .bind(1, redemption_id)
                .bind(2, std::int64_t{m.seq})
                .bind(3, m.account)
                .bind(4, m.sender)
                .bind(5, m.recipient)
                .bind(6, m.subject)
                .bind(7, m.body)
                .bind(8, m.message_id)
                .bind(9, now * 1000)
                .run();
        }
        // The board shows the newest few; older entries (and their photos) go.
        c.prepare(
             "DELETE FROM winners WHERE id <= (SELECT id FROM winners ORDER BY id DESC "
             "LIMIT 1 OFFSET ?1)")
            .bind(1, std::int64_t{keep_winners})
            .run();
        return RedeemResult::accepted;
    });
}

// Plays a ticket at most once per user and play_key. The play is filled on played and replayed,
// the refusal only on refused; otherwise the caller's objects are left as they were.
PlayResult SqliteStorage::play_scratch(const std::string& user_id, const std::string& play_key,
                                       const PlayCheck& check, std::int64_t now, ScratchPlay& play,
                                       std::string& refusal) {
    return write<PlayResult>([&](Connection& c) {
        {
            // Comes before the player lookup and the check: a repeated request gets the stored
            // play back with its original result, without being judged again or paid for twice.
            Stmt s = c.prepare(
                std::string(kSelectPlays).append(" WHERE user_id = ?1 AND play_key = ?2"));
            s.bind(1, user_id).bind(2, play_key);
            if (s.step()) {
                play = read_play(s);
                return PlayResult::replayed;
            }
        }
        PlayView view;
        {
            Stmt s = c.prepare(
                "SELECT coins, dollars, tickets, special_tickets FROM players "
                "WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) return PlayResult::unknown_player;
            read_wallet(s, 0, view.balances, view.tickets);
            view.special_tickets = s.text(3);
        }
        // The check makes the whole decision, including the wallet after the play; the code below
        // only stores it.
        PlayDecision d = check(view);
        if (!d.refusal.empty()) {
            refusal = d.refusal;
            return PlayResult::refused;
        }
        // The outcome comes from the decision, while the player, key and time are set here, over
        // whatever the decision held in those fields.
        play = d.play;
        play.user_id = user_id;
        play.play_key = play_key;
        play.at = now;
        // The row keeps the wallet as it is after the play, which is what lets a replay return the
        // same balances and tickets even if the player has since spent more.
        c.prepare(
             "INSERT INTO scratch_plays (user_id, play_key, ticket, row_index, prize, dollars, "
             "unlocked, unlock_price, at, coins, balance_dollars, tickets) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
            .bind(1, user_id)
            .bind(2, play_key)
            .bind(3, std::int64_t{play.ticket})
            .bind(4, std::int64_t{play.row})
            .bind(5, std::int64_t{play.prize})
            .bind(6, std::int64_t{play.dollars ? 1 : 0})
            .bind(7, play.unlocked)
            .bind(8, std::int64_t{play.unlock_price})
            .bind(9, now)
            .bind(10, std::int64_t{play.balances.coins})
            .bind(11, play.balances.dollars)
            .bind(12, std::int64_t{play.tickets})
            .run();
        // Read before the ledger insert below, which would replace the last rowid.
        play.id = sqlite3_last_insert_rowid(c.raw());
        // Appends the unlocked name in the format add_special_ticket uses: "a;" with "b" unlocked
        // becomes "a;b;". When nothing was unlocked an empty string is appended, because a lone
        // ';' would count as an entry against the limit.
        c.prepare(
             "UPDATE players SET coins = ?2, dollars = ?3, tickets = ?4, "
             "special_tickets = special_tickets || ?5 WHERE user_id = ?1")
            .bind(1, user_id)
            .bind(2, std::int64_t{play.balances.coins})
            .bind(3, play.balances.dollars)
            .bind(4, std::int64_t{play.tickets})
            .bind(5, play.unlocked.empty() ? std::string() : play.unlocked + ";")
            .run();
        // The old side comes from the view read before the update, the new side from the play, and
        // the cause is built from the finished play, whose id is already set.
        insert_ledger(c, user_id, now, "play_scratch_ticket", view.balances, view.tickets,
                      play.balances, play.tickets, play_cause(play));
        return PlayResult::played;
    });
}

// Oldest first. A player without plays and an unknown player both give an empty list.
std::vector<ScratchPlay> SqliteStorage::scratch_plays(const std::string& user_id) {
    return read<std::vector<ScratchPlay>>([&](Connection& c) {
        Stmt s = c.prepare(std::string(kSelectPlays).append(" WHERE user_id = ?1 ORDER BY id"));
        s.bind(1, user_id);
        std::vector<ScratchPlay> out;
        while (s.step()) out.push_back(read_play(s));
        return out;
    });
}

std::vector<std::string> SqliteStorage::player_ids() {
    return read<std::vector<std::string>>([&](Connection& c) {
        Stmt s = c.prepare("SELECT user_id FROM players ORDER BY user_id");
        std::vector<std::string> out;
        while (s.step()) out.push_back(s.text(0));
        return out;
    });
}

// Follows the same path as play_scratch: look for the key, read the state, let the check decide,
// then store the claim, the wallet and the ledger row in one write.
ClaimResult SqliteStorage::claim_daily_reward(const std::string& user_id,
                                              const std::string& claim_key, const ClaimCheck& check,
                                              std::int64_t now, DailyClaim& claim,
                                              std::string& refusal) {
    return write<ClaimResult>([&](Connection& c) {
        {
            // A key already used returns the stored claim before the check runs, so a retry is not
            // refused for having claimed already and does not pay out again.
            Stmt s = c.prepare(
                std::string(kSelectClaims).append(" WHERE user_id = ?1 AND claim_key = ?2"));
            s.bind(1, user_id).bind(2, claim_key);
            if (s.step()) {
                claim = read_claim(s);
                return ClaimResult::replayed;
            }
        }
        ClaimView view;
        {
            Stmt s = c.prepare("SELECT coins, dollars FROM players WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) return ClaimResult::unknown_player;
            // As in read_wallet, one missing part leaves the balances unset as a whole.
            if (!s.is_null(0) && !s.is_null(1)) {
                view.balances = Balances{static_cast<std::int32_t>(s.i64(0)), s.f64(1)};
            }
        }
        // Must come before the insert below, or the check would be shown the new claim as the
        // previous one.
        view.last = last_claim(c, user_id);
        ClaimDecision d = check(view);
        if (!d.refusal.empty()) {
            refusal = d.refusal;
            return ClaimResult::refused;
        }
        // The decision gives the day, sector, prize and new balances; who claimed, under which key
        // and when are set here.
        claim = d.claim;
        claim.user_id = user_id;
        claim.claim_key = claim_key;
        claim.at = now;
        c.prepare(
             "INSERT INTO daily_claims (user_id, claim_key, day, sector, prize, dollars, at, "
             "coins, balance_dollars) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
            .bind(1, user_id)
            .bind(2, claim_key)
            .bind(3, std::int64_t{claim.day})
            .bind(4, std::int64_t{claim.sector})
            .bind(5, claim.prize)
            .bind(6, std::int64_t{claim.dollars ? 1 : 0})
            .bind(7, now)
            .bind(8, std::int64_t{claim.balances.coins})
            .bind(9, claim.balances.dollars)
            .run();
        // The claim's id has to be taken now, since the ledger insert changes the last rowid;
        // claim_cause below receives the claim with it.
        claim.id = sqlite3_last_insert_rowid(c.raw());
        c.prepare("UPDATE players SET coins = ?2, dollars = ?3 WHERE user_id = ?1")
            .bind(1, user_id)
            .bind(2, std::int64_t{claim.balances.coins})
            .bind(3, claim.balances.dollars)
            .run();
        // Written out instead of calling insert_ledger because the tickets were not read into the
        // view. Both subqueries take them from the player's row, which the UPDATE above left
        // unchanged in that column, so old and new are equal.
        Stmt ins = c.prepare(
            "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, "
            "new_coins, new_dollars, new_tickets, cause) "
            "VALUES (?1, ?2, 'claim_daily_reward', ?3, ?4, "
            "(SELECT tickets FROM players WHERE user_id = ?1), ?5, ?6, "
            "(SELECT tickets FROM players WHERE user_id = ?1), ?7)");
        ins.bind(1, user_id).bind(2, now);
        if (view.balances) {
            ins.bind(3, std::int64_t{view.balances->coins}).bind(4, view.balances->dollars);
        } else {
            ins.bind_null(3).bind_null(4);
        }
        ins.bind(5, std::int64_t{claim.balances.coins})
            .bind(6, claim.balances.dollars)
            .bind(7, claim_cause(claim))
            .run();
        return ClaimResult::claimed;
    });
}

// A missing result means no claim was ever stored for this id; it does not tell whether the player
// exists.
std::optional<DailyClaim> SqliteStorage::last_daily_claim(const std::string& user_id) {
    return read<std::optional<DailyClaim>>([&](Connection& c) { return last_claim(c, user_id); });
}

std::vector<DailyClaim> SqliteStorage::daily_claims(const std::string& user_id) {
    return read<std::vector<DailyClaim>>([&](Connection& c) {
        Stmt s = c.prepare(std::string(kSelectClaims).append(" WHERE user_id = ?1 ORDER BY id"));
        s.bind(1, user_id);
        std::vector<DailyClaim> out;
        while (s.step()) out.push_back(read_claim(s));
        return out;
    });
}

std::vector<Winner> SqliteStorage::list_winners(int limit) {
    return read<std::vector<Winner>>([&](Connection& c) {
        // Hidden entries are filtered out before the limit applies, so they don't use up places:
        // with the newest of four hidden and a limit of 3, the other three are returned.
        Stmt s = c.prepare(
            "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, "
            "profile_url, at FROM winners WHERE hidden = 0 ORDER BY id DESC LIMIT ?1");
        s.bind(1, std::int64_t{limit});
        std::vector<Winner> out;
        while (s.step()) {
            // The values are given by position, so the order of the SELECT must follow that of
            // Winner's fields.
            out.push_back(Winner{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5),
                                 s.text(6), s.i64(7)});
        }
        return out;
    });
}

// The database side of find_player: it never looks in the cache or fills it. The lambda names its
// return type because nullptr and the shared pointer would otherwise deduce two different ones.
std::shared_ptr<const Player> SqliteStorage::load_player(const std::string& user_id) {
    return read<std::shared_ptr<const Player>>([&](Connection& c) -> std::shared_ptr<const Player> {
        Stmt s = c.prepare(kSelectPlayer);
        s.bind(1, user_id);
        if (!s.step()) return nullptr;
        return std::make_shared<const Player>(read_player(s));
    });
}

}  // namespace zestory::server::sqlite

namespace zestory::server {

// Turns the exceptions of the storage's construction, such as a failed open or migration, into a
// null pointer and a message. On success the error string is left untouched.
std::unique_ptr<Storage> open_sqlite_storage(const std::string& path, std::string& error,
                                             StorageAccess access) {
    // SQLite's allocation statistics (which nothing here reads) take one process-wide mutex on
    // every allocation and free, which every read on every thread would contend for. Only
    // possible before SQLite's first use; later it is refused and nothing changes.
    static std::once_flag configured;
    // Has to stay ahead of the construction below, which opens a connection and so initializes
    // SQLite. The once_flag keeps threads that open storages at the same time from configuring it
    // together.
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    try {
        return std::make_unique<sqlite::SqliteStorage>(path, access);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace zestory::server
