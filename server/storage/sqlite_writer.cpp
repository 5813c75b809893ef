#include "server/storage/sqlite_writer.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <memory>

#include "server/metrics.h"

namespace zestory::server::sqlite {
namespace {

constexpr std::size_t kMaxBatch = 512;
constexpr int kCheckpointPages = 500;
constexpr int kForcedCheckpointPages = 1000;
// Changed players noted by name per batch; a batch that changes more drops every row in memory.
constexpr std::size_t kMaxNotedPlayers = 4096;

// The writer whose thread this is (null on every other thread).
thread_local const Writer* t_writer = nullptr;

}  // namespace

Writer::Writer(Connection& conn, PlayerCache* cache) : conn_(conn), cache_(cache) {
    // Checkpoints run from the writer loop when no write is waiting (see checkpoint_if_due),
    // not inside some unlucky request's commit.
    conn_.exec("PRAGMA wal_autocheckpoint=0");
    sqlite3_wal_hook(conn_.raw(), &Writer::on_wal_commit, this);
    if (cache_) watch_players();
    // The process's signals are the main thread's to take: a stop signal taken by the
    // writer would end the process at once instead of stopping it cleanly. The thread
    // starts with every signal blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Writer::~Writer() {
    {
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    thread_.join();
}

bool Writer::on_thread() const {
    return t_writer == this;
}

void Writer::submit(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    auto job = std::make_unique<Job>();
    job->work = [work = std::move(work)](Connection&) { work(); };
    job->on_done = std::move(done);
    enqueue(job.get());
    job.release();  // the writer owns it now
}

// Every change to a players row through the writer's connection, by any statement, now or
// added later (an insert, an update, a delete, a REPLACE's delete: recursive triggers are
// SQLite's default here), names the player to the writer: old and new user id both. The
// triggers are temporary, the writer connection's own; they are no part of the schema.
void Writer::watch_players() {
    if (sqlite3_create_function_v2(conn_.raw(), "zestory_player_changed", 1, SQLITE_UTF8, this,
                                   &Writer::on_player_changed, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
        fail(conn_.raw(), "create function");
    }
    conn_.exec("PRAGMA recursive_triggers=ON");
    conn_.exec(R"sql(
        CREATE TEMP TRIGGER players_inserted AFTER INSERT ON players
        BEGIN SELECT zestory_player_changed(NEW.user_id); END;
        CREATE TEMP TRIGGER players_updated AFTER UPDATE ON players
        BEGIN SELECT zestory_player_changed(OLD.user_id), zestory_player_changed(NEW.user_id); END;
        CREATE TEMP TRIGGER players_deleted AFTER DELETE ON players
        BEGIN SELECT zestory_player_changed(OLD.user_id); END;
    )sql");
}

// Runs inside the writer's statements (writer thread only).
void Writer::on_player_changed(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* self = static_cast<Writer*>(sqlite3_user_data(ctx));
    if (self->changed_all_) return;
    if (self->changed_.size() >= kMaxNotedPlayers || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        self->changed_all_ = true;  // too many to name, or not a text key: forget them all
        self->changed_.clear();
        return;
    }
    const auto* text = sqlite3_value_text(argv[0]);
    self->changed_.emplace_back(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
}

// After the batch's COMMIT (or its rollback: forgetting more than changed costs a read only)
// and before any of its writes is answered.
void Writer::forget_changed_players() {
    if (cache_) {
        if (changed_all_) {
            cache_->clear();
        } else {
            for (const std::string& id : changed_) cache_->forget(id);
        }
    }
    changed_.clear();
    changed_all_ = false;
}

void Writer::enqueue(Job* job) {
    {
        std::lock_guard lock(queue_mutex_);
        if (stopping_) throw StorageError("sqlite: storage is closing");
        queue_.push_back(job);
    }
    queue_cv_.notify_one();
}

void Writer::loop() {
    t_writer = this;
    std::vector<Job*> batch;
    batch.reserve(kMaxBatch);
    while (true) {
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and drained
            while (!queue_.empty() && batch.size() < kMaxBatch) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
        }
        run_batch(batch);
        batch.clear();
        checkpoint_if_due();
    }
}

int Writer::on_wal_commit(void* self, sqlite3*, const char*, int pages) {
    static_cast<Writer*>(self)->wal_pages_ = pages;
    return SQLITE_OK;
}

// A passive checkpoint once the WAL has grown, while the queue is empty; under a load that
// never lets the queue drain, it runs anyway before the WAL grows much further. Measured
// against a checkpointer on its own thread: there its fsyncs of the database file run beside
// the writer's commits and slow them, while here, at any load short of the peak, they fall
// into the gaps between batches; it also lets the writer start the log over each time.
void Writer::checkpoint_if_due() {
    if (wal_pages_ < kCheckpointPages) return;
    if (wal_pages_ < kForcedCheckpointPages) {
        std::lock_guard lock(queue_mutex_);
        if (!queue_.empty()) return;
    }
    int logged = 0, done = 0;
    if (sqlite3_wal_checkpoint_v2(conn_.raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                                  &done) == SQLITE_OK) {
        wal_pages_ = 0;
    }
}

// Transaction control goes through the connection's statement cache, not re-parsed per job.
void Writer::control(const char* sql) {
    conn_.prepare(sql).run();
}

void Writer::run_batch(std::vector<Job*>& batch) {
    try {
        control("BEGIN IMMEDIATE");
    } catch (...) {
        forget_changed_players();
        finish(batch, std::current_exception());
        return;
    }
    for (Job* job : batch) {
        try {
            control("SAVEPOINT job");
            try {
                job->work(conn_);
                control("RELEASE job");
            } catch (...) {
                job->error = std::current_exception();
                control("ROLLBACK TO job");
                control("RELEASE job");
            }
        } catch (...) {
            job->error = std::current_exception();
        }
    }
    std::exception_ptr commit_error;
    try {
        const auto from = std::chrono::steady_clock::now();
        control("COMMIT");
        metrics().group_commit(batch.size(), std::chrono::steady_clock::now() - from);
    } catch (...) {
        commit_error = std::current_exception();
        try {
            control("ROLLBACK");
        } catch (...) {
        }
    }
    forget_changed_players();
    finish(batch, commit_error);
}

// Answers every job of the batch; a failed commit fails them all.
void Writer::finish(std::vector<Job*>& batch, const std::exception_ptr& batch_error) {
    for (Job* job : batch) {
        if (batch_error) job->error = batch_error;
        if (job->on_done) {
            std::unique_ptr<Job> owned(job);
            try {
                owned->on_done(owned->error);
            } catch (...) {
                // An answer that cannot be handed on is lost; the others still get theirs.
            }
            continue;
        }
        // Notified under the lock: the waiter cannot leave (and take the job off its stack)
        // before this is done with it.
        std::lock_guard lock(job->mutex);
        job->done = true;
        job->cv.notify_one();
    }
}

}  // namespace zestory::server::sqlite
