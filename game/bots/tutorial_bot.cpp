/*
 * Plays the tutorial ticket with queued pointer strokes and reports what the game showed next to
 * what the server stored. PlayTutorialTicket does the playing and fills a TutorialPlay, so another
 * bot can call it just to clear the ticket. RunTutorialBot signs in first, plays only if a ticket
 * is on screen, then asks the server for its tutorial flag and wallet. Input takes effect through
 * world steps, so each queued pointer event is followed by one frame.
 */
#include "bots/tutorial_bot.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "accounts/menu_canvas.h"
#include "bots/bot_kit.h"
#include "bots/bot_server.h"
#include "core/game_manager.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/widgets/scratch_surface.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"

namespace zestory {
namespace {

// An inactive ticket counts as none, so callers use null both for "nothing to play" and for "it
// has closed".
TutorialTicket* ShownTutorial(zs::World& w) {
    auto* t = w.FindComponent<TutorialTicket>();
    return t && t->GetObject().ActiveInHierarchy() ? t : nullptr;
}

// Zig-zag strokes over the silver, one pointer move per frame, rows a brush apart.
void Stroke(zs::World& w, zs::ScratchCardManager& card) {
    zs::Object* overlay = CardOverlay(&card);
    if (!overlay) return;
    zs::Rect r = overlay->WorldRect();
    zs::ScratchCard* c = card.Card.Get();
    // The brush radius is in card cells; dividing by cellsPerUnit turns it into world units. A
    // radius of 20 cells at 0.5 cells per unit gives rows 40 apart.
    float rowStep = c ? c->BrushSolidRadius() / c->cellsPerUnit : 40;
    float left = r.Left() + 8, right = r.Right() - 8, bottom = r.Bottom() - 8;
    float y = r.Top() + 8;
    w.GetInput().QueuePointerDown({left, y});
    w.Step(kBotFrame);
    bool toRight = true;
    while (y < bottom) {
        w.GetInput().QueuePointerMove({toRight ? right : left, y});
        w.Step(kBotFrame);
        // The clamp lands the last step exactly on bottom, which ends the loop: from y 8 with
        // bottom 100 and a step of 40, y runs 8, 48, 88, 100.
        y = std::min(y + rowStep, bottom);
        w.GetInput().QueuePointerMove({toRight ? right : left, y});
        w.Step(kBotFrame);
        toRight = !toRight;
    }
    w.GetInput().QueuePointerUp({toRight ? right : left, y});
    w.Step(kBotFrame);
}

bool CalendarShown(zs::World& w) {
    MenuCanvas* menu = MenuCanvas::instance;
    zs::Object* root = menu ? w.Get(menu->_DailyRewardObj) : nullptr;
    zs::Object* holder = root ? root->Child(0) : nullptr;
    return holder && holder->ActiveInHierarchy();
}

int Fail(const std::string& why) {
    zs::Log::Error("Bot: " + why);
    return 1;
}

}  // namespace

bool PlayTutorialTicket(zs::World& w, TutorialPlay& play, std::string& error) {
    // Stepping the world runs game code that may remove the ticket, so the reference is tested
    // again after frames have run.
    zs::Ref<TutorialTicket> ticket(ShownTutorial(w));
    // The card is readied on the ticket's first frame.
    for (int i = 0; i < 10 && ticket && !ticket->isScratchAllowed; ++i) w.Step(kBotFrame);
    if (!ticket || !ticket->isScratchAllowed || !ticket->CardManager) {
        error = "no tutorial ticket to play";
        return false;
    }
    GameManager* gm = GameManager::instance;
    // The win is measured as the change in the dollar balance, so this must be read before the
    // first stroke.
    const float before = gm ? gm->currency2 : 0;
    // isScratchAllowed turning false is the sign that the ticket has finished; strokes stop there,
    // after four at the latest.
    for (int stroke = 0; stroke < 4 && ticket && ticket->isScratchAllowed; ++stroke)
        Stroke(w, *ticket->CardManager.Get());
    if (!ticket || ticket->isScratchAllowed) {
        error = "the tutorial ticket did not finish after four strokes";
        return false;
    }
    for (int i = 0; i < 9; ++i) {
        zs::Label* l = BoxAmountLabel(w.Get(ticket->Symbols[size_t(i)]));
        play.boxes[size_t(i)] = l ? l->text : "";
        // Only the first match sets the row, so play must arrive with row at -1. Index 4 gives 4 /
        // 3 = row 1.
        if (play.row < 0 && play.boxes[size_t(i)] == "$0.5") play.row = i / 3;
    }
    if (zs::Object* box = w.Get(ticket->ResultBox))
        if (zs::Object* text = box->Child(0))
            if (auto* l = text->GetComponent<zs::Label>()) play.result = l->text;
    play.win = gm ? gm->currency2 - before : 0;
    // It closes two seconds after the result, opening the calendar.
    int frames = int((TutorialTicket::kCloseDelay + 1) / kBotFrame);
    // The budget is the close delay plus one second of slack; the loop ends early once the ticket
    // is hidden.
    for (int i = 0; i < frames && ShownTutorial(w); ++i) w.Step(kBotFrame);
    if (ShownTutorial(w)) {
        error = "the tutorial ticket did not close";
        return false;
    }
    play.calendar = CalendarShown(w);
    return true;
}

int RunTutorialBot(zs::World& world, const BotOptions& opt, std::ostream& out) {
    if (opt.server.empty()) {
        zs::Log::Error("Bot: the tutorial greets a signed-in player: give --server URL");
        return 2;
    }
    if (opt.seed) zs::Random::Seed(*opt.seed);
    BotPrefs prefs(opt.prefsPath);
    RegisterGameScenes(world);
    EnsurePersistentObjects(world);
    BotServerSession server(world, opt.server, opt.player);
    std::string why;
    if (!server.SignIn(why)) return Fail(why);
    world.Step(kBotFrame);

    nlohmann::ordered_json line;
    // Taken from the screen, not from the server, so the flag fetched later is a separate check.
    bool played = ShownTutorial(world) != nullptr;
    if (played) {
        TutorialPlay play;
        if (!PlayTutorialTicket(world, play, why)) return Fail(why);
        line = {{"tutorial", "played"},     {"row", play.row}, {"boxes", play.boxes},
                {"result", play.result},    {"win", play.win}, {"currency", "dollars"},
                {"calendar", play.calendar}};
    } else {
        line = {{"tutorial", "already played"}, {"calendar", CalendarShown(world)}};
    }
    bool flag = false;
    if (!server.ServerTutorialFlag(flag, why)) return Fail(why);
    line["server_tutorial"] = flag;
    std::ostringstream wallet;
    bool match = server.CheckWallet(wallet, why);
    // With exceptions off, empty or broken text parses to a discarded value, which is no object,
    // and nothing is merged.
    if (auto j = nlohmann::ordered_json::parse(wallet.str(), nullptr, false); j.is_object())
        for (auto& [k, v] : j.items()) line[k] = v;
    out << JsonLine(line) << "\n" << std::flush;
    // A mismatch is reported only after the line is written, so the output still shows both
    // wallets' figures when the run fails.
    if (!match) return Fail(why);
    if (!flag) return Fail("the server does not know the tutorial was played");
    return 0;
}

}  // namespace zestory
