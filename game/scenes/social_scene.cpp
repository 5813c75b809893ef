/*
 * Builds the two social ticket screens inside one hidden container and wires each screen to its
 * ticket component. Both screens start from the same frame with a face painted later, then gain
 * their cards, and end with the shared banner, reminder, result and sounds. The Facebook ticket
 * plays through two scratch drivers with a card each, while the Instagram ticket handles its
 * single card itself. On every card the boxes are added first and the overlay is raised last, so
 * that the silver covers them. A separate row component keeps the lobby's page buttons centred as
 * they disappear.
 */
#include "scenes/social_scene.h"

#include <string>

#include "platform/render/render_shapes.h"
#include "platform/widgets/scratch_surface.h"
#include "platform/widgets/widgets.h"
#include "scenes/build_kit.h"
#include "scenes/scratch_scene.h"
#include "scenes/theme.h"
#include "scratch/my_scratch_system.h"
#include "scratch/social_tickets.h"

namespace zestory {
namespace {

using namespace build_kit;

// SocialFace keeps a pointer to its theme and the accessors below return references, so both
// themes must stay objects that live as long as the program.
const TicketTheme kFacebookTheme{"FACEBOOK TICKET",   {86, 128, 226, 255},  {28, 58, 150, 255},
                                 {255, 214, 80, 255}, {255, 255, 255, 255}, {238, 244, 255, 255}};
const TicketTheme kInstagramTheme{"INSTAGRAM TICKET",   {255, 138, 76, 255},  {150, 44, 180, 255},
                                  {255, 226, 110, 255}, {255, 255, 255, 255}, {255, 244, 250, 255}};

// The face is painted when the ticket first shows: the Login scene should not wait for it.
class SocialFace : public zs::Component {
    ZS_COMPONENT(SocialFace)
  public:
    // Borrowed, not owned. While it is null, OnEnable paints nothing.
    const TicketTheme* theme = nullptr;
    std::string key;
    // Runs at each show but paints only while the image has no texture, so later shows return
    // early. It does not create an Image: one must already be on the object.
    void OnEnable() override {
        auto* img = GetObject().GetComponent<zs::Image>();
        if (!img || !theme || img->sprite.texture) return;
        img->sprite = Art::Get().FaceFor(*theme, key);
        img->color = theme::kWhite;
        img->cornerRadius = 0;
    }
};

// The page buttons under their caption: a button that has had its ticket is gone, so
// the one left moves to the middle, and with none left the caption goes too.
class SocialButtonsRow : public zs::Component {
    ZS_COMPONENT(SocialButtonsRow)
  public:
    // Looked up again on each frame; if one of the three no longer resolves, the row is left as it
    // is.
    zs::Handle caption, fb, ig;
    // The places the builder gave the buttons, needed to put a centred button back when its
    // neighbour returns.
    Vec2 fbHome, igHome;
    // The layout is worked out afresh from the buttons' active flags, so whoever hides or shows a
    // button need not tell the row.
    void OnAfterFrame() override {
        World& w = GetWorld();
        Object *c = w.Get(caption), *f = w.Get(fb), *i = w.Get(ig);
        if (!c || !f || !i) return;
        const bool fbUp = f->ActiveSelf(), igUp = i->ActiveSelf();
        c->SetActive(fbUp || igUp);
        // Each button's place depends on the other one: with the Instagram button gone, this one
        // goes to x 0 and keeps its own height.
        f->position = igUp ? fbHome : Vec2{0, fbHome.y};
        i->position = fbUp ? igHome : Vec2{0, igHome.y};
    }
};

Object* SocialScreen(World& w, Object* container, const std::string& name, const TicketTheme& th,
                     const std::string& faceKey) {
    // Made inactive, so the theme and key below are set before the face component is first
    // enabled.
    Object* screen = Make(w, container, name, {0, 40}, {1000, 1760}, false);
    screen->blocksPointer = true;
    screen->AddComponent<zs::ScratchStrokeEntry>();  // strokes begun beside a card count
    Panel(screen, th.bottom);
    auto* face = screen->AddComponent<SocialFace>();
    face->theme = &th;
    face->key = faceKey;
    // Places count from the screen's centre with y growing downwards: the screen reaches from -880
    // to 880, so a title 100 high at -780 ends 50 short of the top edge.
    BoldText(w, screen, "Title", {0, -780}, {760, 100}, th.title, 60, th.ink, true);
    BoldText(w, screen, "Thanks", {0, -685}, {900, 60}, "FREE - THANKS FOR YOUR VISIT!", 38, th.ink,
             true);
    return screen;
}

// The parts both tickets show the same way, assigned to `ticket`.
void SharedParts(World& w, Object* screen, SocialTicketBase* ticket, const TicketTheme& th,
                 const std::string& rules) {
    // The heights suit both tickets: the lowest card ends at 470 (Facebook) or 450 (Instagram),
    // which leaves the result at 680 and the rules at 815 below it.
    ticket->WinnerImageObj = WinnerBanner(w, screen, -580)->GetHandle();
    ticket->ScratchReminderImage = ScratchReminder(w, screen, th)->GetHandle();
    ticket->ResultBox = ResultPanel(w, screen, 680)->GetHandle();

    BoldText(w, screen, "Rules", {0, 815}, {940, 70}, rules, 36, th.ink, true);
    Art& art = Art::Get();
    ticket->WinSound = Sound(w, screen, "WinSound", art.win);
    ticket->LooseSound = Sound(w, screen, "LooseSound", art.lose);
}

// A scratch driver (a direct child of the ticket's object, which it reports to) with
// its card and its scratching sound.
MyScratchSystem* Driver(World& w, Object* screen, const std::string& name, Vec2 pos, Vec2 size,
                        const TicketTheme& th) {
    // The caller adds the boxes to the returned driver's card and must then call RaiseOverlay.
    Object* o = Make(w, screen, name, pos, size);
    auto* driver = o->AddComponent<MyScratchSystem>();
    // The handlers below are bound through this reference to the driver, not to the ticket.
    zs::Ref<MyScratchSystem> ref(driver);
    zs::ScratchCardManager* manager = BuildCardManager(w, o, "CardManager", {0, 0}, size, th,
                                                       Call(ref, &MyScratchSystem::OnClickDownMe),
                                                       Call(ref, &MyScratchSystem::OnClickUpMe));
    driver->CardManager = manager;
    // The driver reads the progress of its own card, so the two Facebook cards are followed
    // separately.
    driver->EraseProgress = manager->Progress;
    driver->Brush = Art::Get().Brush();
    driver->ScratchSound = ScratchLoop(w, o);
    // Fixed to the Facebook ticket's class, so this helper cannot serve another ticket class
    // unchanged.
    driver->MyParentClassName = std::string(FbTicket::kClassName);
    return driver;
}

// A prize printed on a card with a dollar beside it (its text ends in "$").
zs::Label* PrizeText(World& w, Object* parent, Vec2 pos, Vec2 size, float fontSize,
                     const TicketTheme& th, Vec2 iconPos, float iconSize) {
    // Starts empty, which also keeps the icon beside it invisible until an amount is written.
    zs::Label* prize = Text(w, parent, "Prize", pos, size, "", fontSize);
    theme::CardText(*prize, zs::shapes::Shade(th.bottom, -0.1f));
    theme::CurrencyIcon(*Make(w, parent, "CurrencyIcon", iconPos, {iconSize, iconSize}), *prize);
    return prize;
}

// ============================================================ the Facebook ticket

FbTicket* BuildFbTicket(World& w, Object* container) {
    // From top to bottom, the dealer card covers -450 to -210, its successor's caption -200 to
    // -140, and the player card -130 to 470. Changing one height means moving the others.
    const TicketTheme& th = kFacebookTheme;
    Object* screen = SocialScreen(w, container, "FbTicketObj", th, "facebook");
    auto* ticket = screen->AddComponent<FbTicket>();

    BoldText(w, screen, "DealerCaption", {0, -480}, {900, 60}, "DEALER", 44, th.ink, true);
    MyScratchSystem* upper = Driver(w, screen, "UpperScratchSystemObj", {0, -330}, {900, 240}, th);
    // The boxes go under the card manager's object, where the overlay is a sibling that can be
    // raised above them.
    Object* upperCard = &upper->CardManager->GetObject();
    for (int i = 0; i < FbTicket::kDealers; ++i) {
        std::string name = "DealerNumber_" + std::to_string(i);
        Vec2 size{260, 200};
        // Three slots stand at x -290, 0 and 290. At 260 wide they leave gaps of 30 and reach 420
        // either side, inside the card's 450.
        Object* slot = Make(w, upperCard, name + "Slot", {float(i - 1) * 290, 0}, size);
        theme::Ball(*slot, i);
        // The ticket gets the handle of this inner object, not of the slot; the ball and the
        // marker stay outside it.
        Object* number = Make(w, slot, name, {0, 0}, size);
        theme::CardText(*Text(w, number, "Number", {0, 0}, {130, 80}, "", 52), {40, 30, 60, 255});
        // Added after the number so that it lies over it, and hidden at first.
        theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, size, false), th);
        ticket->DealersNumbers[size_t(i)] = number->GetHandle();
    }
    // The slots were appended after the overlay; without this call they would lie on top of the
    // silver and show their numbers unscratched.
    RaiseOverlay(upper->CardManager.Get());

