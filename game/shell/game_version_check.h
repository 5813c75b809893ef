#pragma once
// The version check of the "Login" scene, as far as the backend client needs it
// today: told whether the server's version differs from the game's. The full
// screen comes with its own issue.
#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class GameVersionCheck : public zs::Component, public VersionCheckScreen {
    ZS_COMPONENT(GameVersionCheck)
  public:
    // true: the versions differ and the update prompt shows.
    void UpdateGameVersionDialogue(bool needsUpdate) override { (void)needsUpdate; }
};

}  // namespace zestory
