#pragma once
// The Facebook sign-in screen, as far as the backend client needs it today: the
// end of the login chain calls LoadNextScene, with an error text when the login
// itself failed. The full screen (kit, loading bar, menu) comes with its own issue.
#include <optional>
#include <string>

#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class FBLogin : public zs::Component, public SignInScreen {
    ZS_COMPONENT(FBLogin)
  public:
    bool isLoggedin = false;
    float loadingProgress = 0.05f;

    // No error: all data is loaded and the menu may open. An error: show it.
    void LoadNextScene(std::optional<std::string> _error) override { (void)_error; }
};

}  // namespace zestory
