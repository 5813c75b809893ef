// Fibers on one event loop: many of them suspended at once on sockets and in a queue, each
// resumed on the loop's thread with its own stack intact, stacks reused, exceptions thrown and
// caught between switches. The sanitizer builds run this to check that every switch is announced.
#include "server/fiber.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/fiber_wait.h"
#include "server/storage/storage.h"

namespace zestory::server {
namespace {

// Deep enough to use a good part of a stack page by page; the sum proves the frames survived.
int deep(int n, LoopFiber* self) {
    volatile char frame[512];
    frame[0] = static_cast<char>(n);
    if (n == 0) return 0;
    EXPECT_EQ(LoopFiber::current(), self);
    return frame[0] + deep(n - 1, self) - static_cast<char>(n) + 1;
}

TEST(Fibers, ManySuspendOnSocketsAndAQueueAndResumeIntact) {
    constexpr int kFibers = 200;
    boost::asio::io_context ioc(1);
    FiberLoop loop(ioc, 0, 1);
    std::vector<std::array<int, 2>> pairs(kFibers);
    for (auto& p : pairs) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, p.data()), 0);
    std::deque<LoopFiber*> queue;  // fibers parked until the one before them wakes them
    std::vector<std::string> results(kFibers);
    std::thread::id loop_thread;
    int finished = 0;

    auto work = [&](int i) {
        LoopFiber* self = LoopFiber::current();
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->loop_index(), 0);
        EXPECT_EQ(std::this_thread::get_id(), loop_thread);
        std::string local = "fiber " + std::to_string(i);
        try {
            throw std::runtime_error(local);
        } catch (const std::runtime_error& e) {
            local += std::string(" caught ") + e.what();
        }
        auto watch = self->watch(pairs[static_cast<std::size_t>(i)][0]);
        watch->wait(true);   // writable at once
        watch->wait(false);  // until the test writes a byte
        char byte = 0;
        EXPECT_EQ(::read(pairs[static_cast<std::size_t>(i)][0], &byte, 1), 1);
        EXPECT_EQ(deep(100, self), 100);
        queue.push_back(self);
        self->park();
        try {
            throw std::logic_error("after park");
        } catch (const std::logic_error& e) {
            local += std::string(", ") + e.what() + " " + byte;
        }
        if (!queue.empty()) {
            LoopFiber* next = queue.front();
            queue.pop_front();
            next->wake();
        }
        results[static_cast<std::size_t>(i)] = local;
        ++finished;
    };

    std::thread runner([&] {
        loop_thread = std::this_thread::get_id();
        // Two rounds: the second one runs on the stacks and fibers the first one left.
        for (int round = 0; round < 2; ++round) {
            boost::asio::post(ioc, [&] {
                for (int i = 0; i < kFibers; ++i) loop.spawn([&work, i] { work(i); });
                EXPECT_EQ(loop.live(), static_cast<std::size_t>(kFibers));
                for (auto& p : pairs) EXPECT_EQ(::write(p[1], "x", 1), 1);
            });
            // Once every fiber is parked, the first one is woken and each wakes the next.
            std::function<void()> kick = [&] {
                if (queue.size() == static_cast<std::size_t>(kFibers)) {
                    LoopFiber* first = queue.front();
                    queue.pop_front();
                    first->wake();
                } else {
                    boost::asio::post(ioc, kick);
                }
            };
            boost::asio::post(ioc, kick);
            ioc.run();
            ioc.restart();
            EXPECT_EQ(loop.live(), 0u);
            EXPECT_EQ(finished, kFibers * (round + 1));
        }
    });
    runner.join();
    for (int i = 0; i < kFibers; ++i) {
        EXPECT_EQ(
            results[static_cast<std::size_t>(i)],
            "fiber " + std::to_string(i) + " caught fiber " + std::to_string(i) + ", after park x");
    }
    for (auto& p : pairs) {
        ::close(p[0]);
        ::close(p[1]);
    }
}

