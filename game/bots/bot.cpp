#include "bots/bot.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "bots/bot_kit.h"
#include "bots/bot_server.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "core/scene_names.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/storage/prefs.h"
#include "platform/widgets/scratch_surface.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/my_scratcher.h"
#include "scratch/paid_ticket.h"
#include "scratch/single_line_symbols_scratch.h"

namespace zestory {
namespace {

constexpr double kFrame = kBotFrame;

class Bot : BotDriver {
  public:
    using BotDriver::BotDriver;

    // Zig-zag strokes over the overlay, one pointer move per frame.
    void Scratch(zs::Object* overlay, float rowStep) {
        zs::Rect r = overlay->WorldRect();
        float left = r.Left() + 8, right = r.Right() - 8;
        float y = r.Top() + 8;
        w_.GetInput().QueuePointerDown({left, y});
        w_.Step(kFrame);
        bool toRight = true;
        while (y < r.Bottom() - 8) {
            w_.GetInput().QueuePointerMove({toRight ? right : left, y});
            w_.Step(kFrame);
            y = std::min(y + rowStep, r.Bottom() - 8);
            w_.GetInput().QueuePointerMove({toRight ? right : left, y});
            w_.Step(kFrame);
            toRight = !toRight;
            if (y >= r.Bottom() - 8) break;
        }
        w_.GetInput().QueuePointerMove({toRight ? right : left, y});
        w_.Step(kFrame);
        w_.GetInput().QueuePointerUp({toRight ? right : left, y});
        w_.Step(kFrame);
    }

    int Run(std::ostream& out) {
        EnsurePersistentObjects(w_);
        std::optional<BotServerSession> server;
        if (!opt_.server.empty()) {
            server.emplace(w_, opt_.server, opt_.player);
            if (std::string why; !server->SignIn(why)) return Fail(why);
        }
        GameManager* gm = GameManager::instance;
        // The bot grants itself what the plays need through the player state the lobby
        // copies when it is created: the tickets, and the coins to buy a premium ticket.
        gm->tickets = opt_.plays;
        gm->currency1 = 0;
        for (const auto& p : MyScratcher::kPremiumTickets)
            if (p.index == opt_.ticket && !gm->HasSpecialTicket(p.name)) gm->currency1 = p.price;
        w_.LoadSceneNow(SceneNames::Scratch);
        w_.Step(kFrame);

        MyScratcher* lobby = w_.FindComponent<MyScratcher>();
        if (!lobby) return Fail("no scratch lobby");
        zs::Object* button = w_.Get(lobby->SelectionTickets[size_t(opt_.ticket - 1)]);
        zs::Object* screens = w_.Get(lobby->ScratchTicketsParentObj);
        zs::Object* screen = screens ? screens->Child(size_t(opt_.ticket - 1)) : nullptr;
        if (!button || !screen) return Fail("no ticket " + std::to_string(opt_.ticket));
        // Every paid ticket is played through its own screen, whatever its kind.
        zs::Ref<PaidTicket> ticket(screen->GetComponent<PaidTicket>());
        if (!ticket) return Fail("ticket " + std::to_string(opt_.ticket) + " has no ticket screen");

        Tap(button);
        // A locked premium ticket asks before it is bought: yes.
        if (zs::Object* ask = w_.Get(lobby->UnlockConfirmDialogue); ask && ask->ActiveInHierarchy())
            if (zs::Object* yes = ask->FindChild("UnlockButton")) Tap(yes);
        // The first opening shows the prize table over the ticket: close it.
        if (zs::Object* tables = w_.Get(lobby->PrizeTableParentObj))
            if (zs::Object* table = tables->Child(size_t(opt_.ticket - 1));
                table && table->ActiveInHierarchy())
                if (zs::Object* close = table->FindChild("CloseButton")) Tap(close);

        for (int play = 0; play < opt_.plays; ++play) {
            if (!StepUntil([&] { return ticket && ticket->isScratchAllowed; }))
                return Fail("play " + std::to_string(play + 1) + " did not open");
            for (int stroke = 0; stroke < 4 && !Shown(ticket->ResultBox); ++stroke) {
                DismissPopup(lobby);
                // Each scratch area of the ticket (one, or two on a double-line ticket),
                // until the result shows.
                for (const zs::Ref<zs::ScratchCardManager>& area : Areas(*screen)) {
                    if (Shown(ticket->ResultBox)) break;
                    zs::ScratchCardManager* m = area.Get();
                    zs::Object* overlay = m ? m->ScratchSurfaceObject() : nullptr;
                    if (!overlay || !overlay->ActiveInHierarchy()) continue;
                    zs::ScratchCard* card = m->Card.Get();
                    Scratch(overlay, card ? card->BrushSolidRadius() / card->cellsPerUnit : 40);
                }
                StepUntil([&] { return Shown(ticket->ResultBox); });
            }
            if (!Shown(ticket->ResultBox))
                return Fail("play " + std::to_string(play + 1) + " did not finish");
            out << JsonLine(Describe(*ticket.Get())) << "\n" << std::flush;
            if (server)
                if (std::string why; !server->CheckWallet(out, why)) return Fail(why);
            // The ticket resets itself three seconds after the result.
            if (!StepUntil([&] { return !Shown(ticket->ResultBox); }))
                return Fail("play " + std::to_string(play + 1) + " did not reset");
            DismissPopup(lobby);
        }
        return 0;
    }

