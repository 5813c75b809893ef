/*
 * Holds one JSON object of settings and answers typed look-ups from it; a missing key or a value
 * of the wrong type gives the caller's fallback. data_ is an object after every load, failed ones
 * included, and the look-ups and Set() rely on that. The per-user folders at the end come from the
 * environment alone, not from loaded settings.
 */
#include "platform/storage/settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/object/log.h"
#include "platform/storage/small_file.h"

namespace zs {

bool Settings::Load(const std::string& path, std::string* error) {
    // Far above any real settings file, far below what could hurt.
    constexpr size_t kMaxBytes = 1 << 20;
    SmallFile file = ReadSmallFile(path, kMaxBytes);
    std::string why = file.error;
    if (file.status == SmallFile::Absent) {
        data_ = nlohmann::json::object();
        return true;
    }
    // A failed read has its reason in file.error already; text that was read but is no JSON object
    // gets its reason from LoadText().
    if (file.status == SmallFile::Read && LoadText(file.text, &why)) return true;
    data_ = nlohmann::json::object();
    if (error)
        *error = why;
    else
        Log::Error("Settings file " + path + " ignored: " + why);
    return false;
}

bool Settings::LoadText(std::string_view json, std::string* error) {
    // Exceptions are off, so bad text comes back as a discarded value; earlier settings are then
    // dropped, not kept.
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (error) *error = "not a JSON object";
        data_ = nlohmann::json::object();
        return false;
    }
    data_ = std::move(parsed);
    return true;
}

bool Settings::Has(std::string_view key) const {
    return data_.contains(std::string(key));
}

std::string Settings::GetString(std::string_view key, std::string_view fallback) const {
    auto it = data_.find(std::string(key));
    if (it == data_.end() || !it->is_string()) return std::string(fallback);
    return it->get<std::string>();
}

double Settings::GetNumber(std::string_view key, double fallback) const {
    auto it = data_.find(std::string(key));
    if (it == data_.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

int64_t Settings::GetInt(std::string_view key, int64_t fallback) const {
    auto it = data_.find(std::string(key));
    // Any JSON number is accepted and a fraction is cut off, so 2.9 reads as 2.
    if (it == data_.end() || !it->is_number()) return fallback;
    return it->get<int64_t>();
}

bool Settings::GetBool(std::string_view key, bool fallback) const {
    auto it = data_.find(std::string(key));
    // Only true and false count: 1 or "true" gives the fallback.
    if (it == data_.end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

void Settings::Set(std::string_view key, nlohmann::json value) {
    data_[std::string(key)] = std::move(value);
}

// A match anywhere in the name counts, whatever its case: "apiKey" becomes "apikey", contains
// "key" and is masked.
bool Settings::IsSecretKey(std::string_view key) {
    std::string k(key);
    std::transform(k.begin(), k.end(), k.begin(), ::tolower);
    for (const char* word : {"key", "password", "secret", "token"})
        if (k.find(word) != std::string::npos) return true;
    return false;
}

std::string Settings::Describe() const {
    std::string out;
    for (auto& [k, v] : data_.items()) {
        if (!out.empty()) out += ", ";
        out += k + "=" + (IsSecretKey(k) ? std::string("***") : v.dump());
    }
    return out;
}

Settings& Settings::Global() {
    static Settings settings;
    return settings;
}

namespace {
std::string XdgDir(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    std::string base;
    // A relative or empty value is passed over, as the XDG rules ask. With XDG_DATA_HOME unset and
    // HOME=/home/player the data folder is /home/player/.local/share/zestory; without HOME it is
    // /tmp/.local/share/zestory.
    if (v && *v == '/') {
        base = v;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + fallback;
    }
    return base + "/zestory";
}
}  // namespace

std::string UserDataDir() {
    return XdgDir("XDG_DATA_HOME", "/.local/share");
}
std::string UserConfigDir() {
    return XdgDir("XDG_CONFIG_HOME", "/.config");
}

}  // namespace zs
