#include "server/http_connection.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory_resource>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "protocol/form.h"
#include "server/fiber.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/op_memory.h"
#include "server/request_checks.h"
#include "server/values.h"
#include "server/web/draw_pages.h"
#include "server/web/html.h"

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
        log_event(LogLevel::error, "error: action %.*s failed: %s\n",
                  static_cast<int>(out.action.size()), out.action.data(), what.c_str());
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

OpenConnections::Handle OpenConnections::join(std::weak_ptr<Member> member, LoopExecutor loop) {
    std::lock_guard lock(mutex_);
    count_.fetch_add(1, std::memory_order_release);
    return members_.insert(members_.end(), Entry{std::move(member), loop});
}

void OpenConnections::leave(Handle h) {
    std::lock_guard lock(mutex_);
    members_.erase(h);
    count_.fetch_sub(1, std::memory_order_release);
}

void OpenConnections::drain_all() {
    draining_.store(true, std::memory_order_release);
    std::vector<Entry> members;
    {
        std::lock_guard lock(mutex_);
        members.assign(members_.begin(), members_.end());
    }
    // Each is told on its own loop, which alone touches it; one that ended meanwhile is gone.
    for (Entry& e : members) {
        asio::post(e.loop, [member = std::move(e.member)] {
            if (auto m = member.lock()) m->drain();
        });
    }
}

