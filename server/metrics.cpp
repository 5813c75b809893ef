#include "server/metrics.h"

#include <charconv>
#include <cmath>
#include <new>

#include "protocol/actions.h"

namespace zestory::server {

namespace {

constexpr std::size_t kLine = 64 / sizeof(std::atomic<std::uint64_t>);  // counters per cache line

std::atomic<std::size_t> next_shard{0};

void append_number(std::string& out, std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void append_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, end);
    }
}

std::vector<std::uint64_t> nanoseconds(std::initializer_list<double> seconds) {
    std::vector<std::uint64_t> out;
    for (double s : seconds) out.push_back(static_cast<std::uint64_t>(std::llround(s * 1e9)));
    return out;
}

}  // namespace

void ShardedCounters::AlignedDelete::operator()(std::atomic<std::uint64_t>* p) const noexcept {
    ::operator delete[](p, std::align_val_t{64});
}

ShardedCounters::ShardedCounters(std::size_t count)
    : count_(count), stride_((count + kLine - 1) / kLine * kLine) {
    const std::size_t n = stride_ * kShards;
    auto* raw = static_cast<std::atomic<std::uint64_t>*>(
        ::operator new[](n * sizeof(std::atomic<std::uint64_t>), std::align_val_t{64}));
    for (std::size_t i = 0; i < n; ++i) new (raw + i) std::atomic<std::uint64_t>(0);
    slots_.reset(raw);
}

std::size_t ShardedCounters::this_thread_shard() noexcept {
    thread_local const std::size_t shard =
        next_shard.fetch_add(1, std::memory_order_relaxed) % kShards;
    return shard;
}

std::uint64_t ShardedCounters::sum(std::size_t i) const noexcept {
    std::uint64_t total = 0;
    for (std::size_t s = 0; s < kShards; ++s) {
        total += slots_[s * stride_ + i].load(std::memory_order_relaxed);
    }
    return total;
}

Histograms::Histograms(std::size_t series, std::vector<std::uint64_t> bounds, double scale)
    : bounds_(std::move(bounds)), scale_(scale), counters_(series * (bounds_.size() + 2)) {}

Histograms::Snapshot Histograms::read(std::size_t series) const {
    Snapshot s;
    const std::size_t base = series * per_series();
    std::uint64_t running = 0;
    for (std::size_t b = 0; b <= bounds_.size(); ++b) {
        running += counters_.sum(base + b);
        s.cumulative.push_back(running);
    }
    s.sum = counters_.sum(base + bounds_.size() + 1);
    return s;
}

namespace {

// The text format's escapes: backslash and line feed, and the double quote in a label value
// (not in help text).
void append_escaped(std::string& out, std::string_view text, bool quote) {
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && quote) {
            out += "\\\"";
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string escape_label_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    append_escaped(out, value, true);
    return out;
}

void Exposition::family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    append_escaped(out_, help, false);
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
}

void Exposition::name_and_labels(std::string_view name, Labels labels, std::string_view le) {
    out_ += name;
    if (labels.size() == 0 && le.empty()) return;
    out_ += '{';
    bool first = true;
    for (const auto& [label, value] : labels) {
        if (!first) out_ += ',';
        first = false;
        out_ += label;
        out_ += "=\"";
        append_escaped(out_, value, true);
        out_ += '"';
    }
    if (!le.empty()) {
        if (!first) out_ += ',';
        out_ += "le=\"";
        out_ += le;
        out_ += '"';
    }
    out_ += '}';
}

void Exposition::sample(std::string_view name, Labels labels, double value) {
    name_and_labels(name, labels);
    out_ += ' ';
    append_number(out_, value);
    out_ += '\n';
}

void Exposition::sample(std::string_view name, Labels labels, std::uint64_t value) {
    name_and_labels(name, labels);
    out_ += ' ';
    append_number(out_, value);
    out_ += '\n';
}

void Exposition::histogram(std::string_view name, Labels labels, const Histograms& h,
                           std::size_t series) {
    const Histograms::Snapshot s = h.read(series);
    const std::string base(name);
    const std::string bucket = base + "_bucket";
    for (std::size_t b = 0; b < s.cumulative.size(); ++b) {
        std::string le;
        if (b < h.bounds().size()) {
            append_number(le, static_cast<double>(h.bounds()[b]) / h.scale());
        } else {
            le = "+Inf";
        }
        name_and_labels(bucket, labels, le);
        out_ += ' ';
        append_number(out_, s.cumulative[b]);
        out_ += '\n';
    }
    sample(base + "_sum", labels, static_cast<double>(s.sum) / h.scale());
    sample(base + "_count", labels, s.cumulative.back());
}

ServerMetrics::ServerMetrics()
    : actions_([] {
          std::vector<std::string_view> names;
          for (const protocol::ActionInfo& a : protocol::all_actions()) names.push_back(a.name);
          names.push_back("-");
          names.push_back("baseline");
          return names;
      }()),
      counters_(kRefusalsFirst + kRefusals.size()),
      requests_(actions_.size() * kStatuses.size()),
      latency_(actions_.size(),
               nanoseconds({0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                            0.25, 0.5, 1, 2.5, 5, 10}),
               1e9),
      commit_jobs_(1, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}, 1),
      commit_time_(1,
                   nanoseconds({0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                0.05, 0.1, 0.25, 0.5, 1}),
                   1e9) {}