// A socket whose send buffer is full wakes a fiber waiting to read or write as soon as the peer
// sends (a database server talking while we write), and once the peer drains it, as writable; the
// cancelled half of each wait never wakes the fiber later.
TEST(Fibers, WaitReadOrWriteWakesOnWhicheverComesFirst) {
    boost::asio::io_context ioc(1);
    FiberLoop loop(ioc, 0, 1);
    std::array<int, 2> p{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, p.data()), 0);
    ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    const std::vector<char> chunk(4096, 'a');
    while (::write(p[0], chunk.data(), chunk.size()) > 0) {
    }
    std::vector<std::string> steps;
    int stage = 0;  // the wait the fiber is suspended in (the driver only runs while it is)
    bool sent = false;
    bool drained = false;

    loop.spawn([&] {
        auto watch = LoopFiber::current()->watch(p[0]);
        stage = 1;
        const bool readable = watch->wait_read_or_write();
        steps.push_back(std::string(readable ? "readable" : "writable") +
                        (sent ? " after send" : ""));
        char byte = 0;
        EXPECT_EQ(::read(p[0], &byte, 1), 1);
        // Nothing to read now: the write half cancelled above must not end this wait early.
        stage = 2;
        watch->wait(false);
        steps.push_back(::read(p[0], &byte, 1) == 1 ? "read again" : "woken early");
        stage = 3;
        const bool again = watch->wait_read_or_write();
        steps.push_back(std::string(again ? "readable" : "writable") +
                        (drained ? " after drain" : ""));
        stage = 4;
    });
    // Acts once per stage, a few rounds after the fiber got there, so that whatever its wait
    // left queued (a cancelled handler) has run by then.
    int acted = 0;
    int rounds = 0;
    std::function<void()> drive = [&] {
        if (stage == 4) return;
        if (stage > acted && ++rounds > 3) {
            rounds = 0;
            acted = stage;
            if (stage == 1) {
                sent = true;
                EXPECT_EQ(::write(p[1], "x", 1), 1);
            } else if (stage == 2) {
                EXPECT_EQ(::write(p[1], "y", 1), 1);
            } else {
                std::vector<char> sink(1 << 16);
                while (::read(p[1], sink.data(), sink.size()) > 0) {
                }
                drained = true;
            }
        }
        boost::asio::post(ioc, drive);
    };
    boost::asio::post(ioc, drive);
    ioc.run();
    EXPECT_EQ(loop.live(), 0u);
    EXPECT_EQ(steps, (std::vector<std::string>{"readable after send", "read again",
                                               "writable after drain"}));
    ::close(p[0]);
    ::close(p[1]);
}

// The thread's record of exceptions being handled is not a fiber's own: a wait inside a catch
// block fails (in every build) and the fiber goes on, able to wait once out of it. A fiber that
// the loop resumes from inside one of the loop's own catch blocks may still wait.
TEST(Fibers, AWaitInsideACatchBlockFailsAndTheFiberGoesOn) {
    boost::asio::io_context ioc(1);
    FiberLoop loop(ioc, 0, 1);
    std::array<int, 2> p{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, p.data()), 0);
    std::vector<std::string> steps;
    LoopFiber* parked = nullptr;

    auto refused = [&](const char* what, const std::function<void()>& wait) {
        try {
            throw std::runtime_error(what);
        } catch (const std::runtime_error&) {
            try {
                wait();
                steps.push_back(std::string(what) + " waited");
            } catch (const StorageError&) {
                steps.push_back(std::string(what) + " refused");
            }
        }
    };
    loop.spawn([&] {
        LoopFiber* self = LoopFiber::current();
        auto watch = self->watch(p[0]);
        refused("park", [&] { self->park(); });
        refused("wait", [&] { watch->wait(true); });
        refused("wait either", [&] { (void)watch->wait_read_or_write(); });
        watch->wait(true);  // out of the catch blocks: writable at once
        parked = self;
        self->park();
        steps.push_back("woken");
    });
    std::function<void()> once_parked = [&] {
        if (!parked) return boost::asio::post(ioc, once_parked);
        try {
            throw std::logic_error("the loop's own");
        } catch (const std::logic_error&) {
            loop.spawn([&] {
                LoopFiber::current()->wake();  // itself: resumed once it has parked
                LoopFiber::current()->park();
                steps.push_back("spawned in a catch block, parked");
            });
            parked->wake();
        }
    };
    boost::asio::post(ioc, once_parked);
    ioc.run();
    EXPECT_EQ(loop.live(), 0u);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"park refused", "wait refused", "wait either refused",
                                        "spawned in a catch block, parked", "woken"}));
    ::close(p[0]);
    ::close(p[1]);
}

// A wait in a destructor that an unwinding exception runs cannot fail by throwing: the process
// stops, in every build, before the runtime's state is broken.
TEST(FibersDeathTest, AWaitWhileAnExceptionUnwindsStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct ParksWhenDestroyed {
        ~ParksWhenDestroyed() { LoopFiber::current()->park(); }
    };
    EXPECT_DEATH(
        {
            boost::asio::io_context ioc(1);
            FiberLoop loop(ioc, 0, 1);
            loop.spawn([] {
                try {
                    ParksWhenDestroyed parks;
                    throw std::runtime_error("unwinding");
                } catch (const std::runtime_error&) {
                }
            });
        },
        "a fiber would suspend while an exception unwinds it");
}

}  // namespace
}  // namespace zestory::server
