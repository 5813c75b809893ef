// PostgreSQL engine of the storage interface (libpq). Many server instances may share one
// database: every change is a single statement or one transaction, draws are created once through
// a unique key, and schema migrations take an advisory lock.
#pragma once

#include <memory>
#include <string>

#include "server/storage/storage.h"

namespace zestory::server {

// Declares the storage engine that keeps the game's state in a PostgreSQL database shared by many
// servers. An instance can only come from open(), which hands it over once the schema and the
// prepared statements are ready. The object's one field is the connection pool, so what must last
// between calls or be seen by other servers belongs in the database. Callers pass in the current
// time and, for conditional changes, a check function. PgPool is only forward-declared, which
// keeps its definition out of every file that includes this header.
class PgPool;

// Apart from open() and the constructor, the members override Storage, so a signature that drifts
// from the interface stops the build instead of silently adding an unrelated method.
class PostgresStorage final : public Storage {
  public:
    // Connects, creates or migrates the schema and prepares every statement. Returns null and sets
    // `error` on failure. `url` is a libpq URL; it may carry "pool_size=N" (our own parameter,
    // removed before libpq sees it) to set the number of pooled connections (shared among the
    // event loops once attached, in equal shares rounded up).
    // `statement_timeout_ms` > 0 is set on every connection.
    static std::unique_ptr<PostgresStorage> open(const std::string& url, std::string& error,
                                                 int statement_timeout_ms = 0);
    // Has to be defined where PgPool is a complete type, because destroying the unique_ptr deletes
    // the pool. A body written here would not compile against the forward declaration.
    ~PostgresStorage() override;

