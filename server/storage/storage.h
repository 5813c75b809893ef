// The one storage interface of the server. Two engines implement it: SQLite (sqlite_storage.cpp)
// and PostgreSQL (postgres_storage.cpp). Every method may be called from many threads at once.
// A method that returns has made its change durable (a submitted write: once `done` is called): a
// reply is only sent after that.
// Database failures are thrown as StorageError; "not found" is a normal return value.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zestory::server {

// Thrown when the database itself fails (I/O, lost connection, corrupt schema). The server answers
// such a request with HTTP 500 and changes nothing else.
class StorageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Coins and dollars, stored together: "update_currency" and "update_user_data_scratch" write both.
struct Balances {
    std::int32_t coins = 0;
    double dollars = 0;
    bool operator==(const Balances&) const = default;
};

// The three stored lottery lines (already validated, canonical "n,n,n,n,n,n" texts) and the draw
// they were stored for.
struct StoredLines {
    std::array<std::string, 3> lines;
    std::int64_t draw_id = 0;
    bool operator==(const StoredLines&) const = default;
};

// Everything the server keeps about one player. Times are Unix seconds (UTC).
struct Player {
    std::string user_id;
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string photo_url;
    std::string phone_number;
    std::int64_t created_at = 0;
    std::int64_t last_login_at = 0;
    bool tutorial_played = false;
    std::optional<Balances> balances;     // empty until the first wallet write
    std::optional<std::int32_t> tickets;  // empty until the first "update_user_data_scratch"
    std::int64_t scratch_count = 0;
    std::int64_t lottery_count = 0;
    std::string special_tickets;            // names each followed by ";", in order of unlocking
    std::string two_day_time;               // the client's text, stored unchanged; empty when none
    std::int64_t tickets_period_start = 0;  // start of the current free-ticket period
    std::optional<StoredLines> lines;       // empty when no lines are stored
    bool operator==(const Player&) const = default;
};

// Identity given by a sign-in ("set_login_data").
struct LoginData {
    std::string user_id;
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string photo_url;
    // Start of a new player's first free-ticket period (a known player keeps its own).
    std::int64_t tickets_period_start = 0;
};

struct ProfileData {
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string phone_number;
};

// One wallet write. `tickets` is empty for writes that leave the ticket count alone.
struct WalletChange {
    std::string action;  // the wire action that caused it, kept in the ledger
    Balances balances;
    std::optional<std::int32_t> tickets;
};

// Whether a wallet write may replace the stored balances and ticket count (read in the write's
// own transaction).
using WalletCheck =
    std::function<bool(const std::optional<Balances>&, const std::optional<std::int32_t>&)>;
enum class WalletResult { applied, refused, unknown_player };

// One ledger row: a wallet write with the values before and after it.
struct LedgerEntry {
    std::int64_t id = 0;  // increasing in commit order
    std::string user_id;
    std::int64_t at = 0;
    std::string action;
    // What moved the wallet, where the server decided it (play_cause); empty for a balance the
    // game pushed.
    std::string cause;
    std::optional<Balances> old_balances;
    std::optional<std::int32_t> old_tickets;
    Balances new_balances;
    std::optional<std::int32_t> new_tickets;
};

// The winning numbers of one draw: five distinct 1..54, then the lucky number 1..54.
struct Draw {
    std::int64_t draw_id = 0;
    std::array<int, 6> numbers{};
    std::int64_t drawn_at = 0;
};

// The secret seed of one draw (64 lowercase hex digits) and when it was fixed (Unix s).
struct DrawSeed {
    std::int64_t draw_id = 0;
    std::string seed;
    std::int64_t fixed_at = 0;
    bool operator==(const DrawSeed&) const = default;
};

// A published chain end: chain `chain` covers draws first_draw .. first_draw + length - 1, and
// `anchor` (64 lowercase hex digits) fixes all their seeds (draw_chain.h).
struct DrawAnchor {
    std::int64_t chain = 0;
    std::int64_t first_draw = 0;
    std::int64_t length = 0;
    std::string anchor;
    std::int64_t published_at = 0;
    bool operator==(const DrawAnchor&) const = default;
};

