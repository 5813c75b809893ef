// Scratch tickets played on the server: the row drawn with the server's own random source, the
// play's charge and prize, and its reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/storage/storage.h"

namespace zestory::server {

// A uniform draw from 1 to protocol::kMaxOddsNumber from the operating system's random source.
std::int32_t scratch_draw();
// The row of ticket `position`'s table that a fresh draw picks (-1: no prize).
std::int32_t draw_scratch_row(int position);

// Whether `key` is a play key the server takes (protocol::kMaxPlayKey).
bool valid_play_key(std::string_view key);

// One play of ticket `position` (1 to 12) whose drawn row is `row`, on the wallet `view`: one
// ticket is charged, a premium ticket not unlocked yet also charges its price in coins (and is
// unlocked, unless the list already holds `max_special_tickets` names), and the row's prize is
// credited, up to the wallet's bounds. Refused, with a reason, when a ticket or the coins are
// missing.
PlayDecision decide_play(const PlayView& view, int position, std::int32_t row,
                         int max_special_tickets);

// The play a ledger row's cause names (play_cause), if it names one.
std::optional<std::int64_t> play_id_of(std::string_view cause);
// Why the ledger row `e` is not the move its play explains (the ticket and unlock charged, the
// prize credited, the balances the play answered with); empty when it is.
std::string unexplained_play_move(const LedgerEntry& e, const ScratchPlay& play);

// The reply to a play (protocol/actions.h, kPrizeCoins).
std::string play_reply(const ScratchPlay& play);

}  // namespace zestory::server
