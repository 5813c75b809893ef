// The tutorial ticket: its fixed layout, the finish at a rounded 60 %, the half
// dollar credited and the server told, and the calendar opened when it closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../common/clean_state.h"
#include "../http/stub_server.h"
#include "accounts/menu_canvas.h"
#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "core/lottery_controller.h"
#include "platform/settings.h"
#include "platform/world.h"
#include "scenes/rewards_scene.h"
#include "scenes/rewards_tutorial.h"
#include "scenes/scratch_scene.h"
#include "scratch/ticket_parts.h"
#include "scratch/tutorial_ticket.h"

namespace {

using zestory::TutorialTicket;

class TutorialWorld {
  public:
    explicit TutorialWorld(bool played)
        : server([](const stub::Request&) { return stub::Reply("OK"); }) {
        dir = test_common::BeginCleanState("zestory-tutorial-", 3);
        unsetenv("ZESTORY_API_KEY");
        zs::Settings::Global().Set("serverUrl", server.Url());
        zs::Settings::Global().Set("api_key", "test-key-0123456789");
        world = std::make_unique<zs::World>();
        zs::World& w = *world;
        zestory::EnsurePersistentObjects(w);
        gm = zestory::GameManager::instance;
        gm->userName = "player-1";
        gm->currency2 = 1.0f;
        gm->isTutorialPlayed = played;
        w.BeginBatch();
        zs::Object* canvas = &zestory::MenuCanvas::instance->object();
        daily = w.Create("DailyReward", canvas, false);
        daily->SetTag("DailyReward");
        zestory::MenuCanvas::instance->_DailyRewardObj = daily->handle();
        holder = w.Create("CalendarHolder", daily);
        zestory::BuildDailyRewardCalendar(w, holder);
        zs::Object* root = w.Create("TutorialRoot");
        root->position = {540, 960};
        root->size = {1080, 1920};
        ticket = zestory::BuildTutorialTicket(w, root);
        w.EndBatch();
        Frames(1);
    }
    ~TutorialWorld() {
        world.reset();
        test_common::EndCleanState(dir);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->Step(1.0 / 60);
    }
    // Zig-zag strokes over the top `fraction` of the card, then the finger lifts.
    void Scratch(float fraction) {
        zs::Rect r = zestory::CardOverlay(ticket->CardManager.Get())->WorldRect();
        zs::Input& in = world->input();
        float left = r.Left() + 4, right = r.Right() - 4;
        in.QueuePointerDown({left, r.Top() + 4});
        Frames(1);
        bool toRight = true;
        for (float y = r.Top() + 16; y < r.Top() + r.size.y * fraction; y += 30) {
            in.QueuePointerMove({toRight ? left : right, y});
            in.QueuePointerMove({toRight ? right : left, y});
            toRight = !toRight;
            Frames(1);
        }
        in.QueuePointerUp({left, r.Top() + r.size.y * fraction});
        Frames(1);
    }
    size_t Count(const std::string& action) const {
        size_t k = 0;
        for (const auto& a : server.Actions()) k += a == action;
        return k;
    }

    stub::Server server;
    std::filesystem::path dir;
    std::unique_ptr<zs::World> world;
    zestory::GameManager* gm = nullptr;
    zs::Object* daily = nullptr;
    zs::Object* holder = nullptr;
    TutorialTicket* ticket = nullptr;
};

TEST(TutorialTicket, BoxesShowTheWinningRowAndRisingAmounts) {
    const char* row1[] = {"300", "400", "500", "$0.5", "$0.5", "$0.5", "900", "1000", "1100"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(TutorialTicket::BoxText(1, i), row1[i]) << i;
    EXPECT_EQ(TutorialTicket::BoxText(0, 3), "500");
    EXPECT_EQ(TutorialTicket::BoxText(2, 5), "600");
    EXPECT_EQ(TutorialTicket::BoxText(2, 6), "$0.5");
}

TEST(TutorialTicket, ScratchedPlayPaysHalfADollarTellsTheServerAndOpensTheCalendar) {
    TutorialWorld t(false);
    zs::World& w = *t.world;
    ASSERT_TRUE(t.ticket->object().ActiveInHierarchy());
    EXPECT_FALSE(zestory::MenuTopLevelPanel()->activeSelf());
    EXPECT_TRUE(w.Get(t.ticket->HandImageObj)->activeSelf());

    t.Scratch(0.3f);  // too little: nothing happens, but the hand is gone
    EXPECT_FALSE(w.Get(t.ticket->HandImageObj)->activeSelf());
    EXPECT_FALSE(w.Get(t.ticket->TutorialPathObj)->activeSelf());
    EXPECT_TRUE(t.ticket->isScratchAllowed);

    t.Scratch(1.0f);
    EXPECT_FALSE(t.ticket->isScratchAllowed);
    EXPECT_FLOAT_EQ(t.gm->currency2, 1.5f);
    zs::Object* result = w.Get(t.ticket->ResultBox);
    EXPECT_EQ(result->Child(0)->GetComponent<zs::Label>()->text, "0.5 Dollar");
    int markers = 0;
    for (zs::Handle h : t.ticket->Symbols)
        markers += zestory::BoxMatchMarker(w.Get(h))->activeSelf();
    EXPECT_EQ(markers, 3);
    ASSERT_TRUE(stub::PumpUntil(w, [&] {
        return t.Count("update_tutorial_trigger") == 1 && t.Count("update_user_data_scratch") == 1;
    }));
    EXPECT_EQ(t.Count("update_scratch_count"), 0u);

    w.Advance(2.1);
    EXPECT_TRUE(t.gm->isTutorialPlayed);
    EXPECT_FALSE(t.ticket->object().parent()->activeSelf());
    EXPECT_TRUE(zestory::MenuTopLevelPanel()->activeSelf());
    EXPECT_TRUE(t.daily->activeSelf());
    EXPECT_TRUE(t.holder->activeSelf());
}

TEST(TutorialTicket, APlayedTutorialHidesItselfAtCreation) {
    TutorialWorld t(true);
    EXPECT_FALSE(t.ticket->object().ActiveInHierarchy());
    EXPECT_FALSE(t.ticket->object().parent()->activeSelf());
}

}  // namespace
