/*
 * Binds the listening sockets and runs one self-renewing accept loop for each. An accepted socket
 * is checked against the connection limits, then handed to the plain or TLS connection code
 * together with its peer address. The handlers run on the first loop, where the acceptors and
 * timers live, so the turn counter, the warning flags and the spare descriptor need no lock; the
 * TLS context has its own mutex. bind() comes first, then fit_connections_to_descriptors(), then
 * accept(), which starts just the listeners bound by then.
 */
#include "server/http_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "server/log.h"
#include "server/metrics.h"

namespace zestory::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Refuses a connection at once, before reading a request: what it sent already is read away (so
// that closing does not reset the connection and lose the answer), plain HTTP gets a 503 "busy",
// and the sending side is shut. The caller closes the descriptor.
void refuse_connection(int fd, bool plain) {
    char buf[4096];
    // At most 16 reads of 4096 bytes, 64 KiB in all, and none of them waits: a peer that keeps
    // sending cannot hold up the accept loop.
    for (int i = 0; i < 16 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0; ++i) {
    }
    // A TLS client has had no handshake yet and could not read a plain reply, so it just sees the
    // connection end.
    if (plain) {
        static constexpr std::string_view kBusy =
            "HTTP/1.1 503 Service Unavailable\r\nServer: zestory\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 4\r\n"
            "Connection: close\r\n\r\nbusy";
        (void)!::send(fd, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_WR);
}

bool is_loopback(const asio::ip::address& a) {
    if (a.is_loopback()) return true;
    return a.is_v6() && a.to_v6().is_v4_mapped() &&
           asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
}

}  // namespace

Listeners::Listeners(const ConnectionShared& shared,
                     std::vector<std::unique_ptr<asio::io_context>>& loops)
    : shared_(shared), loops_(loops) {}

Listeners::~Listeners() {
    if (spare_descriptor_ >= 0) ::close(spare_descriptor_);
}

// With three loops the turns go 0, 1, 2, 0. The turn is taken when an accept is started, so a
// refused or failed one uses it up too.
asio::io_context& Listeners::loop_for_next_connection() {
    asio::io_context& ioc = *loops_[next_loop_];
    next_loop_ = (next_loop_ + 1) % loops_.size();
    return ioc;
}

void Listeners::set_tls(std::shared_ptr<ssl::context> tls) {
    std::lock_guard lock(tls_mutex_);
    tls_ = std::move(tls);
}

std::shared_ptr<ssl::context> Listeners::current_tls() {
    std::lock_guard lock(tls_mutex_);
    return tls_;
}

// Asks the socket itself, so a listener bound to port 0 reports the port the system chose.
std::uint16_t Listeners::port(bool tls) const {
    for (const auto& l : listeners_) {
        if (l->tls == tls) return l->acceptor.local_endpoint().port();
    }
    return 0;
}

void Listeners::fit_connections_to_descriptors(Limits& limits) {
    // Each connection takes one descriptor: the cap is what start-up left free. The spare is
    // kept only where it leaves the connections room (the cap's own reserve is enough to refuse
    // those past the cap; the spare serves when something else took that).
    spare_descriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Limits::DescriptorRoom room = limits.fit_connections_to_free_descriptors();
    // With a limit of 1024, 1008 open descriptors keep the spare (1008 + 16 = 1024) and 1009 give
    // it up. The room is then measured again, since closing the spare freed one.
    if (spare_descriptor_ >= 0 && room.open + 16 > room.limit) {
        ::close(spare_descriptor_);
        spare_descriptor_ = -1;
        room = limits.fit_connections_to_free_descriptors();
    }
    if (room.connections < 256) {
        log_event(LogLevel::warning,
                  "warning: at most %zu connections at once: %zu of %zu descriptors are "
                  "in use after start-up (raise the limit, ulimit -n, for more)\n",
                  room.connections, room.open, room.limit);
    }
}

void Listeners::accept() {
    for (auto& l : listeners_) do_accept(*l);
}

void Listeners::close() {
    beast::error_code ec;
    for (auto& l : listeners_) l->acceptor.close(ec);
}

void Listeners::on_accept(Listener& l, LoopSocket socket) {
    beast::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    std::string peer = remote.address().to_string();
    // Success takes a place for this peer, so the exit below that finds no TLS context must give
    // it back.
    if (shared_.limits && !shared_.limits->open_connection(peer)) {
        metrics().refusal("connections");
        if (shared_.settings.access_log) {
            log_access(shared_.settings.access_log_json, "-", l.tls ? 0 : 503, -1, "connections",
                       peer);
        }
        refuse_connection(socket.native_handle(), !l.tls);
        socket.close(ec);
        return;
    }
    if (l.tls) {
        auto ctx = current_tls();
        if (!ctx) {
            if (shared_.limits) shared_.limits->close_connection(peer);
            return;
        }
        serve_tls_connection(shared_, std::move(peer), std::move(socket), std::move(ctx));
    } else {
        serve_connection(shared_, std::move(peer), std::move(socket));
    }
}

// Each listener has one accept pending, and its handler starts the next. The new socket belongs to
// the loop chosen here, while the handler runs on the acceptor's loop. Capturing `l` by reference
// holds because listeners are kept by pointer and do not move when the vector grows.
void Listeners::do_accept(Listener& l) {
    l.acceptor.async_accept(
        loop_for_next_connection(), [this, &l](beast::error_code ec, LoopSocket socket) {
            // An accept that had already completed when close() ran carries no abort error; the
            // is_open() test ends the loop then.
            if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
            if (!ec) {
                // A success rearms the warning, so each spell of exhaustion logs it once rather
                // than every 100 ms.
                l.warned = false;
                on_accept(l, std::move(socket));
                return do_accept(l);
            }
            // Out of descriptors (or memory): the pending connection stays queued and accepting
            // again at once would spin. Wait a little; connections that end free descriptors.
            if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                ec == asio::error::no_memory || ec.value() == ENFILE) {
                if (refuse_with_spare_descriptor(l)) return do_accept(l);
                if (!l.warned) {
                    log_event(LogLevel::warning, "warning: cannot accept connections: %s\n",
                              ec.message().c_str());
                    l.warned = true;
                }
                l.backoff.expires_after(std::chrono::milliseconds(100));
                l.backoff.async_wait([this, &l](beast::error_code) {
                    if (l.acceptor.is_open()) do_accept(l);
                });
                return;
            }
            // Other errors concern that one connection, for example a peer that gave up while
            // queued, so accepting goes on at once.
            do_accept(l);
        });
}

