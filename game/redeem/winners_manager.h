#pragma once
// The winners board, as far as the backend client needs it today: it receives
// the winner records of "get_all_winners". The full screen comes with its own issue.
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/world.h"

namespace zestory {

class WinnersManager : public zs::Component, public WinnersBoard {
    ZS_COMPONENT(WinnersManager)
  public:
    // One piece per winner record, in reply order.
    void SetData(std::vector<std::string> winnersData) override { (void)winnersData; }
};

}  // namespace zestory
