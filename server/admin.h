// `zestory-server admin ...`: the operators' view of the same database (open redemptions and
// their ledger trail, marking one paid, a player's ledger, rebuilding a balance from the ledger,
// the ledger's size, archiving old ledger rows, the draws).
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace zestory::server {

// What the command line chose to run; empty when no admin command was given.
struct AdminCommand {
    std::function<int()> run;
};

// Adds the `admin` subcommand with one subcommand per operators' command to `parent`. Once the
// command line is parsed, `chosen.run` runs the command given and returns the exit status.
CLI::App* add_admin_commands(CLI::App& parent, AdminCommand& chosen);

}  // namespace zestory::server
