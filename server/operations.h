// The operators' endpoints on the admin listener: /healthz (the process answers), /readyz (the
// database is open, migrated and answering, the game's port accepts, and the server is not
// stopping) and /metrics (the Prometheus text format: metrics.h, the limits' gauges, the
// redemptions by state and whatever add_metrics adds).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/admin_listener.h"
#include "server/limits.h"
#include "server/metrics.h"
#include "server/storage/storage.h"

namespace zestory::server {

class Operations {
  public:
    // `limits` may be null. Without `needs_storage` (the baseline mode) readiness asks no
    // database.
    Operations(const Limits* limits, bool needs_storage);
    ~Operations();
    Operations(const Operations&) = delete;
    Operations& operator=(const Operations&) = delete;

    // Mounts the three endpoints on `admin` (before it starts) and starts the database check;
    // `admin` stops before this object goes.
    void mount(AdminListener& admin);

    // The storage is open and migrated. From now on a thread of this object reads it every
    // second (the redemptions by state): /readyz is ready only while the last read succeeded and
    // is recent, so a database that hangs never holds up the admin listener. `storage` outlives
    // this object or detach_storage() is called first.
    void attach_storage(Storage& storage);
    void detach_storage();
    // The game's listeners accept.
    void set_serving();
    // Stopping: /readyz is unready from now on, before the listeners close.
    void set_draining();

    // Adds families to /metrics, from any thread at any time; `writer` runs on the admin thread
    // for each page, and what it reads must outlive this object.
    void add_metrics(std::function<void(Exposition&)> writer);

    // What /readyz answers: true, or false with the reason.
    bool ready(std::string& why) const;
    // The whole /metrics page.
    std::string metrics_page() const;

  private:
    void probe_loop();

    const Limits* limits_;
    const bool needs_storage_;
    std::atomic<bool> serving_{false};
    std::atomic<bool> draining_{false};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const std::function<void(Exposition&)>>> writers_;  // under mutex_
    std::condition_variable wake_;
    Storage* storage_ = nullptr;  // under mutex_
    bool stop_ = false;
    bool probe_ok_ = false;
    bool probing_ = false;  // a read is running now
    std::chrono::steady_clock::time_point probed_at_{};
    std::vector<std::pair<std::string, std::int64_t>> redemptions_;
    std::thread prober_;
};

}  // namespace zestory::server
