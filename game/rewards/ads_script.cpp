/*
 * Plays a rewarded advert on request and loads the scene the caller named once it has been watched
 * to the end. ShowRewardedAd stores the name before the advert starts and HandleShowResult reads
 * it back from that shared field, so the latest request decides the scene.
 */
#include "rewards/ads_script.h"

#include "core/scene_names.h"
#include "core/singleton.h"
#include "platform/object/log.h"
#include "platform/storage/settings.h"

namespace zestory {

AdsScript* AdsScript::instance = nullptr;

void AdsScript::OnCreate() {
    ClaimPersistentInstance(instance, this);
}

void AdsScript::OnFirstFrame() {
    // A copy that did not claim the instance must not initialise the service again.
    if (instance != this) return;
    const zs::Settings& s = zs::Settings::Global();
    zs::Advertisement::Global().Initialize(s.GetString("adsGameId"), false, s);
}

void AdsScript::OnDestroyed() {
    ReleaseInstance(instance, this);
}

void AdsScript::ShowRewardedAd(const std::string& _sceneName) {
    SceneNameToBeLoaded = _sceneName;
    requests.push_back(_sceneName);
    zs::Advertisement& ads = zs::Advertisement::Global();
    if (!ads.IsReady(kPlacement)) return;
    // The result may arrive after this component is gone, so the callback holds a Ref and checks
    // it.
    zs::Ref<AdsScript> self(this);
    ads.Show(GetWorld(), kPlacement, [self](zs::ShowResult result) {
        if (AdsScript* a = self.Get()) a->HandleShowResult(result);
    });
}

void AdsScript::HandleShowResult(zs::ShowResult result) {
    switch (result) {
        case zs::ShowResult::Failed:
            zs::Log::Error("The ad failed to be shown.");
            break;
        case zs::ShowResult::Skipped:
            zs::Log::Info("The ad was skipped before reaching the end.");
            break;
        case zs::ShowResult::Finished:
            zs::Log::Info("The ad was successfully shown.");
            if (GetWorld().ActiveSceneName() == SceneNames::WinningNumbers)
                GetWorld().LoadScene(SceneNameToBeLoaded);
            break;
    }
}

}  // namespace zestory