// One entry of the winners list, fields as they are sent back (already validated).
struct Winner {
    std::string user_id;
    std::string first_name;
    std::string last_name;
    std::string prize_name;   // empty for a cash winner
    std::string prize_value;  // decimal text
    std::string cash_amount;  // decimal text
    std::string profile_url;  // the winner-screen image string, may be empty
    std::int64_t at = 0;
    std::int64_t id = 0;  // the entry, for the operators (all_winners)
    bool hidden = false;  // hidden by an operator: left out of "get_all_winners"
};

// An operator of the console. The password is kept as its Argon2id hash only (libsodium's
// crypto_pwhash_str: algorithm, parameters and salt in the one text).
struct OperatorAccount {
    std::string name;
    std::string password_hash;
    std::int64_t created_at = 0;
    int failed_logins = 0;          // failed sign-ins in a row
    std::int64_t locked_until = 0;  // no sign-in before this time (0: none)
};

// One console action: who, when, what and what changed.
struct AuditEntry {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string operator_name;
    std::string action;  // "sign_in", "mark_paid", "hide_winner", ...
    std::string target;  // what it acted on: a redemption id, a player id, ...
    std::string detail;  // what changed, in words
};

// One e-mail of the outbox. Times are Unix milliseconds.
enum class MailState { queued, sent, failed };

struct OutboxMail {
    std::int64_t id = 0;
    std::int64_t redemption_id = 0;
    // Its place among its redemption's e-mails: one is sent only once those before it were.
    int seq = 0;
    std::string account;  // whose mail account sends it: "cash" or "gift"
    std::string sender;
    std::string recipient;
    std::string subject;
    std::string body;
    // The Message-ID header, the same on every attempt (a repeat can be told from a new one).
    std::string message_id;
    MailState state = MailState::queued;
    int attempts = 0;
    std::int64_t next_attempt_at = 0;  // queued: due from then
    std::string last_error;            // of the newest failed attempt
    std::optional<std::int64_t> sent_at;
};

// The state as both engines store it: "queued", "sent", "failed" (anything else reads as queued).
const char* mail_state_text(MailState state);
MailState mail_state_from_text(std::string_view text);

// One attempt to send an outbox e-mail.
struct MailAttempt {
    std::int64_t mail_id = 0;
    std::int64_t at = 0;  // Unix ms
    bool sent = false;
    std::string error;  // empty when sent
};

// What the operators see of one redemption; written with its winner entry and a ledger row.
struct Redemption {
    std::int64_t id = 0;
    std::string user_id;
    std::int64_t at = 0;
    std::string kind;        // "cash" or "gift_card"
    std::string prize_name;  // the card's prize name; empty for cash
    double amount = 0;       // cash: the dollars redeemed; gift card: its cost
    std::string currency;    // what was paid with: "dollars" or "coins"
    std::string email;  // the address the player typed (older rows: the stored one at the time)
    std::int64_t ledger_id = 0;
    std::optional<std::int64_t> paid_at;  // set by an operator
    // Written with it: the e-mails to queue (their ids, redemption id and state filled in by the
    // storage). Not read back with the record (see outbox_of).
    std::vector<OutboxMail> mails;
};

// The wallet as a redemption check sees it, read inside the redemption's transaction.
struct WalletView {
    std::optional<Balances> balances;
    std::optional<std::int32_t> tickets;
    std::int64_t created_at = 0;
    std::string email;
    std::optional<LedgerEntry> last;  // the player's newest ledger row
};

// A check's verdict: a reason to refuse (empty: accepted), the balances after the redemption and,
// when the check decides it, the amount the redemption record keeps (cash: the stored balance,
// not the amount claimed); otherwise the record keeps the amount it was given.
struct RedeemDecision {
    std::string refusal;
    Balances balances;
    std::optional<double> amount;
};
using RedeemCheck = std::function<RedeemDecision(const WalletView&)>;

enum class RedeemResult { accepted, refused, unknown_player };

