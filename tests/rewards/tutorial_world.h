#pragma once
// The tutorial ticket in a small world: the persistent objects with the menu canvas,
// its daily-reward root holding the calendar, the ticket as the scene builds it, and
// the backend client talking to a scripted loopback server. Virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"
#include "rewards_world.h"
#include "scenes/rewards_scene.h"
#include "scenes/rewards_tutorial.h"
#include "scenes/scratch_scene.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"

namespace rewards_test {

using zestory::TutorialTicket;

class TutorialWorld : public RewardsWorld {
  public:
    explicit TutorialWorld(bool played) : RewardsWorld("zestory-tutorial-", 3) {
        zs::World& w = *world;
        zestory::EnsurePersistentObjects(w);
        gm = zestory::GameManager::instance;
        gm->userName = "player-1";
        gm->currency2 = 1.0f;
        gm->isTutorialPlayed = played;
        w.BeginBatch();
        zs::Object* canvas = &zestory::MenuCanvas::instance->GetObject();
        daily = w.Create("DailyReward", canvas, false);
        daily->SetTag("DailyReward");
        zestory::MenuCanvas::instance->_DailyRewardObj = daily->GetHandle();
        holder = w.Create("CalendarHolder", daily);
        zestory::BuildDailyRewardCalendar(w, holder);
        zs::Object* root = w.Create("TutorialRoot");
        root->position = {540, 960};
        root->size = {1080, 1920};
        ticket = zestory::BuildTutorialTicket(w, root);
        w.EndBatch();
        Step(1);
    }
    // Zig-zag strokes over the top `fraction` of the card, then the finger lifts.
    void Scratch(float fraction) {
        zs::Rect r = zestory::CardOverlay(ticket->CardManager.Get())->WorldRect();
        zs::Input& in = world->GetInput();
        float left = r.Left() + 4, right = r.Right() - 4;
        in.QueuePointerDown({left, r.Top() + 4});
        Step(1);
        bool toRight = true;
        for (float y = r.Top() + 16; y < r.Top() + r.size.y * fraction; y += 30) {
            in.QueuePointerMove({toRight ? left : right, y});
            in.QueuePointerMove({toRight ? right : left, y});
            toRight = !toRight;
            Step(1);
        }
        in.QueuePointerUp({left, r.Top() + r.size.y * fraction});
        Step(1);
    }
    size_t Count(const std::string& action) const {
        size_t k = 0;
        for (const auto& a : server.Actions()) k += a == action;
        return k;
    }

    zestory::GameManager* gm = nullptr;
    zs::Object* daily = nullptr;
    zs::Object* holder = nullptr;
    TutorialTicket* ticket = nullptr;
};

}  // namespace rewards_test
