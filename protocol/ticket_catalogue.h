// The paid scratch tickets as both sides know them: the twelve payout tables, the weighted draw
// that picks a row, which top prizes are paid in dollars, and the premium tickets' prices. The
// game lays out a ticket for the row drawn here; the server draws it with its own random source.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zestory::protocol {

// One row of a payout table: a one-in-`odds` chance of `amount`.
struct Payout {
    std::int32_t odds = 0;
    std::int32_t amount = 0;
    bool operator==(const Payout&) const = default;
};

// A draw is a whole number from 1 to kMaxOddsNumber.
inline constexpr std::int32_t kMaxOddsNumber = 2000000;
inline constexpr int kTicketPositions = 12;

// The twelve tables, position N (1 to 12) at index N - 1; each in rising odds, rarest row last.
const std::vector<std::vector<Payout>>& payout_tables();
// One position's table; empty outside 1 to 12.
const std::vector<Payout>& payout_table(int position);

// A row's threshold: (1 / odds) * kMaxOddsNumber in single precision, truncated; below 1 (never
// drawn) for odds that are not positive.
std::int32_t payout_threshold(std::int32_t odds);
// The row a draw `a` (1 to kMaxOddsNumber) picks: the last row whose threshold is at least `a`,
// or -1 for no prize.
std::int32_t payout_index_for_draw(const std::vector<Payout>& rows, std::int32_t a);

// Whether the top row of a position is paid in dollars (the rest of a table is always coins).
bool top_prize_in_dollars(int position);

// A premium ticket: unlocked once for the account, for `price` coins, under `name` in the list of
// special tickets.
struct PremiumTicket {
    int index;  // its position
    const char* name;
    std::int32_t price;
};
inline constexpr std::array<PremiumTicket, 4> kPremiumTickets{{{3, "Ticket_3", 25000},
                                                               {6, "Ticket_6", 50000},
                                                               {9, "Ticket_9", 75000},
                                                               {12, "Ticket_12", 100000}}};
// The premium ticket at `position`, or null for an ordinary one.
const PremiumTicket* premium_ticket(int position);

}  // namespace zestory::protocol
