#include "accounts/menu_canvas.h"

#include <string>

#include "accounts/edit_profile.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "core/singleton.h"
#include "platform/media/image_io.h"
#include "platform/media/jpeg.h"
#include "platform/media/texture.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/services/notifications.h"
#include "platform/services/url_opener.h"
#include "platform/storage/prefs.h"
#include "text/number_text.h"

namespace zestory {

MenuCanvas* MenuCanvas::instance = nullptr;

void MenuCanvas::OnCreate() {
    if (ClaimPersistentInstance(instance, this)) MenuView::instance = this;
}

void MenuCanvas::OnFirstFrame() {
    if (instance != this) return;
    if (zs::Object* toggle = GetWorld().Get(NotificationsToggleButton))
        if (zs::Object* off = toggle->Child(0))
            off->SetActive(zs::Prefs::Global().GetInt(PrefKeys::TogglePushNotifications) != 0);
}

void MenuCanvas::OnDestroyed() {
    ReleaseInstance(instance, this);
    if (MenuView::instance == this) MenuView::instance = nullptr;
}

void MenuCanvas::UpdateUserCurrency() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    // The scratch lobby's balance bar shows the catalogue's copies: they follow too.
    if (LotteryController::instance) LotteryController::instance->FollowPlayerState();
    // Labels on a hidden panel too: reached through their objects.
    if (zs::Object* o = GetWorld().Get(CoinsCurrency.GetHandle()))
        if (auto* l = o->GetComponent<zs::Label>()) l->text = ThousandsText(gm->currency1);
    if (zs::Object* o = GetWorld().Get(DollarCurrency.GetHandle()))
        if (auto* l = o->GetComponent<zs::Label>()) {
            // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "$" + text.
            std::string text = "$";
            text += FloatText(gm->currency2);
            l->text = std::move(text);
        }
}

namespace {
// The first whole character of a UTF-8 text, with the combining marks that follow it.
std::string FirstCharacter(const std::string& s) {
    if (s.empty()) return "";
    auto length = [](unsigned char c) -> size_t {
        if (c < 0x80) return 1;
        if ((c >> 5) == 0x6) return 2;
        if ((c >> 4) == 0xE) return 3;
        if ((c >> 3) == 0x1E) return 4;
        return 1;  // a stray byte counts as one character
    };
    size_t n = std::min(length(static_cast<unsigned char>(s[0])), s.size());
    // Combining diacritical marks (U+0300..U+036F) belong to the character before.
    while (n + 1 < s.size() && static_cast<unsigned char>(s[n]) == 0xCC) n += 2;
    while (n + 1 < s.size() && static_cast<unsigned char>(s[n]) == 0xCD &&
           static_cast<unsigned char>(s[n + 1]) <= 0xAF)
        n += 2;
    return s.substr(0, n);
}
}  // namespace

std::string MenuCanvas::DisplayName(const std::string& firstName, const std::string& lastName) {
    // A one-word name (no last name) shows as the first name alone: "Cher", not "Cher .".
    if (lastName.empty()) return firstName;
    return firstName + " " + FirstCharacter(lastName) + ".";
}

void MenuCanvas::UpdateUserName() {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    std::string name = DisplayName(gm->firstName, gm->lastName);
    if (zs::Object* o = GetWorld().Get(UserDisplayName.GetHandle()))
        if (auto* l = o->GetComponent<zs::Label>()) l->text = name;
}

void MenuCanvas::UpdateUserData() {
    UpdateUserName();
    UpdateUserCurrency();
    // The Facebook kit's picture request and the download of the photo address are
    // one path here: the stand-in kit's picture is the photo address.
    StartTask(DisplayProfilePhoto());
}

