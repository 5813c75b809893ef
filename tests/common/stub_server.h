/*
 * Server listens on a loopback port, and its acceptor thread gives each connection a thread that
 * reads one request, stores it, calls the handler, sends the reply and closes. Meanwhile the test
 * thread can run the World's frames with PumpUntil and look at what came in. One mutex guards the
 * request and connection lists. It is not held while the handler runs, so handlers can overlap and
 * must guard any state they share. Destroying the Server waits for running handlers, so whatever
 * they capture must outlive it.
 */
#pragma once
// A scripted HTTP server on loopback for tests: each request is recorded and
// answered by the test's handler on the connection's own thread, so a handler
// may hold its answer back (Gate) to make replies complete out of order.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/http.h"
#include "platform/object/world.h"
#include "protocol/form.h"

namespace stub {

struct Request {
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    zestory::protocol::Form form;  // the decoded body (empty when it is not a form)

    // The first match wins when a name repeats. An absent field and one with an empty value both
    // give an empty string.
    std::string Field(std::string_view name) const {
        for (auto& [k, v] : form)
            if (k == name) return v;
        return {};
    }
    // The action flag: the second field of a backend form.
    std::string Action() const { return form.size() > 1 ? form[1].first : std::string(); }
    std::vector<std::string> FieldNames() const {
        std::vector<std::string> names;
        for (auto& f : form) names.push_back(f.first);
        return names;
    }
};

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

inline Response Reply(std::string body, int status = 200) {
    return {status, std::move(body), {}};
}

// A one-shot latch a handler can wait on (with a generous safety limit).
class Gate {
  public:
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_);
        // The predicate covers an Open that came before the wait, and spurious wake-ups. A timeout
        // is not reported: after ten seconds the handler simply goes on.
        cv_.wait_for(l, std::chrono::seconds(10), [&] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class Server {
  public:
    using Handler = std::function<Response(const Request&)>;

    explicit Server(Handler handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so test programs running side by side do not
        // collide; getsockname below reads back which one.
        addr.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 64);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last and in the body: the loop uses m_ and connections_, which are declared
        // after acceptor_ and would not exist yet in the initializer list.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~Server() {
        stop_ = true;
        // Once the acceptor is joined, nothing polls fd_ or adds to connections_, so the socket
        // can be closed and the list taken as final.
        acceptor_.join();
        close(fd_);
        std::vector<std::thread> conns;
        {
            std::lock_guard<std::mutex> l(m_);
            conns.swap(connections_);
        }
        // Joined without holding m_, because a connection thread may still need it to record its
        // request; holding it here would deadlock.
        for (auto& t : conns) t.join();
    }

    std::string Url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    int port() const { return port_; }

    // Returns a copy, as connection threads may append while the test looks. The order is that in
    // which requests were recorded, not that of connecting.
    std::vector<Request> Requests() const {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }
    // Requests() takes m_ itself, so it must not be held here. A request with fewer than two form
    // fields adds an empty string, which keeps positions in step with Requests().
    std::vector<std::string> Actions() const {
        std::vector<std::string> out;
        for (auto& r : Requests()) out.push_back(r.Action());
        return out;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> l(m_);
        return requests_.size();
    }
    // The most requests that were being answered at the same moment.
    int MaxConcurrent() const { return maxConcurrent_; }

  private:
    void AcceptLoop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms timeout lets the loop look at stop_ again; a bare accept could block the
            // destructor's join for good.
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard<std::mutex> l(m_);
            connections_.emplace_back([this, c] { Serve(c); });
        }
    }

    static bool ReadRequest(int c, Request& r) {
        std::string data;
        char buf[4096];
        size_t headEnd;
        // The head may arrive in pieces. Searching all of data after each recv also finds a blank
        // line split over two reads.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, size_t(n));
        }
        std::string head = data.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        r.method = first.substr(0, sp1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4, "/a".
        r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t contentLength = 0;
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                if (lower == "content-length") contentLength = std::stoul(value);
                r.headers.emplace_back(name, value);
            }
            pos = e + 2;
        }
        // recv may have read past the head, and those bytes begin the body. With a Content-Length
        // of 10 and 4 bytes already here, the loop below waits for 6 more.
        r.body = data.substr(headEnd + 4);
        while (r.body.size() < contentLength) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            r.body.append(buf, size_t(n));
        }
        std::string error;
        if (!zestory::protocol::decode_form(r.body, r.form, error)) r.form.clear();
        return true;
    }

    void Serve(int c) {
        Request r;
        if (ReadRequest(c, r)) {
            {
                std::lock_guard<std::mutex> l(m_);
                // Recorded before the handler runs, so a test can see a request whose handler is
                // still held at a Gate.
                requests_.push_back(r);
            }
            int now = ++concurrent_;
            int seen = maxConcurrent_;
            // Raises the maximum without a lock. With now 3 and seen 2 it stores 3; if another
            // thread stored 4 first, the exchange fails, seen becomes 4 and the loop ends.
            while (now > seen && !maxConcurrent_.compare_exchange_weak(seen, now)) {
            }
            Response resp = handler_(r);
            // Lowered before the reply goes out, so a client that sends its next request after
            // this answer is not counted as overlapping.
            --concurrent_;
            std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " +
                              (resp.status < 400 ? "OK" : "Internal Server Error") + "\r\n";
            for (auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
            out += "Content-Length: " + std::to_string(resp.body.size()) +
                   "\r\nConnection: close\r\n\r\n" + resp.body;
            size_t sent = 0;
            while (sent < out.size()) {
                // send may take only part of the data. MSG_NOSIGNAL makes a vanished client an
                // error return, where SIGPIPE would by default kill the test program.
                ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
        }
        shutdown(c, SHUT_WR);
        close(c);
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    mutable std::mutex m_;
    std::vector<std::thread> connections_;
    std::vector<Request> requests_;
    std::atomic<int> concurrent_{0}, maxConcurrent_{0};
};

// A loopback port with nothing listening on it (bound, then closed).
inline std::string UnreachableUrl() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// Steps frames until `done` holds; the wall-clock limit only stops a broken test
// from hanging, it is not what the test measures.
inline bool PumpUntil(zs::World& world, const std::function<bool()>& done,
                      double limitSeconds = 10) {
    auto start = std::chrono::steady_clock::now();
    // The condition is asked before the clock: if it holds at the start no frame runs, and if the
    // last frame meets it, that counts even past the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(limitSeconds))
            return false;
        zs::Http::WaitForActivity(5);
        world.Step(1.0 / 60);
    }
    return true;
}

}  // namespace stub