std::size_t ServerMetrics::status_slot(int status) noexcept {
    for (std::size_t i = 0; i + 1 < kStatuses.size(); ++i) {
        if (kStatuses[i] == status) return i;
    }
    return kStatuses.size() - 1;
}

std::size_t ServerMetrics::action_slot(std::string_view action) const noexcept {
    // The names come from the action table (or are literals): the same text at the same address,
    // so comparing addresses finds nearly all of them.
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].data() == action.data() && actions_[i].size() == action.size()) return i;
    }
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i] == action) return i;
    }
    return actions_.size() - 2;  // "-"
}

void ServerMetrics::request(std::string_view action, int status,
                            std::chrono::nanoseconds took) noexcept {
    const std::size_t a = action_slot(action);
    requests_.add(a * kStatuses.size() + status_slot(status));
    latency_.observe(a, static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())));
}

void ServerMetrics::refusal(std::string_view limit) noexcept {
    for (std::size_t i = 0; i < kRefusals.size(); ++i) {
        if (kRefusals[i] == limit) return counters_.add(kRefusalsFirst + i);
    }
}

void ServerMetrics::group_commit(std::size_t jobs, std::chrono::nanoseconds commit) noexcept {
    commit_jobs_.observe(0, jobs);
    commit_time_.observe(0, static_cast<std::uint64_t>(std::max<std::int64_t>(0, commit.count())));
}

std::uint64_t ServerMetrics::connections_open() const {
    // Closed is read first: a connection counted closed was counted opened before.
    std::uint64_t closed = counters_.sum(kConnectionsClosed);
    std::uint64_t opened = counters_.sum(kConnectionsOpened);
    return opened > closed ? opened - closed : 0;
}

void ServerMetrics::write(Exposition& out) const {
    out.family("zestory_requests_total", "counter",
               "Requests answered, by action (\"-\": none could be read) and HTTP status "
               "(\"0\": any other).");
    for (std::size_t a = 0; a < actions_.size(); ++a) {
        for (std::size_t s = 0; s < kStatuses.size(); ++s) {
            std::uint64_t n = requests_.sum(a * kStatuses.size() + s);
            // Every action's 200 is listed, so a rate of it exists from the start; other
            // statuses once they happened.
            if (n == 0 && kStatuses[s] != 200) continue;
            const std::string status = std::to_string(kStatuses[s]);
            out.sample("zestory_requests_total", {{"action", actions_[a]}, {"status", status}}, n);
        }
    }
    out.family("zestory_request_duration_seconds", "histogram",
               "Time from a request's headers to its reply, by action.");
    for (std::size_t a = 0; a < actions_.size(); ++a) {
        out.histogram("zestory_request_duration_seconds", {{"action", actions_[a]}}, latency_, a);
    }
    out.family("zestory_limit_refusals_total", "counter",
               "Requests and connections refused by a limit, by limit.");
    for (std::size_t i = 0; i < kRefusals.size(); ++i) {
        out.sample("zestory_limit_refusals_total", {{"limit", kRefusals[i]}},
                   counters_.sum(kRefusalsFirst + i));
    }
    out.family("zestory_connections", "gauge", "Client connections open now (game port).");
    out.sample("zestory_connections", connections_open());
    out.family("zestory_connections_accepted_total", "counter",
               "Client connections accepted (game port).");
    out.sample("zestory_connections_accepted_total", counters_.sum(kConnectionsOpened));
    out.family("zestory_group_commit_actions", "histogram",
               "Actions sharing one commit of the SQLite writer.");
    out.histogram("zestory_group_commit_actions", {}, commit_jobs_, 0);
    out.family("zestory_group_commit_seconds", "histogram",
               "Time of one COMMIT of the SQLite writer, its fsync included.");
    out.histogram("zestory_group_commit_seconds", {}, commit_time_, 0);
    out.family("zestory_player_cache_hits_total", "counter",
               "Player reads answered from the rows kept in memory.");
    out.sample("zestory_player_cache_hits_total", counters_.sum(kCacheHits));
    out.family("zestory_player_cache_misses_total", "counter",
               "Player reads that went to the database.");
    out.sample("zestory_player_cache_misses_total", counters_.sum(kCacheMisses));
    out.family("zestory_draws_opened_total", "counter", "Draws this server opened.");
    out.sample("zestory_draws_opened_total", counters_.sum(kDrawsOpened));
    out.family("zestory_draw_collections_total", "counter",
               "Draw results collected (\"draw_lottery\" answered with the numbers).");
    out.sample("zestory_draw_collections_total", counters_.sum(kDrawsCollected));
}

ServerMetrics& metrics() {
    static ServerMetrics instance;
    return instance;
}

}  // namespace zestory::server
