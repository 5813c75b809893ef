#include "server/limits.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace zestory::server {

namespace {

// The key of every bucket table's hashes, drawn once per process.
struct Secret {
    unsigned char bytes[16];
    bool ok;
    Secret() : ok(RAND_bytes(bytes, sizeof bytes) == 1) {}
};

// One SipHash context per thread, keyed once: each hash starts again from the keyed state.
class SipHash {
  public:
    SipHash() {
        static const Secret secret;
        static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
        std::size_t size = 16;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                               OSSL_PARAM_construct_end()};
        if (secret.ok && mac) ctx_ = EVP_MAC_CTX_new(mac);
        ok_ = ctx_ && EVP_MAC_init(ctx_, secret.bytes, sizeof secret.bytes, params) == 1;
    }
    SipHash(const SipHash&) = delete;
    SipHash& operator=(const SipHash&) = delete;
    ~SipHash() { EVP_MAC_CTX_free(ctx_); }

    // The 16-byte hash of `text`; false when OpenSSL cannot give one.
    bool hash(std::string_view text, unsigned char (&out)[16]) {
        std::size_t written = 0;
        return ok_ && EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1 &&
               EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size()) == 1 &&
               EVP_MAC_final(ctx_, out, &written, sizeof out) == 1 && written == sizeof out;
    }

  private:
    EVP_MAC_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

SipHash& thread_siphash() {
    thread_local SipHash h;
    return h;
}

}  // namespace

TokenBuckets::TokenBuckets(double rate, double burst, std::size_t max_keys)
    : rate_(rate), burst_(std::max(burst, 1.0)), max_keys_per_shard_(max_keys / kShards + 1) {
    // A bucket left alone this long has refilled: the sweep drops it then (within 1 s to 60 s).
    const double refill = rate_ > 0 ? burst_ / rate_ : 60.0;
    sweep_every_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(refill, 1.0, 60.0)));
    unsigned char probe[16];
    if (!thread_siphash().hash("", probe)) {
        throw std::runtime_error("OpenSSL gives no random key or no SipHash for the limiters");
    }
}

TokenBuckets::Key TokenBuckets::key_of(std::string_view text) {
    unsigned char h[16];
    Key k;
    if (thread_siphash().hash(text, h)) {
        std::memcpy(&k.lo, h, 8);
        std::memcpy(&k.hi, h + 8, 8);
    } else {
        // Checked when the first table was made; OpenSSL found no memory for this thread's
        // context since: still a key of a fixed size, only an unkeyed one.
        k.lo = std::hash<std::string_view>{}(text);
        k.hi = k.lo ^ text.size();
    }
    return k;
}

TokenBuckets::Bucket& TokenBuckets::refilled(Shard& shard, const Key& key, Clock::time_point now) {
    if (now - shard.swept >= sweep_every_) {
        prune(shard, now);
        shard.swept = now;
    }
    auto it = shard.buckets.find(key);
    if (it == shard.buckets.end()) {
        if (shard.buckets.size() >= max_keys_per_shard_) prune(shard, now);
        it = shard.buckets.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    std::chrono::duration<double> idle = now - b.at;
    b.tokens = std::min(burst_, b.tokens + idle.count() * rate_);
    b.at = now;
    return b;
}

bool TokenBuckets::take(const Key& key, Clock::time_point now) {
    Shard& shard = shards_[key.hi % kShards];
    std::lock_guard lock(shard.mutex);
    Bucket& b = refilled(shard, key, now);
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

bool TokenBuckets::in_credit(const Key& key, Clock::time_point now) {
    Shard& shard = shards_[key.hi % kShards];
    std::lock_guard lock(shard.mutex);
    auto it = shard.buckets.find(key);
    if (it == shard.buckets.end()) return true;
    std::chrono::duration<double> idle = now - it->second.at;
    return it->second.tokens + idle.count() * rate_ > 0;
}

void TokenBuckets::charge(const Key& key, double cost, Clock::time_point now) {
    Shard& shard = shards_[key.hi % kShards];
    std::lock_guard lock(shard.mutex);
    Bucket& b = refilled(shard, key, now);
    b.tokens -= cost;
}

std::size_t TokenBuckets::size() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        n += shard.buckets.size();
    }
    return n;
}

