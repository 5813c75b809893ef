// The HTTP/1.1 front of the server: keep-alive connections on a few event-loop threads, explicit
// limits, one endpoint, the api_key check and the action dispatch. Reads that cannot block (SQLite)
// run on the connection's event-loop thread; SQLite writes are handed to the storage's writer and
// answered on the connection's thread once their group commit is durable; PostgreSQL actions run
// in fibers on the connection's thread. The connections are http_connection.*, the listeners and
// their accept loops http_listener.*.
//
// Layers, from the socket inwards (server/README.md says where each limit lives):
//   accept      connection caps (Limits), back-off when descriptors run out
//   TLS         optional, per listener (Tls): handshake, then the same HTTP
//   HTTP        header limits, request bucket per address, body read at a minimum rate,
//               form checks (check_request), write bucket per player, reply budget, reply
//               written at a minimum rate
//   backend     the action (Backend), which also asks Limits before creating a player
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>  // before Boost.Asio, whose 1.74 headers use std::exchange without it

#include "server/backend.h"
#include "server/limits.h"
#include "server/settings.h"

namespace zestory::server {

class HttpServer {
  public:
    // `backend` null: the baseline mode, which answers every well-formed request of the endpoint
    // with a fixed text without running any action (for comparing load figures). `limits` null:
    // no limits beyond the HTTP ones of the settings.
    HttpServer(const Settings& settings, Backend* backend, Limits* limits = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens for plain HTTP; port 0 picks a free port. Plain HTTP carries the API key
    // in clear, so only loopback addresses are accepted. Returns false with `error` set.
    bool listen(const std::string& host, std::uint16_t port, std::string& error);
    // The same for HTTPS, with the certificate and key files of the settings (load_tls first).
    bool listen_tls(const std::string& host, std::uint16_t port, std::string& error);
    // Reads the certificate chain and key files of the settings. Connections accepted later use
    // the new ones; on failure the ones in use stay. Safe to call while serving (SIGHUP).
    bool load_tls(std::string& error);
    // The port actually bound by the first plain / TLS listener (0 when there is none).
    std::uint16_t port() const;
    std::uint16_t tls_port() const;
    // Tests only, before start(): called where a connection's work may fail, with "request" as a
    // request has been read and with the action's wire name ("-" for none) as its reply is made.
    // What it throws stands for a failure there (memory running out, say).
    void set_failure_hook_for_tests(std::function<void(std::string_view where)> hook);
    // Starts the event-loop threads and returns.
    void start();
    // Stops gently, before stop(): stops accepting, closes the idle connections at once and every
    // other one once the request under way (a write handed to the storage's writer included) is
    // answered, waiting for at most `bound`. A request read meanwhile is answered with
    // "Connection: close".
    struct DrainReport {
        std::size_t open_at_start = 0;  // connections
        std::size_t left = 0;           // still open when it returned (the bound passed)
        std::chrono::milliseconds took{0};
    };
    DrainReport drain(std::chrono::milliseconds bound);
    // Stops accepting, lets running actions finish, and joins every thread. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compares two secrets in time that depends only on the expected secret's length.
bool secret_equals(std::string_view given, std::string_view expected);

}  // namespace zestory::server
