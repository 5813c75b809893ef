/*
 * Logs push events between the component's first frame and its destruction, keeping both
 * subscription ids so the callbacks can be withdrawn.
 */
#include "accounts/push_notifications_service.h"

#include "platform/object/log.h"
#include "platform/services/push_service.h"

namespace zestory {

void PushNotificationsService::OnFirstFrame() {
    zs::PushService& push = zs::PushService::Global();
    tokenSub_ = push.SubscribeToken(
        [](const std::string&) { zs::Log::Info("Received Registration Token: "); });
    messageSub_ = push.SubscribeMessage(
        [](const zs::PushMessage& m) { zs::Log::Info("Received a new message from: " + m.from); });
}

void PushNotificationsService::OnDestroyed() {
    zs::PushService& push = zs::PushService::Global();
    // A zero id means OnFirstFrame stored no subscription, so there is nothing to withdraw.
    if (tokenSub_) push.Unsubscribe(tokenSub_);
    if (messageSub_) push.Unsubscribe(messageSub_);
}

}  // namespace zestory
