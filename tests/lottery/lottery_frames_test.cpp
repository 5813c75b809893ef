// Pictures of the lottery screens as a player sees them, drawn by the headless
// renderer: the picking grid half filled, the countdown, the drum in the middle of
// a cycle and the results of a winning line. Each test checks what matters in the
// pixels; scripts/render-frames saves them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "../common/clean_state.h"
#include "../common/frames.h"
#include "../common/screen_rig.h"
#include "core/game_manager.h"
#include "lottery/controller.h"
#include "lottery/lotto_machine.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery/winning_numbers.h"
#include "platform/object/log.h"
#include "platform/object/physics.h"
#include "platform/object/random.h"
#include "platform/render/render_offscreen.h"
#include "platform/storage/prefs.h"
#include "scenes/lotto_scenes.h"
#include "scenes/scene_registry.h"
#include "scenes/scratch_scene.h"

namespace zestory {
namespace {

using testing::Differs;
using testing::Grid;
using zs::Object;
using zs::Vec2;

using test_common::kFrame;

class LotteryFrames : public ::testing::Test, public test_common::ScreenRig {
  protected:
    void SetUp() override {
        dir_ = test_common::BeginCleanState("zestory-lotto-frames-", 77);
        EnsurePersistentObjects(w_);
        gm_ = GameManager::instance;
        gm_->userName = "player-1";
        gm_->currency1 = 25000;
        gm_->currency2 = 3;
        gm_->jackpotValue = 1000000;
        RegisterGameScenes(w_);
        w_.RegisterScene("Login", [](zs::World&) {});
    }
    void TearDown() override { test_common::EndCleanState(dir_); }
    zs::World& w() const override { return w_; }
    void Save(const std::string& name) {
        canvas_.Draw(w_);
        testing::SaveFrameIfAsked(canvas_, name);
    }
    // The share of `points` that change when `change` runs between two draws: how much
    // of them the object that `change` hides (or the text it clears) had drawn.
    double DrawnShare(const std::vector<Vec2>& points, const std::function<void()>& change) {
        auto before = testing::Sample(canvas_, w_, points);
        change();
        return testing::ChangedShare(canvas_, w_, before, points);
    }
    // Sample points inside an object's rectangle, `inset` from its edges.
    static std::vector<Vec2> Inside(const Object* o, float inset, float step = 6) {
        zs::Rect r = o->WorldRect();
        return Grid(r.Left() + inset, r.Top() + inset, r.Right() - inset, r.Bottom() - inset, step);
    }

