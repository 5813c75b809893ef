/*
 * Serves HTTP/1 requests on a loopback address from a single thread that runs one io_context. The
 * accept loop gives each socket to a Connection, which reads a request, finds a handler by path,
 * runs it on that same thread, writes the response, then reads again or closes. A Connection has
 * no owner but its pending operation, whose completion handler holds the shared_ptr. Mounts may be
 * added from other threads and are guarded by a mutex. listen() has to succeed before start(),
 * which otherwise does nothing, and started and stopped are never reset, so a listener runs once.
 */
#include "server/admin_listener.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "server/log.h"

namespace zestory::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string_view> AdminRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (beast::iequals(n, name)) return v;
    }
    return std::nullopt;
}

namespace {

struct Mount {
    std::string path;
    // Shared so that a request can go on using the handler after the lock is released, even if a
    // later mount() reallocates the vector.
    std::shared_ptr<const AdminHandler> handler;
};

// What every connection reads (the admin thread only, but for the mounts).
struct AdminShared {
    AdminLimits limits;
    std::mutex mounts_mutex;  // mount() may run on any thread, at any time
    std::vector<Mount> mounts;
    std::size_t connections = 0;

    std::shared_ptr<const AdminHandler> find_handler(std::string_view path);
};

// Copies the winning shared_ptr under the lock; the caller runs the handler without it, so a slow
// handler does not hold up mount(). With "/" and "/console/" mounted, "/console/users" matches
// both, and the second wins with 9 characters against 1.
std::shared_ptr<const AdminHandler> AdminShared::find_handler(std::string_view path) {
    std::lock_guard lock(mounts_mutex);
    const Mount* best = nullptr;
    for (const Mount& m : mounts) {
        bool match = false;
        if (!m.path.empty() && m.path.back() == '/') {
            std::string_view bare(m.path.data(), m.path.size() - 1);
            match = path.starts_with(m.path) || path == bare;
        } else {
            match = path == m.path;
        }
        // The strict comparison keeps the earlier of two equal paths, so mounting a path again
        // does not replace its handler.
        if (match && (!best || m.path.size() > best->path.size())) best = &m;
    }
    return best ? best->handler : nullptr;
}

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(AdminShared& shared, tcp::socket socket, std::string peer)
        : shared_(shared), stream_(std::move(socket)), peer_(std::move(peer)) {
        ++shared_.connections;
    }
    ~Connection() { --shared_.connections; }

    // Needs a shared_ptr to exist already, because of shared_from_this(), so it can't be called
    // from the constructor.
    void read() {
        // A parser takes one message only, hence a new one for each request. buffer_ is kept,
        // since it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(shared_.limits.max_header_bytes));
        parser_->body_limit(shared_.limits.max_body_bytes);
        stream_.expires_after(std::chrono::seconds(shared_.limits.read_timeout_seconds));
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

  private:
    void on_read(beast::error_code ec) {
        // The peer has gone or has run out of time, so there is nobody to answer.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
            ec == asio::error::eof || ec == http::error::partial_message) {
            return close();
        }
        // These error replies end the connection: the rest of the bad message may be unread, so
        // the start of a next request can't be found.
        if (ec == http::error::header_limit) return reply(431, "header too large", false);
        if (ec == http::error::body_limit) return reply(413, "body too large", false);
        if (ec) return reply(400, "malformed HTTP request", false);

        // The request's method, path, query, body and headers are views into parser_, which stays
        // untouched until read() replaces it after the response is written.
        const auto& req = parser_->get();
        std::string_view target = req.target();
        AdminRequest request;
        request.method = req.method_string();
        auto q = target.find('?');
        // "/console/users?page=2" has q = 14, giving the path "/console/users" and the query
        // "page=2". Without a "?", q is npos and substr takes the whole target.
        request.path = target.substr(0, q);
        if (q != std::string_view::npos) request.query = target.substr(q + 1);
        request.body = req.body();
        request.peer = peer_;
        for (const auto& f : req) request.headers.emplace_back(f.name_string(), f.value());

        AdminResponse response(404, "not found");
        if (auto handler = shared_.find_handler(request.path)) {
            // An exception that escaped here would leave loop.run() and end the process, as
            // nothing on the admin thread catches it.
            try {
                response = (*handler)(request);
            } catch (const std::exception& e) {
                log_event(LogLevel::error, "error: admin page %.*s failed: %s\n",
                          static_cast<int>(request.path.size()), request.path.data(), e.what());
                response = AdminResponse(500, "server failure");
            } catch (...) {
                log_event(LogLevel::error, "error: admin page %.*s failed\n",
                          static_cast<int>(request.path.size()), request.path.data());
                response = AdminResponse(500, "server failure");
            }
        }
        send(std::move(response), req.keep_alive(), req.version(),
             req.method() == http::verb::head);
    }

