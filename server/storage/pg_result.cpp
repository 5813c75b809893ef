// The PostgreSQL engine's parameters and results (see pg_result.h).
#include "server/storage/pg_result.h"

#include <charconv>
#include <system_error>

namespace zestory::server::pg {

// Turns numbers into text parameters and runs blocking statements through libpq. exec_plain and
// exec_params pass the raw result to checked, which returns it owned or throws StorageError.
// Numbers go in text format because the server would read binary digits as raw integer bytes.
Param to_text(std::int64_t v) {
    Param p(std::to_string(v));
    p.binary = false;
    return p;
}

Param to_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back
    if (ec != std::errc()) throw StorageError("postgres: cannot format a number");
    Param p(std::string(buf, end));
    p.binary = false;
    return p;
}

PgResult checked(PGconn* conn, PGresult* raw) {
    // Ownership comes first, so the throw below still clears the result.
    PgResult result(raw);
    ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // libpq returns a null result when it has none to give; the reason is then on the
        // connection.
        std::string message = raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        throw StorageError("postgres: " + message);
    }
    return result;
}

PgResult exec_plain(PGconn* conn, const std::string& sql) {
    return checked(conn, PQexec(conn, sql.c_str()));
}

PgResult exec_params(PGconn* conn, const std::string& sql, const std::vector<Param>& params) {
    ParamArrays a(params);
    // The null type list lets the server infer types; the last 0 asks for text results, which
    // PgResult's readers parse.
    return checked(conn, PQexecParams(conn, sql.c_str(), a.size(), nullptr, a.values.data(),
                                      a.lengths.data(), a.formats.data(), 0));
}

}  // namespace zestory::server::pg
