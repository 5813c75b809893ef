// One HTTP connection of the server: the request read under its limits, the checks, the action
// run (at once, handed to the storage's writer, or in a fiber) and the reply written, then the
// next request of a kept-alive connection. What every connection shares is in ConnectionShared.
#pragma once

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "server/backend.h"
#include "server/limits.h"
#include "server/settings.h"

namespace zestory::server {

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

// The state of the server that every connection reads.
struct ConnectionShared {
    const Settings& settings;
    Backend* backend;
    Limits* limits;
    InFlight* in_flight = nullptr;
    InFlight* in_fibers = nullptr;
    bool submit_writes = false;  // writes go to the storage's writer (Backend::submit)
    bool fibers = false;         // actions run in fibers on the connection's loop
    std::function<void(std::string_view)> failure_hook;  // tests only
};

// A connection's socket lives on one event loop and names its executor type: each completion is
// then run by that loop directly (a type-erased executor wraps every completion in a function
// object taken from the heap).
using LoopExecutor = boost::asio::io_context::executor_type;
using LoopSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, LoopExecutor>;

// Serves an accepted connection on its socket's loop until it closes: plain HTTP, or HTTPS with
// `tls` (which the connection holds, so a reload never frees it under a live one). `shared`
// outlives every connection.
void serve_connection(const ConnectionShared& shared, std::string peer, LoopSocket socket);
void serve_tls_connection(const ConnectionShared& shared, std::string peer, LoopSocket socket,
                          std::shared_ptr<boost::asio::ssl::context> tls);

}  // namespace zestory::server
