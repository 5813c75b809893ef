#include "scenes/scratch_scene.h"

#include <algorithm>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/lottery_controller.h"
#include "core/pref_keys.h"
#include "platform/prefs.h"
#include "rewards/ads_script.h"
#include "rewards/ticket_daily.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/tickets_extra.h"
#include "scratch/double_line_scratch.h"
#include "scratch/my_scratcher.h"
#include "scratch/single_line_symbols_scratch.h"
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

constexpr Color kCard{250, 244, 230, 255};
constexpr Color kDim{0, 0, 0, 170};

zs::Button* MakeButton(World& w, Object* parent, const std::string& name, Vec2 pos, Vec2 size,
                       const std::string& caption, std::function<void()> onClick) {
    Object* o = Make(w, parent, name, pos, size);
    Panel(o, kButton);
    auto* b = o->AddComponent<zs::Button>();
    if (onClick) b->AddListener(std::move(onClick));
    if (!caption.empty()) Text(w, o, "Label", {0, 0}, size, caption, 40, kInk);
    return b;
}

// Calls a PaidTicket operation on whatever ticket class lives on `screen`.
std::function<void()> CallTicket(zs::Handle screen, void (PaidTicket::*fn)()) {
    return [screen, fn] {
        World* w = World::Current();
        Object* o = w ? w->Get(screen) : nullptr;
        if (!o) return;
        for (const auto& c : o->components())
            if (auto* t = dynamic_cast<PaidTicket*>(c.get())) {
                (t->*fn)();
                return;
            }
    };
}

void BuildPrizeTable(World& w, Object* parent, int position, zs::Ref<MyScratcher> lobby) {
    Object* table =
        Make(w, parent, "PrizeTable_" + std::to_string(position), {0, 0}, {900, 1300}, false);
    table->blocksPointer = true;
    Panel(table, kPanel);
    Text(w, table, "Title", {0, -560}, {800, 100}, "PRIZES - TICKET " + std::to_string(position),
         56);
    LotteryController& lc = LotteryController::Instance();
    const auto& rows = lc.ticketInfo[size_t(position - 1)].payouts;
    for (size_t i = 0; i < rows.size(); ++i)
        Text(w, table, "Row_" + std::to_string(i), {0, -440 + float(i) * 90}, {800, 80},
             "1 in " + std::to_string(rows[i].odds) + ": " + std::to_string(rows[i].amount), 40);
    // Closing goes through the lobby, which knows the ticket pressed last.
    MakeButton(w, table, "CloseButton", {0, 560}, {300, 100}, "CLOSE",
               Call(lobby, &MyScratcher::OnClickBackButton));
}

// A dialogue over the whole screen: the object itself dims and blocks what lies
// beneath, its first child "Panel" is the box, and its text and buttons follow.
Object* DialogueHolder(World& w, Object* parent, const std::string& name, Vec2 panelSize) {
    Object* d = Make(w, parent, name, {0, 0}, {1080, 1920}, false);
    d->blocksPointer = true;
    Panel(d, kDim);
    Panel(Make(w, d, "Panel", {0, 0}, panelSize), kPanel);
    return d;
}

Object* Dialogue(World& w, Object* parent, const std::string& name, const std::string& text) {
    Object* d = DialogueHolder(w, parent, name, {800, 500});
    Text(w, d, "Text", {0, -80}, {700, 200}, text, 44);
    zs::Handle h = d->handle();
    MakeButton(w, d, "OkButton", {0, 150}, {300, 100}, "OK", [h] {
        if (Object* o = World::Current()->Get(h)) o->Hide();
    });
    return d;
}

// Shows the rating panel when the special ticket closes after its result was shown
// (not when it is put away otherwise, nor when the scene goes), unless the player
// has already rated the game.
class RateUsAfterPlay : public zs::Component {
    ZS_COMPONENT(RateUsAfterPlay)
  public:
    zs::Handle panel;
    void OnEnable() override { played_ = false; }
    void OnAfterFrame() override {
        if (auto* t = object().GetComponent<SpecialTicket>())
            if (Object* r = world().Get(t->ResultBox); r && r->ActiveInHierarchy()) played_ = true;
    }
    void OnDisable() override {
        if (!played_ || object().IsPendingDestroy() ||
            zs::Prefs::Global().GetInt(PrefKeys::RateUsPanel) == 1)
            return;
        if (Object* p = world().Get(panel); p && !p->IsPendingDestroy()) p->Show();
    }

