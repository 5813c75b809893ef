#pragma once
// The gift-card redemption screen, as far as the backend client needs it today:
// told when the prize-winners entry has been stored. The full screen comes with
// its own issue.
#include "platform/world.h"

namespace zestory {

class RedeemPrizes : public zs::Component {
    ZS_COMPONENT(RedeemPrizes)
  public:
    void UserIsAddedToWinners() { ++addedCalls; }

    int addedCalls = 0;
};

}  // namespace zestory
