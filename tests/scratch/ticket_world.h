#pragma once
// A small scratch scene for the ticket tests: the persistent objects, a lobby with
// its popup and free-ticket timer, a ticket container holding a double-line ticket
// (catalogue position 1), a three-of-a-kind ticket (2) and a matching-pair ticket
// (3), and the special ticket; every ticket screen is made by the scene builders.
// The backend client talks to a scripted loopback server that records every form.
// Frames run on virtual time; the device clock is pinned; strokes go through
// zs::Input like a finger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../common/screen_rig.h"
#include "../common/stub_server.h"
#include "accounts/menu_canvas.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "platform/object/log.h"
#include "platform/object/random.h"
#include "platform/object/time.h"
#include "platform/object/world.h"
#include "platform/services/notifications.h"
#include "platform/storage/prefs.h"
#include "platform/storage/settings.h"
#include "platform/widgets/widgets.h"
#include "rewards/ads_script.h"
#include "rewards/ticket_daily.h"
#include "scenes/scratch_scene.h"
#include "scenes/tickets_extra.h"
#include "scratch/double_line_scratch.h"
#include "scratch/my_scratcher.h"
#include "scratch/special_ticket.h"
#include "scratch/ticket02.h"
#include "scratch/ticket03.h"
#include "text/date_text.h"

namespace tickets_test {

using namespace std::chrono_literals;
using zestory::Payout;

// 2026-06-10 12:00:00 on the device clock.
inline zs::DeviceClock::TimePoint PinnedNow() {
    using namespace std::chrono;
    return sys_days{year{2026} / 6 / 10} + 12h;
}

// Catalogue positions of the fixture's ticket screens (1-based, as the lobby's buttons).
inline constexpr int kDoubleLine = 1, kThreeOfAKind = 2, kMatchingPair = 3;

// A table whose first row is always drawn (odds 1) and whose other rows never are
// (odds above the draw range), so the play wins `amount` for sure; the never-drawn
// rows still serve as decoys.
inline std::vector<Payout> SureWin(int32_t amount, std::vector<int32_t> decoys) {
    std::vector<Payout> t{{1, amount}};
    for (int32_t d : decoys) t.push_back({4200000, d});
    return t;
}
// A table that never pays.
inline std::vector<Payout> SureLoss(std::vector<int32_t> amounts) {
    std::vector<Payout> t;
    for (int32_t a : amounts) t.push_back({4200000, a});
    return t;
}
inline const std::vector<int32_t> kDecoys{40, 160, 320, 640, 800, 1600, 3200};

struct Options {
    int32_t tickets = 5;
    int32_t coins = 1000;
    float dollars = 0;
    std::string lastOpenReply;  // what the server says of the last special ticket
    uint64_t seed = 1;
};

class TicketWorld : public test_common::ScreenRig {
  public:
    explicit TicketWorld(Options o = {})
        : server([this](const stub::Request& r) { return Answer(r); }), lastOpen(o.lastOpenReply) {
        zs::Log::SetQuiet(true);
        unsetenv("ZESTORY_API_KEY");
        zs::Settings::Global() = zs::Settings();
        zs::Settings::Global().Set("serverUrl", server.Url());
        zs::Settings::Global().Set("api_key", "test-key-0123456789");
        prefsPath = testing::TempDir() + "tickets_prefs_" + std::to_string(getpid()) + ".json";
        std::remove(prefsPath.c_str());
        zs::Prefs::SetGlobalPath(prefsPath);
        zs::Prefs::Global().DeleteAll();
        zs::DeviceClock::Set(PinnedNow());
        zs::Random::Seed(o.seed);
        zs::LocalNotifications::Global().Reset();
        zestory::LotteryController::instance.reset();

        world = std::make_unique<zs::World>();
        zs::World& w = *world;
        w.BeginBatch();
        zestory::EnsurePersistentObjects(w);
        gm = w.Find("GameManager")->GetComponent<zestory::GameManager>();
        gm->userName = "player-1";
        gm->tickets = o.tickets;
        gm->currency1 = o.coins;
        gm->currency2 = o.dollars;
        BuildLobby(w);
        w.EndBatch();
        // The lobby's and the timer's first reads, answered before any test step.
        EXPECT_TRUE(stub::PumpUntil(w, [&] {
            return lobby->SpecialTicketLastOpenTime != "NULL" && daily->_isCountDownStarted;
        }));
    }

    ~TicketWorld() {
        world.reset();
        zestory::LotteryController::instance.reset();
        zs::LocalNotifications::Global().Reset();
        zs::DeviceClock::UseSystem();
        std::remove(prefsPath.c_str());
    }

    // ------------------------------------------------------------ frames and strokes
    zs::World& w() const override { return *world; }

    static zs::Rect CardRect(zs::ScratchCardManager* m) {
        return m->ScratchSurfaceObject()->WorldRect();
    }
    // One finger stroke in zig-zag rows over the left `fraction` of the card; lifted
    // at the end unless `lift` is false.
    void Stroke(zs::ScratchCardManager* m, float fraction = 1.0f, bool lift = true) {
        zs::Rect r = CardRect(m);
        float left = r.Left() + 4, right = r.Left() + r.size.x * fraction - 4;
        zs::Input& in = world->GetInput();
        std::vector<float> rows;
        for (float y = r.Top() + 16; y < r.Bottom() - 16; y += 36) rows.push_back(y);
        rows.push_back(r.Bottom() - 4);
        in.QueuePointerDown({left, r.Top() + 4});
        Step(1);
        bool toRight = true;
        for (float y : rows) {
            in.QueuePointerMove({toRight ? left : right, y});
            in.QueuePointerMove({toRight ? right : left, y});
            toRight = !toRight;
            Step(1);
        }
        if (lift) Lift({toRight ? left : right, rows.back()});
    }
    void Press(zs::Vec2 p) {
        world->GetInput().QueuePointerDown(p);
        Step(1);
    }
    void Lift(zs::Vec2 p) {
        world->GetInput().QueuePointerUp(p);
        Step(1);
    }
    using ScreenRig::Tap;
    // A tap in the middle of the card: a press and a release without moving.
    void Tap(zs::ScratchCardManager* m) {
        zs::Vec2 c = CardRect(m).center;
        Press(c);
        Lift(c);
    }

