/*
 * Declares each flag with CLI11, tied to the caller's CommandLine, then parses the arguments and
 * turns the outcome into an exit status or -1. A flag that is not given leaves its field as the
 * caller had it. The repeat policy has to be set before the options it governs are added.
 */
#include "bots/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>

#include "platform/storage/app_info.h"

namespace zestory {

int ParseCommandLine(const std::vector<std::string>& args, CommandLine& cl, std::ostream& out,
                     std::ostream& err) {
    CLI::App app{
        "Zestory, a lottery and scratch-card game. Without --headless it opens a window on the "
        "sign-in screen (with no display: a short headless bot session); the API key comes "
        "from the settings file or ZESTORY_API_KEY.",
        "zestory"};
    app.set_version_flag("--version", "zestory " + zs::AppInfo::Version());
    // A flag given twice takes its last value, as scripts that add to a command line expect.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    BotOptions& bot = cl.bot;

    // The window's and everyone's flags.
    app.add_option("--server", bot.server, "the backend endpoint (default: the settings')")
        ->type_name("URL");
    app.add_option("--settings", cl.settingsPath,
                   "the settings file (default: settings.json in the user's config folder, "
                   "when there is one)")
        ->type_name("FILE");
    app.add_option("--log", cl.logPath, "the debug log goes to FILE (appended), not to stderr")
        ->type_name("FILE");
    app.add_option("--trace", cl.tracePath,
                   "a JSON line to FILE whenever what the window shows changes")
        ->type_name("FILE");
    app.add_flag("--print-gift-cards", cl.printGiftCards,
                 "print the gift cards as the server's \"gift_cards\" setting and exit");

    // The headless bots' flags.
    app.add_flag("--headless", cl.headless, "no window: a bot plays through the screens");
    // The default that --help shows is read from the field at this point, before parsing, so it
    // follows what `cl` holds on entry.
    app.add_option("--bot", bot.mode, "the bot to run")
        ->check(CLI::IsMember({"scratch", "wheel", "tutorial", "lottery", "social"}))
        ->capture_default_str();
    app.add_option("--ticket", bot.ticket, "scratch bot: the lobby position to play")
        ->check(CLI::Range(1, 12))
        ->capture_default_str();
    app.add_option("--plays", bot.plays, "scratch and social bots: how many plays")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    app.add_option("--spins", bot.spins, "wheel bot: how many spins")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    app.add_option("--draws", bot.draws, "lottery bot: how many draws to play")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    // Read as signed, so a negative seed is accepted; the cast wraps it modulo 2^64, and -1
    // becomes 18446744073709551615.
    app.add_option_function<std::int64_t>(
           "--seed", [&bot](std::int64_t seed) { bot.seed = static_cast<std::uint64_t>(seed); },
           "seeds the random numbers (default: the device's entropy)")
        ->type_name("S");
    app.add_option("--prefs", bot.prefsPath, "the bot's preference file (default: a throwaway one)")
        ->type_name("FILE");
    app.add_option("--player", bot.player, "with --server: the bot player's user id")
        ->type_name("ID");

    // CLI11's vector form of parse takes the arguments last first, so it gets a reversed copy; in
    // the given order "--plays 5" would be read as "5 --plays".
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version by throwing too, with exit code 0, so they must be
        // told apart from real errors here.
        if (e.get_exit_code() == 0) return app.exit(e, out, err);
        err << "zestory: " << e.what() << " (zestory --help lists the options)\n";
        // CLI11's own error codes all become 2. Some fields may already have been written by then.
        return 2;
    }
    return -1;
}

}  // namespace zestory
