// The SQLite engine's storage, for the engine's own files: the methods over one writer
// (sqlite_writer.h: every change, group commit, checkpoints, the player rows in memory kept
// exact) and a pool of read-only connections for reads, which see the last commit; player rows
// are kept in memory for them (PlayerCache). The players, wallet, scratch plays, daily claims,
// lines, winners and redemptions are in sqlite_storage.cpp, the draws in sqlite_draws.cpp, sign-in
// and sessions in sqlite_sessions.cpp, the operators' reads and writes in sqlite_operators.cpp, the
// mail outbox in sqlite_outbox.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/storage/player_cache.h"
#include "server/storage/sqlite_owner_lock.h"
#include "server/storage/sqlite_statement.h"
#include "server/storage/sqlite_writer.h"
#include "server/storage/storage.h"

namespace zestory::server::sqlite {

// write() and read() hand a connection to a callable, and which connection it gets depends on the
// calling thread, so the callable has to work on the one passed to it and not on conn_. That lets
// the same method be called from an ordinary thread or from inside a submitted job: in a job, its
// reads and its changes both join that job's transaction.
class SqliteStorage final : public Storage {
  public:
    SqliteStorage(std::string path, StorageAccess access);
    bool login(const LoginData& d, std::int64_t now) override;
    IdentityLink link_identity(const std::string& issuer, const std::string& subject,
                               const std::string& user_id, std::int64_t now) override;
    bool has_identity(const std::string& user_id) override;
    bool use_sign_in_nonce(const std::string& key, std::int64_t expires_at,
                           std::int64_t now) override;
    bool takes_submitted_writes() const override { return true; }
    // Both `work` and `done` have to be quick: they run on the one writer thread, and every other
    // queued change waits behind them.
    void submit_write(std::function<void()> work,
                      std::function<void(std::exception_ptr)> done) override;
    // The count is a head start and no ceiling, since read() opens another connection whenever the
    // pool is empty.
    void prepare_readers(int count) override;
    std::optional<Player> get_player(const std::string& user_id) override;
    // A caller may hold on to the returned row, but it stays as it was at that read: a later
    // commit makes the cache drop the row and leaves the shared object alone.
    std::shared_ptr<const Player> find_player(const std::string& user_id) override;
    bool update_profile(const std::string& user_id, const ProfileData& p) override;
    bool set_tutorial_played(const std::string& user_id) override;
    bool apply_wallet_change(const std::string& user_id, const WalletChange& ch,
                             std::int64_t now) override;
    // `allow` runs inside the write transaction, so no other change can come between the wallet it
    // judges and the one stored. It must not wait for another thread that needs the writer, which
    // stands still meanwhile. The same goes for the checks of redeem, play_scratch and
    // claim_daily_reward.
    WalletResult apply_checked_wallet_change(const std::string& user_id, const WalletChange& ch,
                                             const WalletCheck& allow, std::int64_t now) override;
    bool increment_counter(const std::string& user_id, Counter counter) override;
    SpecialTicketResult add_special_ticket(const std::string& user_id, const std::string& name,
                                           int max_entries) override;
    bool set_two_day_time(const std::string& user_id, const std::string& value) override;
    bool restart_tickets_period(const std::string& user_id, std::int64_t now) override;
    bool set_lines(const std::string& user_id, const StoredLines& l) override;
    bool delete_lines(const std::string& user_id) override;
    Draw get_or_create_draw(const Draw& p) override;
    std::optional<Draw> get_draw(std::int64_t draw_id) override;
    DrawSeed get_or_create_seed(const DrawSeed& p) override;
    std::optional<DrawSeed> get_seed(std::int64_t draw_id) override;
    void reveal_seed(const DrawSeed& p) override;
    DrawAnchor publish_anchor(const DrawAnchor& p) override;
    std::vector<DrawAnchor> anchors() override;
    std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> recent_draws(
        int limit) override;
    RedeemResult redeem(const std::string& user_id, const std::string& action,
                        const RedeemCheck& check, const Winner& w, const Redemption& r,
                        std::int64_t now, int keep_winners, std::string& refusal) override;
    PlayResult play_scratch(const std::string& user_id, const std::string& play_key,
                            const PlayCheck& check, std::int64_t now, ScratchPlay& play,
                            std::string& refusal) override;
    std::vector<ScratchPlay> scratch_plays(const std::string& user_id) override;
    std::vector<std::string> player_ids() override;
    ClaimResult claim_daily_reward(const std::string& user_id, const std::string& claim_key,
                                   const ClaimCheck& check, std::int64_t now, DailyClaim& claim,
                                   std::string& refusal) override;
    std::optional<DailyClaim> last_daily_claim(const std::string& user_id) override;
    std::vector<DailyClaim> daily_claims(const std::string& user_id) override;
    std::vector<Winner> list_winners(int limit) override;
    std::vector<Winner> all_winners(int limit) override;
    bool set_winner_hidden(std::int64_t id, bool hidden) override;
    bool add_operator(const OperatorAccount& a) override;
    std::optional<OperatorAccount> find_operator(const std::string& name) override;
    void set_operator_login_state(const std::string& name, int failed_logins,
                                  std::int64_t locked_until) override;
    void add_audit(const AuditEntry& e) override;
    std::vector<AuditEntry> audit_log(int limit) override;
    std::vector<LedgerEntry> ledger(const std::string& user_id) override;
    std::optional<PlayerLedger> player_with_ledger(const std::string& user_id) override;
    std::vector<Redemption> redemptions(bool open_only) override;
    bool mark_redemption_paid(std::int64_t id, std::int64_t now) override;
    std::vector<OutboxMail> due_mail(std::int64_t now, int limit) override;
    bool claim_mail(std::int64_t id, std::int64_t seen_next_attempt_at,
                    std::int64_t lease_until) override;
    void record_mail_attempt(const MailAttempt& a, MailState state,
                             std::int64_t next_attempt_at) override;
    std::vector<OutboxMail> outbox_of(std::int64_t redemption_id) override;
    std::vector<MailAttempt> mail_attempts(std::int64_t mail_id) override;
    int resend_mail(std::int64_t redemption_id, std::int64_t now) override;
    LedgerStats ledger_stats() override;
    std::vector<std::pair<std::string, std::int64_t>> redemption_states() override;
    std::int64_t archive_ledger(
        std::int64_t before,
        const std::function<void(const std::vector<LedgerEntry>&)>& sink) override;
    // ------------------------------------------------------------------------ sessions
    void put_challenge(const SessionChallenge& ch, std::int64_t now) override;
    bool take_challenge(const SessionChallenge& ch, std::int64_t now) override;
    std::optional<std::string> device_key(const std::string& user_id) override;
    std::string register_device_key(const std::string& user_id, const std::string& key,
                                    std::int64_t now) override;
    StoredSession open_session(const StoredSession& in) override;
    std::optional<StoredSession> find_session(const std::string& token_hash) override;
    void touch_session(std::int64_t id, std::int64_t now) override;
    bool revoke_session(const std::string& user_id, std::int64_t id, std::int64_t now) override;
    std::int64_t revoke_sessions(const std::string& user_id, std::int64_t now) override;
    std::vector<StoredSession> sessions(const std::string& user_id) override;