  private:
    bool played_ = false;
};

}  // namespace

// ============================================================ persistent objects

void EnsurePersistentObjects(World& w) {
    if (!GameManager::instance) w.Create("GameManager")->AddComponent<GameManager>();
    if (!DatabaseManager::instance) w.Create("DatabaseManager")->AddComponent<DatabaseManager>();
    if (!AdsScript::instance) w.Create("AdsScript")->AddComponent<AdsScript>();
    if (!MenuCanvas::instance) {
        Object* canvas = Make(w, nullptr, "MenuCanvas", {540, 960}, {1080, 1920});
        auto* menu = canvas->AddComponent<MenuCanvas>();
        Object* top = Make(w, canvas, "TopLevelPanel", {0, -880}, {1080, 160});
        Object* front = Make(w, top, "FrontPanel", {0, 0}, {1080, 160});
        Panel(front, kPanel);
        menu->UserDisplayName = Text(w, front, "UserDisplayName", {-340, 0}, {380, 100}, "");
        menu->CoinsCurrency = Text(w, front, "CoinsCurrency", {100, 0}, {300, 100}, "0");
        menu->DollarCurrency = Text(w, front, "DollarCurrency", {400, 0}, {260, 100}, "$0");
    }
}

// ============================================================ ticket pieces

zs::ScratchCardManager* BuildCardManager(World& w, Object* parent, const std::string& name,
                                         Vec2 position, Vec2 size, std::function<void()> onDown,
                                         std::function<void()> onUp) {
    Object* m = Make(w, parent, name, position, size);
    Panel(m, kCard);
    auto* manager = m->AddComponent<zs::ScratchCardManager>();
    auto* area = m->AddComponent<zs::PointerArea>();
    area->onDown = [onDown](Vec2) {
        if (onDown) onDown();
    };
    area->onUp = [onUp](Vec2, bool) {
        if (onUp) onUp();
    };
    Object* surface = Make(w, m, "ScratchSurface", {0, 0}, size);
    Panel(surface, {255, 255, 255, 255});
    auto* card = surface->AddComponent<zs::ScratchCard>();
    auto* progress = surface->AddComponent<zs::EraseProgress>();
    card->progress = progress;
    card->onPress = onDown;
    card->onRelease = onUp;
    progress->card = card;
    manager->ScratchSurface = surface->handle();
    manager->Card = card;
    manager->Progress = progress;
    return manager;
}

void RaiseOverlay(zs::ScratchCardManager* manager) {
    if (Object* surface = manager ? manager->ScratchSurfaceObject() : nullptr)
        surface->SetParent(&manager->object());
}

void BuildTicketCommon(World& w, Object* screen, PaidTicket* ticket,
                       const TicketSceneContext& ctx) {
    Text(w, screen, "Title", {0, -780}, {600, 100},
         "TICKET " + std::to_string(screen->SiblingIndex() + 1), 60, kInk);

    zs::Button* back = MakeButton(w, screen, "BackButton", {-400, -780}, {160, 100}, "BACK", {});
    ticket->BackButton = back;
    MakeButton(w, screen, "PrizeButton", {400, -780}, {160, 100}, "PRIZES",
               Call(ctx.lobby, &MyScratcher::OnClickPrizeButton));

    Object* banner = Make(w, screen, "TicketsLeftBanner", {0, -660}, {700, 90});
    Panel(banner, kPanel);
    ticket->TicketsLeftText = Text(w, banner, "TicketsLeftText", {0, 0}, {700, 90}, "", 44);

    Object* winner = Make(w, screen, "WinnerImageObj", {0, -560}, {600, 110}, false);
    Panel(winner, kButton);
    Text(w, winner, "Text", {0, 0}, {600, 110}, "WINNER!", 64, kInk);
    ticket->WinnerImageObj = winner->handle();

    Object* reminder = Make(w, screen, "ScratchReminderImage", {0, 560}, {700, 100}, false);
    Panel(reminder, kPanel);
    Text(w, reminder, "Text", {0, 0}, {700, 100}, "KEEP SCRATCHING!", 48);
    ticket->ScratchReminderImage = reminder->handle();

    Object* result = Make(w, screen, "ResultBox", {0, 680}, {800, 150}, false);
    Panel(result, kPanel);
    Text(w, result, "ResultText", {0, 0}, {800, 150}, "", 64);
    ticket->ResultBox = result->handle();

    Object* dialogue = Make(w, screen, "TicketsDialogue", {0, 0}, {840, 560}, false);
    dialogue->blocksPointer = true;
    Panel(dialogue, kPanel);
    Text(w, dialogue, "Text", {0, -100}, {760, 240}, "", 44);
    ticket->TicketsDialogue = dialogue->handle();
    ticket->LessTicketBackButton =
        MakeButton(w, dialogue, "LessTicketBackButton", {0, 170}, {320, 100}, "OK", {});

    zs::SoundSource* scratch = Sound(w, screen, "ScratchSound", true);
    scratch->playOnEnable = true;  // the ticket only turns it up and down
    scratch->SetVolume(0);
    ticket->ScratchSound = scratch;
    ticket->WinSound = Sound(w, screen, "WinSound");
    ticket->LooseSound = Sound(w, screen, "LooseSound");
    ticket->CloseSound = ctx.closeSound;
    ticket->DailyTicketObject = ctx.daily;
    ticket->Brush = ctx.brush;
}

