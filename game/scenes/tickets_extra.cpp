/*
 * Builds the object trees of the double-line, match and special tickets and stores references to
 * their parts in the ticket components. Each builder makes the screen, adds the component, creates
 * a card manager, fills its card with boxes, raises the overlay and then adds the surrounding
 * parts. The double-line ticket puts a scratch driver between each of its two cards and the
 * ticket; on the other tickets the card calls the ticket itself. Ticket code reaches labels and
 * markers by child index, so the order in which children are made is part of the contract.
 */
#include "scenes/tickets_extra.h"

#include "platform/render/render_shapes.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/theme.h"
#include "scratch/double_line_scratch.h"
#include "scratch/my_scratch_system.h"
#include "scratch/special_ticket.h"
#include "scratch/ticket02.h"
#include "scratch/ticket03.h"

namespace zestory {
namespace {

using namespace build_kit;

// A 3 x 3 grid of amount boxes inside `card`: slot -> box (first child: the amount
// text, under a coin, or a dollar when it ends in "$") and the slot's second child,
// the match marker.
std::array<zs::Handle, 9> AmountBoxes(World& w, Object* card, const TicketTheme& th) {
    std::array<zs::Handle, 9> boxes{};
    for (int j = 0; j < 9; ++j) {
        // Turns the index into a column and row of -1 to 1 around the card's centre: j = 5 gives
        // column 1 and row 0, so the box sits at (300, 0). Steps of 300 under 280-wide slots leave
        // gaps of 20, and the outer edges at 440 stay inside the 900-wide card.
        Vec2 pos{float(j % 3 - 1) * 300, float(j / 3 - 1) * 300};
        Object* slot = Make(w, card, "BoxSlot_" + std::to_string(j), pos, {280, 280});
        theme::Tile(*slot, th);
        Object* box = Make(w, slot, "Box_" + std::to_string(j), {0, 0}, {260, 260});
        // Made before the icon, because the amount text has to be the box's first child.
        zs::Label* amount = Text(w, box, "Amount", {0, 42}, {260, 109}, "", 64);
        theme::CardText(*amount, th.bottom);
        theme::CurrencyIcon(*Make(w, box, "CurrencyIcon", {0, -52}, {88, 88}), *amount);
        theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, {280, 280}, false), th);
        // The box is stored rather than its slot: the text is found below it, and the marker
        // through its parent.
        boxes[size_t(j)] = box->GetHandle();
    }
    return boxes;
}

// A number object in its slot: slot -> number object (first child: its text) and
// the slot's second child, the match marker. Returns the number object.
Object* NumberSlot(World& w, Object* area, const std::string& name, Vec2 pos, Vec2 size,
                   const TicketTheme& th) {
    Object* slot = Make(w, area, name + "Slot", pos, size);
    theme::Tile(*slot, th);
    Object* number = Make(w, slot, name, {0, 0}, size);
    // The number takes the upper half of the slot, since negative y is up: a height of 270 gives a
    // text 135 high centred at -67.5. The lower half stays free for the prize that the double-line
    // ticket adds.
    theme::CardText(*Text(w, number, "Number", {0, -size.y / 4}, {size.x, size.y / 2}, "", 64),
                    th.bottom);
    theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, size, false), th);
    return number;
}

// A dealer's number on a lottery ball.
Object* DealerBall(World& w, Object* area, int i, Vec2 pos, Vec2 size, const TicketTheme& th) {
    std::string name = "DealerNumber_" + std::to_string(i);
    Object* slot = Make(w, area, name + "Slot", pos, size);
    theme::Ball(*slot, i);
    Object* number = Make(w, slot, name, {0, 0}, size);
    // Both extents come from the height, so a slot of 260 x 200 gets a text area of 100 x 80 in
    // its middle and the wider sides stay empty.
    theme::CardText(*Text(w, number, "Number", {0, 0}, {size.y * 0.5f, size.y * 0.4f}, "", 52),
                    {40, 30, 60, 255});
    theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, size, false), th);
    return number;
}

// A scratch driver object (a direct child of the screen, as the driver reports to
// the ticket on its parent) with its card manager.
MyScratchSystem* Driver(World& w, Object* screen, const std::string& name, Vec2 pos, Vec2 size,
                        const TicketSceneContext& ctx) {
    Object* o = Make(w, screen, name, pos, size);
    auto* driver = o->AddComponent<MyScratchSystem>();
    zs::Ref<MyScratchSystem> ref(driver);
    // Press and release go to the driver, not to the ticket, so each area judges its own strokes.
    zs::ScratchCardManager* manager = BuildCardManager(
        w, o, "CardManager", {0, 0}, size, ctx.Theme(), Call(ref, &MyScratchSystem::OnClickDownMe),
        Call(ref, &MyScratchSystem::OnClickUpMe));
    driver->CardManager = manager;
    // This has to be the progress of the driver's own card; SetScratchState subscribes to it and
    // the release handler reads it to decide whether the area is complete.
    driver->EraseProgress = manager->Progress;
    driver->Brush = ctx.brush;
    driver->ScratchSound = ScratchLoop(w, o);
    // The driver looks up the ticket component on its parent by this name. With a name it does not
    // accept it would report to nobody, and the play would not be decided from its strokes.
    driver->MyParentClassName = std::string(DoubleLineScratch::kClassName);
    return driver;
}