  private:
    // The scratch areas of a ticket screen that are up now, in tree order.
    std::vector<zs::Ref<zs::ScratchCardManager>> Areas(zs::Object& screen) const {
        std::vector<zs::Ref<zs::ScratchCardManager>> out;
        std::vector<zs::Object*> todo{&screen};
        while (!todo.empty()) {
            zs::Object* o = todo.back();
            todo.pop_back();
            if (!o->ActiveInHierarchy()) continue;
            if (auto* m = o->GetComponent<zs::ScratchCardManager>()) out.emplace_back(m);
            for (size_t i = o->ChildCount(); i-- > 0;) todo.push_back(o->Child(i));
        }
        return out;
    }

    // The special-ticket popup (raised when the server knows the offer is due): decline.
    void DismissPopup(MyScratcher* lobby) {
        // Does nothing when the popup is absent or hidden, so it can be called before every stroke
        // and after every reset. The cancel button is looked up under the popup's second child.
        zs::Object* popup = w_.Get(lobby->SpecialTicketPopup);
        if (!popup || !popup->ActiveInHierarchy()) return;
        zs::Object* content = popup->Child(1);
        if (zs::Object* cancel = content ? content->FindChild("CancelButton") : nullptr)
            Tap(cancel);
    }

    // One play: the payout row drawn, the result and the balances after it; a single-line
    // ticket adds its nine boxes (symbol index and amount).
    nlohmann::ordered_json Describe(const PaidTicket& ticket) const {
        const auto* t = dynamic_cast<const SingleLineSymbolsScratch*>(&ticket);
        nlohmann::ordered_json boxes = nlohmann::ordered_json::array();
        for (int j = 0; t && j < 9; ++j) {
            int symbol = -1;
            if (const zs::Image* img = t->SymbolImage(j))
                for (size_t k = 0; k < t->Symbols.size(); ++k)
                    if (img->sprite.texture && img->sprite.texture == t->Symbols[k].texture)
                        symbol = int(k);
            const zs::Label* l = t->AmountLabel(j);
            int amount = l ? PaidTicket::ParseAmountText(l->text) : 0;
            boxes.push_back({symbol, amount});
        }
        std::string result;
        if (zs::Object* box = w_.Get(ticket.ResultBox))
            if (zs::Object* text = box->Child(0))
                if (auto* l = text->GetComponent<zs::Label>()) result = l->text;
        const LotteryController& lc = LotteryController::Instance();
        nlohmann::ordered_json line = {{"ticket", opt_.ticket},
                                       {"kind", std::string(ticket.ClassName())},
                                       {"row", ticket.drawnRow}};
        if (t) line["boxes"] = boxes;
        line["result"] = result;
        line["coins"] = lc.Coins;
        line["dollars"] = lc.Dollars;
        line["tickets"] = lc.tickets;
        return line;
    }

    // Returns the exit code, so that callers can log and leave in one statement.
    int Fail(const std::string& why) {
        zs::Log::Error("Bot: " + why);
        return 1;
    }
};

}  // namespace

int RunScratchBot(zs::World& world, const BotOptions& opt, std::ostream& out) {
    // Seeding comes before any scene is loaded, so random draws made during loading follow the
    // seed too.
    if (opt.seed) zs::Random::Seed(*opt.seed);
    // A run of its own: first openings, offer and advert counters start afresh and
    // nothing of the player's own preferences changes.
    BotPrefs prefs(opt.prefsPath);
    // Has to precede Run, which loads the scratch scene by name. `prefs` outlives the bot because
    // it is a local of this function.
    RegisterGameScenes(world);
    return Bot(world, opt).Run(out);
}

}  // namespace zestory
