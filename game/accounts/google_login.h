#pragma once
// The Google sign-in screen, as far as the backend client needs it today (see
// facebook_login.h); the full screen comes with its own issue.
#include <optional>
#include <string>

#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class GoogleLogin : public zs::Component, public SignInScreen {
    ZS_COMPONENT(GoogleLogin)
  public:
    float loadingProgress = 0.05f;

    void LoadNextScene(std::optional<std::string> _error) override { (void)_error; }
};

}  // namespace zestory
