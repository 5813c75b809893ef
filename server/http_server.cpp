#include "server/http_server.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/form.h"
#include "server/values.h"

namespace zestory::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using protocol::Action;

bool secret_equals(std::string_view given, std::string_view expected) {
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0;
}

namespace {

constexpr std::string_view kBaselineReply = "OK";
constexpr std::size_t kSlowClientBytesPerSecond = 32 * 1024;

struct Outcome {
    http::status status = http::status::ok;
    std::string body;
    std::string action = "-";  // for the access log only
};

Outcome refuse(http::status status, std::string reason) {
    return {status, std::move(reason), "-"};
}

// Why a request cannot be run; empty optional when it can. Fills `action` and `fields`.
std::optional<Outcome> check_request(const Settings& s, const http::request<http::string_body>& req,
                                     Action& action, Fields& fields) {
    if (req.method() != http::verb::post)
        return refuse(http::status::method_not_allowed, "only POST");
    std::string_view target = req.target();
    target = target.substr(0, target.find('?'));
    if (target != s.endpoint_path) return refuse(http::status::not_found, "no such endpoint");
    auto ct = req.find(http::field::content_type);
    if (ct != req.end()) {
        std::string_view type = ct->value();
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
        if (!beast::iequals(type, "application/x-www-form-urlencoded")) {
            return refuse(http::status::unsupported_media_type, "body must be a url-encoded form");
        }
    }
    // Counted before decoding: a body of a million fields costs no more than its scan.
    const std::string& body = req.body();
    if (!body.empty() && static_cast<std::size_t>(std::count(body.begin(), body.end(), '&')) >=
                             s.http.max_form_fields) {
        return refuse(http::status::bad_request, "too many form fields");
    }
    protocol::Form form;
    std::string why;
    if (!protocol::decode_form(body, form, why)) {
        return refuse(http::status::bad_request, "malformed form: " + why);
    }
    for (auto& [name, value] : form) {
        if (!protocol::is_valid_utf8(name) || !protocol::is_valid_utf8(value)) {
            return refuse(http::status::bad_request, "form is not UTF-8");
        }
        if (has_control(name)) return refuse(http::status::bad_request, "control character");
        if (!fields.emplace(name, value).second) {
            return refuse(http::status::bad_request, "repeated form field");
        }
    }
    auto key = fields.find(std::string(protocol::kApiKeyField));
    if (key == fields.end() || !secret_equals(key->second, s.api_key)) {
        return refuse(http::status::forbidden, "wrong or missing api_key");
    }
    std::optional<Action> found;
    bool unknown_flag = false;
    for (const auto& [name, value] : fields) {
        if (auto a = protocol::find_action(name)) {
            if (found) return refuse(http::status::bad_request, "more than one action flag");
            if (value != protocol::kFlagValue) {
                return refuse(http::status::bad_request, "an action flag must be \"true\"");
            }
            found = a;
        } else if (value == protocol::kFlagValue) {
            unknown_flag = true;
        }
    }
    if (!found) {
        return refuse(http::status::bad_request,
                      unknown_flag ? "unknown action" : "no action flag");
    }
    action = *found;
    const protocol::ActionInfo& info = protocol::action_info(action);
    // No value may hold a control character (a NUL would cut a text short in some places). The
    // sign-in service's texts are the exception: they are stored in a safe form instead, so
    // that every player can sign in.
    for (const auto& [name, value] : fields) {
        bool from_sign_in =
            action == Action::set_login_data &&
            (name == "email" || name == "first_name" || name == "last_name" || name == "photo_url");
        if (!from_sign_in && has_control(value)) {
            return refuse(http::status::bad_request, "control character in " + name);
        }
    }
    for (std::string_view name : info.fields) {
        if (!fields.contains(std::string(name))) {
            Outcome o = refuse(http::status::bad_request, "missing field " + std::string(name));
            o.action = info.name;
            return o;
        }
    }
    return std::nullopt;
}

}  // namespace

struct HttpServer::Impl {
    const Settings& settings;
    Backend* backend;
    asio::io_context ioc;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor{ioc};
    std::unique_ptr<asio::thread_pool> workers;
    std::vector<std::thread> threads;
    bool stopped = false;

    Impl(const Settings& s, Backend* b) : settings(s), backend(b) {}

