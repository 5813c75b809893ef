/*
 * Plays the Facebook and Google sign-in kits on the desktop, with one saved account per provider.
 * LogIn loads that account or asks for its details through the form presenter, then opens a
 * session with a new token; for Google, SignInWithCredential must follow to turn that token into
 * the current user. Answers wait in one shared queue until SignInKit::Pump runs them, so callers
 * have to keep pumping. LocalAccounts keeps the accounts as JSON files beside the preferences,
 * each with the device key that SignForServer signs with.
 */
#include "platform/services/sign_in_kit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <random>

#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/services/device_key.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "platform/storage/small_file.h"

namespace zs {
namespace {

std::deque<std::function<void()>>& Queue() {
    static std::deque<std::function<void()>> q;
    return q;
}

void Later(std::function<void()> fn) {
    Queue().push_back(std::move(fn));
    // The answer comes at the next pump: an idle window must not sleep past it.
    if (World* w = World::Current()) w->WakeIn(0, true);
}

SignInKit::FormPresenter& Presenter() {
    static SignInKit::FormPresenter p;
    return p;
}

// The alphabet must not be empty: the distribution includes both ends, so its top is size() - 1,
// which would wrap round at zero.
std::string RandomText(const char* alphabet, size_t n) {
    std::random_device rd;
    std::string alpha(alphabet);
    std::uniform_int_distribution<size_t> pick(0, alpha.size() - 1);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alpha[pick(rd)];
    return s;
}

std::string FileUrl(const std::string& path) {
    if (path.empty()) return "";
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return "file://" + (ec ? path : abs.string());
}

// The desktop stand-in for either provider.
class LocalKit : public SignInKit {
  public:
    explicit LocalKit(std::string provider) : provider_(std::move(provider)) {}
    const std::string& Provider() const override { return provider_; }

    // Read afresh at each use, so a test can change it between steps. A value that no method
    // checks for behaves like "ok".
    std::string Mode() const { return Settings::Global().GetString(provider_ + "KitMode", "ok"); }

    // IsInitialised turns true only when the queue is pumped, just before `done` runs.
    void Initialise(std::function<void()> done) override {
        Later([this, done = std::move(done)] {
            initialised_ = true;
            if (done) done();
        });
    }
    bool IsInitialised() const override { return initialised_; }

    // The requested permissions are ignored. A scripted cancel or failure wins over a saved
    // account, and the form is the last resort. The mode is taken at the call here, while
    // FetchIdentity and SignInWithCredential look at it when their queued work runs.
    void LogIn(const std::vector<std::string>&,
               std::function<void(const KitResult&)> done) override {
        std::string mode = Mode();
        if (mode == "cancel") return Later([done] { done({KitStatus::Cancelled, ""}); });
        if (mode == "fail")
            return Later([this, done] {
                done(
                    {KitStatus::Faulted, "The " + provider_ + " sign-in failed (kit set to fail)"});
            });
        if (auto account = LocalAccounts::Load(provider_)) {
            // Known on this device: signed in without asking, as the real kits do.
            Later([this, done, a = *account] { done(SignInAs(a)); });
            return;
        }
        if (!Presenter()) {
            return Later([this, done] {
                done({KitStatus::Faulted, "The " + provider_ + " sign-in has no form to ask with"});
            });
        }
        // The presenter may answer at once or much later; either way the result goes through the
        // queue, so `done` does not run inside the form's own callback.
        Presenter()(provider_, [this, done](std::optional<AccountDetails> details) {
            if (!details) return Later([done] { done({KitStatus::Cancelled, ""}); });
            // The empty id tells Save to make one. Save also fills in the device key, so the
            // account is captured for SignInAs only after it returns.
            LocalAccounts::Account a{"", *details};
            if (!LocalAccounts::Save(provider_, a))
                return Later([this, done] {
                    done({KitStatus::Faulted, "The " + provider_ + " account could not be kept"});
                });
            Later([this, done, a] { done(SignInAs(a)); });
        });
    }

    bool IsLoggedIn() const override { return session_.has_value(); }

    // Google has a current user only after the credential exchange, so between the two steps
    // IsLoggedIn is true while this is still empty. Facebook has no such second step here.
    std::optional<KitUser> CurrentUser() const override {
        if (provider_ == "google") return authUser_;
        return session_;
    }

    void FetchIdentity(const std::string& path,
                       std::function<void(const KitResult&, const nlohmann::json&)> done) override {
        Later([this, path, done] {
            if (Mode() == "fail-identity")
                return done({KitStatus::Faulted, "The identity request failed (kit set to fail)"},
                            nlohmann::json::object());
            // The data is a JSON null here but an empty object in the scripted failure above, so
            // callers should look at the status before the data.
            if (!session_) return done({KitStatus::Faulted, "No user is logged in"}, {});
            nlohmann::json me = nlohmann::json::object();
            me["id"] = session_->id;
            // The path is not parsed as a request: the word "email" anywhere in it adds the
            // address, and the other fields are sent regardless.
            if (path.find("email") != std::string::npos) me["email"] = account_.details.email;
            me["first_name"] = account_.details.firstName;
            me["last_name"] = account_.details.lastName;
            me["picture"]["data"]["url"] = session_->photoUrl;
            done({}, me);
        });
    }

