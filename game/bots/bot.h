#pragma once
// The headless bot: plays scratch tickets through the real screens, pressing
// buttons and scratching with pointer strokes queued into zs::Input, and prints
// one JSON line per finished play.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/object/world.h"

namespace zestory {

struct BotOptions {
    std::string mode = "scratch";  // "scratch", "wheel", "lottery", "social", "tutorial"
    int ticket = 1;                // catalogue position 1..12
    int plays = 5;
    int spins = 100;                 // wheel mode: spins of the calendar's fortune wheel
    int draws = 3;                   // lottery: draws to play
    int drawPatienceSeconds = 600;   // lottery: wall-clock wait for one draw
    double drawRoomSeconds = 3;      // lottery: time before the draw the bot wants for its lines
    std::optional<uint64_t> seed;    // seeds zs::Random; none: the device's entropy
    std::string prefsPath;           // none: a throwaway preference file for this run
    int maxFramesPerStep = 60 * 30;  // gives up waiting for a screen after this many frames
    // Server mode (bot_server.h): sign in at this backend endpoint first and check the
    // server's wallet after every play. The API key comes from the settings or the
    // environment, never from a flag.
    std::string server;
    std::string player;  // the bot player's user id; none: a fresh one
};

// Plays `opt.plays` single-line tickets on position `opt.ticket` in `world` (which the
// bot sets up with the "Scratch" scene). One JSON line per play goes to `out`:
//   {"ticket":P,"row":R,"boxes":[[symbol,amount],...],"result":"...",
//    "coins":C,"dollars":D,"tickets":T}
// Returns 0 when every play finished, 1 when a screen did not answer in time.
int RunScratchBot(zs::World& world, const BotOptions& opt, std::ostream& out);

}  // namespace zestory
