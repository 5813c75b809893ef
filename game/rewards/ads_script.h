#pragma once
// The rewarded-advert wrapper: a persistent singleton over the advert service
// (platform/services/adverts.h). A fully watched advert opens the scene it was asked for,
// but only while the countdown screen's scene is active; every other outcome only
// leaves a log line.
#include <string>
#include <vector>

#include "platform/object/world.h"
#include "platform/services/adverts.h"

namespace zestory {

class AdsScript : public zs::Component {
    ZS_COMPONENT(AdsScript)
  public:
    static AdsScript* instance;
    static constexpr const char* kPlacement = "rewardedVideo";

    std::string SceneNameToBeLoaded = "NULL";
    // Every scene name handed to ShowRewardedAd, in order (read by tests and bots).
    std::vector<std::string> requests;

    // Records the scene to open after a fully watched advert and shows one if ready.
    void ShowRewardedAd(const std::string& _sceneName);
    // The advert service's result callback.
    void HandleShowResult(zs::ShowResult result);

    void OnCreate() override;
    void OnFirstFrame() override;
    void OnDestroyed() override;
};

}  // namespace zestory
