/*
 * Restyles a scratch scene that already exists, looking objects up by child name, component type
 * and the handles held by the lobby, menu and tickets. Small helpers write the Image, PanelStyle
 * and Label settings, and the larger styling passes for buttons, dialogues, ticket screens, the
 * lobby and the menu are built from them. The entry point at the end gives out sounds first, then
 * styles the menu and each lobby, and last sweeps up buttons that are still plain. Components are
 * fetched or added on demand and decorations are looked up by name before being created, so a
 * repeated pass writes to the same objects. Within a pass order matters: broad label or button
 * styling comes first, and the exceptions to it are written afterwards.
 */
#include "scenes/scratch_looks.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "accounts/menu_canvas.h"
#include "platform/render.h"
#include "platform/render_shapes.h"
#include "platform/scratch_surface.h"
#include "platform/widgets.h"
#include "scenes/art.h"
#include "scratch/my_scratch_system.h"
#include "scratch/my_scratcher.h"
#include "scratch/paid_ticket.h"
#include "scratch/single_line_symbols_scratch.h"
#include "scratch/special_ticket.h"
#include "scratch/ticket03.h"

namespace zestory {
namespace {

using zs::Color;
using zs::Object;
using zs::Vec2;

// The palette: warm gold for actions, candy pink for the lottery, green for
// gains, deep violet panels on a night-sky backdrop.
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kGoldTop{255, 220, 96, 255}, kGoldBottom{255, 150, 28, 255},
    kGoldInk{96, 46, 0, 255};
constexpr Color kPinkTop{255, 108, 176, 255}, kPinkBottom{218, 38, 112, 255};
constexpr Color kGreenTop{124, 226, 124, 255}, kGreenBottom{30, 152, 78, 255};
constexpr Color kGreyTop{240, 236, 250, 255}, kGreyBottom{200, 192, 222, 255},
    kGreyInk{64, 44, 104, 255};
constexpr Color kPanelTop{100, 64, 190, 255}, kPanelBottom{54, 30, 122, 255};
constexpr Color kCoinInk{255, 214, 80, 255}, kDollarInk{140, 240, 150, 255};
constexpr Color kDim{12, 6, 30, 200};

// Depth-first, inactive objects included.
template <class F>
void ForEachUnder(Object* o, const F& fn) {
    // Accepting null lets callers pass a failed lookup straight in. The child count is read again
    // on each step, so children that fn appends to the current object are visited as well.
    if (!o) return;
    fn(*o);
    for (size_t i = 0; i < o->ChildCount(); ++i) ForEachUnder(o->Child(i), fn);
}

// Tests the root too and returns the first match in depth-first order, or null. The walk does not
// stop at the match; the null test on `found` is what keeps later namesakes from replacing it.
Object* FindUnder(Object* root, std::string_view name) {
    Object* found = nullptr;
    ForEachUnder(root, [&](Object& o) {
        if (!found && o.name() == name) found = &o;
    });
    return found;
}

// Reuses a component the object already has, which keeps repeated styling from stacking a second
// Image or PanelStyle on it.
template <class T>
T& Ensure(Object& o) {
    if (T* t = o.GetComponent<T>()) return *t;
    return *o.AddComponent<T>();
}

// A child added for looks only, once: found again by name on a second run.
Object* Deco(zs::World& w, Object& parent, const std::string& name, Vec2 pos, Vec2 size) {
    Object* o = parent.FindChild(name);
    if (!o) o = w.Create(name, &parent);
    // Position and size are written for a found child as well as a new one, so the values passed
    // in win over whatever it had before.
    o->position = pos;
    o->size = size;
    return o;
}

// The corner radius goes back to 0 because an earlier Flat on the same Image may have left it
// rounded.
void SetSprite(Object& o, const zs::Sprite& s, Color tint = kWhite) {
    auto& img = Ensure<zs::Image>(o);
    img.sprite = s;
    img.color = tint;
    img.cornerRadius = 0;
}

// The counterpart of SetSprite: it empties the sprite so that the plain colour forms the face.
void Flat(Object& o, Color c, float radius) {
    auto& img = Ensure<zs::Image>(o);
    img.sprite = {};
    img.color = c;
    img.cornerRadius = radius;
}

// Touches only the shadow fields, so it can follow GradientFace on the same PanelStyle without
// losing the gradient or border. The offset is vertical only.
void Shadow(Object& o, float size, float offset, uint8_t alpha) {
    auto& st = Ensure<zs::PanelStyle>(o);
    st.shadowSize = size;
    st.shadowOffset = {0, offset};
    st.shadowColor = {0, 0, 0, alpha};
}

// A white rounded face under a vertical gradient, framed by a border.
zs::PanelStyle& GradientFace(Object& o, Color top, Color bottom, float radius, float border,
                             Color borderColor) {
    Flat(o, kWhite, radius);
    auto& st = Ensure<zs::PanelStyle>(o);
    st.gradient = true;
    st.gradientTop = top;
    st.gradientBottom = bottom;
    st.borderWidth = border;
    st.borderColor = borderColor;
    return st;
}

// A null label is ignored, so the result of LabelOf can be passed in unchecked. Passing false for
// `shadow` adds no TextStyle, but it does not remove one that is already there.
void TextLook(zs::Label* l, float size, bool bold, Color color, bool shadow) {
    if (!l) return;
    l->fontSize = size;
    l->bold = bold;
    l->color = color;
    if (shadow) Ensure<zs::TextStyle>(l->object());
}

zs::Label* LabelOf(Object* o) {
    return o ? o->GetComponent<zs::Label>() : nullptr;
}

// A gentle endless pulse (used on the win banner and the reminder).
void Pulse(Object& o, float amount, float seconds) {
    // Restarting is harmless to the setup: the "pulse" state is overwritten rather than added
    // again. With amount 0.05 and 0.6 seconds the scale runs from 1 to 1.05 and then back, over
    // and over.
    auto& a = Ensure<zs::Animator>(o);
    zs::Tween t;
    t.duration = seconds;
    t.loop = true;
    t.pingPong = true;
    t.animateScale = true;
    t.fromScale = {1, 1};
    t.toScale = {1 + amount, 1 + amount};
    a.states["pulse"] = t;
    a.Play("pulse");
}

}  // namespace
// Declared between the two unnamed namespaces so that it names the function the header exposes.
// Inside one of them it would be a second, file-local function, and the call in IconButton would
// be ambiguous.
void StyleButton(Object& o, Color top, Color bottom, Color ink);
namespace {

// Shows an object's panel only while a label under it has something to say (the
// free-ticket timer's bar is empty while tickets remain).
class BackingFollowsText : public zs::Component {
    ZS_COMPONENT(BackingFollowsText)
  public:
    // Checks after each frame, so the panel follows text that other code changes at any time. The
    // walk includes inactive objects, so a hidden label with text still counts. Only the alpha is
    // written, leaving the colour as it was styled.
    void OnAfterFrame() override {
        bool text = false;
        ForEachUnder(&object(), [&](Object& o) {
            if (auto* l = o.GetComponent<zs::Label>(); l && !l->text.empty()) text = true;
        });
        if (auto* img = object().GetComponent<zs::Image>()) img->color.a = text ? 110 : 0;
    }
};

// A round button showing an icon in place of its caption.
void IconButton(Object& button, Icon icon, float diameter) {
    // The size must be set before StyleButton, which derives the corner radius from it: 120 by 120
    // gives a radius of 60, a full circle.
    button.size = {diameter, diameter};
    StyleButton(button, kGoldTop, kGoldBottom, kGoldInk);
    Object* caption = button.FindChild("Label");
    // An existing "Label" child is turned into the icon's holder; only a button without one gets a
    // new "Icon" child. For a diameter of 120 the icon is 67.2 units wide.
    if (!caption) caption = Deco(button.world(), button, "Icon", {0, 0}, {0, 0});
    caption->size = {diameter * 0.56f, diameter * 0.56f};
    caption->position = {0, 0};
    // The Label component stays in place, so its text has to be emptied or the caption would show
    // together with the icon.
    if (auto* l = caption->GetComponent<zs::Label>()) l->text.clear();
    SetSprite(*caption, Art::Get().IconSprite(icon));
}

}  // namespace

// ==================================================================== pieces

void StyleButton(Object& o, Color top, Color bottom, Color ink) {
    // Half the shorter side gives fully round ends: a 300 by 100 button gets a radius of 50. The
    // size must therefore be final before this call.
    float radius = std::min(o.size.x, o.size.y) / 2;
    GradientFace(o, top, bottom, radius, 4, {255, 255, 255, 150});
    Shadow(o, 18, 10, 110);
    // These are tints for the button's states; white as the normal one leaves the gradient's own
    // colours unchanged.
    if (auto* b = o.GetComponent<zs::Button>()) {
        b->normalColor = kWhite;
        b->pressedColor = {200, 190, 190, 255};
        b->disabledColor = {150, 150, 160, 200};
    }
    // The caption size is capped at 42% of the button's height and never enlarged: on a 100-unit
    // button a 58 caption drops to 42, while a 30 stays 30. Callers wanting larger text must set
    // it after this call.
    ForEachUnder(&o, [&](Object& c) {
        if (auto* l = c.GetComponent<zs::Label>())
            TextLook(l, std::min(l->fontSize, o.size.y * 0.42f), true, ink, false);
    });
}

void StylePanel(Object& o, Color top, Color bottom, float radius) {
    GradientFace(o, top, bottom, radius, 4, {255, 255, 255, 60});
    Shadow(o, 40, 18, 130);
}

// Each label keeps its own font size; only colour, weight and the optional shadow change.
void StyleLabels(Object& o, Color color, bool bold, bool shadow) {
    ForEachUnder(&o, [&](Object& c) {
        if (auto* l = c.GetComponent<zs::Label>()) TextLook(l, l->fontSize, bold, color, shadow);
    });
}

namespace {

// A dialogue: violet panel, white text, gold buttons (green for the yes of a choice).
void StyleDialogue(Object& d, bool dimAround = true) {
    // The presence of a "Panel" child decides the layout: with it the object is a full-screen
    // holder, without it the object itself is the box.
    if (Object* box = d.FindChild("Panel")) {
        // A holder over the whole screen: it dims, its "Panel" child is the box.
        Flat(d, kDim, 0);
        StylePanel(*box, kPanelTop, kPanelBottom, 48);
        // The holder already darkens the whole screen, so the wide shadow below would dim it
        // twice.
        dimAround = false;
    } else {
        StylePanel(d, kPanelTop, kPanelBottom, 48);
    }
    if (dimAround) {
        // A wide, soft shadow dims the screen around the dialogue, drawing the eye to it.
        auto& st = Ensure<zs::PanelStyle>(d);
        // Replaces the smaller drop shadow StylePanel has just set on the same PanelStyle, so it
        // has to come after it.
        st.shadowSize = 320;
        st.shadowOffset = {0, 0};
        st.shadowColor = {8, 4, 24, 200};
    }
    // Has to run before the button loop. It turns all the captions white, and StyleButton then
    // gives the gold and grey buttons their dark ink; in the other order those captions would stay
    // white on a light face.
    StyleLabels(d, kWhite, true, true);
    ForEachUnder(&d, [&](Object& c) {
        if (!c.GetComponent<zs::Button>()) return;
        const std::string& n = c.name();
        if (n == "AcceptButton" || n == "RateButton")
            StyleButton(c, kGreenTop, kGreenBottom, kWhite);
        else if (n == "CancelButton" || (n == "CloseButton" && &c != &d))
            StyleButton(c, kGreyTop, kGreyBottom, kGreyInk);
        else
            StyleButton(c, kGoldTop, kGoldBottom, kGoldInk);
    });
}

// ------------------------------------------------------------ ticket screens

// Paints a ticket screen's face the first time it is shown: faces are the largest
// pieces of art, and opening the scene should not wait for all twelve.
class TicketFaceOnShow : public zs::Component {
    ZS_COMPONENT(TicketFaceOnShow)
  public:
    int position = 1;  // catalogue position; 0: the special ticket
    // Runs each time the screen is enabled and reads `position` at that moment, so the position
    // has to be set before the screen is shown.
    void OnEnable() override {
        Art& art = Art::Get();
        SetSprite(object(), position > 0 ? art.TicketFace(position) : art.SpecialTicketFace());
    }
};

void StyleTicketScreen(Object& screen, const TicketTheme& th, int facePosition) {
    Ensure<TicketFaceOnShow>(screen).position = facePosition;
    // A screen that is already active would otherwise wait for its next enabling, so its face is
    // painted here, after the position above has been stored.
    if (screen.ActiveInHierarchy()) screen.GetComponent<TicketFaceOnShow>()->OnEnable();
    Art& art = Art::Get();

    for (const char* caption : {"DealerCaption", "PlayerCaption"})
        if (Object* c = screen.FindChild(caption)) TextLook(LabelOf(c), 44, true, th.ink, true);

    if (Object* title = screen.FindChild("Title")) {
        if (auto* l = LabelOf(title)) l->text = th.title;
        TextLook(LabelOf(title), 76, true, th.ink, true);
    }
    // Screens may name their way back either "BackButton" or "CloseButton"; both get the same
    // arrow.
    if (Object* back = screen.FindChild("BackButton")) IconButton(*back, Icon::Back, 120);
    if (Object* back = screen.FindChild("CloseButton")) IconButton(*back, Icon::Back, 120);
    if (Object* prize = screen.FindChild("PrizeButton")) IconButton(*prize, Icon::Info, 120);

    if (Object* banner = screen.FindChild("TicketsLeftBanner")) {
        Flat(*banner, {0, 0, 0, 110}, banner->size.y / 2);
        StyleLabels(*banner, kWhite, true, false);
    }
    if (Object* winner = screen.FindChild("WinnerImageObj")) {
        StyleButton(*winner, kGoldTop, kGoldBottom, kGoldInk);
        // StyleButton has just capped the caption by height, 46.2 on a banner 110 high, so the
        // larger size is set again here. The caption must be the banner's first child.
        if (auto* l = LabelOf(winner->Child(0))) TextLook(l, 68, true, kGoldInk, false);
        Pulse(*winner, 0.05f, 0.6f);
    }
    if (Object* reminder = screen.FindChild("ScratchReminderImage")) {
        Flat(*reminder, kWhite, reminder->size.y / 2);
        Shadow(*reminder, 20, 10, 100);
        StyleLabels(*reminder, th.bottom, true, false);
        Pulse(*reminder, 0.04f, 0.5f);
    }
    if (Object* result = screen.FindChild("ResultBox")) {
        StylePanel(*result, kPanelTop, kPanelBottom, 44);
        StyleLabels(*result, kWhite, true, true);
    }
    if (Object* dialogue = screen.FindChild("TicketsDialogue")) StyleDialogue(*dialogue);

    // Every scratch area: its card, the boxes on it and the silver overlay.
    ForEachUnder(&screen, [&](Object& o) {
        // The ScratchCardManager component marks a scratch area, whatever the object is called.
        if (!o.GetComponent<zs::ScratchCardManager>()) return;
        Flat(o, th.panel, 34);
        Shadow(o, 30, 14, 120);
        ForEachUnder(&o, [&](Object& c) {
            const std::string& n = c.name();
            // Direct children of the card with an Image are its tiles. The object holding the
            // ScratchCard is left out because it is the cover to be scratched, not something
            // printed on the card.
            if (c.parent() == &o && c.GetComponent<zs::Image>() &&
                !c.GetComponent<zs::ScratchCard>()) {
                if (n.rfind("DealerNumber_", 0) == 0) {
                    // The dealer's numbers are drawn on lottery balls.
                    SetSprite(c, art.Ball(int(c.SiblingIndex())));
                    // Keeps the ball round when the slot is not square.
                    c.GetComponent<zs::Image>()->preserveAspect = true;
                } else {
                    // The boxes, slots and rows laid on the card: white tiles.
                    Flat(c, kWhite, std::min(26.0f, std::min(c.size.x, c.size.y) / 4));
                    // The border takes the ticket's top colour at partial opacity, so one tile
                    // style suits the different themes.
                    auto& st = Ensure<zs::PanelStyle>(c);
                    st.borderWidth = 3;
                    st.borderColor = Color{th.top.r, th.top.g, th.top.b, 150};
                }
            } else if (n == "Number" && c.parent() &&
                       c.parent()->name().rfind("DealerNumber_", 0) == 0) {
                // Centred on the ball's white disc.
                c.position = {0, 0};
                c.size = {c.parent()->size.y * 0.5f, c.parent()->size.y * 0.4f};
                TextLook(LabelOf(&c), 52, true, {40, 30, 60, 255}, false);
            } else if (n.rfind("Box_", 0) == 0 && c.FindChild("Amount") &&
                       !c.GetComponent<zs::Image>()) {
                // An amount box: a coin (a dollar on the special ticket) over the amount.
                Object* amount = c.FindChild("Amount");
                // The vertical axis points down. In a box 280 high the amount sits 44.8 below the
                // centre and the icon 56 above it.
                amount->position = {0, c.size.y * 0.16f};
                amount->size = {c.size.x, c.size.y * 0.42f};
                // The SpecialTicket component on the screen, not the theme passed in, decides
                // which currency icon is drawn.
                bool dollars = screen.GetComponent<SpecialTicket>() != nullptr;
                SetSprite(*Deco(c.world(), c, "DecoCoin", {0, -c.size.y * 0.2f},
                                {c.size.y * 0.34f, c.size.y * 0.34f}),
                          art.IconSprite(dollars ? Icon::Dollar : Icon::Coin));
            } else if (n == "MatchMarker") {
                // A translucent glow inside a solid frame (the tint would fade both).
                // A white accent would vanish on the white tiles: gold then.
                Color mark =
                    th.accent.b > 200 && th.accent.g > 200 ? Color{255, 150, 20, 255} : th.accent;
                GradientFace(c, {mark.r, mark.g, mark.b, 60}, {mark.r, mark.g, mark.b, 130}, 26, 8,
                             mark);
            } else if (auto* l = c.GetComponent<zs::Label>(); l && !c.GetComponent<zs::Button>()) {
                // Prizes beside numbers stand out in the ticket's deep colour.
                Color ink = c.name() == "Prize" ? zs::shapes::Shade(th.bottom, -0.2f) : th.bottom;
                TextLook(l, l->fontSize, true, ink, false);
            }
            // Stands outside the chain of cases above, so a scratch surface gets its overlay
            // whichever case it matched or missed.
            if (auto* card = c.GetComponent<zs::ScratchCard>()) {
                // The overlay is made in the card's own cell resolution: at half a cell per unit,
                // a width of 900 would give 450. The lower bound of 1 keeps a tiny or zero-sized
                // surface from asking for an empty picture.
                int mw = std::max(1, int(c.size.x * card->cellsPerUnit));
                int mh = std::max(1, int(c.size.y * card->cellsPerUnit));
                card->overlayArt = art.Overlay(mw, mh);
                if (auto* img = c.GetComponent<zs::Image>()) img->color = kWhite;
            }
        });
    });
}

// --------------------------------------------------------------- the lobby

void StyleLobby(zs::World& w, MyScratcher& lobby) {
    Art& art = Art::Get();
    Object& root = lobby.object();
    SetSprite(root, art.Background());

    if (Object* header = FindUnder(&root, "Header")) {
        header->size = {1000, 124};
        Flat(*header, {255, 255, 255, 30}, 62);
        SetSprite(*Deco(w, *header, "DecoCoin", {-430, 0}, {92, 92}), art.IconSprite(Icon::Coin));
        SetSprite(*Deco(w, *header, "DecoDollar", {70, 0}, {104, 104}),
                  art.IconSprite(Icon::Dollar));
        if (zs::Label* c = lobby.coinsPanel.Get()) {
            c->object().position = {-220, 0};
            c->object().size = {300, 100};
            TextLook(c, 54, true, kCoinInk, true);
        }
        if (zs::Label* d = lobby.dollarPanel.Get()) {
            d->object().position = {290, 0};
            d->object().size = {320, 100};
            TextLook(d, 54, true, kDollarInk, true);
        }
    }
    if (Object* lotto = w.Get(lobby.LottoAlertButton)) {
        // The smaller value wins, which can only move the button up: -500 becomes -585, while -600
        // stays. The height is likewise only ever reduced, to 90 at most.
        lotto->position.y = std::min(lotto->position.y, -585.0f);
        lotto->size.y = std::min(lotto->size.y, 90.0f);
        StyleButton(*lotto, kPinkTop, kPinkBottom, kWhite);
        StyleLabels(*lotto, kWhite, true, true);
    }
    for (int i = 1; i <= 12; ++i) {
        Object* b = w.Get(lobby.SelectionTickets[size_t(i - 1)]);
        // An empty slot is skipped; the loop index still matches the ticket number for the slots
        // after it.
        if (!b) continue;
        const TicketTheme& th = Art::Theme(i);
        b->size = {300, 300};
        SetSprite(*b, art.TicketThumb(i));
        Shadow(*b, 24, 12, 120);
        if (auto* btn = b->GetComponent<zs::Button>()) {
            btn->normalColor = kWhite;
            btn->pressedColor = {200, 200, 210, 255};
        }
        if (Object* label = b->FindChild("Label")) {
            label->position = {0, b->size.y * 0.36f};
            label->size = {b->size.x * 0.9f, b->size.y * 0.2f};
            if (auto* l = LabelOf(label)) l->text = th.title;
            TextLook(LabelOf(label), 30, true, kWhite, true);
        }
        if (Object* lock = b->FindChild("Lock")) {
            lock->position = {0, 0};
            // Six units narrower than the thumbnail on each side, so its rim stays visible around
            // the dark cover.
            lock->size = {b->size.x - 12, b->size.y - 12};
            Flat(*lock, {10, 6, 26, 150}, 24);
            SetSprite(*Deco(w, *lock, "DecoLockIcon", {0, -40}, {120, 120}),
                      art.IconSprite(Icon::Lock));
            // Stays 0 when the ticket has a lock but no entry among the premium ones.
            int32_t price = 0;
            for (const auto& p : MyScratcher::kPremiumTickets)
                if (p.index == i) price = p.price;
            char text[32];
            // The remainder is padded to three digits: 12500 becomes "12,500" and 2005 becomes
            // "2,005", not "2,5".
            std::snprintf(text, sizeof text, "%d,%03d", price / 1000, price % 1000);
            Object* tag = Deco(w, *lock, "DecoPrice", {0, 60}, {230, 64});
            StyleButton(*tag, kGoldTop, kGoldBottom, kGoldInk);
            // StyleButton gave the tag a drop shadow; it is removed afterwards so the tag lies
            // flat on the lock.
            auto& pst = Ensure<zs::PanelStyle>(*tag);
            pst.shadowSize = 0;
            Object* coin = Deco(w, *tag, "DecoPriceCoin", {-82, 0}, {50, 50});
            SetSprite(*coin, art.IconSprite(Icon::Coin));
            Object* amount = Deco(w, *tag, "DecoPriceText", {24, 0}, {176, 60});
            auto& l = Ensure<zs::Label>(*amount);
            l.text = text;
            // On a second run this label already exists when StyleButton styles the tag and is
            // capped at 26.88, so the size of 32 is written again here.
            TextLook(&l, 32, true, kGoldInk, false);
        }
    }
    if (Object* timer = FindUnder(&root, "TicketsTimerPanel")) {
        timer->size = {900, 110};
        Flat(*timer, {0, 0, 0, 110}, 55);
        StyleLabels(*timer, kWhite, true, false);
        // Uses the same alpha of 110 that Flat sets above, so the bar looks the same before and
        // after the component first runs.
        Ensure<BackingFollowsText>(*timer);
    }
    if (Object* free = FindUnder(&root, "FreeTicketsButton"))
        StyleButton(*free, kGreenTop, kGreenBottom, kWhite);

    // An open ticket stands on the backdrop alone (which also spares drawing the lobby).
    if (Object* panel = w.Get(lobby.ScratchTicketPanel)) SetSprite(*panel, art.Background());
    if (Object* screens = w.Get(lobby.ScratchTicketsParentObj))
        for (size_t i = 0; i < screens->ChildCount(); ++i) {
            // The child order is the catalogue order: child 0 is position 1. Reordering these
            // children would give screens the wrong theme and face.
            int position = int(i) + 1;
            StyleTicketScreen(*screens->Child(i), Art::Theme(position), position);
        }
    if (Object* tables = w.Get(lobby.PrizeTableParentObj))
        for (size_t i = 0; i < tables->ChildCount(); ++i) {
            Object* t = tables->Child(i);
            StyleDialogue(*t);
            // Comes after StyleDialogue, which has just made all the table's labels white.
            if (auto* title = LabelOf(t->FindChild("Title"))) {
                title->text = std::string(Art::Theme(int(i) + 1).title) + " - PRIZES";
                TextLook(title, 58, true, kCoinInk, true);
            }
        }
    for (zs::Handle h : {lobby.InsufficientCoinsDialogue, lobby.LessTicketPanel, lobby.RateUsPanel})
        if (Object* d = w.Get(h)) StyleDialogue(*d);
    // The popup's children are taken by index: 0 is the dimming layer and 1 the content box, whose
    // own first child is the headline.
    if (Object* popup = w.Get(lobby.SpecialTicketPopup)) {
        if (Object* dim = popup->Child(0)) Flat(*dim, kDim, 0);
        if (Object* content = popup->Child(1)) {
            StyleDialogue(*content, false);  // the popup has its own dim
            if (auto* l = LabelOf(content->Child(0))) TextLook(l, 58, true, kCoinInk, true);
            // Centred on the top edge of the content box, so half of the burst rises above it: a
            // height of 640 puts it at -320.
            Object* burst =
                Deco(w, *content, "DecoSunburst", {0, -content->size.y / 2}, {300, 300});
            SetSprite(*burst, art.Sunburst());
            SetSprite(*Deco(w, *burst, "DecoTicket", {0, 0}, {150, 150}),
                      art.IconSprite(Icon::Ticket));
        }
    }
    if (Object* special = w.Get(lobby.SpecialTicket))
        StyleTicketScreen(*special, Art::SpecialTheme(), 0);
}

void StyleMenuCanvas(MenuCanvas& menu) {
    Object& root = menu.object();
    // The menu is a layer over every scene: drawn (and pressed) last.
    root.SetParent(nullptr);
    if (Object* front = menu.FrontPanel()) {
        Flat(*front, {20, 10, 50, 220}, 0);
        Art& art = Art::Get();
        zs::World& w = front->world();
        // Positions are centres, so left-aligned text starts half a width to the left. The dollar
        // amount begins at 425 - 90 = 335, just past its icon, which ends at 290 + 42 = 332.
        auto place = [](zs::Label* l, Vec2 pos, Vec2 size, Color c) {
            if (!l) return;
            l->object().position = pos;
            l->object().size = size;
            l->align = zs::TextAlign::Left;
            TextLook(l, 44, true, c, true);
        };
        place(menu.UserDisplayName.Get(), {-300, 0}, {420, 100}, kWhite);
        SetSprite(*Deco(w, *front, "DecoCoin", {-10, 0}, {70, 70}), art.IconSprite(Icon::Coin));
        place(menu.CoinsCurrency.Get(), {130, 0}, {220, 100}, kCoinInk);
        SetSprite(*Deco(w, *front, "DecoDollar", {290, 0}, {84, 84}), art.IconSprite(Icon::Dollar));
        place(menu.DollarCurrency.Get(), {425, 0}, {180, 100}, kDollarInk);
    }
}

}  // namespace

namespace {
// Sounds by the name of their object: the scratching loop, win, loss, close and page turns.
void GiveSounds(zs::World& w) {
    Art& art = Art::Get();
    w.ForEachInTreeOrder(
        [&](Object& o) {
            auto* s = o.GetComponent<zs::SoundSource>();
            // A source that already has a clip keeps it, so sounds assigned by a builder are not
            // replaced.
            if (!s || s->clip) return;
            const std::string& n = o.name();
            if (n == "ScratchSound")
                s->clip = art.scratchLoop;
            else if (n == "WinSound")
                s->clip = art.win;
            else if (n == "LooseSound")
                s->clip = art.lose;
            else if (n == "CloseSound")
                s->clip = art.close;
            else
                s->clip = art.click;
        },
        false);
}
}  // namespace

void ApplyScratchLooks(zs::World& w) {
    GiveSounds(w);
    // The menu may not exist yet; the rest of the scene is styled without it.
    if (MenuCanvas* menu = MenuCanvas::instance) StyleMenuCanvas(*menu);
    for (MyScratcher* lobby : w.FindComponents<MyScratcher>()) StyleLobby(w, *lobby);
    // Whatever button is still plain gets the gold look.
    w.ForEachInTreeOrder(
        [](Object& o) {
            auto* img = o.GetComponent<zs::Image>();
            // The styling passes above leave a sprite or a PanelStyle on the buttons they handle,
            // so testing for both keeps their colours. That is why this sweep must run last.
            if (o.GetComponent<zs::Button>() && img && !img->sprite &&
                !o.GetComponent<zs::PanelStyle>())
                StyleButton(o, kGoldTop, kGoldBottom, kGoldInk);
        },
        false);
}

}  // namespace zestory
