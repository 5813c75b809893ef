/*
 * Builds the ticket lobby as one object tree, and provides the card, screen and panel pieces that
 * ticket builders share. BuildScratchScene makes sure of the persistent objects first, then
 * creates the lobby component and stores handles in its fields as the objects appear, while
 * buttons reach it through callbacks made from a Ref. One TicketSceneContext is passed to ticket
 * after ticket, with its position and symbols changed in between, and TicketAt chooses the builder
 * for each position. Creation order matters throughout, because later siblings are drawn over
 * earlier ones.
 */
#include "scenes/scratch_scene.h"

#include <algorithm>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/storage/prefs.h"
#include "protocol/ticket_catalogue.h"
#include "rewards/ads_script.h"
#include "rewards/ticket_daily.h"
#include "scenes/art.h"
#include "scenes/build_kit.h"
#include "scenes/login_scene.h"
#include "scenes/theme.h"
#include "scenes/tickets_extra.h"
#include "scratch/double_line_scratch.h"
#include "scratch/my_scratcher.h"
#include "scratch/single_line_symbols_scratch.h"
#include "scratch/special_ticket.h"
#include "scratch/ticket02.h"
#include "scratch/ticket03.h"
#include "text/number_text.h"

namespace zestory {
namespace {

using namespace build_kit;
using theme::ButtonKind;
using theme::PanelKind;

constexpr Color kWhite = theme::kWhite;

// Positions count from 1, so the payouts are read at position - 1. The rows are turned into text
// here, once, so the payout tables must be filled before the scene is built; an empty list leaves
// just the title and the CLOSE button. The table starts hidden.
void BuildPrizeTable(World& w, Object* parent, int position, zs::Ref<MyScratcher> lobby) {
    Object* table =
        Make(w, parent, "PrizeTable_" + std::to_string(position), {0, 0}, {900, 1300}, false);
    table->blocksPointer = true;
    theme::Panel(*table, PanelKind::Dialogue);
    BoldText(w, table, "Title", {0, -560}, {800, 100},
             std::string(Art::Theme(position).title) + " - PRIZES", 58, theme::kCoinInk, true);
    LotteryController& lc = LotteryController::Instance();
    const auto& rows = lc.ticketInfo[size_t(position - 1)].payouts;
    // Every prize says what it pays: coins, or dollars for a top row that is a dollar prize.
    const bool dollarTop = TicketAt(position).dollarTopPrize;
    // The last payout row is the top prize, and it alone can be in dollars. With 8 rows and a
    // dollar top prize, row 7 reads "$..." and rows 0 to 6 read "... coins".
    for (size_t i = 0; i < rows.size(); ++i) {
        bool dollars = dollarTop && i + 1 == rows.size();
        std::string prize = dollars ? std::string("$").append(ThousandsText(rows[i].amount))
                                    : ThousandsText(rows[i].amount) + " coins";
        // Rows stand 90 apart from -440, so the eleventh is centred at 460 and ends at 500, just
        // short of the CLOSE button, whose edge is at 510. A twelfth row would run into the
        // button.
        BoldText(w, table, "Row_" + std::to_string(i), {0, -440 + float(i) * 90}, {800, 80},
                 "1 in " + ThousandsText(rows[i].odds) + ": " + prize, 40, kWhite, true);
    }
    // Closing goes through the lobby, which knows the ticket pressed last.
    MakeButton(w, table, "CloseButton", {0, 560}, {300, 100}, "CLOSE", ButtonKind::No,
               Call(lobby, &MyScratcher::OnClickBackButton));
}

// A dialogue over the whole screen: the object itself dims and blocks what lies
// beneath, its first child "Panel" is the box, and its text and buttons follow.
Object* DialogueHolder(World& w, Object* parent, const std::string& name, Vec2 panelSize) {
    Object* d = Make(w, parent, name, {0, 0}, {1080, 1920}, false);
    d->blocksPointer = true;
    theme::Panel(*d, PanelKind::Dim);
    theme::Panel(*Make(w, d, "Panel", {0, 0}, panelSize), PanelKind::Box);
    return d;
}

Object* Dialogue(World& w, Object* parent, const std::string& name, const std::string& text) {
    Object* d = DialogueHolder(w, parent, name, {800, 500});
    BoldText(w, d, "Text", {0, -80}, {700, 200}, text, 44, kWhite, true);
    // The callback keeps an ObjectRef, not the raw pointer, and checks it on each press, so a
    // press after the dialogue is gone does nothing.
    MakeButton(w, d, "OkButton", {0, 150}, {300, 100}, "OK", ButtonKind::Action,
               [dialogue = zs::ObjectRef(d)] {
                   if (Object* o = dialogue.Get()) o->Hide();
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
    // Each opening starts afresh; without this, one played ticket would bring up the rating panel
    // at every later close.
    void OnEnable() override { played_ = false; }
    // The result has to be noted while the ticket is open. ResultBox lies under the ticket, so
    // once the ticket is hidden the box no longer counts as active in the hierarchy and OnDisable
    // could not tell whether it had been shown.
    void OnAfterFrame() override {
        if (auto* t = GetObject().GetComponent<SpecialTicket>())
            if (Object* r = GetWorld().Get(t->ResultBox); r && r->ActiveInHierarchy())
                played_ = true;
    }
    void OnDisable() override {
        if (!played_ || GetObject().IsPendingDestroy() ||
            zs::Prefs::Global().GetInt(PrefKeys::RateUsPanel) == 1)
            return;
        // The panel is looked up by handle and checked again, because it may be going away even
        // when the ticket itself is not.
        if (Object* p = GetWorld().Get(panel); p && !p->IsPendingDestroy()) p->Show();
    }

  private:
    bool played_ = false;
};

}  // namespace

// ============================================================ persistent objects

void EnsurePersistentObjects(World& w) {
    // Each manager is created only while its static instance is null, so calling this again when
    // another scene is built does not add a second one.
    if (!GameManager::instance) w.Create("GameManager")->AddComponent<GameManager>();
    if (!DatabaseManager::instance) w.Create("DatabaseManager")->AddComponent<DatabaseManager>();
    if (!AdsScript::instance) w.Create("AdsScript")->AddComponent<AdsScript>();
    // The menu canvas, the connectivity watcher and the services (scenes/login_scene).
    EnsureShellObjects(w);
}

// ============================================================ ticket pieces

zs::ScratchCardManager* BuildCardManager(World& w, Object* parent, const std::string& name,
                                         Vec2 position, Vec2 size, const TicketTheme& th,
                                         std::function<void()> onDown, std::function<void()> onUp) {
    // Builds the card in two layers: the manager object, which carries the theme and a pointer
    // area, and a surface child with the silver and the erase progress. The caller adds its boxes
    // under the manager afterwards and then calls RaiseOverlay. The pointer area and the scratch
    // card are both given the same two callbacks.
    Object* m = Make(w, parent, name, position, size);
    theme::Card(*m, th);
    auto* manager = m->AddComponent<zs::ScratchCardManager>();
    auto* area = m->AddComponent<zs::PointerArea>();
    // The wrapper drops the position, which the callbacks do not take, and tests for an empty
    // function, because calling an empty std::function throws.
    area->onDown = [onDown](Vec2) {
        if (onDown) onDown();
    };
    area->onUp = [onUp](Vec2, bool) {
        if (onUp) onUp();
    };
    Object* surface = Make(w, m, "ScratchSurface", {0, 0}, size);
    Panel(surface, kWhite);
    auto* card = surface->AddComponent<zs::ScratchCard>();
    auto* progress = surface->AddComponent<zs::EraseProgress>();
    // The overlay is sized in the card's own cells, not in screen units: at 0.5 cells per unit, a
    // card 900 wide would get 450 pixels. The conversion cuts off fractions, so the lower bound of
    // 1 keeps a very small card from asking for a texture of size 0.
    card->overlayArt = Art::Get().Overlay(std::max(1, int(size.x * card->cellsPerUnit)),
                                          std::max(1, int(size.y * card->cellsPerUnit)));
    card->progress = progress;
    card->onPress = onDown;
    card->onRelease = onUp;
    // Card and progress point at each other, so both components must exist before either link is
    // set.
    progress->card = card;
    manager->ScratchSurface = surface->GetHandle();
    manager->Card = card;
    manager->Progress = progress;
    return manager;
}

void RaiseOverlay(zs::ScratchCardManager* manager) {
    // Setting the same parent again moves the surface to the end of the manager's children, which
    // puts the silver on top of the boxes. Call it after the last box has been added; a null
    // manager or a missing surface is ignored.
    if (Object* surface = manager ? manager->ScratchSurfaceObject() : nullptr)
        surface->SetParent(&manager->GetObject());
}

Object* TicketScreen(World& w, Object* parent, const std::string& name,
                     const TicketSceneContext& ctx) {
    // The screen starts hidden, so whoever opens the ticket has to show it as well as the panel
    // around it.
    Object* screen = Make(w, parent, name, {0, 40}, {1000, 1760}, false);
    screen->blocksPointer = true;
    screen->AddComponent<zs::ScratchStrokeEntry>();  // strokes begun beside the card count
    theme::TicketFace(*screen, ctx.position);
    return screen;
}

void RulesLine(World& w, Object* screen, const TicketTheme& th, const std::string& rules) {
    BoldText(w, screen, "Rules", {0, 815}, {940, 70}, rules, 36, th.ink, true);
}

Object* WinnerBanner(World& w, Object* screen, float y) {
    Object* winner = Make(w, screen, "WinnerImageObj", {0, y}, {600, 110}, false);
    // The label must exist before theme::Button runs so that it is styled with the banner. That
    // styling also sets a caption's size, which is why the size is assigned once more afterwards.
    zs::Label* win = Text(w, winner, "Text", {0, 0}, {600, 110}, "WINNER!", 68);
    theme::Button(*winner, ButtonKind::Action);
    win->fontSize = 68;  // larger than a button's caption
    theme::Pulse(*winner, 0.05f, 0.6f);
    return winner;
}

Object* ScratchReminder(World& w, Object* screen, const TicketTheme& th) {
    Object* reminder = Make(w, screen, "ScratchReminderImage", {0, 560}, {700, 100}, false);
    theme::Panel(*reminder, PanelKind::Reminder);
    BoldText(w, reminder, "Text", {0, 0}, {700, 100}, "KEEP SCRATCHING!", 48, th.bottom);
    return reminder;
}

Object* ResultPanel(World& w, Object* screen, float y) {
    Object* result = Make(w, screen, "ResultBox", {0, y}, {800, 150}, false);
    theme::Panel(*result, PanelKind::Box);
    BoldText(w, result, "ResultText", {0, 0}, {800, 150}, "", 64, kWhite, true);
    return result;
}

zs::SoundSource* ScratchLoop(World& w, Object* parent) {
    zs::SoundSource* s = Sound(w, parent, "ScratchSound", Art::Get().scratchLoop, true);
    s->playOnEnable = true;  // the ticket only turns it up and down
    s->SetVolume(0);
    return s;
}

// Adds what the paid tickets have around their card and stores it in the ticket's fields. Call it
// after the card is built: TicketsDialogue is centred on the screen and must be drawn over the
// card, which depends on its being a later child. The ticket component must already exist, since
// its fields are written without a null check.
void BuildTicketCommon(World& w, Object* screen, PaidTicket* ticket, const TicketSceneContext& ctx,
                       const std::string& rules) {
    const TicketTheme& th = ctx.Theme();
    // One line between the two round buttons, whatever the title's length.
    BoldText(w, screen, "Title", {0, -780}, {640, 100}, th.title, 62, th.ink, true);
    RulesLine(w, screen, th, rules);

    // The round buttons are 120 wide and centred at -400 and 400, so their inner edges are at -340
    // and 340. The title, 640 wide, reaches to 320 on either side, which leaves 20 free.
    // BackButton gets no callback here; the ticket is handed the button itself.
    zs::Button* back = MakeIconButton(w, screen, "BackButton", {-400, -780}, 120, Icon::Back);
    ticket->BackButton = back;
    MakeIconButton(w, screen, "PrizeButton", {400, -780}, 120, Icon::Info,
                   Call(ctx.lobby, &MyScratcher::OnClickPrizeButton));

    Object* banner = Make(w, screen, "TicketsLeftBanner", {0, -660}, {700, 90});
    theme::Panel(*banner, PanelKind::Bar);
    ticket->TicketsLeftText =
        BoldText(w, banner, "TicketsLeftText", {0, 0}, {700, 90}, "", 44, kWhite);

    // At -560 the banner covers -615 to -505. That is right below the tickets-left bar, which ends
    // at -615, and clear of a card 900 high, which begins at -450.
    ticket->WinnerImageObj = WinnerBanner(w, screen, -560)->GetHandle();
    ticket->ScratchReminderImage = ScratchReminder(w, screen, th)->GetHandle();
    ticket->ResultBox = ResultPanel(w, screen, 680)->GetHandle();

    Object* dialogue = Make(w, screen, "TicketsDialogue", {0, 0}, {840, 560}, false);
    dialogue->blocksPointer = true;
    theme::Panel(*dialogue, PanelKind::Dialogue);
    BoldText(w, dialogue, "Text", {0, -100}, {760, 240}, "", 44, kWhite, true);
    ticket->TicketsDialogue = dialogue->GetHandle();
    ticket->LessTicketBackButton = MakeButton(w, dialogue, "LessTicketBackButton", {0, 170},
                                              {320, 100}, "OK", ButtonKind::Action);

    Art& art = Art::Get();
    // These three sounds belong to this ticket's screen, whereas CloseSound comes from the context
    // and hangs under the lobby, so it can still be heard while the screen is being put away.
    ticket->ScratchSound = ScratchLoop(w, screen);
    ticket->WinSound = Sound(w, screen, "WinSound", art.win);
    ticket->LooseSound = Sound(w, screen, "LooseSound", art.lose);
    ticket->CloseSound = ctx.closeSound;
    ticket->DailyTicketObject = ctx.daily;
    ticket->Brush = ctx.brush;
}

SingleLineSymbolsScratch* BuildSingleLineTicket(World& w, Object* parent, const std::string& name,
                                                const TicketSceneContext& ctx) {
    const TicketTheme& th = ctx.Theme();
    Object* screen = TicketScreen(w, parent, name, ctx);
    auto* ticket = screen->AddComponent<SingleLineSymbolsScratch>();
    // The Ref is to the base class, because the press and release handlers passed to the card are
    // PaidTicket's.
    zs::Ref<PaidTicket> ref(ticket);

    zs::ScratchCardManager* manager = BuildCardManager(w, screen, "CardManager", {0, 0}, {900, 900},
                                                       th, Call(ref, &PaidTicket::OnClickDownMe),
                                                       Call(ref, &PaidTicket::OnClickUpMe));
    Object* m = &manager->GetObject();
    // Nine tiles of 280 at a pitch of 300 fill the 900 card with gaps of 20. The index runs row by
    // row: j = 2 is at (300, -300) and j = 7 at (0, 300). The ticket's SymbolsDataObjs uses the
    // same index, so the order of boxes and data must stay in step.
    for (int j = 0; j < 9; ++j) {
        Vec2 pos{float(j % 3 - 1) * 300, float(j / 3 - 1) * 300};
        Object* box = Make(w, m, "Box_" + std::to_string(j), pos, {280, 280});
        theme::Tile(*box, th);
        Object* symbol = Make(w, box, "Symbol", {0, -40}, {160, 160});
        symbol->AddComponent<zs::Image>();
        Object* data = Make(w, box, "SymbolData_" + std::to_string(j), {0, 90}, {260, 80});
        // The amount is left-aligned and starts at -40, since it is 170 wide and centred at 45.
        // The currency icon beside it ends at -46, so the two do not touch even when the amount is
        // long.
        zs::Label* amount = Text(w, data, "Amount", {45, 0}, {170, 80}, "", 48);
        amount->align = zs::TextAlign::Left;
        theme::CardText(*amount, th.bottom);
        theme::CurrencyIcon(*Make(w, data, "CurrencyIcon", {-70, 0}, {48, 48}), *amount);
        theme::Marker(*Make(w, box, "MatchMarker", {0, 0}, {280, 280}, false), th);
        ticket->SymbolsDataObjs[size_t(j)] = data->GetHandle();
    }
    RaiseOverlay(manager);
    ticket->CardManager = manager;
    ticket->EraseProgress = manager->Progress;
    // The pictures come from the context as it stands now, so the caller must have loaded this
    // position's symbols before building.
    ticket->Symbols = ctx.symbols;

    BuildTicketCommon(w, screen, ticket, ctx,
                      std::string("Find the ") + Art::WinningSymbolName(ctx.position) +
                          " to win the prize below it");
    return ticket;
}

// Makes four flat 8 by 8 squares in different colours, named symbol_0 to symbol_3. Each call
// creates new textures, so two callers do not share them.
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

// Position 0 stands for the free special ticket, which has a theme of its own; lobby positions
// start at 1.
const TicketTheme& TicketSceneContext::Theme() const {
    return position > 0 ? Art::Theme(position) : Art::SpecialTheme();
}

// ============================================================ the scene

namespace {

// One lobby button: the ticket's thumbnail and title; a premium one also has its
// lock (first child) with the price.
void BuildTicketButton(World& w, Object* grid, int i, zs::Ref<MyScratcher> lobby) {
    Art& art = Art::Get();
    const TicketTheme& th = Art::Theme(i);
    // i counts from 1, three buttons to a row and 340 apart. Ticket 5 gives column 1 and row 1, so
    // (0, -170); the four rows lie at -510, -170, 170 and 510, even about the grid's centre.
    int col = (i - 1) % 3, row = (i - 1) / 3;
    Vec2 pos{float(col - 1) * 340, -510 + float(row) * 340};
    Object* b = Make(w, grid, "TicketButton_" + std::to_string(i), pos, {300, 300});
    b->AddComponent<zs::Button>()->AddListener(Call(lobby, &MyScratcher::OnSelectAnyTicket, i));
    theme::PictureButton(*b, art.TicketThumb(i));
    // A ticket that is not in the premium list gets no lock at all. The lock has to be made before
    // the caption: that keeps it the button's first child and lets the title be drawn over its
    // dark cover, which spans nearly the whole button.
    for (const auto& p : MyScratcher::kPremiumTickets) {
        if (p.index != i) continue;
        Object* lock = Make(w, b, "Lock", {0, 0}, {288, 288});
        Panel(lock, {10, 6, 26, 150})->cornerRadius = 24;
        theme::Picture(*Make(w, lock, "LockIcon", {0, -40}, {120, 120}),
                       art.IconSprite(Icon::Lock));
        Object* tag = Make(w, lock, "Price", {0, 60}, {230, 64});
        theme::Tag(*tag);
        theme::Picture(*Make(w, tag, "PriceCoin", {-82, 0}, {50, 50}), art.IconSprite(Icon::Coin));
        BoldText(w, tag, "PriceText", {24, 0}, {176, 60}, ThousandsText(p.price), 32,
                 theme::kGoldInk);
    }
    BoldText(w, b, "Label", {0, 108}, {270, 60}, th.title, 30, kWhite, true);
}

}  // namespace

void BuildScratchScene(World& w) {
    EnsurePersistentObjects(w);
    Art& art = Art::Get();

    // The root sits at the middle of a 1080 by 1920 screen, so the positions of its direct
    // children below are offsets from the screen's centre, with negative y towards the top.
    Object* root = Make(w, nullptr, "MyScratcher", {540, 960}, {1080, 1920});
    theme::Picture(*root, art.Background());
    auto* lobby = root->AddComponent<MyScratcher>();
    zs::Ref<MyScratcher> lobbyRef(lobby);

    // The way back to the main menu on the left, the balances beside it.
    MakeIconButton(w, root, "HomeButton", {-440, -700}, 116, Icon::Back,
                   Call(lobbyRef, &MyScratcher::OnClickHomeButton));
    Object* header = Make(w, root, "Header", {70, -700}, {860, 124});
    theme::Panel(*header, PanelKind::Header);
    theme::Picture(*Make(w, header, "CoinIcon", {-370, 0}, {92, 92}), art.IconSprite(Icon::Coin));
    theme::Picture(*Make(w, header, "DollarIcon", {20, 0}, {104, 104}),
                   art.IconSprite(Icon::Dollar));
    // Each balance on one line, shrunk to fit when it is among the largest the wallet holds.
    lobby->coinsPanel = Text(w, header, "coinsPanel", {-180, 0}, {280, 100}, "0", 54);
    theme::Balance(*lobby->coinsPanel.Get(), theme::Currency::Coins);
    lobby->coinsPanel->wrap = false;
    lobby->dollarPanel = Text(w, header, "dollarPanel", {225, 0}, {290, 100}, "$0", 54);
    theme::Balance(*lobby->dollarPanel.Get(), theme::Currency::Dollars);
    lobby->dollarPanel->wrap = false;

    lobby->LottoAlertButton =
        MakeButton(w, root, "LottoAlertButton", {0, -585}, {900, 90}, "PLAY THE LOTTERY",
                   ButtonKind::Lottery, Call(lobbyRef, &MyScratcher::LoadLottoScene))
            ->GetObject()
            .GetHandle();

    Object* grid = Make(w, root, "SelectionTicketsGrid", {0, 120}, {1020, 1340});
    for (int i = 1; i <= 12; ++i) {
        BuildTicketButton(w, grid, i, lobbyRef);
        // The button is fetched by its index, so the grid must hold nothing but ticket buttons,
        // added in order. Anything else placed in the grid before or between them would shift the
        // handles.
        lobby->SelectionTickets[size_t(i - 1)] = grid->Child(size_t(i - 1))->GetHandle();
        lobby->TicketTitles[size_t(i - 1)] = Art::Theme(i).title;
    }

    // The free-ticket timer and the sounds that outlive a ticket screen.
    Object* timerRoot = Make(w, root, "TicketDaily", {0, 880}, {1080, 140});
    auto* daily = timerRoot->AddComponent<TicketDaily>();
    daily->FreeTicketsButton =
        MakeButton(w, timerRoot, "FreeTicketsButton", {0, 0}, {600, 110}, "", ButtonKind::Yes)
            ->GetObject()
            .GetHandle();
    // The button and the timer panel share the same spot, so the button starts hidden and the
    // timer shows alone at first.
    w.Get(daily->FreeTicketsButton)->Hide();
    Object* timerPanel = Make(w, timerRoot, "TicketsTimerPanel", {0, 0}, {900, 110});
    theme::Panel(*timerPanel, PanelKind::Bar);
    theme::BackingFollowsText(*timerPanel);
    Object* timerBox = Make(w, timerPanel, "TimerBox", {0, 0}, {880, 110});
    daily->TicketsTimeLeftStatus =
        BoldText(w, timerBox, "TicketsTimeLeftStatus", {0, 0}, {880, 110}, "", 40, kWhite);
    Sound(w, root, "PageSound", art.click);
    zs::SoundSource* closeSound = Sound(w, root, "CloseSound", art.close);

    // One context serves all thirteen tickets. The lobby, daily timer, close sound and brush stay
    // the same, while symbols and position must be set again before each build.
    TicketSceneContext ctx;
    ctx.lobby = lobby;
    ctx.daily = daily;
    ctx.closeSound = closeSound;
    ctx.brush = art.Brush();

    // An open ticket stands on the backdrop alone (which also spares drawing the lobby).
    Object* ticketPanel = Make(w, root, "ScratchTicketPanel", {0, 0}, {1080, 1920}, false);
    ticketPanel->blocksPointer = true;
    theme::Picture(*ticketPanel, art.Background());
    Object* tickets = Make(w, ticketPanel, "ScratchTicketsParentObj", {0, 0}, {1080, 1920});
    for (int i = 1; i <= 12; ++i) {
        std::string name = "ScratchTicket_" + std::to_string(i);
        auto symbols = art.TicketSymbols(i);
        // assign replaces the previous ticket's symbols, so none carry over. Position is set
        // before the build as well, because the builder reads its theme and title through it.
        ctx.symbols.assign(symbols.begin(), symbols.end());
        ctx.position = i;
        TicketAtPosition at = TicketAt(i);
        // The builder comes from the position's kind and returns the base ticket, so this loop
        // need not know the class. specialAmount is filled in here, after the build, and is the
        // dollar top prize or 1.
        at.kind->build(w, tickets, name, ctx)->specialAmount = at.specialAmount;
    }
    lobby->ScratchTicketPanel = ticketPanel->GetHandle();
    lobby->ScratchTicketsParentObj = tickets->GetHandle();

    // Made after the ticket panel, so that a prize table opened from inside a ticket is drawn over
    // that ticket. The parent and each table start hidden, and both must be shown for a table to
    // be seen.
    Object* prizeTables = Make(w, root, "PrizeTableParentObj", {0, 0}, {1080, 1920}, false);
    for (int i = 1; i <= 12; ++i) BuildPrizeTable(w, prizeTables, i, lobbyRef);
    lobby->PrizeTableParentObj = prizeTables->GetHandle();

    lobby->InsufficientCoinsDialogue =
        Dialogue(w, root, "InsufficientCoinsDialogue", "NOT ENOUGH COINS")->GetHandle();
    lobby->LessTicketPanel = Dialogue(w, root, "LessTicketPanel", "NO TICKETS LEFT")->GetHandle();

    // A premium ticket is sold only once the player has said yes to its name and price.
    Object* unlock = DialogueHolder(w, root, "UnlockConfirmDialogue", {840, 520});
    theme::Picture(*Make(w, unlock, "LockIcon", {0, -170}, {110, 110}), art.IconSprite(Icon::Lock));
    // The text stays empty here; the lobby keeps the label so that the name and price can be
    // written in when a locked ticket is pressed.
    lobby->UnlockConfirmText =
        BoldText(w, unlock, "Text", {0, -30}, {760, 150}, "", 46, kWhite, true);
    MakeButton(w, unlock, "UnlockButton", {-185, 160}, {320, 110}, "UNLOCK", ButtonKind::Yes,
               Call(lobbyRef, &MyScratcher::OnClickConfirmUnlock));
    MakeButton(w, unlock, "CancelUnlockButton", {185, 160}, {320, 110}, "CANCEL", ButtonKind::No,
               Call(lobbyRef, &MyScratcher::OnClickCancelUnlock));
    lobby->UnlockConfirmDialogue = unlock->GetHandle();

    Object* popup = Make(w, root, "SpecialTicketPopup", {0, 0}, {1080, 1920}, false);
    popup->blocksPointer = true;
    theme::Panel(*Make(w, popup, "Dim", {0, 0}, {1080, 1920}), PanelKind::Dim);
    Object* content = Make(w, popup, "Content", {0, 0}, {840, 640});
    theme::Panel(*content, PanelKind::Box);
    BoldText(w, content, "Text", {0, -120}, {760, 160}, "", 58, theme::kCoinInk, true);
    MakeButton(w, content, "AcceptButton", {0, 80}, {500, 110}, "OPEN", ButtonKind::Yes,
               Call(lobbyRef, &MyScratcher::OnClickShowSpecialTicket));
    zs::Handle popupHandle = popup->GetHandle();
    MakeButton(w, content, "CancelButton", {0, 230}, {500, 110}, "LATER", ButtonKind::No,
               [lobbyRef, popupRef = zs::ObjectRef(popup)] {
                   // The lobby hears of the refusal first, then the popup is hidden. The two
                   // checks are separate, so the popup still closes if the lobby is gone.
                   if (MyScratcher* l = lobbyRef.Get()) l->OnClickCancelShowSpecialTicket();
                   if (Object* p = popupRef.Get()) p->Hide();
               });
    Object* burst = Make(w, content, "Sunburst", {0, -320}, {300, 300});
    theme::Picture(*burst, art.Sunburst());
    theme::Picture(*Make(w, burst, "TicketIcon", {0, 0}, {150, 150}), art.IconSprite(Icon::Ticket));
    lobby->SpecialTicketPopup = popupHandle;

    // The free special ticket, opened from the popup (it closes itself when played).
    ctx.position = 0;
    // With position 0 the context's Theme() gives the special theme instead of a lobby ticket's.
    // The ticket is made after the popup under the same root, so it is drawn above it.
    SpecialTicket* special = BuildSpecialTicket(w, root, "SpecialTicket", ctx);
    zs::Handle specialHandle = special->GetObject().GetHandle();
    lobby->SpecialTicket = specialHandle;

    Object* rate = DialogueHolder(w, root, "RateUsPanel", {800, 500});
    BoldText(w, rate, "Text", {0, -100}, {700, 160}, "ENJOYING THE GAME?", 48, kWhite, true);
    zs::Handle rateHandle = rate->GetHandle();
    // Rating opens the store page and puts the panel away.
    MakeButton(w, rate, "RateButton", {-180, 150}, {300, 100}, "RATE US", ButtonKind::Yes,
               [lobbyRef, rateRef = zs::ObjectRef(rate)] {
                   if (MyScratcher* l = lobbyRef.Get()) l->OnClickRateUs();
                   if (Object* r = rateRef.Get()) r->Hide();
               });
    MakeButton(w, rate, "CloseButton", {180, 150}, {300, 100}, "LATER", ButtonKind::No,
               [rateRef = zs::ObjectRef(rate)] {
                   if (Object* r = rateRef.Get()) r->Hide();
               });
    // The handle goes to two places: the lobby's field, and the component added to the special
    // ticket below. That component can be added only now, because the panel did not exist when the
    // ticket was built.
    lobby->RateUsPanel = rateHandle;
    // The rating panel comes up when the free special ticket has been played, until
    // the player has rated the game.
    special->GetObject().AddComponent<RateUsAfterPlay>()->panel = rateHandle;

    // The menu is a layer over every scene: drawn (and pressed) last.
    if (MenuCanvas* menu = MenuCanvas::instance) menu->GetObject().SetParent(nullptr);
}

namespace {
// The builders return different ticket classes, and function pointers with different return types
// do not convert to one another. Passing the builder as a template argument makes a separate
// wrapper for each, returning PaidTicket*, whose address is a constant that the constexpr kinds
// can hold.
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
    // over three kinds; tests and the bot play the single-line 1, 2, 4, 6 and 9. Which top
    // prizes are dollars comes with the tables.
    static constexpr const TicketKind* kPositions[12] = {
        &kSingleLine,   &kSingleLine, &kThreeOfAKind, &kSingleLine,   &kDoubleLine,   &kSingleLine,
        &kMatchingPair, &kDoubleLine, &kSingleLine,   &kThreeOfAKind, &kMatchingPair, &kDoubleLine};
    // Out-of-range positions are pulled to the nearest end, so 0 becomes 1 and 15 becomes 12. This
    // must come before the lookups below, which index both tables with position - 1.
    position = std::clamp(position, 1, 12);
    const bool dollars = protocol::top_prize_in_dollars(position);
    const auto& rows = LotteryController::Instance().ticketInfo[size_t(position - 1)].payouts;
    // The amount is the last payout row when the top prize is in dollars: a last row of 500 gives
    // 500. A coin prize gives 1, and so does an empty payout list, which is tested first because
    // back() on an empty vector is undefined.
    return {kPositions[position - 1], dollars, dollars && !rows.empty() ? rows.back().amount : 1};
}

}  // namespace zestory
