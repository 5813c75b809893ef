// SQLite engine: the storage methods over one writer (sqlite_writer.h: every change, group
// commit, checkpoints, the player rows in memory kept exact) and a pool of read-only connections
// for reads, which see the last commit; player rows are kept in memory for them (PlayerCache).
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/metrics.h"
#include "server/storage/player_cache.h"
#include "server/storage/sqlite_owner_lock.h"
#include "server/storage/sqlite_schema.h"
#include "server/storage/sqlite_statement.h"
#include "server/storage/sqlite_writer.h"
#include "server/storage/storage.h"

namespace zestory::server {
namespace {

using sqlite::Connection;
using sqlite::fail;
using sqlite::OwnerLock;
using sqlite::Stmt;
using sqlite::Writer;

constexpr const char* kOutboxColumns =
    "id, redemption_id, seq, account, sender, recipient, subject, body, message_id, state, "
    "attempts, next_attempt_at, last_error, sent_at";

std::vector<OutboxMail> read_outbox(Stmt& s) {
    std::vector<OutboxMail> out;
    while (s.step()) {
        OutboxMail m;
        m.id = s.i64(0);
        m.redemption_id = s.i64(1);
        m.seq = static_cast<int>(s.i64(2));
        m.account = s.text(3);
        m.sender = s.text(4);
        m.recipient = s.text(5);
        m.subject = s.text(6);
        m.body = s.text(7);
        m.message_id = s.text(8);
        m.state = mail_state_from_text(s.text(9));
        m.attempts = static_cast<int>(s.i64(10));
        m.next_attempt_at = s.i64(11);
        m.last_error = s.text(12);
        if (!s.is_null(13)) m.sent_at = s.i64(13);
        out.push_back(std::move(m));
    }
    return out;
}

constexpr const char* kSelectPlayer =
    "SELECT user_id, email, first_name, last_name, photo_url, phone_number, created_at, "
    "last_login_at, tutorial_played, coins, dollars, tickets, scratch_count, lottery_count, "
    "special_tickets, two_day_time, tickets_period_start, line1, line2, line3, lines_draw "
    "FROM players WHERE user_id = ?1";

constexpr const char* kSelectSession =
    "SELECT id, token_hash, user_id, device_id, created_at, expires_at, last_used_at, "
    "revoked_at FROM sessions";

StoredSession read_session(Stmt& s) {
    StoredSession out;
    out.id = s.i64(0);
    out.token_hash = s.text(1);
    out.user_id = s.text(2);
    out.device_id = s.text(3);
    out.created_at = s.i64(4);
    out.expires_at = s.i64(5);
    out.last_used_at = s.i64(6);
    if (!s.is_null(7)) out.revoked_at = s.i64(7);
    return out;
}

Player read_player(Stmt& s) {
    Player p;
    p.user_id = s.text(0);
    p.email = s.text(1);
    p.first_name = s.text(2);
    p.last_name = s.text(3);
    p.photo_url = s.text(4);
    p.phone_number = s.text(5);
    p.created_at = s.i64(6);
    p.last_login_at = s.i64(7);
    p.tutorial_played = s.i64(8) != 0;
    if (!s.is_null(9) && !s.is_null(10)) {
        p.balances = Balances{static_cast<std::int32_t>(s.i64(9)), s.f64(10)};
    }
    if (!s.is_null(11)) p.tickets = static_cast<std::int32_t>(s.i64(11));
    p.scratch_count = s.i64(12);
    p.lottery_count = s.i64(13);
    p.special_tickets = s.text(14);
    p.two_day_time = s.text(15);
    p.tickets_period_start = s.i64(16);
    if (!s.is_null(17) && !s.is_null(20)) {
        p.lines = StoredLines{{s.text(17), s.text(18), s.text(19)}, s.i64(20)};
    }
    return p;
}

constexpr const char* kSelectLedger =
    "SELECT id, user_id, at, action, old_coins, old_dollars, old_tickets, new_coins, "
    "new_dollars, new_tickets, cause FROM ledger WHERE user_id = ?1";

LedgerEntry read_ledger(Stmt& s) {
    LedgerEntry e;
    e.id = s.i64(0);
    e.user_id = s.text(1);
    e.at = s.i64(2);
    e.action = s.text(3);
    if (!s.is_null(4) && !s.is_null(5)) {
        e.old_balances = Balances{static_cast<std::int32_t>(s.i64(4)), s.f64(5)};
    }
    if (!s.is_null(6)) e.old_tickets = static_cast<std::int32_t>(s.i64(6));
    e.new_balances = Balances{static_cast<std::int32_t>(s.i64(7)), s.f64(8)};
    if (!s.is_null(9)) e.new_tickets = static_cast<std::int32_t>(s.i64(9));
    e.cause = s.text(10);
    return e;
}

constexpr const char* kSelectPlays =
    "SELECT id, user_id, play_key, ticket, row_index, prize, dollars, unlocked, unlock_price, at, "
    "coins, balance_dollars, tickets FROM scratch_plays";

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
    Stmt ins = c.prepare(
        "INSERT INTO ledger (user_id, at, action, old_coins, old_dollars, old_tickets, "
        "new_coins, new_dollars, new_tickets, cause) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    ins.bind(1, user_id).bind(2, now).bind(3, action);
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

std::optional<DailyClaim> last_claim(Connection& c, const std::string& user_id) {
    Stmt s = c.prepare(
        std::string(kSelectClaims).append(" WHERE user_id = ?1 ORDER BY id DESC LIMIT 1"));
    s.bind(1, user_id);
    if (!s.step()) return std::nullopt;
    return read_claim(s);
}

Draw read_draw(Stmt& s) {
    Draw d;
    d.draw_id = s.i64(0);
    for (int i = 0; i < 6; ++i)
        d.numbers[static_cast<std::size_t>(i)] = static_cast<int>(s.i64(1 + i));
    d.drawn_at = s.i64(7);
    return d;
}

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

class SqliteStorage final : public Storage {
  public:
    SqliteStorage(std::string path, StorageAccess access)
        : path_(std::move(path)), conn_(path_, false) {
        // Before anything reads or changes the file. An in-memory or temporary database (no
        // file name) is this connection's own: nothing to share, nothing to lock.
        if (access == StorageAccess::owner) {
            const char* file = sqlite3_db_filename(conn_.raw(), "main");
            if (file && *file) lock_ = std::make_unique<OwnerLock>(file);
        }
        conn_.exec("PRAGMA journal_mode=WAL");
        // FULL in WAL mode fsyncs the log on every commit: an answered write is on disk.
        conn_.exec("PRAGMA synchronous=FULL");
        conn_.exec("PRAGMA foreign_keys=ON");
        sqlite::migrate(conn_);
        if (access == StorageAccess::owner) {
            cache_ = std::make_unique<PlayerCache>();
        } else {
            sqlite::refuse_player_changes(conn_);
        }
        writer_ = std::make_unique<Writer>(conn_, cache_.get());
    }

    bool login(const LoginData& d, std::int64_t now) override {
        return write<bool>([&](Connection& c) {
            bool existed = exists(c, d.user_id);
            if (existed) {
                c.prepare(
                     "UPDATE players SET photo_url = ?2, last_login_at = ?3 WHERE user_id = ?1")
                    .bind(1, d.user_id)
                    .bind(2, d.photo_url)
                    .bind(3, now)
                    .run();
            } else {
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

    IdentityLink link_identity(const std::string& issuer, const std::string& subject,
                               const std::string& user_id, std::int64_t now) override {
        return write<IdentityLink>([&](Connection& c) {
            Stmt s = c.prepare("SELECT user_id FROM identities WHERE issuer = ?1 AND subject = ?2");
            s.bind(1, issuer).bind(2, subject);
            if (s.step()) {
                return s.text(0) == user_id ? IdentityLink::already_linked
                                            : IdentityLink::other_player;
            }
            Stmt taken = c.prepare("SELECT 1 FROM identities WHERE user_id = ?1");
            taken.bind(1, user_id);
            if (taken.step()) return IdentityLink::other_player;
            c.prepare(
                 "INSERT INTO identities (issuer, subject, user_id, linked_at) "
                 "VALUES (?1, ?2, ?3, ?4)")
                .bind(1, issuer)
                .bind(2, subject)
                .bind(3, user_id)
                .bind(4, now)
                .run();
            return IdentityLink::linked_now;
        });
    }

    bool has_identity(const std::string& user_id) override {
        return read<bool>([&](Connection& c) {
            Stmt s = c.prepare("SELECT 1 FROM identities WHERE user_id = ?1");
            s.bind(1, user_id);
            return s.step();
        });
    }

    bool use_sign_in_nonce(const std::string& key, std::int64_t expires_at,
                           std::int64_t now) override {
        return write<bool>([&](Connection& c) {
            c.prepare("DELETE FROM sign_in_nonces WHERE expires_at < ?1").bind(1, now).run();
            Stmt s = c.prepare("SELECT 1 FROM sign_in_nonces WHERE nonce_key = ?1");
            s.bind(1, key);
            if (s.step()) return false;
            c.prepare("INSERT INTO sign_in_nonces (nonce_key, expires_at) VALUES (?1, ?2)")
                .bind(1, key)
                .bind(2, expires_at)
                .run();
            return true;
        });
    }

    bool takes_submitted_writes() const override { return true; }
    void submit_write(std::function<void()> work,
                      std::function<void(std::exception_ptr)> done) override {
        writer_->submit(std::move(work), std::move(done));
    }

    void prepare_readers(int count) override {
        std::vector<std::unique_ptr<Connection>> opened;
        for (int i = 0; i < count; ++i) {
            auto conn = std::make_unique<Connection>(path_, true);
            conn->prepare(kSelectPlayer);  // the statement of nearly every read
            opened.push_back(std::move(conn));
        }
        std::lock_guard lock(readers_mutex_);
        for (auto& conn : opened) readers_.push_back(std::move(conn));
    }

    std::optional<Player> get_player(const std::string& user_id) override {
        std::shared_ptr<const Player> p = find_player(user_id);
        if (!p) return std::nullopt;
        return *p;
    }

    std::shared_ptr<const Player> find_player(const std::string& user_id) override {
        // Inside a write the row may hold that transaction's changes: never kept in memory.
        if (!cache_ || writer_->on_thread()) return load_player(user_id);
        std::uint64_t generation = 0;
        if (auto hit = cache_->find(user_id, generation)) {
            metrics().player_cache(true);
            return hit;
        }
        metrics().player_cache(false);
        // The generation was taken before this read's transaction starts: a commit after that
        // start, whose rows this read may not see, has moved it on by the time it is stored.
        std::shared_ptr<const Player> p = load_player(user_id);
        if (p) cache_->store(user_id, p, generation);
        return p;
    }

    bool update_profile(const std::string& user_id, const ProfileData& p) override {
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

    bool set_tutorial_played(const std::string& user_id) override {
        return update("UPDATE players SET tutorial_played = 1 WHERE user_id = ?1",
                      [&](Stmt& s) { s.bind(1, user_id); });
    }

    bool apply_wallet_change(const std::string& user_id, const WalletChange& ch,
                             std::int64_t now) override {
        return apply_checked_wallet_change(user_id, ch, nullptr, now) == WalletResult::applied;
    }

    WalletResult apply_checked_wallet_change(const std::string& user_id, const WalletChange& ch,
                                             const WalletCheck& allow, std::int64_t now) override {
        return write<WalletResult>([&](Connection& c) {
            std::optional<Balances> old_balances;
            std::optional<std::int32_t> old_tickets;
            {
                Stmt s =
                    c.prepare("SELECT coins, dollars, tickets FROM players WHERE user_id = ?1");
                s.bind(1, user_id);
                if (!s.step()) return WalletResult::unknown_player;
                read_wallet(s, 0, old_balances, old_tickets);
            }
            if (allow && !allow(old_balances, old_tickets)) return WalletResult::refused;
            std::optional<std::int32_t> new_tickets = ch.tickets ? ch.tickets : old_tickets;
            c.prepare(
                 "UPDATE players SET coins = ?2, dollars = ?3, tickets = ?4 WHERE user_id = ?1")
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

    bool increment_counter(const std::string& user_id, Counter counter) override {
        if (counter == Counter::scratch) {
            return update("UPDATE players SET scratch_count = scratch_count + 1 WHERE user_id = ?1",
                          [&](Stmt& s) { s.bind(1, user_id); });
        }
        return update("UPDATE players SET lottery_count = lottery_count + 1 WHERE user_id = ?1",
                      [&](Stmt& s) { s.bind(1, user_id); });
    }

    SpecialTicketResult add_special_ticket(const std::string& user_id, const std::string& name,
                                           int max_entries) override {
        return write<SpecialTicketResult>([&](Connection& c) {
            std::string list;
            {
                Stmt s = c.prepare("SELECT special_tickets FROM players WHERE user_id = ?1");
                s.bind(1, user_id);
                if (!s.step()) return SpecialTicketResult::unknown_player;
                list = s.text(0);
            }
            if (special_list_has(list, name)) return SpecialTicketResult::listed;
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

    bool set_two_day_time(const std::string& user_id, const std::string& value) override {
        return update("UPDATE players SET two_day_time = ?2 WHERE user_id = ?1",
                      [&](Stmt& s) { s.bind(1, user_id).bind(2, value); });
    }

    bool restart_tickets_period(const std::string& user_id, std::int64_t now) override {
        return update("UPDATE players SET tickets_period_start = ?2 WHERE user_id = ?1",
                      [&](Stmt& s) { s.bind(1, user_id).bind(2, now); });
    }

    bool set_lines(const std::string& user_id, const StoredLines& l) override {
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

    bool delete_lines(const std::string& user_id) override {
        return update(
            "UPDATE players SET line1 = NULL, line2 = NULL, line3 = NULL, lines_draw = NULL "
            "WHERE user_id = ?1",
            [&](Stmt& s) { s.bind(1, user_id); });
    }

    Draw get_or_create_draw(const Draw& p) override {
        if (auto existing = get_draw(p.draw_id)) return *existing;
        return write<Draw>([&](Connection& c) {
            Stmt ins = c.prepare(
                "INSERT INTO draws (draw_id, n1, n2, n3, n4, n5, lucky, drawn_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (draw_id) DO NOTHING");
            ins.bind(1, p.draw_id);
            for (int i = 0; i < 6; ++i)
                ins.bind(2 + i, std::int64_t{p.numbers[static_cast<std::size_t>(i)]});
            ins.bind(8, p.drawn_at).run();
            Stmt s = c.prepare(kSelectDraw);
            s.bind(1, p.draw_id);
            if (!s.step()) fail(nullptr, "draw vanished");
            return read_draw(s);
        });
    }

    std::optional<Draw> get_draw(std::int64_t draw_id) override {
        return read<std::optional<Draw>>([&](Connection& c) -> std::optional<Draw> {
            Stmt s = c.prepare(kSelectDraw);
            s.bind(1, draw_id);
            if (!s.step()) return std::nullopt;
            return read_draw(s);
        });
    }

    DrawSeed get_or_create_seed(const DrawSeed& p) override {
        if (auto existing = get_seed(p.draw_id)) return *existing;
        return write<DrawSeed>([&](Connection& c) {
            Stmt ins = c.prepare(
                "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (draw_id) DO NOTHING");
            ins.bind(1, p.draw_id).bind(2, p.seed).bind(3, p.fixed_at).run();
            Stmt s = c.prepare(kSelectSeed);
            s.bind(1, p.draw_id);
            if (!s.step()) fail(nullptr, "seed vanished");
            return DrawSeed{s.i64(0), s.text(1), s.i64(2)};
        });
    }

    std::optional<DrawSeed> get_seed(std::int64_t draw_id) override {
        return read<std::optional<DrawSeed>>([&](Connection& c) -> std::optional<DrawSeed> {
            Stmt s = c.prepare(kSelectSeed);
            s.bind(1, draw_id);
            if (!s.step()) return std::nullopt;
            return DrawSeed{s.i64(0), s.text(1), s.i64(2)};
        });
    }

    void reveal_seed(const DrawSeed& p) override {
        write<int>([&](Connection& c) {
            Stmt ins = c.prepare(
                "INSERT INTO draw_seeds (draw_id, seed, fixed_at) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (draw_id) DO UPDATE SET seed = excluded.seed, "
                "fixed_at = excluded.fixed_at");
            ins.bind(1, p.draw_id).bind(2, p.seed).bind(3, p.fixed_at).run();
            return 0;
        });
    }

    DrawAnchor publish_anchor(const DrawAnchor& p) override {
        return write<DrawAnchor>([&](Connection& c) {
            Stmt ins = c.prepare(
                "INSERT INTO draw_anchors (chain, first_draw, length, anchor, published_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (chain) DO NOTHING");
            ins.bind(1, p.chain)
                .bind(2, p.first_draw)
                .bind(3, p.length)
                .bind(4, p.anchor)
                .bind(5, p.published_at)
                .run();
            Stmt s = c.prepare(
                "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors "
                "WHERE chain = ?1");
            s.bind(1, p.chain);
            if (!s.step()) fail(nullptr, "anchor vanished");
            return DrawAnchor{s.i64(0), s.i64(1), s.i64(2), s.text(3), s.i64(4)};
        });
    }

    std::vector<DrawAnchor> anchors() override {
        return read<std::vector<DrawAnchor>>([&](Connection& c) {
            std::vector<DrawAnchor> out;
            Stmt s = c.prepare(
                "SELECT chain, first_draw, length, anchor, published_at FROM draw_anchors "
                "ORDER BY chain");
            while (s.step()) out.push_back({s.i64(0), s.i64(1), s.i64(2), s.text(3), s.i64(4)});
            return out;
        });
    }

    std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> recent_draws(
        int limit) override {
        std::vector<std::int64_t> ids = read<std::vector<std::int64_t>>([&](Connection& c) {
            std::vector<std::int64_t> out;
            Stmt s = c.prepare(
                "SELECT id FROM (SELECT draw_id AS id FROM draws UNION "
                "SELECT draw_id FROM draw_seeds) ORDER BY id DESC LIMIT ?1");
            s.bind(1, std::int64_t{limit});
            while (s.step()) out.push_back(s.i64(0));
            return out;
        });
        std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> out;
        for (std::int64_t id : ids) out.emplace_back(get_draw(id), get_seed(id));
        return out;
    }

    RedeemResult redeem(const std::string& user_id, const std::string& action,
                        const RedeemCheck& check, const Winner& w, const Redemption& r,
                        std::int64_t now, int keep_winners, std::string& refusal) override {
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
                Stmt s = c.prepare(std::string(kSelectLedger).append(" ORDER BY id DESC LIMIT 1"));
                s.bind(1, user_id);
                if (s.step()) view.last = read_ledger(s);
            }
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
            insert_ledger(c, user_id, now, action, view.balances, view.tickets, d.balances,
                          view.tickets);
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
            const std::int64_t redemption_id = sqlite3_last_insert_rowid(c.raw());
            // Due at once (in Unix ms, as the outbox counts).
            for (const OutboxMail& m : r.mails) {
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

    PlayResult play_scratch(const std::string& user_id, const std::string& play_key,
                            const PlayCheck& check, std::int64_t now, ScratchPlay& play,
                            std::string& refusal) override {
        return write<PlayResult>([&](Connection& c) {
            {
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
            PlayDecision d = check(view);
            if (!d.refusal.empty()) {
                refusal = d.refusal;
                return PlayResult::refused;
            }
            play = d.play;
            play.user_id = user_id;
            play.play_key = play_key;
            play.at = now;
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
            play.id = sqlite3_last_insert_rowid(c.raw());
            c.prepare(
                 "UPDATE players SET coins = ?2, dollars = ?3, tickets = ?4, "
                 "special_tickets = special_tickets || ?5 WHERE user_id = ?1")
                .bind(1, user_id)
                .bind(2, std::int64_t{play.balances.coins})
                .bind(3, play.balances.dollars)
                .bind(4, std::int64_t{play.tickets})
                .bind(5, play.unlocked.empty() ? std::string() : play.unlocked + ";")
                .run();
            insert_ledger(c, user_id, now, "play_scratch_ticket", view.balances, view.tickets,
                          play.balances, play.tickets, play_cause(play));
            return PlayResult::played;
        });
    }

    std::vector<ScratchPlay> scratch_plays(const std::string& user_id) override {
        return read<std::vector<ScratchPlay>>([&](Connection& c) {
            Stmt s = c.prepare(std::string(kSelectPlays).append(" WHERE user_id = ?1 ORDER BY id"));
            s.bind(1, user_id);
            std::vector<ScratchPlay> out;
            while (s.step()) out.push_back(read_play(s));
            return out;
        });
    }

    std::vector<std::string> player_ids() override {
        return read<std::vector<std::string>>([&](Connection& c) {
            Stmt s = c.prepare("SELECT user_id FROM players ORDER BY user_id");
            std::vector<std::string> out;
            while (s.step()) out.push_back(s.text(0));
            return out;
        });
    }

    ClaimResult claim_daily_reward(const std::string& user_id, const std::string& claim_key,
                                   const ClaimCheck& check, std::int64_t now, DailyClaim& claim,
                                   std::string& refusal) override {
        return write<ClaimResult>([&](Connection& c) {
            {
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
                if (!s.is_null(0) && !s.is_null(1)) {
                    view.balances = Balances{static_cast<std::int32_t>(s.i64(0)), s.f64(1)};
                }
            }
            view.last = last_claim(c, user_id);
            ClaimDecision d = check(view);
            if (!d.refusal.empty()) {
                refusal = d.refusal;
                return ClaimResult::refused;
            }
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
            claim.id = sqlite3_last_insert_rowid(c.raw());
            c.prepare("UPDATE players SET coins = ?2, dollars = ?3 WHERE user_id = ?1")
                .bind(1, user_id)
                .bind(2, std::int64_t{claim.balances.coins})
                .bind(3, claim.balances.dollars)
                .run();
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

    std::optional<DailyClaim> last_daily_claim(const std::string& user_id) override {
        return read<std::optional<DailyClaim>>(
            [&](Connection& c) { return last_claim(c, user_id); });
    }

    std::vector<DailyClaim> daily_claims(const std::string& user_id) override {
        return read<std::vector<DailyClaim>>([&](Connection& c) {
            Stmt s =
                c.prepare(std::string(kSelectClaims).append(" WHERE user_id = ?1 ORDER BY id"));
            s.bind(1, user_id);
            std::vector<DailyClaim> out;
            while (s.step()) out.push_back(read_claim(s));
            return out;
        });
    }

    std::vector<Winner> list_winners(int limit) override {
        return read<std::vector<Winner>>([&](Connection& c) {
            Stmt s = c.prepare(
                "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, "
                "profile_url, at FROM winners WHERE hidden = 0 ORDER BY id DESC LIMIT ?1");
            s.bind(1, std::int64_t{limit});
            std::vector<Winner> out;
            while (s.step()) {
                out.push_back(Winner{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4),
                                     s.text(5), s.text(6), s.i64(7)});
            }
            return out;
        });
    }

    std::vector<Winner> all_winners(int limit) override {
        return read<std::vector<Winner>>([&](Connection& c) {
            Stmt s = c.prepare(
                "SELECT user_id, first_name, last_name, prize_name, prize_value, cash_amount, "
                "'', at, id, hidden FROM winners ORDER BY id DESC LIMIT ?1");
            s.bind(1, std::int64_t{limit});
            std::vector<Winner> out;
            while (s.step()) {
                out.push_back(Winner{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4),
                                     s.text(5), s.text(6), s.i64(7), s.i64(8), s.i64(9) != 0});
            }
            return out;
        });
    }

    bool set_winner_hidden(std::int64_t id, bool hidden) override {
        return update("UPDATE winners SET hidden = ?2 WHERE id = ?1",
                      [&](Stmt& s) { s.bind(1, id).bind(2, std::int64_t{hidden ? 1 : 0}); });
    }

    bool add_operator(const OperatorAccount& a) override {
        return update(
            "INSERT INTO operators (name, password_hash, created_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (name) DO NOTHING",
            [&](Stmt& s) { s.bind(1, a.name).bind(2, a.password_hash).bind(3, a.created_at); });
    }

    std::optional<OperatorAccount> find_operator(const std::string& name) override {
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

    void set_operator_login_state(const std::string& name, int failed_logins,
                                  std::int64_t locked_until) override {
        update("UPDATE operators SET failed_logins = ?2, locked_until = ?3 WHERE name = ?1",
               [&](Stmt& s) {
                   s.bind(1, name).bind(2, std::int64_t{failed_logins}).bind(3, locked_until);
               });
    }

    void add_audit(const AuditEntry& e) override {
        update(
            "INSERT INTO console_audit (at, operator, action, target, detail) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            [&](Stmt& s) {
                s.bind(1, e.at).bind(2, e.operator_name).bind(3, e.action).bind(4, e.target);
                s.bind(5, e.detail);
            });
    }

    std::vector<AuditEntry> audit_log(int limit) override {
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

    std::vector<LedgerEntry> ledger(const std::string& user_id) override {
        return read<std::vector<LedgerEntry>>([&](Connection& c) {
            Stmt s = c.prepare(std::string(kSelectLedger).append(" ORDER BY id"));
            s.bind(1, user_id);
            std::vector<LedgerEntry> out;
            while (s.step()) out.push_back(read_ledger(s));
            return out;
        });
    }

    std::optional<PlayerLedger> player_with_ledger(const std::string& user_id) override {
        return read<std::optional<PlayerLedger>>([&](Connection& c) {
            // Both statements inside one read transaction see the same commit (a savepoint
            // opens one, and nests inside the writer's own when a submitted job reads).
            c.exec("SAVEPOINT snapshot");
            try {
                std::optional<PlayerLedger> out;
                {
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
                try {
                    c.exec("ROLLBACK TO snapshot");
                    c.exec("RELEASE snapshot");
                } catch (const StorageError&) {
                }
                throw;
            }
        });
    }

    std::vector<Redemption> redemptions(bool open_only) override {
        return read<std::vector<Redemption>>([&](Connection& c) {
            Stmt s = c.prepare(
                "SELECT id, user_id, at, kind, prize_name, amount, currency, email, ledger_id, "
                "paid_at FROM redemptions WHERE ?1 = 0 OR paid_at IS NULL ORDER BY id");
            s.bind(1, std::int64_t{open_only ? 1 : 0});
            std::vector<Redemption> out;
            while (s.step()) {
                Redemption r{s.i64(0), s.text(1), s.i64(2),  s.text(3), s.text(4),
                             s.f64(5), s.text(6), s.text(7), s.i64(8),  {}};
                if (!s.is_null(9)) r.paid_at = s.i64(9);
                out.push_back(std::move(r));
            }
            return out;
        });
    }

    bool mark_redemption_paid(std::int64_t id, std::int64_t now) override {
        return update("UPDATE redemptions SET paid_at = ?2 WHERE id = ?1 AND paid_at IS NULL",
                      [&](Stmt& s) { s.bind(1, id).bind(2, now); });
    }

    std::vector<OutboxMail> due_mail(std::int64_t now, int limit) override {
        return read<std::vector<OutboxMail>>([&](Connection& c) {
            // Due, and every earlier e-mail of its redemption sent.
            Stmt s = c.prepare(std::string("SELECT ") + kOutboxColumns +
                               " FROM mail_outbox m WHERE state = 'queued' AND "
                               "next_attempt_at <= ?1 AND NOT EXISTS (SELECT 1 FROM mail_outbox p "
                               "WHERE p.redemption_id = m.redemption_id AND p.seq < m.seq AND "
                               "p.state <> 'sent') ORDER BY next_attempt_at, id LIMIT ?2");
            s.bind(1, now).bind(2, std::int64_t{limit});
            return read_outbox(s);
        });
    }

    bool claim_mail(std::int64_t id, std::int64_t seen_next_attempt_at,
                    std::int64_t lease_until) override {
        return update(
            "UPDATE mail_outbox SET next_attempt_at = ?3 WHERE id = ?1 AND state = 'queued' AND "
            "next_attempt_at = ?2",
            [&](Stmt& s) { s.bind(1, id).bind(2, seen_next_attempt_at).bind(3, lease_until); });
    }

    void record_mail_attempt(const MailAttempt& a, MailState state,
                             std::int64_t next_attempt_at) override {
        write<bool>([&](Connection& c) {
            c.prepare(
                 "INSERT INTO mail_attempts (mail_id, at, sent, error) VALUES (?1, ?2, ?3, ?4)")
                .bind(1, a.mail_id)
                .bind(2, a.at)
                .bind(3, std::int64_t{a.sent ? 1 : 0})
                .bind(4, a.error)
                .run();
            c.prepare(
                 "UPDATE mail_outbox SET state = ?2, attempts = attempts + 1, "
                 "next_attempt_at = ?3, last_error = CASE WHEN ?4 = '' THEN last_error ELSE ?4 "
                 "END, sent_at = CASE WHEN ?2 = 'sent' THEN ?5 ELSE sent_at END "
                 "WHERE id = ?1 AND state <> 'sent'")
                .bind(1, a.mail_id)
                .bind(2, std::string(mail_state_text(state)))
                .bind(3, next_attempt_at)
                .bind(4, a.error)
                .bind(5, a.at)
                .run();
            return true;
        });
    }

    std::vector<OutboxMail> outbox_of(std::int64_t redemption_id) override {
        return read<std::vector<OutboxMail>>([&](Connection& c) {
            Stmt s = c.prepare(std::string("SELECT ") + kOutboxColumns +
                               " FROM mail_outbox WHERE redemption_id = ?1 ORDER BY seq");
            s.bind(1, redemption_id);
            return read_outbox(s);
        });
    }

    std::vector<MailAttempt> mail_attempts(std::int64_t mail_id) override {
        return read<std::vector<MailAttempt>>([&](Connection& c) {
            Stmt s = c.prepare(
                "SELECT mail_id, at, sent, error FROM mail_attempts WHERE mail_id = ?1 ORDER BY "
                "id");
            s.bind(1, mail_id);
            std::vector<MailAttempt> out;
            while (s.step())
                out.push_back(MailAttempt{s.i64(0), s.i64(1), s.i64(2) != 0, s.text(3)});
            return out;
        });
    }

    int resend_mail(std::int64_t redemption_id, std::int64_t now) override {
        return write<int>([&](Connection& c) {
            c.prepare(
                 "UPDATE mail_outbox SET state = 'queued', next_attempt_at = ?2 "
                 "WHERE redemption_id = ?1 AND state = 'failed'")
                .bind(1, redemption_id)
                .bind(2, now)
                .run();
            return c.changes();
        });
    }

    LedgerStats ledger_stats() override {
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

    std::vector<std::pair<std::string, std::int64_t>> redemption_states() override {
        return read<std::vector<std::pair<std::string, std::int64_t>>>([&](Connection& c) {
            std::vector<std::pair<std::string, std::int64_t>> out;
            Stmt s = c.prepare(
                "SELECT CASE WHEN paid_at IS NULL THEN 'open' ELSE 'paid' END AS state, "
                "count(*) FROM redemptions GROUP BY state ORDER BY state");
            while (s.step()) out.emplace_back(s.text(0), s.i64(1));
            return out;
        });
    }

    std::int64_t archive_ledger(
        std::int64_t before,
        const std::function<void(const std::vector<LedgerEntry>&)>& sink) override {
        std::int64_t moved = 0;
        // Batches of their own transactions, so the server's writes are never held up long.
        while (true) {
            std::int64_t n = write<std::int64_t>([&](Connection& c) {
                std::vector<LedgerEntry> batch;
                {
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
                sink(batch);
                for (const LedgerEntry& e : batch) {
                    c.prepare("DELETE FROM ledger WHERE id = ?1").bind(1, e.id).run();
                }
                return static_cast<std::int64_t>(batch.size());
            });
            if (n == 0) return moved;
            moved += n;
        }
    }

    // ------------------------------------------------------------------------ sessions

    void put_challenge(const SessionChallenge& ch, std::int64_t now) override {
        write<int>([&](Connection& c) {
            c.prepare("DELETE FROM session_challenges WHERE expires_at <= ?1").bind(1, now).run();
            c.prepare(
                 "INSERT INTO session_challenges (user_id, device_id, challenge, expires_at) "
                 "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (user_id, device_id) DO UPDATE SET "
                 "challenge = excluded.challenge, expires_at = excluded.expires_at")
                .bind(1, ch.user_id)
                .bind(2, ch.device_id)
                .bind(3, ch.challenge)
                .bind(4, ch.expires_at)
                .run();
            return 0;
        });
    }

    bool take_challenge(const SessionChallenge& ch, std::int64_t now) override {
        return write<bool>([&](Connection& c) {
            std::optional<std::int64_t> expires;
            {
                Stmt s = c.prepare(
                    "DELETE FROM session_challenges WHERE user_id = ?1 AND device_id = ?2 AND "
                    "challenge = ?3 RETURNING expires_at");
                s.bind(1, ch.user_id).bind(2, ch.device_id).bind(3, ch.challenge);
                if (s.step()) expires = s.i64(0);
            }
            return expires && *expires > now;
        });
    }

    std::optional<std::string> device_key(const std::string& user_id) override {
        return read<std::optional<std::string>>([&](Connection& c) -> std::optional<std::string> {
            Stmt s = c.prepare("SELECT public_key FROM device_keys WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) return std::nullopt;
            return s.text(0);
        });
    }

    std::string register_device_key(const std::string& user_id, const std::string& key,
                                    std::int64_t now) override {
        return write<std::string>([&](Connection& c) {
            c.prepare(
                 "INSERT INTO device_keys (user_id, public_key, registered_at) VALUES (?1, ?2, "
                 "?3) ON CONFLICT (user_id) DO NOTHING")
                .bind(1, user_id)
                .bind(2, key)
                .bind(3, now)
                .run();
            Stmt s = c.prepare("SELECT public_key FROM device_keys WHERE user_id = ?1");
            s.bind(1, user_id);
            if (!s.step()) fail(nullptr, "device key vanished");
            return s.text(0);
        });
    }

    StoredSession open_session(const StoredSession& in) override {
        return write<StoredSession>([&](Connection& c) {
            c.prepare("DELETE FROM sessions WHERE user_id = ?1 AND expires_at <= ?2")
                .bind(1, in.user_id)
                .bind(2, in.created_at)
                .run();
            c.prepare(
                 "UPDATE sessions SET revoked_at = ?3 WHERE user_id = ?1 AND device_id = ?2 AND "
                 "revoked_at IS NULL")
                .bind(1, in.user_id)
                .bind(2, in.device_id)
                .bind(3, in.created_at)
                .run();
            StoredSession out = in;
            Stmt s = c.prepare(
                "INSERT INTO sessions (token_hash, user_id, device_id, created_at, expires_at, "
                "last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?4) RETURNING id");
            s.bind(1, in.token_hash)
                .bind(2, in.user_id)
                .bind(3, in.device_id)
                .bind(4, in.created_at)
                .bind(5, in.expires_at);
            if (!s.step()) fail(nullptr, "session not stored");
            out.id = s.i64(0);
            out.last_used_at = in.created_at;
            out.revoked_at.reset();
            return out;
        });
    }

    std::optional<StoredSession> find_session(const std::string& token_hash) override {
        return read<std::optional<StoredSession>>(
            [&](Connection& c) -> std::optional<StoredSession> {
                Stmt s = c.prepare(std::string(kSelectSession).append(" WHERE token_hash = ?1"));
                s.bind(1, token_hash);
                if (!s.step()) return std::nullopt;
                return read_session(s);
            });
    }

    void touch_session(std::int64_t id, std::int64_t now) override {
        write<int>([&](Connection& c) {
            c.prepare("UPDATE sessions SET last_used_at = max(last_used_at, ?2) WHERE id = ?1")
                .bind(1, id)
                .bind(2, now)
                .run();
            return 0;
        });
    }

    bool revoke_session(const std::string& user_id, std::int64_t id, std::int64_t now) override {
        return write<bool>([&](Connection& c) {
            c.prepare(
                 "UPDATE sessions SET revoked_at = ?3 WHERE user_id = ?1 AND id = ?2 AND "
                 "revoked_at IS NULL")
                .bind(1, user_id)
                .bind(2, id)
                .bind(3, now)
                .run();
            return c.changes() > 0;
        });
    }

    std::int64_t revoke_sessions(const std::string& user_id, std::int64_t now) override {
        return write<std::int64_t>([&](Connection& c) {
            c.prepare(
                 "UPDATE sessions SET revoked_at = ?2 WHERE user_id = ?1 AND revoked_at IS NULL")
                .bind(1, user_id)
                .bind(2, now)
                .run();
            return static_cast<std::int64_t>(c.changes());
        });
    }

    std::vector<StoredSession> sessions(const std::string& user_id) override {
        return read<std::vector<StoredSession>>([&](Connection& c) {
            Stmt s =
                c.prepare(std::string(kSelectSession).append(" WHERE user_id = ?1 ORDER BY id"));
            s.bind(1, user_id);
            std::vector<StoredSession> out;
            while (s.step()) out.push_back(read_session(s));
            return out;
        });
    }

  private:
    std::shared_ptr<const Player> load_player(const std::string& user_id) {
        return read<std::shared_ptr<const Player>>(
            [&](Connection& c) -> std::shared_ptr<const Player> {
                Stmt s = c.prepare(kSelectPlayer);
                s.bind(1, user_id);
                if (!s.step()) return nullptr;
                return std::make_shared<const Player>(read_player(s));
            });
    }

    static constexpr const char* kSelectDraw =
        "SELECT draw_id, n1, n2, n3, n4, n5, lucky, drawn_at FROM draws WHERE draw_id = ?1";
    static constexpr const char* kSelectSeed =
        "SELECT draw_id, seed, fixed_at FROM draw_seeds WHERE draw_id = ?1";

    static bool exists(Connection& c, const std::string& user_id) {
        Stmt s = c.prepare("SELECT 1 FROM players WHERE user_id = ?1");
        s.bind(1, user_id);
        return s.step();
    }

    // Runs one UPDATE on the writer; false when it touched no row (unknown player).
    template <class Bind>
    bool update(const char* sql, Bind bind) {
        return write<bool>([&](Connection& c) {
            {
                Stmt s = c.prepare(sql);
                bind(s);
                s.run();
            }
            return c.changes() > 0;
        });
    }

    template <class R, class F>
    R write(F&& f) {
        return writer_->write<R>(std::forward<F>(f));
    }

    template <class R, class F>
    R read(F&& f) {
        // A submitted job reads through the writer, and so sees its own transaction's changes.
        if (writer_->on_thread()) return f(conn_);
        std::unique_ptr<Connection> conn;
        {
            std::lock_guard lock(readers_mutex_);
            if (!readers_.empty()) {
                conn = std::move(readers_.back());
                readers_.pop_back();
            }
        }
        if (!conn) conn = std::make_unique<Connection>(path_, true);
        R r = f(*conn);
        std::lock_guard lock(readers_mutex_);
        readers_.push_back(std::move(conn));
        return r;
    }

    std::string path_;
    std::unique_ptr<OwnerLock> lock_;  // taken once the file is open, held until it is closed
    Connection conn_;                  // the writer's, used on its thread only
    std::mutex readers_mutex_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::unique_ptr<PlayerCache> cache_;  // owner only
    std::unique_ptr<Writer> writer_;      // last: its thread stops before the rest goes
};

}  // namespace

std::unique_ptr<Storage> open_sqlite_storage(const std::string& path, std::string& error,
                                             StorageAccess access) {
    // SQLite's allocation statistics (which nothing here reads) take one process-wide mutex on
    // every allocation and free, which every read on every thread would contend for. Only
    // possible before SQLite's first use; later it is refused and nothing changes.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    try {
        return std::make_unique<SqliteStorage>(path, access);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace zestory::server
