// Player rows kept in memory for the reads of one process that is the only writer of its
// database (the SQLite engine). Shards, each with its own mutex, hold shared rows that are never
// changed once stored; the writer forgets a row once its change is committed. A read that missed
// notes its shard's generation before it reads the database and stores what it read only while
// that generation still holds, so a row read before a commit never comes back after the commit
// dropped it. Memory is bounded by a byte budget over all entries (each shard gets its share);
// the oldest entries of a shard go first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "server/storage/storage.h"

namespace zestory::server {

class PlayerCache {
  public:
    static constexpr std::size_t kShards = 64;
    static constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;  // 64 MiB

    explicit PlayerCache(std::size_t budget_bytes = kDefaultBudget);

    // The stored row of `user_id`, or null; `generation` gets the shard's generation, to pass
    // to store() after reading the row from the database.
    std::shared_ptr<const Player> find(std::string_view user_id, std::uint64_t& generation) const;
    // Keeps `player` as the row of `user_id`, unless the row was forgotten since find() gave
    // `generation` (it may be older than the commit that dropped it) or it is larger than a
    // shard's share of the budget.
    void store(std::string_view user_id, std::shared_ptr<const Player> player,
               std::uint64_t generation);
    // Drops the row of `user_id` (after a commit that changed it).
    void forget(std::string_view user_id);
    // Drops every row (after a change that could not be tied to players).
    void clear();

    // What an entry of `player` counts against the budget: its texts, the row, the map node.
    static std::size_t entry_bytes(std::string_view user_id, const Player& player);
    std::size_t size() const;
    std::size_t bytes() const;

  private:
    struct Entry {
        std::string user_id;
        std::shared_ptr<const Player> player;
        std::size_t bytes = 0;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> order;  // oldest first; the map's keys are views of these user ids
        std::unordered_map<std::string_view, std::list<Entry>::iterator> rows;
        std::size_t bytes = 0;
        std::uint64_t generation = 0;
    };
    Shard& shard_of(std::string_view user_id) const;
    static void erase(Shard& s, std::list<Entry>::iterator it);

    std::size_t shard_budget_;
    mutable std::array<Shard, kShards> shards_;
};

}  // namespace zestory::server
