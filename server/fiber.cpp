#include "server/fiber.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/context/fiber.hpp>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "server/log.h"
#include "server/sanitizers.h"
#include "server/storage/fiber_wait.h"
#include "server/storage/storage.h"

#ifdef ZESTORY_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef ZESTORY_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace zestory::server {

namespace asio = boost::asio;
namespace ctx = boost::context;

namespace {

// An action's stack: the backend, libpq and a reply's formatting need a few tens of KiB; the
// sanitizers' frames are larger. Pages never touched cost no memory.
#if defined(ZESTORY_ASAN) || defined(ZESTORY_TSAN)
constexpr std::size_t kStackBytes = 1024 * 1024;
#else
constexpr std::size_t kStackBytes = 256 * 1024;
#endif
constexpr std::size_t kKeptStacks = 64;  // per loop; more are unmapped when they come back
constexpr std::size_t kKeptFibers = 64;

thread_local FiberLoop* this_thread_loop = nullptr;

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

// Stacks of one loop, each below a guard page that stops an overflow. Only its thread uses it.
class FiberLoop::Stacks {
  public:
    ~Stacks() {
        for (void* base : free_) unmap(base);
    }

    // The lowest address of the mapping; the stack proper starts one page above it.
    void* take() {
        if (!free_.empty()) {
            void* base = free_.back();
            free_.pop_back();
            return base;
        }
        void* base = ::mmap(nullptr, page_size() + kStackBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        if (::mprotect(base, page_size(), PROT_NONE) != 0) {
            unmap(base);
            throw std::bad_alloc();
        }
        return base;
    }

    void give(void* base) {
#ifdef ZESTORY_ASAN
        // A finished fiber may leave poisoned frames behind; the next one starts clean.
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(base) + page_size(), kStackBytes);
#endif
        if (free_.size() < kKeptStacks) {
            free_.push_back(base);
        } else {
            unmap(base);
        }
    }

  private:
    static void unmap(void* base) {
        ::munmap(base, page_size() + kStackBytes);
    }
    std::vector<void*> free_;
};

namespace {

// Boost.Context's stack allocator over a loop's stacks.
struct PooledStack {
    FiberLoop::Stacks* stacks;
    const void** bottom;  // told where the stack proper starts
    ctx::stack_context allocate() {
        char* start = static_cast<char*>(stacks->take()) + page_size();
        *bottom = start;
        ctx::stack_context sc;
        sc.size = kStackBytes;
        sc.sp = start + kStackBytes;  // it grows down
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept {
        stacks->give(static_cast<char*>(sc.sp) - kStackBytes - page_size());
    }
};

}  // namespace

class FiberLoop::Fiber final : public LoopFiber {
  public:
    explicit Fiber(FiberLoop& loop) : loop_(loop) {}

    void start(std::function<void()> work, std::size_t place) {
        work_ = std::move(work);
        place_ = place;
        self_ = ctx::fiber(std::allocator_arg, PooledStack{loop_.stacks_.get(), &stack_bottom_},
                           [this](ctx::fiber&& back) { return body(std::move(back)); });
#ifdef ZESTORY_TSAN
        tsan_fiber_ = __tsan_create_fiber(0);
#endif
    }

    // From the loop's own stack: runs the fiber until it suspends or ends.
    void resume() {
        assert(LoopFiber::current() == nullptr);
        set_current(this);
        // What the thread is handling as the fiber comes in: it must be the same when it leaves.
        resumed_uncaught_ = std::uncaught_exceptions();
        resumed_handling_ = std::current_exception();
#ifdef ZESTORY_ASAN
        void* fake = nullptr;
        __sanitizer_start_switch_fiber(&fake, stack_bottom_, kStackBytes);
#endif
#ifdef ZESTORY_TSAN
        tsan_loop_ = __tsan_get_current_fiber();
        __tsan_switch_to_fiber(tsan_fiber_, 0);
#endif
        self_ = std::move(self_).resume();
#ifdef ZESTORY_ASAN
        __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
        resumed_handling_ = nullptr;
        set_current(nullptr);
        FiberLoop& loop = loop_;
        if (!self_) {
#ifdef ZESTORY_TSAN
            __tsan_destroy_fiber(tsan_fiber_);
            tsan_fiber_ = nullptr;
#endif
            loop.finished(this);  // may reuse or free this fiber
        }
        loop.resume_woken();
    }

