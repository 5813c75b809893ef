#include "server/http_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "server/fiber.h"
#include "server/http_connection.h"
#include "server/http_listener.h"

namespace zestory::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;

struct HttpServer::Impl {
    const Settings& settings;
    ConnectionShared shared;
    // Before the loops: the connections their handlers hold leave it as the loops go.
    OpenConnections open;
    // One event loop per I/O thread; a connection lives on one of them for its whole life, so
    // its handlers never run at once and need no strand. The listeners live on the first loop.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    // Each loop's fibers, for the actions that wait on a database server.
    std::vector<std::unique_ptr<FiberLoop>> fiber_loops;
    Listeners listeners{shared, loops};
    InFlight in_flight, in_fibers;
    bool started = false;
    std::vector<std::thread> threads;
    bool stopped = false;

    Impl(const Settings& s, Backend* b, Limits* l) : settings(s), shared{s, b, l} {
        const int count = std::max(1, s.io_threads);
        for (int i = 0; i < count; ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            fiber_loops.push_back(std::make_unique<FiberLoop>(*loops.back(), i, count));
        }
    }
};

HttpServer::HttpServer(const Settings& settings, Backend* backend, Limits* limits)
    : impl_(std::make_unique<Impl>(settings, backend, limits)) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::listen(const std::string& host, std::uint16_t port, std::string& error) {
    return impl_->listeners.bind(host, port, false, error);
}

bool HttpServer::listen_tls(const std::string& host, std::uint16_t port, std::string& error) {
    return impl_->listeners.bind(host, port, true, error);
}

bool HttpServer::load_tls(std::string& error) {
    const Settings& s = impl_->settings;
    if (s.tls_certificate_file.empty() || s.tls_private_key_file.empty()) {
        error = "settings \"tls_certificate_file\" and \"tls_private_key_file\" are needed for TLS";
        return false;
    }
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    beast::error_code ec;
    // TLS 1.2 or later only.
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                     ec);
    if (!ec) ctx->use_certificate_chain_file(s.tls_certificate_file, ec);
    if (ec) {
        error = "cannot read the TLS certificate " + s.tls_certificate_file + ": " + ec.message();
        return false;
    }
    ctx->use_private_key_file(s.tls_private_key_file, ssl::context::pem, ec);
    if (ec) {
        error = "cannot read the TLS key " + s.tls_private_key_file + ": " + ec.message();
        return false;
    }
    // OpenSSL compares a key with the certificate of its own type only: an EC key beside an RSA
    // certificate (or the reverse) is taken, and every handshake would fail. The key must be
    // the certificate's.
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
        ERR_clear_error();
        error = "the TLS key " + s.tls_private_key_file + " is not the key of the certificate " +
                s.tls_certificate_file;
        return false;
    }
    impl_->listeners.set_tls(std::move(ctx));
    return true;
}

std::uint16_t HttpServer::port() const {
    return impl_->listeners.port(false);
}

std::uint16_t HttpServer::tls_port() const {
    return impl_->listeners.port(true);
}

void HttpServer::set_failure_hook_for_tests(std::function<void(std::string_view)> hook) {
    impl_->shared.failure_hook = std::move(hook);
}

void HttpServer::start() {
    Impl& m = *impl_;
    if (m.started) return;
    m.started = true;
    m.shared.in_flight = &m.in_flight;
    m.shared.in_fibers = &m.in_fibers;
    m.shared.open = &m.open;
    m.shared.submit_writes = m.shared.backend && m.shared.backend->submits_writes();
    m.shared.fibers = m.shared.backend && m.shared.backend->runs_in_fibers();
    if (m.shared.fibers) m.shared.backend->attach_event_loops(static_cast<int>(m.loops.size()));
    if (m.shared.backend) m.shared.backend->prepare_readers(2 * m.settings.io_threads);
    for (auto& loop : m.loops) {
        m.work.push_back(asio::make_work_guard(*loop));
        // A loop's reactor (its epoll, wake-up and timer descriptors) is made before the
        // descriptors are counted, not by its first connection.
        asio::steady_timer made_now(*loop);
    }
    if (m.shared.limits) m.listeners.fit_connections_to_descriptors(*m.shared.limits);
    m.listeners.accept();
    for (auto& fl : m.fiber_loops) m.threads.emplace_back([&fl = *fl] { fl.run(); });
}

HttpServer::DrainReport HttpServer::drain(std::chrono::milliseconds bound) {
    Impl& m = *impl_;
    DrainReport report;
    if (!m.started || m.stopped) return report;
    const auto from = std::chrono::steady_clock::now();
    report.open_at_start = m.open.size();
    // Accepting stops on the listeners' own loop; the connections close as they go idle.
    asio::post(*m.loops[0], [&m] { m.listeners.close(); });
    m.open.drain_all();
    while (m.open.size() > 0 && std::chrono::steady_clock::now() - from < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    report.left = m.open.size();
    report.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - from);
    return report;
}

void HttpServer::stop() {
    Impl& m = *impl_;
    if (m.stopped || !m.started) return;
    m.stopped = true;
    // Actions in fibers finish first, on their running loops (a request read meanwhile closes
    // its connection instead). Then the event loops stop so no new action is queued; actions
    // the writer holds then finish (their writes are committed) although their replies are no
    // longer sent.
    m.in_fibers.close_and_wait_idle();
    m.work.clear();
    for (auto& loop : m.loops) loop->stop();
    for (auto& t : m.threads) t.join();
    m.threads.clear();
    m.listeners.close();
    m.in_flight.wait_idle();
    if (m.shared.fibers) m.shared.backend->detach_event_loops();
}

}  // namespace zestory::server