// A scratch ticket played on the server, as it was answered.
struct ScratchPlay {
    std::int64_t id = 0;
    std::string user_id;
    std::string play_key;  // the game's key for the play, one play per key and player
    int ticket = 0;        // its position, 1 to 12
    int row = -1;          // the drawn row of the ticket's table; -1: no prize
    std::int32_t prize = 0;
    bool dollars = false;  // the prize is in dollars (else in coins)
    std::string unlocked;  // the premium ticket this play unlocked first, if any
    std::int32_t unlock_price = 0;
    std::int64_t at = 0;
    Balances balances;  // after the play
    std::int32_t tickets = 0;
    bool operator==(const ScratchPlay&) const = default;
};

// The wallet as a play sees it, read inside the play's transaction.
struct PlayView {
    std::optional<Balances> balances;
    std::optional<std::int32_t> tickets;
    std::string special_tickets;
};
// A play's verdict: a reason to refuse (empty: played) or the play with its row, prize, unlock
// and the balances after it filled in.
struct PlayDecision {
    std::string refusal;
    ScratchPlay play;
};
using PlayCheck = std::function<PlayDecision(const PlayView&)>;
enum class PlayResult { played, replayed, refused, unknown_player };

// The cause a play's ledger row names: "scratch play ID: ticket N, row R, PRIZE coins|dollars"
// and, when it unlocked a premium ticket, ", unlocked NAME for PRICE coins".
std::string play_cause(const ScratchPlay& play);
// A claim of the daily reward calendar, as it was answered.
struct DailyClaim {
    std::int64_t id = 0;
    std::string user_id;
    std::string claim_key;  // the game's key for the claim, one claim per key and player
    int day = 0;            // the calendar day claimed, from 1
    int sector = -1;        // the wheel's sector on the wheel day; -1 otherwise
    double prize = 0;       // whole coins, or dollars
    bool dollars = false;
    std::int64_t at = 0;
    Balances balances;  // after the claim
    bool operator==(const DailyClaim&) const = default;
};

// What a claim sees, read inside its transaction: the wallet and the player's last claim.
struct ClaimView {
    std::optional<Balances> balances;
    std::optional<DailyClaim> last;
};
// A claim's verdict: a reason to refuse (empty: claimed) or the claim with its day, sector,
// prize and the balances after it filled in.
struct ClaimDecision {
    std::string refusal;
    DailyClaim claim;
};
using ClaimCheck = std::function<ClaimDecision(const ClaimView&)>;
enum class ClaimResult { claimed, replayed, refused, unknown_player };

// The cause a claim's ledger row names: "calendar claim ID: day D, PRIZE coins|dollars", the
// wheel day's "calendar claim ID: day D, wheel sector K, PRIZE coins|dollars".
std::string claim_cause(const DailyClaim& claim);

enum class SpecialTicketResult { listed, unknown_player, list_full };

// A player's row and ledger (oldest first), read as one snapshot.
struct PlayerLedger {
    Player player;
    std::vector<LedgerEntry> ledger;
};

// Sizes for the operators' report.
struct LedgerStats {
    std::int64_t rows = 0;
    std::int64_t players = 0;
    std::optional<std::int64_t> oldest_at;
    std::optional<std::int64_t> newest_at;
    std::int64_t open_redemptions = 0;
};

enum class Counter { scratch, lottery };

// A signed-in session, bound to one player and one device. The token itself is never stored:
// only its SHA-256, as 64 lowercase hex digits. Times are Unix seconds.
struct StoredSession {
    std::int64_t id = 0;  // what the operators name it by
    std::string token_hash;
    std::string user_id;
    std::string device_id;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
    std::int64_t last_used_at = 0;  // sign-in, then the writes made with it (to the minute)
    std::optional<std::int64_t> revoked_at;
    bool operator==(const StoredSession&) const = default;
};

// The one open sign-in challenge of a player on a device (a newer one replaces it).
struct SessionChallenge {
    std::string user_id;
    std::string device_id;
    std::string challenge;  // 64 lowercase hex digits
    std::int64_t expires_at = 0;
};

