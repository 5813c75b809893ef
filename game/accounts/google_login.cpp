/*
 * Decides how sign-in starts and runs the Google one in two stages. InitializeAuthService connects
 * to the authentication service, then repeats the remembered method or enables the buttons. Signin
 * obtains a token from the kit, OnAccountChosen exchanges it, and OnTokenExchanged copies the
 * resulting user into the player state and calls the database manager, which reports to
 * LoadNextScene. _auth and configuration() are shared by the whole process, while authUser belongs
 * to one component and is refreshed by AuthStateChanged.
 */
#include "accounts/google_login.h"

#include <sstream>

#include "accounts/facebook_login.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "text/display_name.h"

namespace zestory {

zs::SignInKit* GoogleLogin::_auth = nullptr;

std::optional<GoogleLogin::Configuration>& GoogleLogin::configuration() {
    static std::optional<Configuration> config;
    return config;
}

// Stream extraction skips blanks and leaves a missing word empty: "One Two Three" gives "One" and
// "Two", and "One" gives "One" and "". MenuCanvas::DisplayName shows the first name alone in the
// second case.
std::pair<std::string, std::string> GoogleLogin::SplitDisplayName(const std::string& displayName) {
    std::istringstream in(displayName);
    std::string first, last;
    in >> first >> last;
    return {first, last};
}

void GoogleLogin::InitializeAuthService() {
    zs::Log::Info("Google Init");
    // Must be read before _auth is set: the null pointer is what marks the first run, and later
    // screens would otherwise subscribe again.
    bool first = _auth == nullptr;
    _auth = &zs::SignInKit::Google();
    // One subscription for the process; it reaches whichever sign-in screen is live.
    if (first)
        _auth->SubscribeStateChanged([] {
            // The callback captures no component and searches the current world each time it
            // fires, so it can outlive the screen that subscribed.
            if (zs::World* w = zs::World::Current())
                for (GoogleLogin* g : w->FindComponents<GoogleLogin>()) g->AuthStateChanged();
        });
    // Picks up a user the service already holds, without waiting for a state change.
    AuthStateChanged();

    std::string previous = zs::Prefs::Global().GetString(PrefKeys::PreviousLogin);
    if (previous == "FB") {
        if (auto* fb = GetObject().GetComponent<FBLogin>()) fb->Login();
        return;
    }
    if (previous == "Google") {
        Signin();
        return;
    }
    // Reached only when neither method is remembered; a remembered one starts by itself above, and
    // both Login and Signin disable the buttons.
    SetButtonsInteractable(true);
    ShowSignedOutReason();
}

void GoogleLogin::AuthStateChanged() {
    if (!_auth) return;
    // A missing user is ignored here, so authUser is replaced but not cleared.
    if (auto user = _auth->CurrentUser()) authUser = user;
}

void GoogleLogin::Signin() {
    SetButtonsInteractable(false);
    BeginTry();
    if (!configuration())
        configuration() =
            Configuration{true, true, zs::Settings::Global().GetString("googleWebClientId")};
    zs::Ref<GoogleLogin> self(this);
    zs::SignInKit::Google().LogIn({}, [self](const zs::KitResult& r) {
        if (GoogleLogin* g = self.Get()) g->OnAccountChosen(r);
    });
}

void GoogleLogin::OnAccountChosen(const zs::KitResult& result) {
    if (result.status == zs::KitStatus::Cancelled) {
        zs::Log::Info("G Signin canceled " + AuthUserId());
        SignInFailed("G Signin canceled. Try again.");
        return;
    }
    // Unfinished is handled as a fault at this stage, whereas OnTokenExchanged gives it a message
    // of its own.
    if (result.status != zs::KitStatus::Completed) {
        zs::Log::Info("G Signin is faulted " + AuthUserId());
        SignInFailed("G Signin is faulted. Try again.");
        return;
    }
    // Covers a Signin that ran before InitializeAuthService had set the service.
    if (!_auth) _auth = &zs::SignInKit::Google();
    zs::Ref<GoogleLogin> self(this);
    _auth->SignInWithCredential(result.token, [self](const zs::KitResult& r) {
        if (GoogleLogin* g = self.Get()) g->OnTokenExchanged(r);
    });
}

void GoogleLogin::OnTokenExchanged(const zs::KitResult& result) {
    switch (result.status) {
        case zs::KitStatus::Cancelled:
            zs::Log::Info("G Login canceled  " + AuthUserId());
            SignInFailed("G Login canceled. Try again.");
            return;
        case zs::KitStatus::Faulted:
            zs::Log::Info("G Login is faulted  " + AuthUserId());
            SignInFailed("G Login is faulted. Try again.");
            return;
        case zs::KitStatus::Unfinished:
            zs::Log::Info("G Login FAULTED. Try again.");
            SignInFailed("G Login FAULTED. Try again.");
            return;
        case zs::KitStatus::Completed:
            break;
    }
    // The state-change handler has set the service's current user by now.
    if (!authUser && _auth) authUser = _auth->CurrentUser();
    // A completed exchange without a user counts as a failure; the code below relies on authUser
    // holding one.
    if (!authUser) {
        SignInFailed("G Login FAULTED. Try again.");
        return;
    }
    const zs::KitUser& u = *authUser;
    zs::Log::Info(u.id);
    zs::Log::Info(u.displayName);
    zs::Log::Info(u.email);
    zs::Log::Info(u.photoUrl);
    isLoggedIn = true;
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    gm->userName = u.id;
    gm->_email = CapDisplayName(u.email);
    // The name is split before capping, so each word is capped on its own.
    auto [first, last] = SplitDisplayName(u.displayName);
    gm->firstName = CapDisplayName(first);
    gm->lastName = CapDisplayName(last);
    gm->photoUrl = u.photoUrl;
    gm->signInProof = u.serverProof;
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetString(PrefKeys::PreviousLogin, "Google");
    prefs.Save();
    // Login receives only the component, in the second slot (FBLogin uses the first), so the
    // player state is filled before this call.
    if (DatabaseManager* db = DatabaseManager::instance) db->Login(nullptr, this);
    StartPartialBar();
    zs::Log::Info("Google User Signin Done.");
}

void GoogleLogin::LoadNextScene(std::optional<std::string> _error) {
    loadNextSceneCalls.push_back(_error);
    if (!_error) {
        StartTask(LoadingBar(1));
        return;
    }
    SignInFailed(*_error);
}

}  // namespace zestory
