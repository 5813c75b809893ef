#pragma once
// The lobby of the main menu, as far as the backend client needs it today: it
// asks for the draw countdown and is told by InitMe() once the reply is in the
// player state. The full screen comes with its own issue.
#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class UIHandler : public zs::Component, public LobbyScreen {
    ZS_COMPONENT(UIHandler)
  public:
    // The countdown fields of the player state are fresh: start the lobby's countdown.
    void InitMe() override {}
};

}  // namespace zestory
