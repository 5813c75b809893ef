#pragma once
// The tutorial bot: signs a new player in at a server through the "Login" scene, plays
// the tutorial ticket that greets them through the real input path (zig-zag strokes
// over its silver), and prints one JSON line with its boxes, its win, whether the
// calendar opened, and the server's wallet and tutorial flag.
#include <array>
#include <iosfwd>
#include <string>

#include "bots/bot.h"
#include "platform/object/world.h"

namespace zestory {

// What a played tutorial ticket showed.
struct TutorialPlay {
    int row = -1;                      // the row of the three "$0.5"
    std::array<std::string, 9> boxes;  // the nine amounts, row by row
    std::string result;                // the result text
    float win = 0;                     // dollars the ticket added
    bool calendar = false;             // the calendar opened when it closed
};

// Plays the tutorial ticket shown in `world` (a new player's first menu): strokes with
// the pointer until it pays, then the two seconds until it closes. False, with
// `error`, when no tutorial is up or it does not finish.
bool PlayTutorialTicket(zs::World& world, TutorialPlay& play, std::string& error);

// zestory --headless --bot tutorial --server URL [--player ID]: one line,
//   {"tutorial":"played","row":1,"boxes":[...],"result":"0.5 Dollar","win":0.5,
//    "currency":"dollars","calendar":true,"server_tutorial":true,
//    "server":{"coins":C,"dollars":D,"tickets":T},"client":{...},"match":true}
// or {"tutorial":"already played",...} for a player who has played it (no ticket then).
// Returns 0 when the line was written and the wallets agree, 1 otherwise, 2 without --server.
int RunTutorialBot(zs::World& world, const BotOptions& opt, std::ostream& out);

}  // namespace zestory
