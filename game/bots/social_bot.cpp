#include "bots/social_bot.h"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "bots/bot_kit.h"
#include "bots/bot_server.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "core/scene_names.h"
#include "platform/net/http.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/services/url_opener.h"
#include "platform/storage/prefs.h"
#include "protocol/actions.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/social_tickets.h"
#include "scratch/tutorial_ticket.h"
#include "shell/lobby.h"

namespace zestory {
namespace {

constexpr double kFrame = kBotFrame;
// Wall-clock limit on waiting for the server; generous, it only stops a dead run.
constexpr auto kPatience = std::chrono::seconds(60);

class SocialBot : BotDriver {
  public:
    using BotDriver::BotDriver;

    // True when every ticket finished or was already played.
    bool Run(std::ostream& out) {
        EnsurePersistentObjects(w_);
        if (!opt_.server.empty()) {
            server_.emplace(w_, opt_.server, opt_.player);
            if (std::string why; !server_->SignIn(why)) return Fail(why);
            w_.Step(kFrame);
            if (!PlayTutorialIfUp(out)) return false;
        }
        const int rounds = server_ ? 1 : opt_.plays;
        for (int round = 0; round < rounds; ++round) {
            if (!server_ && !StartOffline(round)) return false;
            for (bool facebook : {true, false})
                if (!PlayOne(facebook, round, out)) return false;
        }
        return true;
    }

  private:
    // Steps frames (pumping the requests in flight) until `done`; false after the
    // frame budget or, with a server, the wall-clock patience.
    bool StepUntil(const std::function<bool()>& done, double dt = kFrame) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < opt_.maxFramesPerStep; ++i) {
            if (done()) return true;
            if (server_) {
                if (std::chrono::steady_clock::now() - start > kPatience) return false;
                zs::Http::WaitForActivity(1);
            }
            w_.Step(dt);
        }
        return done();
    }

    // A fresh account of its own on the main menu, as after a sign-in (no server: its
    // saves fail quietly, the wallet is the game's alone).
    bool StartOffline(int round) {
        GameManager* gm = GameManager::instance;
        if (!gm) return Fail("no player state");
        gm->userName = "offline-bot-" + std::to_string(round + 1);
        gm->specialTicketsList.clear();
        gm->currency1 = 0;
        gm->currency2 = 0;
        gm->tickets = 0;
        gm->isTutorialPlayed = true;  // a player of an earlier day: the menu is free at once
        if (MenuCanvas* menu = MenuCanvas::instance) menu->hasCheckedGameVersion = true;
        zs::Prefs::Global().SetInt(PrefKeys::MainMenu, 1);
        w_.LoadSceneNow(SceneNames::Login);
        w_.Step(kFrame);
        w_.Step(kFrame);
        return w_.FindComponent<UIHandler>() != nullptr || Fail("no main menu");
    }

    // Zig-zag strokes over an overlay, one pointer move per frame.
    void Scratch(zs::Object* overlay, float rowStep) {
        zs::Rect r = overlay->WorldRect();
        float left = r.Left() + 8, right = r.Right() - 8, y = r.Top() + 8;
        zs::Input& in = w_.GetInput();
        in.QueuePointerDown({left, y});
        w_.Step(kFrame);
        bool toRight = true;
        for (;;) {
            in.QueuePointerMove({toRight ? right : left, y});
            w_.Step(kFrame);
            if (y >= r.Bottom() - 8) break;
            y = std::min(y + rowStep, r.Bottom() - 8);
            in.QueuePointerMove({toRight ? right : left, y});
            w_.Step(kFrame);
            toRight = !toRight;
        }
        in.QueuePointerUp({toRight ? left : right, y});
        w_.Step(kFrame);
    }
    void ScratchCard(zs::ScratchCardManager* m) {
        zs::Object* overlay = m ? m->ScratchSurfaceObject() : nullptr;
        if (!overlay || !overlay->ActiveInHierarchy()) return;
        zs::ScratchCard* card = m->Card.Get();
        Scratch(overlay, card ? card->BrushSolidRadius() / card->cellsPerUnit : 40);
    }

    // A new player's first menu holds the tutorial ticket, which stands before the page
    // buttons: the bot plays it as a player does (a line of its own, so the wallet adds
    // up) and closes the calendar it opens.
    bool PlayTutorialIfUp(std::ostream& out) {
        auto* t = w_.FindComponent<TutorialTicket>();
        if (!t || !t->GetObject().ActiveInHierarchy()) return true;
        zs::Ref<TutorialTicket> tutorial(t);
        if (!StepUntil([&] { return tutorial && tutorial->isScratchAllowed; }))
            return Fail("the tutorial ticket did not open");
        for (int stroke = 0; stroke < 4 && tutorial && tutorial->isScratchAllowed; ++stroke)
            ScratchCard(tutorial->CardManager.Get());
        if (!tutorial || tutorial->isScratchAllowed) return Fail("the tutorial did not finish");
        nlohmann::ordered_json line{{"ticket", "tutorial"}};
        zs::Object* box = w_.Get(tutorial->ResultBox);
        zs::Object* text = box ? box->Child(0) : nullptr;
        zs::Label* l = text ? text->GetComponent<zs::Label>() : nullptr;
        line["result"] = l ? l->text : "";
        line["payout"] = TutorialTicket::kPrize;
        if (!StepUntil([&] { return !tutorial || !tutorial->GetObject().ActiveInHierarchy(); }))
            return Fail("the tutorial did not close");
        if (GameManager* gm = GameManager::instance) line["dollars"] = gm->currency2;
        if (zs::Object* close = w_.Find("CloseWindowButton")) BotTap(w_, close);
        return Report(line, out);
    }