SingleLineSymbolsScratch* BuildSingleLineTicket(World& w, Object* parent, const std::string& name,
                                                const TicketSceneContext& ctx) {
    Object* screen = Make(w, parent, name, {0, 40}, {1000, 1760}, false);
    screen->blocksPointer = true;
    Panel(screen, {120, 60, 160, 255});
    auto* ticket = screen->AddComponent<SingleLineSymbolsScratch>();
    zs::Handle h = screen->handle();

    zs::ScratchCardManager* manager = BuildCardManager(w, screen, "CardManager", {0, 0}, {900, 900},
                                                       CallTicket(h, &PaidTicket::OnClickDownMe),
                                                       CallTicket(h, &PaidTicket::OnClickUpMe));
    Object* m = &manager->object();
    for (int j = 0; j < 9; ++j) {
        Vec2 pos{float(j % 3 - 1) * 300, float(j / 3 - 1) * 300};
        Object* box = Make(w, m, "Box_" + std::to_string(j), pos, {280, 280});
        Panel(box, {255, 255, 255, 255});
        Object* symbol = Make(w, box, "Symbol", {0, -40}, {160, 160});
        symbol->AddComponent<zs::Image>();
        Object* data = Make(w, box, "SymbolData_" + std::to_string(j), {0, 90}, {260, 80});
        Text(w, data, "Amount", {0, 0}, {260, 80}, "", 48, kInk);
        Object* marker = Make(w, box, "MatchMarker", {0, 0}, {280, 280}, false);
        Panel(marker, {255, 210, 0, 120});
        ticket->SymbolsDataObjs[size_t(j)] = data->handle();
    }
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    ticket->Symbols = ctx.symbols;

    BuildTicketCommon(w, screen, ticket, ctx);
    return ticket;
}

std::vector<zs::Sprite> PlaceholderSymbols() {
    static const Color colours[4] = {
        {230, 40, 60, 255}, {40, 160, 80, 255}, {40, 110, 230, 255}, {240, 170, 20, 255}};
    std::vector<zs::Sprite> out;
    for (int i = 0; i < 4; ++i) {
        zs::Sprite s;
        s.texture = std::make_shared<zs::Texture>(8, 8, colours[i]);
        s.name = "symbol_" + std::to_string(i);
        out.push_back(s);
    }
    return out;
}

// ============================================================ the scene

