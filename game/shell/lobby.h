#pragma once
// The lobby of the main menu, as far as the backend client needs it today: it
// asks for the draw countdown and is told by InitMe() once the reply is in the
// player state. The full screen comes with its own issue.
#include "platform/world.h"

namespace zestory {

class UIHandler : public zs::Component {
    ZS_COMPONENT(UIHandler)
  public:
    // The countdown fields of the player state are fresh: start the lobby's countdown.
    void InitMe() { ++initMeCalls; }

    int initMeCalls = 0;
};

}  // namespace zestory
