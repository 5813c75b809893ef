/*
 * Paints looks onto objects that builders have already made and sized. The public functions
 * combine a few helpers that fetch or add an Image, panel style, text style or animator and then
 * overwrite its fields, so where two calls set the same field the later one wins. Radii and
 * caption sizes are computed from the object's size at the time of the call, so size it first.
 * Three small components handle what changes later: a ticket face painted on enable, and a
 * currency icon and a text backing refreshed after each frame.
 */
#include "scenes/theme.h"

#include <algorithm>

#include "platform/render/render.h"
#include "platform/render/render_shapes.h"

namespace zestory::theme {
namespace {

using zs::Color;
using zs::Object;

// Reuses a component that is already there, so painting an object twice changes its look without
// stacking a second component.
template <class T>
T& Ensure(Object& o) {
    if (T* t = o.GetComponent<T>()) return *t;
    return *o.AddComponent<T>();
}

// Depth-first, inactive objects included.
template <class F>
void ForEachUnder(Object& o, const F& fn) {
    // The starting object is visited too, so a label on the button or panel itself counts as well
    // as those below it.
    fn(o);
    for (size_t i = 0; i < o.ChildCount(); ++i) ForEachUnder(*o.Child(i), fn);
}

// Clears any sprite so the plain colour shows. A panel style already on the object is left alone,
// with its border, gradient and shadow.
void Flat(Object& o, Color c, float radius) {
    auto& img = Ensure<zs::Image>(o);
    img.sprite = {};
    img.color = c;
    img.cornerRadius = radius;
}

// Writes the shadow fields only, so it can be combined with a face in either order.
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

// Passing false for the shadow adds none, but does not remove a text style the label already has.
void Look(zs::Label& l, float size, bool bold, Color color, bool shadow) {
    l.fontSize = size;
    l.bold = bold;
    l.color = color;
    if (shadow) Ensure<zs::TextStyle>(l.GetObject());
}

void VioletBox(Object& o, float radius) {
    GradientFace(o, kPanelTop, kPanelBottom, radius, 4, {255, 255, 255, 60});
    Shadow(o, 40, 18, 130);
}

// Sets the face again at each enable, so a changed position is picked up at the next show. A
// position of 0 or below selects the special face.
class FaceOnShow : public zs::Component {
    ZS_COMPONENT(FaceOnShow)
  public:
    int position = 1;
    void OnEnable() override {
        Art& art = Art::Get();
        auto& img = Ensure<zs::Image>(GetObject());
        img.sprite = position > 0 ? art.TicketFace(position) : art.SpecialTicketFace();
        img.color = kWhite;
        img.cornerRadius = 0;
    }
};

class CurrencyOfText : public zs::Component {
    ZS_COMPONENT(CurrencyOfText)
  public:
    zs::Ref<zs::Label> label;
    // Reads the label after each frame, so code that writes an amount need not know about the
    // icon: "20$" gives a dollar, "500" a coin, and an empty or vanished label makes the icon
    // transparent.
    void OnAfterFrame() override {
        zs::Label* l = label.Get();
        auto* img = GetObject().GetComponent<zs::Image>();
        if (!img) return;
        bool empty = !l || l->text.empty();
        // The empty test must come first, because back() on an empty string is undefined.
        bool dollars = !empty && l->text.back() == '$';
        img->color.a = empty ? 0 : 255;
        // The sprite is fetched only when the currency changes or none is set, not on every frame.
        if (dollars != shownDollars_ || !img->sprite) {
            shownDollars_ = dollars;
            img->sprite = Art::Get().IconSprite(dollars ? Icon::Dollar : Icon::Coin);
        }
    }

