#include "rewards/ads_script.h"

#include "platform/log.h"

namespace zestory {

AdsScript* AdsScript::instance = nullptr;

void AdsScript::OnCreate() {
    if (instance && instance != this) {
        world().Destroy(&object());
        return;
    }
    instance = this;
    object().MarkPersistent();
}

void AdsScript::OnDestroyed() {
    if (instance == this) instance = nullptr;
}

void AdsScript::ShowRewardedAd(const std::string& _sceneName) {
    SceneNameToBeLoaded = _sceneName;
    requests.push_back(_sceneName);
    // No advert service yet: the placement is never ready, so nothing is shown.
    zs::Log::Info("Rewarded ad requested (" + _sceneName + "): no advert service");
}

}  // namespace zestory
