#pragma once
// The lottery bot: plays draws of a backend server through the real screens, with
// taps queued into zs::Input, and prints one JSON line per draw.
#include <iosfwd>

#include "bots/bot.h"
#include "platform/object/world.h"

namespace zestory {

// Signs in at `opt.server` and plays `opt.draws` draws in `world`: picks line 1 by taps
// on the grids or by quick pick, adds a second and a third line through the extra-line
// button and a watched advert on some draws, waits for the server's draw in real time,
// plays the draw scene in virtual time and plays again. Per draw, one line to `out`:
//   {"draw":K,"draw_id":ID|null,"lines":[[...6],...],"winning":[...6],
//    "results":[{"matches":M,"lucky":B,"prize":P,"currency":"coins"|"dollars"|"jackpot"|null,
//                "table":B},...],
//    "before":{"coins":C,"dollars":D},"balances":{"coins":C,"dollars":D},"credited":B,
//    "server":{"coins":C,"dollars":D},"wallet_match":B,"proof":"checked"|"failed"|"unavailable"}
// "draw_id" is the server's draw (for scripts/verify-draw); "before" the server's wallet just
// before the draw; "credited" says the game's balances after it are that plus the prizes;
// "table" says the prize is the prize table's for the line's matches; "proof" says whether
// the draw's published seed matches the commitment seen before it and gives its numbers
// ("unavailable" when the server offers none); a failed proof fails the run. Returns 0 when every
// draw finished with its prizes as the table says, credited, and the wallets equal, else 1.
int RunLotteryBot(zs::World& world, const BotOptions& opt, std::ostream& out);

}  // namespace zestory
