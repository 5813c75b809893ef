#pragma once
// The social-ticket bot: on the main menu it presses the Facebook and then the
// Instagram page button, leaves the game and comes back through the window's focus
// events (what the desktop sends when a page takes the screen and the player returns),
// scratches the ticket that was unlocked and prints one JSON line per ticket:
//   {"ticket":"Ticket_FB","opened":[links],"result":"1 Dollar","prize":1,"payout":1,
//    "dollars":D,"server":{...},"special_tickets":"Ticket_FB;","match":true}
// A ticket whose button the account no longer shows reads "result":"already played".
// A new player first plays the tutorial ticket that stands over the menu (its own line).
//
// With --server URL [--player ID] it signs in through the "Login" scene first and checks
// the server's wallet and special-ticket list after each ticket; once per account, so a
// second run with the same --player finds both played. Without a server it plays
// `--plays N` rounds offline, each on a fresh account (for the pay-out figures).
#include <iosfwd>

#include "bots/bot.h"
#include "platform/object/world.h"

namespace zestory {

// Returns 0 when every ticket finished (or was already played), 1 otherwise.
int RunSocialBot(zs::World& world, const BotOptions& opt, std::ostream& out);

}  // namespace zestory