void TokenBuckets::prune(Shard& shard, Clock::time_point now) {
    std::erase_if(shard.buckets, [&](const auto& entry) {
        std::chrono::duration<double> idle = now - entry.second.at;
        return entry.second.tokens + idle.count() * rate_ >= burst_;
    });
    // Still full of live buckets (many addresses at once): forget the lot rather than grow; the
    // cost is one burst granted again.
    if (shard.buckets.size() >= max_keys_per_shard_) shard.buckets.clear();
}

namespace {

constexpr std::size_t kUnlimited = std::size_t{1} << 20;

std::size_t descriptor_limit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return static_cast<std::size_t>(std::min<rlim_t>(r.rlim_cur, kUnlimited));
}

// Descriptors this process holds: the entries of /proc/self/fd (less the one reading it), or,
// without /proc, the numbers below the limit that are open.
std::size_t descriptors_open(std::size_t limit) {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++n;
    }
    if (!ec && n > 0) return n - 1;
    n = 0;
    for (std::size_t fd = 0; fd < std::min<std::size_t>(limit, 1 << 16); ++fd) {
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++n;
    }
    return n;
}

// What connections may take of `free` descriptors: all but a reserve of an eighth (2 to 128),
// never more than half of them.
std::size_t connection_room(std::size_t free) {
    std::size_t reserve = std::min(std::clamp<std::size_t>(free / 8, 2, 128), free / 2);
    return free - reserve;
}

// Before the server has started: the limit less the reserve (fitted again once started).
std::size_t descriptor_room() {
    return connection_room(descriptor_limit());
}

}  // namespace

Limits::Limits(const LimitSettings& s)
    : settings_(s),
      max_connections_(s.max_connections ? std::min(s.max_connections, descriptor_room())
                                         : descriptor_room()),
      requests_(s.requests_per_second, s.request_burst),
      writes_(s.player_writes_per_second, s.player_write_burst),
      creations_(s.creations_per_second, s.creation_burst),
      reply_rate_(s.reply_bytes_per_second, s.reply_byte_burst) {}

bool Limits::open_connection(const std::string& address) {
    std::lock_guard lock(connections_mutex_);
    if (connections_ >= max_connections_) return false;
    std::size_t& mine = per_address_[address];
    if (mine >= settings_.max_connections_per_address) return false;
    ++mine;
    ++connections_;
    return true;
}

void Limits::close_connection(const std::string& address) {
    std::lock_guard lock(connections_mutex_);
    auto it = per_address_.find(address);
    if (it == per_address_.end()) return;
    if (--it->second == 0) per_address_.erase(it);
    --connections_;
}

std::size_t Limits::connections() const {
    std::lock_guard lock(connections_mutex_);
    return connections_;
}

std::size_t Limits::max_connections() const {
    std::lock_guard lock(connections_mutex_);
    return max_connections_;
}

Limits::DescriptorRoom Limits::fit_connections_to_free_descriptors() {
    DescriptorRoom r;
    r.limit = descriptor_limit();
    r.open = descriptors_open(r.limit);
    const std::size_t room = connection_room(r.limit > r.open ? r.limit - r.open : 0);
    std::lock_guard lock(connections_mutex_);
    max_connections_ = settings_.max_connections ? std::min(settings_.max_connections, room) : room;
    r.connections = max_connections_;
    return r;
}

bool Limits::reserve_reply(std::size_t bytes) {
    std::lock_guard lock(reply_mutex_);
    // One reply always fits when nothing else waits, however large it is.
    if (reply_bytes_ > 0 && reply_bytes_ + bytes > settings_.max_reply_bytes_in_flight) {
        return false;
    }
    reply_bytes_ += bytes;
    return true;
}

std::size_t Limits::reply_bytes_in_flight() const {
    std::lock_guard lock(reply_mutex_);
    return reply_bytes_;
}

void Limits::release_reply(std::size_t bytes) {
    std::lock_guard lock(reply_mutex_);
    reply_bytes_ -= std::min(bytes, reply_bytes_);
}

}  // namespace zestory::server
