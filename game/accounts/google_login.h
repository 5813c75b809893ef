#pragma once
// The Google sign-in (on the login-scripts object, beside FBLogin): the start-up
// dispatch by "PreviousLogin", and the sign-in through the Google kit and the
// token-exchange authentication service.
#include <optional>
#include <string>

#include "accounts/sign_in_base.h"
#include "platform/services/sign_in_kit.h"

namespace zestory {

class GoogleLogin : public SignInBase {
    ZS_COMPONENT(GoogleLogin)
  public:
    // The authentication service, shared by every instance (log-out signs it out).
    static zs::SignInKit* _auth;
    std::optional<zs::KitUser> authUser;
    bool isLoggedIn = false;

    // The process-wide sign-in configuration, set by the first Signin().
    struct Configuration {
        bool RequestEmail = false, RequestIdToken = false;
        std::string WebClientId;
    };
    static std::optional<Configuration>& configuration();

    // From FBLogin once the Facebook kit is ready.
    void InitializeAuthService();
    void AuthStateChanged();
    // The sign-in button; the start-up when "PreviousLogin" is "Google".
    void Signin();
    void OnAccountChosen(const zs::KitResult& result);
    void OnTokenExchanged(const zs::KitResult& result);
    // From the backend client: no error, finish the bar; an error, show it.
    void LoadNextScene(std::optional<std::string> _error) override;

    // The display name split at blanks: word 1 and word 2 (empty when missing).
    static std::pair<std::string, std::string> SplitDisplayName(const std::string& displayName);

  private:
    std::string AuthUserId() const { return authUser ? authUser->id : ""; }
};

}  // namespace zestory
