// Fibers on an event loop's thread (Boost.Context), so that an action which waits on a database
// server's socket suspends instead of blocking the thread: the loop serves its other connections
// meanwhile and resumes the fiber, on the same thread, once the socket is ready. Stacks are kept
// for reuse. Every switch is announced to AddressSanitizer and ThreadSanitizer, which otherwise
// take a fiber's stack for a corrupted one.
//
// A fiber must not suspend inside a catch block or while an exception unwinds its stack: the C++
// runtime keeps the exceptions being handled per thread, not per fiber. Every build checks it at
// each wait: inside a catch block the wait throws a StorageError, in a destructor run by an
// unwinding exception the process stops with a message.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zestory::server {

class FiberLoop {
  public:
    // The loop `index` of `count`, on `ioc`; run() runs it.
    FiberLoop(boost::asio::io_context& ioc, int index, int count);
    // Every fiber must have finished (a suspended one is left as it is, never unwound).
    ~FiberLoop();
    FiberLoop(const FiberLoop&) = delete;
    FiberLoop& operator=(const FiberLoop&) = delete;

    // The loop whose thread this is while run() runs on it; null elsewhere.
    static FiberLoop* for_this_thread();
    // Runs the io_context on this thread until it stops.
    void run();

    // Runs `work` in a new fiber now, until it first waits; the caller must be this loop's
    // thread, outside any fiber. `work` must not throw.
    void spawn(std::function<void()> work);
    // Fibers started and not finished (this loop's thread only).
    std::size_t live() const { return live_.size(); }

    class Fiber;
    class Stacks;

  private:
    void finished(Fiber* fiber);
    // Resumes the fibers that fibers woke, in turn (from the loop's own stack).
    void resume_woken();

    boost::asio::io_context& ioc_;
    const int index_, count_;
    std::unique_ptr<Stacks> stacks_;
    std::vector<std::unique_ptr<Fiber>> live_;   // each knows its place here
    std::vector<std::unique_ptr<Fiber>> spare_;  // finished, kept for the next spawn
    std::deque<Fiber*> woken_;                   // by other fibers, to resume next
    bool resuming_woken_ = false;
};

}  // namespace zestory::server
