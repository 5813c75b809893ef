/*
 * Judges whether the network is reachable by opening TCP connections to one URL's host from a
 * background thread. Start extracts host and port and launches Run, which alternates a CanConnect
 * probe with a pause chosen by NextWait until Stop wakes and joins it. The mutex guards only the
 * stop flag; Status reads the latest result without it, so callers don't wait on a probe.
 */
#include "platform/net/reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace zs {

Reachability::~Reachability() {
    Stop();
}

Reachability& Reachability::Global() {
    static Reachability r;
    return r;
}

std::optional<std::pair<std::string, int>> Reachability::HostOf(const std::string& url) {
    int port = 0;
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        port = 80;
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        port = 443;
        rest = url.substr(8);
    } else {
        return std::nullopt;
    }
    // Cut first, so that an "@" or ":" in the path or query isn't taken for user info or a port.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    std::string host = rest;
    if (!rest.empty() && rest.front() == '[') {  // [::1]:port
        size_t close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        if (!rest.empty())
            rest = rest.substr(1);
        else
            rest.clear();
        if (!rest.empty()) {
            auto r = std::from_chars(rest.data(), rest.data() + rest.size(), port);
            if (r.ec != std::errc{} || r.ptr != rest.data() + rest.size()) return std::nullopt;
        }
    } else if (size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        std::string p = rest.substr(colon + 1);
        auto r = std::from_chars(p.data(), p.data() + p.size(), port);
        // The number must use up the whole text, so "80a" is refused rather than read as 80.
        if (r.ec != std::errc{} || r.ptr != p.data() + p.size()) return std::nullopt;
    }
    if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
    return std::make_pair(host, port);
}

// Tries the resolved addresses in turn until one connects. The timeout applies to each address
// separately and doesn't cover the name lookup.
bool Reachability::CanConnect(const std::string& host, int port,
                              std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, int(timeout.count())) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                // A refused connection also ends the poll, so only SO_ERROR tells success from
                // failure.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

// Doubles from retryMin: with 2 s and a 30 s maximum, failures 1 to 5 wait 2, 4, 8, 16 and 30 s.
// Doubling ends at the maximum, so a long outage can't overflow the value.
std::chrono::milliseconds Reachability::NextWait(int failures, const Timing& t) {
    if (failures <= 0) return t.okInterval;
    auto wait = t.retryMin;
    for (int i = 1; i < failures && wait < t.retryMax; ++i) wait *= 2;
    return std::min(wait, t.retryMax);
}

void Reachability::Start(const std::string& url, Timing timing) {
    // Assigning to a thread that is still joinable would terminate the process.
    Stop();
    auto hp = HostOf(url);
    if (!hp) return;
    {
        std::lock_guard lock(mu_);
        stop_ = false;
    }
    thread_ = std::thread(&Reachability::Run, this, hp->first, hp->second, timing);
}

void Reachability::Stop() {
    {
        std::lock_guard lock(mu_);
        // Set under the lock, or the change could slip between the worker's check and its sleep,
        // and the notification be lost.
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Reset after the join, so a last probe can't overwrite it; with no probing, the network
    // counts as reachable.
    status_ = int(NetworkReachability::ReachableViaLocalAreaNetwork);
}

void Reachability::Run(std::string host, int port, Timing timing) {
    int failures = 0;
    for (;;) {
        bool ok = CanConnect(host, port, timing.connectTimeout);
        failures = ok ? 0 : failures + 1;
        status_ = int(ok ? NetworkReachability::ReachableViaLocalAreaNetwork
                         : NetworkReachability::NotReachable);
        ++probes_;
        std::unique_lock lock(mu_);
        if (cv_.wait_for(lock, NextWait(failures, timing), [this] { return stop_; })) return;
    }
}

NetworkReachability Reachability::Status() const {
    int o = override_.load();
    return NetworkReachability(o >= 0 ? o : status_.load());
}

// Probing continues beneath an override, so clearing it (-1) reveals the latest probed status.
void Reachability::Override(std::optional<NetworkReachability> status) {
    override_ = status ? int(*status) : -1;
}

}  // namespace zs