// A sign-in provider's account (issuer and subject) and the one player row it belongs to.
enum class IdentityLink {
    linked_now,      // its first verified sign-in: linked to the row now
    already_linked,  // linked to this row before
    other_player,    // linked to another row, or the row is another identity's: nothing changes
};

class Storage {
  public:
    virtual ~Storage() = default;

    // Opens `count` read connections now, with their statements prepared, so that the first
    // reads after a start do not open them. Engines without their own read connections ignore it.
    virtual void prepare_readers(int count) { (void)count; }
    // True when every call may run inside a fiber on an event loop (fiber_wait.h): it then
    // suspends the fiber where it would wait (PostgreSQL: on the database server's socket).
    // The server runs each action that may wait so, between attach_event_loops(n) (before the
    // n loops run, at most once until detach) and detach_event_loops() (after they stopped
    // and no fiber is left).
    virtual bool runs_in_fibers() const { return false; }
    virtual void attach_event_loops(int count) { (void)count; }
    virtual void detach_event_loops() {}
    // Engines with one writer thread (SQLite) take a whole action there, so that no other
    // thread waits for its commit: `work` runs on the writer inside its next transaction, shared
    // with the other changes queued beside it (every method of this storage that `work` calls
    // runs within it, and reads see its changes so far), and `done` is called on the writer
    // thread once that transaction is durable, or with the failure of `work` or of the commit
    // (then nothing `work` changed is kept). `work` must wait for nothing but this storage.
    // Only where `takes_submitted_writes()`; throws StorageError when the storage is closing.
    virtual bool takes_submitted_writes() const { return false; }
    virtual void submit_write(std::function<void()> work,
                              std::function<void(std::exception_ptr)> done) {
        (void)work;
        (void)done;
        throw StorageError("this storage takes no submitted writes");
    }

    // Creates the player on the first sign-in (created_at = last_login_at = tickets_period_start =
    // now). A known player keeps names and e-mail (they may have been edited since); only
    // photo_url and last_login_at are updated. Returns true when the player already existed.
    virtual bool login(const LoginData& data, std::int64_t now) = 0;

    // Links the identity (issuer, subject) to the row `user_id` at its first verified sign-in
    // (see IdentityLink). One identity per row and one row per identity.
    virtual IdentityLink link_identity(const std::string& issuer, const std::string& subject,
                                       const std::string& user_id, std::int64_t now) = 0;
    // True when an identity is linked to the row: it then signs in only with its provider.
    virtual bool has_identity(const std::string& user_id) = 0;
    // Records a sign-in token's nonce (`key`: its digest) as used until `expires_at`; false when
    // it is recorded already, a replay. Records that expired before `now` are dropped.
    virtual bool use_sign_in_nonce(const std::string& key, std::int64_t expires_at,
                                   std::int64_t now) = 0;

    virtual std::optional<Player> get_player(const std::string& user_id) = 0;
    // The same row, shared and never changed once returned, so that an engine may keep it in
    // memory for the next read (SQLite does); null when the player is unknown. Read inside a
    // submitted write, it includes that transaction's changes.
    virtual std::shared_ptr<const Player> find_player(const std::string& user_id) {
        std::optional<Player> p = get_player(user_id);
        return p ? std::make_shared<const Player>(std::move(*p)) : nullptr;
    }

