// The PostgreSQL engine's connections: one connection with its statements prepared, and the
// pool in its two modes (calls that block outside the event loops, fibers on the loops' shares).
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/storage/fiber_wait.h"
#include "server/storage/pg_result.h"
#include "server/storage/pg_statements.h"
#include "server/storage/storage.h"

namespace zestory::server {

using pg::checked;
using pg::exec_params;
using pg::exec_plain;
using pg::kStatements;
using pg::kStmtCount;
using pg::Param;
using pg::ParamArrays;
using pg::PgResult;
using pg::statement_sql;
using pg::Stmt;

// One database connection with every statement prepared. While it belongs to an event loop it is
// non-blocking: a statement is sent, and the fiber that sent it waits on the loop for the reply.
struct PgConn {
    PGconn* pg = nullptr;  // null until first opened
    bool on_loop = false;
    // The loop's watch on the socket; made again whenever libpq may have opened a new socket.
    std::unique_ptr<SocketWatch> watch;
    // Results not read yet (of the ROLLBACK sent when the connection was handed back).
    bool unsettled = false;

    PgConn() = default;
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;
    ~PgConn() {
        watch.reset();
        if (pg) PQfinish(pg);
    }
};

// The connections. Outside event loops (the operators' commands, tests, and before the server
// starts) a thread takes one for the length of one storage call and blocks on it; when all are
// busy it waits. Once the server's event loops are attached, each loop owns its share of them:
// an action, in its fiber, takes one of its loop's for its whole call, suspends while the
// database works, and waits in the loop's queue when all of them are busy; calls outside the
// fibers then open connections of their own (at most as many again). A connection that broke is
// reconnected the next time it is taken.
class PgPool {
  public:
    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgConn> conn, int loop)
            : pool_(pool), conn_(std::move(conn)), loop_(loop) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.give_back(std::move(conn_), loop_); }

        PgResult run(Stmt stmt, const std::vector<Param>& params) {
            ParamArrays a(params);
            auto send = [&] {
                return checked(conn_->pg, pool_.exec(*conn_, [&](PGconn* pg) {
                    return PQsendQueryPrepared(pg, kStatements[stmt].name, a.size(),
                                               a.values.data(), a.lengths.data(), a.formats.data(),
                                               0);
                }));
            };
            try {
                return send();
            } catch (const StorageError&) {
                // A database restart leaves every pooled connection dead; statements that may
                // run twice get one more try on a fresh connection instead of failing.
                if (PQstatus(conn_->pg) != CONNECTION_BAD || !kStatements[stmt].repeatable) throw;
            }
            // Outside the catch block: reconnecting may suspend the fiber.
            pool_.revive(*conn_);
            return send();
        }

        // A fixed statement without values (transaction control).
        void plain(const char* sql) {
            checked(conn_->pg,
                    pool_.exec(*conn_, [&](PGconn* pg) { return PQsendQuery(pg, sql); }));
        }
        // Whether the transaction begun on this connection is still open (a reconnect ends it).
        bool in_transaction() const {
            return conn_->pg && PQtransactionStatus(conn_->pg) == PQTRANS_INTRANS;
        }

      private:
        PgPool& pool_;
        std::unique_ptr<PgConn> conn_;
        int loop_;  // the event loop it belongs to; -1 outside them
    };

    PgPool(std::string conninfo, int size, int statement_timeout_ms)
        : conninfo_(std::move(conninfo)),
          size_(size),
          statement_timeout_ms_(statement_timeout_ms) {}

    // Opens every connection. Returns false with `error` set when one cannot be opened.
    bool start(std::string& error) {
        for (int i = 0; i < size_; ++i) {
            auto conn = std::make_unique<PgConn>();
            conn->pg = connect_raw(error);
            if (!conn->pg || !prepare(*conn, error)) return false;
            idle_.push_back(std::move(conn));
            ++open_;
        }
        return true;
    }

    // Gives each of `count` event loops the same share of the connections: the pool's size
    // divided among them, rounded up (a loop with fewer would leave its clients slower).
    void attach(int count) {
        std::lock_guard lock(mutex_);
        if (!loops_.empty()) throw StorageError("postgres: the event loops are attached already");
        const int share = (size_ + count - 1) / count;
        for (int i = 0; i < count; ++i) {
            auto loop = std::make_unique<LoopConns>();
            for (int k = 0; k < share; ++k) {
                if (idle_.empty()) {
                    ++loop->unopened;  // opened by the loop when first needed
                    continue;
                }
                std::unique_ptr<PgConn> conn = std::move(idle_.back());
                idle_.pop_back();
                --open_;
                conn->on_loop = true;
                if (conn->pg) PQsetnonblocking(conn->pg, 1);
                loop->idle.push_back(std::move(conn));
            }
            loops_.push_back(std::move(loop));
        }
    }

    // Takes the loops' connections back for blocking use; every fiber has finished.
    void detach() {
        std::lock_guard lock(mutex_);
        for (auto& loop : loops_) {
            for (auto& conn : loop->idle) {
                conn->watch.reset();
                conn->on_loop = false;
                if (conn->pg) PQsetnonblocking(conn->pg, 0);
                if (open_ < size_) {
                    idle_.push_back(std::move(conn));
                    ++open_;
                }
            }
        }
        loops_.clear();
        available_.notify_all();
    }

    Lease acquire() {
        LoopFiber* fiber = LoopFiber::current();
        int loop = -1;
        std::unique_ptr<PgConn> conn;
        if (fiber && attached(fiber->loop_index())) {
            loop = fiber->loop_index();
            conn = take_on_loop(*fiber, *loops_[static_cast<std::size_t>(loop)]);
        } else {
            conn = take_blocking();
        }
        try {
            ready(*conn);
        } catch (const StorageError&) {
            // Handing it back never waits, so it may be done here.
            give_back(std::move(conn), loop);
            throw;
        }
        return Lease(*this, std::move(conn), loop);
    }

    // Reconnects in place. On failure the connection stays broken (the caller's lease hands it
    // back so) and the next caller tries again.
    void revive(PgConn& conn) {
        conn.watch.reset();
        conn.unsettled = false;
        if (conn.on_loop) {
            reconnect_on_loop(conn);
        } else if (conn.pg) {
            PQreset(conn.pg);
        } else {
            conn.pg = PQconnectdb(conninfo_.c_str());
        }
        std::string error;
        if (!conn.pg || PQstatus(conn.pg) != CONNECTION_OK || !prepare(conn, error)) {
            if (error.empty()) error = connection_error(conn.pg);
            throw StorageError(error);
        }
    }

    // Opens a connection outside the pool for the schema migration (it runs before statements
    // can be prepared).
    PGconn* connect_raw(std::string& error) {
        PGconn* conn = PQconnectdb(conninfo_.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            error = connection_error(conn);
            PQfinish(conn);
            return nullptr;
        }
        return conn;
    }

    // Sends one statement with `send` and returns its result as PQexec would (the last one, or
    // null when it could not be sent: the connection's error message tells why).
    template <class Send>
    PGresult* exec(PgConn& conn, Send&& send) {
        if (!send(conn.pg)) return nullptr;
        return conn.on_loop ? finish_on_loop(conn) : last_result(conn.pg);
    }

  private:
    // A fiber waiting for one of its loop's connections; it is handed one directly.
    struct Waiter {
        LoopFiber* fiber;
        std::unique_ptr<PgConn> conn;
    };
    // One event loop's connections; only its thread touches them.
    struct LoopConns {
        std::vector<std::unique_ptr<PgConn>> idle;
        int unopened = 0;
        std::deque<Waiter*> waiting;
    };

    static std::string connection_error(PGconn* conn) {
        std::string message = conn ? PQerrorMessage(conn) : "out of memory";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        return "postgres: " + message;
    }

    bool attached(int loop) {
        // The loops are attached before their threads run and detached after they stopped.
        return loop >= 0 && static_cast<std::size_t>(loop) < loops_.size();
    }

    std::unique_ptr<PgConn> take_blocking() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            std::unique_ptr<PgConn> conn = std::move(idle_.back());
            idle_.pop_back();
            return conn;
        }
        ++open_;
        return std::make_unique<PgConn>();  // ready() opens it
    }

    static std::unique_ptr<PgConn> take_on_loop(LoopFiber& fiber, LoopConns& loop) {
        if (!loop.idle.empty()) {
            std::unique_ptr<PgConn> conn = std::move(loop.idle.back());
            loop.idle.pop_back();
            return conn;
        }
        if (loop.unopened > 0) {
            --loop.unopened;
            auto conn = std::make_unique<PgConn>();
            conn->on_loop = true;
            return conn;  // ready() opens it
        }
        Waiter waiter{&fiber, nullptr};
        loop.waiting.push_back(&waiter);
        fiber.park();
        return std::move(waiter.conn);
    }

    // Leaves a taken connection ready for a new call: what the last one left unread is read,
    // an open transaction rolled back, a broken connection reopened.
    void ready(PgConn& conn) {
        if (conn.pg && PQstatus(conn.pg) == CONNECTION_OK &&
            (conn.unsettled || PQtransactionStatus(conn.pg) == PQTRANS_ACTIVE)) {
            PQclear(conn.on_loop ? finish_on_loop(conn) : last_result(conn.pg));
        }
        conn.unsettled = false;
        if (conn.pg && PQstatus(conn.pg) == CONNECTION_OK &&
            PQtransactionStatus(conn.pg) != PQTRANS_IDLE) {
            PQclear(exec(conn, [](PGconn* pg) { return PQsendQuery(pg, "ROLLBACK"); }));
        }
        if (!conn.pg || PQstatus(conn.pg) != CONNECTION_OK) revive(conn);
    }

    void give_back(std::unique_ptr<PgConn> conn, int loop) {
        // A statement that failed inside an explicit transaction would poison the next user.
        const bool in_transaction = conn->pg && PQstatus(conn->pg) == CONNECTION_OK &&
                                    PQtransactionStatus(conn->pg) != PQTRANS_IDLE;
        if (loop < 0) {
            if (in_transaction) PQclear(PQexec(conn->pg, "ROLLBACK"));
            {
                std::lock_guard lock(mutex_);
                idle_.push_back(std::move(conn));
            }
            available_.notify_one();
            return;
        }
        // On a loop this may run while an exception unwinds the fiber's stack, where it must
        // not suspend: the rollback is sent now (so no lock outlives the action) and its reply
        // read by the next user.
        if (in_transaction && PQsendQuery(conn->pg, "ROLLBACK")) conn->unsettled = true;
        LoopConns& mine = *loops_[static_cast<std::size_t>(loop)];
        if (mine.waiting.empty()) {
            mine.idle.push_back(std::move(conn));
            return;
        }
        Waiter* next = mine.waiting.front();
        mine.waiting.pop_front();
        next->conn = std::move(conn);
        next->fiber->wake();
    }

    // The results of the statement sent last, read in blocking mode.
    static PGresult* last_result(PGconn* pg) {
        PGresult* last = nullptr;
        while (PGresult* r = PQgetResult(pg)) {
            PQclear(last);
            last = r;
            if (PQstatus(pg) == CONNECTION_BAD) break;
        }
        return last;
    }

    // Suspends the calling fiber until the connection's socket is ready.
    static void wait(PgConn& conn, bool write) {
        int fd = PQsocket(conn.pg);
        if (fd < 0) return;  // closed: the next libpq call reports it
        if (!conn.watch) conn.watch = LoopFiber::current()->watch(fd);
        conn.watch->wait(write);
    }

    // Suspends the calling fiber until the connection's socket can be read or written; returns
    // whether it can be read (a closed socket counts as readable: reading it reports the error).
    static bool wait_read_or_write(PgConn& conn) {
        int fd = PQsocket(conn.pg);
        if (fd < 0) return true;
        if (!conn.watch) conn.watch = LoopFiber::current()->watch(fd);
        return conn.watch->wait_read_or_write();
    }

    // Sends what libpq holds, then reads the results of the statement sent last, suspending the
    // fiber whenever the socket is not ready.
    static PGresult* finish_on_loop(PgConn& conn) {
        PGconn* pg = conn.pg;
        for (int left = PQflush(pg); left != 0; left = PQflush(pg)) {
            if (left < 0) return nullptr;
            // The server may be sending while we still write (a notice, an error): unless what
            // it sends is read, both sides can end up waiting on full buffers for good.
            if (wait_read_or_write(conn) && !PQconsumeInput(pg)) {
                if (PQstatus(pg) == CONNECTION_BAD) conn.watch.reset();
                return nullptr;
            }
        }
        PGresult* last = nullptr;
        while (true) {
            bool failed = false;
            while (PQisBusy(pg)) {
                wait(conn, false);
                if (!PQconsumeInput(pg)) {
                    failed = true;
                    break;
                }
            }
            if (failed && PQstatus(pg) == CONNECTION_BAD) {
                // The connection's error message tells what happened, as it would in blocking
                // mode (asking for the result now would only add "invalid socket").
                conn.watch.reset();
                PQclear(last);
                return nullptr;
            }
            PGresult* r = PQgetResult(pg);
            if (!r) break;
            PQclear(last);
            last = r;
            if (PQstatus(pg) == CONNECTION_BAD) break;
        }
        if (PQstatus(pg) == CONNECTION_BAD) conn.watch.reset();
        return last;
    }

    // Opens (or reopens) a loop's connection without blocking the loop.
    void reconnect_on_loop(PgConn& conn) {
        const bool reset = conn.pg != nullptr;
        if (reset) {
            if (!PQresetStart(conn.pg)) return;
        } else {
            conn.pg = PQconnectStart(conninfo_.c_str());
            if (!conn.pg || PQstatus(conn.pg) == CONNECTION_BAD) return;
        }
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            conn.watch.reset();  // each step may have opened a new socket
            wait(conn, state == PGRES_POLLING_WRITING);
            state = reset ? PQresetPoll(conn.pg) : PQconnectPoll(conn.pg);
        }
        conn.watch.reset();
        if (state == PGRES_POLLING_OK) PQsetnonblocking(conn.pg, 1);
    }

    bool prepare(PgConn& conn, std::string& error) {
        try {
            // A statement that runs away (a lock held elsewhere, a plan gone wrong) fails instead
            // of holding a connection for good. Our number, not outside input.
            if (statement_timeout_ms_ > 0) {
                const std::string set =
                    "SET statement_timeout = " + std::to_string(statement_timeout_ms_);
                checked(conn.pg,
                        exec(conn, [&](PGconn* pg) { return PQsendQuery(pg, set.c_str()); }));
            }
            for (int i = 0; i < kStmtCount; ++i) {
                const std::string sql = statement_sql(i);
                checked(conn.pg, exec(conn, [&](PGconn* pg) {
                            return PQsendPrepare(pg, kStatements[i].name, sql.c_str(), 0, nullptr);
                        }));
            }
        } catch (const StorageError& e) {
            error = e.what();
            return false;
        }
        return true;
    }

    std::string conninfo_;
    const int size_;
    const int statement_timeout_ms_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<PgConn>> idle_;  // for calls outside the loops
    int open_ = 0;                               // of those, taken or idle
    std::vector<std::unique_ptr<LoopConns>> loops_;
};

}  // namespace zestory::server