  private:
    // False matches the coin that CurrencyIcon paints at the start.
    bool shownDollars_ = false;
};

class BackingFollows : public zs::Component {
    ZS_COMPONENT(BackingFollows)
  public:
    // Labels on inactive children count too. Only the alpha changes, and 110 is the opacity of the
    // Bar panel: a panel painted with another opacity would lose it here.
    void OnAfterFrame() override {
        bool text = false;
        ForEachUnder(GetObject(), [&](Object& o) {
            if (auto* l = o.GetComponent<zs::Label>(); l && !l->text.empty()) text = true;
        });
        if (auto* img = GetObject().GetComponent<zs::Image>()) img->color.a = text ? 110 : 0;
    }
};

}  // namespace

// ==================================================================== buttons

void Button(Object& o, ButtonKind kind) {
    // The gold set is the Action look, so that case below changes nothing.
    Color top = kGoldTop, bottom = kGoldBottom, ink = kGoldInk;
    switch (kind) {
        case ButtonKind::Action:
            break;
        case ButtonKind::Yes:
            top = kGreenTop, bottom = kGreenBottom, ink = kWhite;
            break;
        case ButtonKind::No:
            top = kGreyTop, bottom = kGreyBottom, ink = kGreyInk;
            break;
        case ButtonKind::Lottery:
            top = kPinkTop, bottom = kPinkBottom, ink = kWhite;
            break;
    }
    // Half the shorter side rounds the ends fully: a 300 x 100 button gets radius 50, and a square
    // one becomes a circle.
    float radius = std::min(o.size.x, o.size.y) / 2;
    GradientFace(o, top, bottom, radius, 4, {255, 255, 255, 150});
    Shadow(o, 18, 10, 110);
    // An object without a Button component, such as a price tag, gets the face alone.
    if (auto* b = o.GetComponent<zs::Button>()) {
        b->normalColor = kWhite;
        b->pressedColor = {200, 190, 190, 255};
        b->disabledColor = {150, 150, 160, 200};
    }
    // The two kinds with white captions get a text shadow.
    bool light = kind == ButtonKind::Lottery || kind == ButtonKind::Yes;
    // Captions must exist before this call, as labels added later keep their own look. Sizes are
    // capped but not raised: on a button 100 high, a 60 caption drops to 42 and a 30 one stays.
    ForEachUnder(o, [&](Object& c) {
        if (auto* l = c.GetComponent<zs::Label>())
            Look(*l, std::min(l->fontSize, o.size.y * 0.42f), true, ink, light);
    });
}

void IconButton(Object& button, Object& iconChild, Icon icon) {
    Button(button, ButtonKind::Action);
    Picture(iconChild, Art::Get().IconSprite(icon));
}

// Unlike Button, this leaves the disabled colour as it was.
void PictureButton(Object& o, const zs::Sprite& picture) {
    Picture(o, picture);
    Shadow(o, 24, 12, 120);
    if (auto* b = o.GetComponent<zs::Button>()) {
        b->normalColor = kWhite;
        b->pressedColor = {200, 200, 210, 255};
    }
}

void Tag(Object& tag) {
    Button(tag, ButtonKind::Action);
    // Must follow Button, which sets a shadow of its own.
    Ensure<zs::PanelStyle>(tag).shadowSize = 0;
}

// ==================================================================== panels

void Panel(Object& o, PanelKind kind) {
    switch (kind) {
        case PanelKind::Dialogue: {
            VioletBox(o, 48);
            // A wide, soft shadow dims the screen around the dialogue.
            auto& st = Ensure<zs::PanelStyle>(o);
            // Replaces the narrower shadow VioletBox has just set, so it has to come after that
            // call.
            st.shadowSize = 320;
            st.shadowOffset = {0, 0};
            st.shadowColor = {8, 4, 24, 200};
            break;
        }
        case PanelKind::Box:
            VioletBox(o, 44);
            break;
        case PanelKind::Dim:
            Flat(o, kDim, 0);
            break;
        case PanelKind::Bar:
            // A radius of half the height gives the pill its round ends.
            Flat(o, {0, 0, 0, 110}, o.size.y / 2);
            break;
        case PanelKind::Header:
            Flat(o, {255, 255, 255, 30}, o.size.y / 2);
            break;
        case PanelKind::Front:
            Flat(o, {20, 10, 50, 220}, 0);
            break;
        case PanelKind::Reminder:
            Flat(o, kWhite, o.size.y / 2);
            Shadow(o, 20, 10, 100);
            Pulse(o, 0.04f, 0.5f);
            break;
    }
}

// ==================================================================== cards

void Card(Object& card, const TicketTheme& th) {
    Flat(card, th.panel, 34);
    Shadow(card, 30, 14, 120);
}

void Tile(Object& tile, const TicketTheme& th) {
    // A quarter of the shorter side, at most 26: a 280 x 280 tile gets 26, one 80 high gets 20.
    Flat(tile, kWhite, std::min(26.0f, std::min(tile.size.x, tile.size.y) / 4));
    auto& st = Ensure<zs::PanelStyle>(tile);
    st.borderWidth = 3;
    st.borderColor = Color{th.top.r, th.top.g, th.top.b, 150};
}

void Ball(Object& slot, int colour) {
    // Keeps the picture's proportions, so the ball is not stretched in a slot that is wider than
    // it is high.
    Picture(slot, Art::Get().Ball(colour), true);
}

// An accent counts as white only if both green and blue exceed 200: {255, 255, 255} is replaced,
// while the yellow {255, 214, 80} stays because its blue is 80.
void Marker(Object& marker, const TicketTheme& th) {
    // A solid frame round a faint tint: the marker lies over the box, so a strong
    // tint would pale the amount it points at. A white accent would vanish on the
    // white tiles: gold then.
    Color mark = th.accent.b > 200 && th.accent.g > 200 ? Color{255, 150, 20, 255} : th.accent;
    GradientFace(marker, {mark.r, mark.g, mark.b, 18}, {mark.r, mark.g, mark.b, 40}, 26, 12, mark);
}

void CardText(zs::Label& label, Color ink) {
    Look(label, label.fontSize, true, ink, false);
}

// ==================================================================== texts

void Balance(zs::Label& label, Currency currency) {
    Look(label, label.fontSize, true, currency == Currency::Coins ? kCoinInk : kDollarInk, true);
}

void Title(zs::Label& label, Color ink) {
    Look(label, label.fontSize, true, ink, true);
}

void Text(zs::Label& label, Color ink, bool shadow) {
    Look(label, label.fontSize, true, ink, shadow);
}

// Each field is written on every call, so repainting without `keepAspect` turns an earlier setting
// off.
void Picture(Object& o, const zs::Sprite& sprite, bool keepAspect) {
    auto& img = Ensure<zs::Image>(o);
    img.sprite = sprite;
    img.color = kWhite;
    img.cornerRadius = 0;
    img.preserveAspect = keepAspect;
}

// ==================================================================== behaviour

void TicketFace(Object& screen, int position) {
    Ensure<FaceOnShow>(screen).position = position;
    // A screen that is already showing gets no new enable, so the face is painted by hand, after
    // the position is set.
    if (screen.ActiveInHierarchy()) screen.GetComponent<FaceOnShow>()->OnEnable();
}

void CurrencyIcon(Object& icon, zs::Label& amount) {
    Picture(icon, Art::Get().IconSprite(Icon::Coin));
    Ensure<CurrencyOfText>(icon).label = &amount;
}

// The panel needs an Image of its own; without one nothing is shown or hidden.
void BackingFollowsText(Object& panel) {
    Ensure<BackingFollows>(panel);
}

// The scale runs between fixed values, 1 to 1.04 for an amount of 0.04, so a different scale set
// by the builder is not kept. A second call replaces the "pulse" state.
void Pulse(Object& o, float amount, float seconds) {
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

// Gives other builders the gradient face and shadow helpers, which are private to this namespace
// block, with free choice of values.
void ShadedFace(Object& o, Color top, Color bottom, float radius, float border, Color borderColor,
                float shadow, float offset, uint8_t alpha) {
    GradientFace(o, top, bottom, radius, border, borderColor);
    Shadow(o, shadow, offset, alpha);
}

}  // namespace zestory::theme
