#pragma once
// Resumable tasks: C++20 coroutines that belong to an owner object.
//
// A task is started with Component::StartTask (or World::StartTask). Starting
// runs its first step at once, inside the call, up to its first wait; the rest
// runs on later frames in the frame loop's task pass, on the main thread.
// A task dies with its owner: when the owner is destroyed or deactivated its
// coroutine frame is destroyed at the wait it sits in (locals are cleaned up).
//
// Awaiters and their time base:
//   Wait::Seconds(s)      scaled time (Time::time; stretched by timeScale)
//   Wait::RealSeconds(s)  real time (Time::realtime)
//   Wait::NextFrame()     the next frame's task pass
//   Wait::Until(pred)     checked once per frame in the task pass
//   Wait::ForTask(id)     until that task has ended (finished or cancelled)
//   co_await SomeTask()   starts it on the same owner and waits for its end
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace zs {

class World;
using TaskId = uint64_t;  // 0 = none

class Task {
  public:
    struct promise_type {
        std::function<bool()> ready;  // when set, the scheduler resumes once it turns true
        World* world = nullptr;
        TaskId id = 0;
        TaskId waitingFor = 0;  // a task this one waits on: resumed as soon as that one ends
        // When the wait can end, for a window's loop that sleeps while nothing is due:
        // at `due` of scaled or real time, at the next frame, or unknown (checked each frame).
        enum class Due { EachFrame, Scaled, Real, OtherTask } dueKind = Due::EachFrame;
        double due = 0;
        bool finished = false;

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            finished = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception();
    };
    using CoHandle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(CoHandle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    // Hands the coroutine over to the scheduler.
    CoHandle Release() { return std::exchange(h_, {}); }

    // co_await on a task: run it as a child on the same owner and wait for its end.
    struct TaskChildAwaiter operator co_await() &&;
    bool Empty() const { return !h_; }

  private:
    void Reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    CoHandle h_;
    friend struct TaskChildAwaiter;
};

struct TaskChildAwaiter {
    Task child;
    TaskId childId = 0;
    bool await_ready() const noexcept { return child.Empty(); }
    bool await_suspend(Task::CoHandle parent);
    void await_resume() const noexcept {}
};
inline TaskChildAwaiter Task::operator co_await() && {
    return TaskChildAwaiter{std::move(*this)};
}

namespace Wait {

// Suspends the task until `pred` holds, checked once per frame.
struct Until {
    std::function<bool()> pred;
    bool await_ready() const { return false; }
    void await_suspend(Task::CoHandle h) { h.promise().ready = pred; }
    void await_resume() const noexcept {}
};

struct Seconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::CoHandle h);
    void await_resume() const noexcept {}
};

struct RealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::CoHandle h);
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::CoHandle h);
    void await_resume() const noexcept {}
};

struct ForTask {
    TaskId id;  // of a task of the waiter's World
    bool await_ready() const;
    bool await_suspend(Task::CoHandle h);
    void await_resume() const noexcept {}
};

}  // namespace Wait
}  // namespace zs