// Press and release of a one-area paid ticket's card.
zs::ScratchCardManager* PaidCard(World& w, Object* screen, PaidTicket* ticket, Vec2 size,
                                 const TicketSceneContext& ctx) {
    // With only one area no driver is needed: the card's press and release call the ticket's own
    // handlers.
    zs::Ref<PaidTicket> ref(ticket);
    return BuildCardManager(w, screen, "CardManager", {0, 0}, size, ctx.Theme(),
                            Call(ref, &PaidTicket::OnClickDownMe),
                            Call(ref, &PaidTicket::OnClickUpMe));
}

}  // namespace

// ============================================================ double-line ticket

DoubleLineScratch* BuildDoubleLineTicket(World& w, Object* parent, const std::string& name,
                                         const TicketSceneContext& ctx) {
    const TicketTheme& th = ctx.Theme();
    Object* screen = TicketScreen(w, parent, name, ctx);
    auto* ticket = screen->AddComponent<DoubleLineScratch>();

    BoldText(w, screen, "DealerCaption", {0, -480}, {900, 60}, "DEALER", 44, th.ink, true);
    MyScratchSystem* upper = Driver(w, screen, "UpperScratchSystemObj", {0, -330}, {900, 240}, ctx);
    // The balls become children of the card manager's object, which is also what RaiseOverlay
    // works on once they are all in place.
    Object* upperCard = &upper->CardManager->GetObject();
    for (int i = 0; i < DoubleLineScratch::kDealers; ++i) {
        // Centres at -290, 0 and 290 leave 30 between balls 260 wide, and the outer edges at 420
        // fit the 900-wide area.
        Object* n = DealerBall(w, upperCard, i, {float(i - 1) * 290, 0}, {260, 200}, th);
        ticket->DealersNumbers[size_t(i)] = n->GetHandle();
    }
    // Has to follow the loop, so that the overlay lies over every ball made above.
    RaiseOverlay(upper->CardManager.Get());

    BoldText(w, screen, "PlayerCaption", {0, -170}, {900, 60}, "YOUR NUMBERS", 44, th.ink, true);
    MyScratchSystem* lower = Driver(w, screen, "LowerScratchSystemObj", {0, 170}, {900, 600}, ctx);
    Object* lowerCard = &lower->CardManager->GetObject();
    for (int j = 0; j < DoubleLineScratch::kPlayers; ++j) {
        // Four on the first row, three centred on the second.
        int row = j < 4 ? 0 : 1, col = j < 4 ? j : j - 4;
        // Subtracting half of (columns - 1) centres the row: four columns land at -330, -110, 110
        // and 330, three at -220, 0 and 220. Player 5, for example, is row 1, column 1, and sits
        // at (0, 145).
        float x = row == 0 ? (float(col) - 1.5f) * 220 : (float(col) - 1) * 220;
        Object* n = NumberSlot(w, lowerCard, "PlayerNumber_" + std::to_string(j),
                               {x, row == 0 ? -145.0f : 145.0f}, {200, 270}, th);
        // NumberSlot has already made the number text as child 0, so the prize becomes child 1,
        // where PlayerPrizeLabel looks for it. The icon must therefore come after it.
        zs::Label* prize = Text(w, n, "Prize", {25, 67}, {140, 135}, "", 44);
        prize->align = zs::TextAlign::Left;
        theme::CardText(*prize, zs::shapes::Shade(th.bottom, -0.2f));
        theme::CurrencyIcon(*Make(w, n, "CurrencyIcon", {-70, 67}, {40, 40}), *prize);
        ticket->PlayerNumbers[size_t(j)] = n->GetHandle();
    }
    RaiseOverlay(lower->CardManager.Get());

    // Both references are needed: CheckResults leaves the play open while either driver is
    // missing.
    ticket->UpperScratchSystemObj = upper;
    ticket->LowerScratchSystemObj = lower;
    // Must run before the button is moved below, because LessTicketBackButton is read right after
    // it.
    BuildTicketCommon(w, screen, ticket, ctx, "Match a dealer number to win its prize");
    // The out-of-tickets dialogue's button goes by another name on this ticket.
    ticket->LessTicketsOkayButton = ticket->LessTicketBackButton;
    // Emptied so that the button is held under one name only; WireButtons connects
    // LessTicketsOkayButton to the free-tickets handler.
    ticket->LessTicketBackButton = {};
    return ticket;
}

// ============================================================ match tickets