    BoldText(w, screen, "PlayerCaption", {0, -170}, {900, 60}, "YOUR NUMBERS", 44, th.ink, true);
    MyScratchSystem* lower = Driver(w, screen, "LowerScratchSystemObj", {0, 170}, {900, 600}, th);
    Object* lowerCard = &lower->CardManager->GetObject();
    for (int j = 0; j < FbTicket::kPlayers; ++j) {
        // Four on the first row, three centred on the second.
        int row = j < 4 ? 0 : 1, col = j < 4 ? j : j - 4;
        // The first row gives x -330, -110, 110 and 330, the second -220, 0 and 220. Tiles 200
        // wide leave gaps of 20, and rows at -145 and 145 with tiles 270 high leave 20 between
        // them.
        float x = row == 0 ? (float(col) - 1.5f) * 220 : (float(col) - 1) * 220;
        std::string name = "PlayerNumber_" + std::to_string(j);
        Vec2 size{200, 270};
        Object* slot = Make(w, lowerCard, name + "Slot", {x, row == 0 ? -145.0f : 145.0f}, size);
        theme::Tile(*slot, th);
        Object* number = Make(w, slot, name, {0, 0}, size);
        theme::CardText(*Text(w, number, "Number", {0, -60}, {200, 120}, "", 72), th.bottom);
        // Placed under the number object, so the prize and its icon belong to the object whose
        // handle the ticket holds.
        PrizeText(w, number, {22, 72}, {150, 90}, 44, th, {-66, 72}, 44);
        theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, size, false), th);
        ticket->PlayerNumbers[size_t(j)] = number->GetHandle();
    }
    RaiseOverlay(lower->CardManager.Get());

    ticket->UpperScratchSystemObj = upper;
    ticket->LowerScratchSystemObj = lower;
    SharedParts(w, screen, ticket, th, "Match a dealer number to win its prize");
    return ticket;
}

