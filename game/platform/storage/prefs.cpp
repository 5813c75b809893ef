/*
 * Keeps typed values in a map and moves them to and from one JSON file. The constructor takes the
 * lock and then loads; the setters touch only the map and raise dirty_, and Save() writes the
 * whole map back. Two findings block writing for the rest of a store's life: unreadable_, set by
 * Load(), and otherOwner_, set by Lock(). The process-wide store is built on first use from a
 * replaceable path, so SetGlobalPath() belongs before the first Global().
 */
#include "platform/storage/prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/object/log.h"
#include "platform/storage/settings.h"
#include "platform/storage/small_file.h"

namespace zs {

// On disk: {"version":1,"values":{"key":{"i":1}|{"f":0.5}|{"s":"text"}}}

Prefs::Prefs(std::string path) : path_(std::move(path)) {
    // The lock comes before the read, so once it is held no other store can save between this load
    // and our own save.
    Lock();
    Load();
}

// Pending changes are not written here; whoever ends the store calls Save() or Shutdown() first.
Prefs::~Prefs() {
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

bool Prefs::Lock() {
    if (lockFd_ >= 0) return true;
    // Once another store was found holding the lock, this one stays read-only even after that
    // store closes: its values date from its own load, and saving them would overwrite whatever
    // the owner saved since.
    if (!otherOwner_.empty()) return false;
    std::string lockPath = path_ + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;  // no folder yet, or none can be made: tried again at the save
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // flock belongs to the open file, not to the process, so a second store in this same process
    // is refused too; LOCK_NB makes that an immediate answer instead of a wait.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            otherOwner_ = "another game is using the profile in " +
                          std::filesystem::path(path_).parent_path().string();
            Log::Error("Preferences: " + otherOwner_ +
                       "; this one reads its preferences but will not save them");
            // Keeps Save() from logging the same thing again.
            toldOtherOwner_ = true;
        }
        return false;
    }
    lockFd_ = fd;
    return true;
}

void Prefs::Load() {
    values_.clear();
    SmallFile file = ReadSmallFile(path_, kMaxFileBytes);
    if (file.status == SmallFile::Absent) return;  // a fresh install has no file
    if (file.status == SmallFile::Failed) {
        // Whatever is there may be the player's preferences behind a passing fault
        // (permissions, a full disk's error): saving over it would lose them for good.
        unreadable_ = file.error;
        Log::Error("Preferences file " + path_ + " cannot be read (" + file.error +
                   "); starting with empty preferences, and changes are kept in memory "
                   "only, never saved over that file");
        return;
    }
    auto doc = nlohmann::json::parse(file.text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") ||
        !doc["values"].is_object()) {
        Log::Error("Preferences file " + path_ + " is corrupt; starting with empty preferences");
        return;
    }
    for (auto& [key, v] : doc["values"].items()) {
        // An entry that is not exactly one typed field is skipped and the rest still load.
        // {"i":3000000000} is above INT32_MAX, so it is dropped and GetInt() answers with its
        // fallback, not a wrapped number.
        if (!v.is_object() || v.size() != 1) continue;
        if (v.contains("i") && v["i"].is_number_integer()) {
            auto n = v["i"].get<int64_t>();
            if (n >= INT32_MIN && n <= INT32_MAX) values_[key] = int32_t(n);
        } else if (v.contains("f") && v["f"].is_number()) {
            values_[key] = float(v["f"].get<double>());
        } else if (v.contains("s") && v["s"].is_string()) {
            values_[key] = v["s"].get<std::string>();
        }
    }
}

void Prefs::SetInt(std::string_view key, int32_t value) {
    values_[std::string(key)] = value;
    dirty_ = true;
}
int32_t Prefs::GetInt(std::string_view key, int32_t fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // No conversion between types: after SetFloat("x", 2), GetInt("x", 7) gives 7.
    if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
    return fallback;
}
void Prefs::SetFloat(std::string_view key, float value) {
    values_[std::string(key)] = value;
    dirty_ = true;
}
float Prefs::GetFloat(std::string_view key, float fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return fallback;
}
void Prefs::SetString(std::string_view key, std::string_view value) {
    values_[std::string(key)] = std::string(value);
    dirty_ = true;
}
std::string Prefs::GetString(std::string_view key, std::string_view fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(fallback);
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::string(fallback);
}
bool Prefs::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}
void Prefs::DeleteKey(std::string_view key) {
    if (auto it = values_.find(key); it != values_.end()) {
        values_.erase(it);
        dirty_ = true;
    }
}
void Prefs::DeleteAll() {
    values_.clear();
    dirty_ = true;
}

