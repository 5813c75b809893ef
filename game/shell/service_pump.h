#pragma once
// Hands the outside services' answers to the game once a frame, on the main
// thread: the sign-in kits' finished steps and the push service's inbox.
#include "platform/object/world.h"

namespace zestory {

class ServicePump : public zs::Component {
    ZS_COMPONENT(ServicePump)
  public:
    static ServicePump* instance;
    void OnCreate() override;
    void OnDestroyed() override;
    void OnFrame() override;
};

}  // namespace zestory
