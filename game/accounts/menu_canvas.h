#pragma once
// The menu canvas: the persistent main-menu layer over every scene. It shows the
// player's name, photo and both balances, and holds the side bar (log-out, the
// notification toggle, links), the daily-reward calendar's root, the profile
// editor and the version check's flag.
//
// Its first child is the main menu's top-level panel (hidden while a ticket
// screen is open); that panel's first child is the front panel (hidden by the
// jackpot view, shown again by the lobbies).
#include <string>

#include "catalogue/views.h"
#include "platform/media/texture.h"
#include "platform/object/task.h"
#include "platform/object/world.h"
#include "platform/widgets/widgets.h"

namespace zestory {

class EditProfile;

class MenuCanvas : public zs::Component, public MenuView {
    ZS_COMPONENT(MenuCanvas)
  public:
    static MenuCanvas* instance;

    zs::Handle
        _DailyRewardObj;  // root of the daily-reward calendar (its first child: the calendar)
    zs::Ref<zs::Label> UserDisplayName;
    zs::Ref<zs::Label> DollarCurrency;
    zs::Ref<zs::Label> CoinsCurrency;
    zs::Ref<zs::Image> UserImage;
    zs::Handle _editProfileObj;            // the object carrying EditProfile
    zs::Handle NotificationsToggleButton;  // its first child is the off marker
    bool hasCheckedGameVersion = false;

    // Name, balances and the photo (end of sign-in).
    void UpdateUserData();
    // "first name + blank + initial + full stop"; the first name alone without a last name.
    void UpdateUserName() override;
    // Both balances of the player state.
    void UpdateUserCurrency() override;
    // Shows a downloaded or kit picture and keeps its image string.
    void DisplayProfilePic(zs::TexturePtr texture);
    // The most pixels a side the shown photo keeps (the round frames are smaller).
    static constexpr int kPhotoSide = 256;
    zs::Task DisplayProfilePhoto();
    void SaveUserImageForWinnerScreen(const zs::Texture& _myTexture);
    void LoadLottoScene();
    void LoadScratchScene();
    void OnClickDailyRewardButton();
    void EditProfileIsDone() override;
    void EditProfileFailed(bool refusedByServer) override;
    void OnClikcOpenLink(const std::string& _link);
    void EnablePushNotifications();
    void DisablePushNotifications();
    void ShowJackpotArea();
    void LogOut();
    // The server refused the session (signed out elsewhere, expired, ended by an
    // operator): as a log-out, without asking the server to end it.
    void SignedOut() override;

    // The side bar slides in from the left and back (not named by the game's flow
    // beyond its closed place, which LogOut restores).
    void OpenSidebar();
    void CloseSidebar();
    // Opens the profile editor.
    void OpenEditProfile();
    // The side bar's HOME: the main menu from any scene (the way the back key returns
    // from the game scenes); on the main menu itself it only puts the bar away.
    void GoHome();
    zs::Task HomeUnlessLeft(std::string scene);
    // Where the redemption screens are opened from (the redemption issue fills these in).
    zs::Handle RedeemButton;

    // The main menu's top-level panel (first child) and its front panel (its first child).
    zs::Object* TopLevelPanel() const;
    zs::Object* FrontPanel() const;

    // The name label's text for a first and last name (see UpdateUserName).
    static std::string DisplayName(const std::string& firstName, const std::string& lastName);
    // The image string of some JPEG bytes: decimals joined by "@*@".
    static std::string ImageString(const std::vector<uint8_t>& jpeg);

    void OnCreate() override;
    void OnFirstFrame() override;
    void OnDestroyed() override;
    // Hides the menu and signs the player out of the game (kits, player state), which
    // loads the "Login" scene with its sign-in screen.
    void BackToSignIn();

    // The picture shown while the player has no photo (scene data).
    zs::Sprite DefaultPhoto;
};

}  // namespace zestory
