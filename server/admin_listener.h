// The operators' HTTP listener: its own address (loopback only), apart from the game's port, on
// one thread of its own. It serves /healthz, /readyz and /metrics (operations.h) and whatever
// else server code mounts on it (the operators' pages): a handler gets the whole request and
// makes the whole response. Nothing mounted here is reachable on the game's port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zestory::server {

// One request as a handler sees it. The views live until the handler returns.
struct AdminRequest {
    std::string_view method;  // "GET", "POST", ...
    std::string_view path;    // the target up to "?" (not decoded)
    std::string_view query;   // after "?" (not decoded), empty when none
    std::string_view body;
    std::string_view peer;  // the client's address
    // Every header field as sent, in order (a name may repeat: several Cookie lines).
    std::vector<std::pair<std::string_view, std::string_view>> headers;

    // The first field of that name (case-insensitive), empty when there is none.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct AdminResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    // More header fields, in order; a name may repeat (several Set-Cookie lines). Content-Type,
    // Content-Length, Server and Connection are the listener's.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    AdminResponse() = default;
    AdminResponse(int code, std::string text) : status(code), body(std::move(text)) {}
};

// Runs on the admin thread, one request at a time; may block briefly (a database read), which
// holds up the listener's other requests meanwhile. What it throws is a 500 (logged).
using AdminHandler = std::function<AdminResponse(const AdminRequest&)>;

struct AdminLimits {
    std::size_t max_header_bytes = 16 * 1024;
    std::size_t max_body_bytes = 64 * 1024;
    std::size_t max_connections = 64;
    int read_timeout_seconds = 10;  // for a whole request, and the idle time between two
};

class AdminListener {
  public:
    explicit AdminListener(AdminLimits limits = {});
    ~AdminListener();
    AdminListener(const AdminListener&) = delete;
    AdminListener& operator=(const AdminListener&) = delete;

    // Binds a loopback address (port 0 picks a free one); anything else is refused: the pages
    // here are the operators' and travel in clear. Returns false with `error` set.
    bool listen(const std::string& host, std::uint16_t port, std::string& error);
    std::uint16_t port() const;

    // From any thread, before or after start() (pages that need the database can be mounted
    // once it is open; until then their paths are 404). `path` is an exact path ("/healthz"), or
    // a prefix when it ends with "/" ("/console/" takes "/console/" and everything under it, and
    // "/console" too). The longest match wins; a request that matches none gets 404.
    void mount(std::string path, AdminHandler handler);

    // Starts the admin thread. Idempotent.
    void start();
    // Closes the listener and every connection and joins the thread. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zestory::server
