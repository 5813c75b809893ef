/*
 * Switches the global preference store to another file for one object's lifetime.
 */
#include "bots/bot_kit.h"

#include <cstdlib>
#include <system_error>

#include "platform/storage/prefs.h"

namespace zestory {

BotPrefs::BotPrefs(const std::string& path, const char* folderPrefix)
    : previous_(zs::Prefs::GlobalFilePath()) {
    if (!path.empty()) {
        zs::Prefs::SetGlobalPath(path);
        return;
    }
    std::string tmpl = std::string("/tmp/") + folderPrefix + "-XXXXXX";
    // mkdtemp overwrites the X's in place, hence the writable string.
    if (char* dir = mkdtemp(tmpl.data())) {
        throwaway_ = dir;
        zs::Prefs::SetGlobalPath((throwaway_ / "preferences.json").string());
    }
}

BotPrefs::~BotPrefs() {
    // Must precede the removal and path switch, while the run's folder still exists.
    zs::Prefs::Global().Shutdown();
    if (throwaway_.empty()) return;
    std::error_code ec;
    // With `ec`, a filesystem error doesn't throw out of the destructor.
    std::filesystem::remove_all(throwaway_, ec);
    zs::Prefs::SetGlobalPath(previous_);
}

}  // namespace zestory
