// One HTTP connection of the server: the request read under its limits, the checks, the action
// run (at once, handed to the storage's writer, or in a fiber) and the reply written, then the
// next request of a kept-alive connection. What every connection shares is in ConnectionShared.
#pragma once

#include <atomic>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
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

// A connection's socket lives on one event loop and names its executor type: each completion is
// then run by that loop directly (a type-erased executor wraps every completion in a function
// object taken from the heap).
using LoopExecutor = boost::asio::io_context::executor_type;
using LoopSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, LoopExecutor>;

// The server's open connections, so that a drain reaches the idle ones. A connection joins when
// it starts and leaves when it ends (under the mutex: per connection, never per request).
class OpenConnections {
  public:
    class Member {
      public:
        virtual ~Member() = default;
        // On the connection's own loop: close now when idle, else after the reply under way.
        virtual void drain() = 0;
    };
    struct Entry {
        std::weak_ptr<Member> member;
        LoopExecutor loop;
    };
    using Handle = std::list<Entry>::iterator;

    Handle join(std::weak_ptr<Member> member, LoopExecutor loop);
    void leave(Handle h);
    std::size_t size() const { return count_.load(std::memory_order_acquire); }

    // From now on every connection closes once idle: those open now are told on their loops,
    // later ones see draining() before they read a request.
    void drain_all();
    bool draining() const { return draining_.load(std::memory_order_acquire); }

  private:
    mutable std::mutex mutex_;
    std::list<Entry> members_;
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> draining_{false};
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
    OpenConnections* open = nullptr;
    std::function<void(std::string_view)> failure_hook;  // tests only
};

// Serves an accepted connection on its socket's loop until it closes: plain HTTP, or HTTPS with
// `tls` (which the connection holds, so a reload never frees it under a live one). `shared`
// outlives every connection.
void serve_connection(const ConnectionShared& shared, std::string peer, LoopSocket socket);
void serve_tls_connection(const ConnectionShared& shared, std::string peer, LoopSocket socket,
                          std::shared_ptr<boost::asio::ssl::context> tls);

}  // namespace zestory::server