    bool PlayOne(bool facebook, int round, std::ostream& out) {
        auto* lobby = w_.FindComponent<UIHandler>();
        if (!lobby) return Fail("no lobby");
        const std::string name = facebook ? "Ticket_FB" : "Ticket_IG";
        nlohmann::ordered_json line{{"ticket", name}};
        if (!server_) line["round"] = round + 1;
        zs::Handle button = facebook ? lobby->FbTicketButton : lobby->IgTicketButton;
        zs::Handle ticketObj = facebook ? lobby->FbTicketObj : lobby->IgTicketObj;
        zs::Object* t = w_.Get(ticketObj);
        zs::Ref<SocialTicketBase> ticket(t ? dynamic_cast<SocialTicketBase*>(t->GetComponentByName(
                                                 facebook ? "FbTicket" : "IgTicket"))
                                           : nullptr);
        if (!ticket) return Fail("no " + name + " on the main menu");
        zs::Object* container = t->Parent();
        zs::Handle containerH = container ? container->GetHandle() : zs::Handle{};

        if (!Shown(button)) {
            // This account has had it: the lobby offers it no more.
            line["result"] = "already played";
            line["payout"] = 0;
            return Report(line, out);
        }
        zs::UrlOpener::Clear();
        BotTap(w_, w_.Get(button));
        // The page takes the screen, and a while later the player comes back: the window
        // loses and regains its focus, as the desktop tells it.
        w_.SetFocused(false);
        for (int i = 0; i < 72; ++i) w_.Step(kFrame);  // the page opener's second passes
        w_.SetFocused(true);
        if (!StepUntil([&] { return ticket && ticket->isScratchAllowed; }))
            return Fail(name + " did not open after the visit");
        nlohmann::ordered_json opened = nlohmann::ordered_json::array();
        for (const std::string& link : zs::UrlOpener::Opened()) opened.push_back(link);
        line["opened"] = opened;

        for (int stroke = 0; stroke < 4 && ticket && ticket->ResultText().empty(); ++stroke) {
            if (facebook) {
                auto* fb = static_cast<FbTicket*>(ticket.Get());
                for (MyScratchSystem* d :
                     {fb->UpperScratchSystemObj.Get(), fb->LowerScratchSystemObj.Get()})
                    if (d) ScratchCard(d->CardManager.Get());
            } else {
                ScratchCard(static_cast<IgTicket*>(ticket.Get())->CardManager.Get());
            }
            StepUntil([&] { return !ticket || !ticket->ResultText().empty(); });
        }
        if (!ticket || ticket->ResultText().empty()) return Fail(name + " did not finish");
        const std::string result = ticket->ResultText();
        const bool won = Shown(ticket->WinnerImageObj);
        line["result"] = result;
        line["prize"] = won ? ticket->amountWon : 0;
        line["payout"] = won ? SocialPrize::Dollars(ticket->amountWon) : 0.0f;
        if (GameManager* gm = GameManager::instance) line["dollars"] = gm->currency2;
        // The ticket closes three seconds after its result, for good.
        if (!StepUntil([&] { return !Shown(containerH); }, server_ ? kFrame : 0.25))
            return Fail(name + " did not close");
        line["button_shown"] = Shown(button);
        return Report(line, out);
    }

    // Adds the server's wallet and list (with a server) and writes the line.
    bool Report(nlohmann::ordered_json& line, std::ostream& out) {
        bool ok = true;
        if (server_) {
            std::ostringstream wallet;
            std::string why;
            ok = server_->CheckWallet(wallet, why);
            GameManager* gm = GameManager::instance;
            if (!ok && why.find("no scratch data stored") != std::string::npos && gm) {
                // A new player whose tickets paid nothing has saved no wallet yet: the
                // server agrees while the game holds nothing either.
                line["server"] = nullptr;
                ok = gm->currency1 == 0 && gm->currency2 == 0 && gm->tickets == 0;
                line["match"] = ok;
            } else if (!wallet.str().empty()) {
                auto j = nlohmann::ordered_json::parse(wallet.str(), nullptr, false);
                if (!j.is_discarded()) {
                    line["server"] = j["server"];
                    line["match"] = j["match"];
                }
            }
            line["special_tickets"] = ServerSpecialTickets();
            if (!ok) zs::Log::Error("Bot: " + why);
        }
        out << JsonLine(line) << "\n" << std::flush;
        return ok;
    }

    std::string ServerSpecialTickets() {
        DatabaseManager* client = DatabaseManager::instance;
        GameManager* gm = GameManager::instance;
        if (!client || !gm) return "";
        auto req = client->Post(protocol::Action::get_special_tickets,
                                {{std::string(protocol::kUserIdField), gm->userName}});
        StepUntil([&] { return req->IsDone(); });
        return req->IsDone() && req->Ok() ? req->Body() : "(no answer)";
    }

    bool Fail(const std::string& why) {
        zs::Log::SetQuiet(false);
        zs::Log::Error("Bot: " + why);
        return false;
    }

    std::optional<BotServerSession> server_;
};

}  // namespace

int RunSocialBot(zs::World& world, const BotOptions& opt, std::ostream& out) {
    if (opt.seed) zs::Random::Seed(*opt.seed);
    BotPrefs prefs(opt.prefsPath);
    RegisterGameScenes(world);
    // Offline every save fails at once; the log would be nothing but that.
    const bool offline = opt.server.empty();
    if (offline) zs::Log::SetQuiet(true);
    int rc = SocialBot(world, opt).Run(out) ? 0 : 1;
    if (offline) zs::Log::SetQuiet(false);
    return rc;
}

}  // namespace zestory
