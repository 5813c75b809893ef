/*
 * Builds the sign-in scene and the shell objects drawn over it, wiring each panel, button and text
 * to the component that runs it. BuildLoginScene first has the persistent objects made, then lays
 * out the sign-in screen, account form, lobby, version check and sign-in scripts, passing handles,
 * references and pointers between them as they come into being. EnsureShellObjects makes the menu
 * canvas, the internet watcher and the services only when their instance pointers are null, so a
 * repeated call adds no second copy. Positions are offsets from the parent's centre, y growing
 * downward, on a screen of 1080 by 1920. Siblings are drawn in the order they are made, so that
 * order matters throughout.
 */
#include "scenes/login_scene.h"

#include <algorithm>
#include <string>

#include "accounts/account_form.h"
#include "accounts/edit_profile.h"
#include "accounts/facebook_login.h"
#include "accounts/fill_image.h"
#include "accounts/google_login.h"
#include "accounts/main_menu_ui.h"
#include "accounts/menu_canvas.h"
#include "accounts/push_notifications_service.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/render/render.h"
#include "platform/services/sign_in_kit.h"
#include "platform/storage/settings.h"
#include "platform/widgets/widgets.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/redeem_screens.h"
#include "scenes/rewards_scene.h"
#include "scenes/rewards_tutorial.h"
#include "scenes/scratch_scene.h"
#include "scenes/social_scene.h"
#include "scenes/theme.h"
#include "shell/check_internet.h"
#include "shell/game_version_check.h"
#include "shell/lobby.h"
#include "shell/screen_fitting.h"
#include "shell/service_pump.h"

