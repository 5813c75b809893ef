#pragma once
// The lottery bot: plays draws of a backend server through the real screens, with
// taps queued into zs::Input, and prints one JSON line per draw.
#include <iosfwd>

#include "bots/bot.h"
#include "platform/world.h"

namespace zestory {

// Signs in at `opt.server` and plays `opt.draws` draws in `world`: picks line 1 by taps
// on the grids or by quick pick, adds a second and a third line through the extra-line
// button and a watched advert on some draws, waits for the server's draw in real time,
// plays the draw scene in virtual time and plays again. Per draw, one line to `out`:
//   {"draw":K,"lines":[[...6],...],"winning":[...6],
//    "results":[{"matches":M,"lucky":B,"prize":P,"currency":"coins"|"dollars"|"jackpot"|null,
//                "table":B},...],
//    "balances":{"coins":C,"dollars":D},"server":{"coins":C,"dollars":D},"wallet_match":B,
//    "proof":"checked"|"failed"|"unavailable"}
// "table" says the prize is the prize table's for the line's matches; "proof" says whether
// the draw's published seed matches the commitment seen before it and gives its numbers
// ("unavailable" when the server offers none); a failed proof fails the run. Returns 0 when every
// draw finished with its prizes as the table says and the wallets equal, else 1.
int RunLotteryBot(zs::World& world, const BotOptions& opt, std::ostream& out);

}  // namespace zestory