    // The methods below return false when the player is unknown, and then change nothing.
    virtual bool update_profile(const std::string& user_id, const ProfileData& profile) = 0;
    virtual bool set_tutorial_played(const std::string& user_id) = 0;
    // One transaction: the player's balances (and tickets when given) and one ledger row.
    virtual bool apply_wallet_change(const std::string& user_id, const WalletChange& change,
                                     std::int64_t now) = 0;
    // The same, once `allow` accepts the stored wallet, in the same transaction; refused, nothing
    // changes.
    virtual WalletResult apply_checked_wallet_change(const std::string& user_id,
                                                     const WalletChange& change,
                                                     const WalletCheck& allow,
                                                     std::int64_t now) = 0;
    virtual bool increment_counter(const std::string& user_id, Counter counter) = 0;
    // Appends name + ";" to the list unless the name is already one of its entries; a list of
    // `max_entries` names takes no more.
    virtual SpecialTicketResult add_special_ticket(const std::string& user_id,
                                                   const std::string& name, int max_entries) = 0;
    virtual bool set_two_day_time(const std::string& user_id, const std::string& value) = 0;
    virtual bool restart_tickets_period(const std::string& user_id, std::int64_t now) = 0;
    // Also false, changing nothing, when the lines' draw has its numbers stored (checked in the
    // same statement as the write; a chain draw's numbers are stored before its seed is).
    virtual bool set_lines(const std::string& user_id, const StoredLines& lines) = 0;
    virtual bool delete_lines(const std::string& user_id) = 0;

    // Stores `proposal` as the draw `proposal.draw_id` unless that draw exists already, and returns
    // the stored draw either way, so every caller (and every server instance) sees the same
    // numbers.
    virtual Draw get_or_create_draw(const Draw& proposal) = 0;
    virtual std::optional<Draw> get_draw(std::int64_t draw_id) = 0;
    // Stores `proposal` as the seed of draw `proposal.draw_id` unless that draw has one already
    // (an insert-if-absent in one statement), and returns the stored seed either way: a seed,
    // once fixed, never changes, and every server instance reads the same one.
    virtual DrawSeed get_or_create_seed(const DrawSeed& proposal) = 0;
    virtual std::optional<DrawSeed> get_seed(std::int64_t draw_id) = 0;
    // Stores the revealed seed of a chain draw, replacing whatever row that draw had (the chain
    // decides a chain draw's seed, not a row found in the table).
    virtual void reveal_seed(const DrawSeed& seed) = 0;
    // Stores `proposal` unless its chain has an anchor already, and returns the stored one.
    virtual DrawAnchor publish_anchor(const DrawAnchor& proposal) = 0;
    // Every published anchor, by chain.
    virtual std::vector<DrawAnchor> anchors() = 0;
    // The stored draws with their seeds (either may be missing), newest first, at most `limit`.
    virtual std::vector<std::pair<std::optional<Draw>, std::optional<DrawSeed>>> recent_draws(
        int limit) = 0;

    // One transaction: reads the wallet and asks `check`. When it accepts: stores its balances
    // with a ledger row (action `action`), the winner entry, the redemption record (its id, user,
    // time and ledger id filled in here; its e-mail `redemption.email`, or the stored one when
    // that is empty) with its e-mails queued in the outbox (due at once), and drops the oldest
    // winner entries past the newest `keep_winners`. `refusal` gets the check's reason otherwise.
    virtual RedeemResult redeem(const std::string& user_id, const std::string& action,
                                const RedeemCheck& check, const Winner& winner,
                                const Redemption& redemption, std::int64_t now, int keep_winners,
                                std::string& refusal) = 0;
    // At most `limit` winners, newest first.
    virtual std::vector<Winner> list_winners(int limit) = 0;
    // A number that changes with every committed change of the winners table, made by any
    // process; empty where this process is the table's only writer (SQLite), so that what it
    // changes itself is all there is to know.
    virtual std::optional<std::int64_t> winners_version() { return std::nullopt; }

    // One transaction. When the player has played with `play_key` before, `play` := that play
    // and nothing changes (replayed). Otherwise reads the wallet and asks `check`; when it
    // accepts, stores the play (id, user, key and time filled in here), the player's balances and
    // tickets, the unlocked ticket's name in the special tickets, and one ledger row (action
    // "play_scratch_ticket") whose cause is play_cause(play). `refusal` gets the check's reason
    // otherwise, and nothing changes.
    virtual PlayResult play_scratch(const std::string& user_id, const std::string& play_key,
                                    const PlayCheck& check, std::int64_t now, ScratchPlay& play,
                                    std::string& refusal) = 0;
    // The player's plays, oldest first.
    virtual std::vector<ScratchPlay> scratch_plays(const std::string& user_id) = 0;
    // Every player's id, in byte order (for the operators' checks of all wallets).
    virtual std::vector<std::string> player_ids() = 0;

