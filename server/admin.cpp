/*
 * Gives operators a set of commands that list, check, archive and amend what the server's database
 * holds. add_admin_commands describes them to the command-line parser; parsing fills one shared
 * AdminArgs and stores a closure in chosen.run, and the work happens when that closure is called.
 * For a database command the closure goes through with_storage, which finds the URL, opens the
 * storage, runs the command's function and turns an exception into a message. The result is an
 * exit status: 0 for success, 1 for a failure or a mismatch, 2 for a missing or unusable argument.
 */
#include "server/admin.h"

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/console/passwords.h"
#include "server/daily_rewards.h"
#include "server/lottery.h"
#include "server/scratch.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/values.h"

namespace zestory::server {
namespace {

// Unix time in whole seconds. The e-mail queue counts in milliseconds, so resend multiplies this
// by 1000 and print_outbox divides by 1000.
std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The dash keeps "nothing stored" apart from a stored 0.
std::string opt_int(const std::optional<std::int32_t>& v) {
    return v ? std::to_string(*v) : "-";
}

std::string balances_text(const std::optional<Balances>& b, const std::optional<std::int32_t>& t) {
    // Coins and dollars share one optional, so they are missing together; the ticket count has its
    // own and can be missing or present alone.
    if (!b) return "coins=- dollars=- tickets=" + opt_int(t);
    return "coins=" + std::to_string(b->coins) + " dollars=" + format_decimal(b->dollars) +
           " tickets=" + opt_int(t);
}

void print_entry(const LedgerEntry& e) {
    // The strings built in the arguments live until the printf statement ends, which keeps their
    // c_str() pointers valid for the call. An empty cause prints no parentheses.
    std::printf("  ledger %lld at=%lld %s: %s -> %s%s%s\n", static_cast<long long>(e.id),
                static_cast<long long>(e.at), e.action.c_str(),
                balances_text(e.old_balances, e.old_tickets).c_str(),
                balances_text(e.new_balances, e.new_tickets).c_str(), e.cause.empty() ? "" : " (",
                e.cause.empty() ? "" : (e.cause + ")").c_str());
}

nlohmann::json entry_json(const LedgerEntry& e) {
    nlohmann::json j = {{"id", e.id}, {"user_id", e.user_id}, {"at", e.at}, {"action", e.action}};
    // A missing old value leaves its key out instead of writing a zero, so an archived row still
    // tells "none" from 0. The new coins and dollars are not optional and are always written.
    if (e.old_balances) {
        j["old_coins"] = e.old_balances->coins;
        j["old_dollars"] = e.old_balances->dollars;
    }
    if (e.old_tickets) j["old_tickets"] = *e.old_tickets;
    j["new_coins"] = e.new_balances.coins;
    j["new_dollars"] = e.new_balances.dollars;
    if (e.new_tickets) j["new_tickets"] = *e.new_tickets;
    if (!e.cause.empty()) j["cause"] = e.cause;
    return j;
}

// What the ledger says the wallet is: the newest row's new values, once every row is checked to
// start from the values the row before it left.
// The row and the ledger come from one snapshot: beside a running server, a write committed
// between two separate reads would show as a difference that is not there.
// `out` gets the report; true when the ledger explains the stored wallet.
bool rebuild_report(Storage& s, const std::string& user_id, std::string& out) {
    auto snapshot = s.player_with_ledger(user_id);
    if (!snapshot) {
        out += "no player " + user_id + "\n";
        return false;
    }
    const Player* player = &snapshot->player;
    const std::vector<LedgerEntry>& ledger = snapshot->ledger;
    bool chain_ok = true;
    // Starts at the second row, as the oldest one has no row before it to compare with; earlier
    // rows may have been archived. A ledger of no rows or one row passes this check.
    for (std::size_t i = 1; i < ledger.size(); ++i) {
        const auto& prev = ledger[i - 1];
        const auto& e = ledger[i];
        // The previous row's new balances are wrapped in an optional, so a row without old
        // balances also breaks the chain. If one row leaves 100 coins and the next starts from 90,
        // that next row is reported, and the loop goes on to report later breaks too.
        if (e.old_balances != std::optional<Balances>(prev.new_balances) ||
            e.old_tickets != prev.new_tickets) {
            out += "chain broken at ledger " + std::to_string(e.id) + ": it starts from " +
                   balances_text(e.old_balances, e.old_tickets) + ", the row before left " +
                   balances_text(prev.new_balances, prev.new_tickets) + "\n";
            chain_ok = false;
        }
    }
    // Rows the server decided are checked against their cause: each play's charge and prize.
    // (A play is written with its row and never changed, so reading them after the snapshot
    // finds every play the snapshot's rows name.)
    std::map<std::int64_t, ScratchPlay> plays;
    for (ScratchPlay& p : s.scratch_plays(user_id)) plays.emplace(p.id, std::move(p));
    for (const LedgerEntry& e : ledger) {
        if (e.action != "play_scratch_ticket") continue;
        std::optional<std::int64_t> id = play_id_of(e.cause);
        // A cause that holds no play id and an id with no stored play both end as plays.end(), so
        // one message covers the two.
        auto play = id ? plays.find(*id) : plays.end();
        std::string why = play == plays.end() ? "it names no stored play"
                                              : unexplained_play_move(e, play->second);
        // An empty text means the play accounts for the row's change. A failure here clears
        // chain_ok, so the report ends in MISMATCH even when the final balances agree.
        if (!why.empty()) {
            out += "cause does not explain ledger " + std::to_string(e.id) + " (" + e.cause +
                   "): " + why + "\n";
            chain_ok = false;
        }
    }
    // And each calendar claim's prize.
    std::map<std::int64_t, DailyClaim> claims;
    for (DailyClaim& c : s.daily_claims(user_id)) claims.emplace(c.id, std::move(c));
    for (const LedgerEntry& e : ledger) {
        if (e.action != "claim_daily_reward") continue;
        std::optional<std::int64_t> id = claim_id_of(e.cause);
        // The same scheme as for plays: an unreadable or unknown claim id becomes claims.end(),
        // and its row is reported as naming no stored claim.
        auto claim = id ? claims.find(*id) : claims.end();
        std::string why = claim == claims.end() ? "it names no stored claim"
                                                : unexplained_claim_move(e, claim->second);
        if (!why.empty()) {
            out += "cause does not explain ledger " + std::to_string(e.id) + " (" + e.cause +
                   "): " + why + "\n";
            chain_ok = false;
        }
    }
    // With an empty ledger both stay unset, and the wallet then matches only if it has no balances
    // and no ticket count stored either.
    std::optional<Balances> rebuilt;
    std::optional<std::int32_t> rebuilt_tickets;
    if (!ledger.empty()) {
        rebuilt = ledger.back().new_balances;
        rebuilt_tickets = ledger.back().new_tickets;
    }
    // Compares just the end state. The verdict below also needs chain_ok, since a ledger can end
    // on the right numbers after a gap in the middle.
    bool same = rebuilt == player->balances && rebuilt_tickets == player->tickets;
    out += "rows: " + std::to_string(ledger.size()) +
           "\nledger: " + balances_text(rebuilt, rebuilt_tickets) +
           "\nstored: " + balances_text(player->balances, player->tickets) + "\n" +
           (same && chain_ok ? "match" : "MISMATCH") + "\n";
    return same && chain_ok;
}

int rebuild(Storage& s, const std::string& user_id) {
    // USER_ID is optional to the parser because --all can stand in its place, so its absence has
    // to be caught here.
    if (user_id.empty()) {
        std::fprintf(stderr, "rebuild needs USER_ID or --all\n");
        return 2;
    }
    // Checked ahead of the report so that an unknown player gives status 2 and a message on
    // stderr; rebuild_report alone would lead to status 1, the status for a mismatch.
    if (!s.find_player(user_id)) {
        std::fprintf(stderr, "no player %s\n", user_id.c_str());
        return 2;
    }
    std::string out;
    bool ok = rebuild_report(s, user_id, out);
    std::fputs(out.c_str(), stdout);
    return ok ? 0 : 1;
}

// Every player: the report of each one whose wallet the ledger does not explain, then a count.
int rebuild_all(Storage& s) {
    std::size_t players = 0, mismatched = 0;
    for (const std::string& id : s.player_ids()) {
        ++players;
        std::string out;
        // A report that matches is dropped, so the output shows just the players who need
        // attention. An id for which no snapshot is found counts as mismatched as well.
        if (rebuild_report(s, id, out)) continue;
        ++mismatched;
        std::printf("player %s:\n%s", id.c_str(), out.c_str());
    }
    std::printf("players: %zu\nmismatched: %zu\n", players, mismatched);
    // One mismatched player among thousands is enough for status 1, which lets a script test the
    // whole database.
    return mismatched == 0 ? 0 : 1;
}

// The redemption's e-mails: where each went, whether it was sent, and every failed attempt's
// reason.
void print_outbox(Storage& s, std::int64_t redemption_id) {
    for (const OutboxMail& m : s.outbox_of(redemption_id)) {
        // Sequence number 1 is the administrators' copy; other numbers are labelled as the
        // player's.
        const char* whose = m.seq == 1 ? "administrators" : "player";
        std::string state;
        switch (m.state) {
            case MailState::sent:
                // Mail times are in milliseconds and are cut to seconds here, to read like the
                // other times in the listing. A sent mail without a stored time shows at=0.
                state = "sent at=" + std::to_string(m.sent_at.value_or(0) / 1000);
                break;
            case MailState::queued:
                state = "queued, next attempt at=" + std::to_string(m.next_attempt_at / 1000);
                break;
            case MailState::failed:
                // The text carries the command that queues the mail again, for example "admin
                // resend 12" for redemption 12.
                state = "FAILED (admin resend " + std::to_string(redemption_id) + ")";
                break;
        }
        std::printf("  mail %d to the %s <%s> \"%s\": %s after %d attempt(s)\n", m.seq, whose,
                    m.recipient.c_str(), m.subject.c_str(), state.c_str(), m.attempts);
        for (const MailAttempt& a : s.mail_attempts(m.id)) {
            // A successful attempt is already told by the "sent" state on the line above.
            if (a.sent) continue;
            std::printf("    attempt at=%lld: %s\n", static_cast<long long>(a.at / 1000),
                        a.error.c_str());
        }
    }
}

int list_redemptions(Storage& s, bool all) {
    // The storage's flag asks for open redemptions only, the opposite of `all`.
    auto list = s.redemptions(!all);
    for (const Redemption& r : list) {
        std::printf(
            "redemption %lld at=%lld user=%s kind=%s prize=\"%s\" amount=%s %s email=%s %s\n",
            static_cast<long long>(r.id), static_cast<long long>(r.at), r.user_id.c_str(),
            r.kind.c_str(), r.prize_name.c_str(), format_decimal(r.amount).c_str(),
            r.currency.c_str(), r.email.c_str(),
            r.paid_at ? ("paid_at=" + std::to_string(*r.paid_at)).c_str() : "open");
        print_outbox(s, r.id);
        // The trail: the redemption's own ledger row and the writes that led to it.
        auto ledger = s.ledger(r.user_id);
        // The size of the ledger stands for "not found", as no row can have that index.
        std::size_t at = ledger.size();
        for (std::size_t i = 0; i < ledger.size(); ++i) {
            if (ledger[i].id == r.ledger_id) at = i;
        }
        if (at == ledger.size()) {
            std::printf("  (its ledger row %lld is archived)\n",
                        static_cast<long long>(r.ledger_id));
            // Skips only the trail; the loop goes on with the next redemption.
            continue;
        }
        // Up to five rows before the redemption's own, then that row: at 7 prints rows 2 to 7, at
        // 3 prints rows 0 to 3. The test comes before the subtraction because the index is
        // unsigned and 3 - 5 would wrap to a huge number.
        for (std::size_t i = at >= 5 ? at - 5 : 0; i <= at; ++i) print_entry(ledger[i]);
    }
    std::printf("%zu %s\n", list.size(), all ? "redemptions" : "open redemptions");
    return 0;
}

int archive(Storage& s, long days, const std::string& path) {
    // Opened before the database is touched, so an unwritable path ends the command with no row
    // moved. Append mode keeps what earlier runs wrote.
    std::ofstream out(path, std::ios::app);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // DAYS of 30 puts the limit 2592000 seconds back. The cast makes the product 64 bits wide: the
    // largest DAYS accepted, 1000000, gives 86400000000, too big for 32 bits.
    std::int64_t before = now_seconds() - static_cast<std::int64_t>(days) * 86400;
    // Rows reach the file before they leave the database: a crash between the two leaves them
    // in both (their ids tell), never in neither.
    std::int64_t moved = s.archive_ledger(before, [&](const std::vector<LedgerEntry>& batch) {
        // dump() without an indent puts the whole object on one line and escapes line breaks
        // inside strings, so one line of the file is one row.
        for (const LedgerEntry& e : batch) out << entry_json(e).dump() << '\n';
        // The stream buffers its writes, so a full disk may show only on a flush. Flushing before
        // the test brings the error out while this batch can still be refused; the throw then
        // takes the place of `return true`.
        out.flush();
        if (!out) throw StorageError("cannot write the archive file");
        return true;
    });
    std::printf("archived %lld ledger rows to %s\n", static_cast<long long>(moved), path.c_str());
    return 0;
}

int list_draws(Storage& storage, int count) {
    for (const DrawAnchor& a : storage.anchors()) {
        // The last draw is inclusive: a chain that starts at draw 101 with length 50 covers 101 to
        // 150, hence the - 1.
        std::printf("chain %lld: draws %lld to %lld anchor=%s published_at=%lld\n",
                    static_cast<long long>(a.chain), static_cast<long long>(a.first_draw),
                    static_cast<long long>(a.first_draw + a.length - 1), a.anchor.c_str(),
                    static_cast<long long>(a.published_at));
    }
    for (const auto& [drawn, seed] : storage.recent_draws(count)) {
        // Either half of the pair may be missing: a seed without numbers is a draw still to come,
        // and numbers without a seed leave the commitment as "-". At least one must be present,
        // since the id is read from the seed when there is no drawn half.
        const std::int64_t id = drawn ? drawn->draw_id : seed->draw_id;
        std::string numbers = "-";
        if (drawn) {
            numbers.clear();
            // The comma goes before each number but the first, for example 4,8,15.
            for (int n : drawn->numbers)
                numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
        }
        // Shows the commitment computed from the seed, not the seed itself, so listing a coming
        // draw does not reveal it.
        std::printf("draw %lld commitment=%s fixed_at=%s draw_time=%s numbers=%s\n",
                    static_cast<long long>(id), seed ? commitment_of(seed->seed).c_str() : "-",
                    seed ? std::to_string(seed->fixed_at).c_str() : "-",
                    drawn ? std::to_string(drawn->drawn_at).c_str() : "-", numbers.c_str());
    }
    return 0;
}

int mark_paid(Storage& s, long long id) {
    // The storage's false is the one sign that nothing was marked, and the message covers an
    // unknown id as well as a redemption that is not open.
    if (!s.mark_redemption_paid(id, now_seconds())) {
        std::fprintf(stderr, "no open redemption %lld\n", id);
        return 1;
    }
    std::printf("redemption %lld marked paid\n", id);
    return 0;
}

int resend(Storage& s, long long id) {
    // The mail queue needs milliseconds. Passing plain seconds would mean a moment in January
    // 1970: 1700000000 read as milliseconds is less than 20 days after the start of Unix time.
    int n = s.resend_mail(id, now_seconds() * 1000);
    if (n == 0) {
        std::fprintf(stderr, "redemption %lld has no failed e-mail\n", id);
        return 1;
    }
    // The server's outbox finds them within its poll time (mail_poll_seconds).
    std::printf("redemption %lld: %d e-mail(s) queued again\n", id, n);
    return 0;
}

int print_ledger(Storage& s, const std::string& user_id) {
    // Does not ask whether the player exists: a ledger without rows prints "0 rows" and returns 0,
    // where rebuild would refuse an unknown id.
    auto ledger = s.ledger(user_id);
    for (const auto& e : ledger) print_entry(e);
    std::printf("%zu rows\n", ledger.size());
    return 0;
}

int ledger_size(Storage& s) {
    LedgerStats st = s.ledger_stats();
    // The oldest and newest times are optional, and a dash stands for one that is not set.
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

int list_sessions(Storage& s, const std::string& user_id) {
    // Read once, so that the whole list is judged against the same moment.
    const std::int64_t now = now_seconds();
    auto sessions = s.sessions(user_id);
    for (const StoredSession& x : sessions) {
        // The order of the tests decides the word: a session that was ended and has since passed
        // its expiry still reads "ended". The expiry second itself counts as expired, so with
        // expires=1000 a session is live up to 999.
        std::string state = x.revoked_at          ? "ended at " + std::to_string(*x.revoked_at)
                            : now >= x.expires_at ? std::string("expired")
                                                  : std::string("live");
        std::printf("session %lld device=%s created=%lld expires=%lld last_used=%lld %s\n",
                    static_cast<long long>(x.id), x.device_id.c_str(),
                    static_cast<long long>(x.created_at), static_cast<long long>(x.expires_at),
                    static_cast<long long>(x.last_used_at), state.c_str());
    }
    std::printf("%zu sessions\n", sessions.size());
    return 0;
}

// Ends session `id` of the player, or every one of them with `all`.
int revoke(Storage& s, const std::string& user_id, long long id, bool all) {
    // True when both or neither are given. With no ID session_id stays -1, so without --all both
    // sides are false; with --all and ID 5 both sides are true. Either way the command stops
    // before it ends anything.
    if (all == (id >= 0)) {
        std::fputs("zestory-server admin revoke: give a session's ID or --all\n", stderr);
        return 2;
    }
    if (all) {
        // Ending all of them succeeds even when the count is 0, while a single ID that is not live
        // returns 1 below.
        std::int64_t n = s.revoke_sessions(user_id, now_seconds());
        std::printf("%lld sessions ended\n", static_cast<long long>(n));
        return 0;
    }
    if (!s.revoke_session(user_id, id, now_seconds())) {
        std::fprintf(stderr, "no live session %lld of %s\n", id, user_id.c_str());
        return 1;
    }
    std::printf("session %lld ended\n", id);
    return 0;
}

// One line from standard input; from a terminal without echo, after `prompt`.
bool read_secret_line(const char* prompt, std::string& out) {
    const bool tty = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (tty) {
        // The prompt goes to stderr, which keeps it out of redirected standard output.
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards keys typed before the echo went off.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    out.clear();
    bool got = false;
    // `c` is an int because EOF must stay distinct from every byte value; a char could confuse it
    // with byte 0xFF.
    for (int c; (c = std::getchar()) != EOF;) {
        // Set for a bare line break too: an empty line returns true with an empty `out`, and only
        // input that ends at once returns false. A last line without a line break is still
        // accepted.
        got = true;
        if (c == '\n') break;
        out += static_cast<char>(c);
    }
    // Input with Windows line ends leaves a carriage return before the line break, which would
    // otherwise become part of the password.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed, so the cursor is moved to a new line here.
        std::fputs("\n", stderr);
    }
    return got;
}

// A new operator of the web console. The password comes from the terminal or standard input,
// never from the command line (every local user sees that in the process list).
int add_operator(Storage& storage, const std::string& name) {
    // The name is judged before the password is asked for, so a refused name costs no typing.
    if (std::string why = console::name_refusal(name); !why.empty()) {
        std::fprintf(stderr, "zestory-server admin: %s\n", why.c_str());
        return 2;
    }
    std::string password, again;
    if (!read_secret_line("password: ", password)) {
        std::fputs("zestory-server admin: no password given on standard input\n", stderr);
        return 2;
    }
    // The repeat guards against a typing slip that cannot be seen without echo. Piped input is
    // read once, so a script supplies a single line.
    if (isatty(STDIN_FILENO) == 1) {
        if (!read_secret_line("the same again: ", again) || again != password) {
            std::fputs("zestory-server admin: the two passwords differ\n", stderr);
            return 2;
        }
    }
    if (password.size() < console::kMinPasswordBytes ||
        password.size() > console::kMaxPasswordBytes) {
        std::fprintf(stderr, "zestory-server admin: a password is %zu to %zu characters\n",
                     console::kMinPasswordBytes, console::kMaxPasswordBytes);
        return 2;
    }
    // Only the hash of the password goes into the account that is stored.
    OperatorAccount account{name, console::hash_password(password), now_seconds(), 0, 0};
    if (!storage.add_operator(account)) {
        std::fprintf(stderr, "zestory-server admin: operator %s exists already\n", name.c_str());
        return 1;
    }
    // Reached only once the account is stored, so a name that exists already gets no audit entry.
    // The new operator's name stands both as the one who acted and as the subject.
    storage.add_audit({0, now_seconds(), name, "operator_added", name,
                       "added by the admin command on the server's host"});
    std::printf("operator %s added\n", name.c_str());
    return 0;
}

// What the admin commands read from the command line: the database and each command's
// arguments.
struct AdminArgs {
    // The parser writes straight into these fields, and several commands share them: `all` serves
    // redemptions, rebuild and revoke, `id` serves mark-paid and resend, and `user_id` also
    // carries the NAME of a new operator.
    std::string database;
    std::string database_file;
    bool all = false;
    long long id = 0;
    std::string user_id;
    long days = 0;
    std::string file;
    int count = 20;
    long long session_id = -1;  // none given
};

// The database URL from --database, --database-file or ZESTORY_DATABASE_URL; empty (and said
// why) when there is none.
std::string admin_database(const AdminArgs& a) {
    // A copy, because `a` is constant and resolve_database_url takes the URL as a value it can
    // fill in.
    std::string database = a.database, error;
    if (!resolve_database_url(database, a.database_file, error)) {
        std::fprintf(stderr, "zestory-server admin: %s\n", error.c_str());
        return {};
    }
    // Resolving can succeed and still find no URL, which needs its own message; the failure above
    // has already printed one and returned.
    if (database.empty())
        std::fprintf(stderr, "zestory-server admin: no database: pass --database URL\n");
    return database;
}

// Opens the database beside a running server and runs one command on it.
int with_storage(const AdminArgs& a, const std::function<int(Storage&)>& command) {
    std::string database = admin_database(a);
    // admin_database has already said why, so nothing more is printed here.
    if (database.empty()) return 2;
    std::string error;
    // Beside a running server: the commands change no player row (the server keeps those in
    // memory), only redemptions, the ledger's archived rows and sessions.
    auto storage = open_storage(database, error, 0, StorageAccess::beside_server);
    if (!storage) {
        std::fprintf(stderr, "zestory-server admin: cannot open the database: %s\n", error.c_str());
        return 1;
    }
    // Anything derived from std::exception that a command throws ends here as one line on stderr
    // and status 1, so the commands need no handlers of their own.
    try {
        return command(*storage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zestory-server admin: failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace

// The parser keeps callbacks that refer to `chosen`, so `chosen` must outlive the parse. The
// returned subcommand belongs to `parent`; the caller must not delete it.
CLI::App* add_admin_commands(CLI::App& parent, AdminCommand& chosen) {
    CLI::App* admin = parent.add_subcommand(
        "admin", "the operators' commands on the server's database, beside a running server");
    // Without a command: one line, as for a command it does not know.
    admin->callback([&chosen] {
        // CLI11 runs a subcommand's callback before its parent's, so a `run` that is already set
        // means a command was named and must not be replaced.
        if (chosen.run) return;
        chosen.run = [] {
            std::fputs(
                "zestory-server admin: a command is required (zestory-server admin --help "
                "lists them)\n",
                stderr);
            return 2;
        };
    });
    // Shared ownership, because the options write into these fields during the parse and the
    // closures read them later, both after this function has returned.
    auto args = std::make_shared<AdminArgs>();
    auto* database = admin
                         ->add_option("--database", args->database,
                                      "sqlite:PATH or postgresql://... (default "
                                      "ZESTORY_DATABASE_URL)")
                         ->type_name("URL");
    // Giving both --database and --database-file is a parse error, so neither has to win over the
    // other.
    admin
        ->add_option("--database-file", args->database_file,
                     "FILE whose first line is the database URL")
        ->type_name("FILE")
        ->excludes(database);

    // One command: its name, what it does (the help line) and its action on the storage; its
    // arguments are added to what this returns, into `args`.
    auto command = [&](const char* name, const char* help,
                       std::function<int(Storage&, const AdminArgs&)> action) {
        CLI::App* c = admin->add_subcommand(name, help);
        c->fallthrough();  // --database may come after the command too
        // The callback only records the work, with its own copies of `args` and `action`. The
        // reference captures in the closure passed to with_storage are used while that call is
        // still running.
        c->callback([&chosen, args, action] {
            chosen.run = [args, action] {
                return with_storage(*args, [&](Storage& s) { return action(s, *args); });
            };
        });
        return c;
    };

    command("redemptions",
            "open redemptions (all with --all), each with its e-mails (sent, queued or failed, "
            "every failed attempt and why) and its ledger trail",
            [](Storage& s, const AdminArgs& a) { return list_redemptions(s, a.all); })
        ->add_flag("--all", args->all, "every redemption, the paid ones too");
    command("mark-paid", "marks redemption ID paid",
            [](Storage& s, const AdminArgs& a) { return mark_paid(s, a.id); })
        ->add_option("ID", args->id, "the redemption's id")
        ->required();
    command("resend",
            "queues the failed e-mails of redemption ID again (sent ones are never sent again)",
            [](Storage& s, const AdminArgs& a) { return resend(s, a.id); })
        ->add_option("ID", args->id, "the redemption's id")
        ->required();
    command("ledger", "the player's ledger, oldest first",
            [](Storage& s, const AdminArgs& a) { return print_ledger(s, a.user_id); })
        ->add_option("USER_ID", args->user_id, "the player")
        ->required();
    CLI::App* rebuild_command = command(
        "rebuild",
        "the balance rebuilt from the ledger beside the stored one (exit status 1 when they "
        "differ or the chain is broken)",
        [](Storage& s, const AdminArgs& a) {
            // With both a USER_ID and --all, --all wins and the id is ignored.
            return a.all ? rebuild_all(s) : rebuild(s, a.user_id);
        });
    rebuild_command->add_option("USER_ID", args->user_id, "the player");
    rebuild_command->add_flag("--all", args->all,
                              "every player: those whose balance differs, and how many");
    command("ledger-size", "rows, players, oldest and newest row, open redemptions",
            [](Storage& s, const AdminArgs&) { return ledger_size(s); });
    CLI::App* archive_cmd = command(
        "archive-ledger",
        "appends ledger rows older than DAYS days to FILE (JSON lines) and deletes them; each "
        "player's newest row and the rows of open redemptions stay",
        [](Storage& s, const AdminArgs& a) { return archive(s, a.days, a.file); });
    // The lower bound of 1 keeps the limit in the past: 0 or a negative number would put it at the
    // present moment or later and take in the newest rows.
    archive_cmd->add_option("DAYS", args->days, "a whole number of days from 1")
        ->required()
        ->check(CLI::Range(1L, 1000000L));
    archive_cmd->add_option("FILE", args->file, "the archive file, appended to")->required();
    command("draws",
            "the seed chains' anchors in force, then the newest COUNT stored draws: commitment, "
            "when the seed was fixed, draw time (a chain draw's seed is revealed from then), "
            "numbers",
            [](Storage& s, const AdminArgs& a) { return list_draws(s, a.count); })
        ->add_option("COUNT", args->count, "how many draws (default 20)")
        ->check(CLI::Range(1, 100000));
    command("sessions",
            "the player's sessions: id, device, created, expires, last use, state (live, ended "
            "or expired)",
            [](Storage& s, const AdminArgs& a) { return list_sessions(s, a.user_id); })
        ->add_option("USER_ID", args->user_id, "the player")
        ->required();
    CLI::App* revoke_cmd = command(
        "revoke", "ends one of the player's sessions (ID), or all of them (--all)",
        [](Storage& s, const AdminArgs& a) { return revoke(s, a.user_id, a.session_id, a.all); });
    revoke_cmd->add_option("USER_ID", args->user_id, "the player")->required();
    // Refusing negative numbers keeps -1 free to mean that no ID was given, which revoke relies
    // on.
    revoke_cmd->add_option("ID", args->session_id, "the session's id (admin sessions lists them)")
        ->check(CLI::NonNegativeNumber);
    revoke_cmd->add_flag("--all", args->all, "every session of the player");
    CLI::App* operator_cmd = admin->add_subcommand("operator", "the web console's operators");
    // Falling through is needed on both levels: an option after "add" passes up to "operator" and
    // from there to "admin", where --database is defined.
    operator_cmd->fallthrough();
    // A bare "admin operator" is refused by the parser itself.
    operator_cmd->require_subcommand(1);
    CLI::App* add_operator_cmd = operator_cmd->add_subcommand(
        "add",
        "adds operator NAME; the password is read from the terminal (asked twice) or from the "
        "first line of standard input, never from the command line");
    add_operator_cmd->fallthrough();
    add_operator_cmd->add_option("NAME", args->user_id, "the operator's name")->required();
    // Repeats by hand what `command` does, since that helper adds commands directly under "admin"
    // and this one sits a level lower.
    add_operator_cmd->callback([&chosen, args] {
        chosen.run = [args] {
            return with_storage(*args, [&](Storage& s) { return add_operator(s, args->user_id); });
        };
    });
    // `admin help`, as older scripts call it: the same as `admin --help`.
    admin->add_subcommand("help", "this list of commands")->callback([admin, &chosen] {
        // The text is made during the parse and copied into the closure, which then needs neither
        // the parser nor a database. Asked-for help goes to stdout with status 0, unlike the
        // missing-command line on stderr with status 2.
        std::string text = admin->get_formatter()->make_help(admin, "zestory-server admin",
                                                             CLI::AppFormatMode::Normal);
        chosen.run = [text] {
            std::fputs(text.c_str(), stdout);
            return 0;
        };
    });
    return admin;
}

}  // namespace zestory::server
