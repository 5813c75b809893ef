// What one client may take from the server: token buckets for requests per address, for writes
// per player and for new players per address, caps on connections (per address and in all), and
// a budget for the reply bytes that wait to be sent. The HTTP front asks before it reads a body
// or writes a reply; the backend asks before it creates a player. Every method is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zestory::server {

struct LimitSettings {
    // Requests per address (all clients share the one API key, so a bucket per key and address
    // is a bucket per address). A phone on a carrier's shared address counts with its neighbours:
    // the defaults leave room for a few hundred players behind one address.
    double requests_per_second = 100;
    double request_burst = 400;
    // Writes of one player (the game writes a few times a minute).
    double player_writes_per_second = 5;
    double player_write_burst = 60;
    // New players per address.
    double creations_per_second = 0.2;
    double creation_burst = 30;
    // Connections; 0 for max_connections: the descriptors free once the server has started,
    // less a reserve (at most that in any case).
    std::size_t max_connections = 0;
    std::size_t max_connections_per_address = 256;
    // Reply bytes accepted for sending but not yet sent, over every connection.
    std::size_t max_reply_bytes_in_flight = 512u << 20;
    // Reply bytes sent to one address: a small request can ask for a big reply (the winners
    // board), so the request bucket alone would let one address pull far more than it sends.
    double reply_bytes_per_second = 1 << 20;
    double reply_byte_burst = 16 << 20;
};

// Buckets of `rate` tokens per second holding at most `burst`, one per key, made on first use.
// A bucket that has refilled completely is the same as no bucket: those are dropped at least
// once per refill time (and whenever the table grows past `max_keys`), so the memory stays
// bounded by `max_keys` buckets of a fixed size, whatever the keys are.
class TokenBuckets {
  public:
    using Clock = std::chrono::steady_clock;
    // A bucket is found by a keyed 128-bit hash of its key text (SipHash, with a key drawn once
    // per process), never by the text: 16 bytes however long the text, and no one outside can
    // make two texts share a bucket. The same text gives the same Key for every table, so a
    // caller that asks several tables about one text (a connection's address) hashes it once.
    struct Key {
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        bool operator==(const Key&) const = default;
    };
    static Key key_of(std::string_view text);

    TokenBuckets(double rate, double burst, std::size_t max_keys = 1 << 16);
    // Takes one token of `key`'s bucket; false (and nothing taken) when it is empty.
    bool take(const Key& key, Clock::time_point now = Clock::now());
    bool take(std::string_view key, Clock::time_point now = Clock::now()) {
        return take(key_of(key), now);
    }
    // For a cost known only afterwards (the bytes of a reply): whether `key`'s bucket holds
    // anything, and taking `cost` from it, which may leave it in debt until it refills.
    bool in_credit(const Key& key, Clock::time_point now = Clock::now());
    void charge(const Key& key, double cost, Clock::time_point now = Clock::now());
    bool in_credit(std::string_view key, Clock::time_point now = Clock::now()) {
        return in_credit(key_of(key), now);
    }
    void charge(std::string_view key, double cost, Clock::time_point now = Clock::now()) {
        charge(key_of(key), cost, now);
    }
    // Buckets held now.
    std::size_t size() const;

  private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.lo); }
    };
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<Key, Bucket, KeyHash> buckets;
        Clock::time_point swept{};
    };
    static constexpr std::size_t kShards = 16;
    // `key`'s bucket in `shard` (locked), made full when it is new, refilled up to `now`; the
    // shard is swept first when its sweep is due.
    Bucket& refilled(Shard& shard, const Key& key, Clock::time_point now);
    void prune(Shard& shard, Clock::time_point now);

    double rate_;
    double burst_;
    std::size_t max_keys_per_shard_;
    Clock::duration sweep_every_;
    Shard shards_[kShards];
};

class Limits {
  public:
    explicit Limits(const LimitSettings& settings);

    // The buckets' key of an address or a player id (see TokenBuckets::Key).
    using Key = TokenBuckets::Key;
    static Key key_of(std::string_view text) { return TokenBuckets::key_of(text); }

    bool take_request(const Key& address) { return requests_.take(address); }
    bool take_request(const std::string& address) { return requests_.take(address); }
    bool take_write(const std::string& user_id) { return writes_.take(user_id); }
    bool take_creation(const std::string& address) { return creations_.take(address); }
    // The reply bytes of an address: asked before a request is read, counted once its reply is
    // made (a big reply may leave the address in debt: its next requests wait for the refill).
    bool reply_bytes_allowed(const Key& address) { return reply_rate_.in_credit(address); }
    void count_reply_bytes(const Key& address, std::size_t bytes) {
        reply_rate_.charge(address, static_cast<double>(bytes));
    }
    // Buckets held by the limiters' tables together.
    std::size_t buckets() const {
        return requests_.size() + writes_.size() + creations_.size() + reply_rate_.size();
    }

    // A connection from `address`: false when a cap refuses it (then nothing is counted).
    bool open_connection(const std::string& address);
    void close_connection(const std::string& address);
    std::size_t connections() const;
    std::size_t max_connections() const;
    // Fits the connection cap to the descriptors free now (the server calls it once started,
    // when its database, listeners and event loops hold theirs): each connection takes one, and
    // a reserve stays for refusing newcomers and for what storage opens later.
    struct DescriptorRoom {
        std::size_t limit = 0, open = 0;  // the process's descriptor limit, those it holds
        std::size_t connections = 0;      // the connection cap now
    };
    DescriptorRoom fit_connections_to_free_descriptors();

    // Reserves `bytes` of the reply budget; false when they do not fit.
    bool reserve_reply(std::size_t bytes);
    void release_reply(std::size_t bytes);
    std::size_t reply_bytes_in_flight() const;
    std::size_t reply_bytes_limit() const { return settings_.max_reply_bytes_in_flight; }

  private:
    const LimitSettings settings_;
    std::size_t max_connections_;  // under connections_mutex_
    TokenBuckets requests_;
    TokenBuckets writes_;
    TokenBuckets creations_;
    TokenBuckets reply_rate_;
    mutable std::mutex connections_mutex_;
    std::size_t connections_ = 0;
    std::unordered_map<std::string, std::size_t> per_address_;
    mutable std::mutex reply_mutex_;
    std::size_t reply_bytes_ = 0;
};

}  // namespace zestory::server