    void reply(int status, std::string text, bool keep_alive) {
        send(AdminResponse(status, std::move(text)), keep_alive, 11, false);
    }

    void send(AdminResponse r, bool keep_alive, unsigned version, bool head) {
        // async_write only refers to the message, so the completion handler holds res to keep it
        // alive until the write ends.
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version);
        res->result(static_cast<unsigned>(r.status));
        res->set(http::field::server, "zestory");
        for (auto& [name, value] : r.headers) {
            // A handler's text never splits a header line.
            if (name.find_first_of("\r\n:") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos) {
                continue;
            }
            // insert rather than set, so that repeated names such as Set-Cookie all go out.
            res->insert(name, value);
        }
        res->set(http::field::content_type, r.content_type);
        res->keep_alive(keep_alive);
        // Taken before the body is moved away. A HEAD request for a 120-byte page gets
        // Content-Length 120 and no body.
        const std::size_t length = r.body.size();
        if (!head) res->body() = std::move(r.body);
        res->content_length(length);
        stream_.expires_after(std::chrono::seconds(shared_.limits.read_timeout_seconds));
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
                // The next read starts only after this write is done, so a connection has one
                // request in hand at a time and answers in order.
                if (ec || !keep_alive) return self->close();
                self->read();
            });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    AdminShared& shared_;
    beast::tcp_stream stream_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

bool is_loopback(const asio::ip::address& a) {
    if (a.is_loopback()) return true;
    return a.is_v6() && a.to_v6().is_v4_mapped() &&
           asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
}

}  // namespace

struct AdminListener::Impl {
    AdminShared shared;  // before the loop: the connections its handlers hold go with the loop
    asio::io_context loop{1};
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer backoff{loop};
    std::thread thread;
    bool started = false;
    bool stopped = false;

    // Keeps one accept pending; each completion starts the next, at once or after the backoff,
    // until the acceptor is closed.
    void accept() {
        acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
            if (!ec) {
                beast::error_code peer_ec;
                auto remote = socket.remote_endpoint(peer_ec);
                if (!peer_ec && shared.connections < shared.limits.max_connections) {
                    std::make_shared<Connection>(shared, std::move(socket),
                                                 remote.address().to_string())
                        ->read();
                }
                // Past the cap the socket just closes.
                return accept();
            }
            // Out of descriptors, say: the connection stays queued, and accepting again at once
            // would spin.
            backoff.expires_after(std::chrono::milliseconds(100));
            backoff.async_wait([this](beast::error_code e) {
                if (!e && acceptor->is_open()) accept();
            });
        });
    }
};

AdminListener::AdminListener(AdminLimits limits) : impl_(std::make_unique<Impl>()) {
    impl_->shared.limits = limits;
}

AdminListener::~AdminListener() {
    stop();
}

bool AdminListener::listen(const std::string& host, std::uint16_t port, std::string& error) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "bad admin listen address " + host;
        return false;
    }
    if (!is_loopback(address)) {
        error =
            "the admin listener serves the operators' pages in clear: it listens on loopback "
            "only (" +
            host + ")";
        return false;
    }
    // Built locally and moved into impl_ only when every step has succeeded, so a failed call
    // leaves no half-open acceptor behind. Each step is skipped once ec is set, which keeps the
    // first error for the message.
    tcp::acceptor a(impl_->loop);
    tcp::endpoint ep(address, port);
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error =
            "cannot listen on " + host + ":" + std::to_string(port) + " (admin): " + ec.message();
        return false;
    }
    impl_->acceptor.emplace(std::move(a));
    return true;
}

// Gives the port the system picked when listen() was asked for port 0; returns 0 before a
// successful listen() and after the acceptor is closed.
std::uint16_t AdminListener::port() const {
    if (!impl_->acceptor) return 0;
    beast::error_code ec;
    auto ep = impl_->acceptor->local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void AdminListener::mount(std::string path, AdminHandler handler) {
    auto shared = std::make_shared<const AdminHandler>(std::move(handler));
    std::lock_guard lock(impl_->shared.mounts_mutex);
    impl_->shared.mounts.push_back(Mount{std::move(path), std::move(shared)});
}

void AdminListener::start() {
    Impl& m = *impl_;
    if (m.started || !m.acceptor) return;
    m.started = true;
    // Queued before the thread starts, because run() returns at once when the loop has no work.
    m.accept();
    m.thread = std::thread([&m] { m.loop.run(); });
}

void AdminListener::stop() {
    Impl& m = *impl_;
    if (!m.started || m.stopped) return;
    m.stopped = true;
    m.loop.stop();
    // Waits for a handler that is still running, so stop() must not be called from one. The
    // acceptor is closed only after the join, when the loop thread can no longer be using it.
    m.thread.join();
    beast::error_code ec;
    m.acceptor->close(ec);
}

}  // namespace zestory::server
