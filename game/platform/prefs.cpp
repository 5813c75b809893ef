/*
 * Keeps typed key-value preferences in memory and stores them as one JSON file. The constructor
 * loads the file, the setters change only memory and mark it dirty, and Save writes everything out
 * through a temporary file that replaces the old one by rename. A file that exists but could not
 * be read blocks saving for the life of the store, whereas a corrupt one is replaced by the next
 * save. The process-wide store is created on first use.
 */
#include "platform/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/settings.h"
#include "platform/small_file.h"

namespace zs {

// On disk: {"version":1,"values":{"key":{"i":1}|{"f":0.5}|{"s":"text"}}}

Prefs::Prefs(std::string path) : path_(std::move(path)) {
    Load();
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
    // The `false` turns exceptions off, so bad JSON comes back as a discarded value, tested below.
    auto doc = nlohmann::json::parse(file.text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") ||
        !doc["values"].is_object()) {
        Log::Error("Preferences file " + path_ + " is corrupt; starting with empty preferences");
        return;
    }
    for (auto& [key, v] : doc["values"].items()) {
        // A malformed entry is skipped by itself; the other keys still load.
        if (!v.is_object() || v.size() != 1) continue;
        if (v.contains("i") && v["i"].is_number_integer()) {
            auto n = v["i"].get<int64_t>();
            // The wider type is read first so the range can be checked: 3000000000 does not fit
            // int32_t, and its key is left out.
            if (n >= INT32_MIN && n <= INT32_MAX) values_[key] = int32_t(n);
        } else if (v.contains("f") && v["f"].is_number()) {
            values_[key] = float(v["f"].get<double>());
        } else if (v.contains("s") && v["s"].is_string()) {
            values_[key] = v["s"].get<std::string>();
        }
    }
}

void Prefs::SetInt(std::string_view key, int32_t value) {
    // A key holds one value of one type, so this also replaces a float or string stored under it.
    values_[std::string(key)] = value;
    dirty_ = true;
}
int32_t Prefs::GetInt(std::string_view key, int32_t fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // Values are not converted between types: an integer read through GetFloat gives the fallback,
    // as a missing key does.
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
    // Deleting a missing key leaves the store clean, so Shutdown has no needless save to do.
    if (auto it = values_.find(key); it != values_.end()) {
        values_.erase(it);
        dirty_ = true;
    }
}
void Prefs::DeleteAll() {
    values_.clear();
    dirty_ = true;
}

// Returns true only once the new file is in place. On failure the values stay in memory and dirty_
// keeps its state, so a later call can try again.
bool Prefs::Save() {
    nlohmann::json values = nlohmann::json::object();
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
    std::error_code ec;
    fs::path target(path_);
    // Being in the same directory puts it on the same file system, which rename needs.
    std::string tmp = path_ + ".tmp";
    // A save cut short (the game killed between write and rename) leaves the temp
    // file behind; whatever is there now is removed, never written through (it may
    // be a link or a pipe).
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        Log::Error("Preferences not saved (leftover " + tmp +
                   " cannot be removed): " + std::strerror(errno));
        return false;
    }
    if (!unreadable_.empty()) {
        // The reason is logged on the first attempt only; later saves fail silently.
        if (!toldKeptInMemory_)
            Log::Error("Preferences not saved: " + path_ + " could not be read (" + unreadable_ +
                       "), so it is left as it is; changes are kept in memory until the game "
                       "closes");
        toldKeptInMemory_ = true;
        return false;
    }
    // Load passes the same limit to ReadSmallFile, so a larger file could not be read back at the
    // next start.
    if (text.size() > kMaxFileBytes) {
        Log::Error("Preferences not saved: " + std::to_string(text.size()) +
                   " bytes would be more than the store reads back (" +
                   std::to_string(kMaxFileBytes) + "); changes are kept in memory");
        return false;
    }
    // An error here is not checked, because a missing directory makes the open below fail.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    auto fail = [&](const char* what) {
        Log::Error(std::string("Preferences not saved (") + what + "): " + std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    };
    // O_EXCL insists on creating the file, so anything that appeared there after the unlink makes
    // the open fail. Mode 0600 keeps it to the owner.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open");
    size_t off = 0;
    // write may take only part of the data: if 60 of 100 bytes go through, the next round asks for
    // the remaining 40. An interrupted call is simply repeated.
    while (off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return fail("write");
        }
        off += size_t(n);
    }
    // The contents must reach the disk before the rename, or a power cut could leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("fsync");
    }
    ::close(fd);
    // The rename swaps files in one step, so a reader sees either the old preferences or the new
    // ones in full.
    if (::rename(tmp.c_str(), path_.c_str()) != 0) return fail("rename");
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    // The new file is already in place, so failing to open the directory does not fail the save.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    dirty_ = false;
    return true;
}

void Prefs::Shutdown() {
    if (dirty_) Save();
}

namespace {
// A static inside a function is set up on first use, so callers need not care about initialisation
// order across files.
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

// The current store is dropped without saving, and references from Global() end with it. The next
// Global() call loads from the new path.
void Prefs::SetGlobalPath(std::string path) {
    GlobalPath() = std::move(path);
    GlobalStore().reset();
}

}  // namespace zs
