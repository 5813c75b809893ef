#include "server/admin.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/lottery.h"
#include "server/storage/storage.h"
#include "server/values.h"

namespace zestory::server {
namespace {

constexpr const char* kAdminUsage =
    "usage: zestory-server admin [--database URL | --database-file FILE] COMMAND\n"
    "  redemptions [--all]        open redemptions (all with --all), each with its ledger trail\n"
    "  mark-paid ID               marks redemption ID paid\n"
    "  ledger USER_ID             the player's ledger, oldest first\n"
    "  rebuild USER_ID            the balance rebuilt from the ledger beside the stored one\n"
    "                             (exit status 1 when they differ or the chain is broken)\n"
    "  ledger-size                rows, players, oldest and newest row, open redemptions\n"
    "  archive-ledger DAYS FILE   appends ledger rows older than DAYS days to FILE (JSON lines)\n"
    "                             and deletes them; each player's newest row and the rows of\n"
    "                             open redemptions stay\n"
    "  draws [COUNT]              the seed chains' anchors in force, then the newest COUNT\n"
    "                             (default 20) stored draws: commitment, when the seed was fixed,\n"
    "                             draw time (a chain draw's seed is revealed from then), numbers\n"
    "The database comes from --database, --database-file or ZESTORY_DATABASE_URL.\n";

std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string opt_int(const std::optional<std::int32_t>& v) {
    return v ? std::to_string(*v) : "-";
}

std::string balances_text(const std::optional<Balances>& b, const std::optional<std::int32_t>& t) {
    if (!b) return "coins=- dollars=- tickets=" + opt_int(t);
    return "coins=" + std::to_string(b->coins) + " dollars=" + format_decimal(b->dollars) +
           " tickets=" + opt_int(t);
}

void print_entry(const LedgerEntry& e) {
    std::printf("  ledger %lld at=%lld %s: %s -> %s\n", static_cast<long long>(e.id),
                static_cast<long long>(e.at), e.action.c_str(),
                balances_text(e.old_balances, e.old_tickets).c_str(),
                balances_text(e.new_balances, e.new_tickets).c_str());
}

nlohmann::json entry_json(const LedgerEntry& e) {
    nlohmann::json j = {{"id", e.id}, {"user_id", e.user_id}, {"at", e.at}, {"action", e.action}};
    if (e.old_balances) {
        j["old_coins"] = e.old_balances->coins;
        j["old_dollars"] = e.old_balances->dollars;
    }
    if (e.old_tickets) j["old_tickets"] = *e.old_tickets;
    j["new_coins"] = e.new_balances.coins;
    j["new_dollars"] = e.new_balances.dollars;
    if (e.new_tickets) j["new_tickets"] = *e.new_tickets;
    return j;
}

// What the ledger says the wallet is: the newest row's new values, once every row is checked to
// start from the values the row before it left.
// The row and the ledger come from one snapshot: beside a running server, a write committed
// between two separate reads would show as a difference that is not there.
int rebuild(Storage& s, const std::string& user_id) {
    auto snapshot = s.player_with_ledger(user_id);
    if (!snapshot) {
        std::fprintf(stderr, "no player %s\n", user_id.c_str());
        return 2;
    }
    const Player* player = &snapshot->player;
    const std::vector<LedgerEntry>& ledger = snapshot->ledger;
    bool chain_ok = true;
    for (std::size_t i = 1; i < ledger.size(); ++i) {
        const auto& prev = ledger[i - 1];
        const auto& e = ledger[i];
        if (e.old_balances != std::optional<Balances>(prev.new_balances) ||
            e.old_tickets != prev.new_tickets) {
            std::printf("chain broken at ledger %lld: it starts from %s, the row before left %s\n",
                        static_cast<long long>(e.id),
                        balances_text(e.old_balances, e.old_tickets).c_str(),
                        balances_text(prev.new_balances, prev.new_tickets).c_str());
            chain_ok = false;
        }
    }
    std::optional<Balances> rebuilt;
    std::optional<std::int32_t> rebuilt_tickets;
    if (!ledger.empty()) {
        rebuilt = ledger.back().new_balances;
        rebuilt_tickets = ledger.back().new_tickets;
    }
    bool same = rebuilt == player->balances && rebuilt_tickets == player->tickets;
    std::printf("rows: %zu\nledger: %s\nstored: %s\n%s\n", ledger.size(),
                balances_text(rebuilt, rebuilt_tickets).c_str(),
                balances_text(player->balances, player->tickets).c_str(),
                same && chain_ok ? "match" : "MISMATCH");
    return same && chain_ok ? 0 : 1;
}

int list_redemptions(Storage& s, bool all) {
    auto list = s.redemptions(!all);
    for (const Redemption& r : list) {
        std::printf(
            "redemption %lld at=%lld user=%s kind=%s prize=\"%s\" amount=%s %s email=%s %s\n",
            static_cast<long long>(r.id), static_cast<long long>(r.at), r.user_id.c_str(),
            r.kind.c_str(), r.prize_name.c_str(), format_decimal(r.amount).c_str(),
            r.currency.c_str(), r.email.c_str(),
            r.paid_at ? ("paid_at=" + std::to_string(*r.paid_at)).c_str() : "open");
        // The trail: the redemption's own ledger row and the writes that led to it.
        auto ledger = s.ledger(r.user_id);
        std::size_t at = ledger.size();
        for (std::size_t i = 0; i < ledger.size(); ++i) {
            if (ledger[i].id == r.ledger_id) at = i;
        }
        if (at == ledger.size()) {
            std::printf("  (its ledger row %lld is archived)\n",
                        static_cast<long long>(r.ledger_id));
            continue;
        }
        for (std::size_t i = at >= 5 ? at - 5 : 0; i <= at; ++i) print_entry(ledger[i]);
    }
    std::printf("%zu %s\n", list.size(), all ? "redemptions" : "open redemptions");
    return 0;
}

int archive(Storage& s, const std::string& days_text, const std::string& path) {
    char* end = nullptr;
    long days = std::strtol(days_text.c_str(), &end, 10);
    if (days_text.empty() || *end || days < 1) {
        std::fprintf(stderr, "DAYS must be a whole number from 1\n");
        return 2;
    }
    std::ofstream out(path, std::ios::app);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::int64_t before = now_seconds() - static_cast<std::int64_t>(days) * 86400;
    // Rows reach the file before they leave the database: a crash between the two leaves them
    // in both (their ids tell), never in neither.
    std::int64_t moved = s.archive_ledger(before, [&](const std::vector<LedgerEntry>& batch) {
        for (const LedgerEntry& e : batch) out << entry_json(e).dump() << '\n';
        out.flush();
        if (!out) throw StorageError("cannot write the archive file");
        return true;
    });
    std::printf("archived %lld ledger rows to %s\n", static_cast<long long>(moved), path.c_str());
    return 0;
}

int list_draws(Storage& storage, int count) {
    for (const DrawAnchor& a : storage.anchors()) {
        std::printf("chain %lld: draws %lld to %lld anchor=%s published_at=%lld\n",
                    static_cast<long long>(a.chain), static_cast<long long>(a.first_draw),
                    static_cast<long long>(a.first_draw + a.length - 1), a.anchor.c_str(),
                    static_cast<long long>(a.published_at));
    }
    for (const auto& [drawn, seed] : storage.recent_draws(count)) {
        const std::int64_t id = drawn ? drawn->draw_id : seed->draw_id;
        std::string numbers = "-";
        if (drawn) {
            numbers.clear();
            for (int n : drawn->numbers)
                numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
        }
        std::printf("draw %lld commitment=%s fixed_at=%s draw_time=%s numbers=%s\n",
                    static_cast<long long>(id), seed ? commitment_of(seed->seed).c_str() : "-",
                    seed ? std::to_string(seed->fixed_at).c_str() : "-",
                    drawn ? std::to_string(drawn->drawn_at).c_str() : "-", numbers.c_str());
    }
    return 0;
}

}  // namespace

int run_admin(int argc, char** argv) {
    std::string database;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--database" || a == "--database-file") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--database-file") {
                std::ifstream in(v);
                if (!in || !std::getline(in, database)) {
                    std::fprintf(stderr, "cannot read a database URL from %s\n", v.c_str());
                    return 2;
                }
            } else {
                database = v;
            }
        } else {
            args.push_back(a);
        }
    }
    if (args.empty() || args[0] == "help" || args[0] == "--help") {
        std::fputs(kAdminUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (database.empty()) {
        if (const char* env = std::getenv("ZESTORY_DATABASE_URL"); env && *env) database = env;
    }
    if (database.empty()) {
        std::fprintf(stderr, "no database: pass --database URL\n");
        return 2;
    }
    const std::string& cmd = args[0];
    auto want = [&](std::size_t n) {
        if (args.size() == n + 1) return true;
        std::fputs(kAdminUsage, stderr);
        return false;
    };
    std::string error;
    // Beside a running server: the commands change no player row (the server keeps those in
    // memory), only redemptions and the ledger's archived rows.
    auto storage = open_storage(database, error, 0, StorageAccess::beside_server);
    if (!storage) {
        std::fprintf(stderr, "cannot open the database: %s\n", error.c_str());
        return 1;
    }
    try {
        if (cmd == "redemptions") {
            if (args.size() > 2 || (args.size() == 2 && args[1] != "--all")) {
                std::fputs(kAdminUsage, stderr);
                return 2;
            }
            return list_redemptions(*storage, args.size() == 2);
        }
        if (cmd == "mark-paid") {
            if (!want(1)) return 2;
            char* end = nullptr;
            long long id = std::strtoll(args[1].c_str(), &end, 10);
            if (args[1].empty() || *end) {
                std::fputs(kAdminUsage, stderr);
                return 2;
            }
            if (!storage->mark_redemption_paid(id, now_seconds())) {
                std::fprintf(stderr, "no open redemption %s\n", args[1].c_str());
                return 1;
            }
            std::printf("redemption %lld marked paid\n", id);
            return 0;
        }
        if (cmd == "ledger") {
            if (!want(1)) return 2;
            auto ledger = storage->ledger(args[1]);
            for (const auto& e : ledger) print_entry(e);
            std::printf("%zu rows\n", ledger.size());
            return 0;
        }
        if (cmd == "rebuild") {
            if (!want(1)) return 2;
            return rebuild(*storage, args[1]);
        }
        if (cmd == "ledger-size") {
            if (!want(0)) return 2;
            LedgerStats st = storage->ledger_stats();
            auto t = [](const std::optional<std::int64_t>& v) {
                return v ? std::to_string(*v) : std::string("-");
            };
            std::printf(
                "rows: %lld\nplayers: %lld\noldest_at: %s\nnewest_at: %s\n"
                "open_redemptions: %lld\n",
                static_cast<long long>(st.rows), static_cast<long long>(st.players),
                t(st.oldest_at).c_str(), t(st.newest_at).c_str(),
                static_cast<long long>(st.open_redemptions));
            return 0;
        }
        if (cmd == "draws") {
            if (args.size() > 2) {
                std::fputs(kAdminUsage, stderr);
                return 2;
            }
            long long count = 20;
            if (args.size() == 2) {
                char* end = nullptr;
                count = std::strtoll(args[1].c_str(), &end, 10);
                if (args[1].empty() || *end || count < 1 || count > 100000) {
                    std::fputs(kAdminUsage, stderr);
                    return 2;
                }
            }
            return list_draws(*storage, static_cast<int>(count));
        }
        if (cmd == "archive-ledger") {
            if (!want(2)) return 2;
            return archive(*storage, args[1], args[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::fputs(kAdminUsage, stderr);
    return 2;
}

}  // namespace zestory::server
