// A real Prometheus scrapes the real server's /metrics during a short load, and its own query API
// shows the series the load made. promtool checks the page's format.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "support.h"

namespace zestory::test {
namespace {

using protocol::Action;

// The path is absolute because execv does no PATH search. The test asserts that this file is
// executable before it starts anything.
constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr const char* kPromtool = "/usr/bin/promtool";

// A port nothing listens on now (another process may take it before Prometheus does: unlikely).
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves sin_port at 0, which makes bind pick an unused port. getsockname
    // then reads back the one chosen, and closing the socket frees it for Prometheus.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // In and out parameter: it must hold the buffer's size before getsockname is called.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Prometheus as this test's own child: its config, data and log in `dir`, its web API on `port`.
class Prometheus {
  public:
    // Returns as soon as the child is forked, without waiting for the web API, so callers must
    // poll value(). `dir` has to outlive this object, because the child keeps its data and log
    // there.
    Prometheus(const TempDir& dir, std::uint16_t port, std::uint16_t target) : port_(port) {
        const auto config = dir.path() / "prometheus.yml";
        // The temporary stream is closed at the end of this statement, so the config is complete
        // on disk before the fork. No metrics_path is given, so Prometheus scrapes its default,
        // /metrics. The job name becomes the label that the `up` query selects on.
        std::ofstream(config) << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                              << "scrape_configs:\n  - job_name: zestory\n    static_configs:\n"
                              << "      - targets: ['127.0.0.1:" << target << "']\n";
        const std::string log = (dir.path() / "prometheus.log").string();
        std::vector<std::string> args = {
            kPrometheus,
            "--config.file=" + config.string(),
            "--storage.tsdb.path=" + (dir.path() / "data").string(),
            "--web.listen-address=127.0.0.1:" + std::to_string(port),
            "--log.level=warn",
        };
        // The child gets 0 and carries on with its own copy of `args`; the parent keeps the
        // child's pid for the destructor.
        pid_ = fork();
        if (pid_ == 0) {
            std::FILE* out = std::fopen(log.c_str(), "w");
            if (out) {
                // Descriptors 1 and 2 stay open across execv, so Prometheus's own output lands in
                // the log.
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            // execv wants a null-terminated array of mutable pointers. These point into the
            // strings of `args`, which live until the process image is replaced.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kPrometheus, argv.data());
            // Reached only when execv fails. _exit skips destructors and stdio flushing, which
            // would otherwise run a second time in this copy of the test process.
            _exit(127);
        }
    }
    ~Prometheus() {
        // A failed fork leaves -1 here, and kill(-1, ...) would signal every process the user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child and ensures it has stopped writing to the directory before
            // that is removed.
            waitpid(pid_, nullptr, 0);
        }
    }