namespace zestory {
namespace {

using namespace build_kit;

// The game's palette (scenes/theme.h), and the sign-in screens' own colours.
using theme::kCoinInk;
using theme::kDim;
using theme::kDollarInk;
using theme::kGoldBottom;
using theme::kGoldInk;
using theme::kGoldTop;
using theme::kGreenBottom;
using theme::kGreenTop;
using theme::kGreyBottom;
using theme::kGreyInk;
using theme::kGreyTop;
using theme::kPanelBottom;
using theme::kPanelTop;
using theme::kPinkBottom;
using theme::kPinkTop;
using theme::kWhite;
constexpr Color kBlueTop{96, 150, 255, 255}, kBlueBottom{40, 84, 200, 255};
constexpr Color kFbTop{86, 128, 226, 255}, kFbBottom{46, 82, 170, 255};
constexpr Color kSoft{230, 220, 255, 255};
// Plain colours the helpers start from, before a face is painted over them.
constexpr Color kButton{255, 196, 64, 255};
constexpr Color kPanel{40, 28, 72, 255};
constexpr Color kInk{40, 30, 30, 255};

// Every label under `o` (itself included).
template <class F>
void ForEachLabel(Object& o, const F& fn) {
    // The object's own label counts as well as its children's; the notification toggle needs this,
    // since its caption sits on the button itself.
    if (auto* l = o.GetComponent<zs::Label>()) fn(*l);
    // Walks the subtree as it stands now. A label added after the walk keeps its own look, which
    // the game cards rely on.
    for (size_t i = 0; i < o.ChildCount(); ++i) ForEachLabel(*o.Child(i), fn);
}

// A rounded button with a vertical gradient, a soft shadow and a bold caption.
void StyleButton(Object& o, Color top, Color bottom, Color ink) {
    // Half the shorter side rounds the ends fully: a 600 by 118 button gets 59 and becomes a pill,
    // a 110 by 110 one gets 55 and becomes a circle.
    float radius = std::min(o.size.x, o.size.y) / 2;
    theme::ShadedFace(o, top, bottom, radius, 4, {255, 255, 255, 150}, 18, 10, 110);
    // The Button has to be on the object before this call; one added later would keep its default
    // colours.
    if (auto* b = o.GetComponent<zs::Button>()) {
        b->normalColor = kWhite;
        b->pressedColor = {200, 190, 190, 255};
        b->disabledColor = {150, 150, 160, 200};
    }
    ForEachLabel(o, [&](zs::Label& l) {
        // Caps the text at 42% of the height and never enlarges it. On the 96-high close button a
        // size of 44 drops to 40.32, while on a 118-high row the cap is 49.56 and 44 stays.
        l.fontSize = std::min(l.fontSize, o.size.y * 0.42f);
        l.bold = true;
        l.color = ink;
    });
}

// A rounded panel with a gradient, a faint outline and a shadow.
void StylePanel(Object& o, Color top, Color bottom, float radius) {
    theme::ShadedFace(o, top, bottom, radius, 4, {255, 255, 255, 60}, 40, 18, 130);
}

// Returns the object, not the image, so a caller that needs the picture's settings
// (preserveAspect, or a pointer to keep) fetches the Image from it.
Object* Sprite(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
               const zs::Sprite& s, Color tint = kWhite) {
    Object* o = Make(w, parent, name, pos, size);
    auto* img = o->AddComponent<zs::Image>();
    img->sprite = s;
    img->color = tint;
    return o;
}

// Sets the bold flag directly and gets the shadow by adding a TextStyle with its defaults, where
// the kit's BoldText leaves both to the theme.
zs::Label* Caption(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                   const std::string& text, float fontSize, Color color, bool bold = true,
                   bool shadow = true) {
    zs::Label* l = Text(w, parent, name, pos, size, text, fontSize, color);
    l->bold = bold;
    if (shadow) l->GetObject().AddComponent<zs::TextStyle>();
    return l;
}

// Makes the face, the button and the caption, then styles them together. kButton and kInk are only
// starting values: StyleButton must come last because it repaints the face and recolours the
// labels it finds. The caption child is named "Label", and the daily-reward button looks it up by
// that name.
zs::Button* Btn(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                const std::string& caption, Color top, Color bottom, Color ink,
                std::function<void()> onClick, float fontSize = 46) {
    Object* o = Make(w, parent, name, pos, size);
    Panel(o, kButton);
    auto* b = o->AddComponent<zs::Button>();
    // A null function adds no listener, so a button can be made before its target exists and wired
    // afterwards, as the two sign-in buttons are.
    if (onClick) b->AddListener(std::move(onClick));
    if (!caption.empty()) Text(w, o, "Label", {0, 0}, size, caption, fontSize, kInk);
    StyleButton(*o, top, bottom, ink);
    return b;
}

// The dialogues use the box as a backdrop and make their texts and buttons as later siblings, not
// as children. It therefore has to be made before them, or it would be drawn over them.
Object* Box(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size, Color top,
            Color bottom, float radius, bool active = true) {
    Object* o = Make(w, parent, name, pos, size, active);
    Panel(o, kPanel);
    StylePanel(*o, top, bottom, radius);
    return o;
}

// A dialogue over the whole screen: a dim that blocks what lies beneath and a box.
Object* Holder(World& w, Object* parent, const std::string& name, bool active = false) {
    // Closed unless the caller asks otherwise. The full-screen size at offset zero covers the
    // screen only while the parent is centred on it; the parent's own size does not matter, and
    // AccountFormHost has none.
    Object* d = Make(w, parent, name, {0, 0}, {1080, 1920}, active);
    d->blocksPointer = true;
    Panel(d, kDim);
    // Styled already: the scratch looks' pass leaves it plain.
    d->AddComponent<zs::PanelStyle>();
    return d;
}

zs::InputField* Field(World& w, Object* parent, const std::string& name, Vec2 pos,
                      const std::string& label, const std::string& placeholder) {
    // The caption is a sibling of the field, 62 above its centre, so hiding or moving the field
    // alone would leave the caption where it is.
    Caption(w, parent, name + "Label", {pos.x, pos.y - 62}, {760, 50}, label, 34, kSoft, true,
            false)
        ->align = zs::TextAlign::Left;
    Object* o = Make(w, parent, name, pos, {760, 96});
    auto* img = o->AddComponent<zs::Image>();
    img->color = {250, 246, 255, 255};
    img->cornerRadius = 22;
    auto& st = *o->AddComponent<zs::PanelStyle>();
    st.borderWidth = 3;
    st.borderColor = {160, 130, 230, 255};
    auto* f = o->AddComponent<zs::InputField>();
    f->placeholder = placeholder;
    f->characterLimit = 60;
    return f;
}

// Sets the active state to `show` rather than flipping it. The handle is resolved here, so the
// object must exist when the listener is made; the reference is tested again at each press, so an
// object destroyed since then is passed over.
std::function<void()> Toggle(World& w, zs::Handle h, bool show) {
    return [o = zs::ObjectRef(w.Get(h)), show] {
        if (o) o->SetActive(show);
    };
}

// A glowing title with balls and a ticket around it.
void Logo(World& w, Object* parent, Vec2 pos) {
    Art& art = Art::Get();
    Object* logo = Make(w, parent, "Logo", pos, {900, 520});
    // The sunburst is made first so that the ticket, balls and title are drawn over it.
    Sprite(w, logo, "Sunburst", {0, 0}, {760, 760}, art.Sunburst(), {255, 230, 160, 150});
    Sprite(w, logo, "Ticket", {0, -40}, {300, 300}, art.TicketThumb(1));
    // One offset from the logo's centre for each ball. The loop below counts to five by itself, so
    // a change to this list needs the same change there.
    const Vec2 balls[] = {{-330, -120}, {330, -120}, {-300, 40}, {300, 40}, {0, -230}};
    for (int i = 0; i < 5; ++i)
        Sprite(w, logo, "Ball" + std::to_string(i), balls[i], {110, 110}, art.Ball(i));
    Caption(w, logo, "Title", {0, 170}, {900, 170}, "ZESTORY", 150, kCoinInk);
    Caption(w, logo, "Tagline", {0, 265}, {900, 70}, "Scratch. Pick. Win.", 46, kSoft, false);
}

// ============================================================ the menu canvas

void BuildMenuCanvas(World& w) {
    // The bracketed numbers in the comments below are child indices, so creation order is part of
    // the layout: the top-level panel has to remain the canvas's first child and the bar the first
    // child of that panel.
    Art& art = Art::Get();
    Object* canvas = Make(w, nullptr, "MenuCanvas", {540, 960}, {1080, 1920});
    auto* menu = canvas->AddComponent<MenuCanvas>();
    zs::Ref<MenuCanvas> ref(menu);

    // [0] The top-level panel (whole screen, no face of its own) and [0][0] the top bar.
    Object* top = Make(w, canvas, "TopLevelPanel", {0, 0}, {1080, 1920});
    // With a height of 160, a centre at -880 spans -960 to -800, so the bar lies flush with the
    // top of the 1920-high screen.
    Object* front = Make(w, top, "FrontPanel", {0, -880}, {1080, 160});
    auto* bar = front->AddComponent<zs::Image>();
    bar->color = kWhite;
    auto& barStyle = *front->AddComponent<zs::PanelStyle>();
    barStyle.gradient = true;
    barStyle.gradientTop = {70, 40, 150, 250};
    barStyle.gradientBottom = {34, 18, 84, 250};
    barStyle.shadowSize = 24;
    barStyle.shadowOffset = {0, 8};
    barStyle.shadowColor = {0, 0, 0, 120};
    front->blocksPointer = true;

    // The empty caption makes no label; the three bars below take its place. This listener opens
    // the side bar, and a second one added further down shows the dim.
    zs::Button* menuButton = Btn(w, front, "SidebarButton", {-470, 0}, {110, 110}, "", kGoldTop,
                                 kGoldBottom, kGoldInk, Call(ref, &MenuCanvas::OpenSidebar));
    for (int i = 0; i < 3; ++i) {
        // (i - 1) * 20 places the bars at -20, 0 and 20, so the middle one is centred on the
        // button.
        Object* line = Make(w, &menuButton->GetObject(), "Line" + std::to_string(i),
                            {0, float(i - 1) * 20}, {54, 9});
        Panel(line, kGoldInk)->cornerRadius = 4;
    }
    // The photo: a round frame with the default picture (the ticket icon) inside.
    Object* frame = Make(w, front, "PhotoFrame", {-340, 0}, {122, 122});
    // A radius of 61 is half of 122, which makes the frame a full circle. The 108-wide picture
    // inside leaves 7 of the frame showing to its left and right.
    Panel(frame, {255, 214, 80, 255})->cornerRadius = 61;
    Object* photo = Sprite(w, frame, "UserImage", {0, 0}, {108, 108}, art.IconSprite(Icon::Ticket));
    photo->GetComponent<zs::Image>()->preserveAspect = true;
    menu->UserImage = photo->GetComponent<zs::Image>();
    menu->DefaultPhoto = art.IconSprite(Icon::Ticket);
    // Spans -270 to -76: nine clear of the photo frame, which ends at -279, and ten short of the
    // coins pill, which starts at -66. Widening it means moving a neighbour.
    zs::Label* name = Caption(w, front, "UserDisplayName", {-173, 0}, {194, 100}, "", 42, kWhite);
    name->align = zs::TextAlign::Left;
    menu->UserDisplayName = name;
    // Two pills of 294 from x = -66 to the bar's right edge less 6. Each balance keeps to
    // one line: the largest the wallet holds (2 147 483 647 coins, $1000000000) is drawn
    // at about two thirds of its size, the usual ones at full size.
    Object* coinsPill =
        Box(w, front, "CoinsPill", {81, 0}, {294, 84}, {40, 20, 90, 255}, {24, 10, 60, 255}, 42);
    Sprite(w, coinsPill, "CoinIcon", {-104, 0}, {70, 70}, art.IconSprite(Icon::Coin));
    zs::Label* coins =
        Caption(w, coinsPill, "CoinsCurrency", {33, 0}, {200, 80}, "0", 40, kCoinInk);
    coins->wrap = false;
    menu->CoinsCurrency = coins;
    // 387 less half of 294 is 240, which leaves a gap of 12 after the coins pill, whose right edge
    // is at 81 + 147 = 228.
    Object* dollarPill =
        Box(w, front, "DollarPill", {387, 0}, {294, 84}, {40, 20, 90, 255}, {24, 10, 60, 255}, 42);
    Sprite(w, dollarPill, "DollarIcon", {-104, 0}, {70, 70}, art.IconSprite(Icon::Dollar));
    zs::Label* dollars =
        Caption(w, dollarPill, "DollarCurrency", {33, 0}, {200, 80}, "$0", 40, kDollarInk);
    dollars->wrap = false;
    menu->DollarCurrency = dollars;

    // [0][1] The menu's daily-reward button, at the foot of the main menu; the main-menu
    // screen shows it while it is up (ShowDailyRewardButton), so other scenes never see it.
    zs::Button* dailyButton =
        Btn(w, top, "DailyRewardButton", {0, 730}, {760, 150}, "DAILY REWARD", kGoldTop,
            kGoldBottom, kGoldInk, Call(ref, &MenuCanvas::OnClickDailyRewardButton), 50);
    dailyButton->GetObject().SetActive(false);
    // Btn made the label as wide as the whole button. Moved and narrowed, it spans -230 to 330 and
    // clears the wheel picture, which covers -346 to -234.
    if (Object* label = dailyButton->GetObject().FindChild("Label")) {
        label->position.x = 50;
        label->size.x = 560;
    }
    Sprite(w, &dailyButton->GetObject(), "Wheel", {-290, 0}, {112, 112}, DailyRewardPicture());

    // [0][2] The side bar, off screen to the left until opened.
    Object* dim = Holder(w, top, "SidebarDim");
    // At x = -720 and 360 wide, the bar covers -900 to -540, so its right edge just meets the left
    // edge of the screen. It is inactive as well until opened.
    Object* sidebar = Make(w, top, "Sidebar", {-720.0f, -0.002685547f}, {360, 1920}, false);
    sidebar->blocksPointer = true;
    auto* sbImg = sidebar->AddComponent<zs::Image>();
    sbImg->color = kWhite;
    auto& sbStyle = *sidebar->AddComponent<zs::PanelStyle>();
    sbStyle.gradient = true;
    sbStyle.gradientTop = kPanelTop;
    sbStyle.gradientBottom = kPanelBottom;
    sbStyle.shadowSize = 50;
    sbStyle.shadowOffset = {16, 0};
    sbStyle.shadowColor = {0, 0, 0, 160};
    zs::ObjectRef dimRef = dim;
    // Closing has two halves: the bar through MenuCanvas and the dim here, each checked on its
    // own. The function is copied into the dim, the X button, HOME, EDIT PROFILE and LOG OUT, so
    // each of them shuts both.
    auto closeBar = [ref, dimRef] {
        if (MenuCanvas* m = ref.Get()) m->CloseSidebar();
        if (Object* d = dimRef.Get()) d->Hide();
    };
    // The dim is itself a button, so a press outside the bar closes it. It is made before the bar
    // and so lies beneath it.
    dim->AddComponent<zs::Button>()->AddListener(closeBar);
    // Added here and not where the button was made, because the dim did not exist yet at that
    // point.
    menuButton->AddListener([dimRef] {
        if (Object* d = dimRef.Get()) d->Show();
    });
    // Children of the bar are laid out for its open width (720).
    Caption(w, sidebar, "Title", {0, -820}, {640, 100}, "MENU", 64, kCoinInk);
    Btn(w, sidebar, "CloseSidebarButton", {280, -820}, {96, 96}, "X", kGreyTop, kGreyBottom,
        kGreyInk, closeBar, 44);
    // A running cursor that `item` captures by reference and moves on by 150, leaving 32 between
    // rows of 118. HOME is at -640, EDIT PROFILE at -490, REDEEM at -340, the toggle at -190, the
    // links title at -20, and the links at 70, 190 and 310. A new row shifts all that follow it,
    // but not LOG OUT, which has a fixed place at the foot.
    float y = -640;
    auto item = [&](const std::string& objName, const std::string& caption, Color t, Color b,
                    Color ink, std::function<void()> fn) {
        zs::Button* btn =
            Btn(w, sidebar, objName, {0, y}, {600, 118}, caption, t, b, ink, std::move(fn), 44);
        y += 150;
        return btn;
    };
    // The main menu from whichever scene the bar was opened in.
    item("SidebarHomeButton", "HOME", kPinkTop, kPinkBottom, kWhite, [ref, closeBar] {
        closeBar();
        if (MenuCanvas* m = ref.Get()) m->GoHome();
    });
    item("EditProfileButton", "EDIT PROFILE", kGoldTop, kGoldBottom, kGoldInk, [ref, closeBar] {
        closeBar();
        if (MenuCanvas* m = ref.Get()) m->OpenEditProfile();
    });
    // Where the redemption screens open (the redemption issue wires it).
    menu->RedeemButton = item("RedeemButton", "REDEEM", kGreenTop, kGreenBottom, kWhite, nullptr)
                             ->GetObject()
                             .GetHandle();
    // The notification toggle; its first child is the "off" marker, pressed to switch on.
    // Its caption is on the button itself, so the marker (drawn after it) covers it.
    Object* toggleObj = Make(w, sidebar, "NotificationsToggleButton", {0, y}, {600, 118});
    Panel(toggleObj, kButton);
    toggleObj->AddComponent<zs::Button>()->AddListener(
        Call(ref, &MenuCanvas::DisablePushNotifications));
    auto* onText = toggleObj->AddComponent<zs::Label>();
    onText->text = "NOTIFICATIONS: ON";
    onText->fontSize = 42;
    StyleButton(*toggleObj, kBlueTop, kBlueBottom, kWhite);
    y += 150;
    // Inactive at first, so the button reads ON until the marker is shown. It is made after the
    // toggle has been styled and gets its own grey look below.
    Object* off = Make(w, toggleObj, "OffMarker", {0, 0}, {600, 118}, false);
    Panel(off, kButton);
    // The marker has the toggle's full size and its own listener. A press on the plain toggle
    // turns notifications off, and a press on the marker turns them on.
    off->AddComponent<zs::Button>()->AddListener(Call(ref, &MenuCanvas::EnablePushNotifications));
    Text(w, off, "Label", {0, 0}, {600, 118}, "NOTIFICATIONS: OFF", 42, kGreyInk);
    StyleButton(*off, kGreyTop, kGreyBottom, kGreyInk);
    menu->NotificationsToggleButton = toggleObj->GetHandle();
    y += 20;
    Caption(w, sidebar, "LinksTitle", {0, y}, {600, 60}, "FOLLOW US", 38, kSoft);
    y += 90;
    struct LinkRow {
        const char* obj;
        const char* caption;
        std::string url;
    };
    const LinkRow links[] = {
        {"FacebookLink", "FACEBOOK", SocialLinks::FacebookWeb()},
        {"InstagramLink", "INSTAGRAM", SocialLinks::InstagramWeb()},
    };
    for (const LinkRow& l : links) {
        // Copied into the listener by value, because `links` is gone once this function returns.
        std::string url = l.url;
        // The row is built and styled at 600 by 118 and only then shrunk to 100, so its caption
        // keeps the taller box.
        item(l.obj, l.caption, kGreyTop, kGreyBottom, kGreyInk,
             [ref, url] {
                 if (MenuCanvas* m = ref.Get()) m->OnClikcOpenLink(url);
             })
            ->GetObject()
            .size = {600, 100};
        // `item` has already added 150; taking 30 back gives a step of 120, which leaves 20
        // between rows that are 100 high.
        y -= 30;
    }
    // The setting is read at each press, not while the bar is being built, so a value of
    // privacyPolicyUrl that is set later is still picked up.
    item("PrivacyLink", "PRIVACY POLICY", kGreyTop, kGreyBottom, kGreyInk,
         [ref] {
             if (MenuCanvas* m = ref.Get())
                 m->OnClikcOpenLink(zs::Settings::Global().GetString(
                     "privacyPolicyUrl", "https://www.zestory.example/privacy"));
         })
        ->GetObject()
        .size = {600, 100};

    // Log-out asks first; the confirmation's "yes" is its direct child.
    Object* confirm = Holder(w, top, "LogOutConfirmation");
    // Only a backdrop: the text and both buttons are made on `confirm` itself, since moving them
    // into this box would stop YesButton from being a direct child.
    Object* confirmBox = Box(w, confirm, "Panel", {0, 0}, {820, 520}, kPanelTop, kPanelBottom, 48);
    (void)confirmBox;
    Caption(w, confirm, "Text", {0, -110}, {740, 160}, "Log out of Zestory?", 56, kWhite);
    zs::Handle confirmH = confirm->GetHandle();
    // This listener only calls LogOut. CANCEL is the button that hides the dialogue by itself.
    Btn(w, confirm, "YesButton", {-180, 110}, {300, 120}, "LOG OUT", kPinkTop, kPinkBottom, kWhite,
        Call(ref, &MenuCanvas::LogOut), 44);
    Btn(w, confirm, "NoButton", {180, 110}, {300, 120}, "CANCEL", kGreyTop, kGreyBottom, kGreyInk,
        Toggle(w, confirmH, false), 44);
    // Made after the dialogue because the listener captures a reference to it. The bar and its dim
    // are closed before the question is shown.
    Btn(w, sidebar, "LogOutButton", {0, 820}, {600, 118}, "LOG OUT", kPinkTop, kPinkBottom, kWhite,
        [confirmRef = zs::ObjectRef(confirm), closeBar] {
            closeBar();
            if (Object* c = confirmRef.Get()) c->Show();
        });

    // The profile editor.
    Object* edit = Holder(w, canvas, "EditProfile");
    // Unlike AccountForm, this component sits on the holder that opens and closes, so it is active
    // only while the dialogue is.
    auto* editor = edit->AddComponent<EditProfile>();
    menu->_editProfileObj = edit->GetHandle();
    Box(w, edit, "Panel", {0, 0}, {920, 1400}, kPanelTop, kPanelBottom, 56);
    Caption(w, edit, "Title", {0, -600}, {800, 100}, "YOUR PROFILE", 64, kCoinInk);
    Object* editFrame = Make(w, edit, "PhotoFrame", {0, -450}, {180, 180});
    Panel(editFrame, {255, 214, 80, 255})->cornerRadius = 90;
    Object* editPhoto =
        Sprite(w, editFrame, "UserImage", {0, 0}, {160, 160}, art.IconSprite(Icon::Ticket));
    editPhoto->GetComponent<zs::Image>()->preserveAspect = true;
    editor->UserImage = editPhoto->GetComponent<zs::Image>();
    // The four fields are 170 apart. A field reaches 48 below its centre and the next caption
    // starts 87 above its own, which leaves 35 between them.
    editor->UserFirstName = Field(w, edit, "UserFirstName", {0, -230}, "First name", "First name");
    editor->UserLastName = Field(w, edit, "UserLastName", {0, -60}, "Last name", "Last name");
    editor->UserEmail = Field(w, edit, "UserEmail", {0, 110}, "E-mail", "you@example.com");
    editor->UserContactNumber =
        Field(w, edit, "UserContactNumber", {0, 280}, "Phone number", "+1 555 0100");
    zs::Ref<EditProfile> editRef(editor);
    zs::Handle editH = edit->GetHandle();
    editor->SaveButton = Btn(w, edit, "SaveButton", {-200, 520}, {340, 130}, "SAVE", kGreenTop,
                             kGreenBottom, kWhite, Call(editRef, &EditProfile::OnClickSaveData))
                             ->GetObject()
                             .GetHandle();
    Btn(w, edit, "CloseButton", {200, 520}, {340, 130}, "CLOSE", kGreyTop, kGreyBottom, kGreyInk,
        Toggle(w, editH, false));
    // The saving overlay: its progress text, then the success dialogue in its place.
    Object* status = Holder(w, edit, "StatusScreen");
    Box(w, status, "Panel", {0, 0}, {760, 460}, kPanelTop, kPanelBottom, 48);
    editor->StatusText =
        Caption(w, status, "StatusText", {0, -40}, {700, 120}, "Saving...", 56, kWhite)
            ->GetObject()
            .GetHandle();
    // Shares the overlay with the progress text and covers the same area, so one of the two should
    // show at a time. It starts hidden, which leaves "Saving..." as the first thing seen.
    Object* success = Make(w, status, "SuccessDialogue", {0, 0}, {760, 460}, false);
    Caption(w, success, "Text", {0, -70}, {700, 120}, "Profile saved!", 56, kDollarInk);
    zs::Handle statusH = status->GetHandle();
    // Hides both layers. The overlay is a child of the editor, so hiding the editor alone would
    // leave the overlay active, and it could cover the fields when the editor next opens.
    Btn(w, success, "OkButton", {0, 110}, {300, 120}, "OK", kGoldTop, kGoldBottom, kGoldInk,
        [statusRef = zs::ObjectRef(status), editRef = zs::ObjectRef(edit)] {
            if (Object* s = statusRef.Get()) s->Hide();
            if (Object* e = editRef.Get()) e->Hide();
        });
    editor->StatusScreen = statusH;
    editor->SuccessDialogue = success->GetHandle();
    Object* error = Holder(w, edit, "ErrorScreen");
    editor->ErrorScreen = error->GetHandle();
    Box(w, error, "Panel", {0, 0}, {800, 460}, {200, 60, 110, 255}, {120, 20, 70, 255}, 48);
    editor->ErrorText = Caption(w, error, "ErrorText", {0, -60}, {720, 200}, "", 44, kWhite)
                            ->GetObject()
                            .GetHandle();
    // Closes only the error layer; the editor beneath stays open with its fields, so the player
    // can correct them and save again.
    Btn(w, error, "OkButton", {0, 120}, {300, 120}, "OK", kGoldTop, kGoldBottom, kGoldInk,
        Toggle(w, error->GetHandle(), false));

    // The daily-reward root stays up; its first child, the holder, is what opens and closes.
    Object* daily = Make(w, canvas, "DailyReward", {0, 0}, {1080, 1920});
    daily->SetTag("DailyReward");
    menu->_DailyRewardObj = daily->GetHandle();
    // The holder must be the first object made under `daily`, since it is as the first child that
    // it gets opened and closed.
    BuildDailyRewardCalendar(w, Holder(w, daily, "CalendarHolder"));
}

// The watcher component sits on a root that stays active and only its panel starts closed, so the
// component is not switched off along with the panel.
void BuildWatcher(World& w) {
    Object* root = Make(w, nullptr, "CheckInternet", {540, 960}, {1080, 1920});
    auto* watcher = root->AddComponent<CheckInternet>();
    zs::Ref<CheckInternet> ref(watcher);
    Object* panel = Holder(w, root, "NoInternetPanel");
    // Replaces the usual dim with a nearly opaque one, 235 of 255 or about 92%, so little of the
    // screen shows through.
    panel->GetComponent<zs::Image>()->color = {12, 6, 30, 235};
    Box(w, panel, "Panel", {0, 0}, {860, 640}, kPanelTop, kPanelBottom, 56);
    Caption(w, panel, "Title", {0, -190}, {780, 100}, "NO INTERNET", 68, kCoinInk);
    Caption(w, panel, "Text", {0, -40}, {780, 160},
            "The game cannot reach its server.\nCheck your connection.", 42, kWhite, false);
    Btn(w, panel, "ReconnectButton", {0, 170}, {420, 130}, "RECONNECT", kGoldTop, kGoldBottom,
        kGoldInk, Call(ref, &CheckInternet::OnClickReconnectButton));
}

}  // namespace

// ============================================================ persistent objects

void EnsureShellObjects(World& w) {
    // Each of the three blocks tests its own instance, so a missing object is made again while the
    // others are left alone. The redemption screens hang on the canvas and are therefore attached
    // only when a new canvas has been built.
    if (!MenuCanvas::instance) {
        BuildMenuCanvas(w);
        // The side bar's REDEEM opens the redemption screens, built on the canvas.
        AttachRedeemToMenu(w);
    }
    if (!CheckInternet::instance) BuildWatcher(w);
    // Three components share this one object and only ServicePump is tested, so they have to be
    // added and removed together.
    if (!ServicePump::instance) {
        Object* services = w.Create("Services");
        services->AddComponent<ServicePump>();
        services->AddComponent<PushNotificationsService>();
        services->AddComponent<CameraResize>();
    }
    // The player state's log-out signs out of the kits.
    GameManager::SignInKits& kits = GameManager::Kits();
    // The three hooks are set together, so testing the first stands for them all. They capture
    // nothing and look the kits up at each call, so they do not depend on any object of this
    // world.
    if (!kits.isFacebookLoggedIn) {
        kits.isFacebookLoggedIn = [] { return zs::SignInKit::Facebook().IsLoggedIn(); };
        kits.facebookLogOut = [] { zs::SignInKit::Facebook().LogOut(); };
        kits.googleSignOut = [] {
            // No auth object may be held at log-out, hence the test. The Google kit is signed out
            // in either case.
            if (GoogleLogin::_auth) GoogleLogin::_auth->LogOut();
            zs::SignInKit::Google().LogOut();
        };
    }
}

// ============================================================ the scene

void BuildLoginScene(World& w) {
    // Comes first because the end of this function reaches GameManager, MenuCanvas and
    // CheckInternet through their instance pointers; if one is null there, its step is skipped.
    EnsurePersistentObjects(w);
    Art& art = Art::Get();
    Object* root = Make(w, nullptr, "LoginCanvas", {540, 960}, {1080, 1920});
    Sprite(w, root, "Background", {0, 0}, {1080, 1920}, art.Background());

    // ---- the sign-in screen
    Object* login = Make(w, root, "LoginScreen", {0, 0}, {1080, 1920});
    Logo(w, login, {0, -430});
    Object* buttons = Make(w, login, "LoginButtons", {0, 330}, {1080, 400});
    zs::Button* fbButton = Btn(w, buttons, "FBLoginButton", {0, -90}, {760, 140},
                               "CONTINUE WITH FACEBOOK", kFbTop, kFbBottom, kWhite, nullptr, 44);
    zs::Button* ggButton =
        Btn(w, buttons, "GoogleLoginButton", {0, 90}, {760, 140}, "CONTINUE WITH GOOGLE", kGreyTop,
            kGreyBottom, kGreyInk, nullptr, 44);
    // Both buttons start locked and have no listeners yet, and nothing in this function unlocks
    // them. The sign-in components and MainMenuUI receive pointers to them further down.
    fbButton->interactable = false;
    ggButton->interactable = false;
    // Why the last sign-in failed, under the buttons it leaves free for another try.
    zs::Label* signInError = Caption(w, login, "SignInError", {0, 600}, {1000, 110}, "", 38,
                                     {255, 150, 170, 255}, true, false);
    // Empty and hidden at first. The buttons end at 330 + 90 + 70 = 490 and this text starts at
    // 600 - 55 = 545, so a failure message does not cover them.
    signInError->GetObject().SetActive(false);
    Caption(w, login, "Terms", {0, 860}, {1000, 60}, "By signing in you accept the terms of play.",
            30, kSoft, false, false);

    // Has the same centre as LoginButtons and is made after them, so it lies over their place when
    // shown.
    Object* loading = Make(w, login, "LoadingPanel", {0, 330}, {900, 300}, false);
    Panel(loading, kPanel);
    StylePanel(*loading, kPanelTop, kPanelBottom, 48);
    Object* barBack = Make(w, loading, "LoadingBar", {0, -30}, {760, 56});
    auto* back = Panel(barBack, {24, 10, 60, 255});
    back->cornerRadius = 28;
    // 748 by 44 inside 760 by 56 leaves a rim of 6 on all sides. The radii, 22 and 28, are half of
    // each height, so both ends stay round.
    Object* fill = Make(w, barBack, "Fill", {0, 0}, {748, 44});
    Panel(fill, kWhite)->cornerRadius = 22;
    auto& fillStyle = *fill->AddComponent<zs::PanelStyle>();
    fillStyle.gradient = true;
    fillStyle.gradientTop = kGoldTop;
    fillStyle.gradientBottom = kGoldBottom;
    // Starts the bar empty; without this it would show whatever amount the component begins with.
    fill->AddComponent<FillImage>()->SetFill(0);
    zs::Label* status =
        Caption(w, loading, "StatusStringText", {0, 70}, {860, 90}, "Loading...", 40, kWhite);

    // The first-sign-in form of the desktop kits.
    // (The component sits on an object that is always there; its panel shows when asked.)
    Object* formHost = Make(w, root, "AccountFormHost", {0, 0}, {0, 0});
    auto* form = formHost->AddComponent<AccountForm>();
    Object* formHolder = Holder(w, formHost, "AccountForm");
    // The component is given the panel's handle because it lives on the host, outside the part
    // that opens and closes.
    form->Panel = formHolder->GetHandle();
    Box(w, formHolder, "Panel", {0, 0}, {920, 1300}, kPanelTop, kPanelBottom, 56);
    form->Title = Caption(w, formHolder, "Title", {0, -540}, {840, 100}, "Sign in", 60, kCoinInk);
    Caption(w, formHolder, "Hint", {0, -450}, {840, 60}, "First time here? Tell us who you are.",
            36, kSoft, false);
    form->FirstName = Field(w, formHolder, "FirstName", {0, -290}, "First name", "Ann");
    form->LastName = Field(w, formHolder, "LastName", {0, -120}, "Last name", "Lee");
    form->Email = Field(w, formHolder, "Email", {0, 50}, "E-mail", "ann@example.com");
    form->Picture =
        Field(w, formHolder, "Picture", {0, 220}, "Picture file (optional)", "/home/ann/me.jpg");
    form->Error = Caption(w, formHolder, "Error", {0, 340}, {840, 60}, "", 36, {255, 150, 170, 255},
                          true, false);
    zs::Ref<AccountForm> formRef(form);
    Btn(w, formHolder, "OkButton", {-200, 500}, {340, 130}, "SIGN IN", kGreenTop, kGreenBottom,
        kWhite, Call(formRef, &AccountForm::OnClickOk));
    Btn(w, formHolder, "CancelButton", {200, 500}, {340, 130}, "CANCEL", kGreyTop, kGreyBottom,
        kGreyInk, Call(formRef, &AccountForm::OnClickCancel));

    // ---- the main-menu screen with the lobby
    Object* mainMenu = Make(w, root, "MainMenuScreen", {0, 0}, {1080, 1920}, false);
    // The screen is inactive while it is built, so the lobby's labels and button handles are
    // filled in before it is first shown. A new member of UIHandler that points at a widget needs
    // setting here too.
    auto* lobby = mainMenu->AddComponent<UIHandler>();
    zs::Ref<UIHandler> lobbyRef(lobby);
    Object* jackpot = Box(w, mainMenu, "JackpotPanel", {0, -620}, {940, 330}, {255, 108, 176, 255},
                          {150, 30, 110, 255}, 56);
    Sprite(w, jackpot, "Burst", {0, 10}, {420, 420}, art.Sunburst(), {255, 240, 180, 110});
    Caption(w, jackpot, "Title", {0, -100}, {860, 80}, "LOTTERY JACKPOT", 50, kWhite);
    // The dots, like the zeros in the labels below, are what the player sees until the lobby
    // writes real values.
    lobby->JackpotText =
        Caption(w, jackpot, "JackpotText", {0, 10}, {860, 130}, "...", 110, kCoinInk);
    Caption(w, jackpot, "NextDraw", {-150, 115}, {400, 60}, "NEXT DRAW IN", 34, kSoft, false);
    lobby->LottoTime = Caption(w, jackpot, "LottoTime", {170, 115}, {300, 60}, "0:0:0", 44, kWhite);

    Object* ticketsPill = Box(w, mainMenu, "TicketsPanel", {0, -370}, {520, 110}, {40, 20, 90, 255},
                              {24, 10, 60, 255}, 55);
    Sprite(w, ticketsPill, "TicketIcon", {-180, 0}, {90, 90}, art.IconSprite(Icon::Ticket));
    Caption(w, ticketsPill, "TicketsTitle", {-20, 0}, {220, 80}, "TICKETS", 40, kSoft);
    lobby->TicketLeft =
        Caption(w, ticketsPill, "TicketLeft", {170, 0}, {160, 80}, "0", 54, kCoinInk);

    // The two game buttons: big cards with their art.
    auto gameCard = [&](const std::string& objName, Vec2 pos, const std::string& title,
                        const std::string& sub, Color t, Color b, const zs::Sprite& pic,
                        std::function<void()> fn) {
        // Built by hand and not with Btn, because a card carries a picture and two captions at
        // places of their own instead of one centred label.
        Object* card = Make(w, mainMenu, objName, pos, {470, 560});
        Panel(card, kButton);
        card->AddComponent<zs::Button>()->AddListener(std::move(fn));
        // Runs while the card has no labels, so the title and the fainter line under it keep the
        // sizes and colours given to them below.
        StyleButton(*card, t, b, kWhite);
        // StyleButton asked for a radius of 235, half of the 470 width. The card wants 56, so this
        // has to come after it.
        card->GetComponent<zs::Image>()->cornerRadius = 56;
        Sprite(w, card, "Picture", {0, -80}, {300, 300}, pic);
        Caption(w, card, "Label", {0, 130}, {440, 90}, title, 56, kWhite);
        Caption(w, card, "Sub", {0, 205}, {440, 60}, sub, 32, {255, 255, 255, 220}, false);
    };
    // Centres 500 apart with cards 470 wide leave 30 between them, and the outer edges at 485 stay
    // within the screen's half-width of 540.
    gameCard("ScratchButton", {-250, 0}, "SCRATCH", "Scratch and win", kGoldTop, kGoldBottom,
             art.TicketThumb(4), Call(lobbyRef, &UIHandler::LoadScratchesScene));
    gameCard("LotteryButton", {250, 0}, "LOTTERY", "Pick your numbers", kPinkTop, kPinkBottom,
             art.Ball(2), Call(lobbyRef, &UIHandler::LoadLottoMachineScene));

    // The page buttons: a free ticket once per account after a visit.
    zs::Label* socialTitle = Caption(w, mainMenu, "SocialTitle", {0, 390}, {900, 60},
                                     "VISIT US FOR A FREE TICKET", 38, kSoft);
    lobby->FbTicketButton =
        Btn(w, mainMenu, "FbTicketButton", {-250, 500}, {440, 120}, "FACEBOOK", kFbTop, kFbBottom,
            kWhite, Call(lobbyRef, &UIHandler::OnClickFacebookTicketButton))
            ->GetObject()
            .GetHandle();
    lobby->IgTicketButton =
        Btn(w, mainMenu, "IgTicketButton", {250, 500}, {440, 120}, "INSTAGRAM", kPinkTop,
            kPinkBottom, kWhite, Call(lobbyRef, &UIHandler::OnClickInstagramTicketButton))
            ->GetObject()
            .GetHandle();
    // The tickets a visit unlocks, over the whole menu.
    SocialTicketScreens social = BuildSocialTickets(w, mainMenu);
    // The lobby keeps handles to both ticket screens, which were made after the page buttons so
    // that they lie over them.
    lobby->FbTicketObj = social.fb->GetObject().GetHandle();
    lobby->IgTicketObj = social.ig->GetObject().GetHandle();
    // Needs the title and both buttons to exist already. It takes objects, so the handles stored
    // in the lobby are resolved again here.
    ArrangeSocialButtons(mainMenu, &socialTitle->GetObject(), w.Get(lobby->FbTicketButton),
                         w.Get(lobby->IgTicketButton));
    // A new player's first ticket, over the lobby. It is created when the menu first opens,
    // after sign-in has read the tutorial flag, and shows only while the tutorial is unplayed;
    // when it closes the daily calendar opens.
    BuildTutorialTicket(w, mainMenu);
    // The menu's daily-reward button is up exactly while this screen is.
    mainMenu->AddComponent<ShowDailyRewardButton>();

    // ---- the version check: 0 backdrop, 1 logo, 2 status, 3 the update dialogue
    Object* check = Make(w, root, "GameVersionCheck", {0, 0}, {1080, 1920});
    // The check starts active, fills the screen and is made after the sign-in and menu screens, so
    // it lies above them and keeps presses from reaching them while it is up.
    check->blocksPointer = true;
    auto* versionCheck = check->AddComponent<GameVersionCheck>();
    // The numbers in the comments follow the order of creation, 0 for this backdrop to 4 for the
    // retry panel. A new child belongs after the last of them, or the indices shift.
    Sprite(w, check, "Backdrop", {0, 0}, {1080, 1920}, art.Background());
    Logo(w, check, {0, -430});
    Caption(w, check, "Checking", {0, 330}, {900, 80}, "Checking for updates...", 44, kSoft, false);
    Object* update = Holder(w, check, "UpdateDialogue");
    Box(w, update, "Panel", {0, 0}, {860, 640}, kPanelTop, kPanelBottom, 56);
    Caption(w, update, "Title", {0, -190}, {780, 100}, "UPDATE NEEDED", 64, kCoinInk);
    Caption(w, update, "Text", {0, -40}, {780, 160},
            "A new version of Zestory is out.\nUpdate to keep playing.", 42, kWhite, false);
    zs::Ref<GameVersionCheck> checkRef(versionCheck);
    Btn(w, update, "UpdateButton", {0, 170}, {420, 130}, "UPDATE", kGreenTop, kGreenBottom, kWhite,
        Call(checkRef, &GameVersionCheck::OnClickUpdateGame));
    // [4] A failed request: the reason and a button that asks again.
    Object* retry = Make(w, check, "RetryPanel", {0, 380}, {900, 320}, false);
    Caption(w, retry, "Text", {0, -90}, {900, 120},
            "Could not check for updates.\nCheck your connection.", 40, kSoft, false);
    Btn(w, retry, "RetryButton", {0, 70}, {420, 130}, "TRY AGAIN", kGoldTop, kGoldBottom, kGoldInk,
        Call(checkRef, &GameVersionCheck::OnClickRetry));
    // Passed as a handle, unlike the update dialogue, for which no handle is set here.
    versionCheck->RetryPanel = retry->GetHandle();

    // ---- the login-scripts object: inactive until the version check (or a log-out) starts it
    Object* scripts = Make(w, root, "LoginScripts", {0, 0}, {0, 0}, false);
    auto* fb = scripts->AddComponent<FBLogin>();
    auto* gg = scripts->AddComponent<GoogleLogin>();
    // Both sign-ins share one set of screens, buttons and labels, so whichever runs reports in the
    // same place. The casts give the list a single element type, as the two classes differ.
    for (SignInBase* s : {static_cast<SignInBase*>(fb), static_cast<SignInBase*>(gg)}) {
        s->toBeHidden = {login->GetHandle()};
        s->MainMenuScreen = mainMenu->GetHandle();
        s->FBLoginButton = fbButton;
        s->GoogleLoginButton = ggButton;
        s->StatusStringText = status;
        s->SignInErrorText = signInError;
    }
    // Wired only now because the components did not exist when the buttons were made. The scripts
    // object may be inactive at this point; the references need only that the components exist.
    fbButton->AddListener(Call(zs::Ref<FBLogin>(fb), &FBLogin::Login));
    ggButton->AddListener(Call(zs::Ref<GoogleLogin>(gg), &GoogleLogin::Signin));
    // Gives the version check the inactive object it is to start. Making that object active from
    // the outset would let the sign-ins run before the check is done.
    versionCheck->LoginScriptsObj = scripts->GetHandle();

    // An active object without size that only carries the component. It is made last so that the
    // screens, scripts and buttons it points to are all there.
    Object* ui = Make(w, root, "MainMenuUI", {0, 0}, {0, 0});
    auto* mm = ui->AddComponent<MainMenuUI>();
    mm->LoginScreen = login->GetHandle();
    mm->MainMenuScreen = mainMenu->GetHandle();
    mm->LoginScriptsObj = scripts->GetHandle();
    mm->FB_Login_Button = fbButton;
    mm->Google_Login_Button = ggButton;

    // Signed out: the menu's top bar waits for the next sign-in.
    if (GameManager* gm = GameManager::instance; gm && gm->userName.empty())
        if (MenuCanvas* menu = MenuCanvas::instance)
            if (Object* top = menu->TopLevelPanel()) top->Hide();
    // The menu layer and the watcher are drawn over the scene.
    if (MenuCanvas* menu = MenuCanvas::instance) menu->GetObject().SetParent(nullptr);
    // Clearing the parent again is done for the drawing order. The watcher goes after the menu
    // canvas, so the no-internet panel covers the menu as well as the scene.
    if (CheckInternet* net = CheckInternet::instance) net->GetObject().SetParent(nullptr);
}

// Hands over the builder function itself under the scene's name, so no part of the scene is made
// in this function.
void RegisterLoginScene(World& w) {
    w.RegisterScene(std::string(SceneNames::Login), BuildLoginScene);
}

}  // namespace zestory
