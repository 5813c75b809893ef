/*
 * Builds the redemption screens (cash out, gift cards, winners board) and the strip or hub that
 * opens them. Each screen's builder makes an inactive root, puts the screen component on it, adds
 * windows and panels beneath, and stores their handles and labels in the component's fields.
 * Buttons look up their component or object on each press. The two card lists feed the card
 * buttons, the settings JSON and the board's icons, joined by the card's name. AttachRedeemToMenu
 * hangs all of this on the menu canvas.
 */
#include "scenes/redeem_screens.h"

#include <map>
#include <nlohmann/json.hpp>

#include "accounts/menu_canvas.h"
#include "core/game_manager.h"
#include "platform/render/render.h"
#include "platform/render/render_shapes.h"
#include "redeem/redeem_cash.h"
#include "redeem/winners_manager.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/theme.h"
#include "text/number_text.h"

// Section index
//   looks      palette, panels, buttons, fields
//   cards      the gift-card rows and their icons
//   cash       the cash screen
//   gift       the gift-card screen
//   board      the winners board
//   buttons    the strip that opens them

namespace zestory {

using build_kit::Make;
using build_kit::Text;
using zs::Color;
using zs::Object;
using zs::Vec2;
using zs::World;

namespace {

// =========================================================================== looks

// The game's palette (scenes/theme.h), and the redemption screens' own colours.
using theme::kCoinInk;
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
using theme::kWhite;
constexpr Color kDim{12, 6, 30, 210};  // a little darker than the theme's
constexpr Color kSoftInk{220, 210, 250, 255};

// Child positions count from the parent's centre, so a screen under a parent needs no offset,
// while one without a parent has to be placed at the canvas centre itself.
Vec2 RootPosition(Object* parent) {
    return parent ? Vec2{0, 0} : Vec2{540, 960};
}

// Reuses an Image the object already has, but adds a PanelStyle on each call, so it is meant to be
// called once for an object. The style is returned for further changes, such as a border.
zs::PanelStyle* Gradient(Object* o, Color top, Color bottom, float radius, float shadow = 18) {
    auto* img =
        o->GetComponent<zs::Image>() ? o->GetComponent<zs::Image>() : o->AddComponent<zs::Image>();
    img->color = kWhite;
    img->cornerRadius = radius;
    auto* st = o->AddComponent<zs::PanelStyle>();
    st->gradient = true;
    st->gradientTop = top;
    st->gradientBottom = bottom;
    st->shadowSize = shadow;
    return st;
}

// The dimmed backdrop of a modal screen: takes every press away from what lies beneath.
Object* Backdrop(World& w, Object* parent, const std::string& name, Color c = kDim) {
    Object* o = Make(w, parent, name, {0, 0}, {1080, 1920});
    build_kit::Panel(o, c);
    o->blocksPointer = true;
    return o;
}

// A window of the screen: a violet card with a title.
Object* Window(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
               const std::string& title) {
    Object* o = Make(w, parent, name, pos, size);
    Gradient(o, kPanelTop, kPanelBottom, 48, 24);
    o->GetComponent<zs::PanelStyle>()->borderWidth = 4;
    o->GetComponent<zs::PanelStyle>()->borderColor = {170, 140, 255, 255};
    // The window takes presses as well, so one that lands between its buttons does not reach what
    // is drawn beneath.
    o->blocksPointer = true;
    if (!title.empty()) {
        // The title's centre is 80 below the top edge: at -720 in a window 1600 high. The close
        // buttons of the card list and the winners board are placed at that same height, so a
        // changed window size means moving them too.
        auto* t = Text(w, o, "Title", {0, -size.y / 2 + 80}, {size.x - 160, 100}, title, 64);
        t->bold = true;
        t->GetObject().AddComponent<zs::TextStyle>();
    }
    return o;
}

// Picks the gradient and the ink in MakeButton; whatever is neither Gold nor Green comes out grey
// there.
enum class Look { Gold, Green, Grey };

zs::Button* MakeButton(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                       const std::string& text, Look look, std::function<void()> fn) {
    Object* o = Make(w, parent, name, pos, size);
    Color top = look == Look::Gold ? kGoldTop : look == Look::Green ? kGreenTop : kGreyTop;
    Color bottom = look == Look::Gold    ? kGoldBottom
                   : look == Look::Green ? kGreenBottom
                                         : kGreyBottom;
    // A radius of half the height rounds the ends fully: 65 for a button 130 high.
    Gradient(o, top, bottom, size.y / 2, 10);
    auto* b = o->AddComponent<zs::Button>();
    b->AddListener(std::move(fn));
    Color ink = look == Look::Gold ? kGoldInk : look == Look::Green ? kWhite : kGreyInk;
    // The child's name matters: EmailForm and BuildRedeemButtons find this label again with
    // FindChild("Label") and use the result without a null check.
    auto* l = Text(w, o, "Label", {0, 0}, {size.x - 40, size.y}, text, size.y * 0.42f, ink);
    l->bold = true;
    return b;
}

zs::InputField* MakeField(World& w, Object* parent, const std::string& name, Vec2 pos,
                          const std::string& placeholder) {
    Object* o = Make(w, parent, name, pos, {760, 120});
    auto* img = o->AddComponent<zs::Image>();
    img->color = kWhite;
    img->cornerRadius = 28;
    auto* f = o->AddComponent<zs::InputField>();
    f->placeholder = placeholder;
    // Both address fields are made here, so they share one limit and an address that fits the
    // first also fits the second.
    f->characterLimit = 254;
    return f;
}

// A label that follows a balance of the player state while it is shown.
class BalanceText : public zs::Component {
    // Rewrites its label on each frame, from currency1 when coins is set and from currency2
    // otherwise. It has to sit on the label's own object. Without a GameManager or a label it
    // returns early and the old text stays.
    ZS_COMPONENT(BalanceText)
  public:
    std::string prefix, suffix;
    bool coins = false;
    void OnFrame() override {
        GameManager* gm = GameManager::instance;
        auto* l = GetObject().GetComponent<zs::Label>();
        if (!gm || !l) return;
        l->text =
            prefix + (coins ? ThousandsText(gm->currency1) : DollarText(gm->currency2)) + suffix;
    }
};

BalanceText* FollowBalance(zs::Label* l, const std::string& prefix, bool coins,
                           const std::string& suffix = "") {
    auto* b = l->GetObject().AddComponent<BalanceText>();
    b->prefix = prefix;
    b->suffix = suffix;
    b->coins = coins;
    // Runs one update by hand so that the label shows the balance before its first frame. The
    // three fields have to be set before this call.
    b->OnFrame();
    return b;
}

// ============================================================================ cards

// Coin cards cost coins and are worth dollars; dollar cards cost their face value.
const std::vector<RedeemPrizes::GiftCard> kCoinCards{
    {"Game Store Card", 250000, 5},
    {"Music Stream Card", 250000, 5},
    {"Coffee House Card", 500000, 10},
};
const std::vector<RedeemPrizes::GiftCard> kDollarCards{
    {"Online Shop Card", 10, 10},
    {"Book Shop Card", 15, 15},
    {"Movie Night Card", 25, 25},
};

// The icons: a card face in the card's colour with a white pictogram.
zs::Sprite DrawCardIcon(std::string_view name) {
    namespace sh = zs::shapes;
    constexpr int S = 160;
    auto tex = std::make_shared<zs::Texture>(S, S);
    sh::Painter p(*tex);
    // A name that matches none of the lines below keeps this grey face and gets no pictogram, so a
    // new card needs a colour here and a branch further down.
    Color face{120, 120, 140, 255};
    if (name == "Game Store Card") face = {64, 150, 255, 255};
    if (name == "Music Stream Card") face = {40, 200, 120, 255};
    if (name == "Coffee House Card") face = {150, 96, 60, 255};
    if (name == "Online Shop Card") face = {255, 140, 40, 255};
    if (name == "Book Shop Card") face = {200, 60, 90, 255};
    if (name == "Movie Night Card") face = {120, 70, 210, 255};
    Color dark = sh::Shade(face, -0.35f), light = sh::Shade(face, 0.3f);
    // The shade follows the height over the whole texture, not over the card. The card covers
    // about y 24 to 136, so the mix runs from 0.15 to 0.85 and the end colours are never quite
    // reached.
    p.FillAll([](float x, float y) { return sh::SdRoundRect(x, y, 80, 80, 76, 56, 14); },
              [&](float, float y) { return sh::MixColor(light, dark, y / S); });
    // The magnetic stripe's shine along the top and the chip.
    p.RoundRect(80, 36, 70, 4, 2, sh::WithAlpha(kWhite, 70));
    p.RoundRect(36, 62, 12, 9, 3, {255, 222, 120, 255});
    const Color ink = kWhite;
    if (name == "Game Store Card") {  // a game pad
        // The pictograms are painted in layers: a white shape first, then details in the face
        // colour that look like holes in it. Here the two crossed bars and the two dots have to
        // follow the white body, or it would cover them.
        p.RoundRect(88, 92, 40, 20, 18, ink);
        p.RoundRect(70, 92, 10, 3, 1, face);
        p.RoundRect(70, 92, 3, 10, 1, face);
        p.Circle(104, 87, 4.5f, face);
        p.Circle(114, 97, 4.5f, face);
    } else if (name == "Music Stream Card") {  // two notes
        p.Circle(68, 112, 10, ink);
        p.Circle(106, 104, 10, ink);
        p.Segment(77, 112, 77, 72, 3.5f, ink);
        p.Segment(115, 104, 115, 64, 3.5f, ink);
        p.Segment(77, 72, 115, 64, 6, ink);
    } else if (name == "Coffee House Card") {  // a cup with steam
        p.RoundRect(84, 100, 26, 20, 8, ink);
        p.Circle(114, 98, 11, ink);
        // Painted over the larger white circle, this leaves a ring with its hole in the card's
        // colour: the cup's handle.
        p.Circle(114, 98, 5, face);
        p.Segment(76, 62, 80, 74, 3, ink);
        p.Segment(90, 60, 94, 72, 3, ink);
        p.RoundRect(84, 124, 34, 3, 2, ink);
    } else if (name == "Online Shop Card") {  // a bag
        p.RoundRect(88, 102, 30, 24, 5, ink);
        p.Segment(76, 78, 76, 86, 4, ink);
        p.Segment(100, 78, 100, 86, 4, ink);
        p.Segment(76, 76, 100, 76, 4, ink);
    } else if (name == "Book Shop Card") {  // an open book
        p.RoundRect(68, 98, 20, 24, 3, ink);
        p.RoundRect(110, 98, 20, 24, 3, ink);
        p.Segment(89, 74, 89, 122, 2.5f, face);
    } else if (name == "Movie Night Card") {  // a film frame with a play mark
        p.RoundRect(90, 98, 36, 26, 6, ink);
        zs::Vec2 tri[3] = {{82, 86}, {82, 110}, {102, 98}};
        p.FillAll([&](float x, float y) { return sh::SdPolygon(x, y, tri, 3); }, face);
    }
    tex->name = std::string(name);
    zs::Sprite s;
    s.texture = tex;
    s.name = std::string(name);
    return s;
}

// ============================================================================= cash

// The close button: a redemption on its way keeps its screen until it has ended.
template <class Screen>
std::function<void()> CloseScreen(zs::Ref<Screen> screen) {
    // While a request is being sent the press does nothing, so the screen is still there to show
    // how it ended. HidePanels is called only for screen types that have one, checked at compile
    // time; the screen's object is hidden after that, so it does not reopen with an old panel
    // showing.
    return [screen] {
        Screen* s = screen.Get();
        if (!s || s->IsSending()) return;
        if constexpr (requires { s->HidePanels(); }) s->HidePanels();
        s->GetObject().Hide();
    };
}

// The form: two address fields and the send button, which takes the fields' texts
// first (a field still being typed in has not reported its text yet).
template <class Screen>
Object* EmailForm(World& w, Object* parent, Screen* screen, const std::string& intro, bool dimmed,
                  zs::Label** sendLabel) {
    // The host is a full-canvas object that starts hidden, with the visible form in its child
    // "Window". BuildRedeemPrizesScreen finds that child by name to add a back button.
    Object* host = Make(w, parent, "WithDrawScreen", {0, 0}, {1080, 1920}, false);
    if (dimmed) Backdrop(w, host, "Dim", {12, 6, 30, 150});
    Object* form = Window(w, host, "Window", {0, 60}, {960, 1080}, "");
    Text(w, form, "Intro", {0, -380}, {840, 200}, intro, 44, kSoftInk);
    zs::InputField* email = MakeField(w, form, "EmailInputField", {0, -180}, "Your e-mail");
    zs::InputField* confirm =
        MakeField(w, form, "ConfirmEmailInputField", {0, 0}, "Your e-mail again");
    zs::Ref<Screen> ref(screen);
    // Leaving a field reports its text through the same operation that the send button calls
    // below, so the screen may receive the same text twice.
    email->onEndEdit = [ref](const std::string& s) {
        if (Screen* sc = ref.Get()) sc->OnClickEmailInputField(s);
    };
    confirm->onEndEdit = [ref](const std::string& s) {
        if (Screen* sc = ref.Get()) sc->OnClickConfirmEmailInputField(s);
    };
    zs::Ref<zs::InputField> e(email), c(confirm);
    zs::Button* send =
        MakeButton(w, form, "SendButton", {0, 240}, {640, 150}, "Send", Look::Green, [ref, e, c] {
            Screen* sc = ref.Get();
            if (!sc) return;
            // Both texts have to be handed over before SendEmailToUser, or the request could go
            // out with what the screen last heard instead of what the fields now show.
            if (auto* f = e.Get()) sc->OnClickEmailInputField(f->text);
            if (auto* f = c.Get()) sc->OnClickConfirmEmailInputField(f->text);
            sc->SendEmailToUser();
        });
    // Optional result: a caller that wants to change the button's caption passes a pointer, and
    // one content with "Send" passes null.
    if (sendLabel) *sendLabel = send->GetObject().FindChild("Label")->GetComponent<zs::Label>();
    Text(w, form, "Hint", {0, 420}, {840, 120},
         "We send the request to our team and a confirmation to you.", 36, kSoftInk);
    return host;
}

// The three panels every redemption screen has on top: error, success, busy.
struct TopPanels {
    Object* error;
    zs::Label* errorText;
    Object* success;
    zs::Label* successText;
    Object* loading;
    zs::Label* loadingText;
};

// Makes the three panels hidden, each over the full canvas with its own dimming. Callers run this
// after building the rest of the screen, so the panels are drawn over it. The error text starts
// empty for the screen to fill in. The two callbacks decide what OK does, because the cash and
// gift screens differ there.
TopPanels MakeTopPanels(World& w, Object* root, std::function<void()> successOk,
                        std::function<void()> errorOk, const std::string& successText) {
    TopPanels p{};
    p.success = Make(w, root, "SuccessScreen", {0, 0}, {1080, 1920}, false);
    Backdrop(w, p.success, "Dim", {12, 6, 30, 120});
    Object* sw = Window(w, p.success, "Window", {0, 0}, {880, 760}, "Congratulations!");
    p.successText = Text(w, sw, "Text", {0, -20}, {780, 320}, successText, 46);
    MakeButton(w, sw, "OkButton", {0, 250}, {420, 130}, "Great!", Look::Gold, successOk);

    p.error = Make(w, root, "ErrorScreen", {0, 0}, {1080, 1920}, false);
    Backdrop(w, p.error, "Dim", {12, 6, 30, 120});
    Object* ew = Window(w, p.error, "Window", {0, 0}, {880, 720}, "Oops!");
    p.errorText = Text(w, ew, "ErrorStatusText", {0, -20}, {780, 320}, "", 44);
    MakeButton(w, ew, "OkButton", {0, 240}, {420, 130}, "OK", Look::Gold, errorOk);

    // This panel has no button, so a player cannot dismiss it; the screen has to hide it when the
    // work ends.
    p.loading = Make(w, root, "LoadingScreen", {0, 0}, {1080, 1920}, false);
    Backdrop(w, p.loading, "Dim", {12, 6, 30, 150});
    Object* lw = Window(w, p.loading, "Window", {0, 0}, {640, 300}, "");
    p.loadingText = Text(w, lw, "Text", {0, 0}, {560, 120}, "Please wait...", 54);
    p.loadingText->bold = true;
    return p;
}

}  // namespace

const std::vector<RedeemPrizes::GiftCard>& CoinGiftCards() {
    return kCoinCards;
}

const std::vector<RedeemPrizes::GiftCard>& DollarGiftCards() {
    return kDollarCards;
}

std::string GiftCardsSettingJson() {
    // An object keyed by card name, with currency, cost and prize_value in each entry. "Coffee
    // House Card" gets coins, 500000 and 10. The library keeps keys sorted, so the text does not
    // follow the order of the lists. Which list a card came from is told by comparing the list's
    // address, since the card itself does not carry its currency.
    nlohmann::json cards = nlohmann::json::object();
    for (const auto* row : {&kCoinCards, &kDollarCards})
        for (const RedeemPrizes::GiftCard& c : *row)
            cards[c.name] = {{"currency", row == &kCoinCards ? "coins" : "dollars"},
                             {"cost", c.cost},
                             {"prize_value", c.prizeValue}};
    return cards.dump();
}

const zs::Sprite& GiftCardIcon(std::string_view cardName) {
    // Kept for the life of the program and never erased from, so the references handed out stay
    // valid: a std::map does not move its entries when others are added. The transparent
    // std::less<> lets find take the string_view without building a string for each lookup.
    static std::map<std::string, zs::Sprite, std::less<>> icons;
    auto it = icons.find(cardName);
    // Painted when first drawn: most sessions never open the redemption screens.
    if (it == icons.end())
        it = icons
                 .emplace(std::string(cardName), PaintedWhenDrawn(160, 160, std::string(cardName),
                                                                  [name = std::string(cardName)] {
                                                                      // The lambda owns a copy of the name because it may
                                                                      // run long after the caller's string_view has gone.
                                                                      // The 160 x 160 given above has to agree with S in
                                                                      // DrawCardIcon.
                                                                      return DrawCardIcon(name);
                                                                  }))
                 .first;
    return it->second;
}

// Puts together the cash screen: a header with the balance, the status window for players who do
// not qualify, the address form and the top panels. Everything but the backdrop and the header
// starts hidden under a hidden root, and the component picks what to show through the handles
// stored at the end.
RedeemCash* BuildRedeemCashScreen(World& w, Object* parent) {
    Object* root = Make(w, parent, "RedeemCash", RootPosition(parent), {1080, 1920}, false);
    Backdrop(w, root, "Backdrop");
    auto* cash = root->AddComponent<RedeemCash>();
    zs::Ref<RedeemCash> ref(cash);

    Object* head = Window(w, root, "Header", {0, -700}, {960, 300}, "Cash Out");
    FollowBalance(Text(w, head, "Balance", {0, 40}, {860, 80}, "", 50, kDollarInk),
                  "Your balance: ", false);
    MakeButton(w, head, "CloseButton", {400, -100}, {110, 110}, "X", Look::Grey, CloseScreen(ref));

    // Not qualified yet: one of the two notices.
    Object* status = Window(w, root, "StatusScreen", {0, 60}, {960, 1080}, "");
    // The window and both notices start inactive, so showing a notice takes two steps: the window
    // and the one that applies. The $10 and the 30 days below are only wording; nothing in this
    // function tests them.
    status->SetActive(false);
    Object* lessAmount = Make(w, status, "LessAmountObj", {0, -120}, {860, 600}, false);
    Text(w, lessAmount, "Title", {0, -180}, {840, 100}, "Not enough dollars yet", 58)->bold = true;
    Text(w, lessAmount, "Text", {0, 40}, {840, 300},
         "You can cash out once your balance reaches $10.\nKeep playing to win more dollars!", 44,
         kSoftInk);
    Object* lessTime = Make(w, status, "LessTimeObj", {0, -120}, {860, 600}, false);
    Text(w, lessTime, "Title", {0, -180}, {840, 100}, "Almost there!", 58)->bold = true;
    Text(w, lessTime, "Text", {0, 0}, {840, 240},
         "Cash out opens when your account is 30 days old.", 44, kSoftInk);
    auto* days = Text(w, lessTime, "RemainingDaysText", {0, 200}, {840, 100}, "", 56, kCoinInk);
    days->bold = true;
    MakeButton(w, status, "OkButton", {0, 380}, {420, 130}, "OK", Look::Gold, CloseScreen(ref));

    // EmailForm fills this in, and FollowBalance then replaces the "Send" caption with "Cash out "
    // and the current balance, which keeps following the player state.
    zs::Label* sendLabel = nullptr;
    Object* form = EmailForm(
        w, root, cash,
        "Your whole dollar balance is cashed out. Type the e-mail address where we can reach you, "
        "twice.",
        false, &sendLabel);
    FollowBalance(sendLabel, "Cash out ", false);

    // The error button needs the form later, so its handle is taken now, before the callbacks are
    // made. They also hold the World by reference, which means it has to outlive the buttons.
    zs::Handle formHandle = form->GetHandle();
    TopPanels top = MakeTopPanels(
        w, root,
        [ref] {
            if (RedeemCash* s = ref.Get()) {
                s->HidePanels();
                s->GetObject().Hide();
            }
        },
        // OK on an error: back to the form when it is open, else the screen closes.
        [ref, &w, formHandle] {
            RedeemCash* s = ref.Get();
            if (!s) return;
            Object* f = w.Get(formHandle);
            // With the form open, only the error panel goes, and the typed addresses stay in place
            // for another try. With the form closed there is nothing to go back to, so the whole
            // screen closes, unless a request is still on its way.
            if (f && f->ActiveSelf()) {
                if (Object* e = w.Get(s->ErrorScreen)) e->Hide();
                return;
            }
            if (s->IsSending()) return;
            s->HidePanels();
            s->GetObject().Hide();
        },
        "Your cash out request has been sent.\nCheck your e-mail: our team will contact you "
        "within 10 business days.");

    cash->StatusScreen = status->GetHandle();
    cash->WithDrawScreen = form->GetHandle();
    cash->ErrorScreen = top.error->GetHandle();
    cash->LoadingScreen = top.loading->GetHandle();
    cash->SuccessScreen = top.success->GetHandle();
    cash->LessAmountObj = lessAmount->GetHandle();
    cash->LessTimeObj = lessTime->GetHandle();
    cash->RemainingDaysText = days;
    cash->ErrorStatusText = top.errorText;
    cash->LoadingStatusText = top.loadingText;
    return cash;
}

// ============================================================================= gift

RedeemPrizes* BuildRedeemPrizesScreen(World& w, Object* parent) {
    Object* root = Make(w, parent, "RedeemPrizes", RootPosition(parent), {1080, 1920}, false);
    Backdrop(w, root, "Backdrop");
    auto* prizes = root->AddComponent<RedeemPrizes>();
    prizes->CoinCardsData = kCoinCards;
    prizes->DollarCardsData = kDollarCards;
    zs::Ref<RedeemPrizes> ref(prizes);
    // Shared by the X of the list and of the form and by the OK of the notice, success and error
    // panels. The call does not say which of them was pressed, so OnClickBackButton has to tell
    // from the screen's own state what to close.
    auto back = [ref] {
        if (RedeemPrizes* s = ref.Get()) s->OnClickBackButton();
    };

    Object* list = Window(w, root, "CardList", {0, 40}, {1000, 1600}, "Gift Cards");
    MakeButton(w, list, "BackButton", {420, -720}, {110, 110}, "X", Look::Grey, back);

    // Lays out one row around its centre y: the heading and balance 300 above it, the cards 240 to
    // either side at most. At y -260 the heading is at -560 and the row covers -500 to -20; the
    // second row's heading at 160 then clears it.
    auto row = [&](const std::string& name, float y, const std::string& heading, bool coins,
                   const std::vector<RedeemPrizes::GiftCard>& cards) {
        auto* head = Text(w, list, name + "Heading", {-210, y - 300}, {500, 80}, heading, 48,
                          coins ? kCoinInk : kDollarInk);
        head->bold = true;
        head->align = zs::TextAlign::Left;
        auto* bal = Text(w, list, name + "Balance", {220, y - 300}, {500, 80}, "", 34, kSoftInk);
        bal->align = zs::TextAlign::Right;
        FollowBalance(bal, "You have ", coins, coins ? " coins" : "");
        // The row object holds the card buttons only: a card's index is its place here.
        Object* r = Make(w, list, name, {0, y}, {960, 480});
        for (size_t i = 0; i < cards.size(); ++i) {
            // The spacing is made for three cards, at -310, 0 and 310. A fourth would be centred
            // at 620, beyond the window's half width of 500.
            const RedeemPrizes::GiftCard& card = cards[i];
            Object* b = Make(w, r, "Card" + std::to_string(i), {-310.0f + 310.0f * float(i), 0},
                             {290, 460});
            Gradient(b, kGreyTop, kGreyBottom, 32, 12);
            auto* btn = b->AddComponent<zs::Button>();
            zs::Handle self = b->GetHandle();
            // The card object itself is passed on, and both it and the screen must still exist for
            // the press to count. The object is captured as a handle, because a bare pointer could
            // outlast it.
            btn->AddListener([ref, &w, self] {
                RedeemPrizes* s = ref.Get();
                Object* o = w.Get(self);
                if (s && o) s->OnClickCard(*o);
            });
            auto* icon = Make(w, b, "Icon", {0, -110}, {220, 220})->AddComponent<zs::Image>();
            icon->sprite = GiftCardIcon(card.name);
            // The icon's box is square like its 160 x 160 texture, so the art fills it without
            // being stretched.
            icon->preserveAspect = true;
            auto* n = Text(w, b, "Name", {0, 40}, {270, 100}, card.name, 34, kGreyInk);
            n->bold = true;
            std::string cost = coins ? FloatText(card.cost) + " coins" : "$" + FloatText(card.cost);
            Text(w, b, "Cost", {0, 120}, {270, 60}, cost, 36, {120, 60, 0, 255})->bold = true;
            Text(w, b, "Value", {0, 180}, {270, 50}, "Worth $" + FloatText(card.prizeValue), 30,
                 kGreyInk);
        }
    };
    row("CoinCards", -260, "Pay with coins", true, kCoinCards);
    row("DollarCards", 460, "Pay with dollars", false, kDollarCards);

    Object* less = Make(w, root, "LessFundsScreen", {0, 0}, {1080, 1920}, false);
    Backdrop(w, less, "Dim", {12, 6, 30, 120});
    Object* lw = Window(w, less, "Window", {0, 0}, {880, 700}, "Not enough yet");
    Text(w, lw, "Text", {0, -20}, {780, 300},
         "Your balance is below this card's price.\nKeep playing and come back!", 44, kSoftInk);
    MakeButton(w, lw, "OkButton", {0, 230}, {420, 130}, "OK", Look::Gold, back);

    // Dimmed here because the card list stays visible behind the form. The null argument leaves
    // the button's caption at "Send".
    Object* form = EmailForm(w, root, prizes,
                             "Type the e-mail address where we can send your gift card, twice.",
                             true, nullptr);
    MakeButton(w, form->FindChild("Window"), "BackButton", {400, -460}, {110, 110}, "X", Look::Grey,
               back);

    TopPanels top =
        MakeTopPanels(w, root, back, back,
                      "Your gift card request has been sent.\nCheck your e-mail: our team will "
                      "contact you within 10 business days.");

    // From here on the component can reach its panels; a panel that is added above but not stored
    // here could not be switched by it.
    prizes->LessFundsScreen = less->GetHandle();
    prizes->WithDrawScreen = form->GetHandle();
    prizes->ErrorScreen = top.error->GetHandle();
    prizes->LoadingScreen = top.loading->GetHandle();
    prizes->SuccessScreen = top.success->GetHandle();
    prizes->ErrorStatusText = top.errorText;
    prizes->LoadingStatusText = top.loadingText;
    return prizes;
}

// ============================================================================ board

WinnersManager* BuildWinnersBoard(World& w, Object* parent, int rows) {
    Object* root = Make(w, parent, "WinnersBoard", RootPosition(parent), {1080, 1920}, false);
    Backdrop(w, root, "Backdrop");
    auto* board = root->AddComponent<WinnersManager>();
    zs::Ref<WinnersManager> ref(board);
    Object* win = Window(w, root, "Window", {0, 0}, {1000, 1760}, "Our Winners");
    MakeButton(w, win, "BackButton", {420, -800}, {110, 110}, "X", Look::Grey, [ref] {
        if (WinnersManager* b = ref.Get()) {
            b->OnClickBackButton();
            b->GetObject().Hide();
        }
    });
    const float top = -640, step = 220;
    // Rows lie 220 apart from -640 down. The window's lower edge is at 880, so seven rows fit: the
    // seventh is centred at 680 and ends at 780, while an eighth would be centred at 900.
    for (int i = 0; i < rows; ++i) {
        Object* row = Make(w, win, "Winner" + std::to_string(i), {0, top + step * float(i)},
                           {920, 200}, false);
        Object* panel = Make(w, row, "RowPanel", {0, 0}, {920, 200});
        Gradient(panel, {130, 96, 220, 255}, {84, 52, 160, 255}, 36, 8);
        // child 0: the photo's frame, its first child's first child shows the photo
        Object* frame = Make(w, panel, "Frame", {-360, 0}, {170, 170});
        // The radius is half of 170, which makes the frame a disc. The mask inside it is a disc
        // 150 wide, leaving a gold ring of 10 around the photo.
        Gradient(frame, kGoldTop, kGoldBottom, 85, 0);
        Object* mask = Make(w, frame, "Mask", {0, 0}, {150, 150});
        build_kit::Panel(mask, {60, 40, 110, 255})->cornerRadius = 75;
        auto* photo = Make(w, mask, "Photo", {0, 0}, {150, 150})->AddComponent<zs::Image>();
        photo->preserveAspect = true;
        // child 1: name, child 2: gift-card icon, child 3: amount
        auto* name = Text(w, panel, "Name", {-40, -30}, {420, 90}, "", 52);
        name->bold = true;
        name->align = zs::TextAlign::Left;
        // This child has to stay between the name and the amount, since the row's parts are told
        // apart by their index. It starts hidden, as a row need not show a card.
        auto* icon =
            Make(w, panel, "GiftCardIcon", {230, 0}, {150, 150}, false)->AddComponent<zs::Image>();
        icon->preserveAspect = true;
        auto* amount = Text(w, panel, "Amount", {-40, 45}, {420, 70}, "", 50, kDollarInk);
        amount->bold = true;
        amount->align = zs::TextAlign::Left;
        board->users.push_back(row->GetHandle());
    }
    for (const auto* rowCards : {&kCoinCards, &kDollarCards})
        for (const RedeemPrizes::GiftCard& c : *rowCards) {
            zs::Sprite s = GiftCardIcon(c.name);
            // The name is changed on a copy, so the cached icon keeps the plain card name. The
            // suffix separates the currencies: "Game Store Card - Coins" against "Book Shop Card -
            // Dollars". Changing the format breaks lookups that use these names.
            s.name = c.name + (rowCards == &kCoinCards ? " - Coins" : " - Dollars");
            board->GiftCardIcons.push_back(s);
        }
    Object* empty = Make(w, win, "EmptyNotice", {0, 0}, {860, 300}, false);
    Text(w, empty, "Text", {0, 0}, {860, 300},
         "No winners to show yet.\nRedeem your winnings to be the first!", 48, kSoftInk);
    // Visible from the start, unlike the empty notice, so the first opening shows that winners are
    // being loaded until the board switches it off.
    Object* loading = Make(w, win, "LoadingScreen", {0, 0}, {860, 200});
    Text(w, loading, "Text", {0, 0}, {860, 200}, "Loading winners...", 54)->bold = true;
    board->LoadingScreen = loading->GetHandle();
    board->EmptyNotice = empty->GetHandle();
    return board;
}

// ========================================================================== buttons

zs::Object* BuildRedeemButtons(World& w, Object* parent, Vec2 position, Object* screensParent) {
    // The strip and the screens get separate parents: the buttons go where the caller wants them,
    // while the screens can hang from an object centred on the canvas and drawn later.
    Object* strip = Make(w, parent, "RedeemButtons", position, {1040, 140});
    RedeemCash* cash = BuildRedeemCashScreen(w, screensParent);
    RedeemPrizes* prizes = BuildRedeemPrizesScreen(w, screensParent);
    WinnersManager* board = BuildWinnersBoard(w, screensParent);
    // Each opener keeps a handle and shows that screen alone; it does not hide the others.
    auto opener = [&w](zs::Handle h) {
        return [&w, h] {
            if (Object* o = w.Get(h)) o->Show();
        };
    };
    zs::Button* buttons[] = {
        MakeButton(w, strip, "CashOutButton", {-350, 0}, {330, 130}, "Cash Out", Look::Green,
                   opener(cash->GetObject().GetHandle())),
        MakeButton(w, strip, "GiftCardsButton", {0, 0}, {330, 130}, "Gift Cards", Look::Gold,
                   opener(prizes->GetObject().GetHandle())),
        MakeButton(w, strip, "WinnersButton", {350, 0}, {330, 130}, "Winners", Look::Gold,
                   opener(board->GetObject().GetHandle())),
    };
    // Overrides the size MakeButton derives from the height, 130 * 0.42 = 54.6, so the three
    // captions are a little smaller and match.
    for (zs::Button* b : buttons)
        b->GetObject().FindChild("Label")->GetComponent<zs::Label>()->fontSize = 46;
    return strip;
}

Object* BuildRedeemHub(World& w, Object* screensParent) {
    Object* hub =
        Make(w, screensParent, "RedeemHub", RootPosition(screensParent), {1080, 1920}, false);
    Backdrop(w, hub, "Backdrop");
    Object* win = Window(w, hub, "Window", {0, 0}, {900, 1000}, "Redeem");
    Text(w, win, "Intro", {0, -260}, {780, 140},
         "Cash out your dollars, or trade coins and dollars for a gift card.", 42, kSoftInk);
    // The screens are made as siblings of the hub, not as its children, so the hub can hide itself
    // without taking the opened screen along. Being made after it, they are also drawn over it.
    RedeemCash* cash = BuildRedeemCashScreen(w, screensParent);
    RedeemPrizes* prizes = BuildRedeemPrizesScreen(w, screensParent);
    WinnersManager* board = BuildWinnersBoard(w, screensParent);
    zs::Handle self = hub->GetHandle();
    auto open = [&w, self](zs::Handle screen) {
        return [&w, self, screen] {
            // The hub goes first and the chosen screen follows. Closing that screen later does not
            // bring the hub back, as nothing here links the two again.
            if (Object* h = w.Get(self)) h->Hide();
            if (Object* o = w.Get(screen)) o->Show();
        };
    };
    MakeButton(w, win, "CashOutButton", {0, -60}, {640, 150}, "Cash Out", Look::Green,
               open(cash->GetObject().GetHandle()));
    MakeButton(w, win, "GiftCardsButton", {0, 130}, {640, 150}, "Gift Cards", Look::Gold,
               open(prizes->GetObject().GetHandle()));
    MakeButton(w, win, "WinnersButton", {0, 320}, {640, 150}, "Winners", Look::Gold,
               open(board->GetObject().GetHandle()));
    MakeButton(w, win, "CloseButton", {370, -420}, {110, 110}, "X", Look::Grey, [&w, self] {
        if (Object* h = w.Get(self)) h->Hide();
    });
    return hub;
}

namespace {
// The menu's own redemption button, on menus that have one.
template <class Menu>
Object* MenuRedeemButton(World& w, Menu& menu) {
    // Whether the menu has a RedeemButton is settled at compile time. This has to be a template:
    // only there is the branch that does not apply discarded, so that a menu type without the
    // member still compiles.
    if constexpr (requires { menu.RedeemButton; })
        return w.Get(menu.RedeemButton);
    else
        return nullptr;
}
}  // namespace

void AttachRedeemToMenu(World& w) {
    // The canvas may be built and not created yet (inside a scene's batch).
    MenuCanvas* menu = MenuCanvas::instance ? MenuCanvas::instance : w.FindComponent<MenuCanvas>();
    // The child named "RedeemScreens" marks a canvas that is already set up, so calling this again
    // adds nothing.
    if (!menu || menu->GetObject().FindChild("RedeemScreens")) return;
    // Checked before anything is created. If the panel is missing, no "RedeemScreens" object is
    // left behind, and a later call can still do the work.
    Object* top = menu->TopLevelPanel();
    if (!top) return;
    // The screens go after everything the canvas has, so they are drawn over it.
    Object* screens = Make(w, &menu->GetObject(), "RedeemScreens", {0, 0}, {1080, 1920});
    // A menu with its own redemption button gets the hub behind it and no strip. If there is no
    // such object, or it has no Button component, the strip below is built instead. Its place
    // works out as -880 + 1770 = 890 below the canvas centre, and with half its height of 140 it
    // ends at 960, the canvas's lower edge.
    if (Object* button = MenuRedeemButton(w, *menu)) {
        if (auto* b = button->GetComponent<zs::Button>()) {
            zs::Handle hub = BuildRedeemHub(w, screens)->GetHandle();
            b->AddListener([&w, hub] {
                if (Object* h = w.Get(hub)) h->Show();
            });
            return;
        }
    }
    // The panel sits 880 units above the canvas centre; the strip near the canvas bottom.
    BuildRedeemButtons(w, top, {0, 1770}, screens);
}

}  // namespace zestory
