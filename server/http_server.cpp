#include "server/http_server.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "protocol/form.h"
#include "server/fiber.h"
#include "server/op_memory.h"
#include "server/request_checks.h"
#include "server/values.h"

namespace zestory::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using protocol::Action;

namespace {

namespace ssl = asio::ssl;

constexpr std::string_view kBaselineReply = "OK";
// Bodies are read and replies written in pieces of this size, each with a deadline that a
// client keeping up the minimum transfer rate meets.
constexpr std::size_t kPiece = 64 * 1024;
// What a connection's decoded form fields may keep between requests (a usual request needs a
// few hundred bytes; a winner's photo string is let go after its request).
constexpr std::size_t kKeptFieldBytes = 16 * 1024;

using RequestParser = http::request_parser<RequestBody, ArenaAlloc>;
using Response = http::response<http::string_body, ArenaFields>;
using ResponseSerializer = http::response_serializer<http::string_body, ArenaFields>;

// Actions handed to the storage's writer (or running in fibers) whose answer has not come back
// yet: stop() waits for them, so that no answer arrives after the server is gone.
class InFlight {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // False once close_and_wait_idle() began: no action starts then.
    bool add_unless_closed() {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        ++count_;
        return true;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return count_ == 0; });
    }
    void close_and_wait_idle() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        idle_.wait(lock, [&] { return count_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
    bool closed_ = false;
};

// The shared state of the server that every connection reads.
struct Shared {
    const Settings& settings;
    Backend* backend;
    Limits* limits;
    InFlight* in_flight = nullptr;
    InFlight* in_fibers = nullptr;
    bool submit_writes = false;  // writes go to the storage's writer (Backend::submit)
    bool fibers = false;         // actions run in fibers on the connection's loop
    std::function<void(std::string_view)> failure_hook;  // tests only
};

// The outcome of one action; a failure is a 500 whose log line names the action only.
Outcome outcome_of(Action action, Reply reply, const std::exception_ptr& error) {
    Outcome out;
    out.action = protocol::action_info(action).name;
    if (error) {
        std::string what = "unknown failure";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        // Never echo internals to the client.
        std::fprintf(stderr, "error: action %.*s failed: %s\n", static_cast<int>(out.action.size()),
                     out.action.data(), what.c_str());
        out.status = http::status::internal_server_error;
        out.body = "server failure";
        return out;
    }
    out.status = static_cast<http::status>(reply.status);
    out.body = std::move(reply.body);
    if (reply.status == 429) out.limit = "creations";
    return out;
}

// Runs one checked action on this thread.
Outcome run_action(Backend& backend, Action action, const Fields& fields, const std::string& peer) {
    try {
        return outcome_of(action, backend.handle(action, fields, peer), nullptr);
    } catch (...) {
        return outcome_of(action, {}, std::current_exception());
    }
}

}  // namespace

namespace {

// A connection's stream lives on one event loop and names its executor type: each completion is
// then run by that loop directly (a type-erased executor, as in beast::tcp_stream, wraps every
// completion in a function object taken from the heap).
using LoopExecutor = asio::io_context::executor_type;
using LoopSocket = asio::basic_stream_socket<tcp, LoopExecutor>;
using PlainStream = beast::basic_stream<tcp, LoopExecutor, beast::unlimited_rate_policy>;

// One connection. `Stream` is a PlainStream (plain HTTP) or an ssl_stream over one.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    template <class... Args>
    Session(const Shared& shared, std::string peer, Args&&... stream_args)
        : shared_(shared),
          settings_(shared.settings),
          peer_(std::move(peer)),
          peer_key_(Limits::key_of(peer_)),
          stream_(std::forward<Args>(stream_args)...) {}

    ~Session() {
        if (reserved_ && shared_.limits) shared_.limits->release_reply(reserved_);
        if (shared_.limits) shared_.limits->close_connection(peer_);
    }

    void start() {
        if constexpr (kTls) {
            lowest().expires_after(std::chrono::seconds(settings_.http.read_timeout_seconds));
            stream_.async_handshake(
                ssl::stream_base::server,
                with_op_memory([self = this->shared_from_this()](beast::error_code ec) {
                    if (ec) return self->close();
                    self->read_header();
                }));
        } else {
            read_header();
        }
    }

