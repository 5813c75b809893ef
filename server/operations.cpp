/*
 * Keeps what the operators' endpoints report up to date without making a request wait for the
 * database. One thread, started by mount(), reads the attached storage and leaves the outcome, its
 * time and the redemption counts under mutex_. ready() and metrics_page() look only at those saved
 * results and at two atomic flags. attach_storage() gives the thread something to read, and
 * detach_storage() takes it away and waits for a read under way, so the storage may be closed
 * afterwards.
 */
#include "server/operations.h"

#include <cstdio>
#include <exception>

#include "server/log.h"

namespace zestory::server {

namespace {

constexpr auto kProbeEvery = std::chrono::seconds(1);
// A database read that has not come back for this long makes the server unready.
constexpr auto kProbeStale = std::chrono::seconds(5);

bool is_read(const AdminRequest& r) {
    return r.method == "GET" || r.method == "HEAD";
}

// HTTP requires a 405 reply to name the allowed methods in an Allow header.
AdminResponse only_reads() {
    AdminResponse r(405, "only GET");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
}

}  // namespace

Operations::Operations(const Limits* limits, bool needs_storage)
    : limits_(limits), needs_storage_(needs_storage) {}

// A second call mounts again but starts no second thread: assigning over a joinable std::thread
// would end the process.
void Operations::mount(AdminListener& admin) {
    // The database check runs only where someone can ask for readiness.
    if (!prober_.joinable()) prober_ = std::thread([this] { probe_loop(); });
    admin.mount("/healthz", [](const AdminRequest& r) {
        if (!is_read(r)) return only_reads();
        return AdminResponse(200, "ok\n");
    });
    admin.mount("/readyz", [this](const AdminRequest& r) {
        if (!is_read(r)) return only_reads();
        std::string why;
        if (ready(why)) return AdminResponse(200, "ready\n");
        return AdminResponse(503, why + "\n");
    });
    admin.mount("/metrics", [this](const AdminRequest& r) {
        if (!is_read(r)) return only_reads();
        AdminResponse out(200, metrics_page());
        out.content_type = "text/plain; version=0.0.4; charset=utf-8";
        return out;
    });
}

Operations::~Operations() {
    {
        // Set under the mutex, so the prober can't check its condition, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (prober_.joinable()) prober_.join();
}

void Operations::attach_storage(Storage& storage) {
    {
        std::lock_guard lock(mutex_);
        storage_ = &storage;
    }
    wake_.notify_all();
}

void Operations::detach_storage() {
    std::unique_lock lock(mutex_);
    if (!storage_) return;
    storage_ = nullptr;
    probe_ok_ = false;
    // The prober takes storage_ and sets probing_ in one hold of the mutex, so it either sees null
    // here or is waited for. The wait releases the mutex, which the prober needs to finish. A read
    // that hangs holds this call up too.
    wake_.wait(lock, [&] { return !probing_; });
}

void Operations::set_serving() {
    serving_ = true;
}

void Operations::set_draining() {
    draining_ = true;
}

void Operations::add_metrics(std::function<void(Exposition&)> writer) {
    std::lock_guard lock(mutex_);
    // Held by shared pointer so that metrics_page() can copy the list cheaply and call the writers
    // after unlocking.
    writers_.push_back(std::make_shared<const std::function<void(Exposition&)>>(std::move(writer)));
}

bool Operations::ready(std::string& why) const {
    // Checked first, so a stopping server says so whatever state its database is in.
    if (draining_) {
        why = "stopping";
        return false;
    }
    if (needs_storage_) {
        std::lock_guard lock(mutex_);
        if (!storage_) {
            why = "starting: the database is not open yet";
            return false;
        }
        // The clock's zero value means no check has finished yet; a failed check sets the time too
        // and is reported below.
        if (probed_at_ == std::chrono::steady_clock::time_point{}) {
            why = "starting: the database has not answered yet";
            return false;
        }
        if (!probe_ok_) {
            why = "the database does not answer";
            return false;
        }
        // Catches a read that hangs, since probe_ok_ keeps its last value meanwhile. If the last
        // good read ended at second 10 and the next never returns, readiness is lost just after
        // second 15.
        if (std::chrono::steady_clock::now() - probed_at_ > kProbeStale) {
            why = "the database has not answered for over 5 s";
            return false;
        }
    }
    if (!serving_) {
        why = "starting: the game's port is not open yet";
        return false;
    }
    return true;
}

void Operations::probe_loop() {
    std::unique_lock lock(mutex_);
    bool logged_failure = false;
    while (true) {
        // A freshly attached storage has probe_ok_ false, so the first check runs at once. After a
        // success the condition stays false and the full second passes.
        wake_.wait_for(lock, kProbeEvery, [&] { return stop_ || (storage_ && !probe_ok_); });
        if (stop_) return;
        Storage* storage = storage_;
        if (!storage) continue;
        probing_ = true;
        // Unlocked during the read, so ready() and metrics_page() don't wait for the database.
        lock.unlock();
        std::vector<std::pair<std::string, std::int64_t>> states;
        bool ok = true;
        std::string failure;
        // An exception leaving the thread's function would end the process, so a failure of any
        // type becomes a result here.
        try {
            states = storage->redemption_states();
        } catch (const std::exception& e) {
            ok = false;
            failure = e.what();
        } catch (...) {
            ok = false;
            failure = "unknown failure";
        }
        lock.lock();
        probing_ = false;
        // Wakes a detach_storage() waiting for this read, before the result is looked at.
        wake_.notify_all();
        // Dropping the result keeps the probe_ok_ = false that detach_storage() set.
        if (storage_ != storage) continue;  // detached meanwhile
        // The first failure in a row is logged; the next success too.
        if (!ok && !logged_failure) {
            log_event(LogLevel::warning, "warning: readiness: the database check failed: %s\n",
                      failure.c_str());
        } else if (ok && logged_failure) {
            log_event(LogLevel::info, "readiness: the database answers again\n");
        }
        logged_failure = !ok;
        probe_ok_ = ok;
        probed_at_ = std::chrono::steady_clock::now();
        // A failed read leaves the last good counts, which the page goes on showing.
        if (ok) redemptions_ = std::move(states);
        // A failed check is tried again after the usual pause, not at once.
        if (!ok) wake_.wait_for(lock, kProbeEvery, [&] { return stop_; });
    }
}

std::string Operations::metrics_page() const {
    Exposition out;
    metrics().write(out);
    std::string why;
    out.family("zestory_ready", "gauge", "1 while /readyz answers ready.");
    out.sample("zestory_ready", ready(why) ? 1u : 0u);
    if (limits_) {
        out.family("zestory_reply_budget_bytes", "gauge",
                   "Reply bytes accepted for sending but not sent yet, over every connection.");
        out.sample("zestory_reply_budget_bytes", std::uint64_t{limits_->reply_bytes_in_flight()});
        out.family("zestory_reply_budget_limit_bytes", "gauge",
                   "The most reply bytes that may wait to be sent (max_reply_bytes_in_flight).");
        out.sample("zestory_reply_budget_limit_bytes", std::uint64_t{limits_->reply_bytes_limit()});
        out.family("zestory_connections_limit", "gauge", "The cap on client connections.");
        out.sample("zestory_connections_limit", std::uint64_t{limits_->max_connections()});
    }
    if (needs_storage_) {
        std::vector<std::pair<std::string, std::int64_t>> states;
        {
            // Copied, because the prober may replace the list while the page is being written.
            std::lock_guard lock(mutex_);
            states = redemptions_;
        }
        out.family("zestory_redemptions", "gauge",
                   "Redemptions stored, by state (read from the database once a second).");
        // Both states are always listed, so a query over them never finds no series.
        for (const char* state : {"open", "paid"}) {
            std::int64_t n = 0;
            for (const auto& [s, count] : states) {
                if (s == state) n = count;
            }
            // The cast selects the integer overload; a plain int64_t would be ambiguous between it
            // and the double one.
            out.sample("zestory_redemptions", {{"state", state}}, static_cast<std::uint64_t>(n));
        }
        // States beyond the two above follow, skipping those already written so no series appears
        // twice. From open 3 and void 2 the page gets open 3, paid 0, void 2.
        for (const auto& [s, count] : states) {
            if (s == "open" || s == "paid") continue;
            out.sample("zestory_redemptions", {{"state", s}}, static_cast<std::uint64_t>(count));
        }
    }
    std::vector<std::shared_ptr<const std::function<void(Exposition&)>>> writers;
    {
        std::lock_guard lock(mutex_);
        writers = writers_;
    }
    // Called without the mutex, so a slow writer holds up neither the prober nor ready(), and a
    // writer may itself call add_metrics().
    for (const auto& w : writers) (*w)(out);
    return out.text();
}

}  // namespace zestory::server
