/*
 * Runs the Facebook sign-in as a chain of callbacks. Login asks the kit, AuthCallBack judges the
 * outcome, GetData requests the identity, and GetUserInfo copies it into the player state and
 * calls the database manager, whose answer arrives in LoadNextScene. The kit's callbacks hold a
 * zs::Ref instead of a plain pointer, so an answer that comes after the component has gone is
 * dropped. Start-up also passes through here to the GoogleLogin on the same object, which may call
 * Login in turn.
 */
#include "accounts/facebook_login.h"

#include "accounts/google_login.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/log.h"
#include "platform/storage/prefs.h"
#include "text/display_name.h"

namespace zestory {
namespace {

// A Graph value in its text form (texts as they are, numbers and others as JSON).
std::string TextOf(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return v.dump();
}

// Gives an empty text for a missing key, a null value or data that is not an object; a numeric 42
// becomes "42". The contains test must come first, because operator[] on a const json requires the
// key to exist.
std::string Field(const nlohmann::json& d, const char* key) {
    return d.is_object() && d.contains(key) ? TextOf(d[key]) : "";
}

}  // namespace

void FBLogin::OnCreate() {
    zs::SignInKit& kit = zs::SignInKit::Facebook();
    // A kit that is already initialised gets no second Initialise: the Google start-up is called
    // directly, or nothing is started when the kit is logged in.
    if (kit.IsInitialised()) {
        if (kit.IsLoggedIn()) return;
        if (auto* g = GetObject().GetComponent<GoogleLogin>()) g->InitializeAuthService();
        return;
    }
    zs::Ref<FBLogin> self(this);
    kit.Initialise([self] {
        if (FBLogin* f = self.Get()) f->SetInit();
    });
}

void FBLogin::SetInit() {
    zs::Log::Info(zs::SignInKit::Facebook().IsLoggedIn() ? "FB is Logged in"
                                                         : "FB is not Logged in");
    if (auto* g = GetObject().GetComponent<GoogleLogin>()) g->InitializeAuthService();
}

void FBLogin::OnHideGame(bool isGameShown) {
    GetWorld().GetTime().timeScale = isGameShown ? 1 : 0;
}

void FBLogin::Login() {
    SetButtonsInteractable(false);
    BeginTry();
    if (auto* s = StatusStringText.Get()) s->text = "Loading...";
    zs::Ref<FBLogin> self(this);
    zs::SignInKit::Facebook().LogIn({"public_profile", "email"}, [self](const zs::KitResult& r) {
        if (FBLogin* f = self.Get()) f->AuthCallBack(r);
    });
}

void FBLogin::AuthCallBack(const zs::KitResult& result) {
    if (result.status == zs::KitStatus::Faulted) {
        zs::Log::Error(result.error);
        return SignInFailed(kFaultedText);
    }
    // Past a fault, the kit's own logged-in state decides, not the status; Cancelled only selects
    // the message.
    if (!zs::SignInKit::Facebook().IsLoggedIn()) {
        zs::Log::Info("FB Login failed.");
        return SignInFailed(result.status == zs::KitStatus::Cancelled ? kCancelledText
                                                                      : kFailedText);
    }
    zs::Log::Info("FB Login success");
    isLoggedin = true;
    GetData();
}

void FBLogin::GetData() {
    zs::Ref<FBLogin> self(this);
    zs::SignInKit::Facebook().FetchIdentity(
        kGraphMe, [self](const zs::KitResult& r, const nlohmann::json& data) {
            if (FBLogin* f = self.Get()) f->GetUserInfo(r, data);
        });
}

void FBLogin::GetUserInfo(const zs::KitResult& result, const nlohmann::json& data) {
    if (!result.Ok()) {
        zs::Log::Error(result.error);
        return SignInFailed(kFaultedText);
    }
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    gm->userName = Field(data, "id");
    gm->_email = CapDisplayName(Field(data, "email"));
    gm->firstName = CapDisplayName(Field(data, "first_name"));
    gm->lastName = CapDisplayName(Field(data, "last_name"));
    std::string url;
    // The address lies at picture.data.url. Each level is checked before the next is read, and a
    // gap leaves url empty, for which MenuCanvas shows the default picture.
    if (data.is_object() && data.contains("picture") && data["picture"].is_object() &&
        data["picture"].contains("data") && data["picture"]["data"].is_object())
        url = Field(data["picture"]["data"], "url");
    gm->photoUrl = url;
    auto user = zs::SignInKit::Facebook().CurrentUser();
    // Without a current user the proof is reset to its default value, so one from an earlier
    // sign-in does not stay behind.
    gm->signInProof = user ? user->serverProof : decltype(gm->signInProof){};

    zs::Prefs& prefs = zs::Prefs::Global();
    // GoogleLogin::InitializeAuthService reads this value and calls Login without a button press
    // when it is "FB".
    prefs.SetString(PrefKeys::PreviousLogin, "FB");
    prefs.Save();
    if (DatabaseManager* db = DatabaseManager::instance) db->Login(this, nullptr);
    StartPartialBar();
}

// Only the presence of a value is tested, so even an empty text counts as an error.
void FBLogin::LoadNextScene(std::optional<std::string> _error) {
    loadNextSceneCalls.push_back(_error);
    if (!_error) {
        StartTask(LoadingBar(1));
        return;
    }
    // GetUserInfo has already started the partial bar, so a refusal has to empty it again.
    SetBarFill(0);
    SignInFailed(*_error);
}

}  // namespace zestory