  private:
    static constexpr bool kTls = !std::is_same_v<Stream, PlainStream>;

    PlainStream& lowest() { return beast::get_lowest_layer(stream_); }

    void read_header() {
        // Nothing of the last request or reply lives on: their arena starts over.
        parser_.reset();
        response_.reset();
        arena_.release();
        fields_.trim(kKeptFieldBytes);
        parser_.emplace(std::piecewise_construct, std::make_tuple(ArenaAlloc(&arena_)),
                        std::make_tuple(ArenaAlloc(&arena_)));
        parser_->header_limit(static_cast<std::uint32_t>(settings_.http.max_header_bytes));
        parser_->body_limit(settings_.http.max_body_bytes);
        // The first request of a connection gets the read time; later ones may first sit idle.
        int wait = first_ ? settings_.http.read_timeout_seconds : settings_.http.keep_alive_seconds;
        lowest().expires_after(std::chrono::seconds(wait));
        http::async_read_header(
            stream_, buffer_, *parser_,
            with_op_memory([self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                self->on_header(ec);
            }));
    }

    void on_header(beast::error_code ec) {
        first_ = false;
        started_ = std::chrono::steady_clock::now();
        if (ec) return on_read_error(ec);
        const auto& req = parser_->get();
        std::size_t count = 0;
        for (const auto& f : req) {
            ++count;
            if (f.value().size() > settings_.http.max_header_field_bytes ||
                f.name_string().size() > settings_.http.max_header_field_bytes) {
                return fail(http::status::request_header_fields_too_large, "header field too long");
            }
        }
        if (count > settings_.http.max_header_fields) {
            return fail(http::status::request_header_fields_too_large, "too many header fields");
        }
        // Only "chunked" is read; a body in any other coding would be taken for a plain form.
        auto [te, te_end] = req.equal_range(http::field::transfer_encoding);
        if (te != te_end) {
            if (std::next(te) != te_end) {
                return fail(http::status::not_implemented, "only the chunked transfer coding");
            }
            std::string_view coding = te->value();
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
                coding.remove_prefix(1);
            }
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
                coding.remove_suffix(1);
            }
            if (!beast::iequals(coding, "chunked")) {
                return fail(http::status::not_implemented, "only the chunked transfer coding");
            }
        }
        // Before the body is read: a flood costs its headers only.
        if (shared_.limits && !shared_.limits->take_request(peer_key_)) {
            return fail(http::status::too_many_requests, "too many requests", "requests");
        }
        // The bytes already sent to this address count too: a small request may ask for a big
        // reply.
        if (shared_.limits && !shared_.limits->reply_bytes_allowed(peer_key_)) {
            return fail(http::status::too_many_requests, "too many reply bytes", "reply_rate");
        }
        auto expect = req.find(http::field::expect);
        if (expect != req.end() && beast::iequals(expect->value(), "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                           req.version());
            lowest().expires_after(std::chrono::seconds(settings_.http.read_timeout_seconds));
            http::async_write(
                stream_, *cont,
                [self = this->shared_from_this(), cont](beast::error_code ec, std::size_t) {
                    if (ec) return self->close();
                    self->start_body();
                });
            return;
        }
        start_body();
    }

    // A transfer of `done` bytes so far, started at `from`, must keep the minimum rate: the next
    // piece is due by then, give or take the grace of the read time; and it ends by the bound.
    void set_transfer_deadline(std::chrono::steady_clock::time_point from, std::size_t done) {
        const HttpLimits& h = settings_.http;
        auto rate =
            std::chrono::duration<double>(static_cast<double>(done + kPiece) /
                                          static_cast<double>(h.min_transfer_bytes_per_second));
        auto due = from + std::chrono::seconds(h.read_timeout_seconds) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(rate);
        auto bound = from + std::chrono::seconds(h.max_transfer_seconds);
        lowest().expires_at(std::min(due, bound));
    }

    void start_body() {
        body_started_ = std::chrono::steady_clock::now();
        body_read_ = 0;
        read_body();
    }

    void read_body() {
        if (parser_->is_done()) return on_body();
        set_transfer_deadline(body_started_, body_read_);
        http::async_read_some(
            stream_, buffer_, *parser_,
            with_op_memory([self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec) return self->on_read_error(ec);
                self->body_read_ += n;
                self->read_body();
            }));
    }

    void on_read_error(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == http::error::partial_message ||
            ec == ssl::error::stream_truncated) {
            return close();
        }
        if (ec == http::error::header_limit) {
            return fail(http::status::request_header_fields_too_large, "header too large");
        }
        if (ec == http::error::body_limit)
            return fail(http::status::payload_too_large, "body too large");
        fail(http::status::bad_request, "malformed HTTP request");
    }

    void on_body() {
        if (shared_.failure_hook) shared_.failure_hook("request");
        const Request& request = parser_->get();
        keep_alive_ = request.keep_alive();
        version_ = request.version();
        lowest().expires_never();
        Action action{};
        Fields& fields = fields_;
        std::optional<Outcome> refused = check_request(settings_, request, action, fields);
        if (refused) return respond(std::move(*refused));
        if (!shared_.backend)
            return respond(Outcome{http::status::ok, std::string(kBaselineReply), "baseline"});
        const std::string* user_id = fields.find(protocol::kUserIdField);
        // An id the server cannot take is answered here, before any limiter keys a bucket by it.
        if (auto refusal = Backend::refuse_user_id(action, user_id)) {
            return respond(outcome_of(action, std::move(*refusal), nullptr));
        }
        const bool is_write = protocol::action_info(action).access == protocol::Access::write;
        if (shared_.limits && is_write && user_id && !shared_.limits->take_write(*user_id)) {
            Outcome o{http::status::too_many_requests, "too many writes",
                      protocol::action_info(action).name, "player_writes"};
            return respond(std::move(o));
        }
        // Where the storage waits for a database server (PostgreSQL), the action runs in a
        // fiber on this connection's own thread, suspended while it waits. Elsewhere a read that
        // cannot block runs here at once, and a write goes to the storage's writer and is
        // answered when its commit lands.
        if (shared_.fibers) return run_in_fiber(action);
        const bool writes = is_write || shared_.backend->lottery_read_may_write(action);
        // The connection keeps its own fields (and their room) for the next request.
        if (writes && shared_.submit_writes) return submit(action, fields);
        respond(run_action(*shared_.backend, action, fields, peer_));
    }

    // Runs the action in a fiber of this loop: no thread waits for the database meanwhile. The
    // fields stay the connection's own until the reply (no next request is read before it).
    void run_in_fiber(Action action) {
        InFlight& flight = *shared_.in_fibers;
        if (!flight.add_unless_closed()) return close();  // the server is stopping
        try {
            FiberLoop::for_this_thread()->spawn([self = this->shared_from_this(), action, &flight] {
                self->respond(
                    run_action(*self->shared_.backend, action, self->fields_, self->peer_));
                flight.done();
            });
        } catch (...) {
            // No stack for a new fiber (memory or mappings exhausted): this request fails, the
            // loop and its other connections go on.
            flight.done();
            respond(outcome_of(action, {}, std::current_exception()));
        }
    }

    // Hands the action to the storage's writer; its answer comes back to this connection's
    // loop once the commit is durable. No thread waits for it meanwhile.
    void submit(Action action, const Fields& fields) {
        InFlight& flight = *shared_.in_flight;
        flight.add();
        try {
            shared_.backend->submit(
                action, fields, peer_,
                [self = this->shared_from_this(), action, &flight](
                    Reply reply, std::exception_ptr error) mutable {
                    Outcome out = outcome_of(action, std::move(reply), error);
                    try {
                        auto ex = self->stream_.get_executor();
                        // The writer keeps no hold on the connection once this is posted.
                        asio::post(ex, with_op_memory([self = std::move(self),
                                                       out = std::move(out)]() mutable {
                                       self->respond(std::move(out));
                                   }));
                    } catch (...) {
                    }
                    flight.done();
                });
        } catch (...) {
            flight.done();
            respond(outcome_of(action, {}, std::current_exception()));
        }
    }

    // Answers a request that could not be read whole; the connection is closed after it.
    void fail(http::status status, std::string reason, const char* limit = nullptr) {
        keep_alive_ = false;
        respond(Outcome{status, std::move(reason), "-", limit});
    }

    // A reply that cannot be made (memory, say) fails this connection only: a 500 where one can
    // still be sent, closing the connection after it; else the connection just closes.
    void respond(Outcome out) noexcept {
        const std::string_view action = out.action;
        try {
            return send(std::move(out));
        } catch (...) {
            log_failure("the reply", action);
        }
        keep_alive_ = false;
        release_reply();
        try {
            return send(Outcome{http::status::internal_server_error, "server failure", action});
        } catch (...) {
            log_failure("the failure's reply", action);
        }
        release_reply();
        close();
    }

    static void log_failure(const char* what, std::string_view action) noexcept {
        std::string why = "unknown failure";
        try {
            throw;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "error: %s to action %.*s failed: %s\n", what,
                     static_cast<int>(action.size()), action.data(), why.c_str());
    }

    void release_reply() noexcept {
        serializer_.reset();
        response_.reset();
        if (reserved_ && shared_.limits) shared_.limits->release_reply(reserved_);
        reserved_ = 0;
    }

    void send(Outcome out) {
        if (shared_.failure_hook) shared_.failure_hook(out.action);
        // Replies wait in memory until the client reads them: all of them together have a budget.
        if (shared_.limits) {
            if (!shared_.limits->reserve_reply(out.body.size())) {
                out = Outcome{http::status::service_unavailable, "busy", out.action, "reply_bytes"};
                keep_alive_ = false;
            } else {
                reserved_ = out.body.size();
            }
            shared_.limits->count_reply_bytes(peer_key_, out.body.size());
        }
        response_.emplace(std::piecewise_construct, std::make_tuple(),
                          std::make_tuple(ArenaAlloc(&arena_)));
        Response& response = *response_;
        response.result(out.status);
        response.version(version_);
        response.set(http::field::server, "zestory");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(keep_alive_);
        response.body() = std::move(out.body);
        response.prepare_payload();
        if (settings_.access_log) {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started_)
                          .count();
            const int n = static_cast<int>(out.action.size());
            if (out.limit) {
                std::fprintf(stderr,
                             "access: action=%.*s status=%d duration_ms=%.3f limit=%s peer=%s\n", n,
                             out.action.data(), static_cast<int>(out.status),
                             static_cast<double>(us) / 1000.0, out.limit, peer_.c_str());
            } else {
                std::fprintf(stderr, "access: action=%.*s status=%d duration_ms=%.3f\n", n,
                             out.action.data(), static_cast<int>(out.status),
                             static_cast<double>(us) / 1000.0);
            }
        }
        serializer_.emplace(response);
        serializer_->limit(kPiece);
        write_started_ = std::chrono::steady_clock::now();
        written_ = 0;
        write_reply();
    }

    void write_reply() {
        set_transfer_deadline(write_started_, written_);
        http::async_write_some(
            stream_, *serializer_,
            with_op_memory([self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                self->on_written(ec, n);
            }));
    }

    void on_written(beast::error_code ec, std::size_t n) {
        written_ += n;
        if (ec) return close();
        if (!serializer_->is_done()) return write_reply();
        release_reply();
        if (!keep_alive_) return close();
        version_ = 11;
        read_header();
    }

    void close() {
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        lowest().socket().close(ec);
    }

    const Shared& shared_;
    const Settings& settings_;
    std::string peer_;
    Limits::Key peer_key_;  // the limiters' key of the address, hashed once per connection
    Stream stream_;
    beast::flat_buffer buffer_;
    // Before everything that allocates from it. A request of the usual size fits the first
    // block; a bigger one takes more from the heap until the reply is sent.
    std::array<std::byte, 2048> arena_block_;
    std::pmr::monotonic_buffer_resource arena_{arena_block_.data(), arena_block_.size()};
    std::optional<RequestParser> parser_;
    std::optional<Response> response_;
    std::optional<ResponseSerializer> serializer_;
    Fields fields_;          // the last request's, refilled for each
    unsigned version_ = 11;  // HTTP version of the reply: the request's once it was read
    std::size_t reserved_ = 0;
    bool keep_alive_ = false;
    bool first_ = true;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point body_started_, write_started_;
    std::size_t body_read_ = 0, written_ = 0;
};

