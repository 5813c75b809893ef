#pragma once
// The draw results screen, as far as the backend client needs it today: the
// after-draw chain ends by showing its play-again button. The full screen comes
// with its own issue.
#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class LottoUIHandler : public zs::Component, public DrawResultsScreen {
    ZS_COMPONENT(LottoUIHandler)
  public:
    void SetActivePlayAgainButton() override {}
};

}  // namespace zestory
