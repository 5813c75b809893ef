/*
 * Builds a full-screen practice ticket: a dim holder that takes the pointer, a card of nine tiles,
 * a hand moving over a dashed path, and the banner and result box. The hand and the path are drawn
 * by code, and their painters are passed on as functions for PaintedWhenDrawn. The ticket
 * component is created before its card, because the card's callbacks need a Ref to it; its fields
 * are then filled as the pieces appear. The amount labels start empty, and a small component in
 * each box picks the currency icon from whatever text its label holds.
 */
#include "scenes/rewards_tutorial.h"

#include <string>
#include <vector>

#include "platform/render/render_shapes.h"
#include "platform/widgets/widgets.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/scratch_scene.h"
#include "scenes/theme.h"

namespace zestory {
namespace {

using namespace build_kit;
namespace sh = zs::shapes;

// The name has to be copied before the move, since t is empty afterwards. t must not be null.
zs::Sprite SpriteOf(std::shared_ptr<zs::Texture> t) {
    zs::Sprite s;
    s.name = t->name;
    s.texture = std::move(t);
    return s;
}

// A pointing hand: a finger up from a palm, white with a dark outline.
zs::Sprite HandSprite() {
    auto t = std::make_shared<zs::Texture>(160, 200);
    t->name = "tutorial-hand";
    sh::Painter p(*t);
    // The smallest of the three distances is the distance to their union, so finger, palm and
    // thumb merge into one shape.
    auto hand = [](float x, float y) {
        float finger = sh::SdRoundRect(x, y, 62, 62, 20, 52, 20);
        float palm = sh::SdRoundRect(x, y, 84, 140, 58, 50, 30);
        float thumb = sh::SdRoundRect(x, y, 30, 128, 16, 34, 16);
        return std::min({finger, palm, thumb});
    };
    // Taking 6 off the distance grows the shape by 6 on each side. This dark fill goes first, so
    // the skin fill drawn over it leaves a rim 6 wide.
    p.FillAll([&](float x, float y) { return hand(x, y) - 6; },
              [](float, float) {
                  return Color{60, 30, 20, 255};
              });
    p.FillAll(hand, [](float, float y) {
        return sh::MixColor({255, 236, 214, 255}, {246, 196, 160, 255}, y / 200);
    });
    return SpriteOf(t);
}

// The gesture: a dashed zig-zag across the card.
zs::Sprite PathSprite() {
    const int w = 450, h = 450;
    auto t = std::make_shared<zs::Texture>(w, h);
    t->name = "tutorial-path";
    sh::Painter p(*t);
    std::vector<Vec2> pts{{30, 40},  {420, 40},  {30, 160}, {420, 160},
                          {30, 290}, {420, 290}, {30, 410}, {420, 410}};
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        Vec2 a = pts[i], b = pts[i + 1];
        // Each step of 0.08 draws a dash of 0.045 and leaves the rest open: on a level stroke 390
        // long, about 18 of every 31. The last dash starts near 0.96 and would end at 1.005, so it
        // is cut to 1 to stop at the corner.
        for (float k = 0; k < 1; k += 0.08f) {
            float k2 = std::min(1.0f, k + 0.045f);
            p.Segment(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.x + (b.x - a.x) * k2,
                      a.y + (b.y - a.y) * k2, 7, {255, 255, 255, 230});
        }
    }
    return SpriteOf(t);
}

// A coin or a dollar over a box's amount, by its text ("$0.5" is dollars).
class TutorialAmountIcon : public zs::Component {
    ZS_COMPONENT(TutorialAmountIcon)
  public:
    zs::Ref<zs::Label> amount;
    // The text is read again after each frame, so an amount set long after building still gets its
    // icon. An empty text makes the icon transparent instead of showing a coin.
    void OnAfterFrame() override {
        auto* img = GetObject().GetComponent<zs::Image>();
        zs::Label* l = amount.Get();
        if (!img || !l) return;
        bool dollars = !l->text.empty() && l->text.front() == '$';
        img->color.a = l->text.empty() ? 0 : 255;
        img->sprite = Art::Get().IconSprite(dollars ? Icon::Dollar : Icon::Coin);
    }
};

}  // namespace