// Refuses a connection at once, before reading a request: what it sent already is read away (so
// that closing does not reset the connection and lose the answer), plain HTTP gets a 503 "busy",
// and the sending side is shut. The caller closes the descriptor.
void refuse_connection(int fd, bool plain) {
    char buf[4096];
    for (int i = 0; i < 16 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0; ++i) {
    }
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

struct HttpServer::Impl {
    struct Listener {
        tcp::acceptor acceptor;
        bool tls;
        asio::steady_timer backoff;
        bool warned = false;
    };

    const Settings& settings;
    Shared shared;
    // One event loop per I/O thread; a connection lives on one of them for its whole life, so
    // its handlers never run at once and need no strand. The listeners live on the first loop.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::size_t next_loop = 0;  // the first loop's thread only (the accept handlers)
    // Each loop's fibers, for the actions that wait on a database server.
    std::vector<std::unique_ptr<FiberLoop>> fiber_loops;
    std::vector<std::unique_ptr<Listener>> listeners;
    InFlight in_flight, in_fibers;
    bool started = false;
    std::vector<std::thread> threads;
    bool stopped = false;
    // The TLS context of new connections; a reload swaps it, live connections keep theirs.
    std::mutex tls_mutex;
    std::shared_ptr<ssl::context> tls;
    // A descriptor held in reserve: when accepting finds none free, it is let go for a moment to
    // take the newcomer and refuse it at once rather than leave it waiting (the first loop only).
    int spare_descriptor = -1;

    Impl(const Settings& s, Backend* b, Limits* l) : settings(s), shared{s, b, l} {
        const int count = std::max(1, s.io_threads);
        for (int i = 0; i < count; ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            fiber_loops.push_back(std::make_unique<FiberLoop>(*loops.back(), i, count));
        }
    }

    asio::io_context& loop_for_next_connection() {
        asio::io_context& ioc = *loops[next_loop];
        next_loop = (next_loop + 1) % loops.size();
        return ioc;
    }

    std::shared_ptr<ssl::context> current_tls() {
        std::lock_guard lock(tls_mutex);
        return tls;
    }

    ~Impl() {
        if (spare_descriptor >= 0) ::close(spare_descriptor);
    }

    bool bind(const std::string& host, std::uint16_t port, bool with_tls, std::string& error);
    void do_accept(Listener& l);
    void on_accept(Listener& l, LoopSocket socket);
    bool refuse_with_spare_descriptor(Listener& l);
};

namespace {

// A TLS session holds its context, so a reload never frees one under a live connection.
class TlsSession : public Session<beast::ssl_stream<PlainStream>> {
  public:
    TlsSession(const Shared& shared, std::string peer, LoopSocket socket,
               std::shared_ptr<ssl::context> ctx)
        : Session(shared, std::move(peer), std::move(socket), *ctx), ctx_(std::move(ctx)) {}

  private:
    std::shared_ptr<ssl::context> ctx_;
};

}  // namespace

void HttpServer::Impl::on_accept(Listener& l, LoopSocket socket) {
    beast::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    std::string peer = remote.address().to_string();
    if (shared.limits && !shared.limits->open_connection(peer)) {
        if (settings.access_log) {
            std::fprintf(stderr, "access: action=- status=%d limit=connections peer=%s\n",
                         l.tls ? 0 : 503, peer.c_str());
        }
        refuse_connection(socket.native_handle(), !l.tls);
        socket.close(ec);
        return;
    }
    if (l.tls) {
        auto ctx = current_tls();
        if (!ctx) {
            if (shared.limits) shared.limits->close_connection(peer);
            return;
        }
        // Members are built before the base class's stream needs the context: pass it along.
        std::make_shared<TlsSession>(shared, std::move(peer), std::move(socket), std::move(ctx))
            ->start();
    } else {
        std::make_shared<Session<PlainStream>>(shared, std::move(peer), std::move(socket))->start();
    }
}

void HttpServer::Impl::do_accept(Listener& l) {
    l.acceptor.async_accept(
        loop_for_next_connection(), [this, &l](beast::error_code ec, LoopSocket socket) {
            if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
            if (!ec) {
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
                    std::fprintf(stderr, "warning: cannot accept connections: %s\n",
                                 ec.message().c_str());
                    l.warned = true;
                }
                l.backoff.expires_after(std::chrono::milliseconds(100));
                l.backoff.async_wait([this, &l](beast::error_code) {
                    if (l.acceptor.is_open()) do_accept(l);
                });
                return;
            }
            do_accept(l);
        });
}

