// `zestory-server admin ...`: the operators' view of the same database (open redemptions and
// their ledger trail, marking one paid, a player's ledger, rebuilding a balance from the ledger,
// the ledger's size, archiving old ledger rows).
#pragma once

namespace zestory::server {

// Runs one admin command; `argv` starts after "admin". Returns the process exit status.
int run_admin(int argc, char** argv);

}  // namespace zestory::server
