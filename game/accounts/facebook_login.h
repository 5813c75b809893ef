#pragma once
// The Facebook sign-in of the sign-in screen (on the login-scripts object, beside
// GoogleLogin): starts the Facebook kit, logs in with read permissions, copies
// the Graph identity into the player state, remembers "FB" as the last method
// and hands the player to the backend client while the loading bar runs.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "accounts/sign_in_base.h"
#include "platform/services/sign_in_kit.h"

namespace zestory {

class FBLogin : public SignInBase {
    ZS_COMPONENT(FBLogin)
  public:
    bool isLoggedin = false;

    void OnCreate() override;

    // The kit's init-complete callback: logs, then the Google side's start-up.
    void SetInit();
    // The kit's screens cover (false) or uncover (true) the game.
    void OnHideGame(bool isGameShown);
    // The sign-in button; the start-up when "PreviousLogin" is "FB".
    void Login();
    void AuthCallBack(const zs::KitResult& result);
    void GetData();
    void GetUserInfo(const zs::KitResult& result, const nlohmann::json& data);
    // From the backend client: no error, finish the bar; an error, show it.
    void LoadNextScene(std::optional<std::string> _error) override;

    // What a failed try says under the buttons (the kit's own error goes to the log).
    static constexpr const char* kCancelledText = "FB Login canceled. Try again.";
    static constexpr const char* kFailedText = "FB Login failed. Try again.";
    static constexpr const char* kFaultedText = "FB Login is faulted. Try again.";

    static constexpr const char* kGraphMe = "/me?fields=id,email,first_name,last_name,picture{url}";
};

}  // namespace zestory