bool HttpServer::Impl::refuse_with_spare_descriptor(Listener& l) {
    if (spare_descriptor < 0) return false;
    ::close(spare_descriptor);
    const int listener = l.acceptor.native_handle();
    pollfd waiting{listener, POLLIN, 0};
    int fd = -1;
    tcp::endpoint remote;
    if (::poll(&waiting, 1, 0) > 0) {
        socklen_t size = static_cast<socklen_t>(remote.capacity());
        fd = ::accept4(listener, remote.data(), &size, SOCK_CLOEXEC);
        if (fd >= 0) remote.resize(size);
    }
    if (fd >= 0) {
        refuse_connection(fd, !l.tls);
        ::close(fd);
        if (settings.access_log) {
            std::fprintf(stderr, "access: action=- status=%d limit=descriptors peer=%s\n",
                         l.tls ? 0 : 503, remote.address().to_string().c_str());
        }
    }
    spare_descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0 && spare_descriptor >= 0;
}

bool HttpServer::Impl::bind(const std::string& host, std::uint16_t port, bool with_tls,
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
        Listener{tcp::acceptor(*loops[0]), with_tls, asio::steady_timer(*loops[0])});
    tcp::endpoint ep(address, port);
    auto& a = l->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    listeners.push_back(std::move(l));
    return true;
}

