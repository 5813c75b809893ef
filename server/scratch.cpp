/*
 * Decides scratch plays without storing anything: a draw picks a row, decide_play turns that row
 * and a wallet view into the new balances or a refusal, and play_reply writes the answer. The
 * caller passes the row in, so decide_play gives the same result for the same arguments.
 * unexplained_play_move later works the same sums out again from a ledger row and reports the
 * first mismatch. The charging and crediting rules therefore stand in two functions that must
 * change together.
 */
#include "server/scratch.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "protocol/actions.h"
#include "protocol/ticket_catalogue.h"
#include "protocol/wallet.h"
#include "server/values.h"

namespace zestory::server {

// sodium_init runs once, on the first draw, and its outcome is kept: after a failure each later
// draw throws too. randombytes_uniform(n) gives 0 to n - 1, hence the 1 added.
std::int32_t scratch_draw() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("the random source is not available");
    // randombytes_uniform has no modulo bias.
    return 1 + static_cast<std::int32_t>(
                   randombytes_uniform(static_cast<std::uint32_t>(protocol::kMaxOddsNumber)));
}

std::int32_t draw_scratch_row(int position) {
    return protocol::payout_index_for_draw(protocol::payout_table(position), scratch_draw());
}

bool valid_play_key(std::string_view key) {
    if (key.empty() || key.size() > protocol::kMaxPlayKey) return false;
    // Spelled out as ASCII ranges, so the answer does not depend on the locale and bytes above 127
    // are refused.
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

namespace {

// Whether the list ("NAME;" entries) holds `name` as a whole entry.
bool listed(const std::string& list, std::string_view name) {
    // The separators on both sides force a whole match: in "GOLD;RUBY;", searched as
    // ";GOLD;RUBY;", "RUBY" is found but "RUB" is not.
    std::string entry = ";" + std::string(name) + ";";
    return (";" + list).find(entry) != std::string::npos;
}

}  // namespace

// Each refusal returns before anything is written to `d.play`. Otherwise the order is unlock
// price, then prize, then cap: 500 coins, a price of 300 and a prize of 1000 coins leave 1200, and
// 3 tickets become 2.
PlayDecision decide_play(const PlayView& view, int position, std::int32_t row,
                         int max_special_tickets) {
    PlayDecision d;
    const std::vector<protocol::Payout>& table = protocol::payout_table(position);
    if (table.empty()) {
        d.refusal = "no such ticket";
        return d;
    }
    const Balances before = view.balances.value_or(Balances{});
    const std::int32_t tickets = view.tickets.value_or(0);
    if (tickets < 1) {
        d.refusal = "no ticket left to play";
        return d;
    }
    // Held in 64 bits so that adding a prize cannot overflow before the cap is applied.
    std::int64_t coins = before.coins;
    ScratchPlay& p = d.play;
    if (const protocol::PremiumTicket* premium = protocol::premium_ticket(position);
        premium && !listed(view.special_tickets, premium->name)) {
        // Compared with the coins held before the play, so a prize cannot pay for its own unlock.
        if (coins < premium->price) {
            d.refusal = "not enough coins to unlock this ticket";
            return d;
        }
        // Each name ends with ';', so counting them counts the names. At the limit a new unlock is
        // refused, while tickets already listed stay playable.
        auto names = std::count(view.special_tickets.begin(), view.special_tickets.end(), ';');
        if (names >= max_special_tickets) {
            d.refusal = "the list of special tickets is full";
            return d;
        }
        coins -= premium->price;
        p.unlocked = premium->name;
        p.unlock_price = premium->price;
    }
    p.ticket = position;
    // A row outside the table is recorded as -1: no prize, but the ticket is still charged.
    p.row = row >= 0 && static_cast<std::size_t>(row) < table.size() ? row : -1;
    double dollars = before.dollars;
    if (p.row >= 0) {
        p.prize = table[static_cast<std::size_t>(p.row)].amount;
        // Only the table's last row can pay dollars: with 5 rows that is row 4, and just for
        // tickets whose top prize is in dollars.
        p.dollars = static_cast<std::size_t>(p.row) + 1 == table.size() &&
                    protocol::top_prize_in_dollars(position);
        if (p.dollars) {
            // What exceeds the cap is dropped from the balance, while `p.prize` keeps the row's
            // full amount.
            dollars = std::min(dollars + p.prize, protocol::kMaxDollars);
        } else {
            coins = std::min<std::int64_t>(coins + p.prize, protocol::kMaxCoins);
        }
    }
    p.balances = Balances{static_cast<std::int32_t>(coins), dollars};
    p.tickets = tickets - 1;
    return d;
}

std::optional<std::int64_t> play_id_of(std::string_view cause) {
    return cause_id(cause, "scratch play ");
}

// Starts from the ledger row's old balances and replays the charge and the prize. It reads today's
// payout and premium tables, so changing an amount or price there makes plays recorded earlier
// look unexplained.
std::string unexplained_play_move(const LedgerEntry& e, const ScratchPlay& play) {
    const Balances before = e.old_balances.value_or(Balances{});
    const std::int32_t tickets = e.old_tickets.value_or(0);
    const auto& table = protocol::payout_table(play.ticket);
    // Must precede the table lookup below; -1 passes, as the recorded form of no prize.
    if (play.row < -1 || play.row >= static_cast<int>(table.size())) return "no such row";
    const std::int32_t prize = play.row < 0 ? 0 : table[static_cast<std::size_t>(play.row)].amount;
    const bool dollars = play.row >= 0 && static_cast<std::size_t>(play.row) + 1 == table.size() &&
                         protocol::top_prize_in_dollars(play.ticket);
    if (play.prize != prize || play.dollars != dollars) return "the prize is not the row's";
    const protocol::PremiumTicket* premium = protocol::premium_ticket(play.ticket);
    if (!play.unlocked.empty() &&
        (!premium || play.unlocked != premium->name || play.unlock_price != premium->price)) {
        return "the unlock is not the ticket's";
    }
    std::int64_t coins = std::int64_t{before.coins} - play.unlock_price;
    if (tickets < 1 || coins < 0) return "the wallet did not hold the play's price";
    double cash = before.dollars;
    // The same sum and cap as in decide_play, so the dollars are rounded the same way before they
    // are compared.
    if (dollars) {
        cash = std::min(cash + prize, protocol::kMaxDollars);
    } else {
        coins = std::min<std::int64_t>(coins + prize, protocol::kMaxCoins);
    }
    const Balances after{static_cast<std::int32_t>(coins), cash};
    if (e.new_balances != after || e.new_tickets != std::optional<std::int32_t>(tickets - 1)) {
        return "the row's balances are not the charge and the prize";
    }
    // The ledger row and the stored play are separate records, so each is checked against the
    // recomputed result.
    if (play.balances != after || play.tickets != tickets - 1) {
        return "the play's answer is not the row's balances";
    }
    return {};
}

// The fields have no labels, so their order is the format: id, ticket, row, prize, currency, then
// coins, dollars and tickets as they stand after the play.
std::string play_reply(const ScratchPlay& p) {
    const std::string sep(protocol::kRecordSeparator);
    return std::to_string(p.id) + sep + std::to_string(p.ticket) + sep + std::to_string(p.row) +
           sep + std::to_string(p.prize) + sep +
           std::string(p.dollars ? protocol::kPrizeDollars : protocol::kPrizeCoins) + sep +
           std::to_string(p.balances.coins) + sep + format_decimal(p.balances.dollars) + sep +
           std::to_string(p.tickets);
}

}  // namespace zestory::server