bool Listeners::refuse_with_spare_descriptor(Listener& l) {
    if (spare_descriptor_ < 0) return false;
    ::close(spare_descriptor_);
    const int listener = l.acceptor.native_handle();
    pollfd waiting{listener, POLLIN, 0};
    int fd = -1;
    tcp::endpoint remote;
    // A zero timeout only asks whether a newcomer is queued, so accept4 is not called, and cannot
    // block the loop, when there is none.
    if (::poll(&waiting, 1, 0) > 0) {
        socklen_t size = static_cast<socklen_t>(remote.capacity());
        fd = ::accept4(listener, remote.data(), &size, SOCK_CLOEXEC);
        // accept4 wrote the real address length into size; the endpoint must take it before its
        // address is read for the log.
        if (fd >= 0) remote.resize(size);
    }
    if (fd >= 0) {
        refuse_connection(fd, !l.tls);
        ::close(fd);
        metrics().refusal("descriptors");
        if (shared_.settings.access_log) {
            log_access(shared_.settings.access_log_json, "-", l.tls ? 0 : 503, -1, "descriptors",
                       remote.address().to_string());
        }
    }
    spare_descriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // True means a newcomer was refused and the spare is held again. If another thread took the
    // freed descriptor first, the reopening fails and the caller backs off.
    return fd >= 0 && spare_descriptor_ >= 0;
}

bool Listeners::bind(const std::string& host, std::uint16_t port, bool with_tls,
                     std::string& error) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "bad listen address " + host;
        return false;
    }
    if (!with_tls && !is_loopback(address)) {
        error = "plain HTTP carries the API key in clear: it listens on loopback only (" + host +
                "); use TLS for other addresses";
        return false;
    }
    if (with_tls && !current_tls()) {
        error = "no TLS certificate loaded";
        return false;
    }
    auto l = std::make_unique<Listener>(
        Listener{tcp::acceptor(*loops_[0]), with_tls, asio::steady_timer(*loops_[0])});
    tcp::endpoint ep(address, port);
    auto& a = l->acceptor;
    a.open(ep.protocol(), ec);
    // Each step runs only if those before it succeeded, so ec keeps the first failure. Address
    // reuse has to be set before bind to have effect; it lets a restarted server take the port
    // while old connections linger in TIME_WAIT.
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    // Kept only once it listens; on a failure above, the listener's destruction closes its socket.
    listeners_.push_back(std::move(l));
    return true;
}

}  // namespace zestory::server
