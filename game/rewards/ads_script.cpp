#include "rewards/ads_script.h"

#include "core/singleton.h"
#include "platform/log.h"

namespace zestory {

AdsScript* AdsScript::instance = nullptr;

void AdsScript::OnCreate() {
    ClaimPersistentInstance(instance, this);
}

void AdsScript::OnDestroyed() {
    ReleaseInstance(instance, this);
}

void AdsScript::ShowRewardedAd(const std::string& _sceneName) {
    SceneNameToBeLoaded = _sceneName;
    requests.push_back(_sceneName);
    // No advert service yet: the placement is never ready, so nothing is shown.
    zs::Log::Info("Rewarded ad requested (" + _sceneName + "): no advert service");
}

}  // namespace zestory
