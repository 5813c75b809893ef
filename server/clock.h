// Where the server's notion of "now" comes from; tests drive a manual clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zestory::server {

class Clock {
  public:
    virtual ~Clock() = default;
    // Unix time in whole seconds (UTC).
    virtual std::int64_t now() const = 0;
};

class SystemClock final : public Clock {
  public:
    std::int64_t now() const override {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::int64_t start) : now_(start) {}
    std::int64_t now() const override { return now_.load(); }
    void set(std::int64_t t) { now_.store(t); }
    void advance(std::int64_t seconds) { now_.fetch_add(seconds); }

  private:
    std::atomic<std::int64_t> now_;
};

}  // namespace zestory::server