    // One transaction. When the player has claimed with `claim_key` before, `claim` := that claim
    // and nothing changes (replayed). Otherwise reads the wallet and the last claim and asks
    // `check`; when it accepts, stores the claim (id, user, key and time filled in here), the
    // player's balances and one ledger row (action "claim_daily_reward") whose cause is
    // claim_cause(claim). `refusal` gets the check's reason otherwise, and nothing changes.
    virtual ClaimResult claim_daily_reward(const std::string& user_id, const std::string& claim_key,
                                           const ClaimCheck& check, std::int64_t now,
                                           DailyClaim& claim, std::string& refusal) = 0;
    // The player's latest claim, if any.
    virtual std::optional<DailyClaim> last_daily_claim(const std::string& user_id) = 0;
    // The player's claims, oldest first.
    virtual std::vector<DailyClaim> daily_claims(const std::string& user_id) = 0;

    // The ledger of one player, oldest first (for audits and tests).
    virtual std::vector<LedgerEntry> ledger(const std::string& user_id) = 0;

    // The player's row and its ledger in one snapshot (one read transaction): a write that
    // commits meanwhile shows in both or in neither. Empty when the player is unknown.
    virtual std::optional<PlayerLedger> player_with_ledger(const std::string& user_id) = 0;

    // The operators' view.
    // Redemptions, oldest first; only those not marked paid when `open_only`.
    virtual std::vector<Redemption> redemptions(bool open_only) = 0;
    // False when there is no such redemption or it is paid already.
    virtual bool mark_redemption_paid(std::int64_t id, std::int64_t now) = 0;
    virtual LedgerStats ledger_stats() = 0;
    // Redemptions by state ("open", "paid"), for the operators' metrics; a state that has none
    // is left out.
    virtual std::vector<std::pair<std::string, std::int64_t>> redemption_states() = 0;

    // The mail outbox. Queued e-mails due by `now` (Unix ms) whose redemption's earlier e-mails
    // are all sent, the longest due first, at most `limit`.
    virtual std::vector<OutboxMail> due_mail(std::int64_t now, int limit) = 0;
    // Takes e-mail `id` for one attempt: moves its next attempt from `seen_next_attempt_at` (as
    // due_mail read it) to `lease_until`, in one statement, if it is still queued and still due
    // then. True when this caller has it: any other sender (another server instance) that read
    // the same row finds it moved. An attempt that never records its end (the process died) is
    // made again once the lease has passed.
    virtual bool claim_mail(std::int64_t id, std::int64_t seen_next_attempt_at,
                            std::int64_t lease_until) = 0;
    // One transaction: the attempt's row, and the e-mail's state (`state`), attempts, last error
    // and next attempt time. An e-mail recorded sent is never queued again.
    virtual void record_mail_attempt(const MailAttempt& attempt, MailState state,
                                     std::int64_t next_attempt_at) = 0;
    // The e-mails of one redemption, in order, and one e-mail's attempts, oldest first.
    virtual std::vector<OutboxMail> outbox_of(std::int64_t redemption_id) = 0;
    virtual std::vector<MailAttempt> mail_attempts(std::int64_t mail_id) = 0;
    // Queues the failed e-mails of a redemption again, due at `now`; sent ones stay sent.
    // Returns how many were queued again.
    virtual int resend_mail(std::int64_t redemption_id, std::int64_t now) = 0;
    // Hands ledger rows older than `before` to `sink` in batches (oldest first) and deletes each
    // batch once `sink` returned; each player's newest row and the rows of open redemptions stay
    // (a balance can still be rebuilt from what is left). Returns the number of rows moved.
    virtual std::int64_t archive_ledger(
        std::int64_t before, const std::function<void(const std::vector<LedgerEntry>&)>& sink) = 0;

