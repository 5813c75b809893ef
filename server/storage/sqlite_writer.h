// The SQLite engine's one writer: a connection on its own thread that owns every change. Callers
// queue their write and wait, or submit a whole action and are called back; the writer runs all
// queued writes in one transaction (each under a savepoint, so one failing write does not undo
// the others), commits once and then answers every one of them (group commit). With
// synchronous=FULL in WAL mode each commit is fsynced before anyone is answered, so an answered
// write survives a crash, and a group of writes costs one fsync. The writer also runs the WAL
// checkpoints, between batches. With a PlayerCache it keeps the cache exact: temporary triggers
// on its connection report every players row a statement changes, and once the commit returned,
// before anyone is answered, those rows are dropped from memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/storage/player_cache.h"
#include "server/storage/sqlite_statement.h"

namespace zestory::server::sqlite {

class Writer {
  public:
    // `conn` is open, in WAL mode, with its schema current; it outlives the writer and is used
    // from the writer's thread only from now on. `cache` may be null (nothing kept in memory).
    Writer(Connection& conn, PlayerCache* cache);
    // Runs what is queued, then joins the thread.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // True on this writer's thread: a storage call made by a job runs there directly, inside
    // that job's transaction.
    bool on_thread() const;
    Connection& connection() { return conn_; }

    // Runs `f(connection)` in the next batch and waits for its commit; rethrows the job's or
    // the commit's failure. Called from a job, runs at once inside that job's transaction.
    template <class R, class F>
    R write(F&& f) {
        if (on_thread()) return f(conn_);
        std::optional<R> result;
        Job job{[&](Connection& c) { result.emplace(f(c)); }, {}};
        enqueue(&job);
        {
            std::unique_lock lock(job.mutex);
            job.cv.wait(lock, [&] { return job.done; });
        }
        if (job.error) std::rethrow_exception(job.error);
        return std::move(*result);
    }

    // Queues `work` without waiting; `done` is called on the writer's thread once its batch
    // committed (with null) or failed (with the failure).
    void submit(std::function<void()> work, std::function<void(std::exception_ptr)> done);

  private:
    // A queued change. A waiting caller keeps it on its stack until `done`; a submitted one
    // (`on_done` set) lives on the heap and is answered and deleted by the writer.
    struct Job {
        std::function<void(Connection&)> work;
        std::exception_ptr error;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::function<void(std::exception_ptr)> on_done;
    };

    void enqueue(Job* job);
    void watch_players();
    static void on_player_changed(sqlite3_context* ctx, int, sqlite3_value** argv);
    void forget_changed_players();
    void loop();
    static int on_wal_commit(void* self, sqlite3*, const char*, int pages);
    void checkpoint_if_due();
    void control(const char* sql);
    void run_batch(std::vector<Job*>& batch);
    static void finish(std::vector<Job*>& batch, const std::exception_ptr& batch_error);

    Connection& conn_;
    PlayerCache* cache_;
    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    int wal_pages_ = 0;                 // writer thread only
    std::vector<std::string> changed_;  // players changed in the running batch (writer thread)
    bool changed_all_ = false;
    std::thread thread_;  // last: started once everything above is set
};

}  // namespace zestory::server::sqlite
