// The SQLite engine's schema: the migrations that bring a database to this server's version, and
// the temporary triggers that keep player rows the server's own beside it.
#pragma once

#include "server/storage/sqlite_statement.h"

namespace zestory::server::sqlite {

// Runs the migrations the database lacks, each in its own transaction; a database whose schema
// is newer than this server's is refused.
void migrate(Connection& c);

// Beside a running server (the operators' commands): player rows are the server's to change,
// since it keeps them in memory. Every statement on `c` that would change one fails instead.
void refuse_player_changes(Connection& c);

}  // namespace zestory::server::sqlite
