/*
 * Pumps the sign-in kit and the push service once a frame, from the one component registered as
 * the instance; the frames of any other copy do nothing.
 */
#include "shell/service_pump.h"

#include "core/singleton.h"
#include "platform/services/push_service.h"
#include "platform/services/sign_in_kit.h"

namespace zestory {

ServicePump* ServicePump::instance = nullptr;

void ServicePump::OnCreate() {
    ClaimPersistentInstance(instance, this);
}

void ServicePump::OnDestroyed() {
    ReleaseInstance(instance, this);
}

void ServicePump::OnFrame() {
    if (instance != this) return;
    zs::SignInKit::Pump();
    zs::PushService::Global().Pump();
}

}  // namespace zestory