// ============================================================ the Instagram ticket

IgTicket* BuildIgTicket(World& w, Object* container) {
    const TicketTheme& th = kInstagramTheme;
    Object* screen = SocialScreen(w, container, "IgTicketObj", th, "instagram");
    auto* ticket = screen->AddComponent<IgTicket>();
    zs::Ref<IgTicket> ref(ticket);
    // There is no driver here: presses go straight to the ticket, which therefore holds the card,
    // progress, brush and scratching sound itself.
    zs::ScratchCardManager* manager =
        BuildCardManager(w, screen, "CardManager", {0, 0}, {900, 900}, th,
                         Call(ref, &IgTicket::OnClickDownMe), Call(ref, &IgTicket::OnClickUpMe));
    for (int j = 0; j < 9; ++j) {
        // Column is j % 3 and row is j / 3, both shifted to centre on 0: j = 5 gives column 1 and
        // row 0, so {300, 0}. Tiles 280 wide end at 440, inside the card's 450.
        Vec2 pos{float(j % 3 - 1) * 300, float(j / 3 - 1) * 300};
        Object* slot =
            Make(w, &manager->GetObject(), "SymbolSlot_" + std::to_string(j), pos, {280, 280});
        theme::Tile(*slot, th);
        Object* symbol = Make(w, slot, "Symbol_" + std::to_string(j), {0, 0}, {260, 260});
        PrizeText(w, symbol, {0, 42}, {260, 109}, 72, th, {0, -56}, 92);
        theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, {280, 280}, false), th);
        ticket->Symbols[size_t(j)] = symbol->GetHandle();
    }
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Brush = Art::Get().Brush();
    ticket->ScratchSound = ScratchLoop(w, screen);
    SharedParts(w, screen, ticket, th, "Three equal prizes win that prize");
    return ticket;
}

}  // namespace

const TicketTheme& FacebookTicketTheme() {
    return kFacebookTheme;
}
const TicketTheme& InstagramTicketTheme() {
    return kInstagramTheme;
}

// Call it once the buttons have their final places, since those are copied here as their homes.
void ArrangeSocialButtons(Object* row, Object* caption, Object* fbButton, Object* igButton) {
    auto* arrange = row->AddComponent<SocialButtonsRow>();
    arrange->caption = caption->GetHandle();
    arrange->fb = fbButton->GetHandle();
    arrange->ig = igButton->GetHandle();
    arrange->fbHome = fbButton->position;
    arrange->igHome = igButton->position;
}

// The container and both screens start hidden, so showing a ticket takes activating the container
// as well as that ticket's screen.
SocialTicketScreens BuildSocialTickets(World& w, Object* parent) {
    SocialTicketScreens out;
    Object* container = Make(w, parent, "SocialTickets", {0, 0}, {1080, 1920}, false);
    container->blocksPointer = true;
    theme::Panel(*container, theme::PanelKind::Dim);
    out.container = container;
    out.fb = BuildFbTicket(w, container);
    out.ig = BuildIgTicket(w, container);
    return out;
}

}  // namespace zestory
