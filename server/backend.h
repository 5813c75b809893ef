// The actions: reads the checked form of one request and produces its plain-text reply.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "protocol/actions.h"
#include "server/clock.h"
#include "server/limits.h"
#include "server/lottery.h"
#include "server/settings.h"
#include "server/storage/storage.h"

namespace zestory::server {

// Form fields by name (names are unique: the HTTP layer refuses repeated fields).
using Fields = std::unordered_map<std::string, std::string>;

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
    // `limits` (may be null) is asked before a player is created.
    Backend(Storage& storage, const Settings& settings, const Clock& clock,
            Limits* limits = nullptr);

    // `fields` holds every field the action sends (the HTTP layer checks their presence). Values
    // the server cannot accept give "Error! " + reason and change nothing. `peer` is the
    // client's address. Throws StorageError.
    Reply handle(protocol::Action action, const Fields& fields, const std::string& peer = "");

    // True when the storage's reads never wait for another process or a commit: an action that
    // only reads may then run on the connection's own event-loop thread.
    bool reads_run_inline() const { return !storage_.reads_may_block(); }
    // Opens the storage's read connections before the first request (one per event-loop thread
    // and as many again for the reads inside writes).
    void prepare_readers(int count) { storage_.prepare_readers(count); }

  private:
    const std::string& field(const Fields& f, std::string_view name) const;
    Reply add_winner(protocol::Action action, const Fields& f, std::int64_t now);
    std::shared_ptr<const std::string> winners_reply();
    // The seed of the open draw `draw_id`, fixed now when it has none yet.
    DrawSeed fix_seed(std::int64_t draw_id, std::int64_t now);
    // The seed of a draw, when one was fixed.
    std::optional<DrawSeed> known_seed(std::int64_t draw_id);
    std::string commitment_reply(const DrawSeed& seed) const;

    Storage& storage_;
    const Settings& settings_;
    const Clock& clock_;
    Limits* limits_;
    Schedule schedule_;

    // The one public read every player makes: built once and shared for winners_cache_ms, and
    // dropped whenever this server adds a winner.
    std::mutex winners_mutex_;
    std::shared_ptr<const std::string> winners_cached_;
    std::chrono::steady_clock::time_point winners_built_;
    std::uint64_t winners_generation_ = 0;  // counts the winners this server added

    // Seeds never change once fixed: the last few read are kept here.
    std::mutex seeds_mutex_;
    std::map<std::int64_t, DrawSeed> seeds_;
};

}  // namespace zestory::server
