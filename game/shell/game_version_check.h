#pragma once
// The version check of the "Login" scene: once per process it asks the server
// for the current game version; a match starts sign-in (the login-scripts
// object), a mismatch shows the update dialogue whose button opens the store.
//
// Children by index: 0 the backdrop, 1 and 2 shown while the check is pending or
// passed, 3 the update dialogue. A request that fails shows `RetryPanel` in place
// of child 2 ("Checking for updates..."), whose button asks again.
#include <vector>

#include "backend/screens.h"
#include "platform/object/world.h"

namespace zestory {

class GameVersionCheck : public zs::Component, public VersionCheckScreen {
    ZS_COMPONENT(GameVersionCheck)
  public:
    zs::Handle LoginScriptsObj;
    zs::Handle RetryPanel;  // what a failed request shows, with its "try again" button

    void OnFirstFrame() override;
    // From the backend client: true when the server's version differs from the app's.
    void UpdateGameVersionDialogue(bool showVersionMissMatchDialogue) override;
    // The update dialogue's button: the game's page in the store.
    void OnClickUpdateGame();
    // The version request failed: the retry panel replaces the progress text.
    void VersionCheckFailed() override;
    // The retry panel's button: the progress text again and a new request.
    void OnClickRetry();

    std::vector<bool> dialogueCalls;  // what the backend client said, in order
};

}  // namespace zestory