namespace {

// `LoopExecutor` (http_connection.h) keeps each completion on its loop without a wrap.
using PlainStream = beast::basic_stream<tcp, LoopExecutor, beast::unlimited_rate_policy>;

// One connection. `Stream` is a PlainStream (plain HTTP) or an ssl_stream over one.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>>,
                public OpenConnections::Member {
  public:
    template <class... Args>
    Session(const ConnectionShared& shared, std::string peer, Args&&... stream_args)
        : shared_(shared),
          settings_(shared.settings),
          peer_(std::move(peer)),
          peer_key_(Limits::key_of(peer_)),
          stream_(std::forward<Args>(stream_args)...) {
        metrics().connection_opened();
    }

    ~Session() {
        if (joined_) shared_.open->leave(*joined_);
        if (reserved_ && shared_.limits) shared_.limits->release_reply(reserved_);
        if (shared_.limits) shared_.limits->close_connection(peer_);
        metrics().connection_closed();
    }

    void drain() override {
        if (idle_) return close();
        keep_alive_ = false;  // closed once the reply under way is sent
    }

    void start() {
        if (shared_.open) {
            std::weak_ptr<OpenConnections::Member> me = this->shared_from_this();
            joined_ = shared_.open->join(std::move(me), lowest().get_executor());
        }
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
        idle_ = true;
        // The server is stopping: no next request.
        if (shared_.open && shared_.open->draining()) return close();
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
        idle_ = false;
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
        // The public draw pages: GETs beside the game's endpoint, which takes POSTs only.
        if (request.method() == http::verb::get && shared_.backend) {
            if (auto page = web::parse_draw_target(request.target())) return serve_draw_page(*page);
        }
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
        in_fiber(action, [action](Session& self) {
            return run_action(*self.shared_.backend, action, self.fields_, self.peer_);
        });
    }

    // `work(*this)` in a fiber of this loop, answered with the Outcome it returns.
    template <class Work>
    void in_fiber(Action action, Work work) {
        InFlight& flight = *shared_.in_fibers;
        if (!flight.add_unless_closed()) return close();  // the server is stopping
        try {
            FiberLoop::for_this_thread()->spawn(
                [self = this->shared_from_this(), work = std::move(work), &flight] {
                    self->respond(work(*self));
                    flight.done();
                });
        } catch (...) {
            // No stack for a new fiber (memory or mappings exhausted): this request fails, the
            // loop and its other connections go on.
            flight.done();
            respond(outcome_of(action, {}, std::current_exception()));
        }
    }

    static Outcome page_outcome(Reply reply, const std::exception_ptr& error) {
        // The access log names the page by the action that shows its values.
        Outcome out = outcome_of(Action::get_draw_proof, std::move(reply), error);
        if (error) return out;
        out.action = "draw_page";
        out.content_type = "text/html; charset=utf-8";
        out.page = true;
        return out;
    }

    static Outcome draw_page_outcome(Backend& backend, const web::DrawTarget& page) {
        try {
            return page_outcome(backend.draw_page(page), nullptr);
        } catch (...) {
            return page_outcome({}, std::current_exception());
        }
    }

    // GET /draws, /draws/ID and their static files. A draw's page runs the draw's proof, so it
    // takes the same way as that action: in a fiber, on the storage's writer, or here.
    void serve_draw_page(const web::DrawTarget& page) {
        using Kind = web::DrawTarget::Kind;
        if (page.kind == Kind::script || page.kind == Kind::stylesheet) {
            Outcome out{
                http::status::ok,
                std::string(page.kind == Kind::script ? web::draw_script() : web::stylesheet()),
                "draw_page"};
            out.content_type = page.kind == Kind::script ? "text/javascript; charset=utf-8"
                                                         : "text/css; charset=utf-8";
            out.page = true;
            return respond(std::move(out));
        }
        if (shared_.fibers) {
            return in_fiber(Action::get_draw_proof, [page](Session& self) {
                return draw_page_outcome(*self.shared_.backend, page);
            });
        }
        if (page.kind == Kind::list || !shared_.submit_writes) {
            return respond(draw_page_outcome(*shared_.backend, page));
        }
        InFlight& flight = *shared_.in_flight;
        flight.add();
        try {
            shared_.backend->submit_draw_page(
                page, [self = this->shared_from_this(), &flight](Reply reply,
                                                                 std::exception_ptr error) mutable {
                    post_reply(std::move(self), page_outcome(std::move(reply), error));
                    flight.done();
                });
        } catch (...) {
            flight.done();
            respond(page_outcome({}, std::current_exception()));
        }
    }

    // From the storage's writer: the reply goes back to this connection's loop, and the writer
    // keeps no hold on the connection once it is posted (the last hold, let go there, would end
    // the connection on the writer's thread).
    static void post_reply(std::shared_ptr<Session> self, Outcome out) {
        try {
            auto ex = self->stream_.get_executor();
            asio::post(ex, with_op_memory([self = std::move(self), out = std::move(out)]() mutable {
                           self->respond(std::move(out));
                       }));
        } catch (...) {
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
        log_event(LogLevel::error, "error: %s to action %.*s failed: %s\n", what,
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
        if (shared_.open && shared_.open->draining()) keep_alive_ = false;
        const auto took = std::chrono::steady_clock::now() - started_;
        metrics().request(out.action, static_cast<int>(out.status), took);
        if (out.limit) metrics().refusal(out.limit);
        response_.emplace(std::piecewise_construct, std::make_tuple(),
                          std::make_tuple(ArenaAlloc(&arena_)));
        Response& response = *response_;
        response.result(out.status);
        response.version(version_);
        response.set(http::field::server, "zestory");
        if (out.content_type.empty()) {
            response.set(http::field::content_type, "text/plain; charset=utf-8");
        } else {
            response.set(http::field::content_type, out.content_type);
        }
        if (out.page) {
            response.set("Content-Security-Policy", web::kPageSecurityPolicy);
            response.set("X-Content-Type-Options", "nosniff");
            response.set("Referrer-Policy", "no-referrer");
            response.set(http::field::cache_control, "no-cache");
        }
        response.keep_alive(keep_alive_);
        response.body() = std::move(out.body);
        response.prepare_payload();
        if (settings_.access_log) {
            const double ms =
                static_cast<double>(
                    std::chrono::duration_cast<std::chrono::microseconds>(took).count()) /
                1000.0;
            log_access(settings_.access_log_json, out.action, static_cast<int>(out.status), ms,
                       out.limit, peer_);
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

    const ConnectionShared& shared_;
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
    std::optional<OpenConnections::Handle> joined_;
    bool idle_ = true;       // waiting for a request (none read yet, or the last one answered)
    Fields fields_;          // the last request's, refilled for each
    unsigned version_ = 11;  // HTTP version of the reply: the request's once it was read
    std::size_t reserved_ = 0;
    bool keep_alive_ = false;
    bool first_ = true;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point body_started_, write_started_;
    std::size_t body_read_ = 0, written_ = 0;
};

// A TLS session holds its context, so a reload never frees one under a live connection.
class TlsSession : public Session<beast::ssl_stream<PlainStream>> {
  public:
    TlsSession(const ConnectionShared& shared, std::string peer, LoopSocket socket,
               std::shared_ptr<ssl::context> ctx)
        : Session(shared, std::move(peer), std::move(socket), *ctx), ctx_(std::move(ctx)) {}

  private:
    std::shared_ptr<ssl::context> ctx_;
};

}  // namespace

void serve_connection(const ConnectionShared& shared, std::string peer, LoopSocket socket) {
    std::make_shared<Session<PlainStream>>(shared, std::move(peer), std::move(socket))->start();
}

void serve_tls_connection(const ConnectionShared& shared, std::string peer, LoopSocket socket,
                          std::shared_ptr<ssl::context> tls) {
    // Members are built before the base class's stream needs the context: pass it along.
    std::make_shared<TlsSession>(shared, std::move(peer), std::move(socket), std::move(tls))
        ->start();
}

}  // namespace zestory::server
