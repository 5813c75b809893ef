// The game's entry point: reads the settings, then runs one mode.
//
//   zestory [--server URL [--player ID]] [--settings FILE]   a window on the Scratch scene
//   zestory --headless [--bot scratch --ticket P --plays N --seed S] [--settings FILE]
//
// --log FILE sends the debug log to FILE (appended) instead of stderr.
//
// With --headless alone a short demo bot session runs (5 plays on ticket 1); so does
// the windowed command when there is no display, after saying so.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "bots/bot_server.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/settings.h"
#include "platform/world.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace {

int Usage(const std::string& error) {
    std::cerr
        << "zestory: " << error << "\n"
        << "usage: zestory [--server URL [--player ID]] [--settings FILE]   (a window)\n"
        << "       zestory --headless [--bot scratch] [--ticket 1-12] [--plays N]\n"
        << "               [--seed S] [--prefs FILE] [--settings FILE]\n"
        << "               [--server URL [--player ID]]  (API key: settings or ZESTORY_API_KEY)\n"
        << "       --log FILE  the debug log goes to FILE instead of stderr\n";
    return 2;
}

int RunHeadless(const zestory::BotOptions& opt) {
    zs::World world;
    int rc = zestory::RunScratchBot(world, opt, std::cout);
    zs::Prefs::Global().Shutdown();
    return rc;
}

// The player of this machine's window when no --player is given: one per user, so
// a local server keeps their wallet from one session to the next.
std::string LocalPlayerId() {
    std::string id = "local-";
    const char* user = std::getenv("USER");
    for (const char* c = user ? user : ""; *c && id.size() < 40; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            id += char(std::tolower(static_cast<unsigned char>(*c)));
    return id.size() > 6 ? id : id + "player";
}

// Reads the user's own settings file when there is one: "" when it was read or is
// absent, else what went wrong.
std::string LoadOwnSettings(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? ec.message() : "";
    std::string why;
    zs::Settings::Global().Load(path, &why);
    return why;
}

// The window on the "Scratch" scene, signed in at the server when one is given.
int RunWindow(const zestory::BotOptions& opt) {
    zs::World world;
    zestory::EnsurePersistentObjects(world);
    zestory::RegisterGameScenes(world);
    std::optional<zestory::BotServerSession> session;
    if (!opt.server.empty()) {
        session.emplace(world, opt.server, opt.player.empty() ? LocalPlayerId() : opt.player);
        if (std::string why; !session->SignIn(why)) {
            std::cerr << "zestory: cannot sign in at " << opt.server << ": " << why << "\n";
            return 1;
        }
    } else {
        // No server to keep a wallet: practice tickets that live as long as the window.
        zestory::GameManager::instance->tickets = 20;
        std::cout << "zestory: no --server given: playing offline with 20 practice tickets\n";
    }
    world.LoadSceneNow(zestory::SceneNames::Scratch);
    return zs::RunWindowed(world);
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
        } else if (rest[i] == "--log" && i + 1 < rest.size()) {
            if (!zs::Log::ToFile(rest[++i])) return Usage("cannot write the log file " + rest[i]);
        } else {
            return Usage("unknown argument: " + rest[i]);
        }
    }
    // Without --settings the user's own file is read when there is one. It is optional:
    // one that cannot be read (a folder that cannot be searched, a damaged file) is
    // named in one line and the game goes on without it. A file asked for by
    // --settings must be read.
    if (settingsPath.empty()) {
        std::string own = zs::UserConfigDir() + "/settings.json";
        if (std::string why = LoadOwnSettings(own); !why.empty())
            std::cerr << "zestory: cannot read " << own << " (" << why
                      << "); going on without it\n";
    } else if (std::string why; !zs::Settings::Global().Load(settingsPath, &why)) {
        return Usage("cannot read the settings file " + settingsPath + " (" + why + ")");
    }

    if (!headless) {
        std::string why;
        if (zs::HasDisplay(&why)) return RunWindow(*bot);
        std::cout << "zestory: " << why << "; playing a headless bot session instead\n";
    }
    return RunHeadless(*bot);
}
