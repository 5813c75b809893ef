// The SQLite engine's statement failures (see sqlite_statement.h).
#include "server/storage/sqlite_statement.h"

namespace zestory::server::sqlite {

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw StorageError(std::string("sqlite: ") + what + ": " + (db ? sqlite3_errmsg(db) : "?"));
}

}  // namespace zestory::server::sqlite
