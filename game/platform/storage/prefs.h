#pragma once
// The key-value preference store: integers, floats and texts by key.
//
// A missing key reads as 0, 0.0 or "". Writes stay in memory until Save(), which
// replaces the file atomically (temp file, fsync, rename), so a crash leaves the
// old file or the new one, never a mix; a temp file left by such a crash goes at
// the next save. The file is created 0600. A corrupt file is logged, read as empty
// and replaced at the next save. A file that cannot be read (no permission, not a
// regular file, larger than kMaxFileBytes) is logged and read as empty, and is never
// saved over: changes then live in memory only. Shutdown() saves what is pending at
// an orderly exit.
//
// One store writes a profile at a time: a store holds a lock on its file (the lock
// file beside it, `path` + ".lock") from its creation to its end. A second store on
// the same file, in this process or another game, reads it but never writes it: it
// says so once and keeps its changes in memory (OtherOwner() names why).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace zs {

class Prefs {
  public:
    // A store backed by `path`; loads it at once.
    explicit Prefs(std::string path);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    void SetInt(std::string_view key, int32_t value);
    int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
    void SetFloat(std::string_view key, float value);
    float GetFloat(std::string_view key, float fallback = 0.0f) const;
    void SetString(std::string_view key, std::string_view value);
    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Writes every value to disk; false (and a log line) when it could not.
    bool Save();
    bool HasUnsavedChanges() const { return dirty_; }
    // Saves pending writes; called at an orderly shutdown.
    void Shutdown();
    const std::string& Path() const { return path_; }
    // Why the file could not be read at load ("" when it was read or absent).
    const std::string& Unreadable() const { return unreadable_; }
    // Another store holds this file's lock ("" when this one does, or none could be taken).
    const std::string& OtherOwner() const { return otherOwner_; }

    // The most a preferences file may hold: ours are a few kilobytes.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    // The process's store ($XDG_DATA_HOME/zestory/preferences.json unless replaced).
    static Prefs& Global();
    static void SetGlobalPath(std::string path);
    // The path the process's store uses, without opening (and locking) it.
    static std::string GlobalFilePath();

  private:
    using Value = std::variant<int32_t, float, std::string>;
    void Load();
    // Takes the file's lock if no store has it; true when this store holds it.
    bool Lock();
    std::string path_;
    int lockFd_ = -1;
    std::string otherOwner_;
    bool toldOtherOwner_ = false;
    std::map<std::string, Value, std::less<>> values_;
    bool dirty_ = false;
    std::string unreadable_;
    bool toldKeptInMemory_ = false;
};

}  // namespace zs