TutorialTicket* BuildTutorialTicket(zs::World& w, Object* parent) {
    const TicketTheme& th = Art::Theme(1);
    Object* holder = Make(w, parent, "TutorialTicketHolder", {0, 0}, {1080, 1920});
    // Darker than a dialogue's dim: the lobby beneath only shows faintly.
    Panel(holder, {12, 6, 30, 235});
    holder->blocksPointer = true;
    Object* screen = Make(w, holder, "TutorialTicket", {0, 0}, {1080, 1920});
    screen->AddComponent<zs::ScratchStrokeEntry>();  // strokes begun beside the card count
    auto* ticket = screen->AddComponent<TutorialTicket>();
    zs::Ref<TutorialTicket> ref(ticket);
    BoldText(w, screen, "Title", {0, -800}, {1000, 110}, "YOUR FIRST TICKET!", 76,
             {255, 226, 120, 255}, true);
    BoldText(w, screen, "Rules", {0, -690}, {1000, 70}, "Scratch the silver: three $0.5 win!", 44,
             theme::kWhite, true);
    zs::ScratchCardManager* manager = BuildCardManager(
        w, screen, "CardManager", {0, 0}, {900, 900}, th,
        [ref] {
            // The hand and path go away before the ticket handles the press. If the ticket no
            // longer exists, the touch does nothing.
            if (TutorialTicket* t = ref.Get()) {
                t->HideTutorialObjects();  // the card's first touch
                t->OnClickDownMe();
            }
        },
        Call(ref, &TutorialTicket::OnClickUpMe));
    for (int j = 0; j < 9; ++j) {
        // Tiles run row by row from the top left, 300 apart around the card's centre: j = 5 is
        // column 2, row 1, so (300, 0).
        Vec2 pos{float(j % 3 - 1) * 300, float(j / 3 - 1) * 300};
        Object* slot =
            Make(w, &manager->GetObject(), "BoxSlot_" + std::to_string(j), pos, {280, 280});
        theme::Tile(*slot, th);
        Object* box = Make(w, slot, "Box_" + std::to_string(j), {0, 0}, {260, 260});
        zs::Label* amount = Text(w, box, "Amount", {0, 42}, {260, 109}, "", 64);
        theme::CardText(*amount, th.bottom);
        Object* icon = Make(w, box, "CurrencyIcon", {0, -52}, {88, 88});
        Panel(icon, theme::kWhite);
        icon->AddComponent<TutorialAmountIcon>()->amount = amount;
        theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, {280, 280}, false), th);
        ticket->Symbols[size_t(j)] = box->GetHandle();
    }
    // The silver surface was made before the tiles, so it must be raised once they are all in
    // place, or they would be drawn over it.
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Brush = Art::Get().Brush();

    Object* path = Make(w, screen, "TutorialPath", {0, 0}, {800, 800});
    theme::Picture(*path, PaintedWhenDrawn(450, 450, "tutorial-path", PathSprite));
    ticket->TutorialPathObj = path->GetHandle();
    Object* hand = Make(w, screen, "HandImage", {-360, -320}, {160, 200});
    theme::Picture(*hand, PaintedWhenDrawn(160, 200, "tutorial-hand", HandSprite));
    auto& anim = *hand->AddComponent<zs::Animator>();
    zs::Tween move;
    move.duration = 1.2f;
    move.loop = true;
    move.pingPong = true;
    move.animatePosition = true;
    move.fromPosition = {-330, -250};
    move.toPosition = {360, 330};
    anim.states["swipe"] = move;
    anim.Play("swipe");
    ticket->HandImageObj = hand->GetHandle();

    ticket->WinnerImageObj = WinnerBanner(w, screen, -580)->GetHandle();
    ticket->ResultBox = ResultPanel(w, screen, 640)->GetHandle();

    ticket->ScratchSound = ScratchLoop(w, screen);
    ticket->WinSound = Sound(w, screen, "WinSound", Art::Get().win);
    return ticket;
}

}  // namespace zestory