    void SignInWithCredential(const std::string& idToken,
                              std::function<void(const KitResult&)> done) override {
        Later([this, idToken, done] {
            std::string mode = Mode();
            if (mode == "cancel-exchange") return done({KitStatus::Cancelled, ""});
            if (mode == "fail-exchange")
                return done({KitStatus::Faulted, "The token exchange failed (kit set to fail)"});
            if (mode == "unfinished-exchange") return done({KitStatus::Unfinished, ""});
            // Only the token of the current session passes. SignInAs makes a new one at each
            // login, so a token kept from an earlier login is refused.
            if (!session_ || idToken.empty() || idToken != session_->token)
                return done({KitStatus::Faulted, "The credential is not valid"});
            authUser_ = session_;
            authUser_->token = "auth-" + RandomText("abcdefghijklmnopqrstuvwxyz0123456789", 32);
            // The user is set before the handlers run, and they run before `done`, so both see the
            // finished state.
            NotifyStateChanged();
            done({});
        });
    }

    void SubscribeStateChanged(std::function<void()> handler) override {
        stateHandlers_.push_back(std::move(handler));
    }

    // Ends the session but leaves the account file, so the next LogIn signs in again without
    // asking. Handlers are called directly, not through the queue, and only if a credential
    // exchange had succeeded.
    void LogOut() override {
        bool hadAuth = authUser_.has_value();
        session_.reset();
        authUser_.reset();
        if (hadAuth) NotifyStateChanged();
    }

    std::optional<DeviceProof> SignForServer(const std::string& message) override {
        if (!session_ || account_.id.empty()) return std::nullopt;
        if (account_.deviceKey.empty()) {
            // An account kept before device keys: it gets one now, kept before it is
            // shown to the server.
            if (!LocalAccounts::Save(provider_, account_) || account_.deviceKey.empty())
                return std::nullopt;
        }
        DeviceProof p{DeviceKey::PublicKey(account_.deviceKey),
                      DeviceKey::Sign(account_.deviceKey, message)};
        if (p.publicKey.empty() || p.signature.empty()) return std::nullopt;
        return p;
    }

    // `account_` keeps its old value, which does no harm because its readers check `session_`
    // first.
    void Reset() {
        initialised_ = false;
        session_.reset();
        authUser_.reset();
        stateHandlers_.clear();
    }

  private:
    // Sets the account and the session together, since FetchIdentity and SignForServer read from
    // both.
    KitResult SignInAs(const LocalAccounts::Account& a) {
        account_ = a;
        KitUser u;
        u.id = a.id;
        u.token = "tok-" + RandomText("abcdefghijklmnopqrstuvwxyz0123456789", 40);
        u.email = a.details.email;
        u.displayName = a.details.firstName;
        // The space comes only with a last name, so "Ada" alone gets no trailing blank.
        if (!a.details.lastName.empty()) u.displayName += " " + a.details.lastName;
        u.photoUrl = FileUrl(a.details.picturePath);
        session_ = u;
        return {KitStatus::Completed, "", u.token};
    }
    void NotifyStateChanged() {
        // A copy, so a handler may subscribe another during the loop; the new one is first called
        // at the next change.
        auto handlers = stateHandlers_;
        for (auto& h : handlers)
            if (h) h();
    }

