#pragma once
// The rewarded-advert wrapper. For now a local stand-in: it records each request
// and logs it; the advert service itself comes with a later change.
#include <string>
#include <vector>

#include "platform/world.h"

namespace zestory {

class AdsScript : public zs::Component {
    ZS_COMPONENT(AdsScript)
  public:
    static AdsScript* instance;

    std::string SceneNameToBeLoaded = "NULL";
    // Every scene name handed to ShowRewardedAd, in order (read by tests and bots).
    std::vector<std::string> requests;

    // Records the scene to open after a fully watched advert and asks for one.
    void ShowRewardedAd(const std::string& _sceneName);

    void OnCreate() override;
    void OnDestroyed() override;
};

}  // namespace zestory
