#pragma once
// The cash redemption screen, as far as the backend client needs it today: the
// account age in days and the outcome of the winners entry. The full screen
// comes with its own issue.
#include <string>

#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class RedeemCash : public zs::Component, public CashRedeemScreen {
    ZS_COMPONENT(RedeemCash)
  public:
    // The whole "get_user_login_time" reply.
    void SetUserTime(std::string _userTime) override { (void)_userTime; }
    // The whole "add_user_to_winners" reply; the screen tests it for "Error".
    void UserIsAddedToWinners(std::string statusText) override { (void)statusText; }
};

}  // namespace zestory