    bool runs_in_fibers() const override;
    // The rounding described at open() can push the total above pool_size: 10 connections over 4
    // loops give 3 each, so 12 in all. Allow for that when sizing the database's connection limit.
    void attach_event_loops(int count) override;
    void detach_event_loops() override;
    // The time comes in as an argument, here and in the other methods that take `now`, so one
    // request can use the same instant for several calls.
    bool login(const LoginData& data, std::int64_t now) override;
    IdentityLink link_identity(const std::string& issuer, const std::string& subject,
                               const std::string& user_id, std::int64_t now) override;
    bool has_identity(const std::string& user_id) override;
    bool use_sign_in_nonce(const std::string& key, std::int64_t expires_at,
                           std::int64_t now) override;
    std::optional<Player> get_player(const std::string& user_id) override;
    bool update_profile(const std::string& user_id, const ProfileData& profile) override;
    bool set_tutorial_played(const std::string& user_id) override;
    bool apply_wallet_change(const std::string& user_id, const WalletChange& change,
                             std::int64_t now) override;
    bool increment_counter(const std::string& user_id, Counter counter) override;
    SpecialTicketResult add_special_ticket(const std::string& user_id, const std::string& name,
                                           int max_entries) override;
    bool set_two_day_time(const std::string& user_id, const std::string& value) override;
    bool restart_tickets_period(const std::string& user_id, std::int64_t now) override;
    bool set_lines(const std::string& user_id, const StoredLines& lines) override;
    bool delete_lines(const std::string& user_id) override;
    // Use the returned draw, not the proposal. When two servers propose the same draw_id, the
    // unique key lets one row in, and the loser has to continue with the winner's numbers.
    Draw get_or_create_draw(const Draw& proposal) override;
    std::optional<Draw> get_draw(std::int64_t draw_id) override;
    DrawSeed get_or_create_seed(const DrawSeed& proposal) override;
    std::optional<DrawSeed> get_seed(std::int64_t draw_id) override;
    void reveal_seed(const DrawSeed& seed) override;
    DrawAnchor publish_anchor(const DrawAnchor& proposal) override;
    std::vector<DrawAnchor> anchors() override;
    // Both halves of a pair are optional, so test each one before reading it.
    std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> recent_draws(
        int limit) override;
    // The check is handed in rather than run by the caller beforehand, since another server could
    // change the wallet between a separate check and the write. `refusal` is an output and means
    // something only when the result reports a refusal.
    RedeemResult redeem(const std::string& user_id, const std::string& action,
                        const RedeemCheck& check, const Winner& winner,
                        const Redemption& redemption, std::int64_t now, int keep_winners,
                        std::string& refusal) override;
    std::vector<Winner> list_winners(int limit) override;
    // Follows the same pattern as redeem(), but has no text output: the WalletResult is all the
    // caller learns about a refused change.
    WalletResult apply_checked_wallet_change(const std::string& user_id, const WalletChange& change,
                                             const WalletCheck& allow, std::int64_t now) override;
    // `play` and `refusal` are both outputs, so look at the PlayResult before using either.
    PlayResult play_scratch(const std::string& user_id, const std::string& play_key,
                            const PlayCheck& check, std::int64_t now, ScratchPlay& play,
                            std::string& refusal) override;
    std::vector<ScratchPlay> scratch_plays(const std::string& user_id) override;
    std::vector<std::string> player_ids() override;
    // An empty result is possible, so a caller that compares versions needs a path for having
    // none.
    std::optional<std::int64_t> winners_version() override;
    ClaimResult claim_daily_reward(const std::string& user_id, const std::string& claim_key,
                                   const ClaimCheck& check, std::int64_t now, DailyClaim& claim,
                                   std::string& refusal) override;
    std::optional<DailyClaim> last_daily_claim(const std::string& user_id) override;
    std::vector<DailyClaim> daily_claims(const std::string& user_id) override;
    std::vector<LedgerEntry> ledger(const std::string& user_id) override;
    std::optional<PlayerLedger> player_with_ledger(const std::string& user_id) override;
    std::vector<Redemption> redemptions(bool open_only) override;
    bool mark_redemption_paid(std::int64_t id, std::int64_t now) override;
    LedgerStats ledger_stats() override;
    std::vector<std::pair<std::string, std::int64_t>> redemption_states() override;
    std::vector<OutboxMail> due_mail(std::int64_t now, int limit) override;
    // Two servers can get the same row from due_mail(), so a mail should be sent only after this
    // returned true for it.
    bool claim_mail(std::int64_t id, std::int64_t seen_next_attempt_at,
                    std::int64_t lease_until) override;
    void record_mail_attempt(const MailAttempt& attempt, MailState state,
                             std::int64_t next_attempt_at) override;
    std::vector<OutboxMail> outbox_of(std::int64_t redemption_id) override;
    std::vector<MailAttempt> mail_attempts(std::int64_t mail_id) override;
    int resend_mail(std::int64_t redemption_id, std::int64_t now) override;
    // The sink receives entries by reference, and nothing here promises that they outlive the
    // call, so it should copy whatever it keeps.
    std::int64_t archive_ledger(
        std::int64_t before,
        const std::function<void(const std::vector<LedgerEntry>&)>& sink) override;
    void put_challenge(const SessionChallenge& challenge, std::int64_t now) override;
    bool take_challenge(const SessionChallenge& challenge, std::int64_t now) override;
    std::optional<std::string> device_key(const std::string& user_id) override;
    std::string register_device_key(const std::string& user_id, const std::string& public_key,
                                    std::int64_t now) override;
    StoredSession open_session(const StoredSession& session) override;
    // The lookup is by hash, so the caller must hash the presented token exactly as it did for
    // open_session().
    std::optional<StoredSession> find_session(const std::string& token_hash) override;
    void touch_session(std::int64_t id, std::int64_t now) override;
    bool revoke_session(const std::string& user_id, std::int64_t id, std::int64_t now) override;
    std::int64_t revoke_sessions(const std::string& user_id, std::int64_t now) override;
    std::vector<StoredSession> sessions(const std::string& user_id) override;
    std::vector<Winner> all_winners(int limit) override;
    bool set_winner_hidden(std::int64_t id, bool hidden) override;
    bool add_operator(const OperatorAccount& account) override;
    std::optional<OperatorAccount> find_operator(const std::string& name) override;
    void set_operator_login_state(const std::string& name, int failed_logins,
                                  std::int64_t locked_until) override;
    void add_audit(const AuditEntry& entry) override;
    std::vector<AuditEntry> audit_log(int limit) override;

  private:
    // Private, so no instance can exist without going through open(). std::make_unique cannot
    // reach it either, which leaves open() to construct the object directly.
    explicit PostgresStorage(std::unique_ptr<PgPool> pool);
    // Sole owner of the pool, which also makes the storage object non-copyable.
    std::unique_ptr<PgPool> pool_;
};

// The highest schema version this build knows; a database with a newer one is refused.
int postgres_schema_version();

}  // namespace zestory::server
