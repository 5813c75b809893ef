#pragma once
// The winners board, as far as the backend client needs it today: it receives
// the winner records of "get_all_winners". The full screen comes with its own issue.
#include <string>
#include <vector>

#include "platform/world.h"

namespace zestory {

class WinnersManager : public zs::Component {
    ZS_COMPONENT(WinnersManager)
  public:
    // One piece per winner record, in reply order.
    void SetData(std::vector<std::string> winnersData) {
        received.push_back(std::move(winnersData));
    }

    std::vector<std::vector<std::string>> received;
};

}  // namespace zestory
