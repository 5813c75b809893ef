// The PostgreSQL engine's statement parameters and results: a parameter and the arrays libpq
// takes for them, the owned result with its typed column readers, and the blocking calls that
// fail on anything but a finished command.
#pragma once

#include <libpq-fe.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "server/storage/storage.h"

namespace zestory::server::pg {

// A parameter, or SQL NULL when empty. Texts from requests go in binary format, which libpq
// sends with their length (the text format stops at the first NUL byte, so "a\0b" would arrive
// as "a"); the server then checks them as UTF-8 text. Numbers written here go as decimal text.
struct Param {
    std::optional<std::string> value;
    bool binary = true;
    Param() = default;
    Param(std::string v) : value(std::move(v)) {}
    Param(const char* v) : value(v) {}
    Param(std::nullopt_t) {}
};

Param to_text(std::int64_t v);
Param to_text(double v);

// The three parallel arrays libpq takes for a statement's parameters.
struct ParamArrays {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    explicit ParamArrays(const std::vector<Param>& params) {
        for (const Param& p : params) {
            values.push_back(p.value ? p.value->data() : nullptr);
            lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
            formats.push_back(p.binary ? 1 : 0);
        }
    }
    int size() const { return static_cast<int>(values.size()); }
};

class PgResult {
  public:
    explicit PgResult(PGresult* r) : r_(r) {}
    PgResult(PgResult&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult() { PQclear(r_); }

    int rows() const { return PQntuples(r_); }
    long affected() const {
        const char* n = PQcmdTuples(r_);
        return n && *n ? std::strtol(n, nullptr, 10) : 0;
    }
    bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col),
                           static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
    std::int64_t int64(int row, int col) const {
        std::int64_t v = 0;
        std::string_view s(PQgetvalue(r_, row, col));
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size()) {
            throw StorageError("postgres: unexpected integer in a result");
        }
        return v;
    }
    std::int32_t int32(int row, int col) const {
        return static_cast<std::int32_t>(int64(row, col));
    }
    double float64(int row, int col) const {
        double v = 0;
        std::string_view s(PQgetvalue(r_, row, col));
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size()) {
            throw StorageError("postgres: unexpected number in a result");
        }
        return v;
    }
    std::optional<std::int32_t> opt_int32(int row, int col) const {
        if (null(row, col)) return std::nullopt;
        return int32(row, col);
    }
    std::optional<std::string> opt_text(int row, int col) const {
        if (null(row, col)) return std::nullopt;
        return text(row, col);
    }

  private:
    PGresult* r_;
};

// Fails on anything but a finished command; the message is the server's (it holds no secrets:
// libpq never repeats a password, and statements carry their values as separate parameters).
PgResult checked(PGconn* conn, PGresult* raw);
PgResult exec_plain(PGconn* conn, const std::string& sql);
PgResult exec_params(PGconn* conn, const std::string& sql, const std::vector<Param>& params);

}  // namespace zestory::server::pg