HttpServer::HttpServer(const Settings& settings, Backend* backend, Limits* limits)
    : impl_(std::make_unique<Impl>(settings, backend, limits)) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::listen(const std::string& host, std::uint16_t port, std::string& error) {
    return impl_->bind(host, port, false, error);
}

bool HttpServer::listen_tls(const std::string& host, std::uint16_t port, std::string& error) {
    return impl_->bind(host, port, true, error);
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
    std::lock_guard lock(impl_->tls_mutex);
    impl_->tls = std::move(ctx);
    return true;
}

std::uint16_t HttpServer::port() const {
    for (const auto& l : impl_->listeners) {
        if (!l->tls) return l->acceptor.local_endpoint().port();
    }
    return 0;
}

std::uint16_t HttpServer::tls_port() const {
    for (const auto& l : impl_->listeners) {
        if (l->tls) return l->acceptor.local_endpoint().port();
    }
    return 0;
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
    if (m.shared.limits) {
        // Each connection takes one descriptor: the cap is what start-up left free. The spare
        // is kept only where it leaves the connections room (the cap's own reserve is enough
        // to refuse those past the cap; the spare serves when something else took that).
        m.spare_descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        Limits::DescriptorRoom room = m.shared.limits->fit_connections_to_free_descriptors();
        if (m.spare_descriptor >= 0 && room.open + 16 > room.limit) {
            ::close(m.spare_descriptor);
            m.spare_descriptor = -1;
            room = m.shared.limits->fit_connections_to_free_descriptors();
        }
        if (room.connections < 256) {
            std::fprintf(stderr,
                         "warning: at most %zu connections at once: %zu of %zu descriptors are "
                         "in use after start-up (raise the limit, ulimit -n, for more)\n",
                         room.connections, room.open, room.limit);
        }
    }
    for (auto& l : m.listeners) m.do_accept(*l);
    for (auto& fl : m.fiber_loops) m.threads.emplace_back([&fl = *fl] { fl.run(); });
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
    beast::error_code ec;
    for (auto& l : m.listeners) l->acceptor.close(ec);
    m.in_flight.wait_idle();
    if (m.shared.fibers) m.shared.backend->detach_event_loops();
}

}  // namespace zestory::server
