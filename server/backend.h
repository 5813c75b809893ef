// The actions: reads the checked form of one request and produces its plain-text reply.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/actions.h"
#include "server/clock.h"
#include "server/draw_chain.h"
#include "server/facebook_token_check.h"
#include "server/id_token_verifier.h"
#include "server/limits.h"
#include "server/lottery.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/web/draw_pages.h"

namespace zestory::server {

// Form fields in the order they came (names are unique: the HTTP layer refuses repeated
// fields). A connection keeps one and refills it for each request: its strings keep their room,
// so a request of the usual size allocates nothing here.
class Fields {
  public:
    using Field = std::pair<std::string, std::string>;

    Fields() = default;
    Fields(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
        for (const auto& [name, value] : fields) {
            Field& f = add();
            f.first = name;
            f.second = value;
        }
    }

    // The value of field `name`, or null.
    const std::string* find(std::string_view name) const {
        for (std::size_t i = 0; i < used_; ++i) {
            if (slots_[i].first == name) return &slots_[i].second;
        }
        return nullptr;
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    std::size_t size() const { return used_; }
    const Field* begin() const { return slots_.data(); }
    const Field* end() const { return slots_.data() + used_; }

    // Empties the list; the strings stay allocated for the next request.
    void clear() { used_ = 0; }
    // Lets the strings go when together they hold more than `max_bytes` (an unusually large
    // request), so that an idle connection keeps no more than that.
    void trim(std::size_t max_bytes) {
        std::size_t held = 0;
        for (const Field& f : slots_) held += f.first.capacity() + f.second.capacity();
        if (held > max_bytes) {
            slots_.clear();
            used_ = 0;
        }
    }
    // A field at the end, with whatever its strings held before (the caller overwrites both).
    Field& add() {
        if (used_ == slots_.size()) slots_.emplace_back();
        return slots_[used_++];
    }

  private:
    std::vector<Field> slots_;
    std::size_t used_ = 0;
};

// An action's answer: status 200 with the reply text, or a 4xx that the game treats as a
// transport failure (a lottery line it cannot accept, a limit that refuses the request).
struct Reply {
    int status = 200;
    std::string body;
    Reply() = default;
    Reply(std::string text) : body(std::move(text)) {}
    Reply(const char* text) : body(text) {}
    Reply(int code, std::string text) : status(code), body(std::move(text)) {}
};

class Backend {
  public:
    // `limits` (may be null) is asked before a player is created. `key` (may be null: every draw
    // then gets a seed of its own when it opens) fixes the seeds of the draws it covers.
    Backend(Storage& storage, const Settings& settings, const Clock& clock,
            Limits* limits = nullptr, const DrawKey* key = nullptr);

    // Publishes the anchor of the open draw's chain (and of the next one when due) and checks
    // every published anchor against the key. False with `error` set when one differs (the key
    // file is not the one that published it). Throws StorageError.
    bool publish_anchors(std::string& error);
    // The anchors in force, by chain (empty without a key).
    std::vector<DrawAnchor> anchors();

    // `fields` holds every field the action sends (the HTTP layer checks their presence). Values
    // the server cannot accept give "Error! " + reason and change nothing. `peer` is the
    // client's address. Throws StorageError.
    Reply handle(protocol::Action action, const Fields& fields, const std::string& peer = "");

    // The refusal of a request whose "user_id" the server cannot take (missing, empty or past
    // kMaxUserIdBytes) in an action that sends one; empty when the id may be used. The HTTP
    // front asks before any limiter keys a bucket by the id, and handle() asks it first.
    static std::optional<Reply> refuse_user_id(protocol::Action action, const std::string* user_id);

    // The answer of a submitted action: its reply, or the failure (StorageError) that makes it
    // a 500; nothing of a failed action is kept.
    using Done = std::function<void(Reply reply, std::exception_ptr error)>;
    // True when the storage takes whole actions onto its writer (SQLite): see submit.
    bool submits_writes() const { return storage_.takes_submitted_writes(); }
    // Runs the action on the storage's writer, inside its next group commit, and calls `done` on
    // the writer thread once that commit is durable (or failed). No thread waits meanwhile, so
    // how many writes share a commit depends only on how many arrive. Only where
    // submits_writes(); throws StorageError when the storage is closing.
    void submit(protocol::Action action, Fields fields, std::string peer, Done done);

    // The public draw pages (web/draw_pages.h): the HTML of the list or of one draw (status 200,
    // or 404 for a draw with nothing to show yet). A draw's page runs its proof, which may reveal
    // the seed: where submits_writes(), run it with submit_draw_page. Throws StorageError.
    Reply draw_page(const web::DrawTarget& page);
    void submit_draw_page(web::DrawTarget page, Done done);

    // Drops the shared "get_all_winners" reply: the operators hid or showed an entry.
    void winners_changed() {
        std::lock_guard lock(winners_mutex_);
        winners_cached_.reset();
        ++winners_generation_;
    }
    // Called once a redemption's e-mails are committed to the outbox (the outbox's wake).
    void on_mail_queued(std::function<void()> wake) { mail_queued_ = std::move(wake); }

    // The lottery reads fix the open draw's seed the first time one asks ("get_count_down",
    // "get_draw_commitment"), and a proof stores a drawn draw's numbers the first time
    // ("get_draw_proof"): true when `action` is one of them and may write now. A read that
    // answers false runs without waiting for any commit.
    bool lottery_read_may_write(protocol::Action action);
    // True when the storage's calls may suspend a fiber instead of blocking (PostgreSQL): every
    // action then runs in a fiber on its connection's event loop (see Storage).
    bool runs_in_fibers() const { return storage_.runs_in_fibers(); }
    void attach_event_loops(int count) { storage_.attach_event_loops(count); }
    void detach_event_loops() { storage_.detach_event_loops(); }
    // Fetches the OpenID provider's keys now; how many it has (0 with `error` set).
    int prefetch_sign_in_keys(std::string& error) { return id_tokens_->prefetch(error); }
    // Tests: provider fetches go to `fetch` instead of the network.
    void use_sign_in_fetcher(Fetcher fetch);