zs::Task MenuCanvas::DisplayProfilePhoto() {
    GameManager* gm = GameManager::instance;
    if (!gm) co_return;
    std::string url = gm->photoUrl;
    if (url.empty()) {
        // No photo at the sign-in service: the default picture, and no image string.
        if (zs::Object* o = GetWorld().Get(UserImage.GetHandle()))
            if (auto* img = o->GetComponent<zs::Image>()) img->sprite = DefaultPhoto;
        co_return;
    }
    zs::TexturePtr tex;
    if (url.rfind("file://", 0) == 0) {
        tex = zs::LoadPictureFile(url.substr(7));
    } else {
        auto req = zs::Http::GetTexture(url);
        co_await req->Done();
        if (!req->Ok()) {
            zs::Log::Error(req->Error());
            co_return;
        }
        const std::string& body = req->Body();
        tex = zs::DecodePicture(std::vector<uint8_t>(body.begin(), body.end()));
    }
    if (!tex) co_return;  // logged by the loader; image and string keep their values
    DisplayProfilePic(tex);
}

void MenuCanvas::DisplayProfilePic(zs::TexturePtr texture) {
    if (!texture) return;
    if (zs::Object* o = GetWorld().Get(UserImage.GetHandle()))
        if (auto* img = o->GetComponent<zs::Image>()) {
            // The frame is round: the photo's centred square, clipped to its circle.
            zs::Sprite s;
            s.texture = zs::RoundPicture(*texture, kPhotoSide);
            if (!s.texture) s.texture = texture;
            s.w = s.texture->width;
            s.h = s.texture->height;
            s.name = "UserPhoto";
            img->sprite = s;
        }
    SaveUserImageForWinnerScreen(*texture);
}

std::string MenuCanvas::ImageString(const std::vector<uint8_t>& jpeg) {
    std::string out;
    out.reserve(jpeg.size() * 6);
    for (size_t i = 0; i < jpeg.size(); ++i) {
        out += std::to_string(int(jpeg[i]));
        if (i + 1 < jpeg.size()) out += "@*@";
    }
    return out;
}

void MenuCanvas::SaveUserImageForWinnerScreen(const zs::Texture& _myTexture) {
    GameManager* gm = GameManager::instance;
    if (!gm) return;
    // The photo as an avatar (at most 96 pixels a side) keeps a winner record small.
    std::vector<uint8_t> jpeg = zs::EncodeAvatarJpeg(_myTexture, 75);
    gm->userImageDataForWinnerScreen = "";
    gm->userImageDataForWinnerScreen = ImageString(jpeg);
}

void MenuCanvas::LoadLottoScene() {
    GameManager* gm = GameManager::instance;
    bool held = gm && gm->userNumbers1[0] != 0;
    GetWorld().LoadScene(held ? SceneNames::WinningNumbers : SceneNames::LottoMachine);
}

void MenuCanvas::LoadScratchScene() {
    GetWorld().LoadScene(SceneNames::Scratch);
}

void MenuCanvas::OnClickDailyRewardButton() {
    if (zs::Object* root = GetWorld().Get(_DailyRewardObj))
        if (zs::Object* first = root->Child(0)) {
            first->Show();
            if (zs::Object* calendar = first->Child(0)) calendar->Show();
        }
}

void MenuCanvas::EditProfileIsDone() {
    if (zs::Object* o = GetWorld().Get(_editProfileObj))
        if (auto* e = o->GetComponent<EditProfile>()) e->EditProfileDone();
}

void MenuCanvas::EditProfileFailed(bool refusedByServer) {
    if (zs::Object* o = GetWorld().Get(_editProfileObj))
        if (auto* e = o->GetComponent<EditProfile>()) e->EditProfileFailed(refusedByServer);
}

void MenuCanvas::OnClikcOpenLink(const std::string& _link) {
    zs::UrlOpener::Open(_link);
}

void MenuCanvas::EnablePushNotifications() {
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetInt(PrefKeys::TogglePushNotifications, 0);
    prefs.Save();
    if (zs::Object* selected = GetWorld().Get(GetWorld().GetInput().SelectedObject()))
        selected->Hide();
}

