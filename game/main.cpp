// The game's entry point: reads the settings, then runs one mode.
//
//   zestory --headless [--bot scratch --ticket P --plays N --seed S] [--settings FILE]
//
// With --headless alone a short demo bot session runs (5 plays on ticket 1).
#include <iostream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/settings.h"
#include "platform/world.h"
#include "shell/bot.h"

namespace {

int Usage(const std::string& error) {
    std::cerr << "zestory: " << error << "\n"
              << "usage: zestory --headless [--bot scratch] [--ticket 1-12] [--plays N]\n"
              << "               [--seed S] [--prefs FILE] [--settings FILE]\n"
              << "               [--server URL [--player ID]]  (API key: settings or ZESTORY_API_KEY)\n";
    return 2;
}

int RunHeadless(const zestory::BotOptions& opt) {
    zs::World world;
    int rc = zestory::RunScratchBot(world, opt, std::cout);
    zs::Prefs::Global().Shutdown();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc), rest;
    std::string error;
    auto bot = zestory::ParseBotArgs(args, rest, error);
    if (!bot) return Usage(error);

    bool headless = false;
    std::string settingsPath;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--headless") {
            headless = true;
        } else if (rest[i] == "--settings" && i + 1 < rest.size()) {
            settingsPath = rest[++i];
        } else {
            return Usage("unknown argument: " + rest[i]);
        }
    }
    if (!settingsPath.empty() && !zs::Settings::Global().Load(settingsPath))
        return Usage("cannot read the settings file " + settingsPath);

    if (!headless) return Usage("only --headless is available in this build");
    return RunHeadless(*bot);
}