    // Opens the storage's read connections before the first request (one per event-loop thread
    // and as many again for the reads inside writes).
    void prepare_readers(int count) { storage_.prepare_readers(count); }

  private:
    // What an action leaves to do once its changes are durable: the caches below must never
    // show a change that a failed commit could still take back.
    struct Effects {
        bool winners_changed = false;
        std::vector<DrawSeed> seeds;         // read or fixed: kept in the seed cache
        std::vector<std::int64_t> revealed;  // chain draws whose seed is now stored
        std::vector<DrawAnchor> anchors;     // published or read
        bool mail_queued = false;            // the outbox has e-mails to send
    };
    // What a sign-in's token proved, checked before the action runs (a fetch may wait for the
    // provider, so never inside the storage's writer).
    struct SignInProof {
        bool present = false;
        std::string issuer, subject;
        std::string nonce_key;  // the digest of issuer and nonce; empty: no nonce to record
        std::int64_t nonce_until = 0;
    };
    // Verifies the token a "set_login_data" or an "open_session" carries; a refusal when it does
    // not verify.
    std::optional<Reply> check_sign_in(protocol::Action action, const Fields& f,
                                       SignInProof& proof);
    Reply run(protocol::Action action, const Fields& f, const std::string& peer, Effects& fx,
              const SignInProof& proof);
    // The refusal of a request whose session is missing (where sessions are required), unknown,
    // another player's, ended or expired; otherwise empty, with the session in `out` when one
    // was sent.
    std::optional<Reply> check_session(protocol::Action action, const Fields& f,
                                       const std::string& user_id, std::int64_t now,
                                       std::optional<StoredSession>& out);
    // "open_session": the signed challenge checked, the device key registered the first time,
    // and a new session's token and expiry as the reply.
    // With a provider's token (`proof`) in place of the signature, the token's player gets the
    // session (and its account is linked to the row).
    Reply open_session(const Fields& f, const std::string& user_id, std::int64_t now,
                       const std::string& peer, const SignInProof& proof);
    // A new session of the player on the device: "TOKEN;EXPIRES_AT".
    Reply new_session(const std::string& user_id, const std::string& device, std::int64_t now);
    Reply run_draw_page(const web::DrawTarget& page, Effects& fx);
    void apply(Effects& fx);

    const std::string& field(const Fields& f, std::string_view name) const;
    // The winners entries and the redemptions: each checked against the stored wallet.
    Reply add_winner(protocol::Action action, const Fields& f, std::int64_t now, Effects& fx);
    Reply play_scratch_ticket(const Fields& f, const std::string& user_id, std::int64_t now);
    Reply claim_daily_reward(const Fields& f, const std::string& user_id, std::int64_t now);
    std::shared_ptr<const std::string> winners_reply();
    // The seed of the open draw `draw_id`, fixed now when it has none yet.
    DrawSeed fix_seed(std::int64_t draw_id, std::int64_t now, Effects& fx);
    // The seed of a draw, when one was fixed.
    std::optional<DrawSeed> known_seed(std::int64_t draw_id, Effects& fx);
    std::string commitment_reply(const DrawSeed& seed) const;
    // The open draw: the schedule's at `now`, but never one before the highest this server
    // opened (a clock stepped back does not reopen a draw whose numbers may be known).
    std::int64_t open_draw(std::int64_t now);
    bool chain_draw(std::int64_t draw_id) const { return key_ && key_->covers(draw_id); }
    // The anchor of `chain`, published now when it is not yet; throws StorageError when the
    // published one is not this key's.
    DrawAnchor anchor(std::int64_t chain, std::int64_t now, Effects& fx);
    // A chain draw's seed (fixed_at: when its anchor was published). Reveals it (stores it)
    // when `reveal`; otherwise publishes the anchors it needs and reveals the draw before it.
    DrawSeed chain_seed(std::int64_t draw_id, std::int64_t now, bool reveal, Effects& fx);

    Storage& storage_;
    const Settings& settings_;
    std::unique_ptr<IdTokenVerifier> id_tokens_;
    std::unique_ptr<FacebookTokenCheck> facebook_;
    const Clock& clock_;
    Limits* limits_;
    Schedule schedule_;
    const DrawKey* key_;
    std::atomic<std::int64_t> highest_open_{0};
    std::function<void()> mail_queued_;

    // The one public read every player makes: built once and shared for winners_cache_ms, or,
    // where the storage has a winners version (other servers may change the board), for as long
    // as that version stays the one it was built at; dropped whenever this server adds a winner.
    std::mutex winners_mutex_;
    std::shared_ptr<const std::string> winners_cached_;
    std::chrono::steady_clock::time_point winners_built_;
    std::uint64_t winners_generation_ = 0;  // counts the winners this server added
    std::int64_t winners_version_ = 0;      // the storage's winners version of the kept reply

    // Seeds never change once fixed: the last few read are kept here.
    std::mutex seeds_mutex_;
    std::map<std::int64_t, DrawSeed> seeds_;
    std::set<std::int64_t> revealed_;
    std::map<std::int64_t, DrawAnchor> anchors_;
};

}  // namespace zestory::server
