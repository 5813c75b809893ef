#pragma once
// What the two sign-in components of the login-scripts object share: the
// sign-in screen's objects, the loading bar and the end of a sign-in.
#include <optional>
#include <string>
#include <vector>

#include "backend/screens.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class SignInBase : public zs::Component, public SignInScreen {
  public:
    std::vector<zs::Handle> toBeHidden;  // hidden when the main menu opens
    zs::Handle MainMenuScreen;
    zs::Ref<zs::Button> FBLoginButton, GoogleLoginButton;
    // Status line of the loading panel; its parent is the panel, whose first child
    // carries the bar's fill.
    zs::Ref<zs::Label> StatusStringText;
    // Under the sign-in buttons: why the last try failed (hidden while none did).
    zs::Ref<zs::Label> SignInErrorText;
    float loadingProgress = 0.05f;

    // What the backend client has told this screen, in order (tests read it).
    std::vector<std::optional<std::string>> loadNextSceneCalls;

    // The bar creeps towards `amount`; at 1 the main menu replaces the sign-in screen.
    zs::Task LoadingBar(float amount);
    // Both sign-in buttons (not) interactable.
    void SetButtonsInteractable(bool on);
    // The loading panel (parent of the status line).
    zs::Object* LoadingPanel() const;
    // The bar's fill now (0 when there is no bar).
    float BarFill() const;
    void SetBarFill(float f);
    // A partial target for the bar: uniform in [0.3, 0.8].
    static float PartialTarget();

  protected:
    void ShowMainMenu();
    // A try begins: the loading panel comes up and the last failure's text goes.
    void BeginTry();
    // A try failed at any step: the loading panel goes (it covers the buttons), the
    // status line and the text under the buttons say why, and both buttons take
    // presses again, so the player may try again with either provider.
    void SignInFailed(const std::string& text);
    // After the server signed the player out: its reason under the buttons, once.
    void ShowSignedOutReason();
    // Starts the bar's creep towards a partial target (kept, so an error can stop it).
    void StartPartialBar();
    // A failed sign-in: the creep stops, so the bar stays where the screen puts it
    // and the next try starts from the beginning.
    void StopPartialBar();
    zs::TaskId partialBar_ = 0;
};

}  // namespace zestory