Ticket02* BuildTicket02(World& w, Object* parent, const std::string& name,
                        const TicketSceneContext& ctx) {
    Object* screen = TicketScreen(w, parent, name, ctx);
    auto* ticket = screen->AddComponent<Ticket02>();
    zs::ScratchCardManager* manager = PaidCard(w, screen, ticket, {900, 900}, ctx);
    // The handles are in reading order, left to right and then down, so Symbols[3] is the first
    // box of the second row.
    ticket->Symbols = AmountBoxes(w, &manager->GetObject(), ctx.Theme());
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    BuildTicketCommon(w, screen, ticket, ctx, "Three equal amounts win that amount");
    return ticket;
}

Ticket03* BuildTicket03(World& w, Object* parent, const std::string& name,
                        const TicketSceneContext& ctx) {
    const TicketTheme& th = ctx.Theme();
    Object* screen = TicketScreen(w, parent, name, ctx);
    auto* ticket = screen->AddComponent<Ticket03>();
    zs::ScratchCardManager* manager = PaidCard(w, screen, ticket, {900, 900}, ctx);
    Object* card = &manager->GetObject();
    for (int r = 0; r < Ticket03::kRows; ++r) {
        std::string n = std::to_string(r);
        // The 2 is the middle index of five rows, which puts them at -350, -175, 0, 175 and 350. A
        // different kRows would need another offset to stay centred.
        Object* row = Make(w, card, "Row_" + n, {0, float(r - 2) * 175}, {860, 160});
        theme::Tile(*row, th);
        for (int s = 0; s < 2; ++s) {
            // The symbols are centred at -330 and -150, which ends the second at -75, clear of the
            // prize slot that starts at 30.
            Object* sym = Make(w, row, s == 0 ? "SymbolA" : "SymbolB", {-330 + float(s) * 180, 0},
                               {150, 150});
            Make(w, sym, "Image", {0, 0}, {140, 140})->AddComponent<zs::Image>();
            // The array is flat with three entries per row, two symbols and then the prize: row 1
            // fills entries 3 and 4 here and entry 5 below.
            ticket->SymbolsDataObjs[size_t(3 * r + s)] = sym->GetHandle();
        }
        Object* slot = Make(w, row, "PrizeSlot", {220, 0}, {380, 150});
        // Wrapped in a slot of its own so that the prize, like the boxes of the other tickets, has
        // a parent whose second child is the match marker.
        Object* prize = Make(w, slot, "Prize", {0, 0}, {380, 150});
        zs::Label* amount = Text(w, prize, "Text", {30, 0}, {300, 150}, "", 64);
        theme::CardText(*amount, th.bottom);
        theme::CurrencyIcon(*Make(w, prize, "CurrencyIcon", {-150, 0}, {64, 64}), *amount);
        theme::Marker(*Make(w, slot, "MatchMarker", {0, 0}, {380, 150}, false), th);
        ticket->SymbolsDataObjs[size_t(3 * r + 2)] = prize->GetHandle();
    }
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Symbols = ctx.symbols;
    BuildTicketCommon(w, screen, ticket, ctx, "Two equal symbols in a row win its prize");
    return ticket;
}

// ============================================================ special ticket

SpecialTicket* BuildSpecialTicket(World& w, Object* parent, const std::string& name,
                                  const TicketSceneContext& given) {
    // Copied because the caller's context is const; the position must be changed before the theme
    // and the screen are taken from it.
    TicketSceneContext ctx = given;
    ctx.position = 0;  // the special ticket's own face and colours
    const TicketTheme& th = ctx.Theme();
    Object* screen = TicketScreen(w, parent, name, ctx);
    auto* ticket = screen->AddComponent<SpecialTicket>();
    zs::Ref<SpecialTicket> ref(ticket);
    // This ticket does not go through BuildTicketCommon, so its title, rules line, banner,
    // reminder, result panel and sounds are all made here.
    BoldText(w, screen, "Title", {0, -780}, {800, 100}, th.title, 76, th.ink, true);
    RulesLine(w, screen, th, "Three equal amounts win that amount");
    zs::ScratchCardManager* manager = BuildCardManager(w, screen, "CardManager", {0, 0}, {900, 900},
                                                       th, Call(ref, &SpecialTicket::OnClickDownMe),
                                                       Call(ref, &SpecialTicket::OnClickUpMe));
    ticket->Symbols = AmountBoxes(w, &manager->GetObject(), th);
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Brush = ctx.brush;

    // The card spans -450 to 450, so the banner at -560 sits above it and the result panel at 680
    // below it.
    ticket->WinnerImageObj = WinnerBanner(w, screen, -560)->GetHandle();
    ticket->ScratchReminderImage = ScratchReminder(w, screen, th)->GetHandle();
    ticket->ResultBox = ResultPanel(w, screen, 680)->GetHandle();

    Art& art = Art::Get();
    ticket->ScratchSound = ScratchLoop(w, screen);
    ticket->WinSound = Sound(w, screen, "WinSound", art.win);
    ticket->LooseSound = Sound(w, screen, "LooseSound", art.lose);
    return ticket;
}

}  // namespace zestory
