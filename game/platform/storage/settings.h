#pragma once
// Deployment settings: one JSON file holding every address and credential.
// Secret values (keys, passwords) can be read but are never written to the log;
// Describe() masks them.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zs {

class Settings {
  public:
    Settings() = default;
    // Reads a JSON object from `path`. A missing file gives empty settings and
    // returns true; an unreadable or malformed one (or one that is not a regular
    // file, or larger than 1 MiB) gives empty settings and returns false, with the
    // reason in `error` when given, else in the log.
    bool Load(const std::string& path, std::string* error = nullptr);
    bool LoadText(std::string_view json, std::string* error = nullptr);

    bool Has(std::string_view key) const;
    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    double GetNumber(std::string_view key, double fallback = 0) const;
    int64_t GetInt(std::string_view key, int64_t fallback = 0) const;
    bool GetBool(std::string_view key, bool fallback = false) const;
    void Set(std::string_view key, nlohmann::json value);

    // "key=value" pairs for the log, secrets shown as "***".
    std::string Describe() const;
    static bool IsSecretKey(std::string_view key);

    // The settings of this process (filled by main; tests may replace them).
    static Settings& Global();

  private:
    nlohmann::json data_ = nlohmann::json::object();
};

// The per-user data and config directories ($XDG_DATA_HOME/zestory, $XDG_CONFIG_HOME/zestory).
std::string UserDataDir();
std::string UserConfigDir();

}  // namespace zs
