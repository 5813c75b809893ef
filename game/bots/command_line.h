#pragma once
// The game's command line: the window's flags, the bots' flags and the few that print and
// leave (--help, --version, --print-gift-cards), read with CLI11.
#include <iosfwd>
#include <string>
#include <vector>

#include "bots/bot.h"

namespace zestory {

struct CommandLine {
    BotOptions bot;
    bool headless = false;
    bool printGiftCards = false;
    std::string settingsPath;  // none: the user's own settings file, when there is one
    std::string tracePath;
    std::string logPath;
};

// Reads `args` (without the program's name) into `cl`. Returns -1 to go on, else the exit
// status: 0 after --help or --version (printed to `out`), 2 after one line to `err` on what is
// wrong (an unknown flag, a flag without its value, a value out of range).
int ParseCommandLine(const std::vector<std::string>& args, CommandLine& cl, std::ostream& out,
                     std::ostream& err);

}  // namespace zestory
