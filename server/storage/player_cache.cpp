/*
 * Keeps rows in shards picked by a hash of the user id, each with a list in storing order and a
 * map into that list. Lookups do not reorder the list, so eviction follows the time of storing,
 * not of last use. Both containers, the byte count and the generation change together under the
 * shard's mutex.
 */
#include "server/storage/player_cache.h"

#include <functional>

namespace zestory::server {
namespace {

// Heap bytes of a text beyond the string object itself (short texts live inside it).
std::size_t heap_of(const std::string& s) {
    constexpr std::size_t kInline = 15;
    // The extra byte is the terminating NUL: a capacity of 30 counts as 31, one of 15 as 0.
    return s.capacity() > kInline ? s.capacity() + 1 : 0;
}

}  // namespace

// The default 64 MiB over 64 shards gives each 1 MiB, which is also the largest entry it accepts.
PlayerCache::PlayerCache(std::size_t budget_bytes) : shard_budget_(budget_bytes / kShards) {}

std::size_t PlayerCache::entry_bytes(std::string_view user_id, const Player& p) {
    // The row with its shared control block, the list node with its key, and the map node with
    // its bucket.
    constexpr std::size_t kOverhead = 16 + sizeof(Entry) + 16 + 48;
    std::size_t n = sizeof(Player) + kOverhead + (user_id.size() > 15 ? user_id.size() + 1 : 0);
    for (const std::string* s : {&p.user_id, &p.email, &p.first_name, &p.last_name, &p.photo_url,
                                 &p.phone_number, &p.special_tickets, &p.two_day_time}) {
        n += heap_of(*s);
    }
    if (p.lines) {
        for (const std::string& line : p.lines->lines) n += heap_of(line);
    }
    return n;
}

PlayerCache::Shard& PlayerCache::shard_of(std::string_view user_id) const {
    return shards_[std::hash<std::string_view>{}(user_id) % kShards];
}

std::shared_ptr<const Player> PlayerCache::find(std::string_view user_id,
                                                std::uint64_t& generation) const {
    Shard& s = shard_of(user_id);
    std::lock_guard lock(s.mutex);
    generation = s.generation;
    auto it = s.rows.find(user_id);
    return it == s.rows.end() ? nullptr : it->second->player;
}

void PlayerCache::erase(Shard& s, std::list<Entry>::iterator it) {
    s.bytes -= it->bytes;
    // The map entry goes first, because its key is a view of the string inside the list node.
    s.rows.erase(it->user_id);
    s.order.erase(it);
}

void PlayerCache::store(std::string_view user_id, std::shared_ptr<const Player> player,
                        std::uint64_t generation) {
    const std::size_t bytes = entry_bytes(user_id, *player);
    if (bytes > shard_budget_) return;
    Shard& s = shard_of(user_id);
    std::lock_guard lock(s.mutex);
    // Generations belong to shards, so forgetting another player of this shard also rejects the
    // row; it is simply read again later.
    if (s.generation != generation) return;  // a commit changed rows of this shard meanwhile
    if (auto it = s.rows.find(user_id); it != s.rows.end()) erase(s, it->second);
    while (s.bytes + bytes > shard_budget_ && !s.order.empty()) erase(s, s.order.begin());
    // The entry owns a copy of the id, since the map key must outlive the caller's view.
    s.order.push_back(Entry{std::string(user_id), std::move(player), bytes});
    auto last = std::prev(s.order.end());
    s.rows.emplace(last->user_id, last);
    s.bytes += bytes;
}

void PlayerCache::forget(std::string_view user_id) {
    Shard& s = shard_of(user_id);
    std::lock_guard lock(s.mutex);
    // Raised even when no row is stored: a read now under way may still hold the old one.
    ++s.generation;
    if (auto it = s.rows.find(user_id); it != s.rows.end()) erase(s, it->second);
}

void PlayerCache::clear() {
    for (Shard& s : shards_) {
        std::lock_guard lock(s.mutex);
        ++s.generation;
        s.rows.clear();
        s.order.clear();
        s.bytes = 0;
    }
}

std::size_t PlayerCache::size() const {
    std::size_t n = 0;
    // Shards are locked one after another, so the total is no snapshot while others write.
    for (const Shard& s : shards_) {
        std::lock_guard lock(s.mutex);
        n += s.rows.size();
    }
    return n;
}

std::size_t PlayerCache::bytes() const {
    std::size_t n = 0;
    for (const Shard& s : shards_) {
        std::lock_guard lock(s.mutex);
        n += s.bytes;
    }
    return n;
}

}  // namespace zestory::server