// Runs the checks that need no disk first, then the folder, the lock, the clean-up and the write.
// Each early return leaves dirty_ as it was, so pending changes still count as unsaved and a later
// call can try again.
bool Prefs::Save() {
    nlohmann::json values = nlohmann::json::object();
    // A float that is NaN or infinite goes out as 0.0: JSON has neither, the library would write
    // null, and Load() would skip the key.
    for (auto& [k, v] : values_) {
        if (auto* i = std::get_if<int32_t>(&v))
            values[k] = {{"i", *i}};
        else if (auto* f = std::get_if<float>(&v))
            values[k] = {{"f", std::isfinite(*f) ? double(*f) : 0.0}};
        else
            values[k] = {{"s", std::get<std::string>(v)}};
    }
    std::string text = nlohmann::json{{"version", 1}, {"values", values}}.dump(1);

    namespace fs = std::filesystem;
    if (!unreadable_.empty()) {
        if (!toldKeptInMemory_)
            Log::Error("Preferences not saved: " + path_ + " could not be read (" + unreadable_ +
                       "), so it is left as it is; changes are kept in memory until the game "
                       "closes");
        toldKeptInMemory_ = true;
        return false;
    }
    // Load() treats a file over this bound as unreadable, and then nothing would be saved over it
    // any more, so an oversized text must not reach the disk.
    if (text.size() > kMaxFileBytes) {
        Log::Error("Preferences not saved: " + std::to_string(text.size()) +
                   " bytes would be more than the store reads back (" +
                   std::to_string(kMaxFileBytes) + "); changes are kept in memory");
        return false;
    }
    fs::path target(path_);
    std::error_code ec;
    // The lock file lives in this folder, so the folder has to exist before Lock(). Only a folder
    // made here is set to owner access; an existing one keeps its permissions.
    if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
        fs::create_directories(target.parent_path(), ec);
        if (!ec)
            fs::permissions(target.parent_path(), fs::perms::owner_all, fs::perm_options::replace,
                            ec);
    }
    // Returns at once when the constructor got the lock; it matters on a fresh install, where the
    // folder was still missing then.
    if (!Lock()) {
        if (!otherOwner_.empty()) {
            if (!toldOtherOwner_)
                Log::Error("Preferences not saved: " + otherOwner_ +
                           "; changes are kept in memory until the game closes");
            toldOtherOwner_ = true;
        } else {
            Log::Error("Preferences not saved (the lock " + path_ +
                       ".lock cannot be taken): " + std::strerror(errno));
        }
        return false;
    }
    // Saves cut short (the game killed between write and rename) leave temp files; with
    // the lock held no other game is writing one, so whatever is there is removed, never
    // written through (it may be a link or a pipe).
    std::string name = target.filename().string();
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A folder that cannot be listed ends the loop without stopping the save; a leftover that
    // cannot be removed does stop it.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (!IsLeftoverTemp(entry, name)) continue;
        if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) {
            Log::Error("Preferences not saved (leftover " + it->path().string() +
                       " cannot be removed): " + std::strerror(errno));
            return false;
        }
    }
    std::string why;
    if (!WriteSmallFile(path_, text, &why)) {
        Log::Error("Preferences not saved (" + why + ")");
        return false;
    }
    dirty_ = false;
    return true;
}

void Prefs::Shutdown() {
    if (dirty_) Save();
}

namespace {
std::string& GlobalPath() {
    static std::string path = UserDataDir() + "/preferences.json";
    return path;
}
std::unique_ptr<Prefs>& GlobalStore() {
    static std::unique_ptr<Prefs> store;
    return store;
}
}  // namespace

Prefs& Prefs::Global() {
    auto& store = GlobalStore();
    if (!store) store = std::make_unique<Prefs>(GlobalPath());
    return *store;
}

std::string Prefs::GlobalFilePath() {
    auto& store = GlobalStore();
    return store ? store->Path() : GlobalPath();
}

// Destroys the open store, if there is one, without saving it: references from Global() end here,
// and the next Global() locks and loads the new path.
void Prefs::SetGlobalPath(std::string path) {
    GlobalPath() = std::move(path);
    GlobalStore().reset();
}

}  // namespace zs
