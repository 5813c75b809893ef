#pragma once
// The Facebook sign-in screen, as far as the backend client needs it today: the
// end of the login chain calls LoadNextScene, with an error text when the login
// itself failed. The full screen (kit, loading bar, menu) comes with its own issue.
#include <optional>
#include <string>
#include <vector>

#include "platform/world.h"

namespace zestory {

class FBLogin : public zs::Component {
    ZS_COMPONENT(FBLogin)
  public:
    bool isLoggedin = false;
    float loadingProgress = 0.05f;

    // No error: all data is loaded and the menu may open. An error: show it.
    void LoadNextScene(std::optional<std::string> _error) {
        loadNextSceneCalls.push_back(std::move(_error));
    }

    // What the backend client has told this screen, in order.
    std::vector<std::optional<std::string>> loadNextSceneCalls;
};

}  // namespace zestory
