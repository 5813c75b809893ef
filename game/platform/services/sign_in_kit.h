#pragma once
// The sign-in kits (the Facebook kit with its Graph requests, the Google kit with
// its token-exchange authentication service) behind one interface, with local
// stand-ins for the desktop.
//
// The stand-in asks for first name, last name, e-mail and (optionally) a picture
// file the first time a provider is used, through the form presenter the game
// installs, and gives that provider a stable user id kept in the player's data
// directory (beside the preference file). Later sign-ins with the provider are
// silent. The setting "<provider>KitMode" makes a provider misbehave so its
// failure paths can be played: "cancel", "fail" (the account choice or the
// log-in), "fail-identity" (the identity fetch), "cancel-exchange",
// "fail-exchange", "unfinished-exchange" (the authentication service's sign-in).
//
// Each stand-in account is a device account: it has an Ed25519 key pair of its own
// (device_key.h), the private key in the account file. The first sign-in registers
// the public key with the game's server, and later ones answer a fresh challenge of
// the server with a signature (SignForServer), so knowing an account's id is not
// enough to sign in as it. Copying the account file is: whoever holds the file holds
// the account, as with any device credential, so keep it as private as a password
// (it is written 0600 in the player's own data folder).
//
// Every answer arrives later, on the main thread, from Pump(): never inside the
// call that asked, as with the real kits.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zs {

// How an asynchronous kit step ended.
enum class KitStatus { Completed, Cancelled, Faulted, Unfinished };

struct KitResult {
    KitStatus status = KitStatus::Completed;
    std::string error;  // Faulted: what went wrong
    std::string token;  // a completed log-in: the session's (id) token
    bool Ok() const { return status == KitStatus::Completed; }
};

// A signed-in user as a kit or the authentication service reports it.
struct KitUser {
    std::string id;     // the provider's user id, stable per account
    std::string token;  // the session's access or id token; never logged
    std::string displayName, email, photoUrl;
    // What the game's server verifies this sign-in by (form fields of the login request: a
    // provider's token, its nonce); empty for the stand-ins. Never logged.
    std::vector<std::pair<std::string, std::string>> serverProof;
};

// What the first sign-in form asks for.
struct AccountDetails {
    std::string firstName, lastName, email;
    std::string picturePath;  // optional: a JPEG or PNG file
};

// A device's answer to the server's sign-in challenge.
struct DeviceProof {
    std::string publicKey;  // 64 hex digits: the raw Ed25519 public key
    std::string signature;  // 128 hex digits
};

class SignInKit {
  public:
    virtual ~SignInKit() = default;
    virtual const std::string& Provider() const = 0;  // "facebook" or "google"

    // Initialise; `done` runs once the kit is ready.
    virtual void Initialise(std::function<void()> done) = 0;
    virtual bool IsInitialised() const = 0;
    // Log in asking for `permissions` (the Google kit's account choice ignores
    // them); the result says whether a user is now logged in.
    virtual void LogIn(const std::vector<std::string>& permissions,
                       std::function<void(const KitResult&)> done) = 0;
    virtual bool IsLoggedIn() const = 0;
    // The logged-in user with the session's token.
    virtual std::optional<KitUser> CurrentUser() const = 0;
    // The identity request: for Facebook the Graph reply of
    // "/me?fields=id,email,first_name,last_name,picture{url}" as a dictionary.
    virtual void FetchIdentity(
        const std::string& path,
        std::function<void(const KitResult&, const nlohmann::json&)> done) = 0;
    // The authentication service's sign-in with a credential made from an id token.
    virtual void SignInWithCredential(const std::string& idToken,
                                      std::function<void(const KitResult&)> done) = 0;
    // The authentication service's state changes (sign-in, sign-out).
    virtual void SubscribeStateChanged(std::function<void()> handler) = 0;
    virtual void LogOut() = 0;
    // The logged-in account's device key signs `message` for the game's server;
    // nullopt when this kit keeps no device key (a provider whose own token proves
    // the sign-in) or no account is logged in.
    virtual std::optional<DeviceProof> SignForServer(const std::string& message) {
        (void)message;
        return std::nullopt;
    }

    // The two kits of this process (local stand-ins unless replaced).
    static SignInKit& Facebook();
    static SignInKit& Google();
    // Puts real providers in place of the stand-ins (nullptr: the stand-in again).
    static void Install(const std::string& provider, std::unique_ptr<SignInKit> kit);

    // The in-game form of a first sign-in: the presenter shows it and calls
    // `answer` with the details, or with nullopt when the player cancels.
    using Answer = std::function<void(std::optional<AccountDetails>)>;
    using FormPresenter = std::function<void(const std::string& provider, Answer answer)>;
    static void SetFormPresenter(FormPresenter presenter);

    // Delivers the kits' finished steps (main thread, once a frame).
    static void Pump();
    // Forgets sessions, subscriptions and queued answers (tests; the stored accounts stay).
    static void ResetAll();
};

// The local stand-in's account store: one file per provider in `dir`.
// The stand-in kits' accounts, one file per provider beside the preferences
// ("account-facebook.json"), read as the preferences are (a regular file, opened
// without blocking, at most kMaxFileBytes) and written atomically, 0600. A file that
// breaks a rule, or whose id is not one the kit could have made, is logged and the
// player is asked again.
struct LocalAccounts {
    static constexpr size_t kMaxFileBytes = size_t(64) << 10;
    static constexpr size_t kMaxIdBytes = 128;  // what the server takes as a user id
    struct Account {
        std::string id;
        AccountDetails details;
        // The Ed25519 private key, 64 hex digits; empty in a file from before device
        // keys (it gets one at its next sign-in).
        std::string deviceKey;
    };
    static std::string Folder();  // the folder of the preference file
    static std::optional<Account> Load(const std::string& provider);
    // Gives a new account its stable id and its device key and writes it; false when
    // it could not be kept.
    static bool Save(const std::string& provider, Account& account);
    static void Forget(const std::string& provider);
};

}  // namespace zs
