// The game's entry point: reads the settings, then runs one mode.
//
//   zestory [--server URL] [--settings FILE] [--trace FILE]   a window on the "Login" scene
//   zestory --headless [--bot scratch --ticket P --plays N --seed S] [--settings FILE]
//   zestory --headless --bot wheel [--spins N] [--seed S] [--server URL [--player ID]]
//                                  the calendar's wheel, offline or on a server's wallet
//   zestory --headless --bot tutorial --server URL [--player ID]   the tutorial ticket
//   zestory --headless --bot lottery --draws N --server URL [--player ID]
//   zestory --headless --bot social [--plays N] [--server URL [--player ID]]   page tickets
//   zestory --print-gift-cards   the gift cards as the server's "gift_cards" setting
//
//   zestory --help | --version
//
// --log FILE sends the debug log to FILE (appended) instead of stderr.
// --trace FILE appends a JSON line whenever what the window shows changes (the scene,
// the screens up, names and balances on show, where the main buttons are), so a test
// driving the window from outside knows what it sees and where to press.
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

#include "accounts/browser_sign_in.h"
#include "bots/bot.h"
#include "bots/bot_server.h"
#include "bots/command_line.h"
#include "bots/lottery_bot.h"
#include "bots/social_bot.h"
#include "bots/tutorial_bot.h"
#include "bots/wheel_bot.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/app/app.h"
#include "platform/net/reachability.h"
#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/storage/app_info.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "scenes/redeem_screens.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "shell/screen_trace.h"

namespace {

int RunHeadless(const zestory::BotOptions& opt) {
    zs::World world;
    int rc = opt.mode == "wheel"      ? zestory::RunWheelBot(world, opt, std::cout)
             : opt.mode == "tutorial" ? zestory::RunTutorialBot(world, opt, std::cout)
             : opt.mode == "lottery"  ? zestory::RunLotteryBot(world, opt, std::cout)
             : opt.mode == "social"   ? zestory::RunSocialBot(world, opt, std::cout)
                                      : zestory::RunScratchBot(world, opt, std::cout);
    zs::Prefs::Global().Shutdown();
    return rc;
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

// The window on the "Login" scene: version check, sign-in, the main menu and on.
int RunWindow(const zestory::BotOptions& opt, const std::string& tracePath) {
    if (!opt.server.empty()) zs::Settings::Global().Set("serverUrl", opt.server);
    // The house adverts of the window unless the settings name the deployment's game id
    // (read when the advert wrapper starts).
    if (!zs::Settings::Global().Has("adsGameId")) zs::Settings::Global().Set("adsGameId", "house");
    // A second game on this profile reads it but never writes it: said where the player
    // sees it (the log may go to a file).
    if (const std::string& other = zs::Prefs::Global().OtherOwner(); !other.empty())
        std::cerr << "zestory: " << other << "; this one will not save its preferences\n";
    zs::World world;
    zestory::EnsurePersistentObjects(world);
    zestory::RegisterGameScenes(world);
    // The server's reachability is watched in the background while the window is open.
    zs::Reachability::Global().Start(zs::Settings::Global().GetString("serverUrl"));
    world.LoadSceneNow(zestory::SceneNames::Login);
    zs::WindowOptions window;
    window.title = "Zestory " + zs::AppInfo::Version();
    std::optional<zestory::ScreenTrace> trace;
    if (!tracePath.empty()) {
        trace.emplace(tracePath);
        window.afterFrame = [&](zs::World& w) { trace->AfterFrame(w); };
    }
    int rc = zs::RunWindowed(world, window);
    zs::Reachability::Global().Stop();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    zestory::CommandLine cl;
    if (int status = zestory::ParseCommandLine({argv + 1, argv + argc}, cl, std::cout, std::cerr);
        status >= 0)
        return status;
    if (cl.printGiftCards) {
        // The game's gift cards as the server's "gift_cards" setting (scripts/play).
        std::cout << zestory::GiftCardsSettingJson() << "\n";
        return 0;
    }
    if (!cl.logPath.empty() && !zs::Log::ToFile(cl.logPath)) {
        std::cerr << "zestory: cannot write the log file " << cl.logPath << "\n";
        return 2;
    }
    const std::string& settingsPath = cl.settingsPath;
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
        std::cerr << "zestory: cannot read the settings file " << settingsPath << " (" << why
                  << ")\n";
        return 2;
    }

    // A provider named in the settings signs in through the browser; otherwise the
    // desktop's stand-in kits ask who you are.
    for (const std::string& provider : zestory::InstallBrowserSignIn())
        zs::Log::Info("Signing in with " + provider + " through the browser");

    if (!cl.headless) {
        std::string why;
        if (zs::HasDisplay(&why, true)) return RunWindow(cl.bot, cl.tracePath);
        std::cout << "zestory: " << why << "; playing a headless bot session instead\n";
    }
    return RunHeadless(cl.bot);
}
