// The server's counters for the operators' /metrics page, and the Prometheus text format they are
// written in. Counting is cheap wherever it happens: each thread adds to a shard of its own with
// a relaxed atomic add (no lock, no shared cache line among the first 16 threads); the shards are
// summed only when the page is read. Standard library only, so storage/ may count here too.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zestory::server {

// `count` counters, each kept in one shard per thread (threads past kShards share shards).
class ShardedCounters {
  public:
    static constexpr std::size_t kShards = 16;

    explicit ShardedCounters(std::size_t count);
    ShardedCounters(const ShardedCounters&) = delete;
    ShardedCounters& operator=(const ShardedCounters&) = delete;

    void add(std::size_t i, std::uint64_t n = 1) noexcept {
        slots_[this_thread_shard() * stride_ + i].fetch_add(n, std::memory_order_relaxed);
    }
    // The sum over every shard (a counter being added to meanwhile may or may not be in it).
    std::uint64_t sum(std::size_t i) const noexcept;
    std::size_t size() const { return count_; }

  private:
    static std::size_t this_thread_shard() noexcept;
    struct AlignedDelete {
        void operator()(std::atomic<std::uint64_t>* p) const noexcept;
    };

    std::size_t count_;
    std::size_t stride_;  // count_ rounded up to whole cache lines
    std::unique_ptr<std::atomic<std::uint64_t>[], AlignedDelete> slots_;
};

// `series` histograms over the same bucket bounds, each with its sum and count. Values are whole
// units (nanoseconds, say); the page shows them divided by `scale` (1e9 for seconds).
class Histograms {
  public:
    Histograms(std::size_t series, std::vector<std::uint64_t> bounds, double scale);

    void observe(std::size_t series, std::uint64_t value) noexcept {
        std::size_t b = 0;
        while (b < bounds_.size() && value > bounds_[b]) ++b;
        const std::size_t base = series * per_series();
        counters_.add(base + b);
        counters_.add(base + bounds_.size() + 1, value);
    }

    struct Snapshot {
        std::vector<std::uint64_t> cumulative;  // per bound, then +Inf (= count)
        std::uint64_t sum = 0;                  // in units
    };
    Snapshot read(std::size_t series) const;
    std::span<const std::uint64_t> bounds() const { return bounds_; }
    double scale() const { return scale_; }

  private:
    std::size_t per_series() const { return bounds_.size() + 2; }  // buckets, +Inf, sum

    std::vector<std::uint64_t> bounds_;
    double scale_;
    ShardedCounters counters_;
};

// A label value as the text format writes it between double quotes: backslash, double quote and
// line feed escaped.
std::string escape_label_value(std::string_view value);

// One /metrics page in the Prometheus text format (version 0.0.4): each family's HELP and TYPE
// lines, then its samples.
class Exposition {
  public:
    using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // `type`: "counter", "gauge" or "histogram". Help text is escaped here.
    void family(std::string_view name, std::string_view type, std::string_view help);
    void sample(std::string_view name, Labels labels, double value);
    void sample(std::string_view name, Labels labels, std::uint64_t value);
    void sample(std::string_view name, std::uint64_t value) { sample(name, {}, value); }
    // The _bucket, _sum and _count samples of one histogram series.
    void histogram(std::string_view name, Labels labels, const Histograms& h, std::size_t series);

    const std::string& text() const { return out_; }

  private:
    void name_and_labels(std::string_view name, Labels labels, std::string_view le = {});

    std::string out_;
};

// Everything the server counts, one per process (metrics()).
class ServerMetrics {
  public:
    ServerMetrics();

    // One answered request: its action's name as the access log has it ("-" for none), its
    // status and the time from its headers to its reply.
    void request(std::string_view action, int status, std::chrono::nanoseconds took) noexcept;
    // A refusal by the limit the access log names; unknown names are not counted.
    void refusal(std::string_view limit) noexcept;
    void connection_opened() noexcept { counters_.add(kConnectionsOpened); }
    void connection_closed() noexcept { counters_.add(kConnectionsClosed); }
    // One group commit of the SQLite writer: how many actions shared it and how long its COMMIT
    // took (the log's fsync, mostly).
    void group_commit(std::size_t jobs, std::chrono::nanoseconds commit) noexcept;
    void player_cache(bool hit) noexcept { counters_.add(hit ? kCacheHits : kCacheMisses); }
    void draw_opened() noexcept { counters_.add(kDrawsOpened); }
    void draw_collected() noexcept { counters_.add(kDrawsCollected); }

    // The counters' families, every series listed (zero or not).
    void write(Exposition& out) const;

    std::uint64_t connections_open() const;

  private:
    enum : std::size_t {
        kConnectionsOpened,
        kConnectionsClosed,
        kCacheHits,
        kCacheMisses,
        kDrawsOpened,
        kDrawsCollected,
        kRefusalsFirst,
    };
    // The limits that refuse a request or a connection, by the names the access log gives them.
    static constexpr std::array<std::string_view, 7> kRefusals = {
        "requests",    "reply_rate",  "player_writes", "creations",
        "reply_bytes", "connections", "descriptors"};
    static constexpr std::array<int, 14> kStatuses = {200, 400, 403, 404, 405, 409, 413,
                                                      415, 429, 431, 500, 501, 503, 0};
    static std::size_t status_slot(int status) noexcept;
    std::size_t action_slot(std::string_view action) const noexcept;

    std::vector<std::string_view> actions_;  // the protocol's, then "-" and "baseline"
    ShardedCounters counters_;
    ShardedCounters requests_;  // action slot * statuses + status slot
    Histograms latency_;        // per action slot, nanoseconds
    Histograms commit_jobs_;
    Histograms commit_time_;  // nanoseconds
};

ServerMetrics& metrics();

}  // namespace zestory::server