void BuildScratchScene(World& w) {
    EnsurePersistentObjects(w);

    Object* root = Make(w, nullptr, "MyScratcher", {540, 960}, {1080, 1920});
    Panel(root, {24, 16, 48, 255});
    auto* lobby = root->AddComponent<MyScratcher>();
    zs::Ref<MyScratcher> lobbyRef(lobby);

    Object* header = Make(w, root, "Header", {0, -700}, {1080, 140});
    Panel(header, kPanel);
    lobby->coinsPanel = Text(w, header, "coinsPanel", {-270, 0}, {500, 100}, "0");
    lobby->dollarPanel = Text(w, header, "dollarPanel", {270, 0}, {500, 100}, "0 $");

    lobby->LottoAlertButton =
        MakeButton(w, root, "LottoAlertButton", {0, -570}, {900, 100}, "PLAY THE LOTTERY",
                   Call(lobbyRef, &MyScratcher::LoadLottoScene))
            ->object()
            .handle();

    Object* grid = Make(w, root, "SelectionTicketsGrid", {0, 120}, {1020, 1340});
    for (int i = 1; i <= 12; ++i) {
        int col = (i - 1) % 3, row = (i - 1) / 3;
        Vec2 pos{float(col - 1) * 340, -510 + float(row) * 340};
        Object* b = Make(w, grid, "TicketButton_" + std::to_string(i), pos, {320, 320});
        Panel(b, kButton);
        auto* button = b->AddComponent<zs::Button>();
        button->AddListener(Call(lobbyRef, &MyScratcher::OnSelectAnyTicket, i));
        bool premium = i % 3 == 0;
        if (premium) {
            Object* lock = Make(w, b, "Lock", {0, 60}, {120, 120});
            Panel(lock, {60, 60, 60, 220});
        }
        Text(w, b, "Label", {0, -80}, {300, 80}, "TICKET " + std::to_string(i), 44, kInk);
        lobby->SelectionTickets[size_t(i - 1)] = b->handle();
    }

    // The free-ticket timer and the sounds that outlive a ticket screen.
    Object* timerRoot = Make(w, root, "TicketDaily", {0, 880}, {1080, 140});
    auto* daily = timerRoot->AddComponent<TicketDaily>();
    Object* freeButton = Make(w, timerRoot, "FreeTicketsButton", {0, 0}, {600, 110}, false);
    Panel(freeButton, kButton);
    freeButton->AddComponent<zs::Button>();
    daily->FreeTicketsButton = freeButton->handle();
    Object* timerPanel = Make(w, timerRoot, "TicketsTimerPanel", {0, 0}, {1080, 140});
    Panel(timerPanel, kPanel);
    Object* timerBox = Make(w, timerPanel, "TimerBox", {0, 0}, {1000, 120});
    daily->TicketsTimeLeftStatus =
        Text(w, timerBox, "TicketsTimeLeftStatus", {0, 0}, {1000, 120}, "", 40);
    Sound(w, root, "PageSound");
    zs::SoundSource* closeSound = Sound(w, root, "CloseSound");

    TicketSceneContext ctx;
    ctx.lobby = lobby;
    ctx.daily = daily;
    ctx.closeSound = closeSound;
    ctx.brush = Art::Get().Brush();

    Object* ticketPanel = Make(w, root, "ScratchTicketPanel", {0, 0}, {1080, 1920}, false);
    ticketPanel->blocksPointer = true;
    Panel(ticketPanel, kDim);
    Object* tickets = Make(w, ticketPanel, "ScratchTicketsParentObj", {0, 0}, {1080, 1920});
    for (int i = 1; i <= 12; ++i) {
        std::string name = "ScratchTicket_" + std::to_string(i);
        auto symbols = Art::Get().TicketSymbols(i);
        ctx.symbols.assign(symbols.begin(), symbols.end());
        TicketAtPosition at = TicketAt(i);
        at.kind->build(w, tickets, name, ctx)->specialAmount = at.specialAmount;
    }
    lobby->ScratchTicketPanel = ticketPanel->handle();
    lobby->ScratchTicketsParentObj = tickets->handle();

    Object* prizeTables = Make(w, root, "PrizeTableParentObj", {0, 0}, {1080, 1920}, false);
    for (int i = 1; i <= 12; ++i) BuildPrizeTable(w, prizeTables, i, lobbyRef);
    lobby->PrizeTableParentObj = prizeTables->handle();

    lobby->InsufficientCoinsDialogue =
        Dialogue(w, root, "InsufficientCoinsDialogue", "NOT ENOUGH COINS")->handle();
    lobby->LessTicketPanel = Dialogue(w, root, "LessTicketPanel", "NO TICKETS LEFT")->handle();

    Object* popup = Make(w, root, "SpecialTicketPopup", {0, 0}, {1080, 1920}, false);
    popup->blocksPointer = true;
    Panel(Make(w, popup, "Dim", {0, 0}, {1080, 1920}), kDim);
    Object* content = Make(w, popup, "Content", {0, 0}, {840, 640});
    Panel(content, kPanel);
    Text(w, content, "Text", {0, -120}, {760, 160}, "", 56);
    MakeButton(w, content, "AcceptButton", {0, 80}, {500, 110}, "OPEN",
               Call(lobbyRef, &MyScratcher::OnClickShowSpecialTicket));
    zs::Handle popupHandle = popup->handle();
    MakeButton(w, content, "CancelButton", {0, 230}, {500, 110}, "LATER", [lobbyRef, popupHandle] {
        if (MyScratcher* l = lobbyRef.Get()) l->OnClickCancelShowSpecialTicket();
        if (Object* p = World::Current()->Get(popupHandle)) p->Hide();
    });
    lobby->SpecialTicketPopup = popupHandle;

    // The free special ticket, opened from the popup (it closes itself when played).
    SpecialTicket* special = BuildSpecialTicket(w, root, "SpecialTicket", ctx);
    zs::Handle specialHandle = special->object().handle();
    lobby->SpecialTicket = specialHandle;

    Object* rate = DialogueHolder(w, root, "RateUsPanel", {800, 500});
    Text(w, rate, "Text", {0, -100}, {700, 160}, "ENJOYING THE GAME?", 48);
    zs::Handle rateHandle = rate->handle();
    // Rating opens the store page and puts the panel away.
    MakeButton(w, rate, "RateButton", {-180, 150}, {300, 100}, "RATE US", [lobbyRef, rateHandle] {
        if (MyScratcher* l = lobbyRef.Get()) l->OnClickRateUs();
        if (Object* r = World::Current()->Get(rateHandle)) r->Hide();
    });
    MakeButton(w, rate, "CloseButton", {180, 150}, {300, 100}, "LATER", [rateHandle] {
        if (Object* r = World::Current()->Get(rateHandle)) r->Hide();
    });
    lobby->RateUsPanel = rateHandle;
    // The rating panel comes up when the free special ticket has been played, until
    // the player has rated the game.
    special->object().AddComponent<RateUsAfterPlay>()->panel = rateHandle;
}