    std::filesystem::path dir_;
    mutable zs::World w_;
    GameManager* gm_ = nullptr;
    zs::OffscreenCanvas canvas_;
};

TEST_F(LotteryFrames, PickingGridHalfFilled) {
    w_.LoadSceneNow("LottoMachine");
    w_.Step(kFrame);
    auto* screen = w_.FindComponent<LottoMachine>();
    ASSERT_NE(screen, nullptr);
    Object* grid = w_.Get(screen->NormalNumberPanel);
    for (int n : {7, 19, 33}) Tap(grid->FindChild(std::to_string(n)));
    EXPECT_EQ(gm_->userNumbers1, (std::array<int32_t, 6>{7, 19, 33, 0, 0, 0}));
    canvas_.Draw(w_);
    // A picked number's disc is gold, an unpicked one violet.
    zs::Color picked = canvas_.DesignPixel(grid->FindChild("7")->WorldRect().center + Vec2{0, 30});
    zs::Color free = canvas_.DesignPixel(grid->FindChild("8")->WorldRect().center + Vec2{0, 30});
    EXPECT_GT(picked.r, picked.b + 60);
    EXPECT_GT(free.b, free.g + 40);
    Save("lotto_picking_half");
}

TEST_F(LotteryFrames, Countdown) {
    gm_->userNumbers1 = {5, 12, 23, 34, 45, 7};
    gm_->userNumbers2 = {1, 2, 3, 4, 5, 6};
    zs::Prefs::Global().SetInt("Extra line hint", 1);
    w_.LoadSceneNow("WinningNumbers");
    w_.Step(kFrame);
    auto* screen = w_.FindComponent<WinningNumbers>();
    ASSERT_NE(screen, nullptr);
    screen->SetCountDownTime("5:42:17");
    DrawProof commitment;
    commitment.drawId = 20512;  // a long id, for the small print's width
    commitment.commitment = "3f9a1c0b" + std::string(56, 'd');
    screen->SetDrawProof(commitment);
    w_.Advance(0.5, kFrame);
    EXPECT_EQ(screen->numbertext->text, "05:42:16");
    Save("lotto_countdown");
    // The time is drawn in its label, and the player's line in its row of balls.
    Object* line = w_.Get(screen->SelectedNumbers1);
    ASSERT_TRUE(Shown(line));
    auto rowPoints = Inside(line, 10);
    auto timePoints = Inside(&screen->numbertext->GetObject(), 4, 3);
    EXPECT_GT(DrawnShare(timePoints, [&] { screen->numbertext->text = ""; }), 0.08);
    EXPECT_GT(DrawnShare(rowPoints, [&] { line->Hide(); }), 0.3);
}

TEST_F(LotteryFrames, DrumInTheMiddleOfACycle) {
    gm_->userNumbers1 = {5, 12, 23, 34, 45, 7};
    gm_->winningNumbers = {5, 17, 23, 40, 45, 7};
    w_.LoadSceneNow("LotteryDraw");
    w_.Advance(1 + 9 + 9 + 3, kFrame);  // the third cycle's fast phase
    EXPECT_EQ(Controller::n, 2);
    Save("lotto_drum");
    namespace G = DrawGeometry;
    zs::Physics& ph = w_.GetPhysics();
    // The drum is drawn round its centre: a ring just inside its wall shows its well
    // and glass.
    Vec2 hub = ph.ToDesign({G::kDrumX, G::kDrumY});
    float rim = ph.ToDesign({G::kDrumRadius, 0}).x - ph.ToDesign({0, 0}).x;
    std::vector<Vec2> ring;
    for (int k = 0; k < 36; ++k) {
        float a = float(k) * 3.14159265f / 18;
        ring.push_back({hub.x + std::cos(a) * rim * 0.97f, hub.y + std::sin(a) * rim * 0.97f});
    }
    Object* well = w_.Find("DrumBack");
    Object* glass = w_.Find("DrumGlass");
    ASSERT_TRUE(well && glass);
    EXPECT_GT(DrawnShare(ring,
                         [&] {
                             well->Hide();
                             glass->Hide();
                         }),
              0.8);
    well->Show();
    glass->Show();
    // Every ball, in the drum and out of it, is drawn where its body is: the middle of
    // each body's circle changes when the balls are hidden.
    struct Ball {
        Object* o;
        std::vector<Vec2> middle;
    };
    std::vector<Ball> balls;
    float unit = rim / G::kDrumRadius;
    w_.ForEachInTreeOrder([&](Object& o) {
        auto* rb = o.GetComponent<zs::Rigidbody>();
        bool released = o.Name() == "DrawBall";
        if (!rb || (!released && o.Name().rfind("Ball", 0) != 0)) return;
        Vec2 c = ph.ToDesign(rb->Position());
        float d = (released ? G::kDrawBallRadius : G::kBallRadius) * 0.3f * unit;
        balls.push_back({&o, {c, c + Vec2{d, 0}, c - Vec2{d, 0}, c + Vec2{0, d}, c - Vec2{0, d}}});
    });
    ASSERT_EQ(balls.size(), 52u) << "fifty in the drum and the two released";
    canvas_.Draw(w_);
    std::vector<std::vector<zs::Color>> before;
    for (const Ball& b : balls) {
        before.emplace_back();
        for (Vec2 p : b.middle) before.back().push_back(canvas_.DesignPixel(p));
    }
    for (const Ball& b : balls) b.o->Hide();
    canvas_.Draw(w_);
    for (size_t i = 0; i < balls.size(); ++i) {
        int changed = 0;
        for (size_t j = 0; j < balls[i].middle.size(); ++j)
            changed += Differs(canvas_.DesignPixel(balls[i].middle[j]), before[i][j], 12);
        EXPECT_GE(changed, 4) << balls[i].o->Name() << " is not drawn where its body is";
    }
}

TEST_F(LotteryFrames, ResultsWithAWinningLine) {
    gm_->userNumbers1 = {5, 12, 23, 34, 45, 7};
    gm_->storedNumbers[0] = gm_->userNumbers1;  // the server holds the line
    gm_->winningNumbers = {5, 17, 23, 40, 45, 7};
    w_.LoadSceneNow("LotteryDraw");
    w_.Step(kFrame);
    auto* ui = w_.FindComponent<LottoUIHandler>();
    ASSERT_NE(ui, nullptr);
    w_.Advance(1.2, kFrame);
    Tap(w_.Get(ui->SkipButton));
    DrawProof proof;
    proof.drawId = 20512;
    proof.seed = "a7e2c94d" + std::string(56, 'e');
    ui->SetDrawProof(proof);
    w_.Advance(16, kFrame);
    EXPECT_EQ(ui->rewardText1->text, "1$");  // three matches and the lucky number
    Save("lotto_results_win");
    // The prize is drawn in its panel, and the winning numbers over the blurred machine.
    Object* winning = w_.Get(ui->winningParent);
    ASSERT_TRUE(Shown(winning));
    auto prizePoints = Inside(&ui->rewardText1->GetObject(), 2, 3);
    auto winningPoints = Inside(winning, 10);
    EXPECT_GT(DrawnShare(prizePoints, [&] { ui->rewardText1->text = ""; }), 0.02);
    EXPECT_GT(DrawnShare(winningPoints, [&] { winning->Hide(); }), 0.2);
}

}  // namespace
}  // namespace zestory
