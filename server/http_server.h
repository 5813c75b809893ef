// The HTTP/1.1 front of the server: keep-alive connections on a few event-loop threads, explicit
// limits, one endpoint, the api_key check and the action dispatch. Actions run on a separate pool
// of worker threads because storage calls block (a write waits for its group commit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>  // before Boost.Asio, whose 1.74 headers use std::exchange without it

#include "server/backend.h"
#include "server/settings.h"

namespace zestory::server {

class HttpServer {
  public:
    // `backend` null: the baseline mode, which answers every well-formed request of the endpoint
    // with a fixed text without running any action (for comparing load figures).
    HttpServer(const Settings& settings, Backend* backend);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; port 0 picks a free port. Returns false with `error` set on failure.
    bool listen(const std::string& host, std::uint16_t port, std::string& error);
    // The port actually bound.
    std::uint16_t port() const;
    // Starts the event-loop and worker threads and returns.
    void start();
    // Stops accepting, lets running actions finish, and joins every thread. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Compares two secrets in time that depends only on the expected secret's length.
bool secret_equals(std::string_view given, std::string_view expected);

}  // namespace zestory::server