    // Before a wait starts: the C++ runtime keeps the exceptions being handled and those
    // unwinding per thread, not per fiber. A fiber suspended inside a catch block would leave
    // its exception as the one the thread handles for whatever runs next, and the runtime's
    // record of them breaks once handlers of different fibers end out of order. So a fiber may
    // suspend only in the state it was resumed in, in every build: inside a catch block the wait
    // fails with a StorageError (the action fails, nothing else does); in a destructor run by an
    // unwinding exception, where nothing may be thrown either, the process stops with a message.
    void check_may_suspend() const {
        assert(LoopFiber::current() == this);
        if (std::uncaught_exceptions() != resumed_uncaught_) {
            log_event(LogLevel::critical,
                      "fatal: a fiber would suspend while an exception unwinds it\n");
            std::abort();
        }
        if (std::current_exception() != resumed_handling_) {
            throw StorageError("a fiber cannot wait inside a catch block");
        }
    }

    // From inside the fiber, once check_may_suspend passed: back to the loop until something
    // resumes it.
    void suspend() {
        assert(LoopFiber::current() == this);
#ifdef ZESTORY_ASAN
        __sanitizer_start_switch_fiber(&fake_stack_, loop_stack_bottom_, loop_stack_size_);
#endif
#ifdef ZESTORY_TSAN
        __tsan_switch_to_fiber(tsan_loop_, 0);
#endif
        back_ = std::move(back_).resume();
#ifdef ZESTORY_ASAN
        __sanitizer_finish_switch_fiber(fake_stack_, &loop_stack_bottom_, &loop_stack_size_);
#endif
    }

    std::size_t place() const {
        return place_;
    }
    void move_to(std::size_t place) {
        place_ = place;
    }
    void drop_work() {
        work_ = nullptr;
    }

    int loop_index() const override {
        return loop_.index_;
    }
    int loop_count() const override {
        return loop_.count_;
    }
    std::unique_ptr<SocketWatch> watch(int fd) override;
    void park() override {
        check_may_suspend();
        suspend();
    }
    void wake() override {
        // Woken by another fiber (a connection handed on, say): it runs as soon as that one
        // suspends or ends, before the loop's other work, so what it was handed is not left idle.
        if (LoopFiber::current()) {
            loop_.woken_.push_back(this);
        } else {
            asio::post(loop_.ioc_, [this] { resume(); });
        }
    }

  private:
    ctx::fiber body(ctx::fiber&& back) {
        back_ = std::move(back);
#ifdef ZESTORY_ASAN
        __sanitizer_finish_switch_fiber(nullptr, &loop_stack_bottom_, &loop_stack_size_);
#endif
        run_work();
#ifdef ZESTORY_ASAN
        __sanitizer_start_switch_fiber(nullptr, loop_stack_bottom_, loop_stack_size_);
#endif
#ifdef ZESTORY_TSAN
        __tsan_switch_to_fiber(tsan_loop_, 0);
#endif
        return std::move(back_);
    }

    void run_work() noexcept {
        work_();
    }

    FiberLoop& loop_;
    std::function<void()> work_;
    std::size_t place_ = 0;
    ctx::fiber self_;  // this fiber while it is suspended (or not started)
    ctx::fiber back_;  // the loop's stack while this fiber runs
    const void* stack_bottom_ = nullptr;
    int resumed_uncaught_ = 0;
    std::exception_ptr resumed_handling_;
#ifdef ZESTORY_ASAN
    void* fake_stack_ = nullptr;
    const void* loop_stack_bottom_ = nullptr;
    std::size_t loop_stack_size_ = 0;
#endif
#ifdef ZESTORY_TSAN
    void* tsan_fiber_ = nullptr;
    void* tsan_loop_ = nullptr;
#endif

    friend class FiberLoop;
};

namespace {

// A copy of a database socket's descriptor, watched by the loop.
class DescriptorWatch final : public SocketWatch {
  public:
    DescriptorWatch(asio::io_context& ioc, int fd) : descriptor_(ioc) {
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            throw StorageError(std::string("cannot watch the database socket: ") +
                               std::strerror(errno));
        }
        boost::system::error_code ec;
        descriptor_.assign(copy, ec);
        if (ec) {
            ::close(copy);
            throw StorageError("cannot watch the database socket: " + ec.message());
        }
    }

