#pragma once
// Push messaging: subscribes to the push service's token and message events on
// its first frame and logs them. The token itself is never logged.
#include <cstdint>

#include "platform/object/world.h"

namespace zestory {

class PushNotificationsService : public zs::Component {
    ZS_COMPONENT(PushNotificationsService)
  public:
    void OnFirstFrame() override;
    void OnDestroyed() override;

  private:
    uint64_t tokenSub_ = 0, messageSub_ = 0;
};

}  // namespace zestory