void MenuCanvas::DisablePushNotifications() {
    zs::Prefs& prefs = zs::Prefs::Global();
    prefs.SetInt(PrefKeys::TogglePushNotifications, 1);
    prefs.Save();
    if (zs::Object* selected = GetWorld().Get(GetWorld().GetInput().SelectedObject()))
        if (zs::Object* off = selected->Child(0)) off->Show();
    zs::LocalNotifications::Global().CancelAll();
}

void MenuCanvas::ShowJackpotArea() {
    if (zs::Object* info = GetWorld().Find("Info_Canvas"))
        if (zs::Object* first = info->Child(0))
            if (zs::Object* second = first->Child(1))
                if (auto* l = second->GetComponent<zs::Label>())
                    if (GameManager* gm = GameManager::instance)
                        l->text = FloatText(gm->jackpotValue);
    if (zs::Object* front = FrontPanel()) front->Hide();
}

void MenuCanvas::CloseSidebar() {
    if (zs::Object* bar = GetWorld().Find("Sidebar")) {
        bar->position = {-720.0f, -0.002685547f};
        bar->size.x = 360.0f;
        // Off screen is not enough for its wider contents: it is hidden as well.
        bar->Hide();
    }
}

void MenuCanvas::OpenSidebar() {
    // The bar lies under the top-level panel, which may be hidden: look it up by index.
    zs::Object* top = TopLevelPanel();
    zs::Object* bar = top ? top->FindChild("Sidebar") : nullptr;
    if (!bar) return;
    bar->Show();
    bar->size.x = 720.0f;
    bar->position = {-180.0f, 0.0f};
}

void MenuCanvas::GoHome() {
    CloseSidebar();
    if (GetWorld().ActiveSceneName() == SceneNames::Login) return;
    // The scene's own back key takes the player home with what it puts away on the way
    // (a line being picked is dropped); a scene that does not leave on it is left here.
    GetWorld().GetInput().QueueBackKey();
    StartTask(HomeUnlessLeft(GetWorld().ActiveSceneName()));
}

zs::Task MenuCanvas::HomeUnlessLeft(std::string scene) {
    // The back key is read in the next frame and its scene load done at that frame's end.
    for (int i = 0; i < 3; ++i) co_await zs::Wait::NextFrame{};
    if (GetWorld().ActiveSceneName() != scene) co_return;
    zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);  // saved by the next writer
    GetWorld().LoadScene(SceneNames::Login);
}

void MenuCanvas::OpenEditProfile() {
    if (zs::Object* o = GetWorld().Get(_editProfileObj)) o->Show();
}

void MenuCanvas::LogOut() {
    CloseSidebar();
    if (zs::Object* selected = GetWorld().Get(GetWorld().GetInput().SelectedObject()))
        if (zs::Object* confirmation = selected->Parent()) confirmation->Hide();
    // The server ends this device's session: whoever finds it later cannot use it.
    if (DatabaseManager* db = DatabaseManager::instance) db->CloseSession();
    BackToSignIn();
}

void MenuCanvas::SignedOut() {
    CloseSidebar();
    // Whatever of the menu was open (the profile editor, the daily calendar) goes too.
    if (zs::Object* o = GetWorld().Get(_DailyRewardObj)) o->Hide();
    if (zs::Object* o = GetWorld().Get(_editProfileObj)) o->Hide();
    BackToSignIn();
}

void MenuCanvas::BackToSignIn() {
    if (zs::Object* top = TopLevelPanel()) top->Hide();
    if (GameManager* gm = GameManager::instance) gm->Logout();
    // The next player starts from the default picture.
    if (zs::Object* o = GetWorld().Get(UserImage.GetHandle()))
        if (auto* img = o->GetComponent<zs::Image>()) img->sprite = DefaultPhoto;
}

zs::Object* MenuCanvas::TopLevelPanel() const {
    return GetObject().Child(0);
}

zs::Object* MenuCanvas::FrontPanel() const {
    zs::Object* top = TopLevelPanel();
    return top ? top->Child(0) : nullptr;
}

}  // namespace zestory
