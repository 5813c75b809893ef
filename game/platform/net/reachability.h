#pragma once
// Network reachability as this game sees it: whether its own server answers.
//
// A background thread opens a TCP connection to the server's host and port now
// and then and reports the outcome; frames only read the last answer, so a slow
// or dead network never blocks one. While the server answers it is probed every
// `okInterval`; after a failure the wait doubles from `retryMin` up to `retryMax`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zs {

enum class NetworkReachability { NotReachable, ReachableViaLocalAreaNetwork };

class Reachability {
  public:
    struct Timing {
        std::chrono::milliseconds okInterval{3000};
        std::chrono::milliseconds retryMin{500};
        std::chrono::milliseconds retryMax{8000};
        std::chrono::milliseconds connectTimeout{1500};
    };

    Reachability() = default;
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Starts (or restarts) probing the server at `url` (http://host[:port]/...).
    void Start(const std::string& url, Timing timing);
    void Start(const std::string& url) { Start(url, Timing{}); }
    void Stop();

    // The last answer. Before the first probe has finished, and when nothing
    // is probed, the network counts as reachable.
    NetworkReachability Status() const;
    // Tests pin the answer (nullopt: the probe's answer again).
    void Override(std::optional<NetworkReachability> status);
    // Probes finished so far (tests, logs).
    int Probes() const { return probes_.load(); }
    // The wait before the next probe after `failures` failures in a row.
    static std::chrono::milliseconds NextWait(int failures, const Timing& t);

    // Whether a TCP connection to `host`:`port` opens within `timeout`.
    static bool CanConnect(const std::string& host, int port, std::chrono::milliseconds timeout);
    // Host and port of an http(s) URL; nullopt when it is not one.
    static std::optional<std::pair<std::string, int>> HostOf(const std::string& url);

    static Reachability& Global();

  private:
    void Run(std::string host, int port, Timing timing);

    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<int> status_{int(NetworkReachability::ReachableViaLocalAreaNetwork)};
    std::atomic<int> override_{-1};
    std::atomic<int> probes_{0};
};

}  // namespace zs