    // Sessions. None of them touches a players row: a session may be opened for a player whose
    // row the sign-in that follows creates.
    // Keeps `challenge` as the player's one open challenge on its device (replacing an older
    // one) and drops every challenge that expired by `now`.
    virtual void put_challenge(const SessionChallenge& challenge, std::int64_t now) = 0;
    // Takes the challenge away: true when it was the open one of that player and device and had
    // not expired by `now`. Either way it cannot be answered again.
    virtual bool take_challenge(const SessionChallenge& challenge, std::int64_t now) = 0;
    // The player's device key (64 hex digits of an Ed25519 public key), when one is registered.
    virtual std::optional<std::string> device_key(const std::string& user_id) = 0;
    // Registers `public_key` unless the player has a key already; returns the stored key.
    virtual std::string register_device_key(const std::string& user_id,
                                            const std::string& public_key, std::int64_t now) = 0;
    // Stores a new session (its id filled in and returned), ends the player's earlier sessions
    // on the same device (revoked at its created_at) and drops the player's expired ones.
    virtual StoredSession open_session(const StoredSession& session) = 0;
    virtual std::optional<StoredSession> find_session(const std::string& token_hash) = 0;
    virtual void touch_session(std::int64_t id, std::int64_t now) = 0;
    // Ends one of the player's sessions that is not ended yet; false when there is none.
    virtual bool revoke_session(const std::string& user_id, std::int64_t id, std::int64_t now) = 0;
    // Ends every session of the player not ended yet; returns how many.
    virtual std::int64_t revoke_sessions(const std::string& user_id, std::int64_t now) = 0;
    // The player's sessions, oldest first.
    virtual std::vector<StoredSession> sessions(const std::string& user_id) = 0;

    // The operators' console.
    // At most `limit` winners, newest first, hidden ones too, with their ids.
    virtual std::vector<Winner> all_winners(int limit) = 0;
    // False when there is no such entry.
    virtual bool set_winner_hidden(std::int64_t id, bool hidden) = 0;
    // False, changing nothing, when the name is taken.
    virtual bool add_operator(const OperatorAccount& account) = 0;
    virtual std::optional<OperatorAccount> find_operator(const std::string& name) = 0;
    // Stores the failed sign-ins in a row and the end of the lock-out.
    virtual void set_operator_login_state(const std::string& name, int failed_logins,
                                          std::int64_t locked_until) = 0;
    // Appends one entry (its id is given here).
    virtual void add_audit(const AuditEntry& entry) = 0;
    // At most `limit` entries, newest first.
    virtual std::vector<AuditEntry> audit_log(int limit) = 0;
};

// How a process uses the database.
enum class StorageAccess {
    // The server. SQLite: this process alone writes the file (a second one is refused, see
    // open_sqlite_storage), so it keeps player rows in memory for its reads.
    owner,
    // The operators' commands beside a running server. SQLite: takes no lock and keeps nothing
    // in memory; a change to a player row is refused (the server's rows in memory would not see
    // it). PostgreSQL: the same as owner.
    beside_server,
};

// Opens "sqlite:PATH" or "postgresql://..." / "postgres://..." (a libpq URL), creating or
// migrating the schema. On failure returns null and sets `error` (never containing a password).
// `statement_timeout_ms` (PostgreSQL only; 0 keeps the database's own) bounds every statement.
std::unique_ptr<Storage> open_storage(const std::string& url, std::string& error,
                                      int statement_timeout_ms = 0,
                                      StorageAccess access = StorageAccess::owner);

// As owner it holds an exclusive lock (flock) on PATH.lock while open: a second owner of the
// same file, in this process or another, is refused with an error naming the lock.
std::unique_ptr<Storage> open_sqlite_storage(const std::string& path, std::string& error,
                                             StorageAccess access = StorageAccess::owner);
// Defined in postgres_storage.cpp.
// Tests give each run its own schema by adding the standard libpq parameter
// "options=-csearch_path%3DNAME" to the URL: the implementation creates the first schema of the
// search_path when it does not exist yet, and keeps all its tables there.
std::unique_ptr<Storage> open_postgres_storage(const std::string& url, std::string& error,
                                               int statement_timeout_ms = 0);

}  // namespace zestory::server
