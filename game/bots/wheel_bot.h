#pragma once
// The wheel bot: spins the daily calendar's fortune wheel through its real buttons,
// one wheel day after another, and prints one JSON line per spin.
#include <iosfwd>

#include "bots/bot.h"
#include "platform/object/world.h"

namespace zestory {

// Builds the calendar in `world` and spins `opt.spins` times. Each line:
//   {"spin":i,"sector":k,"reward":"0.1$","chance":0.10101...,"coins":C,"dollars":D}
// With `opt.server`: signs a player in there (a new one plays the tutorial first), spins
// the menu's own calendar, and after each spin adds the server's wallet line
//   {"server":{...},"client":{...},"match":true}
// Returns 0 when every spin paid, 1 when a screen did not answer in time.
int RunWheelBot(zs::World& world, const BotOptions& opt, std::ostream& out);

}  // namespace zestory
