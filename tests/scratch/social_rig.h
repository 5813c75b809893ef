#pragma once
// The social tickets as the player meets them: the "Login" scene on the main menu of
// a signed-in player (offline, or signed in at a server through the sign-in screen),
// the page buttons pressed through the real input path, the visit ended by the
// window's focus events, and strokes over the silver. Virtual time, a clean state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../common/clean_state.h"
#include "../common/screen_rig.h"
#include "../common/stub_server.h"
#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "catalogue/lottery_controller.h"
#include "core/game_manager.h"
#include "core/pref_keys.h"
#include "platform/object/world.h"
#include "platform/services/url_opener.h"
#include "platform/storage/prefs.h"
#include "platform/widgets/scratch_surface.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"
#include "scratch/social_tickets.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"
#include "shell/lobby.h"

namespace social_test {

using test_common::kFrame;

class SocialRig : public ::testing::Test, public test_common::ScreenRig {
  protected:
    void SetUp() override {
        dir_ = test_common::BeginCleanState("zestory-social-", 21);
        zs::UrlOpener::Clear();
        zs::UrlOpener::SetRecordOnly(true);
    }
    void TearDown() override {
        world_.reset();
        zs::UrlOpener::SetRecordOnly(false);
        test_common::EndCleanState(dir_);
    }

    // A new process: a world with the persistent objects and every scene registered.
    void NewProcess() {
        world_.reset();
        zestory::LotteryController::instance.reset();
        world_ = std::make_unique<zs::World>();
        zestory::EnsurePersistentObjects(w());
        zestory::RegisterGameScenes(w());
        gm = zestory::GameManager::instance;
    }
    // A new process on the main menu of a signed-in player (who played the tutorial
    // ticket on an earlier day) without a server.
    void StartOffline(float dollars = 1.0f) {
        NewProcess();
        gm->userName = "player-1";
        gm->currency2 = dollars;
        gm->isTutorialPlayed = true;
        zestory::MenuCanvas::instance->hasCheckedGameVersion = true;
        zs::Prefs::Global().SetInt(zestory::PrefKeys::MainMenu, 1);
        w().LoadSceneNow("Login");
        Step(2);
    }

    zs::World& w() const override { return *world_; }
    bool Pump(const std::function<bool()>& done) { return stub::PumpUntil(w(), done, 20); }

    zestory::UIHandler* Lobby() { return w().FindComponent<zestory::UIHandler>(); }
    zestory::FbTicket* Fb() {
        return w().Get(Lobby()->FbTicketObj)->GetComponent<zestory::FbTicket>();
    }
    zestory::IgTicket* Ig() {
        return w().Get(Lobby()->IgTicketObj)->GetComponent<zestory::IgTicket>();
    }
    // Presses a page button, the page takes the screen, the player comes back.
    void Visit(zs::Handle button) {
        Tap(button);
        w().SetFocused(false);
        w().Advance(1.2);
        w().SetFocused(true);
        Step(2);
    }

    // Zig-zag strokes over the top `fraction` of a card's silver; the finger lifts.
    void Scratch(zs::ScratchCardManager* m, float fraction = 1.0f) {
        zs::Object* overlay = zestory::CardOverlay(m);
        ASSERT_NE(overlay, nullptr);
        zs::Rect r = overlay->WorldRect();
        zs::Input& in = w().GetInput();
        float left = r.Left() + 4, right = r.Right() - 4;
        float bottom = std::min(r.Bottom() - 4, r.Top() + r.size.y * fraction);
        in.QueuePointerDown({left, r.Top() + 4});
        Step();
        bool toRight = true;
        float y = r.Top() + 10;
        for (; y < bottom; y += 30) {
            in.QueuePointerMove({toRight ? right : left, y});
            Step();
            in.QueuePointerMove({toRight ? right : left, std::min(y + 30, bottom)});
            Step();
            toRight = !toRight;
        }
        in.QueuePointerUp({toRight ? left : right, bottom});
        Step();
    }
    // A new player's first menu: the tutorial ticket is up; scratch it, wait for it to
    // close and close the calendar it opens, as a player does before using the menu.
    void PlayTutorial() {
        auto up = [&] {
            auto* t = w().FindComponent<zestory::TutorialTicket>();
            return t && t->GetObject().ActiveInHierarchy() ? t : nullptr;
        };
        ASSERT_TRUE(Pump([&] { return up() && up()->isScratchAllowed; }));
        Scratch(up()->CardManager.Get());
        ASSERT_FALSE(up()->isScratchAllowed) << "the tutorial did not finish";
        w().Advance(zestory::TutorialTicket::kCloseDelay + 0.1);
        ASSERT_EQ(up(), nullptr);
        zs::Object* close = w().Find("CloseWindowButton");
        ASSERT_NE(close, nullptr);
        Tap(close->GetHandle());
        ASSERT_EQ(w().Find("CalendarHolder"), nullptr);  // found only while shown
    }
    void ScratchFb(float fraction = 1.0f) {
        Scratch(Fb()->UpperScratchSystemObj->CardManager.Get(), fraction);
        Scratch(Fb()->LowerScratchSystemObj->CardManager.Get(), fraction);
    }

    std::unique_ptr<zs::World> world_;
    zestory::GameManager* gm = nullptr;
    std::filesystem::path dir_;
};

}  // namespace social_test
