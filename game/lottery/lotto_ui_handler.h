#pragma once
// The draw results screen, as far as the backend client needs it today: the
// after-draw chain ends by showing its play-again button. The full screen comes
// with its own issue.
#include "platform/world.h"

namespace zestory {

class LottoUIHandler : public zs::Component {
    ZS_COMPONENT(LottoUIHandler)
  public:
    void SetActivePlayAgainButton() { ++playAgainCalls; }

    int playAgainCalls = 0;
};

}  // namespace zestory
