// What a storage engine sees of the fiber it runs in, when the server runs an action in a fiber on
// one of its event loops: instead of blocking the thread on a database server's socket, the
// engine suspends the fiber, and the loop serves its other connections meanwhile. Outside a
// fiber (the operators' commands, tests calling a storage directly) there is none and the engine
// blocks as usual. Everything here is used on the fiber's own loop thread only. No wait may start
// inside a catch block (it throws StorageError) or in a destructor while an exception unwinds
// (the process stops): the thread's record of exceptions being handled is not the fiber's own.
#pragma once

#include <memory>

namespace zestory::server {

// A watch on one socket of the fiber's loop.
class SocketWatch {
  public:
    virtual ~SocketWatch() = default;
    // Suspends the calling fiber until the socket can be read (`write`: written) or has failed.
    virtual void wait(bool write) = 0;
    // Suspends the calling fiber until the socket can be read or written, or has failed.
    // Returns whether it was woken because the socket can be read.
    virtual bool wait_read_or_write() = 0;
};

class LoopFiber {
  public:
    // The fiber running on this thread; null outside fibers.
    static LoopFiber* current();

    // The loop this fiber runs on: 0 .. loop_count() - 1, the same for all its fibers.
    virtual int loop_index() const = 0;
    virtual int loop_count() const = 0;
    // A watch on socket `fd` for this loop. It keeps a copy of the descriptor of its own, so a
    // socket that its owner closed (and whose number was given to another) never confuses it:
    // make a new watch whenever the owner may have opened a new socket. Throws StorageError.
    virtual std::unique_ptr<SocketWatch> watch(int fd) = 0;
    // Suspends this fiber until another fiber of the same loop calls wake() on it.
    virtual void park() = 0;
    // Resumes this parked fiber soon, after the caller has suspended or finished.
    virtual void wake() = 0;

  protected:
    ~LoopFiber() = default;
    // The fiber library marks the fiber it switches to (null: back on the loop's own stack).
    static void set_current(LoopFiber* fiber);
};

}  // namespace zestory::server
