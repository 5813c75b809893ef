#pragma once
// The gift-card redemption screen, as far as the backend client needs it today:
// told when the prize-winners entry has been stored. The full screen comes with
// its own issue.
#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class RedeemPrizes : public zs::Component, public PrizeRedeemScreen {
    ZS_COMPONENT(RedeemPrizes)
  public:
    void UserIsAddedToWinners() override {}
};

}  // namespace zestory