    // ------------------------------------------------------------ the scene
    // Opens the ticket at catalogue position `index` as its lobby button does.
    // A premium ticket still locked is bought through the question it asks.
    void Open(int index) {
        lobby->OnSelectAnyTicket(index);
        if (Shown(lobby->UnlockConfirmDialogue)) lobby->OnClickConfirmUnlock();
        Step(1);
    }
    zs::Object* Screen(int index) const {
        return world->Get(lobby->ScratchTicketsParentObj)->Child(size_t(index - 1));
    }
    template <class T>
    T* Ticket(int index) const {
        return Screen(index)->GetComponent<T>();
    }
    void SetTable(int index, std::vector<Payout> t) {
        zestory::LotteryController::Instance().ticketInfo[size_t(index - 1)].payouts = std::move(t);
    }
    std::string ChildText(zs::Handle h) const {
        zs::Object* o = Obj(h);
        zs::Object* c = o ? o->Child(0) : nullptr;
        zs::Label* l = c ? c->GetComponent<zs::Label>() : nullptr;
        return l ? l->text : "<none>";
    }
    std::string PopupText() const {
        zs::Object* p = Obj(lobby->SpecialTicketPopup);
        return p->Child(1)->Child(0)->GetComponent<zs::Label>()->text;
    }
    zs::Object* MenuTopLevelPanel() const { return zestory::MenuCanvas::instance->TopLevelPanel(); }

    // Waits (in real time, with frames) until the server has seen `action` `n` times.
    // The game's clock stands still meanwhile: how long the loopback server takes on a
    // busy machine must not move the tickets' timers.
    bool ServerSaw(const std::string& action, size_t n = 1) {
        float scale = world->GetTime().timeScale;
        world->GetTime().timeScale = 0;
        bool seen = stub::PumpUntil(*world, [&] { return Count(action) >= n; });
        world->GetTime().timeScale = scale;
        return seen;
    }
    size_t Count(const std::string& action) const {
        size_t k = 0;
        for (const auto& a : server.Actions()) k += a == action;
        return k;
    }
    std::vector<stub::Request> RequestsOf(const std::string& action) const {
        std::vector<stub::Request> out;
        for (auto& r : server.Requests())
            if (r.Action() == action) out.push_back(r);
        return out;
    }

    stub::Server server;
    std::string lastOpen;
    std::string prefsPath;
    zs::LogCapture log;
    std::unique_ptr<zs::World> world;
    zestory::GameManager* gm = nullptr;
    zestory::MyScratcher* lobby = nullptr;
    zestory::TicketDaily* daily = nullptr;
    zestory::SpecialTicket* special = nullptr;
    zestory::TicketSceneContext ctx;

  private:
    stub::Response Answer(const stub::Request& r) {
        if (r.Action() == "get_two_day_tciket_time") return stub::Reply(lastOpen);
        if (r.Action() == "get_tickets_time") return stub::Reply("5:0:0");
        return stub::Reply("OK");
    }

    void BuildLobby(zs::World& w) {
        zs::Object* root = w.Create("MyScratcher");
        root->position = {540, 960};
        root->size = {1080, 1920};
        lobby = root->AddComponent<zestory::MyScratcher>();

        zs::Object* timer = w.Create("TicketDaily", root);
        daily = timer->AddComponent<zestory::TicketDaily>();
        daily->FreeTicketsButton = w.Create("FreeTicketsButton", timer, false)->GetHandle();
        zs::Object* panel = w.Create("TimerPanel", timer);
        daily->TicketsTimeLeftStatus =
            w.Create("TicketsTimeLeftStatus", w.Create("TimerBox", panel))
                ->AddComponent<zs::Label>();

        ctx.lobby = lobby;
        ctx.daily = daily;
        ctx.closeSound = w.Create("CloseSound", root)->AddComponent<zs::SoundSource>();
        ctx.brush = zs::MakeRoundBrush(48);
        ctx.symbols = zestory::PlaceholderSymbols();

        zs::Object* ticketPanel = w.Create("ScratchTicketPanel", root, false);
        ticketPanel->size = {1080, 1920};
        ticketPanel->blocksPointer = true;
        zs::Object* container = w.Create("ScratchTicketsParentObj", ticketPanel);
        container->size = {1080, 1920};
        zestory::BuildDoubleLineTicket(w, container, "ScratchTicket_1", ctx);
        zestory::BuildTicket02(w, container, "ScratchTicket_2", ctx);
        zestory::BuildTicket03(w, container, "ScratchTicket_3", ctx);
        lobby->ScratchTicketPanel = ticketPanel->GetHandle();
        lobby->ScratchTicketsParentObj = container->GetHandle();

        zs::Object* popup = w.Create("SpecialTicketPopup", root, false);
        w.Create("Dim", popup);
        zs::Object* content = w.Create("Content", popup);
        w.Create("Text", content)->AddComponent<zs::Label>();
        lobby->SpecialTicketPopup = popup->GetHandle();
        lobby->LessTicketPanel = w.Create("LessTicketPanel", root, false)->GetHandle();

        special = zestory::BuildSpecialTicket(w, root, "SpecialTicket", ctx);
        lobby->SpecialTicket = special->GetObject().GetHandle();
    }
};

}  // namespace tickets_test