    void wait(bool write) override {
        auto* fiber = static_cast<FiberLoop::Fiber*>(LoopFiber::current());
        assert(fiber);
        fiber->check_may_suspend();
        // An error on the socket ends the wait too; the database library then reads it.
        descriptor_.async_wait(write ? asio::posix::descriptor_base::wait_write
                                     : asio::posix::descriptor_base::wait_read,
                               [fiber](const boost::system::error_code&) { fiber->resume(); });
        fiber->suspend();
    }

    bool wait_read_or_write() override {
        auto* fiber = static_cast<FiberLoop::Fiber*>(LoopFiber::current());
        assert(fiber);
        fiber->check_may_suspend();
        // Two waits, one wake: the first to end resumes the fiber, the other is cancelled. Its
        // handler still runs later (perhaps once this watch is gone, or during the next wait),
        // so what they share lives apart from both.
        enum Woken { kNotYet, kReadable, kWritable };
        auto woken = std::make_shared<Woken>(kNotYet);
        auto on = [fiber, woken](Woken why) {
            return [fiber, woken, why](const boost::system::error_code&) {
                if (*woken != kNotYet) return;
                *woken = why;
                fiber->resume();
            };
        };
        descriptor_.async_wait(asio::posix::descriptor_base::wait_read, on(kReadable));
        descriptor_.async_wait(asio::posix::descriptor_base::wait_write, on(kWritable));
        fiber->suspend();
        boost::system::error_code ignored;
        descriptor_.cancel(ignored);
        return *woken == kReadable;
    }

  private:
    asio::posix::stream_descriptor descriptor_;
};

}  // namespace

std::unique_ptr<SocketWatch> FiberLoop::Fiber::watch(int fd) {
    return std::make_unique<DescriptorWatch>(loop_.ioc_, fd);
}

FiberLoop::FiberLoop(asio::io_context& ioc, int index, int count)
    : ioc_(ioc), index_(index), count_(count), stacks_(std::make_unique<Stacks>()) {}

FiberLoop::~FiberLoop() {
    // Destroying a suspended fiber would unwind its stack into the action's catch blocks: one
    // left behind (only when a loop was stopped under it) is leaked instead.
    for (auto& fiber : live_) {
        log_event(LogLevel::warning, "warning: a fiber was still waiting when its loop ended\n");
        (void)fiber.release();
    }
}

FiberLoop* FiberLoop::for_this_thread() {
    return this_thread_loop;
}

void FiberLoop::run() {
    this_thread_loop = this;
    // A handler that throws ends its own work only: its connection closes as the handler (and
    // its hold on the connection) goes, and the loop runs on with the others.
    for (;;) {
        try {
            ioc_.run();
            break;
        } catch (const std::exception& e) {
            log_event(LogLevel::error, "error: an event handler failed: %s\n", e.what());
        } catch (...) {
            log_event(LogLevel::error, "error: an event handler failed\n");
        }
    }
    this_thread_loop = nullptr;
}

void FiberLoop::spawn(std::function<void()> work) {
    assert(LoopFiber::current() == nullptr);
    std::unique_ptr<Fiber> fiber;
    if (!spare_.empty()) {
        fiber = std::move(spare_.back());
        spare_.pop_back();
    } else {
        fiber = std::make_unique<Fiber>(*this);
    }
    Fiber* f = fiber.get();
    f->start(std::move(work), live_.size());
    live_.push_back(std::move(fiber));
    f->resume();
}

void FiberLoop::resume_woken() {
    if (resuming_woken_) return;  // the outer call goes on with the rest
    resuming_woken_ = true;
    while (!woken_.empty()) {
        Fiber* next = woken_.front();
        woken_.pop_front();
        next->resume();
    }
    resuming_woken_ = false;
}

void FiberLoop::finished(Fiber* fiber) {
    std::size_t place = fiber->place();
    std::unique_ptr<Fiber> done = std::move(live_[place]);
    if (place + 1 != live_.size()) {
        live_[place] = std::move(live_.back());
        live_[place]->move_to(place);
    }
    live_.pop_back();
    // What the work held (a connection's last reference, say) goes on the loop's own stack.
    done->drop_work();
    if (spare_.size() < kKeptFibers) spare_.push_back(std::move(done));
}

}  // namespace zestory::server
