#include "scenes/tickets_extra.h"

#include "scenes/build_kit.h"
#include "scratch/double_line_scratch.h"
#include "scratch/my_scratch_system.h"
#include "scratch/special_ticket.h"
#include "scratch/ticket02.h"
#include "scratch/ticket03.h"

namespace zestory {
namespace {

using zs::Color;
using zs::Object;
using zs::Vec2;
using zs::World;
using namespace build_kit;

constexpr Color kBox{255, 255, 255, 255};
constexpr Color kMarker{255, 210, 0, 120};

// The screen's rectangle, the same as the single-line ticket's.
constexpr Vec2 kScreenPos{0, 40};
constexpr Vec2 kScreenSize{1000, 1760};

// The scratching loop: always playing, only turned up while a finger is down.
zs::SoundSource* ScratchLoop(World& w, Object* parent) {
    zs::SoundSource* s = Sound(w, parent, "ScratchSound", true);
    s->playOnEnable = true;
    s->SetVolume(0);
    return s;
}

Object* Screen(World& w, Object* parent, const std::string& name, Color face) {
    Object* screen = Make(w, parent, name, kScreenPos, kScreenSize, false);
    screen->blocksPointer = true;
    Panel(screen, face);
    return screen;
}

// A 3 x 3 grid of amount boxes inside `card`: slot -> box (first child: the amount
// text) and the slot's second child, the match marker.
std::array<zs::Handle, 9> AmountBoxes(World& w, Object* card) {
    std::array<zs::Handle, 9> boxes{};
    for (int j = 0; j < 9; ++j) {
        Vec2 pos{float(j % 3 - 1) * 300, float(j / 3 - 1) * 300};
        Object* slot = Make(w, card, "BoxSlot_" + std::to_string(j), pos, {280, 280});
        Panel(slot, kBox);
        Object* box = Make(w, slot, "Box_" + std::to_string(j), {0, 0}, {260, 260});
        Text(w, box, "Amount", {0, 0}, {260, 120}, "", 64, kInk);
        Panel(Make(w, slot, "MatchMarker", {0, 0}, {280, 280}, false), kMarker);
        boxes[size_t(j)] = box->handle();
    }
    return boxes;
}

// A number object in its slot: slot -> number object (first child: its text) and
// the slot's second child, the match marker. Returns the number object.
Object* NumberSlot(World& w, Object* area, const std::string& name, Vec2 pos, Vec2 size) {
    Object* slot = Make(w, area, name + "Slot", pos, size);
    Panel(slot, kBox);
    Object* number = Make(w, slot, name, {0, 0}, size);
    Text(w, number, "Number", {0, -size.y / 4}, {size.x, size.y / 2}, "", 64, kInk);
    Panel(Make(w, slot, "MatchMarker", {0, 0}, size, false), kMarker);
    return number;
}

// A scratch driver object (a direct child of the screen, as the driver reports to
// the ticket on its parent) with its card manager.
MyScratchSystem* Driver(World& w, Object* screen, const std::string& name, Vec2 pos, Vec2 size,
                        const TicketSceneContext& ctx) {
    Object* o = Make(w, screen, name, pos, size);
    auto* driver = o->AddComponent<MyScratchSystem>();
    zs::Ref<MyScratchSystem> ref(driver);
    zs::ScratchCardManager* manager = BuildCardManager(w, o, "CardManager", {0, 0}, size,
                                                       Call(ref, &MyScratchSystem::OnClickDownMe),
                                                       Call(ref, &MyScratchSystem::OnClickUpMe));
    driver->CardManager = manager;
    driver->EraseProgress = manager->Progress;
    driver->Brush = ctx.brush;
    driver->ScratchSound = ScratchLoop(w, o);
    driver->MyParentClassName = std::string(DoubleLineScratch::kClassName);
    return driver;
}

// Press and release of a one-area paid ticket's card.
zs::ScratchCardManager* PaidCard(World& w, Object* screen, PaidTicket* ticket, Vec2 size) {
    zs::Ref<PaidTicket> ref(ticket);
    return BuildCardManager(w, screen, "CardManager", {0, 0}, size,
                            Call(ref, &PaidTicket::OnClickDownMe),
                            Call(ref, &PaidTicket::OnClickUpMe));
}

}  // namespace

// ============================================================ double-line ticket

DoubleLineScratch* BuildDoubleLineTicket(World& w, Object* parent, const std::string& name,
                                         const TicketSceneContext& ctx) {
    Object* screen = Screen(w, parent, name, {40, 100, 150, 255});
    auto* ticket = screen->AddComponent<DoubleLineScratch>();

    Text(w, screen, "DealerCaption", {0, -480}, {900, 60}, "DEALER", 40, {255, 255, 255, 255});
    MyScratchSystem* upper = Driver(w, screen, "UpperScratchSystemObj", {0, -330}, {900, 240}, ctx);
    Object* upperCard = &upper->CardManager->object();
    for (int i = 0; i < DoubleLineScratch::kDealers; ++i) {
        Object* n = NumberSlot(w, upperCard, "DealerNumber_" + std::to_string(i),
                               {float(i - 1) * 290, 0}, {260, 200});
        ticket->DealersNumbers[size_t(i)] = n->handle();
    }
    RaiseOverlay(upper->CardManager.Get());

    Text(w, screen, "PlayerCaption", {0, -170}, {900, 60}, "YOUR NUMBERS", 40,
         {255, 255, 255, 255});
    MyScratchSystem* lower = Driver(w, screen, "LowerScratchSystemObj", {0, 170}, {900, 600}, ctx);
    Object* lowerCard = &lower->CardManager->object();
    for (int j = 0; j < DoubleLineScratch::kPlayers; ++j) {
        // Four on the first row, three centred on the second.
        int row = j < 4 ? 0 : 1, col = j < 4 ? j : j - 4;
        float x = row == 0 ? (float(col) - 1.5f) * 220 : (float(col) - 1) * 220;
        Object* n = NumberSlot(w, lowerCard, "PlayerNumber_" + std::to_string(j),
                               {x, row == 0 ? -145.0f : 145.0f}, {200, 270});
        Text(w, n, "Prize", {0, 67}, {200, 135}, "", 44, {180, 40, 40, 255});
        ticket->PlayerNumbers[size_t(j)] = n->handle();
    }
    RaiseOverlay(lower->CardManager.Get());

    ticket->UpperScratchSystemObj = upper;
    ticket->LowerScratchSystemObj = lower;
    BuildTicketCommon(w, screen, ticket, ctx);
    // The out-of-tickets dialogue's button goes by another name on this ticket.
    ticket->LessTicketsOkayButton = ticket->LessTicketBackButton;
    ticket->LessTicketBackButton = {};
    return ticket;
}

// ============================================================ match tickets

Ticket02* BuildTicket02(World& w, Object* parent, const std::string& name,
                        const TicketSceneContext& ctx) {
    Object* screen = Screen(w, parent, name, {150, 70, 40, 255});
    auto* ticket = screen->AddComponent<Ticket02>();
    zs::ScratchCardManager* manager = PaidCard(w, screen, ticket, {900, 900});
    ticket->Symbols = AmountBoxes(w, &manager->object());
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    BuildTicketCommon(w, screen, ticket, ctx);
    return ticket;
}

Ticket03* BuildTicket03(World& w, Object* parent, const std::string& name,
                        const TicketSceneContext& ctx) {
    Object* screen = Screen(w, parent, name, {40, 120, 70, 255});
    auto* ticket = screen->AddComponent<Ticket03>();
    zs::ScratchCardManager* manager = PaidCard(w, screen, ticket, {900, 900});
    Object* card = &manager->object();
    for (int r = 0; r < Ticket03::kRows; ++r) {
        std::string n = std::to_string(r);
        Object* row = Make(w, card, "Row_" + n, {0, float(r - 2) * 175}, {860, 160});
        Panel(row, kBox);
        for (int s = 0; s < 2; ++s) {
            Object* sym = Make(w, row, s == 0 ? "SymbolA" : "SymbolB", {-330 + float(s) * 180, 0},
                               {150, 150});
            Make(w, sym, "Image", {0, 0}, {140, 140})->AddComponent<zs::Image>();
            ticket->SymbolsDataObjs[size_t(3 * r + s)] = sym->handle();
        }
        Object* slot = Make(w, row, "PrizeSlot", {220, 0}, {380, 150});
        Object* prize = Make(w, slot, "Prize", {0, 0}, {380, 150});
        Text(w, prize, "Text", {0, 0}, {380, 150}, "", 64, kInk);
        Panel(Make(w, slot, "MatchMarker", {0, 0}, {380, 150}, false), kMarker);
        ticket->SymbolsDataObjs[size_t(3 * r + 2)] = prize->handle();
    }
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Symbols = ctx.symbols;
    BuildTicketCommon(w, screen, ticket, ctx);
    return ticket;
}

// ============================================================ special ticket

SpecialTicket* BuildSpecialTicket(World& w, Object* parent, const std::string& name,
                                  const TicketSceneContext& ctx) {
    Object* screen = Screen(w, parent, name, {90, 40, 120, 255});
    auto* ticket = screen->AddComponent<SpecialTicket>();
    zs::Ref<SpecialTicket> ref(ticket);
    Text(w, screen, "Title", {0, -780}, {800, 100}, "SUPER LUCKY TICKET", 60, {255, 255, 255, 255});
    zs::ScratchCardManager* manager = BuildCardManager(w, screen, "CardManager", {0, 0}, {900, 900},
                                                       Call(ref, &SpecialTicket::OnClickDownMe),
                                                       Call(ref, &SpecialTicket::OnClickUpMe));
    ticket->Symbols = AmountBoxes(w, &manager->object());
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Brush = ctx.brush;

    Object* winner = Make(w, screen, "WinnerImageObj", {0, -560}, {600, 110}, false);
    Panel(winner, kButton);
    Text(w, winner, "Text", {0, 0}, {600, 110}, "WINNER!", 64, kInk);
    ticket->WinnerImageObj = winner->handle();

    Object* reminder = Make(w, screen, "ScratchReminderImage", {0, 560}, {700, 100}, false);
    Panel(reminder, kPanel);
    Text(w, reminder, "Text", {0, 0}, {700, 100}, "KEEP SCRATCHING!", 48, {255, 255, 255, 255});
    ticket->ScratchReminderImage = reminder->handle();

    Object* result = Make(w, screen, "ResultBox", {0, 680}, {800, 150}, false);
    Panel(result, kPanel);
    Text(w, result, "ResultText", {0, 0}, {800, 150}, "", 64, {255, 255, 255, 255});
    ticket->ResultBox = result->handle();

    ticket->ScratchSound = ScratchLoop(w, screen);
    ticket->WinSound = Sound(w, screen, "WinSound");
    ticket->LooseSound = Sound(w, screen, "LooseSound");
    return ticket;
}

}  // namespace zestory