namespace {
template <auto Build>
PaidTicket* BuildAs(World& w, Object* parent, const std::string& name,
                    const TicketSceneContext& ctx) {
    return Build(w, parent, name, ctx);
}
constexpr TicketKind kSingleLine{SingleLineSymbolsScratch::kClassName,
                                 BuildAs<BuildSingleLineTicket>};
constexpr TicketKind kDoubleLine{DoubleLineScratch::kClassName, BuildAs<BuildDoubleLineTicket>};
constexpr TicketKind kThreeOfAKind{Ticket02::kClassName, BuildAs<BuildTicket02>};
constexpr TicketKind kMatchingPair{Ticket03::kClassName, BuildAs<BuildTicket03>};
}  // namespace

TicketAtPosition TicketAt(int position) {
    // Each kind of card on two or more positions, the premium ones (3, 6, 9, 12) spread
    // over three kinds; tests and the bot play the single-line 1, 2, 4, 6 and 9.
    // The top rows of positions 1, 4 and 10 (15000, 30000, 30000 coins, drawable) are
    // coin prizes; every other top row (1 to 400, never drawn) is a dollar prize.
    struct Row {
        const TicketKind* kind;
        bool dollarTopPrize;
    };
    static constexpr Row kPositions[12] = {
        {&kSingleLine, false},   {&kSingleLine, true},   {&kThreeOfAKind, true},
        {&kSingleLine, false},   {&kDoubleLine, true},   {&kSingleLine, true},
        {&kMatchingPair, true},  {&kDoubleLine, true},   {&kSingleLine, true},
        {&kThreeOfAKind, false}, {&kMatchingPair, true}, {&kDoubleLine, true}};
    position = std::clamp(position, 1, 12);
    const Row& row = kPositions[position - 1];
    const auto& rows = LotteryController::Instance().ticketInfo[size_t(position - 1)].payouts;
    return {row.kind, row.dollarTopPrize && !rows.empty() ? rows.back().amount : 1};
}

}  // namespace zestory
