// The draw machine in virtual time: over seeds and frame rates all six balls come out
// in order within six cycles, each in its cycle's slow phase, every one reaches the
// tray, the lucky ball is red and the drum's balls turn red after the fifth; no
// decorative ball leaves the drum; the skip button stops the releases at once.
#include <cmath>

#include "lottery/controller.h"
#include "lottery/lotto_ui_handler.h"
#include "lottery_rig.h"
#include "platform/object/physics.h"
#include "scenes/lotto_scenes.h"

namespace {

using namespace zestory;
namespace G = DrawGeometry;

class Machine : public lottery_test::LotteryRig {
  protected:
    void Open(std::array<int32_t, 6> winning) {
        gm->userNumbers1 = {5, 12, 23, 34, 45, 7};
        gm->winningNumbers = winning;
        w().LoadSceneNow(SceneNames::LotteryDraw);
        controller = w().FindComponent<Controller>();
        ASSERT_NE(controller, nullptr);
    }
    std::vector<zs::Object*> DrawBalls() {
        std::vector<zs::Object*> out;
        for (zs::Object* o : w().FindAllWithTag("drawball")) out.push_back(o);
        return out;
    }
    bool AllRed(zs::Object* parent) {
        for (size_t i = 0; i < parent->ChildCount(); ++i)
            if (parent->Child(i)->GetComponent<zs::Image>()->sprite.texture !=
                controller->redBall.texture)
                return false;
        return true;
    }
    Controller* controller = nullptr;
};

TEST_F(Machine, SixBallsInOrderOverSeedsAndFrameRates) {
    struct Case {
        uint64_t seed;
        double fps;
        bool hitch;  // one frame of half a second in the second cycle
    };
    const Case cases[] = {{1, 60, false}, {2, 60, false},  {3, 60, false},
                          {4, 30, false}, {5, 144, false}, {6, 60, true}};
    const std::array<int32_t, 6> winning{6, 17, 23, 40, 45, 23};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " at " << c.fps << " fps"
                                        << (c.hitch ? " with a hitch" : ""));
        zs::Random::Seed(c.seed);
        Open(winning);
        const double dt = 1 / c.fps;
        std::vector<double> releasedAt;
        std::vector<float> cycleTime;
        bool redBeforeLucky = false, leaked = false;
        zs::Object* balls = Obj(controller->Balls);
        double t = 0;
        // Nominal end: the first second, six cycles of 9 s, then the stop.
        while (t < 1 + 6 * 9 + 1) {
            double step = c.hitch && t > 12 && t < 12 + dt ? 0.5 : dt;
            w().Step(step);
            t += step;
            while (int(releasedAt.size()) < Controller::n) {
                releasedAt.push_back(t);
                cycleTime.push_back(controller->switchModeTime);
            }
            if (Controller::n == 5 && AllRed(balls)) redBeforeLucky = true;
            for (size_t i = 0; i < balls->ChildCount(); ++i) {
                zs::Vec2 p = balls->Child(i)->GetComponent<zs::Rigidbody>()->Position();
                if (std::hypot(p.x - G::kDrumX, p.y - G::kDrumY) > G::kDrumRadius) leaked = true;
            }
        }
        ASSERT_EQ(Controller::n, 6);
        ASSERT_EQ(releasedAt.size(), 6u);
        for (size_t k = 0; k < 6; ++k) {
            // Cycle k starts at 1 + 9k; its releases come after its sixth second.
            double inCycle = releasedAt[k] - 1 - 9.0 * double(k);
            EXPECT_GT(inCycle, 6 - 0.6) << "ball " << k;  // a hitch may shift a cycle a little
            EXPECT_LT(inCycle, 9 + 0.6) << "ball " << k;
            EXPECT_GT(cycleTime[k], 6) << "ball " << k;
            EXPECT_LE(cycleTime[k], 9.05) << "ball " << k;
        }
        EXPECT_TRUE(redBeforeLucky);
        EXPECT_FALSE(leaked);
        // The balls show the winning numbers in order; 6 is underlined; the last is red.
        for (size_t k = 0; k < 6; ++k) {
            zs::Object* ball = Obj(controller->drawBall[k]);
            ASSERT_NE(ball, nullptr);
            auto* text = ball->GetComponentInChildren<zs::Label>(true);
            EXPECT_EQ(text->text, std::to_string(winning[k]));
            zs::Object* line = text->GetObject().FindChild("Underline");
            EXPECT_EQ(line && line->ActiveSelf(), winning[k] == 6);
            EXPECT_EQ(
                ball->GetComponent<zs::Image>()->sprite.texture == controller->redBall.texture,
                k == 5);
        }
        // Every ball reaches the tray and turns upright there; the mixer stands still.
        Advance(4, dt);
        for (size_t k = 0; k < 6; ++k) {
            auto* physics = Obj(controller->drawBall[k])->GetComponent<DrawBallPhysics>();
            EXPECT_TRUE(physics->timer > 0) << "ball " << k << " never reached the tray";
            // Upright: snapped to 0, or already within half a degree when its turn came.
            float rot = std::remainder(
                physics->GetObject().GetComponent<zs::Rigidbody>()->Rotation(), 360.0f);
            EXPECT_TRUE(physics->hasRot || std::fabs(physics->normalizedRot) < 0.5f ||
                        std::fabs(rot) < 0.5f)
                << "ball " << k;
        }
        EXPECT_EQ(controller->turnSpeed, 0);
        // Decorative labels skip the winning numbers (23 repeats: five excluded) and stay
        // within the lottery's 54: the 49 left, then the fiftieth ball starts again at 1.
        std::vector<std::string> labels;
        for (size_t i = 0; i < balls->ChildCount(); ++i)
            labels.push_back(balls->Child(i)->GetComponentInChildren<zs::Label>(true)->text);
        EXPECT_EQ(labels.front(), "1");
        EXPECT_EQ(labels.back(), "1");
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "6"), 0);
    }
}

