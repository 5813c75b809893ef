// The SQLite engine's connections and their statements: a connection with its cache of
// prepared statements, and the borrowed statement that binds values and reads columns.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "server/storage/storage.h"

namespace zestory::server::sqlite {

// Throws a StorageError naming `what` and the connection's last error.
[[noreturn]] void fail(sqlite3* db, const char* what);

// A prepared statement borrowed from a connection's cache; reset when the borrow ends.
class Stmt {
  public:
    // Takes no ownership: the sqlite3_stmt stays in the connection's cache and is finalized there,
    // so a Stmt must not outlive its Connection.
    Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() {
        // Reset alone keeps the bound values, so they are cleared too; otherwise the next borrower
        // could run with a parameter it forgot to bind. The reset's result is ignored because
        // step() has already reported the failure.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    Stmt& bind(int i, const std::string& v) {
        // Parameters count from 1, columns from 0. SQLITE_TRANSIENT makes SQLite copy the bytes at
        // once, so a temporary string may be bound.
        check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Stmt& bind(int i, double v) {
        check(sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    Stmt& bind_null(int i) {
        check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    template <class T>
    Stmt& bind_opt(int i, const std::optional<T>& v) {
        // Integers are widened to int64 first: an optional<int32_t> passed on as int32_t would be
        // ambiguous between the int64 and double overloads.
        if (v)
            return bind(
                i, static_cast<std::conditional_t<std::is_integral_v<T>, std::int64_t, T>>(*v));
        return bind_null(i);
    }

    // Runs one step; true while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    // For statements whose rows don't matter: it steps to completion and drops whatever rows come
    // back.
    void run() {
        while (step()) {
        }
    }

    bool is_null(int c) { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::int64_t i64(int c) { return sqlite3_column_int64(stmt_, c); }
    double f64(int c) { return sqlite3_column_double(stmt_, c); }
    std::string text(int c) {
        // The text is fetched before its length, so that the length counts the UTF-8 bytes of the
        // converted value. NULL reads as an empty string; callers that must tell them apart use
        // is_null().
        const unsigned char* p = sqlite3_column_text(stmt_, c);
        int n = sqlite3_column_bytes(stmt_, c);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// Opened without SQLite's own mutex, so one thread at a time may use it. Preparing a text that is
// still borrowed returns the same sqlite3_stmt, and whichever borrow ends first resets it for
// both.
class Connection {
  public:
    Connection(const std::string& path, bool read_only) {
        int flags = read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        flags |= SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle, which owns the message: copy the message,
            // then close. The destructor won't run after this throw.
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageError("sqlite: cannot open " + path + ": " + msg);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // Statements go first: sqlite3_close refuses to close a connection that still has any.
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    // Fixed statements without values (pragmas, transaction control, migrations).
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StorageError(std::string("sqlite: ") + msg);
        }
    }

    // Statements are cached by their text: only fixed texts come here (values are bound).
    Stmt prepare(std::string_view sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                   SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
                fail(db_, "prepare");
            }
            // Until the cache holds the statement nothing else would finalize it, so a failed
            // insertion must do so here.
            try {
                it = cache_.emplace(std::string(sql), stmt).first;
            } catch (...) {
                sqlite3_finalize(stmt);
                throw;
            }
        }
        return Stmt(db_, it->second);
    }

    int changes() { return sqlite3_changes(db_); }
    sqlite3* raw() { return db_; }

    std::int64_t pragma_int(const char* sql) {
        Stmt s = prepare(sql);
        return s.step() ? s.i64(0) : 0;
    }

  private:
    sqlite3* db_ = nullptr;
    // Together with equal_to<> this lets prepare() look up a string_view without building a
    // std::string on each call.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache_;
};

}  // namespace zestory::server::sqlite