    std::string provider_;
    bool initialised_ = false;
    std::optional<KitUser> session_, authUser_;
    LocalAccounts::Account account_;
    std::vector<std::function<void()>> stateHandlers_;
};

std::map<std::string, std::unique_ptr<SignInKit>>& Installed() {
    static std::map<std::string, std::unique_ptr<SignInKit>> kits;
    return kits;
}

// The kits are static because queued work holds a plain pointer to them. Any name other than
// "google" gets the Facebook kit.
LocalKit& LocalFor(const std::string& provider) {
    static LocalKit facebook("facebook"), google("google");
    return provider == "google" ? google : facebook;
}

SignInKit& KitFor(const std::string& provider) {
    auto& installed = Installed();
    // An installed null kit counts as none, so installing nullptr brings the local kit back.
    if (auto it = installed.find(provider); it != installed.end() && it->second) return *it->second;
    return LocalFor(provider);
}

// The provider name becomes part of a file name, so this check keeps Load, Save and Forget to two
// known files.
bool ValidProvider(const std::string& p) {
    return p == "facebook" || p == "google";
}

}  // namespace

SignInKit& SignInKit::Facebook() {
    return KitFor("facebook");
}

SignInKit& SignInKit::Google() {
    return KitFor("google");
}

void SignInKit::Install(const std::string& provider, std::unique_ptr<SignInKit> kit) {
    // Destroys the kit installed before under this name, so references obtained to that one must
    // no longer be used.
    Installed()[provider] = std::move(kit);
}

void SignInKit::SetFormPresenter(FormPresenter presenter) {
    Presenter() = std::move(presenter);
}

void SignInKit::Pump() {
    // Only what was queued before this pass: an answer may queue the next step.
    size_t n = Queue().size();
    // With two answers queued, a third added by the first waits for the next pump. The empty check
    // is needed because an answer may call ResetAll, which clears the queue.
    for (size_t i = 0; i < n && !Queue().empty(); ++i) {
        // Taken out of the queue before it runs, since the call may add to the queue or clear it.
        auto fn = std::move(Queue().front());
        Queue().pop_front();
        fn();
    }
}

// Installed kits and account files stay; only the queue, the presenter and the local kits' state
// are cleared.
void SignInKit::ResetAll() {
    Queue().clear();
    Presenter() = nullptr;
    LocalFor("facebook").Reset();
    LocalFor("google").Reset();
}

// ------------------------------------------------------------------ local accounts

std::string LocalAccounts::Folder() {
    return std::filesystem::path(Prefs::Global().Path()).parent_path().string();
}

namespace {
std::filesystem::path AccountFile(const std::string& provider) {
    return std::filesystem::path(LocalAccounts::Folder()) / ("account-" + provider + ".json");
}
}  // namespace

// Gives nullopt both for no account and for one that cannot be used; an unusable one is usually
// logged too. LogIn then asks with the form, and the Save that follows replaces the file.
std::optional<LocalAccounts::Account> LocalAccounts::Load(const std::string& provider) {
    if (!ValidProvider(provider)) return std::nullopt;
    std::string path = AccountFile(provider).string();
    SmallFile file = ReadSmallFile(path, kMaxFileBytes);
    if (file.status == SmallFile::Absent) return std::nullopt;
    auto unreadable = [&](const std::string& why) -> std::optional<Account> {
        Log::Error("The " + provider + " account file " + path + " is unreadable (" + why +
                   "); asking again");
        return std::nullopt;
    };
    if (file.status == SmallFile::Failed) return unreadable(file.error);
    // With exceptions turned off, bad JSON gives a discarded value, which fails the is_object test
    // below.
    nlohmann::json j = nlohmann::json::parse(file.text, nullptr, false);
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string()) return unreadable("no id");
    // A missing or non-text field reads as empty, so a file without a device key still loads and
    // SignForServer can add one.
    auto text = [&](const char* k) {
        return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
    };
    Account a;
    a.id = text("id");
    a.details = {text("firstName"), text("lastName"), text("email"), text("picture")};
    a.deviceKey = text("deviceKey");
    if (a.id.empty()) return std::nullopt;
    if (!a.deviceKey.empty() && !DeviceKey::Valid(a.deviceKey))
        return unreadable("a device key the kit could not have made");
    // The id goes to the server as the player's user id: only what the kit makes.
    bool idOk = a.id.size() <= kMaxIdBytes && std::all_of(a.id.begin(), a.id.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
                });
    if (!idOk) return unreadable("an id the kit could not have made");
    // Kept by an older version readable by everyone: the player's alone from now on.
    struct stat st {};
    // Touches only a regular file owned by this user that grants something to group or others:
    // 0644 & 077 is 044, so it becomes 0600, while 0600 gives 0 and is left alone.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0600);
    return a;
}

// Fills in a missing id and device key and writes the file. An id already present is kept, so the
// player stays the same user. A new id is set even when saving fails, but the key is handed back
// only after the write.
bool LocalAccounts::Save(const std::string& provider, Account& account) {
    if (!ValidProvider(provider)) return false;
    if (account.id.empty())
        account.id =
            provider == "facebook"
                ? "1" + RandomText("0123456789", 16)
                : RandomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 28);
    std::string key = account.deviceKey;
    if (key.empty()) {
        auto made = DeviceKey::Generate();
        if (!made) {
            Log::Error("Cannot make a device key for the " + provider + " account");
            return false;
        }
        key = *made;
    }
    nlohmann::json j = {{"id", account.id},
                        {"firstName", account.details.firstName},
                        {"lastName", account.details.lastName},
                        {"email", account.details.email},
                        {"picture", account.details.picturePath},
                        {"deviceKey", key}};
    // Invalid UTF-8 in a name is replaced, where the default handling would throw.
    std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::filesystem::path file = AccountFile(provider);
    // The same limit that Load reads with, so an oversized account is refused here instead of
    // being written and then found unreadable.
    if (text.size() > kMaxFileBytes) {
        Log::Error("Cannot keep " + file.string() + ": the account would be larger than " +
                   std::to_string(kMaxFileBytes) + " bytes");
        return false;
    }
    std::string why;
    if (!WriteSmallFile(file.string(), text, &why)) {
        Log::Error("Cannot keep " + file.string() + ": " + why);
        return false;
    }
    account.deviceKey = key;  // only once it is kept
    return true;
}

void LocalAccounts::Forget(const std::string& provider) {
    if (!ValidProvider(provider)) return;
    std::error_code ec;
    // The error code overload does not throw, and a file that is already gone is fine. A session
    // open in the kit is not ended.
    std::filesystem::remove(AccountFile(provider), ec);
}

}  // namespace zs