    // The value of an instant query's one sample, when it has exactly one.
    std::optional<double> value(const std::string& query) const {
        std::string target = "/api/v1/query?query=";
        // The byte is taken as unsigned because isalnum is undefined for negative values.
        for (unsigned char c : query) {
            if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
                target += static_cast<char>(c);
            } else {
                // Room for '%', two hex digits and the terminating NUL: '{' is 0x7B and becomes
                // "%7B".
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                target += hex;
            }
        }
        try {
            HttpClient c(port_);
            Response r = c.get(target);
            if (r.status != 200) return std::nullopt;
            auto doc = nlohmann::json::parse(r.body);
            const auto& result = doc.at("data").at("result");
            // A series not scraped yet gives an empty result, and a query matching several series
            // gives more than one; both count as no value.
            if (result.size() != 1) return std::nullopt;
            // A sample is a pair of timestamp and value, with the value sent as a string, hence
            // the stod.
            return std::stod(result[0].at("value")[1].get<std::string>());
        } catch (const std::exception&) {
            return std::nullopt;  // not up yet
        }
    }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_;
};

TEST(Prometheus, ScrapesTheSeriesOfALoad) {
    ASSERT_EQ(access(kPrometheus, X_OK), 0) << "prometheus is missing: scripts/install-deps";
    // Declared first so that it is destroyed last, after Prometheus and the server have gone.
    TempDir dir;
    const auto settings = dir.path() / "settings.json";
    // The limits are far above the 758 requests sent below, since the exact counts expected later
    // leave no room for refused ones.
    std::ofstream(settings) << R"({"api_key":")" << kApiKey
                            << R"(","access_log":false,"request_burst":1e6,)"
                            << R"("player_write_burst":1e6,"player_writes_per_second":1e6})";
    ServerProcess server({"--listen", "127.0.0.1:0", "--database",
                          "sqlite:" + (dir.path() / "db").string(), "--settings",
                          settings.string()});
    ASSERT_NE(server.admin_port(), 0) << server.stderr_text();

    // The page is in the text format as promtool reads it.
    {
        HttpClient admin(server.admin_port());
        const auto page = dir.path() / "page.txt";
        std::ofstream(page) << admin.get("/metrics").body;
        const std::string check = std::string(kPromtool) + " check metrics < " + page.string();
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }

    // Started after the server, whose admin port it needs as target, and before the load, so that
    // scrapes fall within it.
    Prometheus prometheus(dir, free_port(), server.admin_port());
    HttpClient c(server.port());
    constexpr int kPlayers = 5, kReads = 40, kWrites = 10;
    for (int round = 0; round < 3; ++round) {
        for (int p = 0; p < kPlayers; ++p) {
            const std::string id = "p" + std::to_string(p);
            // Sent in the first round only, so its expected count is kPlayers and not three times
            // that.
            if (round == 0) c.post(action_body(Action::set_login_data, {{"user_id", id}}));
            for (int i = 0; i < kReads; ++i)
                c.post(action_body(Action::get_currency, {{"user_id", id}}));
            for (int i = 0; i < kWrites; ++i) {
                c.post(action_body(
                    Action::update_currency,
                    {{"user_id", id}, {"currency1", std::to_string(i)}, {"currency2", "1"}}));
            }
        }
        // The body names get_currency, yet the refusal is counted under action "-". One per round
        // gives the 3 expected below.
        EXPECT_EQ(c.post("api_key=wrong&get_currency=true&user_id=p0").status, 403);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // What the load made, as Prometheus has scraped it (it needs a scrape after the last request).
    const std::pair<std::string, double> expected[] = {
        {R"(zestory_requests_total{action="get_currency",status="200"})", 3 * kPlayers * kReads},
        {R"(zestory_requests_total{action="update_currency",status="200"})",
         3 * kPlayers * kWrites},
        {R"(zestory_requests_total{action="-",status="403"})", 3},
        {R"(zestory_request_duration_seconds_count{action="set_login_data"})", kPlayers},
        {R"(zestory_redemptions{state="open"})", 0},
        {R"(up{job="zestory"})", 1},
        {R"(zestory_ready)", 1},
    };
    // One deadline covers all the queries. Once it has passed, a later query is not tried at all
    // and fails with an empty `got`.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& [query, want] : expected) {
        std::optional<double> got;
        while (std::chrono::steady_clock::now() < deadline) {
            got = prometheus.value(query);
            // Exact comparison is fine, as these are small whole numbers: 600 reads and 150
            // writes. A scrape taken too early shows less, and the loop tries again.
            if (got && *got == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(got, want) << query;
    }
    // The histograms and counters that only need to have moved.
    for (const char* query :
         {"zestory_group_commit_actions_count", "zestory_group_commit_seconds_sum",
          "zestory_player_cache_hits_total", "zestory_connections_accepted_total"}) {
        // Asked once without polling, because the loop above has already waited for a scrape that
        // includes the whole load.
        std::optional<double> got = prometheus.value(query);
        ASSERT_TRUE(got) << query;
        EXPECT_GT(*got, 0) << query;
    }
    // Summing by `le` merges the buckets into one histogram, so the answer is the single sample
    // value() requires. With no observations the quantile would be NaN, which fails both
    // comparisons below.
    std::optional<double> p99 = prometheus.value(
        R"(histogram_quantile(0.99, sum by (le) (zestory_request_duration_seconds_bucket{action="get_currency"})))");
    ASSERT_TRUE(p99);
    EXPECT_GT(*p99, 0);
    EXPECT_LT(*p99, 10);
}

}  // namespace
}  // namespace zestory::test
