#pragma once
// Decides, when the "Login" scene is created, whether the sign-in screen or the
// main-menu screen shows first.
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class MainMenuUI : public zs::Component {
    ZS_COMPONENT(MainMenuUI)
  public:
    zs::Handle LoginScreen, MainMenuScreen, LoginScriptsObj;
    zs::Ref<zs::Button> FB_Login_Button, Google_Login_Button;

    void OnCreate() override;
};

}  // namespace zestory