    void do_accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, const Settings& settings, Backend* backend,
            asio::thread_pool& workers)
        : stream_(std::move(socket)), settings_(settings), backend_(backend), workers_(workers) {}

    void start() { read_header(); }

  private:
    void read_header() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(settings_.http.max_header_bytes));
        parser_->body_limit(settings_.http.max_body_bytes);
        // The first request of a connection gets the read time; later ones may first sit idle.
        int wait = first_ ? settings_.http.read_timeout_seconds : settings_.http.keep_alive_seconds;
        stream_.expires_after(std::chrono::seconds(wait));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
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
        stream_.expires_after(std::chrono::seconds(settings_.http.read_timeout_seconds));
        auto expect = req.find(http::field::expect);
        if (expect != req.end() && beast::iequals(expect->value(), "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                           req.version());
            http::async_write(stream_, *cont,
                              [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                                  if (ec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_read_error(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == http::error::partial_message) {
            return close();
        }
        if (ec == http::error::header_limit) {
            return fail(http::status::request_header_fields_too_large, "header too large");
        }
        if (ec == http::error::body_limit)
            return fail(http::status::payload_too_large, "body too large");
        fail(http::status::bad_request, "malformed HTTP request");
    }

    void on_body(beast::error_code ec) {
        if (ec) return on_read_error(ec);
        request_ = parser_->release();
        keep_alive_ = request_.keep_alive();
        stream_.expires_never();
        Action action{};
        Fields fields;
        std::optional<Outcome> refused = check_request(settings_, request_, action, fields);
        if (refused) return respond(std::move(*refused));
        if (!backend_)
            return respond(Outcome{http::status::ok, std::string(kBaselineReply), "baseline"});
        asio::post(workers_, [self = shared_from_this(), action, fields = std::move(fields)] {
            Outcome out;
            out.action = protocol::action_info(action).name;
            try {
                Reply reply = self->backend_->handle(action, fields);
                out.status = static_cast<http::status>(reply.status);
                out.body = std::move(reply.body);
            } catch (const std::exception& e) {
                // Never echo internals to the client; the log line names the action only.
                std::fprintf(stderr, "error: action %s failed: %s\n", out.action.c_str(), e.what());
                out.status = http::status::internal_server_error;
                out.body = "server failure";
            }
            asio::post(self->stream_.get_executor(),
                       [self, out = std::move(out)]() mutable { self->respond(std::move(out)); });
        });
    }

    // Answers a request that could not be read whole; the connection is closed after it.
    void fail(http::status status, std::string reason) {
        keep_alive_ = false;
        respond(Outcome{status, std::move(reason), "-"});
    }

    void respond(Outcome out) {
        auto res = std::make_shared<http::response<http::string_body>>(
            out.status, request_.version() ? request_.version() : 11);
        res->set(http::field::server, "zestory");
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->keep_alive(keep_alive_);
        res->body() = std::move(out.body);
        res->prepare_payload();
        if (settings_.access_log) {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started_)
                          .count();
            std::fprintf(stderr, "access: action=%s status=%d duration_ms=%.3f\n",
                         out.action.c_str(), static_cast<int>(out.status),
                         static_cast<double>(us) / 1000.0);
        }
        // A winners list with photos can be megabytes: slow clients get time in proportion.
        auto write_seconds = settings_.http.read_timeout_seconds +
                             static_cast<long>(res->body().size() / kSlowClientBytesPerSecond);
        stream_.expires_after(std::chrono::seconds(write_seconds));
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                              if (ec || !self->keep_alive_) return self->close();
                              self->request_ = {};
                              self->read_header();
                          });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    const Settings& settings_;
    Backend* backend_;
    asio::thread_pool& workers_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    bool keep_alive_ = false;
    bool first_ = true;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

void HttpServer::Impl::do_accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<Session>(std::move(socket), settings, backend, *workers)->start();
        }
        do_accept();
    });
}

HttpServer::HttpServer(const Settings& settings, Backend* backend)
    : impl_(std::make_unique<Impl>(settings, backend)) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::listen(const std::string& host, std::uint16_t port, std::string& error) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "bad listen address " + host;
        return false;
    }
    tcp::endpoint ep(address, port);
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

std::uint16_t HttpServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

void HttpServer::start() {
    Impl& m = *impl_;
    m.workers =
        std::make_unique<asio::thread_pool>(static_cast<std::size_t>(m.settings.worker_threads));
    m.work.emplace(m.ioc.get_executor());
    m.do_accept();
    for (int i = 0; i < m.settings.io_threads; ++i) m.threads.emplace_back([&m] { m.ioc.run(); });
}

void HttpServer::stop() {
    Impl& m = *impl_;
    if (m.stopped || !m.workers) return;
    m.stopped = true;
    // The event loops stop first so no new action is queued; actions already running then
    // finish (their writes are committed) although their replies are no longer sent.
    m.work.reset();
    m.ioc.stop();
    for (auto& t : m.threads) t.join();
    m.threads.clear();
    beast::error_code ec;
    m.acceptor.close(ec);
    m.workers->join();
}

}  // namespace zestory::server