TEST_F(Machine, SkipStopsTheReleasesAtOnce) {
    Open({1, 2, 3, 4, 5, 6});
    auto* ui = w().FindComponent<LottoUIHandler>();
    ASSERT_TRUE(StepUntil([] { return Controller::n == 1; }, 60 * 12));
    Tap(ui->SkipButton);
    EXPECT_EQ(Controller::n, 6);
    EXPECT_FLOAT_EQ(ui->time,
                    6.0f + float(1.0 / 60));  // the sequence goes on from its sixth second
    EXPECT_FALSE(Shown(ui->SkipButton));
    Advance(12);
    EXPECT_EQ(DrawBalls().size(), 1u);
    EXPECT_EQ(controller->turnSpeed, 0);
    // Balls 1 to 6 drawn: the drum's run from 7 to 54, then 7 and 8 again.
    zs::Object* balls = Obj(controller->Balls);
    EXPECT_EQ(balls->Child(0)->GetComponentInChildren<zs::Label>(true)->text, "7");
    EXPECT_EQ(balls->Child(47)->GetComponentInChildren<zs::Label>(true)->text, "54");
    EXPECT_EQ(balls->Child(49)->GetComponentInChildren<zs::Label>(true)->text, "8");
}

TEST_F(Machine, NothingTurnsInTheFirstSecond) {
    Open({1, 2, 3, 4, 5, 6});
    auto* body =
        Obj(controller->Balls)->Parent()->FindChild("Mixer")->GetComponent<zs::Rigidbody>();
    float start = body->Rotation();
    Advance(0.96);
    EXPECT_EQ(body->Rotation(), start);
    EXPECT_EQ(controller->switchModeTime, 0);
    Advance(0.2);
    EXPECT_GT(body->Rotation(), start);
}

}  // namespace