  private:
    std::shared_ptr<const Player> load_player(const std::string& user_id);

    static constexpr const char* kSelectDraw =
        "SELECT draw_id, n1, n2, n3, n4, n5, lucky, drawn_at FROM draws WHERE draw_id = ?1";
    static constexpr const char* kSelectSeed =
        "SELECT draw_id, seed, fixed_at FROM draw_seeds WHERE draw_id = ?1";

    // Takes the caller's connection so that the test is part of the caller's transaction: on the
    // writer, the answer then holds until that transaction changes it itself.
    static bool exists(Connection& c, const std::string& user_id) {
        Stmt s = c.prepare("SELECT 1 FROM players WHERE user_id = ?1");
        s.bind(1, user_id);
        return s.step();
    }

    // Runs one UPDATE on the writer; false when it touched no row (unknown player).
    template <class Bind>
    bool update(const char* sql, Bind bind) {
        // Capturing `sql` and `bind` by reference works because write() does not return before the
        // job has run and been answered.
        return write<bool>([&](Connection& c) {
            {
                // The block ends the statement's life before the change count is read below.
                Stmt s = c.prepare(sql);
                bind(s);
                s.run();
            }
            // The count belongs to the connection and to its latest change, so no other statement
            // may run between the UPDATE and this line.
            return c.changes() > 0;
        });
    }

    // R cannot be void, because the writer keeps the result in an optional until the commit; a
    // change with nothing to report still has to return some value. Called from within a job, `f`
    // runs at once without a savepoint of its own, so a failure must be let through to the end of
    // the job: only the job's savepoint undoes what `f` had already changed.
    template <class R, class F>
    R write(F&& f) {
        return writer_->write<R>(std::forward<F>(f));
    }

    // Runs `f` on an idle pooled connection, or on a new one when none is idle, so reads wait
    // neither for each other nor for the writer's queue. Outside a job, statements in `f` may see
    // different commits unless `f` opens a read transaction around them. The result must own its
    // data, since another thread may use the connection as soon as it is back.
    template <class R, class F>
    R read(F&& f) {
        // A submitted job reads through the writer, and so sees its own transaction's changes.
        if (writer_->on_thread()) return f(conn_);
        std::unique_ptr<Connection> conn;
        {
            std::lock_guard lock(readers_mutex_);
            if (!readers_.empty()) {
                // Takes the connection returned last. Moving it out gives this call sole use of
                // it, so the mutex need not be held during the query.
                conn = std::move(readers_.back());
                readers_.pop_back();
            }
        }
        // Opened outside the lock, so a slow open does not hold up other reads. The pool thus
        // grows to the largest number of reads that overlapped: three at once on an empty pool
        // open three, and all three are kept afterwards.
        if (!conn) conn = std::make_unique<Connection>(path_, true);
        // If `f` throws, `conn` is destroyed here and never goes back, so a connection left in the
        // middle of something cannot reach the next read.
        R r = f(*conn);
        std::lock_guard lock(readers_mutex_);
        readers_.push_back(std::move(conn));
        return r;
    }

    std::string path_;
    // Declared before conn_ and so destroyed after it: the lock is let go only once the writer's
    // connection is closed.
    std::unique_ptr<OwnerLock> lock_;  // taken once the file is open, held until it is closed
    Connection conn_;                  // the writer's, used on its thread only
    std::mutex readers_mutex_;
    // Idle connections only; one in use belongs to the read() call that took it.
    std::vector<std::unique_ptr<Connection>> readers_;
    // The writer is built with a plain pointer to a cache and uses it up to its last batch, so the
    // cache has to outlive the writer.
    std::unique_ptr<PlayerCache> cache_;  // owner only
    std::unique_ptr<Writer> writer_;      // last: its thread stops before the rest goes
};

}  // namespace zestory::server::sqlite
